// The game itself, headless, against the test server: a link given at start, a link handed over
// by a second start, and a server address that is refused.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cloud_fixture.h"
#include "rest_server.h"

#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/util.h"

extern char **environ;

static const char *const GAME = BLORVEX_BUILD_DIR "/blorvex";

static pid_t start_game(const std::vector<std::string> &args) {
    std::vector<char *> argv = {(char *)GAME};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, GAME, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Exit status, or -1 when the game had to be stopped after timeout_ms.
static int wait_game(pid_t pid, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

class LinkRunTest : public ::testing::Test {
protected:
    RestTestServer server;
    std::string documents;
    void SetUp() override {
        server.set_token("");  // the game's own cloud signs the player in: any bearer token
        documents = make_temp_folder();
    }
    void TearDown() override { remove_folder(documents); }
    std::vector<std::string> base(int frames) {
        return {"--headless", "--fixed-clock", "--frames", std::to_string(frames), "--documents", documents,
                "--server", server.url()};
    }
    // A game that runs until it is asked to end, returned once it has drawn its first frame (its
    // picture written): only then has it come as far as a player's game that is closed. A start
    // cut short on a slow machine is not what these tests mean.
    pid_t start_running_game() {
        std::string replay = documents + "/first-frame.txt", picture = documents + "/first-frame.png";
        const char *line = "0 shot first-frame.png\n";
        EXPECT_TRUE(util_write_file(replay.c_str(), line, strlen(line)));
        auto args = base(1000000);
        args.insert(args.end(), {"--replay", replay});
        pid_t pid = start_game(args);
        bool drawn = false;
        for (int i = 0; i < 6000 && !drawn; i++) {  // ten minutes or more: only a hang ends it
            drawn = util_file_exists(picture.c_str());
            siginfo_t ended = {};
            if (!drawn && waitid(P_PID, (id_t)pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid) break;
            if (!drawn) usleep(100000);
        }
        EXPECT_TRUE(drawn) << "the game drew no frame";
        return pid;
    }
};

// As far as the game goes today: the link at start is resolved once the menu is idle and the
// account signed in, and the game is fetched with the account's token.
TEST_F(LinkRunTest, ALinkAtStartFetchesItsGame) {
    auto args = base(600);
    args.insert(args.end(), {"--url", "blorvex://ABCDEF0123456789?x=1"});
    EXPECT_EQ(wait_game(start_game(args), 120000), 0);
    auto got = server.requests("/games2");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["g"], "ABCDEF0123456789");
    EXPECT_TRUE(got[0].token_ok) << got[0].authorization.substr(0, 7);
}

TEST_F(LinkRunTest, ASecondStartHandsItsLinkToTheRunningGame) {
    pid_t first = start_running_game();
    ios_set_documents_folder(documents.c_str());
    std::string socket = shell_link_socket_path();
    ASSERT_FALSE(socket.empty());
    ASSERT_TRUE(util_file_exists(socket.c_str()));

    pid_t second = start_game({"--headless", "--documents", documents, "--url", "blorvex://my-vanity_name"});
    EXPECT_EQ(wait_game(second, 120000), 0);
    EXPECT_TRUE(server.wait_for(2, 60000));
    auto vanity = server.requests("/vanity");
    ASSERT_EQ(vanity.size(), 1u);
    EXPECT_EQ(vanity[0]["s"], "my-vanity_name");
    ASSERT_TRUE(server.wait_for(2, 20000));
    auto games = server.requests("/games2");
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0]["g"], "ABCDEF0123456789");

    kill(first, SIGTERM);
    EXPECT_EQ(wait_game(first, 30000), 0);
    EXPECT_FALSE(util_file_exists(socket.c_str()));
}

// Two games saving into one documents folder would each overwrite the other's progress: while
// one runs, a second start without a link ends at once with the reason, and the first goes on.
TEST_F(LinkRunTest, ASecondStartWithoutALinkIsRefusedWhileTheFirstRuns) {
    pid_t first = start_running_game();
    ios_set_documents_folder(documents.c_str());
    ASSERT_TRUE(util_file_exists(shell_link_socket_path().c_str()));

    std::string log = documents + "/second-start.txt";
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    posix_spawn_file_actions_addopen(&output, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv = {(char *)GAME, (char *)"--headless", (char *)"--fixed-clock", (char *)"--frames",
                                (char *)"5", (char *)"--documents", (char *)documents.c_str(), nullptr};
    pid_t second = -1;
    ASSERT_EQ(posix_spawn(&second, GAME, &output, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&output);
    EXPECT_EQ(wait_game(second, 120000), 1);
    size_t n = 0;
    uint8_t *text = util_read_file(log.c_str(), &n);
    std::string said(text ? (const char *)text : "", n);
    free(text);
    EXPECT_NE(said.find("already running with the documents folder " + documents), std::string::npos) << said;

    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first game ended";
    kill(first, SIGTERM);
    EXPECT_EQ(wait_game(first, 30000), 0);
    // The folder is free again once that game has ended.
    EXPECT_EQ(wait_game(start_game({"--headless", "--fixed-clock", "--frames", "5", "--documents", documents}), 120000), 0);
}

TEST_F(LinkRunTest, AServerThatIsNoWebAddressIsRefused) {
    int status = wait_game(start_game({"--headless", "--frames", "1", "--documents", documents, "--server",
                                       "ftp://127.0.0.1/"}),
                           120000);
    EXPECT_EQ(status, 2);
}
