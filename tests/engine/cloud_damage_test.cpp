// A cloud store that cannot be opened (damaged, in the way, not ours to read, no room for its
// journal) must not hold the start: the intro goes on to the menu offline, the player is told,
// and the file is left as it was. Each start runs in a child process, so that one can run as
// another user (permission bits mean nothing to root) or with no room to write.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "online/firebase.h"

namespace {

const uid_t NOBODY = 65534;
const char *const OFFLINE = "Failed to open cloud data! Playing offline.";

enum Start { AS_IS, AS_NOBODY, DISK_FULL };

struct Outcome {
    int reached_menu = 0;  // ticks until the menu, 0 when it never came
    int store_open = -1;
    char message[256] = "";
    char next_message[256] = "";  // shown once the player taps the first away
};

// Starts the game on `docs` in a child and ticks until the menu (at most 600 ticks).
Outcome start_in_child(const std::string &docs, Start how) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (how == AS_NOBODY && geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(3);
        if (how == DISK_FULL) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails as on a full disk
            rlimit none = {0, 0};
            if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(4);
        }
        ios_set_documents_folder(docs.c_str());
        app_clock_set_manual(1000.0);
        app_init();
        Outcome o;
        o.store_open = firebase_store() != nullptr;
        snprintf(o.message, sizeof o.message, "%s", msgbox_type ? msgbox_text : "");
        if (msgbox_type) {
            msgbox_hide();  // the player's tap on the box
            snprintf(o.next_message, sizeof o.next_message, "%s", msgbox_type ? msgbox_text : "");
        }
        for (int tick = 1; tick <= 600 && !o.reached_menu; tick++) {
            app_tick();
            if (app_state == APP_STATE_MENU) o.reached_menu = tick;
        }
        if (write(fds[1], &o, sizeof o) != (ssize_t)sizeof o) _exit(5);
        app_shutdown();  // the store is closed as a player's game closes it
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    EXPECT_EQ(read(fds[0], &o, sizeof o), (ssize_t)sizeof o) << "the child ended early";
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return o;
}

std::string bytes_of(const std::string &path) {
    size_t n = 0;
    uint8_t *data = util_read_file(path.c_str(), &n);
    std::string bytes = data ? std::string((const char *)data, n) : "(none)";
    free(data);
    return bytes;
}

void run(const std::string &command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

struct Trigger {
    const char *name;
    Start start;
    void (*damage)(const std::string &store);
};

const Trigger TRIGGERS[] = {
    {"random bytes", AS_IS, [](const std::string &s) { run("head -c 65536 /dev/urandom > '" + s + "'"); }},
    {"truncated within the first page", AS_IS, [](const std::string &s) { run("truncate -s 1000 '" + s + "'"); }},
    {"truncated after some pages", AS_IS, [](const std::string &s) { run("truncate -s 20000 '" + s + "'"); }},
    {"a folder in its place", AS_IS, [](const std::string &s) { run("rm '" + s + "' && mkdir '" + s + "'"); }},
    {"unreadable", AS_NOBODY, [](const std::string &s) { run("chmod 000 '" + s + "'"); }},
    {"read-only documents folder", AS_NOBODY,
     [](const std::string &s) { run("chmod 555 \"$(dirname '" + s + "')\""); }},
    {"no room for its journal", DISK_FULL, [](const std::string &) {}},
};

}  // namespace

TEST(CloudDamage, EveryTriggerReachesTheMenuOfflineAndKeepsTheFile) {
    char made[] = "/tmp/blorvex-cloud-damage-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    std::string root = made;
    struct Remove {
        std::string folder;
        ~Remove() { EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0); }
    } remove_root{root};
    chmod(root.c_str(), 0755);  // the other user's start walks through it
    for (const Trigger &t : TRIGGERS) {
        SCOPED_TRACE(t.name);
        std::string docs = root + "/" + std::to_string(&t - TRIGGERS);
        // A player's folder after one good start: database, cloud store, session.
        Outcome first = start_in_child(docs, AS_IS);
        ASSERT_EQ(first.store_open, 1);
        ASSERT_GT(first.reached_menu, 0);
        std::string store = docs + "/cloud.sqlite";
        if (t.start == AS_NOBODY && geteuid() == 0) run("chown -R 65534:65534 '" + docs + "'");
        t.damage(store);
        std::string before = bytes_of(store);

        Outcome o = start_in_child(docs, t.start);
        EXPECT_EQ(o.store_open, 0) << "the trigger left the store working";
        EXPECT_GT(o.reached_menu, 0) << "the intro waits for the cloud for ever";
        EXPECT_STREQ(o.message, OFFLINE);
        EXPECT_STREQ(o.next_message, "");
        EXPECT_EQ(bytes_of(store), before) << "the store was changed";
        if (strcmp(t.name, "a folder in its place") == 0) EXPECT_TRUE(util_file_exists((store + "/.").c_str()));
        chmod(docs.c_str(), 0755);
    }
}

// A damaged store and damaged progress at one start: the player reads both reasons, one after
// the other, rather than the second wiping out the first.
TEST(CloudDamage, WithDamagedProgressBothReasonsShowInTurn) {
    char made[] = "/tmp/blorvex-cloud-damage-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    std::string docs = made;
    struct Remove {
        std::string folder;
        ~Remove() { EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0); }
    } remove_docs{docs};
    ASSERT_GT(start_in_child(docs, AS_IS).reached_menu, 0);
    for (const char *file : {"cloud.sqlite", "db", "db.bak", "db.lod"})
        run("head -c 65536 /dev/urandom > '" + docs + "/" + file + "'");
    Outcome o = start_in_child(docs, AS_IS);
    EXPECT_GT(o.reached_menu, 0);
    EXPECT_STREQ(o.message, OFFLINE);
    EXPECT_STREQ(o.next_message, "Failed to load progress data!");
}
