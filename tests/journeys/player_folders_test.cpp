// Documents folders a real machine holds, each driven through build/blorvex as a player would: one
// own game on the Build tab, the folder set up as the row says, then the player's steps. Every
// row checks that nothing the player made is lost, that the player can go on, and that every
// message names what is wrong. A row is a set-up, the steps and the checks: add one to the table.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "../folder_files.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "journeys/editor_places.h"
#include "journeys/journey.h"
#include "journeys/roll_home.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "world/db.h"
#include "world/gamefile.h"

namespace {

const char *const GAME = "5F5E1000000C0A57";  // the player's own game, "Castle"

// Every write into the documents folder that needs room fails as on a full disk, once half of it
// is written: the game run through this.
std::string full_disk(const std::string &docs) {
    // Free function rather than a Folder member, so the later starts of a row can put a full disk
    // under a Journey alone. The documents folder is resolved by realpath, with links followed,
    // before it goes into BLORVEX_FAIL_PATH with a trailing slash.
    char real[PATH_MAX];
    EXPECT_NE(realpath(docs.c_str(), real), nullptr);
    // The variables go through env ahead of the game's command, with libkill_shim.so from the
    // build folder preloaded. The call named is write, and ENOSPC is passed as its number.
    return std::string("env LD_PRELOAD=") + BLORVEX_BUILD_DIR + "/libkill_shim.so BLORVEX_FAIL_CALL=write " +
           "BLORVEX_FAIL_PATH=" + real + "/ BLORVEX_FAIL_ERRNO=" + std::to_string(ENOSPC) + " BLORVEX_FAIL_EVERY=1";
}

// The documents folder every row starts from, and what the rows read back from it.
struct Folder {
    // The run of every row: set-ups only add files or set j.through, and the row's steps are then
    // queued on it.
    journey::Journey j;
    // created is docs/created and game is GAME's path inside it; after linked_created both paths
    // still resolve, through the link.
    std::string created, game;

    // Each row starts from the same state: one own game with a blank level, listed in the progress
    // file, and no other file in created/.
    explicit Folder(const std::string &name) : j(name) {
        created = j.docs + "/created";
        game = created + "/" + GAME;
        util_make_dir(created.c_str());
        // A fresh game holds no block, which is why the rows count 0 cells for an untouched game's
        // file and 1 after one placed block.
        journey::make_new_game(game);
        // Title "Castle" and author "Maker" are what the text checks look for, such as "|Castle|"
        // and the copies' "Castle (copy)".
        EXPECT_TRUE(gamefile_update_header(game.c_str(), "Castle", "Maker", nullptr, 0));
        // The progress file starts from the build's shipped assets/db, so the game starts with its
        // defaults; only the game's entry is added.
        cJSON *db = db_read_file(BLORVEX_BUILD_DIR "/assets/db");
        EXPECT_NE(db, nullptr);
        // The entry gb.GAME with "o" is what listed() looks up, so a fresh Folder lists GAME and
        // the Remove rows can check it is gone.
        db_set_number(db_get_or_add_object(db_get_or_add_object(db, "gb"), GAME), "o", 1700000000);
        // Written before any run, so the first start finds existing progress rather than a fresh
        // folder; the last row deletes it to get a fresh one.
        EXPECT_TRUE(db_write_file((j.docs + "/db").c_str(), db, 0));
        cJSON_Delete(db);
    }

    // created/ without write permission for its owner, who is not let past it (as root would be).
    void read_only_created() {
        // 0555 keeps read and search but takes write from everyone; the test loop puts 0755 back
        // after every row, whatever it set.
        chmod(created.c_str(), 0555);
        // setpriv drops both capabilities from the bounding set, so that a run as root is refused
        // writes as well.
        j.through = "setpriv --bounding-set=-dac_override,-dac_read_search";
    }
    // Every write that would replace the game's file fails with `error`, as on a sick disk; the
    // rest of the folder takes writes.
    void game_file_refused(int error) {
        // The shim is told to fail rename on the game's own path with BLORVEX_FAIL_EVERY=1; every
        // row here passes EIO, whose text "input/output error" the messages quote.
        j.through = std::string("env LD_PRELOAD=") + BLORVEX_BUILD_DIR + "/libkill_shim.so BLORVEX_FAIL_CALL=rename " +
                    "BLORVEX_FAIL_PATH=" + game + " BLORVEX_FAIL_ERRNO=" + std::to_string(error) + " BLORVEX_FAIL_EVERY=1";
    }

    // A whole save of the game with newer edits (the title "Castle Kept") at its temporary name,
    // as a kill left it, which the first rename into the game's place fails to put there.
    void kept_save_waits() {
        // The .tmp starts as a byte copy of the game, so it is a whole, readable game file and not
        // a half-written one.
        std::string kept = game + ".tmp";
        ASSERT_TRUE(util_copy_file(game.c_str(), kept.c_str()));
        // Only the title differs from the game, so the checks can tell by title_of which of the
        // two ended up in the game's place.
        ASSERT_TRUE(gamefile_update_header(kept.c_str(), "Castle Kept", "Maker", nullptr, 0));
        // Both access and modification time are set to the same fixed second, older than the .tmp
        // just written; the rows compare which of the two files is newer.
        struct timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, game.c_str(), old, 0), 0);
        // The same rename shim as game_file_refused, but with no BLORVEX_FAIL_EVERY, as the rows
        // expect only the first rename to fail.
        j.through = std::string("env LD_PRELOAD=") + BLORVEX_BUILD_DIR + "/libkill_shim.so BLORVEX_FAIL_CALL=rename " +
                    "BLORVEX_FAIL_PATH=" + game + " BLORVEX_FAIL_ERRNO=" + std::to_string(EIO);
    }
    // Writes of the game's file and of the progress file fail as on a nearly full disk; a new
    // game's file still fits.
    void disk_nearly_full() {
        // realpath gives the absolute path with links resolved, as in full_disk; the ASSERT stops
        // the set-up if it fails.
        char real[PATH_MAX];
        ASSERT_NE(realpath(j.docs.c_str(), real), nullptr);
        std::string docs = real;
        // BLORVEX_FAIL_PATH holds two paths joined by ':', GAME's .tmp and db.tmp. A copy saved
        // under another id writes another .tmp name, which is not listed, so it still goes
        // through.
        j.through = std::string("env LD_PRELOAD=") + BLORVEX_BUILD_DIR + "/libkill_shim.so BLORVEX_FAIL_CALL=write " +
                    "BLORVEX_FAIL_PATH=" + docs + "/created/" + GAME + ".tmp:" + docs + "/db.tmp BLORVEX_FAIL_ERRNO=" +
                    std::to_string(ENOSPC) + " BLORVEX_FAIL_EVERY=1";
    }

    // created/ moved to another folder (as to another disk) and linked from its place.
    void linked_created() {
        // elsewhere lies under j.dir, beside docs rather than in it, so created/ really leaves the
        // documents folder.
        std::string elsewhere = j.dir + "/elsewhere";
        util_make_dir(elsewhere.c_str());
        // The rename moves the game file along with the folder. The symlink then takes created/'s
        // old path, so created and game in Folder still resolve through it.
        ASSERT_EQ(rename(created.c_str(), (elsewhere + "/created").c_str()), 0);
        ASSERT_EQ(symlink((elsewhere + "/created").c_str(), created.c_str()), 0);
    }
    bool still_linked() const {
        // lstat looks at the link itself, not its target: if a save put a real folder in the
        // link's place, this turns false.
        struct stat st;
        return lstat(created.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // A folder of the player's, holding a file, where the game writes a temporary name.
    void folder_in_the_way(const std::string &path) {
        // mkdir fails if anything already stands at the path, and the ASSERT stops the set-up
        // then.
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        // The file inside keeps the folder from being empty; its four bytes "mine" are what
        // expect_folder_kept reads back.
        ASSERT_TRUE(util_write_file((path + "/mine.txt").c_str(), "mine", 4));
    }
    void expect_folder_kept(const std::string &path) {
        size_t length = 0;
        // A missing file gives null, which compares as an empty string, so the failure still names
        // the path.
        char *mine = (char *)util_read_file((path + "/mine.txt").c_str(), &length);
        EXPECT_EQ(std::string(mine ? mine : "", length), "mine") << path << " lost the player's file";
        free(mine);
    }
    // The same prefix as full_disk, set for the first start of a row; later starts call full_disk
    // directly.
    void disk_full() { j.through = full_disk(j.docs); }

    // The own games' files in created/, sorted.
    std::vector<std::string> own_ids() const {
        // readdir order is not fixed; only names of exactly 16 characters, GAME's length, are
        // taken. That leaves out ".", "..", the .tmp and .webp files and notes.txt.
        std::vector<std::string> ids;
        if (DIR *dir = opendir(created.c_str())) {
            while (dirent *e = readdir(dir))
                if (strlen(e->d_name) == 16) ids.push_back(e->d_name);
            closedir(dir);
        }
        // Sorted so the rows can compare with a one-element vector holding GAME.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The own games that are not GAME.
    std::vector<std::string> copies() const {
        std::vector<std::string> ids = own_ids();
        // The erase–remove idiom drops GAME; what is left are the games the run made, such as
        // "Castle (copy)" or "Castle 2".
        ids.erase(std::remove(ids.begin(), ids.end(), std::string(GAME)), ids.end());
        return ids;
    }
    bool listed(const std::string &id) {
        // j.progress() gives a new cJSON tree of the progress as the last run left it; it is
        // deleted here once the lookup is done.
        cJSON *db = j.progress();
        // Looks for the id as a key under "gb", the same place the Folder constructor put GAME.
        bool found = db_get_child(db_get_child(db, "gb"), id.c_str()) != nullptr;
        cJSON_Delete(db);
        return found;
    }
    std::string title_of(const std::string &path) const {
        // An unreadable file or one with no title gives "", so a missing game fails the title
        // comparison instead of crashing.
        GameFile *f = gamefile_read(path.c_str(), nullptr);
        std::string title = f && f->title ? f->title : "";
        if (f) gamefile_free(f);
        return title;
    }
    // The shown texts of a layout the run dumped, their breaks as spaces, between bars; its state.
    std::string texts(const std::string &screen, int *state = nullptr) {
        layout_check::Dump d;
        // A screen that was never dumped gives "", so expect_shown on it fails with the empty
        // text. state is written only when the layout loads.
        if (!j.load_layout(screen, &d)) return "";
        if (state) *state = d.state;
        return journey::shown_texts(d);
    }
    // The layout shows the text (a whole element's, or a part of one); the failure names the screen.
    void expect_shown(const std::string &screen, const std::string &text) {
        std::string all = texts(screen);
        // Found in the bar-joined text: a pattern with bars on both ends must be a whole element's
        // text, and one with only the leading bar matches the start of an element.
        EXPECT_NE(all.find(text), std::string::npos) << j.err << "\n" << screen << " does not show \"" << text << "\": " << all;
    }
    // The pixels of a screenshot where the block placed in the middle of the level stands that
    // are its bright grass or red earth, not the editor's dark ground.
    int block_pixels(const std::string &shot) {
        // A picture shorter than the screen counts 0, so the row's "more than 300" check fails and
        // does not read past the end.
        std::vector<uint8_t> p = j.picture(shot);
        if (p.size() < (size_t)journey::W * journey::H * 4) return 0;
        int n = 0;
        // The box is x 260–379 by y 90–179, 120 by 90 or 10800 pixels, around (320,150), where
        // edit_a_block drops the block.
        for (int y = 90; y < 180; y++)
            for (int x = 260; x < 380; x++) {
                // Four bytes a pixel, row after row, with channel 0 red and 1 green, as the ground
                // check of the tabs test reads them.
                const uint8_t *c = &p[((size_t)y * journey::W + x) * 4];
                // A pixel counts if green is over 170 or red over 150; the dark ground is neither.
                n += c[1] > 170 || c[0] > 150;
            }
        return n;
    }
    void expect_state(const std::string &screen, int low, int high) {
        // state stays -1 if the layout is missing, and the message then shows -1. low and high are
        // both inclusive, and APP_STATE_LAST as high accepts any state from low on.
        int state = -1;
        texts(screen, &state);
        EXPECT_TRUE(state >= low && state <= high) << screen << ": state " << state;
    }
    // The screen shows no word of a failure (a message that would be one without naming it).
    void expect_no_failure(const std::string &screen) {
        std::string all = texts(screen);
        // A plain substring search: "could not" also catches "could not be saved", and "lost"
        // catches "were lost" and "are lost".
        for (const char *word : {"Failed", "could not", "in the way", "lost"})
            EXPECT_EQ(all.find(word), std::string::npos) << j.err << "\n" << screen << " tells a failure: " << all;
    }
};

// The player's steps: the own game's detail on the Build tab, its level into the editor, a block
// from the bar into the level.
void open_detail(journey::Journey &j) {
    // The first wait covers the start, before any tap reaches the menu.
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    // The connection's message has to be tapped away before the game's box on the Build tab takes
    // a tap.
    j.tap_button(BUTTON_MESSAGE_BOX, 60);  // the word about the connection
    // The box is found by the game's id, not by its place, so a copy listed beside it does not
    // move the tap.
    j.tap_box(GAME, 200);
}
void edit_a_block(journey::Journey &j) {
    open_detail(j);
    j.tap_button(DB_EDIT, 90);  // selects the first level
    // The longer wait after the second DB_EDIT gives the editor time to open before the drag.
    j.tap_button(DB_EDIT, 150);
    // The drop point (320,150) lies inside the box that block_pixels counts; row two drops its
    // second block at (380,200) so that it lands in another cell.
    j.drag_hold(320, 282, 320, 150, 8, 10, 40);  // a block from the bar into the level
}
void leave_editor(journey::Journey &j) {
    j.tap(35, 40, 60);                      // the editor's corner: the play menu
    j.tap_button(BUTTON_PLAYMENU, 120);     // "Menu": the editor saves and closes
}
// The detail's title renamed by an "m" at its end.
void rename_game(journey::Journey &j) {
    // After the "m" is typed the title reads "Castlem", which the rows look for in the file and on
    // the Build tab.
    j.tap(323, 182, 60);  // the title, under the card's picture
    j.tap_text("m", 8);
    j.tap(464, 320, 60);  // OK
}
// The options at the foot of the You tab.
void to_options(journey::Journey &j) {
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
    // Three long drags from the You tab reach the options at its foot, where MB_MUSIC and MB_SOUND
    // are tapped.
    for (int i = 0; i < 3; i++) j.drag_hold(320, 330, 320, 40, 12, 30);
}
// A later start, as far as the Build tab.
void to_build_tab(journey::Journey &j) {
    // A shorter wait than the first start's 200, then the same message tap as open_detail, and the
    // "build" layout that most checks read.
    j.wait(100);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);
    j.layout("build");
}

// Beside an old install's store.bin: the player's own game with its picture, their notes in
// created/ and downloaded/.
const char *const PLAYERS_FILES[] = {"created/notes.txt", "downloaded/readme.md"};
// Called from set_up, before any run: the player's files are in place when the game first sees
// store.bin.
void beside_store_bin(Folder &f, const std::function<void(const std::string &)> &make) {
    // downloaded/ is made first, as only created/ exists in a fresh Folder and one note goes into
    // downloaded/.
    util_make_dir((f.j.docs + "/downloaded").c_str());
    for (const char *name : PLAYERS_FILES) {
        std::string path = f.j.docs + "/" + name;
        // Each note holds its own path as text, so the check can compare files[name] with name.
        ASSERT_TRUE(util_write_file(path.c_str(), name, strlen(name)));
    }
    std::string picture = "a picture of the game";
    // The picture's bytes are text, not an image; only its presence beside the game is checked.
    ASSERT_TRUE(util_write_file((f.game + ".webp").c_str(), picture.data(), picture.size()));
    // make gets store.bin's full path and puts there an empty file, a folder or old settings.
    make(f.j.docs + "/store.bin");
}
void expect_beside_store_bin_kept(Folder &f, const std::map<std::string, std::string> &store_bin) {
    // files_below maps each path below docs to its content; the rows pass "(folder)" as the
    // content of a folder.
    std::map<std::string, std::string> files = files_below(f.j.docs);
    for (const char *name : PLAYERS_FILES) EXPECT_EQ(files[name], name) << name;
    EXPECT_EQ(files.count("created/" + std::string(GAME) + ".webp"), 1u) << "the game's picture is gone";
    // 0 is the cell count of the game as the Folder made it, and no row here edits it.
    EXPECT_EQ(journey::cells_holding(f.game, -1), 0) << "the game's file is gone";
    for (auto &[name, held] : store_bin) EXPECT_EQ(files[name], held) << name;
    // An empty map means the settings are to be carried over: store.bin must be gone and "os" must
    // be 0. The fallback of 1 makes a missing key fail too.
    if (store_bin.empty()) {
        EXPECT_EQ(files.count("store.bin"), 0u) << "the old settings were not carried over";
        cJSON *db = f.j.progress();
        EXPECT_EQ(db_get_number(db, "os", 1), 0) << "the old settings were not carried over";
        cJSON_Delete(db);
    }
    // The Build tab still lists the game by its title, shows no failure, and the progress still
    // has its gb entry.
    f.expect_shown("build", "|Castle|");
    f.expect_no_failure("build");
    EXPECT_TRUE(f.listed(GAME));
}

// One row of the table: name shows in SCOPED_TRACE, set_up works on the Folder, steps are queued
// for the first start, and check runs after every start is done.
struct Row {
    const char *name;
    std::function<void(Folder &)> set_up;
    std::function<void(journey::Journey &)> steps;
    std::function<void(Folder &)> check;
    // Steps of a second start on the same folder (null: none), checked by `check` too.
    std::function<void(journey::Journey &)> again = nullptr;
    // Steps of a third start (null: none).
    std::function<void(journey::Journey &)> third = nullptr;
};

// A later start's first screen, with the start's word shown, then the word tapped away.
void told_at_start(journey::Journey &j, const std::string &told, const std::string &later) {
    // The first layout catches the start's message; after the tap the second one shows the screen
    // behind it, and the checks make sure the message does not stay there.
    j.wait(200);
    j.layout(told);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);
    j.layout(later);
}
// A later start, as far as its first screen, where a word of the start would show.
void start_screen(journey::Journey &j) {
    // No tap here: the third start is expected to tell nothing, and the checks look for the word's
    // absence in "third".
    j.wait(200);
    j.layout("third");
}
// The game's kept save, checked between starts (the next start settles it).
void expect_kept_save(journey::Journey &j) {
    // Read between starts: the first start's rename was refused, so the .tmp must still hold
    // "Castle Kept" until the second start puts it in place.
    std::string kept = j.docs + "/created/" + GAME + ".tmp";
    GameFile *f = gamefile_read(kept.c_str(), nullptr);
    EXPECT_TRUE(f && f->title && std::string(f->title) == "Castle Kept") << "the kept save is gone or was replaced";
    if (f) gamefile_free(f);
}

// Each row's checks run against files and layouts of the runs it made; the test below runs the
// rows in order, each on a new Folder.
const Row ROWS[] = {
    {"created/ read-only: leaving the editor asks, Keep Editing goes on, Leave leaves",
     [](Folder &f) { f.read_only_created(); },
     [](journey::Journey &j) {
         // With created/ not writable, leaving the editor cannot save the game or a copy, so the
         // game asks instead of leaving.
         edit_a_block(j);
         leave_editor(j);
         j.layout("asked");
         j.tap_text("Keep Editing", 60);
         // capture gives both the "editing" picture, whose block pixels are counted, and the
         // layout whose state is checked.
         j.capture("editing");
         leave_editor(j);
         // The second Leave goes through with the longer wait, and "left" must show a menu state.
         j.tap_text("Leave", 150);
         j.layout("left");
     },
     [](Folder &f) {
         f.expect_shown("asked", "|Failed to save the game! No permission to write there. No copy of your edits could "
                                 "be kept either. Leave without saving, or keep editing?|");
         f.expect_shown("asked", "|Keep Editing|");
         f.expect_shown("asked", "|Leave|");
         f.expect_state("editing", APP_STATE_EDITOR_IDLE, APP_STATE_EDITOR_IDLE);
         // Over 300 of the box's 10800 pixels have to be grass or earth for the block to count as
         // still placed.
         EXPECT_GT(f.block_pixels("editing"), 300) << "the placed block is not in the editor";
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0) << "the game's file changed";
     }},
    {"the game's file refuses every write (a sick disk): the edits are kept as a new game on the Build tab",
     [](Folder &f) { f.game_file_refused(EIO); },
     [](journey::Journey &j) {
         // The rename into the game's place fails, so the save turns into a copy, and the player
         // lands on the copy's detail.
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         // A second round of edits, from the detail the player is back on: the copy's.
         j.tap_button(DB_EDIT, 150);
         j.drag_hold(320, 282, 380, 200, 8, 10, 40);
         leave_editor(j);
         j.layout("left again");
         j.tap_button(DB_BACK, 120);
         j.layout("build");
     },
     [](Folder &f) {
         f.expect_shown("left", "|Failed to save the game! The disk failed (input/output error). Your edits are kept "
                                "as a new game on the Build tab: Castle (copy).|");
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         f.expect_no_failure("left again");
         f.expect_shown("build", "|Castle (copy)|");
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits, or one for each round";
         // 2 cells, one for each round: the first block at (320,150), the second at (380,200).
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 2) << "the copy lacks a round's block";
         EXPECT_EQ(f.title_of(f.created + "/" + copies[0]), "Castle (copy)");
         EXPECT_TRUE(f.listed(copies[0]));
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0);
     }},
    {"a game titled with letters past ASCII whose file refuses every write: the copy's title keeps whole letters, "
     "told once",
     [](Folder &f) {
         // The title is 16 bytes, eight repeats of the same two-byte pair, and it replaces
         // "Castle" with no author.
         ASSERT_TRUE(gamefile_update_header(f.game.c_str(), "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89"
                                                            "\xc3\x89", nullptr, nullptr, 0));
         f.game_file_refused(EIO);
     },
     [](journey::Journey &j) {
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.tap_button(DB_BACK, 120);
         j.layout("build");
     },
     [](Folder &f) {
         std::string left = f.texts("left");
         size_t first = left.find("Failed to save the game!");
         ASSERT_NE(first, std::string::npos) << left;
         // The search starts one past the first match, so any second "Failed to save the game!" in
         // the same layout fails.
         EXPECT_EQ(left.find("Failed to save the game!", first + 1), std::string::npos) << "told twice: " << left;
         EXPECT_NE(left.find("Your edits are kept as a new game on the Build tab:"), std::string::npos) << left;
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits";
         // The expected title is 8 of the 16 bytes plus " (copy)", 15 bytes in all: four whole
         // pairs and no half of one.
         EXPECT_EQ(f.title_of(f.created + "/" + copies[0]), "\xc3\x89\xc3\x89\xc3\x89\xc3\x89 (copy)");
         f.expect_shown("build", "|\xc3\x89\xc3\x89\xc3\x89\xc3\x89 (copy)|");
     }},
    {"the game's file refuses every write, and the editor is left without edits: nothing is copied or told",
     [](Folder &f) { f.game_file_refused(EIO); },
     [](journey::Journey &j) {
         // The editor is opened and closed with no block placed, so there is nothing to save or
         // copy.
         open_detail(j);
         j.tap_button(DB_EDIT, 90);
         j.tap_button(DB_EDIT, 150);
         leave_editor(j);
         j.layout("left");
     },
     [](Folder &f) {
         f.expect_no_failure("left");
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         // Only GAME in created/: no copy was made for an editor left unchanged.
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
     }},
    {"folders of the player's at every temporary name of the game's file, and the window closes the game in the "
     "editor: the next start names what is in the way and the copy",
     [](Folder &f) {
         char name[PATH_MAX];
         // Every temporary name util_temporary_name gives for the game, 1 to UTIL_TEMPORARY_NAMES,
         // is blocked by a folder with a file in it.
         for (int n = 1; n <= UTIL_TEMPORARY_NAMES; n++) {
             ASSERT_TRUE(util_temporary_name(name, sizeof name, f.game.c_str(), n));
             f.folder_in_the_way(name);
         }
     },
     [](journey::Journey &j) { edit_a_block(j); },
     [](Folder &f) {
         // The long path may be broken anywhere: the words are read without their blanks.
         std::string told = f.texts("told");
         // The spaces are taken out of both sides, so a line break inside the long path cannot
         // split the match.
         told.erase(std::remove(told.begin(), told.end(), ' '), told.end());
         EXPECT_NE(told.find("|YourlasteditsofthegameCastlecouldnotbesavedintoitwhenBlorvexclosed.Afolderisinthe"
                             "way:" + f.game + ".tmp.TheyarekeptasanewgameontheBuildtab:Castle(copy).|"),
                   std::string::npos)
             << told;
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits";
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 1) << "the block is not in the copy";
         // The first blocking folder, at the game's .tmp, keeps the player's file after the copy
         // was made.
         f.expect_folder_kept(f.game + ".tmp");
     },
     [](journey::Journey &j) { told_at_start(j, "told", "later"); }},
    {"created/ read-only: rename, Remove and Copy say why and change nothing",
     [](Folder &f) { f.read_only_created(); },
     [](journey::Journey &j) {
         // Rename, Remove and Copy are tried one after another on the same detail, each message
         // tapped away before the next try.
         open_detail(j);
         rename_game(j);
         j.layout("renamed");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.tap_button(DB_BACK, 120);
         j.layout("build");
         j.wait(100);
         j.tap_box(GAME, 200);
         j.layout("detail");
         j.tap_button(DB_REMOVE, 40);
         // BUTTON_OK confirms the Remove, which is then refused.
         j.tap_button(BUTTON_OK, 120);
         j.layout("removed");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.tap_button(DB_COPY, 60);
         j.layout("copied");
     },
     [](Folder &f) {
         f.expect_shown("removed", "|The game could not be removed! No permission to write there.|");
         // After the refused Remove the state is exactly APP_STATE_GAME: the player is still on
         // the game.
         f.expect_state("removed", APP_STATE_GAME, APP_STATE_GAME);
         f.expect_shown("copied", "|The game could not be copied. No permission to write there.|");
         f.expect_shown("renamed", "|The game could not be renamed! No permission to write there. The name stays as it "
                                   "was.|");
         // The refused name must appear nowhere, not even in place of the old title.
         EXPECT_EQ(f.texts("renamed").find("Castlem"), std::string::npos) << "the refused name is shown";
         f.expect_state("build", APP_STATE_MENU, APP_STATE_MENU);
         f.expect_shown("build", "|Castle|");
         EXPECT_EQ(f.texts("build").find("Castlem"), std::string::npos) << "the refused name is shown";
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_EQ(f.title_of(f.game), "Castle");
         EXPECT_TRUE(f.listed(GAME));
     }},
    {"the game's file refuses every write, and SIGTERM closes the game in the editor: a copy keeps the edits",
     [](Folder &f) { f.game_file_refused(EIO); },
     [](journey::Journey &j) {
         edit_a_block(j);
         // j.tick after the queued block drop becomes BLORVEX_TERM_FRAME, added to the rename
         // shim's variables, so the request comes right after the edit.
         j.through += " BLORVEX_TERM_FRAME=" + std::to_string(j.tick);
         j.wait(600);  // the run would go on this long without the request
     },
     [](Folder &f) {
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits";
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 1) << "the block is not in the copy";
         EXPECT_TRUE(f.listed(copies[0]));
         f.expect_shown("told", "|Your last edits of the game Castle could not be saved into it when Blorvex closed. "
                                "The disk failed (input/output error). They are kept as a new game on the Build tab: "
                                "Castle (copy).|");
         EXPECT_EQ(f.texts("later").find("could not be saved"), std::string::npos) << "the word stays";
         EXPECT_EQ(f.texts("third").find("could not be saved"), std::string::npos) << "the word is told again";
     },
     [](journey::Journey &j) {
         // Read before the second start runs, so j.err still holds the first run's output.
         EXPECT_NE(j.err.find("the edits are kept as the new game \"Castle (copy)\""), std::string::npos) << j.err;
         // The request closed it a few frames after the block went in, not the run's end.
         size_t at = j.err.find("kill_shim: "), term = j.through.find("BLORVEX_TERM_FRAME=");
         ASSERT_NE(at, std::string::npos) << j.err;
         // If the frame asked for is 1200, the frame the shim reports must be below 1300: the
         // close came from the request, not from the end of the 600 wait.
         EXPECT_LT(atoi(j.err.c_str() + at + 11), atoi(j.through.c_str() + term + 19) + 100) << j.err;
         // The second start runs without the shim, so it can tell the loss and go on.
         j.through.clear();
         told_at_start(j, "told", "later");
     },
     start_screen},
    {"created/ read-only, and the window closes the game in the editor: the next start says what was lost",
     [](Folder &f) { f.read_only_created(); },
     [](journey::Journey &j) { edit_a_block(j); },
     [](Folder &f) {
         // The message comes from the second start; "later" and "third" must no longer carry it.
         f.expect_shown("told", "|Your last edits of the game Castle were lost when Blorvex closed: they could not "
                                "be saved. No permission to write there.|");
         f.expect_state("later", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.texts("later").find("were lost"), std::string::npos) << "the word stays";
         EXPECT_EQ(f.texts("third").find("were lost"), std::string::npos) << "the word is told again";
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
     },
     [](journey::Journey &j) { told_at_start(j, "told", "later"); },
     start_screen},
    {"created/ linked to a folder elsewhere: leaving the editor saves, a rename is in the file after a restart",
     [](Folder &f) { f.linked_created(); },
     [](journey::Journey &j) {
         // One save goes through the link when the editor is left, then a rename goes through it
         // on the detail.
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
         // DB_BACK takes the player from the level back to the game's detail before the game's box
         // is tapped again.
         j.tap_button(DB_BACK, 120);  // the detail shows the game again, not its level
         j.tap_box(GAME, 200);
         rename_game(j);
         j.layout("renamed");
     },
     [](Folder &f) {
         f.expect_no_failure("left");
         f.expect_no_failure("renamed");
         f.expect_shown("build", "|Castlem|");
         // 1 cell in the game's file, read through the link at its old path.
         EXPECT_EQ(journey::cells_holding(f.game, -1), 1) << "the block is not in the game's file";
         EXPECT_EQ(f.title_of(f.game), "Castlem");
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_TRUE(f.still_linked());
     },
     to_build_tab},
    {"created/ linked to a folder elsewhere: Copy copies, Remove removes and the game stays gone",
     [](Folder &f) { f.linked_created(); },
     [](journey::Journey &j) {
         open_detail(j);
         // Copy first, then Remove of the original, both on the same detail.
         j.tap_button(DB_COPY, 60);
         j.layout("copied");
         j.tap_button(DB_REMOVE, 40);
         j.tap_button(BUTTON_OK, 120);
         j.layout("removed");
     },
     [](Folder &f) {
         f.expect_no_failure("copied");
         f.expect_no_failure("removed");
         std::vector<std::string> ids = f.own_ids();
         ASSERT_EQ(ids.size(), 1u) << "the copy is missing or the game was not removed";
         EXPECT_NE(ids[0], GAME) << "the game was not removed";
         // The copy made by the button is titled "Castle 2", not "(copy)".
         EXPECT_EQ(f.title_of(f.created + "/" + ids[0]), "Castle 2");
         EXPECT_TRUE(f.listed(ids[0]));
         // Read after the second start, so the Remove has to outlast a restart.
         EXPECT_FALSE(f.listed(GAME)) << "the removed game came back";
         f.expect_shown("build", "|Castle 2|");
         EXPECT_EQ(f.texts("build").find("|Castle|"), std::string::npos) << "the removed game came back";
         EXPECT_TRUE(f.still_linked());
     },
     to_build_tab},
    {"a folder holding the player's file in the place of the game's temporary name: leaving the editor saves",
     [](Folder &f) { f.folder_in_the_way(f.game + ".tmp"); },
     [](journey::Journey &j) {
         // Only the plain .tmp name is blocked here, unlike the row that blocks every temporary
         // name.
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
     },
     [](Folder &f) {
         f.expect_no_failure("left");
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(journey::cells_holding(f.game, -1), 1) << "the block is not in the game's file";
         // The save went through, and the blocking folder still holds the player's file.
         f.expect_folder_kept(f.game + ".tmp");
     }},
    {"folders holding the player's files in the place of db.tmp and db.bak: Music turned off stays off",
     [](Folder &f) {
         // db.tmp and db.bak are both blocked by folders of the player's.
         f.folder_in_the_way(f.j.docs + "/db.tmp");
         f.folder_in_the_way(f.j.docs + "/db.bak");
     },
     [](journey::Journey &j) {
         to_options(j);
         j.tap_button(MB_MUSIC, 60);
         j.layout("music");
     },
     [](Folder &f) {
         f.expect_no_failure("music");
         f.expect_no_failure("sound");
         // The second start saved what it loaded, with Sound turned off too.
         cJSON *db = f.j.progress();
         // The fallback of 1 in both reads makes a missing key fail like a wrong value.
         EXPECT_EQ(db_get_number(db, "om", 1), 0) << "Music is on again";
         EXPECT_EQ(db_get_number(db, "os", 1), 0) << "the second start's setting was not saved";
         cJSON_Delete(db);
         f.expect_folder_kept(f.j.docs + "/db.tmp");
         f.expect_folder_kept(f.j.docs + "/db.bak");
     },
     [](journey::Journey &j) {
         to_options(j);
         j.tap_button(MB_SOUND, 60);
         j.layout("sound");
     }},
    {"an empty store.bin beside the player's files: two starts keep everything",
     [](Folder &f) { beside_store_bin(f, [](const std::string &at) { ASSERT_TRUE(util_write_file(at.c_str(), "", 0)); }); },
     [](journey::Journey &j) { j.wait(60); },
     [](Folder &f) { expect_beside_store_bin_kept(f, {{"store.bin", ""}}); },
     to_build_tab},
    {"a store.bin folder holding a file beside the player's files: two starts keep everything",
     [](Folder &f) { beside_store_bin(f, [&](const std::string &at) { f.folder_in_the_way(at); }); },
     [](journey::Journey &j) { j.wait(60); },
     [](Folder &f) { expect_beside_store_bin_kept(f, {{"store.bin", "(folder)"}, {"store.bin/mine.txt", "mine"}}); },
     to_build_tab},
    {"an old install's store.bin beside the player's files: its settings are carried over, the rest kept",
     [](Folder &f) {
         // Nine words of an old install: music on, sound off.
         beside_store_bin(f, [](const std::string &at) {
             // 36 bytes, nine words of four bytes each; the bytes not listed are zero by aggregate
             // initialisation.
             uint8_t words[36] = {5, 0, 0, 0, 1};
             ASSERT_TRUE(util_write_file(at.c_str(), words, sizeof words));
         });
     },
     [](journey::Journey &j) { j.wait(60); },
     [](Folder &f) { expect_beside_store_bin_kept(f, {}); },
     to_build_tab},
    {"a whole newer save that cannot take the game's place at a start waits, and the next start puts it there",
     [](Folder &f) { f.kept_save_waits(); },
     [](journey::Journey &j) { told_at_start(j, "told", "later"); },
     [](Folder &f) {
         // The first start's message, about the refused rename, with the title read from the
         // waiting save.
         f.expect_shown("told", "|The last edits of Castle Kept could not be put in place: The disk failed "
                                "(input/output error). They are kept for the next start.|");
         f.expect_shown("build", "|Castle Kept|");
         f.expect_no_failure("build");
         // After the second start, which ran without the shim, the game carries the waiting save's
         // title and its .tmp is gone.
         EXPECT_EQ(f.title_of(f.game), "Castle Kept");
         EXPECT_FALSE(util_file_exists((f.game + ".tmp").c_str()));
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
     },
     [](journey::Journey &j) {
         expect_kept_save(j);
         // With no shim on the second start, the rename goes through.
         j.through.clear();
         to_build_tab(j);
     }},
    {"a save kept for the next start outlives the game's own save: the next start keeps it as a new game and says so",
     [](Folder &f) { f.kept_save_waits(); },
     [](journey::Journey &j) {
         // In the first start the rename is refused, and the game's own save from the editor then
         // makes the game newer than the waiting .tmp.
         told_at_start(j, "told", "later");
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
     },
     [](Folder &f) {
         f.expect_no_failure("left");
         // The editor's save reached the game: 1 cell.
         EXPECT_EQ(journey::cells_holding(f.game, -1), 1) << "the block is not in the game's file";
         f.expect_shown("told again", "|The edits of Castle kept from an earlier start could not go into the game, "
                                      "as it was saved again since: they are kept as a new game on the Build tab: "
                                      "Castle Ke (copy).|");
         EXPECT_EQ(f.texts("later again").find("kept from"), std::string::npos) << "the word stays";
         f.expect_shown("build", "|Castle Ke (copy)|");
         f.expect_no_failure("build");
         EXPECT_FALSE(util_file_exists((f.game + ".tmp").c_str()));
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "the kept edits are in no file";
         EXPECT_EQ(f.title_of(f.created + "/" + copies[0]), "Castle Ke (copy)");
         // 0 cells: the copy is the waiting save, which holds no block, not the game with its
         // edit.
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 0) << "the copy is not the kept save";
         EXPECT_TRUE(f.listed(copies[0]));
         // The game keeps its own title and its save, not the waiting one.
         EXPECT_EQ(f.title_of(f.game), "Castle");
     },
     [](journey::Journey &j) {
         expect_kept_save(j);
         j.through.clear();
         told_at_start(j, "told again", "later again");
         to_build_tab(j);
     }},
    {"a save kept for the next start goes with Remove, and the game stays gone",
     [](Folder &f) { f.kept_save_waits(); },
     [](journey::Journey &j) {
         told_at_start(j, "told", "later");
         open_detail(j);
         // Remove on the game's detail in the first start, after the rename of the waiting save
         // was refused.
         j.tap_button(DB_REMOVE, 40);
         j.tap_button(BUTTON_OK, 120);
         j.layout("removed");
     },
     [](Folder &f) {
         f.expect_no_failure("removed");
         f.expect_no_failure("build");
         EXPECT_EQ(f.texts("build").find("|Castle"), std::string::npos) << "the removed game came back";
         EXPECT_TRUE(f.own_ids().empty());
         // Removing the game also removed the .tmp that was waiting for it.
         EXPECT_FALSE(util_file_exists((f.game + ".tmp").c_str())) << "the kept save was left";
         EXPECT_FALSE(f.listed(GAME));
     },
     [](journey::Journey &j) {
         j.through.clear();
         to_build_tab(j);
     }},
    {"a nearly full disk: leaving the editor says the edits are kept as a new game, though progress was not saved",
     [](Folder &f) { f.disk_nearly_full(); },
     [](journey::Journey &j) {
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
     },
     [](Folder &f) {
         // The copy's .tmp name is not blocked, so the copy is made; the progress file's db.tmp is
         // blocked, hence the second message.
         f.expect_shown("left", "|Failed to save the game! Out of storage space? Your edits are kept as a new game on "
                                "the Build tab: Castle (copy). Failed to save data! Out of storage space?|");
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits";
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 1) << "the block is not in the copy";
         // The next start tells the progress the close could not save before the Build tab shows.
         f.expect_shown("told", "|Your progress could not be saved when Blorvex");
         f.expect_shown("build", "|Castle (copy)|");
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0);
     },
     [](journey::Journey &j) {
         // The second start has room, so it can tell what the close could not save.
         j.through.clear();
         j.wait(200);
         j.layout("told");
         j.tap_button(BUTTON_MESSAGE_BOX, 60);
         to_build_tab(j);
     }},
    {"a full disk: leaving the editor says the edits cannot be kept, and Leave leaves",
     [](Folder &f) { f.disk_full(); },
     [](journey::Journey &j) {
         // With every write under docs failing, neither the game's file nor a copy can be saved,
         // so the game asks.
         edit_a_block(j);
         leave_editor(j);
         j.layout("asked");
         j.tap_text("Leave", 150);
         j.layout("left");
     },
     [](Folder &f) {
         f.expect_shown("asked", "|Failed to save the game! Out of storage space? No copy of your edits could be kept "
                                 "either. Leave without saving, or keep editing?|");
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         // Leave changed nothing: the game's file still holds 0 cells.
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0) << "the game's file changed";
     }},
    {"a full disk, and the window closes the game in the editor: the loss is told at the close",
     [](Folder &f) { f.disk_full(); },
     [](journey::Journey &j) { edit_a_block(j); },
     [](Folder &f) {
         // Not even the word for the next start fits on the disk.
         EXPECT_NE(f.j.err.find("told at the close, as the next start cannot tell: Your last edits of the game "
                                "Castle were lost when Blorvex closed: they could not be saved. Out of storage space?"),
                   std::string::npos)
             << f.j.err;
         // Steps end in the editor: the run's end closes the game there, and the loss can only be
         // told in j.err.
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0) << "the game's file changed";
     }},
    {"a disk full since a start with room, and the window closes the game in the editor: the next start names the "
     "lost edits",
     [](Folder &) {},
     [](journey::Journey &j) {
         // A first start with room lets the progress file be saved once before the disk fills.
         j.wait(100);  // a start with room
     },
     [](Folder &f) {
         f.expect_shown("told", "|Your last edits of the game Castle were lost when Blorvex closed: they could not be "
                                "saved. Out of storage space? Your progress could not be saved when Blorvex closed.");
         // Read from the third start's layouts after "told" was tapped away.
         f.expect_state("later", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.texts("later").find("were lost"), std::string::npos) << "the word stays";
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0) << "the game's file changed";
     },
     [](journey::Journey &j) {
         // The second start is where the disk is full, from its first write on.
         j.through = full_disk(j.docs);
         edit_a_block(j);
     },
     [](journey::Journey &j) {
         // The close told it then too, and knew the next start would.
         EXPECT_NE(j.err.find("blorvex: Your last edits of the game Castle were lost when Blorvex closed"),
                   std::string::npos)
             << j.err;
         // The third start has room again, so it can show what the second one's close recorded.
         j.through.clear();  // room again
         told_at_start(j, "told", "later");
     }},
    {"a disk full since a start with room: stars won are told lost at the close, and named by the next start",
     [](Folder &) {},
     [](journey::Journey &j) {
         // As in the row before: a start with room, so the progress file is saved once.
         j.wait(100);  // a start with room
     },
     [](Folder &f) {
         f.expect_shown("progress-told", "|Your progress could not be saved when Blorvex closed. Out of storage space? "
                                         "The 12 stars you won since it started are lost.|");
         f.expect_state("progress-later", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.texts("progress-later").find("are lost"), std::string::npos) << "the word stays";
     },
     [](journey::Journey &j) {
         // The second start wins stars on a full disk; the close cannot save them.
         j.through = full_disk(j.docs);
         j.wait(200);
         // The tab is found by its place on the screen, not by a button id.
         j.tap(248, 330, 90);  // the Quest tab
         j.tap_box(journey::ROLL_HOME, 110);
         j.tap_button(DB_PLAY, 80);
         // roll_home plays the level the box opened; the stars it wins are the ones the messages
         // count.
         journey::roll_home(j, 0);
         j.wait(200);
         j.layout("won");
     },
     [](journey::Journey &j) {
         EXPECT_NE(j.err.find("blorvex: Your progress could not be saved when Blorvex closed. Out of storage space? "
                              "The 12 stars you won since it started are lost."),
                   std::string::npos)
             << j.err;
         j.through.clear();  // room again
         told_at_start(j, "progress-told", "progress-later");
     }},
    {"a whole db.tmp2 a kill left, older than a later save of a build that knew no such name: that save stays",
     [](Folder &f) {
         // The folder at db.tmp keeps the game from using that name, as a build that knew only it
         // would.
         f.folder_in_the_way(f.j.docs + "/db.tmp");
         // The save cut off had Music off; the later one turned it on.
         cJSON *db = f.j.progress();
         ASSERT_NE(db, nullptr);
         db_set_number(db, "om", 0);
         // db.tmp2 holds the progress with Music off and is given the same fixed old time, so it
         // is older than docs/db.
         ASSERT_TRUE(db_write_file((f.j.docs + "/db.tmp2").c_str(), db, 1));
         cJSON_Delete(db);
         struct timespec older[2] = {{1700000000, 0}, {1700000000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, (f.j.docs + "/db.tmp2").c_str(), older, 0), 0);
     },
     [](journey::Journey &j) {
         // The options screen is only reached and dumped; no setting is changed.
         to_options(j);
         j.layout("options");
     },
     [](Folder &f) {
         f.expect_no_failure("options");
         cJSON *db = f.j.progress();
         // Music stays on from docs/db; the fallback of 0 makes a missing key fail.
         EXPECT_EQ(db_get_number(db, "om", 0), 1) << "Music is off again";
         cJSON_Delete(db);
         EXPECT_FALSE(util_file_exists((f.j.docs + "/db.tmp2").c_str())) << "the older copy stays to be weighed again";
         f.expect_folder_kept(f.j.docs + "/db.tmp");
     }},
    {"a fresh folder on a full disk: stars won are told lost at the close, and by the next start with room",
     [](Folder &f) {
         // Without docs/db the start is like the game's first on a fresh folder.
         ASSERT_EQ(remove((f.j.docs + "/db").c_str()), 0);
         f.disk_full();
     },
     [](journey::Journey &j) {
         j.wait(200);
         j.layout("full-start");
         // The "Failed to save data" message has to be tapped away before the Quest tab takes a
         // tap.
         j.tap_button(BUTTON_MESSAGE_BOX, 60);
         j.tap(248, 330, 90);  // the Quest tab
         j.tap_box(journey::ROLL_HOME, 110);
         j.tap_button(DB_PLAY, 80);
         journey::roll_home(j, 0);
         j.wait(200);
         j.layout("won");
     },
     [](Folder &f) {
         f.expect_shown("full-start", "|Failed to save data! Out of storage space?|");
         f.expect_shown("progress-told", "|Your progress could not be saved when Blorvex last closed: what you did since its "
                                "last save is lost.|");
         f.expect_state("progress-later", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.texts("progress-later").find("is lost"), std::string::npos) << "the word stays";
     },
     [](journey::Journey &j) {
         // The first run's close, told then, as the disk was full.
         EXPECT_NE(j.err.find("blorvex: told at the close, as the next start cannot tell: Your progress could not be "
                              "saved when Blorvex closed. Out of storage space? The 12 stars you won since it started "
                              "are lost."),
                   std::string::npos)
             << j.err;
         // The second start has room and tells the first run's loss at once.
         j.through.clear();  // room again
         j.wait(200);
         j.layout("progress-told");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.layout("progress-later");
     }},
};

TEST(PlayerFolders, NothingMadeIsLostAndThePlayerGoesOn) {
    for (const Row &row : ROWS) {
        SCOPED_TRACE(row.name);
        // Every row gets a new Folder, so rows share no file or setting.
        Folder f("folders");
        row.set_up(f);
        row.steps(f.j);
        // The first start plays the row's queued steps; a non-zero result stops this row with the
        // run's output.
        ASSERT_EQ(f.j.run(), 0) << f.j.err;
        // Pointers to the two optional members in order; the loop breaks at the first empty one,
        // so third runs only after an again.
        for (const auto *later : {&row.again, &row.third}) {
            if (!*later) break;
            // Each start's layouts are checked before the next start runs.
            f.j.check_layouts();
            // restart keeps the documents folder, so each later start sees what the earlier ones
            // left.
            f.j.restart();
            (*later)(f.j);
            ASSERT_EQ(f.j.run(), 0) << f.j.err;
        }
        // check comes after every start, so it can read layouts from any of them, such as "told"
        // from the second.
        row.check(f);
        f.j.check_layouts();
        // Write permission comes back after the read_only_created rows, before this row's Folder
        // goes out of scope.
        chmod(f.created.c_str(), 0755);
    }
}

}  // namespace
