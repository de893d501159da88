// Files in the documents folder that are not what they seem: a pipe, a link to a device, a link
// that leads to nothing, a link to a file outside the folder, a sparse file of gigabytes. None
// holds the game, none is lost, the player reads why a file could not be read, and nothing is
// ever written outside the folder. The start runs the real game; Sign Out and a rename run in a
// child of the test, as the start-up tests do. Every run has a time limit, so that a game that
// waits for ever fails the test instead of holding it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../temp_folder.h"
#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/render/thumb.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "online/firebase.h"
#include "world/gamefile.h"

namespace {

enum Odd { PIPE, DEVICE, DANGLING, OUTSIDE, HUGE_FILE, ODD_COUNT };
const char *const ODD_NAMES[ODD_COUNT] = {"a pipe", "a link to a device", "a link to nothing outside the folder",
                                          "a link to a file outside the folder", "a sparse file of 2 GB"};

enum Moment { AT_START, AT_SIGN_OUT, AT_RENAME };

const char *const OWN_GAME = "00000000000000E1";

struct Row {
    const char *file;
    Moment moment;
    // The odd thing stays in the folder, under its name or set aside (a link to a file outside is
    // only read, and may be replaced by the game's own file).
    bool kept;
    // What the player reads, for each kind of odd file (null: nothing).
    const char *told[ODD_COUNT];
};

const char *const NO_FILE = "a pipe or a device is in its place", *const TO_NOTHING = "a link in its place leads to nothing";

const Row ROWS[] = {
    // What the player reads of the progress is in the database's tests: a message of the sign-in
    // comes first.
    {"db", AT_START, true, {}},
    {"db.bak", AT_START, true, {}},
    {"db.lod", AT_START, true, {}},
    {"db.tmp", AT_START, false, {}},
    {"cloud_session", AT_START, true,
     {NO_FILE, NO_FILE, TO_NOTHING, nullptr, "The sign-in saved on this device was damaged, so you have a new account."}},
    {"remote_config.json", AT_START, true, {}},
    {"reminders.json", AT_START, false, {}},
    {"thumb.crash", AT_START, false, {}},
    {"store.bin", AT_START, true, {}},  // no old install's settings: left as it is
    {"cloud_session.tmp", AT_SIGN_OUT, false, {}},
    {"analytics.jsonl", AT_SIGN_OUT, false, {}},
    {"created/00000000000000E1.tmp", AT_RENAME, false, {}},
    {"created/00000000000000E1.webp.tmp", AT_RENAME, false, {}},
};

void run(const std::string &command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

std::string bytes_of(const std::string &path) {
    size_t n = 0;
    uint8_t *data = util_read_file(path.c_str(), &n);
    std::string bytes = data ? std::string((const char *)data, n) : "(none)";
    free(data);
    return bytes;
}

// Every name in a folder and its subfolders (links not followed) with what it holds: the bytes of a
// small file, the size of a large one, where a link leads.
std::map<std::string, std::string> contents(const std::string &folder, const std::string &prefix = "") {
    std::map<std::string, std::string> found;
    DIR *dir = opendir(folder.c_str());
    while (struct dirent *e = dir ? readdir(dir) : nullptr) {
        std::string name = e->d_name, path = folder + "/" + name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (auto &inside : contents(path, prefix + name + "/")) found.insert(inside);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            found[prefix + name] = "link to " + std::string(target, n > 0 ? n : 0);
        } else {
            found[prefix + name] = st.st_size > 65536 ? "size " + std::to_string(st.st_size) : bytes_of(path);
        }
    }
    if (dir) closedir(dir);
    return found;
}

// The names of `after` that are new or changed since `before`, and those gone.
std::string differences(const std::map<std::string, std::string> &before, const std::map<std::string, std::string> &after) {
    std::string text;
    for (auto &[name, held] : after)
        if (!before.count(name) || before.at(name) != held) text += " " + name;
    for (auto &[name, held] : before)
        if (!after.count(name)) text += " -" + name;
    return text;
}

// The odd thing put in a file's place; what a link to a file outside leads to is the file itself
// moved there, or a small one of its own. Returns its inode, by which it is found again.
ino_t plant(Odd odd, const std::string &docs, const std::string &outside, const std::string &file) {
    std::string path = docs + "/" + file, there = outside + "/" + std::to_string(std::hash<std::string>()(file));
    switch (odd) {
    case PIPE: run("rm -f '" + path + "' && mkfifo '" + path + "'"); break;
    case DEVICE: run("rm -f '" + path + "' && ln -s /dev/zero '" + path + "'"); break;
    case DANGLING: run("rm -f '" + path + "' && ln -s '" + there + "' '" + path + "'"); break;
    case OUTSIDE:
        run("{ [ -f '" + path + "' ] && mv '" + path + "' '" + there + "' || echo '{}' > '" + there + "'; } && ln -s '" +
            there + "' '" + path + "'");
        break;
    default: run("rm -f '" + path + "' && truncate -s 2G '" + path + "'"); break;
    }
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_ino;
}

bool inode_in(const std::string &folder, ino_t inode) {
    DIR *dir = opendir(folder.c_str());
    bool found = false;
    while (struct dirent *e = dir && !found ? readdir(dir) : nullptr) found = e->d_ino == inode;
    if (dir) closedir(dir);
    return found;
}

bool is_regular(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the game headless on docs, killed at the time limit; its status (-1 when it did not exit of
// itself) and its standard error, with the texts of its last frame.
int run_game(const std::string &docs, std::string *said, int frames = 210) {
    std::string layout = docs + ".layout.json", err = docs + ".err.txt";
    std::string command = "timeout -s KILL 60 " + std::string(BLORVEX_BUILD_DIR) +
                          "/blorvex --headless --fixed-clock --size 400x700 --frames " + std::to_string(frames) + " --documents '" + docs +
                          "' --layout '" + layout + "' >/dev/null 2>'" + err + "'";
    int status = system(command.c_str());
    *said = bytes_of(err) + bytes_of(layout);
    // The box breaks its text into lines.
    for (size_t at = said->find("\\n"); at != std::string::npos; at = said->find("\\n", at)) said->replace(at, 2, " ");
    return WIFEXITED(status) && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
}

// The child's account before and after Sign Out, and whether the rename was saved.
struct Outcome {
    char before[64] = "", after[64] = "";
    int renamed = 0;
};

// Starts the game in a child on docs, signs out (a new account signs in) and renames the own game.
// False when the child did not finish within the time limit (it is killed).
bool sign_out_and_rename(const std::string &docs, Outcome *o) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(60);
        ios_set_documents_folder(docs.c_str());
        app_clock_set_manual(1000.0);
        app_init();
        Outcome out;
        auto tick_until = [](const std::function<bool()> &done) {
            for (int tick = 0; tick < 600 && !done(); tick++) {
                if (firebase_store()) firebase_store()->flush();
                app_tick();
            }
        };
        tick_until([] { return user_id != nullptr; });
        snprintf(out.before, sizeof out.before, "%s", user_id ? user_id : "");
        firebase_sign_out();
        tick_until([&] { return user_id && strcmp(user_id, out.before) != 0; });
        snprintf(out.after, sizeof out.after, "%s", user_id ? user_id : "");
        firebase_log_event("odd_files");
        std::string game = docs + "/created/" + OWN_GAME;
        out.renamed = gamefile_update_header(game.c_str(), "Renamed", nullptr, nullptr, 0) > 0 &&
                      thumb_set_trailer((game + ".webp").c_str(), "Renamed", "Ann");
        if (write(fds[1], &out, sizeof out) != (ssize_t)sizeof out) _exit(5);
        app_shutdown();
        _exit(0);
    }
    close(fds[1]);
    bool got = read(fds[0], o, sizeof *o) == (ssize_t)sizeof *o;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(OddFiles, NoneHoldsTheGameOrIsLostAndNothingIsWrittenOutsideTheFolder) {
    TempFolder root("odd-files");
    ASSERT_FALSE(root.path.empty());
    // A player's folder after one start: progress with its copies, cloud store and sign-in.
    std::string start = root.path + "/start", said;
    ASSERT_EQ(util_make_dir(start.c_str()), 0);
    ASSERT_EQ(run_game(start, &said), 0) << said;
    for (const char *file : {"db", "db.bak", "db.lod", "cloud_session", "cloud.sqlite"})
        ASSERT_TRUE(is_regular(start + "/" + file)) << file;

    for (int odd = 0; odd < ODD_COUNT; odd++) {
        SCOPED_TRACE(ODD_NAMES[odd]);
        std::string docs = root.path + "/" + std::to_string(odd), outside = root.path + "/outside" + std::to_string(odd);
        run("cp -a '" + start + "' '" + docs + "' && mkdir '" + outside + "'");
        std::map<std::string, ino_t> planted;
        auto plant_rows = [&](bool at_start) {
            for (const Row &row : ROWS)
                if ((row.moment == AT_START) == at_start) planted[row.file] = plant((Odd)odd, docs, outside, row.file);
        };
        auto check_rows = [&](bool at_start) {
            for (const Row &row : ROWS) {
                if ((row.moment == AT_START) != at_start) continue;
                SCOPED_TRACE(row.file);
                std::string file = row.file, folder = docs + "/" + file.substr(0, file.rfind('/') + 1);
                if (row.kept && odd != OUTSIDE)
                    EXPECT_TRUE(inode_in(folder, planted[row.file])) << "the odd file is lost";
                if (row.told[odd]) EXPECT_NE(said.find(row.told[odd]), std::string::npos) << said;
            }
        };

        // The start, with every file it reads odd, and the names it writes.
        plant_rows(true);
        std::map<std::string, std::string> outside_before = contents(outside);
        ASSERT_EQ(run_game(docs, &said), 0) << "the game did not start and end of itself\n" << said;
        EXPECT_TRUE(is_regular(docs + "/db")) << "the progress is not the game's own file";
        if (odd == OUTSIDE) EXPECT_EQ(contents(docs).count("db.err"), 0u) << "a readable copy was taken for damaged";
        check_rows(true);

        // Sign Out and a rename, with the sign-in readable again and an own game with its picture:
        // a new sign-in, a line of analytics, the game file and its picture written.
        run("rm -f '" + docs + "/cloud_session' && cp '" + start + "/cloud_session' '" + docs + "/'");
        std::string own = docs + "/created/" + OWN_GAME;
        run("cp '" + std::string(BLORVEX_BUILD_DIR) + "/assets/games/5D01F6F45B7C4B73' '" + own + "'");
        size_t picture_length = 0;
        uint8_t *picture = thumb_build_file((const uint8_t *)"picture", 7, "Mine", "Ann", &picture_length);
        ASSERT_EQ(util_write_file((own + ".webp").c_str(), picture, picture_length), 1);
        free(picture);
        plant_rows(false);
        for (auto &file : contents(outside)) outside_before.insert(file);
        Outcome o;
        EXPECT_TRUE(sign_out_and_rename(docs, &o)) << "the child did not finish";
        EXPECT_STRNE(o.before, "") << "not signed in";
        EXPECT_STRNE(o.after, "") << "no account after Sign Out";
        EXPECT_STRNE(o.after, o.before);
        EXPECT_EQ(o.renamed, 1);
        GameFile *game = gamefile_read(own.c_str(), nullptr);
        ASSERT_NE(game, nullptr);
        EXPECT_STREQ(game->title, "Renamed");
        gamefile_free(game);
        for (std::string file : {std::string("cloud_session"), "created/" + std::string(OWN_GAME), "created/" + std::string(OWN_GAME) + ".webp"})
            EXPECT_TRUE(is_regular(docs + "/" + file)) << file << " is not the game's own file";
        check_rows(false);

        EXPECT_EQ(differences(outside_before, contents(outside)), "") << "written outside the documents folder";
    }
}

// A start held up (here by another program holding the cloud store locked, which the game waits
// out for five seconds, and again while it closes) is ended by SIGTERM within the start's grace,
// also when the wait ends within it: the close of a start that drew no frame gets no more time.
TEST(OddFiles, SigtermEndsAStartThatIsHeldUp) {
    TempFolder root("odd-files-term");
    ASSERT_FALSE(root.path.empty());
    std::string docs = root.path + "/docs", said;
    ASSERT_EQ(util_make_dir(docs.c_str()), 0);
    ASSERT_EQ(run_game(docs, &said, 5), 0) << said;  // makes the store
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open((docs + "/cloud.sqlite").c_str(), &holder), SQLITE_OK);
    // Held in a transaction that is never committed, as another program that hangs holds it.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; CREATE TABLE held(x);", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string err = root.path + "/err.txt";
    pid_t game = fork();
    if (game == 0) {
        int quiet = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(quiet, 2);
        alarm(60);
        execl((std::string(BLORVEX_BUILD_DIR) + "/blorvex").c_str(), "blorvex", "--headless", "--fixed-clock",
              "--frames", "10", "--documents", docs.c_str(), (char *)nullptr);
        _exit(127);
    }
    // The game waits on the store once it holds the file open (the child holds this process's
    // connection until it runs the game).
    bool waiting = false;
    std::string game_exe = std::string(BLORVEX_BUILD_DIR) + "/blorvex";
    for (int tries = 0; tries < 3000 && !waiting; tries++) {
        std::string fds = "/proc/" + std::to_string(game) + "/fd";
        char exe[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(game) + "/exe").c_str(), exe, sizeof exe);
        bool running = n > 0 && std::string(exe, n) == game_exe;
        DIR *dir = running ? opendir(fds.c_str()) : nullptr;
        while (struct dirent *e = dir && !waiting ? readdir(dir) : nullptr) {
            char target[4096];
            ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
            waiting = n > 0 && std::string(target, n) == docs + "/cloud.sqlite";
        }
        if (dir) closedir(dir);
        if (!waiting) usleep(10000);
    }
    ASSERT_TRUE(waiting) << "the game never opened the store";
    usleep(3500000);
    auto asked = std::chrono::steady_clock::now();
    kill(game, SIGTERM);
    int status = 0;
    waitpid(game, &status, 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    sqlite3_close(holder);
    // It ended as a request to end ends a program, three seconds on; a game that drew would be
    // given eight more, so the bound leaves a busy machine four seconds of its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_LT(took, 7.0) << "the start's close was given the grace of a game that drew";
}
