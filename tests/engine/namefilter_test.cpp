// The name filter with the shipped word list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/namefilter.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "temp_folder.h"

namespace {

// Suite fixture: the bundle folder is pointed at the built assets and the filter reset once for
// the whole suite, so a test that changes either must put both back before it ends, as
// ShippedListIsReadAtStart does.
class NameFilter : public ::testing::Test {
protected:
    // Runs once before the suite's first test, not before each test, so state one test leaves
    // behind is what the next one starts with.
    static void SetUpTestSuite() {
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
        namefilter_reset();
    }
};

TEST_F(NameFilter, ShippedListIsReadAtStart) {
    // The shipped list holds 259 entries; EveryListedWordIsRefusedPlainAndDisguised relies on the
    // same count and reads indices 0 to 258.
    EXPECT_EQ(namefilter_word_count(), 259);
    // Without its list, missing or holding no entry, the filter refuses every name.
    ios_set_bundle_folder("/nonexistent");
    namefilter_reset();
    EXPECT_EQ(namefilter_word_count(), 0);
    EXPECT_EQ(namefilter_is_acceptable("idiot"), 0);
    EXPECT_EQ(namefilter_is_acceptable("ann"), 0);
    // mkdtemp rewrites the XXXXXX in place, so the buffer must be a writable array; afterwards it
    // holds the created folder's path.
    char folder[] = "/tmp/blorvex-names-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string list = std::string(folder) + "/namefilter.txt";
    // 15 is the exact length of a 13-byte comment line plus two newlines, so the file exists but
    // yields no word.
    ASSERT_TRUE(util_write_file(list.c_str(), "# nothing yet\n\n", 15));
    ios_set_bundle_folder(folder);
    namefilter_reset();
    EXPECT_EQ(namefilter_word_count(), 0);
    EXPECT_EQ(namefilter_is_acceptable("ann"), 0);
    unlink(list.c_str());
    rmdir(folder);
    // Restores the shipped folder and rereads it; later tests in the suite get no fresh setup and
    // need the 259 words back.
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    namefilter_reset();
    EXPECT_EQ(namefilter_word_count(), 259);
    EXPECT_EQ(namefilter_is_acceptable("ann"), 1);
}

TEST_F(NameFilter, LookAlikesLengthsAndReadings) {
    const struct {
        const char *name;
        int acceptable;
    } cases[] = {
        {"", 1},
        {"Player", 1},
        {"idiot", 0},
        {"IDIOT", 0},
        {"BigIdiotFan", 0},
        {"m0ron", 0},         // 0 o
        {"cr3tin", 0},        // 3 e
        {"b4stard", 0},       // 4 a
        {"5hithead", 0},      // 5 s
        {"bu99er", 0},        // 9 g
        {"bu66er", 0},        // 6 g
        {"7wat", 0},          // 7 t
        {"+wat", 0},          // + t
        {"8astard", 0},       // 8 b
        {"1diot", 0},         // 1 i
        {"s1ut", 0},          // 1 l
        {"ldiot", 0},         // l i
        {"2diot", 1},         // 2 is itself
        {"id.iot", 1},        // so is punctuation
        {"id iot", 1},
        {"kill yourself", 0}, // a phrase with its blank
        {"killyourself", 0},
        {"aaaaaaaaaaaidiot", 0},   // 16 bytes are examined
        {"aaaaaaaaaaaaaaaa", 1},
        {"aaaaaaaaaaaaaaaaa", 0},  // 17 bytes are refused unread
        {"Hello World", 1},  // three l
        {"llll", 1},
        {"1l1l", 1},
        {"lllll", 0},        // five l or 1 refuse by themselves
        {"1l1l1", 0},
        {"Xl1lLx1", 0},
        // Everyday names that hold no listed word, however they are read.
        {"Sebastian", 1}, {"Charlotte", 1}, {"Classic", 1}, {"Computer", 1}, {"Saturday", 1},
        {"Dinosaur", 1}, {"Brochure", 1}, {"Torpedo", 1}, {"Economy", 1}, {"Scrappy", 1},
        {"BlockMaster99", 1}, {"Watering Can", 1}, {"Pascal", 1}, {"Title Fight", 1},
    };
    // The name is streamed with each failure, so the failing entry in the table is named.
    for (const auto &c : cases) EXPECT_EQ(namefilter_is_acceptable(c.name), c.acceptable) << c.name;
}

TEST_F(NameFilter, EveryListedWordIsRefusedPlainAndDisguised) {
    ASSERT_EQ(namefilter_word_count(), 259);
    // Index 259 is one past the last entry and yields null rather than a word.
    EXPECT_EQ(namefilter_word(259), nullptr);
    for (int i = 0; i < namefilter_word_count(); i++) {
        std::string word = namefilter_word(i);
        // These bounds match the generator below, which refuses "ab" (2 bytes) and "fifteen
        // letters" (15 bytes).
        EXPECT_GE(word.size(), 3u) << word;
        EXPECT_LE(word.size(), 14u) << word;
        EXPECT_EQ(namefilter_is_acceptable(word.c_str()), 0) << word;
        // Capitals and the usual digits for letters change nothing.
        std::string disguised = word;
        // Only o, e, a, s and t become digits; every other byte, i and l included, is only
        // uppercased.
        for (char &ch : disguised) {
            switch (ch) {
            case 'o': ch = '0'; break;
            case 'e': ch = '3'; break;
            case 'a': ch = '4'; break;
            case 's': ch = '5'; break;
            case 't': ch = '7'; break;
            default: ch = (char)toupper((unsigned char)ch);
            }
        }
        EXPECT_EQ(namefilter_is_acceptable(disguised.c_str()), 0) << disguised;
    }
}

}  // namespace

namespace {

// The generator that lays out the list refuses a list it would not match as written.
TEST(NameFilterList, GeneratorRefusesMalformedEntries) {
    TempFolder folder("names");
    ASSERT_FALSE(folder.path.empty());
    const std::string &dir = folder.path;
    std::string source = dir + "/src", out = dir + "/out";
    mkdir(source.c_str(), 0777);
    mkdir((source + "/names").c_str(), 0777);
    mkdir(out.c_str(), 0777);
    std::string list = source + "/names/namefilter.txt";
    // Output folder first, then source; standard error goes to the err file so the reason for a
    // refusal can be searched.
    std::string command = std::string(BLORVEX_BUILD_DIR "/gen_names ") + out + " " + source + " 2>" + dir + "/err";
    const struct {
        const char *text;
        int ok;
        const char *reason;
    } cases[] = {
        {"# comment\nbadword\ntwo words\n\n", 1, ""},
        {"badword\nBadWord\n", 0, ":2: \"BadWord\""},
        {"ab\n", 0, ":1: \"ab\""},
        {"fifteen letters\n", 0, ":1: \"fifteen letters\""},
        {"same\nsame\n", 0, ":2: \"same\""},
        {" lead\n", 0, ":1: \" lead\""},
        {"caf\xc3\xa9\n", 0, ":1:"},
    };
    for (const auto &c : cases) {
        util_write_file(list.c_str(), c.text, strlen(c.text));
        // The previous case's output is removed first, so the existence check below reflects only
        // this run.
        unlink((out + "/namefilter.txt").c_str());
        int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.text;
        // Compares the two as truths: a zero exit must come exactly with an accepted list.
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.ok == 1) << c.text;
        EXPECT_EQ(util_file_exists((out + "/namefilter.txt").c_str()), c.ok) << c.text;
        size_t length = 0;
        char *err = (char *)util_read_file((dir + "/err").c_str(), &length);
        std::string message = err ? err : "";
        free(err);
        // For the accepted case the reason is empty, which find locates at 0 in any message, so
        // only the refused cases are checked here.
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.text << " -> " << message;
    }
}

}  // namespace
