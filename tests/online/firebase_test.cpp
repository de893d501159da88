// The cloud account, game data, files, sales, analytics and remote configuration against the
// embedded store, with completions drained the way the tick drains them.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "cloud_fixture.h"
#include "file_faults.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "list_probe.h"
#include "rest_server.h"
#include "saved_screen.h"
#include "signed_out.h"
#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/camera.h"
#include "engine/tween.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/menu_account.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/leaderboard.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "online/sales.h"
#include "world/db.h"
#include "world/library.h"
#include "world/score_game_fixture.h"

static const char *const ACCOUNT_GONE_TEXT =
    "Your account is no longer in this device's cloud data, so you have a new one. Sign in on the Profile page to use "
    "an account with an email.";

class CloudGlueTest : public ::testing::Test {
protected:
    std::string folder;
    ForwardingStore *store = nullptr;
    std::unique_ptr<CloudStore> inspector;  // a second connection, so looking drains nothing

    void SetUp() override {
        cloud_test_now = 1000000;
        folder = make_temp_folder();
        ios_set_documents_folder(folder.c_str());
        db_close();
        db_open();
        msgbox_reset();
        screen_reset();  // the message box wraps its text to the screen
        test_signed_out();
        user_banned = 255;
        gems = -1;
        app_set_auth_token("");
        start();
        inspector = cloudstore_open_sqlite(test_options(folder));
    }
    void TearDown() override {
        inspector.reset();
        firebase_shutdown();
        db_close();
        remove_folder(folder);
    }
    // A new run of the game, signed in, with no sign-in kept aside yet.
    void start_signed_in_afresh() {
        ASSERT_EQ(system(("rm -f '" + folder + "'/cloud_session.old*").c_str()), 0);
        firebase_shutdown();
        test_signed_out();
        start();
        if (sign_in_kind == 1) sign_in();
    }
    void start() {
        store = new ForwardingStore(cloudstore_open_sqlite(test_options(folder)));
        firebase_start(std::unique_ptr<CloudStore>(store));
        pump();
    }
    // Ticks until nothing is left in flight.
    void pump() {
        for (int i = 0; i < 100; i++) {
            if (!firebase_store()) return;  // playing offline
            firebase_store()->flush();
            if (firebase_drain() == 0) return;
        }
        ADD_FAILURE() << "the cloud never went quiet";
    }
    void step() {
        firebase_store()->flush();
        firebase_drain();
    }
    void sign_in() {
        firebase_sign_in_anonymously();
        pump();
        ASSERT_EQ(sign_in_kind, 2);
        ASSERT_NE(user_id, nullptr);
    }
    std::string db() const { return folder + "/cloud.sqlite"; }
    // The account a REST token names, as the REST server checks it ("" when it names none).
    std::string rest_uid(const std::string &rest_token) {
        Outcome out;
        inspector->verify_rest_token(rest_token, keep(&out));
        inspector->flush();
        inspector->drain();
        return out.error == CLOUD_OK ? out.session.uid : "";
    }
    std::string uid() const { return user_id ? user_id : ""; }
    std::string token() const {
        char *copy = app_copy_auth_token();
        std::string t = copy;
        free(copy);
        return t;
    }
    // What the server holds at a path, read by the signed-in user.
    std::string server(const std::string &path) {
        Outcome out;
        inspector->get(firebase_id_token(), path, keep(&out));
        inspector->flush();
        inspector->drain();
        EXPECT_EQ(out.error, CLOUD_OK) << path << " " << out.message;
        return out.json();
    }
    void server_number(const std::string &parent, const char *key, double value) {
        server_sql(db(), "INSERT OR REPLACE INTO nodes(parent, key, kind, num) VALUES('" + parent + "', '" + key +
                             "', " + (value == (long long)value ? "1" : "2") + ", " + util_format("%.17g", value) + ");");
    }
    // A game approved for every player, as the server keeps it.
    void published(const char *game) {
        server_sql(db(), std::string("INSERT OR REPLACE INTO files(path, data, owner, updated) VALUES('games/") + game +
                             "', X'00', 'maker', 0);");
    }
    // The message shown, as written (the box breaks it into lines at spaces).
    static std::string shown() {
        std::string text = msgbox_type ? msgbox_text : "";
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    // Signed in, a created game with its picture, its publish begun: the chain ends in the publish
    // request (offline here, so it waits in the REST queue).
    void begin_publish(std::string *thumb, std::string *game, GameEntry **entry) {
        sign_in();
        *thumb = folder + "/thumb.webp";
        *game = folder + "/game";
        write_thumbnail_file(*thumb, 120);
        ASSERT_TRUE(write_score_game(*game, {{BLOCK_KIND_LEVEL, {CATALOG_SET_SCORE_ID}, {}}}));
        library_reset();
        *entry = &game_table[library_add_entry(GAME_KIND_CREATED, "0123456789ABCDEF")];
        rest_set_base_url("");
        rest_reset();
        moderation_begin_publish(*entry, 0, 0);
        pump();
    }
    std::string text_file(const std::string &path) {
        size_t length = 0;
        uint8_t *bytes = util_read_file(path.c_str(), &length);
        std::string out(bytes ? (const char *)bytes : "", length);
        free(bytes);
        return out;
    }
};

TEST_F(CloudGlueTest, NoUserLeadsToAnonymousSignInAndTheTokenReachesTheKeeper) {
    EXPECT_EQ(sign_in_kind, 1);  // the listener heard: nobody remembered
    EXPECT_EQ(firebase_ready, 1);
    menu_dirty = 0;
    sign_in();
    EXPECT_EQ(gems, 0);  // a record without gold
    EXPECT_EQ(nickname, nullptr);
    // The REST server gets a token of its own, which names the player to it and opens no cloud call.
    EXPECT_FALSE(token().empty());
    EXPECT_NE(token(), firebase_id_token());
    EXPECT_EQ(rest_uid(token()), uid());
    EXPECT_EQ(cloud_read_now(inspector.get(), token(), "users/" + uid()), "error " + std::to_string(CLOUD_UNAUTHENTICATED));
    EXPECT_EQ(menu_dirty, 1);  // the menu shows the new balance

    // The next run comes back as the same user, from a file only the player may read.
    struct stat st;
    ASSERT_EQ(stat((folder + "/cloud_session").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string first = uid();
    firebase_shutdown();
    free(user_id);
    user_id = nullptr;
    start();
    EXPECT_EQ(uid(), first);
    EXPECT_EQ(sign_in_kind, 2);
}

TEST_F(CloudGlueTest, TheTickAppliesWhatTheCloudFinished) {
    app_state = 200;  // no screen: only the common tail runs
    screen_width = 400;
    screen_height = 800;
    keyboard_init();
    button_init();
    tween_reset_all();
    overlay_init();
    camera.zoom = 1;
    firebase_sign_in_anonymously();
    firebase_store()->flush();
    EXPECT_EQ(sign_in_kind, 1);  // finished, but nothing applied off the main thread
    for (int i = 0; i < 10 && sign_in_kind != 2; i++) {
        app_tick();
        firebase_store()->flush();
    }
    EXPECT_EQ(sign_in_kind, 2);
    EXPECT_NE(user_id, nullptr);
}

TEST_F(CloudGlueTest, UserRecordRules) {
    sign_in();
    std::string me = uid();
    struct Case {
        const char *gold;  // null: absent
        int expected;
    };
    // Negative gives 0; 2^31 and more stay at the largest balance instead of wrapping.
    const Case cases[] = {{nullptr, 0}, {"-7", 0}, {"42", 42}, {"2147483648", INT_MAX}, {"6000000000", INT_MAX}};
    nickname = strdup("Earlier");  // a record without "nick" has no name, whatever was held before
    for (const Case &c : cases) {
        server_sql(db(), "DELETE FROM nodes WHERE parent = 'users/" + me + "';");
        if (c.gold)
            server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES('users/" + me + "', 'gold', 1, " + c.gold + ");");
        gems = -1;
        firebase_shutdown();
        start();  // the remembered user's record is read again
        EXPECT_EQ(uid(), me);
        EXPECT_EQ(gems, c.expected) << (c.gold ? c.gold : "absent");
        EXPECT_EQ(nickname, nullptr);
    }
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('users/" + me + "', 'nick', 3, 'Zed');");
    firebase_shutdown();
    start();
    EXPECT_STREQ(nickname, "Zed");
}

TEST_F(CloudGlueTest, RecordReadFailureAndVanishedUser) {
    store->fail_with["get"] = CLOUD_INTERNAL;
    sign_in_kind = 0;
    firebase_sign_in_anonymously();
    pump();
    EXPECT_EQ(msgbox_type, 1000);
    EXPECT_STREQ(msgbox_text, "Injected failure (1000)");
    EXPECT_EQ(user_id, nullptr);
    EXPECT_EQ(sign_in_kind, 0);  // nothing else changes

    store->fail_with.clear();
    msgbox_hide();
    firebase_sign_in_anonymously();
    step();           // signed in; the record read is on its way
    firebase_sign_out();  // and the user is gone before it arrives
    pump();
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "Auto sign in error: User doesn't exist!");
    EXPECT_EQ(sign_in_kind, 1);
}

static int spent_balance = -2;
static void note_balance(int balance) { spent_balance = balance; }

// The balance moves only by server functions: a spend the server covers, gems it pays once.
TEST_F(CloudGlueTest, GemsMoveOnlyThroughServerFunctions) {
    sign_in();
    std::string gold = "users/" + uid() + "/gold";
    server_number("users/" + uid(), "gold", 100);

    app_state = APP_STATE_REPAIR_WAIT;  // the balance goes to whichever screen waits for it
    gems = -1;
    firebase_read_gold();
    pump();
    EXPECT_EQ(gems, 100);  // no repair was paid for: the balance is only taken in
    app_state = APP_STATE_MENU;
    firebase_spend_gold(30, nullptr, note_balance);
    pump();
    EXPECT_EQ(spent_balance, 70);
    EXPECT_EQ(server(gold), "70");

    // Another device spends 60 meanwhile: this payment of 20 would take the server below zero.
    server_number("users/" + uid(), "gold", 10);
    firebase_spend_gold(20, nullptr, note_balance);
    pump();
    EXPECT_EQ(spent_balance, -1);
    EXPECT_EQ(msgbox_type, 1010);
    EXPECT_EQ(server(gold), "10");
    msgbox_hide();

    // A bonus is worth what the server says, once a day: here for the week of challenges it paid.
    for (int day = 0; day < 7; day++) {
        char date[16];
        util_format_date(date, cloud_test_now - day * 86400);
        server_sql(db(), util_format("INSERT INTO grants(uid, what, at) VALUES('%s', 'daily/%.8s/0', %.0f);",
                                     uid().c_str(), date, cloud_test_now - day * 86400 - 1));
    }
    auto args = json(R"({"bonus":"ds"})");
    firebase_claim_gems("claim_daily_bonus", args.get(), 1030, note_balance);
    pump();
    EXPECT_EQ(spent_balance, 10 + daily_bonus_gems("ds"));
    EXPECT_EQ(msgbox_type, 0);
    firebase_claim_gems("claim_daily_bonus", args.get(), 1030, note_balance);
    pump();
    EXPECT_EQ(spent_balance, -1);
    EXPECT_EQ(msgbox_type, 1030);
    EXPECT_EQ(server(gold), std::to_string(10 + daily_bonus_gems("ds")));
}

// More than an hour of play: the ID token is renewed before it runs out, and a call that meets
// an expired token anyway is made again after a renewal, so nothing earned is lost.
TEST_F(CloudGlueTest, AnHourLongSessionKeepsEarningAndSaving) {
    app_clock_set_manual(5000);
    sign_in();
    std::string gold = "users/" + uid() + "/gold";
    char today[16];
    util_format_date(today, cloud_test_now);
    const DailyRow &row = daily_rows[daily_day_index(today)];
    std::vector<int> worth;
    for (int k = 0; k < 3; k++)
        if (row.gems[k] != -1) worth.push_back(row.gems[k]);
    ASSERT_GE(worth.size(), 2u);
    auto claim = [&](int challenge) {
        cJSON *args = cJSON_CreateObject();
        cJSON_AddStringToObject(args, "day", today);
        cJSON_AddNumberToObject(args, "challenge", challenge);
        firebase_claim_gems("claim_daily_reward", args, 1010, note_balance);
        cJSON_Delete(args);
        pump();
    };

    // Both clocks an hour and a minute on: renewed before the call.
    int renewals = store->calls["refresh_session"];
    cloud_test_now += 3660;
    app_clock_set_manual(5000 + 3660);
    claim(0);
    EXPECT_EQ(store->calls["refresh_session"], renewals + 1);
    EXPECT_EQ(spent_balance, worth[0]);
    EXPECT_EQ(msgbox_type, 0);

    // Only the store's clock moves (the device slept): the refused call is renewed and made again.
    cloud_test_now += 3660;
    int calls = store->calls["call"];
    claim(1);
    EXPECT_EQ(store->calls["call"], calls + 2);
    EXPECT_EQ(spent_balance, worth[0] + worth[1]);
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(server(gold), std::to_string(worth[0] + worth[1]));
    // The same challenge pays once.
    claim(1);
    EXPECT_EQ(spent_balance, -1);
    EXPECT_EQ(server(gold), std::to_string(worth[0] + worth[1]));
    msgbox_hide();

    // Three hours in, the other server functions hold up too: a purchase in a game's shop is
    // saved with its sale, and a battle started an hour before its end is paid.
    cloud_test_now += 3660;
    app_clock_set_manual(5000 + 3 * 3660);
    published("0123456789ABCDEF");
    firebase_spend_gold(2, "0123456789ABCDEF", note_balance);
    pump();
    EXPECT_EQ(spent_balance, worth[0] + worth[1] - 2);
    EXPECT_EQ(server("buys/" + uid() + "/0123456789ABCDEF"), "{\"" + std::string(util_format("%.0f", cloud_test_now)) + "\":2}");
    battle_slots[0].game = 0;  // the slot plays the game the battle starts with, whatever a test left
    firebase_start_battle(0, battle_games[0].id, 100);
    pump();
    cloud_test_now += 3660;
    app_clock_set_manual(5000 + 4 * 3660);
    firebase_claim_battle_prize(0, 120);
    pump();
    EXPECT_EQ(server("users/" + uid() + "/crowns"), "30");
    EXPECT_EQ(msgbox_type, 0);
    app_clock_set_wall();
}

TEST_F(CloudGlueTest, TwoStaleChecksWithinThreeMinutesAskOnce) {
    sign_in();
    int before = store->calls["rest_token"];
    app_set_auth_token(nullptr);  // a failed token request: the next check asks at once
    app_refresh_auth_token_if_stale();
    app_refresh_auth_token_if_stale();
    pump();
    EXPECT_EQ(store->calls["rest_token"], before + 1);
    EXPECT_GT(app_auth_token_time(), 0);
    EXPECT_EQ(rest_uid(token()), uid());
}

// A player who starts the game every six weeks for a year of its clock comes back each time as
// the same account, with its gems and its name.
TEST_F(CloudGlueTest, StartsSixWeeksApartForAYearKeepOneAccount) {
    sign_in();
    std::string me = uid();
    firebase_write_nick("Mia");
    pump();
    server_number("users/" + me, "gold", 77);
    for (int start_count = 0; start_count < 9; start_count++) {
        firebase_shutdown();
        free(user_id);
        user_id = nullptr;
        gems = -1;
        sign_in_kind = 0;
        cloud_test_now += 42 * 86400;
        start();
        ASSERT_EQ(uid(), me) << "start " << start_count;
        EXPECT_EQ(store->calls["sign_in_anonymously"], 0);
        EXPECT_EQ(sign_in_kind, 2);
        EXPECT_EQ(gems, 77);
        EXPECT_STREQ(nickname, "Mia");
        EXPECT_EQ(msgbox_type, 0);
    }
}

// The store failing to renew the remembered session (busy, a disk error) never puts a new account
// in its place: the session is kept, tried again, and the player told what happened.
TEST_F(CloudGlueTest, ASessionTheStoreFailsToRenewIsKeptRetriedAndTold) {
    app_clock_set_manual(5000);
    sign_in();
    std::string me = uid();
    server_number("users/" + me, "gold", 40);
    for (int error : {CLOUD_INTERNAL, CLOUD_RETRY_LIMIT}) {
        firebase_shutdown();
        free(user_id);
        user_id = nullptr;
        sign_in_kind = 0;
        msgbox_reset();
        store = new ForwardingStore(cloudstore_open_sqlite(test_options(folder)));
        store->fail_with["refresh_session"] = error;
        firebase_start(std::unique_ptr<CloudStore>(store));
        pump();
        EXPECT_EQ(sign_in_kind, 0) << "the idle menu would sign in a new account at 1";
        EXPECT_EQ(user_id, nullptr);
        EXPECT_EQ(store->calls["sign_in_anonymously"], 0);
        EXPECT_EQ(msgbox_type, 1);
        EXPECT_EQ(shown(), "Your account could not be reached (Injected failure). Your progress is kept and the "
                           "game keeps trying to sign you in.");
        EXPECT_TRUE(util_file_exists((folder + "/cloud_session").c_str()));
        int tries = store->calls["refresh_session"];
        pump();
        EXPECT_EQ(store->calls["refresh_session"], tries) << "a wait between tries";
        app_clock_advance(60);
        pump();
        EXPECT_EQ(store->calls["refresh_session"], tries + 1);
        store->fail_with.clear();
        app_clock_advance(600);
        pump();
        EXPECT_EQ(uid(), me);
        EXPECT_EQ(sign_in_kind, 2);
        EXPECT_EQ(gems, 40);
    }
    app_clock_set_wall();
}

// A store that answers that it knows no such session or account (the account deleted on another
// device): the old session file goes aside, the player is told once, and the idle menu's sign-in
// gives a new account, whose session the next start resumes.
TEST_F(CloudGlueTest, ASessionTheStoreNoLongerKnowsGivesANewAccount) {
    struct Case {
        const char *name;
        const char *sql;  // what another device did to the account
    };
    const Case cases[] = {
        {"account deleted", "DELETE FROM accounts WHERE uid = '%s'; DELETE FROM tokens WHERE uid = '%s';"},
        {"account record gone, its tokens left", "DELETE FROM accounts WHERE uid = '%s' AND '%s' <> '';"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        util_remove_file((folder + "/cloud_session.old1").c_str());
        firebase_shutdown();
        test_signed_out();
        start();
        if (sign_in_kind == 1) sign_in();
        std::string me = uid(), session = text_file(folder + "/cloud_session");
        ASSERT_FALSE(me.empty());
        server_sql(db(), util_format(c.sql, me.c_str(), me.c_str()));
        firebase_shutdown();
        test_signed_out();
        msgbox_reset();
        start();
        EXPECT_EQ(sign_in_kind, 1) << "the idle menu signs in a new account at 1";
        EXPECT_EQ(msgbox_type, 1);
        EXPECT_EQ(shown(), "Your account is no longer in this device's cloud data, so you have a new one. Sign in "
                           "on the Profile page to use an account with an email.");
        EXPECT_EQ(text_file(folder + "/cloud_session.old1"), session);
        sign_in();
        EXPECT_NE(uid(), me);
        std::string now_me = uid();
        msgbox_reset();
        firebase_shutdown();
        test_signed_out();
        start();
        EXPECT_EQ(uid(), now_me);
        EXPECT_EQ(msgbox_type, 0);
    }
}

// The REST server checks the bearer token with the cloud, as the real one does.
class CloudRestTest : public CloudGlueTest {
protected:
    RestTestServer rest_server;
    std::unique_ptr<CloudStore> checker;  // the REST server's own connection
    std::mutex checker_mutex;

    void SetUp() override {
        CloudGlueTest::SetUp();
        checker = cloudstore_open_sqlite(test_options(folder));
        rest_server.set_verify([this](const std::string &bearer) {
            std::lock_guard<std::mutex> lock(checker_mutex);
            Outcome out;
            checker->verify_rest_token(bearer, keep(&out));
            checker->flush();
            checker->drain();
            return out.error == CLOUD_OK;
        });
        ASSERT_TRUE(rest_set_base_url(rest_server.url().c_str()));
        rest_reset();
    }
    void TearDown() override {
        rest_wait_workers(90000);
        rest_reset();
        rest_set_base_url("");
        app_clock_set_wall();
        CloudGlueTest::TearDown();
    }
    // One request with the token, run to its reply: whether a body came.
    bool request_status() {
        int got = -1;
        rest_request(rest_server.url() + "/reviewstatus?av=118", 1, [&got](const RestReply &r) { got = r.body != nullptr; });
        for (int i = 0; i < 100 && got == -1; i++) {
            firebase_store()->flush();
            firebase_drain();
            rest_wait_workers(90000);
            rest_drain();
        }
        return got == 1;
    }
};

TEST_F(CloudRestTest, ARequestTwoHoursIntoASessionCarriesATokenTheServerAccepts) {
    app_clock_set_manual(5000);
    sign_in();
    EXPECT_TRUE(request_status());
    ASSERT_EQ(rest_server.requests().size(), 1u);
    EXPECT_TRUE(rest_server.requests().back().token_ok);

    // Two hours on both clocks: renewed before it is sent.
    cloud_test_now += 7200;
    app_clock_advance(7200);
    EXPECT_TRUE(request_status());
    ASSERT_EQ(rest_server.requests().size(), 2u);
    EXPECT_TRUE(rest_server.requests().back().token_ok);

    // Only the store's clock moves (the device slept): refused once, renewed, sent again.
    cloud_test_now += 7200;
    EXPECT_TRUE(request_status());
    std::vector<RecordedRequest> seen = rest_server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[2].token_ok);
    EXPECT_TRUE(seen[3].token_ok);

    // A server that refuses every token is asked once more, no more.
    rest_server.set_verify([](const std::string &) { return false; });
    EXPECT_FALSE(request_status());
    EXPECT_EQ(rest_server.requests().size(), 6u);
}

// Publishing and approval: the creator's copies for review reach every player once a moderator's
// review approves them; a rejection leaves them in review.
TEST_F(CloudRestTest, AModeratorsApprovalMakesTheReviewCopiesTheOnesEveryPlayerGets) {
    Outcome maker;
    inspector->sign_in_anonymously(keep(&maker));
    inspector->flush();
    inspector->drain();
    std::string game = folder + "/game";
    ASSERT_TRUE(write_score_game(game, {{BLOCK_KIND_LEVEL, {CATALOG_SET_SCORE_ID}, {}}}));
    for (const char *id : {"00000000000000A7", "00000000000000A8"}) {
        Outcome sent;
        inspector->upload(maker.session.id_token, std::string("games4review/") + id, game, maker.session.uid, keep(&sent));
        inspector->flush();
        inspector->drain();
        ASSERT_EQ(sent.error, CLOUD_OK);
    }
    sign_in();
    server_sql(db(), "INSERT INTO nodes(parent, key, kind) VALUES('mods', '" + uid() + "', 4);");
    auto review = [&](const char *id, int approve) {
        // The moderator plays the copy for review first, as the queue's game detail has it.
        firebase_download_file((std::string("games4review/") + id).c_str(), (folder + "/reviewed").c_str(), id);
        moderation_init();
        snprintf(moderation_form.game, sizeof moderation_form.game, "%s", id);
        moderation_form.approve = approve;
        moderation_post_review();
        for (int i = 0; i < 20; i++) {
            firebase_store()->flush();
            firebase_drain();
            rest_wait_workers(90000);
            rest_drain();
        }
    };
    review("00000000000000A8", 1);  // rejected
    review("00000000000000A7", 0);  // approved
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM files WHERE path = 'games/00000000000000A7'"), 1);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM files WHERE path = 'games/00000000000000A8'"), 0);
    moderation_init();
}

TEST_F(CloudGlueTest, NicknameBobIsClaimedInLowerCaseAndWrittenAsTyped) {
    sign_in();
    std::string me = uid();
    firebase_write_nick("Bob");
    EXPECT_EQ(nickname, nullptr);
    step();  // the server claims the name and writes the record in one step
    EXPECT_EQ(server("names/bob"), "\"" + me + "\"");
    EXPECT_STREQ(nickname, "Bob");
    EXPECT_EQ(server("users/" + me + "/nick"), "\"Bob\"");
    // One name per account: a new one releases the old.
    firebase_write_nick("Robert");
    pump();
    EXPECT_STREQ(nickname, "Robert");
    EXPECT_EQ(server("names/bob"), "null");
    firebase_write_nick("Bob");
    pump();
    EXPECT_STREQ(nickname, "Bob");
    EXPECT_EQ(server("names/robert"), "null");

    // Another player cannot take it in any case.
    firebase_sign_out();
    pump();
    sign_in();
    ASSERT_NE(uid(), me);
    firebase_write_nick("BOB");
    pump();
    EXPECT_EQ(msgbox_type, 1008);
    EXPECT_EQ(nickname, nullptr);
    EXPECT_EQ(server("names/bob"), "\"" + me + "\"");
}

TEST_F(CloudGlueTest, LinkingAnExistingEmailGives1035AndKeepsTheAnonymousAccount) {
    sign_in();
    firebase_create_account("ann@example.com", "long enough");
    pump();
    EXPECT_EQ(sign_in_kind, 3);
    EXPECT_STREQ(firebase_current_email(), "ann@example.com");

    firebase_sign_out();
    pump();
    sign_in();
    std::string anonymous = uid();
    firebase_create_account("ann@example.com", "another one");
    pump();
    EXPECT_EQ(msgbox_type, 1035);
    EXPECT_STREQ(msgbox_text, "An account with this email already exists (1035)");
    EXPECT_EQ(sign_in_kind, 2);
    EXPECT_EQ(uid(), anonymous);
    EXPECT_STREQ(firebase_current_email(), "");

    struct Case {
        int error;
        int code;
        const char *text;
    };
    const Case cases[] = {
        {CLOUD_WRONG_PASSWORD, 1036, "An account with this email already exists (1036)"},
        {CLOUD_WEAK_PASSWORD, 1037, "Password too weak, please try a stronger password (1037)"},
        {CLOUD_INTERNAL, 1003, "Unexpected error, account not created (1003)"},
    };
    for (const Case &c : cases) {
        store->fail_with["link_email"] = c.error;
        firebase_create_account("zed@example.com", "long enough");
        pump();
        EXPECT_EQ(msgbox_type, c.code);
        EXPECT_STREQ(msgbox_text, c.text);
        EXPECT_EQ(sign_in_kind, 2);
    }
}

// Create User tapped at once after Sign Out, before the new account that follows is there: the
// email joins that account once it is made, never "Unexpected error". Where no new account can be
// made, the player is told why.
TEST_F(CloudGlueTest, CreateUserRightAfterSignOutWaitsForTheNewAccount) {
    sign_in();
    std::string before = uid();
    firebase_sign_out();
    firebase_create_account("ann@example.com", "long enough");
    pump();
    EXPECT_EQ(msgbox_type, 0) << msgbox_text;
    EXPECT_EQ(sign_in_kind, 3);
    EXPECT_STREQ(firebase_current_email(), "ann@example.com");
    EXPECT_NE(uid(), before);
    EXPECT_EQ(store->calls["sign_in_anonymously"], 2) << "one new account";

    // No new account today: said plainly, at the tap and again at a later one.
    app_clock_set_manual(5000);
    for (int i = 0; i < 20; i++) {
        Outcome made;
        inspector->sign_in_anonymously(keep(&made));
        inspector->flush();
        inspector->drain();
    }
    firebase_sign_out();
    pump();
    msgbox_reset();
    firebase_create_account("bob@example.com", "long enough");
    pump();
    EXPECT_STREQ(msgbox_text, "Account not created: Too many new accounts on this device today (1003)");
    msgbox_reset();
    firebase_create_account("bob@example.com", "long enough");
    pump();
    EXPECT_STREQ(msgbox_text, "Account not created: Too many new accounts on this device today. Try again later. (1003)");
    EXPECT_EQ(user_id, nullptr);
    app_clock_set_wall();
}

TEST_F(CloudGlueTest, SignInSignOutAndDeletion) {
    sign_in();
    std::string linked = uid();
    firebase_create_account("ann@example.com", "long enough");
    pump();
    std::string linked_token = token();
    firebase_sign_out();
    EXPECT_EQ(token(), "");  // at once: no request carries the signed-out user's token
    menu_dirty = 0;
    pump();
    EXPECT_EQ(sign_in_kind, 1);
    EXPECT_EQ(user_id, nullptr);
    EXPECT_EQ(menu_dirty, 1);  // the menu heard of the account change
    sign_in();  // what the idle menu does next
    EXPECT_NE(uid(), linked);

    firebase_sign_in_email("ann@example.com", "wrong password");
    pump();
    EXPECT_EQ(msgbox_type, 1007);
    msgbox_hide();
    firebase_sign_in_email("ann@example.com", "long enough");
    pump();
    EXPECT_EQ(uid(), linked);
    EXPECT_EQ(sign_in_kind, 3);
    EXPECT_NE(token(), linked_token);

    firebase_delete_current_user("ann@example.com", "wrong password");
    pump();
    EXPECT_EQ(msgbox_type, 1006);
    EXPECT_EQ(uid(), linked);
    msgbox_hide();
    std::string deleted_token = token();
    snprintf(nickname_edit, sizeof nickname_edit, "Ann");  // typed for the account being deleted
    firebase_delete_current_user("ann@example.com", "long enough");
    pump();
    EXPECT_STREQ(msgbox_text, "Your account has been deleted");
    EXPECT_EQ(msgbox_type, 7) << "good news, not the banner of errors";
    EXPECT_STREQ(menu_nickname_typed(), "") << "the deleted account's typed name is not offered to the next";
    // A message as any other: the screen turned, its box is laid out again across the new width.
    app_ready = 1;
    std::swap(screen_width, screen_height);
    app_layout();
    EXPECT_FLOAT_EQ(buttons[BUTTON_MESSAGE_BOX].rect[2], 2 * screen_width - ui_layout.margin_right);
    std::swap(screen_width, screen_height);
    app_layout();
    app_ready = 0;
    EXPECT_EQ(sign_in_kind, 1);
    EXPECT_EQ(token(), "");
    Outcome gone;
    store->inner()->get(deleted_token, "users/" + linked, keep(&gone));
    store->inner()->flush();
    store->inner()->drain();
    EXPECT_EQ(gone.error, CLOUD_UNAUTHENTICATED);

    firebase_send_password_reset("ann@example.com");
    pump();
    EXPECT_EQ(msgbox_type, 1002);  // no mail leaves this machine, and that is said
}

TEST_F(CloudGlueTest, GameListsPageEachOnTheirOwnWithVersions) {
    sign_in();
    // The server's lists: kind 3 with twelve equal values across the page boundary, kind 4 with
    // one versioned game, and an id that must not reach a path.
    std::string rows;
    for (int i = 0; i < 12; i++)
        rows += util_format("%s('picks/ino', '%016X', 1, 5)", i ? "," : "", i + 1);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES" + rows + ";");
    server_number("picks/tmp", "00000000000000AA", 1234.00007);
    server_number("picks/tmp", "00000000000000BB", 9000);
    server_number("picks/tmp", "../../etc/passwd", 9999);

    forget_listed_games();
    firebase_query_game_list(3, 8, 0);
    firebase_query_game_list(4, 1, 0);
    pump();
    EXPECT_EQ(menu_dirty, 1);
    firebase_query_game_list(4, 10, 1);  // kind 4's floor, not kind 3's
    firebase_query_game_list(3, 10, 1);
    pump();
    std::vector<std::string> ino;
    std::vector<std::string> tmp;
    for (const ListedGame &c : listed_games()) {
        if (c.kind == 3) ino.push_back(c.id);
        else tmp.push_back(c.id);
        if (c.id == "00000000000000AA") {
            EXPECT_DOUBLE_EQ(c.value, 1234.00007);
            EXPECT_EQ(c.version, 7);
        }
    }
    std::sort(ino.begin(), ino.end());
    ASSERT_EQ(ino.size(), 12u);  // none lost at the boundary, none twice
    for (int i = 0; i < 12; i++) EXPECT_EQ(ino[i], util_format("%016X", i + 1));
    // The first page of one was the id that may not reach a path: skipped, and paged past.
    EXPECT_EQ(tmp, (std::vector<std::string>{"00000000000000AA", "00000000000000BB"}));

    store->fail_with["query"] = CLOUD_INTERNAL;
    firebase_query_game_list(5, 8, 0);
    pump();
    EXPECT_EQ(msgbox_type, 1012);
}

// A counted play is one call the server counts, once an hour per player and game, with the step
// it samples itself.
TEST_F(CloudGlueTest, PlayCountsFollowTheStepTable) {
    sign_in();
    const char *game = "0123456789ABCDEF";
    published(game);
    std::string counts = std::string("counts/") + game;
    library_reset();
    int entry = library_add_entry(9, game);
    struct Case {
        double plays;  // < 0: no record
        const char *after;
    };
    const Case cases[] = {{-1, "1"}, {9999, "10000"}, {1000000000, "1000000000"}};
    for (const Case &c : cases) {
        server_sql(db(), "DELETE FROM nodes WHERE parent = '" + counts + "';");
        if (c.plays >= 0) server_number(counts, "play", c.plays);
        cloud_test_now += 3600;  // a new hour (the ID token is renewed on the way)
        game_table[entry].likes = game_table[entry].plays = -1;
        firebase_count_play(9, game, 1);  // the reply lands on the entry
        pump();
        EXPECT_EQ(game_table[entry].likes, 0);
        EXPECT_EQ(game_table[entry].plays, c.plays < 0 ? 0 : c.plays);
        EXPECT_EQ(server(counts + "/play"), c.after) << c.plays;
        EXPECT_EQ(msgbox_type, 0);
    }
    server_sql(db(), "DELETE FROM nodes WHERE parent = '" + counts + "';");
    firebase_count_play(9, game, 1);  // within the hour: not counted again, and nothing shown
    pump();
    EXPECT_EQ(server(counts + "/play"), "null");
    EXPECT_EQ(msgbox_type, 0);
    cloud_test_now += 3600;
    firebase_count_play(9, game, 0);  // only counted when asked
    pump();
    EXPECT_EQ(server(counts + "/play"), "null");
}

TEST_F(CloudGlueTest, LedgerMarksAndAVoteShownEvenWhenItsWriteFails) {
    sign_in();
    const char *game = "0123456789ABCDEF";
    published(game);
    library_reset();
    int entry = library_add_entry(9, game);
    firebase_write_ledger(game, "up", 0);
    EXPECT_EQ(game_table[entry].voted_up, 1);  // at once, before the write completes
    pump();
    game_table[entry].voted_up = 255;
    firebase_read_ledger(9, game);
    pump();
    EXPECT_EQ(game_table[entry].voted_up, 1);  // up, not down
    EXPECT_EQ(game_table[entry].voted_down, 0);
    EXPECT_EQ(server(std::string("counts/") + game + "/up"), "1");

    store->fail_with["set"] = CLOUD_INTERNAL;
    int other = library_add_entry(9, "00000000000000EE");
    (void)other;
    firebase_write_ledger(game, "report", 0);
    pump();
    EXPECT_EQ(library_find_entry(9, -1, game), -1);  // the reported game left the library at once
    EXPECT_EQ(msgbox_type, 1017);
    firebase_write_ledger("00000000000000EE", "bogus", 0);  // not one of the three marks: nothing
    EXPECT_GE(library_find_entry(9, -1, "00000000000000EE"), 0);
}

// What one account holds is not the next one's: at every change of account (signed in over
// another, signed out, deleted) its name, typed name, balance, ban and marks are forgotten, and a
// reply for the account that left changes nothing the next one sees.
TEST_F(CloudGlueTest, AChangeOfAccountForgetsWhatThePreviousOneHeld) {
    const char *game = "0123456789ABCDEF";
    published(game);
    sign_in();
    firebase_create_account("ann@example.com", "long enough");
    pump();
    std::string ann = uid();
    firebase_sign_out();
    pump();
    sign_in();  // Zed, anonymous, with a name, gems, a ban looked up and a like
    firebase_write_nick("Zed");
    pump();
    ASSERT_STREQ(nickname, "Zed");
    library_reset();
    int entry = library_add_entry(9, game);
    firebase_read_ledger(9, game);
    pump();
    firebase_write_ledger(game, "up", 0);
    pump();
    ASSERT_EQ(game_table[entry].voted_up, 1);
    ASSERT_EQ(server(std::string("counts/") + game + "/up"), "1");

    enum { SIGN_IN, SIGN_OUT, DELETE };
    for (int change : {SIGN_OUT, SIGN_IN, DELETE}) {
        SCOPED_TRACE(change == SIGN_IN ? "signed in over another" : change == SIGN_OUT ? "signed out" : "deleted");
        gems = 40;
        user_banned = 1;
        snprintf(nickname_edit, sizeof nickname_edit, "Typed");
        firebase_read_ledger(9, game);  // the account's marks, on their way as the account changes
        if (change == SIGN_IN) firebase_sign_in_email("ann@example.com", "long enough");
        if (change == SIGN_OUT) firebase_sign_out();
        if (change == DELETE) firebase_delete_current_user("ann@example.com", "long enough");
        std::string before = uid();
        for (int i = 0; i < 100 && uid() == before; i++) step();
        ASSERT_NE(uid(), before);
        // At once, before anything of the next account is read.
        EXPECT_EQ(nickname, nullptr);
        EXPECT_STREQ(menu_nickname_typed(), "");
        EXPECT_EQ(gems, -1);
        EXPECT_EQ(user_banned, 255);
        EXPECT_EQ(game_table[entry].voted_up, 255) << "the previous account's like is not shown";
        EXPECT_EQ(game_table[entry].voted_down, 255);
        pump();
        EXPECT_EQ(game_table[entry].voted_up, 255) << "the reply read for the previous account is dropped";
        if (sign_in_kind == 1) sign_in();  // what the idle menu does next
        if (change == SIGN_IN) EXPECT_EQ(uid(), ann);
        EXPECT_EQ(nickname, nullptr) << "an account without a name has none";
        // The new account's own marks, read when its detail opens.
        firebase_read_ledger(9, game);
        pump();
        EXPECT_EQ(game_table[entry].voted_up, 0);
        EXPECT_EQ(game_table[entry].voted_down, 0);
    }
    EXPECT_EQ(server(std::string("counts/") + game + "/up"), "1") << "Zed's like stays counted";
}

// A reply for an account signed in no more changes nothing the next one sees: the balance,
// crowns and slot wait it carries are not the next account's, and the progress it saved is not
// loaded over the device's.
TEST_F(CloudGlueTest, RepliesForAnAccountThatLeftChangeNothing) {
    int got = -2;
    double ready = -2;
    std::string sync = ios_documents_path("db_sync");
    struct Case {
        const char *name;
        std::function<void()> send;   // made while the account is signed in
        std::function<void()> check;  // after it signed out and every reply landed
    };
    const Case cases[] = {
        {"a balance read the reward panel waits for",
         [&] {
             reward_reset_panel();
             reward_add_line("Gems", REWARD_GEMS, 1, 0, 5, 0);
             reward_start_panel();
         },
         [&] { EXPECT_TRUE(reward_gems_pending()) << "another account's balance confirms no gems"; }},
        {"a spend", [&] { firebase_spend_gold(10, nullptr, note_balance); }, [&] { EXPECT_EQ(spent_balance, -1); }},
        {"a bonus claimed",
         [&] {
             auto args = json(R"({"bonus":"ds"})");
             firebase_claim_gems("claim_daily_bonus", args.get(), 1030, note_balance);
         },
         [&] { EXPECT_EQ(spent_balance, -1); }},
        {"a battle's prize",
         [&] {
             firebase_start_battle(2, battle_games[0].id, 40);
             pump();
             firebase_claim_battle_prize(2, 50, [&](int crowns, double at) { got = crowns, ready = at; });
         },
         [&] {
             EXPECT_EQ(got, -1);
             EXPECT_EQ(ready, 0) << "another account's slot wait";
         }},
        {"the crowns read", [&] { firebase_read_crowns([&](int crowns) { got = crowns; }); },
         [&] { EXPECT_EQ(got, -1); }},
        {"a battle payment",
         [&] {
             auto args = json(R"({"slot":5,"price":0})");
             firebase_pay_battle("end_battle_wait", args.get(), [&](int balance, double, int) { got = balance; });
         },
         [&] { EXPECT_EQ(got, -1); }},
        {"the progress loaded",
         [&] {
             stars = 9;
             db_set_number(progress_db, "us", stars);
             ASSERT_EQ(db_export_sync(), 1);
             firebase_backup_progress(sync.c_str());
             pump();
             stars = 1;
             db_set_number(progress_db, "us", stars);
             app_state = APP_STATE_SYNC_WAIT;
             firebase_restore_progress(sync.c_str());
         },
         [&] {
             EXPECT_EQ(stars, 1) << "the previous account's saved progress is not the device's now";
             EXPECT_EQ(db_get_number(progress_db, "us", 0), 1);
             EXPECT_NE(msgbox_type, 7) << msgbox_text;
             EXPECT_EQ(app_state, APP_STATE_MENU) << "the wait ends with the account";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sign_in();
        server_number("users/" + uid(), "gold", 100);
        for (int day = 0; day < 7; day++) {
            char date[16];
            util_format_date(date, cloud_test_now - day * 86400);
            server_sql(db(), util_format("INSERT INTO grants(uid, what, at) VALUES('%s', 'daily/%.8s/0', %.0f);",
                                         uid().c_str(), date, cloud_test_now - day * 86400 - 1));
        }
        spent_balance = -2;
        got = -2;
        ready = -2;
        c.send();
        firebase_sign_out();
        pump();
        c.check();
        msgbox_hide();
        app_state = APP_STATE_MENU;
    }
}

// What showed the previous account's data goes with it: its earnings dialog closes and its
// payouts are not collected for the next, its publication status and its leaderboard rank are
// forgotten and read again for the account that asks next.
TEST_F(CloudGlueTest, AChangeOfAccountClosesWhatShowedThePreviousOnesData) {
    sign_in();
    std::string pays = "pays/" + uid();
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num, text) VALUES('" + pays + "/g1', 'pay', 1, 55, NULL);");
    menu_open_earnings();
    pump();
    ASSERT_EQ(app_state, APP_STATE_EARNINGS_COLLECT);
    ASSERT_EQ(earnings_total, 55);
    review_status = 4;
    review_reasons = strdup("fine");
    leaderboard_reset();
    snprintf(leaderboard.rank_text, sizeof leaderboard.rank_text, "7");
    snprintf(leaderboard.rows[2].name, sizeof leaderboard.rows[2].name, "Zed");
    leaderboard.previous_rank = 7;
    leaderboard.score_to_climb = 12;

    firebase_sign_out();
    pump();
    EXPECT_EQ(app_state, APP_STATE_MENU) << "the previous account's earnings are not shown";
    EXPECT_EQ(earnings_total, 0);
    EXPECT_STREQ(earnings_text, "");
    EXPECT_EQ(review_status, -1);
    EXPECT_EQ(review_reasons, nullptr);
    EXPECT_STREQ(leaderboard.rank_text, "");
    EXPECT_STREQ(leaderboard.rows[2].name, "");
    EXPECT_EQ(leaderboard.previous_rank, -1) << "no rank change is shown against another account's rank";
    EXPECT_EQ(leaderboard.score_to_climb, -1);

    sign_in();
    int calls = store->calls["call"];
    sales_clear_payouts();
    pump();
    EXPECT_EQ(store->calls["call"], calls) << "the payouts shown to the previous account are not collected";
}

// A vote's likes shown follow the store: a dislike takes the account's like back, the likes with
// it, whatever the menu showed before.
TEST_F(CloudGlueTest, TheLikesShownAfterAVoteAreTheStores) {
    const char *game = "0123456789ABCDEF";
    published(game);
    sign_in();
    library_reset();
    int entry = library_add_entry(9, game);
    firebase_write_ledger(game, "up", 0);
    pump();
    EXPECT_EQ(game_table[entry].likes, 1);
    // A menu that lost track: the like not shown, the likes off by some.
    game_table[entry].voted_up = 0;
    game_table[entry].likes = 7;
    firebase_write_ledger(game, "down", 0);
    pump();
    EXPECT_EQ(server(std::string("ledgers/") + uid() + "/" + game + "/up"), "null");
    EXPECT_EQ(game_table[entry].voted_up, 0);
    EXPECT_EQ(game_table[entry].voted_down, 1);
    EXPECT_EQ(game_table[entry].likes, 0);
    firebase_write_ledger(game, "up", 0);
    pump();
    EXPECT_EQ(game_table[entry].voted_up, 1);
    EXPECT_EQ(game_table[entry].voted_down, 0);
    EXPECT_EQ(game_table[entry].likes, 1);
}

TEST_F(CloudGlueTest, PublishChainAndABannedCreatorUploadsNothing) {
    std::string thumb, game;
    GameEntry *publishing = nullptr;
    ASSERT_NO_FATAL_FAILURE(begin_publish(&thumb, &game, &publishing));
    GameEntry &entry = *publishing;

    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('bans', '" + uid() + "', 3, 'Banned for spam');");
    firebase_publish_game(thumb.c_str(), game.c_str(), &entry, "4review");
    pump();
    EXPECT_EQ(user_banned, 1);
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "Banned for spam");
    EXPECT_EQ(store->calls["upload"], 0);
    EXPECT_EQ(rest_pending(), 0);

    server_sql(db(), "DELETE FROM nodes WHERE parent = 'bans';");
    msgbox_hide();
    firebase_publish_game(thumb.c_str(), game.c_str(), &entry, "4review");
    pump();
    EXPECT_EQ(user_banned, 0);
    EXPECT_EQ(rest_pending(), 1);
    std::string out = folder + "/back";
    firebase_download_file("games4review/0123456789ABCDEF", out.c_str(), entry.id);
    pump();
    EXPECT_EQ(text_file(out), text_file(game));
    firebase_download_file("images4review/0123456789ABCDEF.webp", out.c_str(), entry.id);
    pump();
    EXPECT_EQ(text_file(out), text_file(thumb));

    store->fail_with["upload"] = CLOUD_INTERNAL;
    firebase_publish_game(thumb.c_str(), game.c_str(), &entry, "");
    pump();
    EXPECT_EQ(msgbox_type, 1020);
    EXPECT_EQ(rest_pending(), 1);
}

// A publish whose account signs out while its files go up is not sent on under the next one.
TEST_F(CloudGlueTest, APublishForAnAccountThatLeftGoesNoFurther) {
    std::string thumb, game;
    GameEntry *publishing = nullptr;
    ASSERT_NO_FATAL_FAILURE(begin_publish(&thumb, &game, &publishing));
    GameEntry &entry = *publishing;
    firebase_publish_game(thumb.c_str(), game.c_str(), &entry, "4review");
    for (int i = 0; i < 100 && store->calls["upload"] < 2; i++) step();
    ASSERT_EQ(store->calls["upload"], 2);
    firebase_sign_out();  // as the game's own file goes up
    pump();
    EXPECT_EQ(rest_pending(), 0) << "no publish request for the account that left";
}

TEST_F(CloudGlueTest, DownloadsEndTheirWaitOnEveryOutcome) {
    sign_in();
    const char *id = "00000000000000CD";
    std::string local = folder + "/cached_game";
    auto err = [&]() {
        cJSON *node = db_get_child(db_nodes.gc, id);
        return node ? db_get_number(node, "err", 0) : 0;
    };
    firebase_download_file("games/00000000000000cd", local.c_str(), id);
    pump();
    EXPECT_EQ(err(), 1);  // no such object: finished, failed
    EXPECT_EQ(msgbox_type, 0);

    db_delete_child(db_nodes.gc, id);
    store->fail_with["download"] = CLOUD_RETRY_LIMIT;
    firebase_download_file("games/00000000000000cd", local.c_str(), id);
    pump();
    EXPECT_EQ(err(), 1);  // the retry limit ends the wait as a failure too

    db_delete_child(db_nodes.gc, id);
    store->fail_with["download"] = CLOUD_INTERNAL;
    firebase_download_file("games/00000000000000cd", local.c_str(), id);
    pump();
    EXPECT_EQ(msgbox_type, 1018);
    EXPECT_EQ(err(), 0);
}

TEST_F(CloudGlueTest, BackupRestoreAndRestoreWithNoBackup) {
    sign_in();
    std::string sync = folder + "/db_sync";
    firebase_restore_progress(sync.c_str());
    pump();
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "You have no saved progress");
    EXPECT_FALSE(util_file_exists(sync.c_str()));

    msgbox_hide();
    ASSERT_EQ(util_write_file(sync.c_str(), "PROGRESS", 8), 1);
    app_state = APP_STATE_SYNC_WAIT;
    firebase_backup_progress(sync.c_str());
    pump();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(strncmp(msgbox_text, "Uploaded ", 9), 0) << msgbox_text;
    msgbox_hide();
    util_remove_file(sync.c_str());
    app_state = APP_STATE_SYNC_WAIT;
    firebase_restore_progress(sync.c_str());
    pump();
    EXPECT_EQ(text_file(sync), "PROGRESS");
    // Not a transfer file: the wait ends without the "Downloaded" notification.
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_NE(msgbox_type, 7);

    published("0123456789ABCDEF");
    firebase_upload_bug_report(sync.c_str(), "0123456789ABCDEF");
    pump();
    EXPECT_EQ(msgbox_type, 7);
}

TEST_F(CloudGlueTest, PayoutsListHighestFirstAndAreCreditedOnce) {
    sign_in();
    std::string pays = "pays/" + uid();
    std::string rows;
    for (int i = 0; i < 10; i++) {
        std::string game = util_format("g%i", i);
        rows += util_format("%s('%s/%s', 'pay', 1, %i, NULL), ('%s/%s', 'title', 3, NULL, 'Game %i')", i ? "," : "",
                            pays.c_str(), game.c_str(), (i * 7) % 10 + 1, pays.c_str(), game.c_str(), i);
    }
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num, text) VALUES" + rows + ";");
    // The earnings dialog lists the eight best and the rest as one line; the total holds all ten.
    menu_open_earnings();
    pump();
    EXPECT_EQ(app_state, APP_STATE_EARNINGS_COLLECT);
    EXPECT_EQ(earnings_lines, 9);
    EXPECT_EQ(earnings_total, 55);
    EXPECT_EQ(earnings_other_total, 2 + 1);
    EXPECT_EQ(strncmp(earnings_text, "Game 7: 10\x1f\nGame 4: 9\x1f\n", 22), 0) << earnings_text;  // (7 * 7) % 10 + 1 = 10
    EXPECT_NE(strstr(earnings_text, "\nOther games: 3\x1f"), nullptr) << earnings_text;
    EXPECT_STREQ(buttons[BUTTON_OK].label, "Collect!");
    app_state = APP_STATE_MENU;

    // The payout reply: the server credits the payouts shown and answers with the balance.
    sales_clear_payouts();
    pump();
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(gems, 55);
    EXPECT_EQ(server("users/" + uid() + "/gold"), "55");
    EXPECT_EQ(server(pays), "null");

    // Gems spent in a published game's shop are its creator's sale, recorded with the spend.
    published("0123456789ABCDEF");
    firebase_spend_gold(12, "0123456789ABCDEF", note_balance);
    pump();
    EXPECT_EQ(spent_balance, 55 - 12);
    EXPECT_EQ(server("buys/" + uid() + "/0123456789ABCDEF/1000000"), "12");
}

TEST_F(CloudGlueTest, RemoteConfigurationAppliesNonZeroValuesAndRebuildsTheNews) {
    ASSERT_EQ(util_write_file((folder + "/config.json").c_str(), "{}", 2), 1);
    const char *config = R"({"fight_timer_seconds":0,"fight_timer_game_specific_seconds":900,
        "fight_timer_crown_limit_max":5000000000,"news03":"","news04":"[x] Four","news09":"Nine"})";
    ASSERT_EQ(util_write_file((folder + "/config_override.json").c_str(), config, strlen(config)), 1);
    battle_init();
    firebase_remote_config_fetch();
    pump();
    EXPECT_EQ(fight_timer_seconds, 1800);  // 0 keeps the built-in value
    EXPECT_EQ(fight_timer_game_specific_seconds, 900);
    EXPECT_EQ(fight_timer_crown_limit_min, 25);
    EXPECT_EQ(fight_timer_crown_limit_max, INT_MAX);
    ASSERT_EQ(news_count, 2);
    EXPECT_STREQ(news_entries[0].text, " Four");
    EXPECT_STREQ(news_entries[1].text, "Nine");

    store->fail_with["fetch_config"] = CLOUD_UNAVAILABLE;
    firebase_remote_config_fetch();
    pump();
    EXPECT_EQ(news_count, 2);  // a failed fetch leaves the news as they were
}

TEST_F(CloudGlueTest, AnalyticsEventsCarryTheirParametersAndNoSecrets) {
    sign_in();
    firebase_create_account("ann@example.com", "secret password");
    pump();
    firebase_log_event("db_used_bak");
    firebase_log_gem_change(-5, "buy_coins", "0123456789ABCDEF", 9, 95, 3, 12);
    firebase_log_play(3, 9, -1, "0123456789ABCDEF", 7, 2, 1, 0, 0, 0, -1);      // kind 1: score -1
    firebase_log_play(0, 9, 4, "0123456789ABCDEF", -1, 0, 2, 12.5f, 0, 0, 150);  // You tab: no page
    firebase_log_play(2, 2, -1, "d", -1, 1, 3, -2.5f, 40, 5, -1);               // daily, Battle tab
    firebase_log_unlock(2, 30, -1);
    firebase_store()->flush();
    std::string log = text_file(folder + "/analytics.jsonl");
    std::vector<std::string> lines;
    for (size_t from = 0, nl; (nl = log.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string line = log.substr(from, nl - from);
        size_t event = line.find("\"event\"");
        if (event != std::string::npos) lines.push_back(line.substr(event));  // without the time
    }
    std::vector<std::string> expected = {
        R"("event":"db_used_bak"})",
        R"("event":"gem_change","params":{"change":-5,"category":"buy_coins","guid":"0123456789ABCDEF","hi":9,"gems":95,"crowns":3,"stars":12}})",
        R"("event":"play","params":{"page":2,"guid":"0123456789ABCDEF","version":7,"level":2,"score":-1}})",
        R"("event":"play","params":{"world":4,"guid":"0123456789ABCDEF","level":0,"score":13,"time":2}})",
        R"("event":"play","params":{"page":5,"guid":"d","level":1,"score":-3,"crowns":40,"daily":5}})",
        R"("event":"unlock","params":{"world":2,"stars":30}})",
    };
    ASSERT_GE(lines.size(), expected.size());
    std::vector<std::string> tail(lines.end() - expected.size(), lines.end());
    EXPECT_EQ(tail, expected);
    EXPECT_NE(log.find("\"property\":\"first_launch\""), std::string::npos);
    EXPECT_EQ(log.find("secret password"), std::string::npos);
    EXPECT_EQ(log.find(firebase_id_token()), std::string::npos);
}

// A repair is charged in one server-side addition that refuses a balance too small: only a
// confirmed payment unlocks, whatever the game last believed the balance was.
TEST_F(CloudGlueTest, ABridgeRepairIsPaidOnTheServerOrNotAtAll) {
    sign_in();
    std::string gold = "users/" + uid() + "/gold";
    struct Case {
        int server_gems, unlocked;
        const char *after;
        int gems_after;
    } cases[] = {{10, 0, "10", 100}, {100, 1, "50", 50}};
    for (const Case &c : cases) {
        server_number("users/" + uid(), "gold", c.server_gems);
        gems = 100;
        msgbox_hide();
        int world = unlocked_world;
        menu_pay_bridge_repair(50);
        EXPECT_EQ(app_state, APP_STATE_REPAIR_WAIT);
        pump();
        EXPECT_EQ(unlocked_world, world + c.unlocked) << c.server_gems;
        EXPECT_EQ(server(gold), c.after);
        EXPECT_EQ(gems, c.gems_after);
        EXPECT_EQ(app_state, APP_STATE_MENU);
        if (!c.unlocked) {
            EXPECT_NE(msgbox_type, 0);
        }
    }
}

// Only a missing sign-in file means no account. One that cannot be read is kept as it is for a
// later start, and the game plays offline and says why, rather than giving a new account in its
// place (the old one's gems, name and backups left behind for good).
TEST_F(CloudGlueTest, ASignInThatCannotBeReadIsKeptAndTheGamePlaysOffline) {
    sign_in();
    std::string me = uid(), path = folder + "/cloud_session", session = text_file(path);
    server_number("users/" + me, "gold", 20);
    struct Case {
        const char *name;
        const char *fault;  // shell commands on the file, $F
        const char *undo;
        bool no_handles;
        const char *message;
    };
    const Case cases[] = {
        {"no permission", "chmod 000 $F", "chmod 600 $F", false,
         "Failed to read the cloud sign-in: no permission to read it. Playing offline."},
        {"a folder in its place", "mv $F $F.kept && mkdir $F && touch $F/x", "rm -r $F && mv $F.kept $F", false,
         "Failed to read the cloud sign-in: a folder is in its place. Playing offline."},
        {"the disk failed", "mv $F $F.kept && ln -s /proc/self/mem $F", "rm $F && mv $F.kept $F", false,
         "Failed to read the cloud sign-in: the disk failed. Playing offline."},
        // Where it leads may be a disk not there now.
        {"a link to nothing", "mv $F $F.kept && ln -s $F.elsewhere $F", "rm $F && mv $F.kept $F", false,
         "Failed to read the cloud sign-in: a link in its place leads to nothing. Playing offline."},
        {"no file handle left", "true", "true", true,
         "Failed to read the cloud sign-in: too many files are open. Playing offline."},
    };
    auto shell = [&](const char *command) {
        ASSERT_EQ(system(("F='" + path + "'; " + command).c_str()), 0) << command;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        firebase_shutdown();
        test_signed_out();
        gems = -1;
        msgbox_reset();
        shell(c.fault);
        auto opened = std::make_unique<ForwardingStore>(cloudstore_open_sqlite(test_options(folder)));
        ForwardingStore *probe = opened.get();
        {
            NoPermissionOverride as_a_player;
            std::unique_ptr<NoFileHandles> none(c.no_handles ? new NoFileHandles : nullptr);
            firebase_start(std::move(opened));
        }
        EXPECT_EQ(firebase_store(), nullptr) << "playing on with the store";
        EXPECT_EQ(shown(), c.message);
        EXPECT_EQ(user_id, nullptr);
        EXPECT_NE(sign_in_kind, 1) << "the idle menu would sign in a new account";
        (void)probe;
        shell(c.undo);
        EXPECT_EQ(text_file(path), session) << "the sign-in was changed";
        // The next start, with the file readable again, has the account back.
        msgbox_reset();
        start();
        EXPECT_EQ(uid(), me);
        EXPECT_EQ(gems, 20);
        EXPECT_EQ(msgbox_type, 0);
    }
}

// A sign-in file that reads but holds no whole sign-in (damaged) is kept aside, the player told
// what happened, and a new account signed in. The store tells a sign-in damaged within (a bit
// flipped, cut short) from one it no longer knows. The account stays whole in the store: one with
// an email signs in again, with its gems.
TEST_F(CloudGlueTest, ADamagedSignInIsKeptAsideAndToldAsSuch) {
    sign_in();
    std::string me = uid();
    firebase_create_account("ann@example.com", "long enough");
    pump();
    ASSERT_EQ(sign_in_kind, 3);
    server_number("users/" + me, "gold", 20);
    struct Case {
        const char *name;
        std::string (*damage)(std::string sign_in);
    };
    const Case cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"junk", [](std::string) { return std::string("\x01\x02 not a sign-in\n"); }},
        // A letter's case: still made of the characters a sign-in is made of.
        {"a bit flipped",
         [](std::string s) {
             size_t at = s.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 2);
             s[at] ^= 0x20;
             return s;
         }},
        {"cut short", [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"a line break after it", [](std::string s) { return s + "\n"; }},
    };
    std::string path = folder + "/cloud_session";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        util_remove_file((folder + "/cloud_session.old1").c_str());
        std::string damaged = c.damage(text_file(path));
        ASSERT_EQ(util_write_file(path.c_str(), damaged.data(), damaged.size()), 1);
        firebase_shutdown();
        test_signed_out();
        gems = -1;
        msgbox_reset();
        start();
        EXPECT_EQ(shown(), "The sign-in saved on this device was damaged, so you have a new account. An account with "
                           "an email can be signed in again on the Profile page.");
        EXPECT_EQ(text_file(folder + "/cloud_session.old1"), damaged);
        EXPECT_EQ(sign_in_kind, 1) << "the idle menu signs in a new account";
        msgbox_reset();
        firebase_sign_in_email("ann@example.com", "long enough");
        pump();
        EXPECT_EQ(uid(), me);
        EXPECT_EQ(gems, 20);
        EXPECT_EQ(msgbox_type, 0);
        EXPECT_NE(text_file(path), damaged);
    }
}

// A sign-in that cannot be saved is told, naming what is in the way: the next start would not find
// the account. A folder at the temporary name is left, and the sign-in saved under another.
TEST_F(CloudGlueTest, ASignInThatCannotBeSavedIsTold) {
    const struct {
        const char *name;
        bool saved;
    } cases[] = {{"cloud_session.tmp", true}, {"cloud_session", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string in_the_way = folder + "/" + c.name;
        remove(in_the_way.c_str());
        ASSERT_EQ(mkdir(in_the_way.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((in_the_way + "/x").c_str(), 0700), 0);
        msgbox_reset();
        sign_in();
        if (c.saved) {
            EXPECT_EQ(shown(), "");
            EXPECT_NE(text_file(folder + "/cloud_session"), "") << "the sign-in was not saved";
        } else {
            EXPECT_EQ(shown(), "Failed to save the sign-in! A folder is in the way: " + in_the_way +
                                   ". The next start may not find this account.");
        }
        EXPECT_TRUE(util_file_exists((in_the_way + "/x").c_str()));
        ASSERT_EQ(system(("rm -r '" + in_the_way + "'").c_str()), 0);
        firebase_sign_out();
        pump();
    }
}

// When the store no longer knows the account, the old sign-in goes aside under the next free name
// (a second time beside the first); where it cannot go it stays, nothing writes over it, and the
// game plays offline and says why.
TEST_F(CloudGlueTest, AnOldSignInIsKeptAsideOrKeptInPlaceNeverLost) {
    struct Case {
        const char *name;
        int taken;            // names cloud_session.old1 .. oldN held already
        bool folder_locked;   // no permission to move anything in the folder
        const char *aside;    // where the old sign-in went; null: nowhere
        std::string message;
    };
    const Case cases[] = {
        {"a second time", 1, false, "cloud_session.old2", ACCOUNT_GONE_TEXT},
        {"every name taken", 999, false, nullptr,
         "Failed to keep the old sign-in aside for a new account! A file is in the way: " + folder +
             "/cloud_session.old1. Playing offline."},
        {"no permission", 0, true, nullptr,
         "Failed to keep the old sign-in aside for a new account! No permission to write there. Playing offline."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_signed_in_afresh());
        std::string me = uid(), session = text_file(folder + "/cloud_session");
        server_sql(db(), util_format("DELETE FROM accounts WHERE uid = '%s'; DELETE FROM tokens WHERE uid = '%s';",
                                     me.c_str(), me.c_str()));
        for (int n = 1; n <= c.taken; n++) ASSERT_EQ(util_write_file(util_format("%s/cloud_session.old%i", folder.c_str(), n), "x", 1), 1);
        firebase_shutdown();
        test_signed_out();
        msgbox_reset();
        {
            NoPermissionOverride as_a_player;
            if (c.folder_locked) chmod(folder.c_str(), 0500);
            start();
            chmod(folder.c_str(), 0700);
        }
        EXPECT_EQ(shown(), c.message);
        if (c.aside) {
            EXPECT_EQ(text_file(folder + "/" + c.aside), session);
            EXPECT_EQ(sign_in_kind, 1) << "the idle menu signs in a new account";
        } else {
            EXPECT_EQ(text_file(folder + "/cloud_session"), session) << "the old sign-in is lost";
            EXPECT_EQ(firebase_store(), nullptr) << "a new account would write over it";
        }
        if (!firebase_store()) start();
    }
}

// An account deleted elsewhere while the game runs: the next call that meets it tells the player,
// and a new account is given, as at start.
TEST_F(CloudGlueTest, AnAccountDeletedWhileTheGameRunsGivesANewOne) {
    struct Case {
        const char *name;
        const char *sql;
        double wait;  // seconds until the call
    };
    const Case cases[] = {
        {"account and sign-ins deleted", "DELETE FROM accounts WHERE uid = '%s'; DELETE FROM tokens WHERE uid = '%s';", 0},
        {"account record gone, its tokens left, at the token's renewal", "DELETE FROM accounts WHERE uid = '%s' AND '%s' <> '';",
         4000},
    };
    app_clock_set_manual(5000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_signed_in_afresh());
        std::string me = uid(), session = text_file(folder + "/cloud_session");
        server_sql(db(), util_format(c.sql, me.c_str(), me.c_str()));
        app_clock_advance(c.wait);
        cloud_test_now += c.wait;
        msgbox_reset();
        firebase_read_gold();
        pump();
        EXPECT_EQ(shown(), ACCOUNT_GONE_TEXT);
        EXPECT_EQ(sign_in_kind, 1) << "the idle menu signs in a new account";
        EXPECT_EQ(text_file(folder + "/cloud_session.old1"), session);
        sign_in();
        EXPECT_NE(uid(), me);
    }
    app_clock_set_wall();
}

// A new account refused (the 21st of a day on this device): told once, the Profile page offers an
// account with an email instead of "Connecting..." for ever, and a later try gets the account.
TEST_F(CloudGlueTest, ARefusedNewAccountIsToldOnceAndTriedAgainLater) {
    app_clock_set_manual(5000);
    for (int i = 0; i < 20; i++) {
        Outcome made;
        inspector->sign_in_anonymously(keep(&made));
        inspector->flush();
        inspector->drain();
        ASSERT_EQ(made.error, CLOUD_OK);
    }
    msgbox_reset();
    firebase_sign_in_anonymously();
    pump();
    EXPECT_EQ(shown(), "Too many new accounts on this device today (1001)");
    EXPECT_STREQ(firebase_sign_in_refusal(), "Too many new accounts on this device today");
    EXPECT_EQ(user_id, nullptr);
    msgbox_reset();
    app_clock_advance(600);
    pump();
    EXPECT_EQ(store->calls["sign_in_anonymously"], 2) << "tried again";
    EXPECT_EQ(msgbox_type, 0) << "told again";
    cloud_test_now += 86400;
    app_clock_advance(600);
    pump();
    EXPECT_NE(user_id, nullptr);
    EXPECT_EQ(sign_in_kind, 2);
    EXPECT_STREQ(firebase_sign_in_refusal(), "");
    app_clock_set_wall();
}
