// Journey: the account. An anonymous player creates an e-mail account on its page, claims a
// nickname typed on the game's keyboard, backs the progress up and restores it; on the next start
// the sales of ten games wait in the cloud and are collected as gems.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/app_tick.h"
#include "engine/button.h"
#include "journeys/cloud_account.h"
#include "journeys/journey.h"
#include "journeys/roll_home.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "sqlite_faults.h"

namespace {

// The embedded cloud store the runs left in the documents folder.
struct Cloud {
    sqlite3 *db = nullptr;
    explicit Cloud(const std::string &docs) {
        EXPECT_EQ(sqlite3_open((docs + "/cloud.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
    }
    ~Cloud() { sqlite3_close(db); }
    // The first column of the first row, "" when there is none.
    std::string text(const std::string &sql) {
        sqlite3_stmt *s = nullptr;
        std::string out;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)) out = (const char *)sqlite3_column_text(s, 0);
        sqlite3_finalize(s);
        return out;
    }
    // Rows the way the server's own jobs write them.
    void exec(const std::string &sql) {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
        sqlite3_free(error);
    }
};

// A new player down the You tab to the Profile page, where it makes the e-mail account of Ann.
void sign_up_ann(journey::Journey &j) {
    j.wait(180);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 140, 10, 30);
    j.tap_button(MB_CREATE_USER, 40);
    j.page("create_user|ann@example.com|secret12", 150);
}

}  // namespace

TEST(Journey, TheAccount) {
    journey::Journey j("account");
    j.wait(180);
    // Down the You tab to the Profile page and its buttons.
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 140, 10, 30);
    j.shot("profile");
    j.tap_button(MB_CREATE_USER, 40);
    j.shot("create_page");
    j.page("create_user|ann@example.com|secret12", 150);
    j.shot("signed_in");
    // The nickname, typed on the game's keyboard and kept with its OK key...
    j.tap_button(MB_NICKNAME_FIELD, 40);
    j.tap(160, 215, 10);  // a
    j.tap(392, 269, 10);  // n
    j.tap(392, 269, 9);  // n
    j.layout("typing");  // (one tick)
    j.tap(463, 320, 40);
    j.shot("typed");
    // ...then claimed with "Set Your Nickname".
    j.drag_hold(320, 300, 320, 166.67, 10, 30);
    j.tap_button(MB_NICKNAME_SET, 150);
    j.shot("nickname");
    j.tap_button(MB_SAVE_DATA, 150);
    j.shot("uploaded");
    j.tap_button(MB_LOAD_DATA, 40);
    j.shot("downloaded");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    {
        // The keyboard covers the nickname's field: what is typed shows above the keys.
        layout_check::Dump typing;
        std::string error;
        ASSERT_TRUE(layout_check::load(j.dir + "/typing.json", "typing", &typing, &error)) << error;
        bool shown = false;
        for (const layout_check::Element &e : typing.elements)
            shown = shown || (e.kind == "text" && e.text == "Ann" && layout_check::shown(typing, e));
        EXPECT_TRUE(shown) << "the nickname being typed is in view";
    }

    std::string uid;
    {
        Cloud cloud(j.docs);
        uid = cloud.text("SELECT uid FROM accounts WHERE email = 'ann@example.com'");
        ASSERT_FALSE(uid.empty()) << "the anonymous account became an e-mail account";
        EXPECT_EQ(cloud.text("SELECT COUNT(*) FROM accounts"), "1") << "the same account, not a second one";
        EXPECT_EQ(cloud.text("SELECT text FROM nodes WHERE parent = 'users/" + uid + "' AND key = 'nick'"), "Ann");
        EXPECT_EQ(cloud.text("SELECT text FROM nodes WHERE parent = 'names' AND key = 'ann'"), uid);
        EXPECT_NE(cloud.text("SELECT length(data) FROM files WHERE path = 'dbs/" + uid + "'"), "")
            << "the progress backup was stored";
        // Ten games sold in the meantime, the best paying 100.
        for (int i = 0; i < 10; i++) {
            std::string game = "pays/" + uid + "/00000000000000" + std::to_string(10 + i);
            cloud.exec("INSERT INTO nodes(parent, key, kind, num, text) VALUES('" + game + "', 'pay', 1, " +
                       std::to_string(100 - 5 * i) + ", NULL), ('" + game + "', 'title', 3, NULL, 'Game " +
                       std::to_string(i) + "')");
        }
    }
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    cJSON_Delete(db);

    // The next start: the Build tab's Create page, "Collect", then "Collect!".
    j.restart();
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 60);
    // To the end of the column, where its last row shows above the tab bar.
    for (int i = 0; i < 6; i++) j.drag_hold(320, 330, 320, 40, 12, 30);
    j.wait(60);  // the column springs back from its end
    j.tap_button(MB_COLLECT, 150);
    j.shot("earnings");
    j.tap_button(BUTTON_OK, 150);  // "Collect!"
    j.shot("collected");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    Cloud cloud(j.docs);
    // 100 + 95 + ... + 55: all ten games, also the two beyond the eighth line.
    EXPECT_EQ(cloud.text("SELECT num FROM nodes WHERE parent = 'users/" + uid + "' AND key = 'gold'"), "775");
    EXPECT_EQ(cloud.text("SELECT COUNT(*) FROM nodes WHERE parent LIKE 'pays/" + uid + "/%'"), "0");
}

// A device that made its new accounts for the day: the store refuses another, and the Profile page
// offers signing in with an email account (or a later try) instead of "Connecting..." for ever.
TEST(Journey, ARefusedNewAccountOffersSignIn) {
    journey::Journey j("account_refused");
    j.wait(60);
    ASSERT_EQ(j.run(), 0) << j.err;
    {
        Cloud cloud(j.docs);
        for (int i = 0; i < 20; i++)
            cloud.exec("INSERT INTO accounts(uid, created) VALUES('made" + std::to_string(i) + "', 1e12)");
    }
    util_remove_file((j.docs + "/cloud_session").c_str());
    j.restart();
    j.wait(180);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 140, 10, 30);
    j.shot("told");
    j.tap_button(307, 40);  // the message read
    j.drag_hold(320, 150, 320, 220, 10, 30);
    j.shot("profile");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("profile", &d));
    bool told = false, sign_in = false;
    for (const layout_check::Element &e : d.elements) {
        if (!layout_check::shown(d, e)) continue;
        std::string text = e.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        told = told || text.find("You can sign in with an email account, or try again later.") != std::string::npos;
        sign_in = sign_in || e.text == "Sign In";
    }
    EXPECT_TRUE(told) << "what the player can do is shown";
    EXPECT_TRUE(sign_in) << "the Sign In button is shown";
}

// A store that cannot be opened (a folder in its place): the game plays offline, and long after the
// start its Profile page still says so, as the start's message did, where it read "Connecting..."
// for good beside nothing to press; so do the gem counter, which read "..." as if loading, and the
// nickname's field, which read "Public Nickname" and took no tap.
TEST(Journey, AStoreThatCannotBeOpenedLeavesTheProfileTellingOffline) {
    journey::Journey j("account_offline");
    ASSERT_EQ(util_make_dir((j.docs + "/cloud.sqlite").c_str()), 0);
    j.wait(180);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 140, 10, 30);
    j.tap_button(BUTTON_MESSAGE_BOX, 40);  // the start's message read
    j.drag_hold(320, 150, 320, 220, 10, 30);
    j.wait(1800 - j.tick);
    j.shot("profile");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    layout_check::Dump d;
    ASSERT_TRUE(j.load_layout("profile", &d));
    bool told = false, gems = false, field = false;
    for (const layout_check::Element &e : d.elements) {
        if (!layout_check::shown(d, e)) continue;
        std::string text = e.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        told = told || text == "Failed to open cloud data: a folder is in its place. Playing offline.";
        gems = gems || (e.kind == "text" && e.fixed && text == "Offline");
        field = field || (e.kind == "text" && text == "Playing offline");
        for (const char *waiting : {"Connecting...", "...", "Public Nickname"})
            EXPECT_NE(text, waiting) << "at tick 1800";
    }
    EXPECT_TRUE(told) << "the Profile says the game plays offline";
    EXPECT_TRUE(gems) << "the gem counter says the game plays offline";
    EXPECT_TRUE(field) << "the nickname's field says the game plays offline";
}

// Damage the start does not read (the table of stored files), met while the game runs when the
// player saves their progress to the cloud: the player is told as at a start that finds it, the
// store goes aside whole with the account in it, and a new account follows, where before every
// save failed with "it is damaged" for good.
TEST(Journey, DamageMetWhileTheGameRunsIsToldAndGivesANewAccount) {
    journey::Journey j("account_damaged");
    sign_up_ann(j);
    ASSERT_EQ(j.run(), 0) << j.err;
    std::string session = journey::read_text(j.docs + "/cloud_session");
    std::string uid = journey::account_of(j.docs + "/cloud.sqlite", session);
    ASSERT_FALSE(uid.empty());
    sqlite_overwrite_tables(j.docs + "/cloud.sqlite", {"files"});

    j.restart();
    j.wait(180);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 140, 10, 30);
    j.tap_button(MB_SAVE_DATA, 90);
    j.shot("told");
    j.tap_button(BUTTON_MESSAGE_BOX, 120);  // the message read
    j.layout("after");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    layout_check::Dump told;
    ASSERT_TRUE(j.load_layout("told", &told));
    std::string shown;
    for (const layout_check::Element &e : told.elements)
        if (layout_check::shown(told, e)) shown += e.text + " ";
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_NE(shown.find("The cloud data was damaged, so it was kept as cloud.damaged1.sqlite and new cloud data was "
                         "started, with a new account."),
              std::string::npos)
        << shown;

    // Kept whole: the account and the damage are both in the file set aside.
    EXPECT_EQ(journey::account_of(j.docs + "/cloud.damaged1.sqlite", session), uid) << "the old account is kept";
    EXPECT_EQ(journey::read_text(j.docs + "/cloud_session.old1"), session) << "the old sign-in is kept aside";
    std::string now = journey::read_text(j.docs + "/cloud_session");
    std::string new_uid = journey::account_of(j.docs + "/cloud.sqlite", now);
    EXPECT_FALSE(new_uid.empty()) << "a new account is signed in";
    EXPECT_NE(new_uid, uid);
}

// A device's first start whose save of the new sign-in fails at one call (build/libkill_shim.so
// fails it as a sick or full disk would): the player reads why and that the next start may not
// find this account, and no part-written sign-in is left for a start to take.
TEST(Journey, ASignInThatCannotBeSavedIsTold) {
    struct Case {
        const char *call;
        int error;
        const char *reason;
    } cases[] = {
        {"open", EACCES, "No permission to write there."},
        {"write", ENOSPC, "Out of storage space?"},
        {"fsync", EIO, "The disk failed (input/output error)."},
        {"rename", EACCES, "No permission to write there."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + strerror(c.error));
        journey::Journey j("account_unsaved");
        j.wait(150);
        j.layout("told");
        setenv("LD_PRELOAD", BLORVEX_BUILD_DIR "/libkill_shim.so", 1);
        setenv("BLORVEX_FAIL_CALL", c.call, 1);
        setenv("BLORVEX_FAIL_PATH", (j.docs + "/cloud_session.tmp").c_str(), 1);
        setenv("BLORVEX_FAIL_ERRNO", std::to_string(c.error).c_str(), 1);
        int status = j.run();
        for (const char *name : {"LD_PRELOAD", "BLORVEX_FAIL_CALL", "BLORVEX_FAIL_PATH", "BLORVEX_FAIL_ERRNO"}) unsetenv(name);
        ASSERT_EQ(status, 0) << j.err;
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("told", &d));
        std::string shown;
        for (const layout_check::Element &e : d.elements)
            if (layout_check::shown(d, e)) shown += e.text + " ";
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        EXPECT_NE(shown.find(std::string("Failed to save the sign-in! ") + c.reason +
                             " The next start may not find this account."),
                  std::string::npos)
            << shown;
        EXPECT_FALSE(util_file_exists((j.docs + "/cloud_session").c_str()));
        EXPECT_FALSE(util_file_exists((j.docs + "/cloud_session.tmp").c_str()));
    }
}

namespace {

// The likes a detail's card reads ("12 Plays, 3 Likes"), -1 where none shows.
long likes_shown(journey::Journey &j, const std::string &layout) {
    layout_check::Dump d;
    if (!j.load_layout(layout, &d)) return -1;
    for (const layout_check::Element &e : d.elements) {
        size_t tail = e.text.rfind(" Likes"), comma = e.text.rfind(", ", tail);
        if (tail == std::string::npos || tail + 6 != e.text.size() || comma == std::string::npos || !layout_check::shown(d, e))
            continue;
        std::string figure = e.text.substr(comma + 2, tail - comma - 2);
        figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
        return figure.empty() || figure.find_first_not_of("0123456789") != std::string::npos ? -1 : std::stol(figure);
    }
    return -1;
}

// The detail's vote buttons shown: "Like", "Dislike", both ("Like Dislike") or "".
std::string votes_offered(journey::Journey &j, const std::string &layout) {
    layout_check::Dump d;
    if (!j.load_layout(layout, &d)) return "?";
    bool like = false, dislike = false;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind != "button" || !layout_check::shown(d, e)) continue;
        like = like || e.text == "Like";
        dislike = dislike || e.text == "Dislike";
    }
    return like && dislike ? "Like Dislike" : like ? "Like" : dislike ? "Dislike" : "";
}

// From anywhere on the menu to Roll Home's detail on the first island.
void open_roll_home(journey::Journey &j) {
    j.tap_button(menu_tab_button(MENU_TAB_QUEST), 90);
    j.tap_box(journey::ROLL_HOME, 110);
}

// From a detail back to the You tab's Profile page.
void to_profile(journey::Journey &j) {
    j.tap_button(DB_BACK, 60);
    j.tap_button(menu_tab_button(MENU_TAB_YOU), 90);
    // Up to the column's top, wherever it was left, then down to the Profile page.
    for (int i = 0; i < 4; i++) j.drag_hold(320, 40, 320, 330, 12, 10);
    j.wait(60);
    j.drag_hold(320, 330, 320, 40, 12, 30);
    j.drag_hold(320, 300, 320, 212.5, 10, 30);
}

}  // namespace

// One device, three accounts in turn: what each sees of a game's likes and of its name is its own
// and the store's. Ann likes Roll Home and signs out; the next account finds the game not liked by
// it and its like counted beside Ann's, and names itself Nan; Ann signs in again, finds her own
// Profile and like, takes the like back and dislikes the game; Ann is deleted, and the account
// after her finds only Nan's like.
TEST(Journey, EachAccountSeesItsOwnMarksAndTheStoresLikes) {
    journey::Journey j("account_marks");
    sign_up_ann(j);
    open_roll_home(j);
    j.tap_button(DB_LIKE, 60);
    j.layout("ann_liked");
    to_profile(j);
    j.tap_text("Sign Out", 40);
    j.page("webview|ok", 200);

    open_roll_home(j);
    j.layout("next_opened");
    j.tap_button(DB_LIKE, 60);
    j.layout("next_liked");
    to_profile(j);
    j.drag_hold(320, 300, 320, 166.67, 10, 30);
    j.tap_button(MB_NICKNAME_FIELD, 40);
    j.tap(392, 269, 10);  // n
    j.tap(160, 215, 10);  // a
    j.tap(392, 269, 9);   // n
    j.tap(463, 320, 40);  // OK
    j.drag_hold(320, 300, 320, 166.67, 10, 30);
    j.tap_button(MB_NICKNAME_SET, 150);
    to_profile(j);
    j.layout("nan_named");
    j.tap_text("Sign In", 40);
    j.page("attempt_signin|ann@example.com|secret13", 60);  // a slip first
    j.layout("ann_refused");
    j.page("attempt_signin|ann@example.com|secret12", 200);
    j.layout("ann_back");

    open_roll_home(j);
    j.layout("ann_opened");
    j.tap_button(DB_LIKE, 60);
    j.layout("ann_unliked");
    j.tap_button(DB_DISLIKE, 60);
    j.layout("ann_disliked");
    to_profile(j);
    j.tap_text("Delete User", 40);
    j.page("attempt_deletion|ann@example.com|secret13", 60);
    j.layout("deletion_refused");
    j.page("attempt_deletion|ann@example.com|secret12", 200);
    j.layout("ann_deleted");
    j.tap_button(BUTTON_MESSAGE_BOX, 120);
    open_roll_home(j);
    j.layout("after_ann");
    // Every screen reached is judged, also after a step the run could not take.
    EXPECT_EQ(j.run(), 0) << j.err;
    j.check_layouts();

    struct Seen {
        const char *layout;
        long likes;
        const char *votes;  // a given mark leaves out the other's button
    };
    const Seen seen[] = {
        {"ann_liked", 1, "Like"},
        {"next_opened", 1, "Like Dislike"},  // Ann's like is not this account's
        {"next_liked", 2, "Like"},
        {"ann_opened", 2, "Like"},  // hers again, read from the store
        {"ann_unliked", 1, "Like Dislike"},
        {"ann_disliked", 1, "Dislike"},
        {"after_ann", 1, "Like Dislike"},  // Nan's like, not the deleted account's dislike
    };
    for (const Seen &s : seen) {
        EXPECT_EQ(likes_shown(j, s.layout), s.likes) << s.layout;
        EXPECT_EQ(votes_offered(j, s.layout), s.votes) << s.layout;
    }
    auto profile_reads = [&](const char *layout, const std::string &text) {
        layout_check::Dump d;
        if (!j.load_layout(layout, &d)) return false;
        for (const layout_check::Element &e : d.elements) {
            std::string shown = e.text;
            std::replace(shown.begin(), shown.end(), '\n', ' ');
            if (shown.find(text) != std::string::npos && layout_check::shown(d, e)) return true;
        }
        return false;
    };
    EXPECT_TRUE(profile_reads("nan_named", "Welcome back Nan!"));
    // A refused request leaves its page open (its wait goes on over the dimmed menu) to show why,
    // with no message under it; the deletion done, the page is gone and the game says so, and the
    // detail opened next is seen undimmed.
    auto dimmed = [&](const char *layout) {
        layout_check::Dump d;
        if (!j.load_layout(layout, &d)) return true;
        for (const layout_check::Element &e : d.elements)
            if (e.kind == "panel" && e.text == "dim" && e.colour[3] > 0.1f) return true;
        return false;
    };
    for (const char *refused : {"ann_refused", "deletion_refused"}) {
        layout_check::Dump d;
        if (!j.load_layout(refused, &d)) continue;
        EXPECT_EQ(d.state, APP_STATE_SIGN_IN_WAIT) << refused;
        EXPECT_TRUE(dimmed(refused)) << refused;
        EXPECT_FALSE(profile_reads(refused, "password is wrong")) << refused << ": a message under the page";
    }
    EXPECT_TRUE(profile_reads("ann_deleted", "Your account has been deleted"));
    EXPECT_FALSE(dimmed("ann_deleted")) << "the deletion's page is gone";
    EXPECT_FALSE(dimmed("after_ann"));
    EXPECT_TRUE(profile_reads("ann_back", "Signed in as ann@example.com")) << "Ann has no name of her own";
    EXPECT_FALSE(profile_reads("ann_back", "Nan"));

    Cloud cloud(j.docs);
    std::string game = journey::ROLL_HOME;
    EXPECT_EQ(cloud.text("SELECT num FROM nodes WHERE parent = 'counts/" + game + "' AND key = 'up'"), "1");
    EXPECT_EQ(cloud.text("SELECT COUNT(*) FROM nodes WHERE parent LIKE 'ledgers/%/" + game + "' AND key = 'up'"), "1");
    EXPECT_EQ(cloud.text("SELECT COUNT(*) FROM nodes WHERE parent LIKE 'ledgers/%/" + game + "' AND key = 'down'"), "0")
        << "the deleted account's dislike went with it";
    EXPECT_EQ(cloud.text("SELECT COUNT(*) FROM accounts WHERE email = 'ann@example.com'"), "0");
}
