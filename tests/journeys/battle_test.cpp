// Journey: battles against the test REST server. The Battle tab fetches eight opponents, the
// player beats the first one in a resource battle game, sees the versus card, and back on the
// Battle page pays the slot's wait with gems, after which the slot asks for a new opponent.
#include "journeys/journey.h"

#include <sqlite3.h>

#include <string>

#include "engine/button.h"
#include "journeys/seed.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "online/cloud_fixture.h"
#include "online/rest_server.h"

namespace {

// Eight opponents, one per slot; the first one's 20 points are beaten by six taps of 5.
const char *const CHALLENGES = R"({"challenges": [
    {"g": "617FC7B1C5E03307", "l": 0, "s": 20, "n": "Rival Rex", "rw": 30, "rl": 5, "rd": 10},
    {"g": "61F77B7E06B4DC8D", "l": 1, "s": 5.5, "n": "Tess", "rw": 30, "rl": 5, "rd": 10},
    {"g": "60851784770864E1", "l": 2, "s": 120, "n": "Bo", "rw": 30, "rl": 5, "rd": 10},
    {"g": "617FC7B1C5E03307", "l": 0, "s": 25, "n": "Quin", "rw": 30, "rl": 5, "rd": 10},
    {"g": "61F77B7E06B4DC8D", "l": 1, "s": 6, "n": "Mara", "rw": 30, "rl": 5, "rd": 10},
    {"g": "60851784770864E1", "l": 2, "s": 140, "n": "Lux", "rw": 30, "rl": 5, "rd": 10},
    {"g": "617FC7B1C5E03307", "l": 0, "s": 30, "n": "Pip", "rw": 30, "rl": 5, "rd": 10},
    {"g": "61F77B7E06B4DC8D", "l": 1, "s": 5, "n": "Zed", "rw": 30, "rl": 5, "rd": 10}
], "submitProb": 1})";

// One number from the cloud store's file, -1 when there is none.
double cloud_number(const std::string &database, const std::string &sql) {
    sqlite3 *db = nullptr;
    double value = -1;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_double(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace

TEST(Journey, ABattleWonThenASlotsWaitPaidWithGems) {
    RestTestServer server;
    server.set_token("");  // the game's own cloud signs the player in
    server.set_reply("/arcadechallenges", CHALLENGES);
    journey::Journey j("battle");
    j.extra_args = "--server " + server.url();

    // A first start signs the player in; the server's own job then credits 10 gems.
    j.wait(240);
    ASSERT_EQ(j.run(), 0) << j.err;
    std::string cloud = j.docs + "/cloud.sqlite";
    server_sql(cloud, "INSERT OR REPLACE INTO nodes(parent, key, kind, num) SELECT 'users/' || uid, 'gold', 1, 10 "
                      "FROM accounts;");
    ASSERT_EQ(cloud_number(cloud, "SELECT num FROM nodes WHERE key = 'gold'"), 10);
    server.clear();

    j.restart();
    j.wait(200);
    j.tap(320, 304, 97);  // the Battle tab: the challenges arrive
    j.shot("wheel");
    j.tap(95, 243, 96);   // the first slot opens its game
    j.tap_button(DB_PLAY, 97);  // "Battle"
    for (int i = 0; i < 6; i++) j.tap(320, 200, 27);  // 30 points against 20
    j.wait(1250 - j.tick);  // the level ends after 8 seconds; the confetti settles
    j.shot("versus");
    j.tap(320, 315, 157);  // "Menu": back to the game's detail
    j.tap(165, 310, 427);  // "Back": the detail closes and the crown meter counts up
    j.shot("waiting");
    j.tap(95, 243, 40);   // the slot's price asks "Match Now?"
    j.tap(95, 243, 100);  // "OK" pays
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_number(db, "uc", -1), 30) << "the win's crowns";
    EXPECT_EQ(db_get_number(db, "bwc", -1), 1) << "battles won";
    EXPECT_EQ(db_get_number(db, "bpc", -1), 1) << "battles played";
    // The paid slot searched at once and took a new opponent.
    cJSON *slot = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(db, "f"), 0);
    EXPECT_EQ(db_get_number(slot, "m", -1), 3);
    EXPECT_STREQ(db_get_string(slot, "n", ""), "Rival Rex");
    cJSON_Delete(db);
    EXPECT_EQ(cloud_number(cloud, "SELECT num FROM nodes WHERE key = 'gold'"), 9) << "one gem for the wait";

    auto asked = server.requests("/arcadechallenges");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["r"], "0");
    EXPECT_EQ(asked[0]["n"], "10");
    // The next request comes from the one paid slot and carries the new crowns.
    EXPECT_EQ(asked[1]["r"], "30");
    EXPECT_EQ(asked[1]["n"], "3");
    EXPECT_EQ(asked[1]["v"], "4");
    EXPECT_TRUE(asked[1].token_ok);
    EXPECT_TRUE(server.requests("/arcadescores").empty()) << "no score is sent without a nickname";
}

namespace {

struct Size {
    int w, h;
};

// The texts a player reads on a shown screen: capital letters under this many points are not.
const float LEGIBLE = 6.9f;

}  // namespace

// The Battle tab's screens, one run per window size: the slots and the wheel, the first slot's
// detail with its versus card, the battle won and its versus card, the detail again, the slot
// waiting, its price asking "Match Now?", and the slot paid. Each passes the layout check, and
// what the battle shows a player stands legible.
class BattleScreensAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(BattleScreensAtSize, EveryScreenPassesTheLayoutCheck) {
    RestTestServer server;
    server.set_token("");
    server.set_reply("/arcadechallenges", CHALLENGES);
    journey::Journey j("battle_sizes");
    j.set_window(GetParam().w, GetParam().h);
    j.extra_args = "--server " + server.url();
    std::string uid = journey::seed_email_player(j.docs, "rex@example.com");
    ASSERT_FALSE(uid.empty());
    journey::server_sql(j.docs, "INSERT INTO nodes(parent, key, kind, num) VALUES('users/" + uid + "', 'gold', 1, 10)");
    float w = (float)j.width, h = (float)j.height;
    const char *const SCREENS[] = {"slots", "detail", "versus", "detail_after", "waiting", "match_now", "paid"};
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 97);
    j.layout(SCREENS[0]);
    j.tap_button(9, 96);  // the first slot's Play opens its game
    j.layout(SCREENS[1]);
    j.tap_button(DB_PLAY, 97);
    for (int i = 0; i < 6; i++) j.tap(w / 2, h * 0.55f, 27);  // 30 points against 20
    j.wait(660);  // the level ends after 8 seconds; the confetti settles
    j.layout(SCREENS[2]);
    j.tap_button(BUTTON_PLAYMENU, 157);
    j.layout(SCREENS[3]);
    j.tap_button(DB_BACK, 427);
    j.layout(SCREENS[4]);
    j.tap_button(17, 40);  // the first slot's price
    j.layout(SCREENS[5]);
    j.tap_button(17, 100);  // "OK" pays
    j.layout(SCREENS[6]);
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    for (const char *screen : SCREENS) {
        // Back from the battle the detail shows the level's standing tile, whose name is not the battle's.
        if (screen == std::string("detail_after")) continue;
        layout_check::Dump d;
        if (!j.load_layout(screen, &d)) continue;
        int names = 0;
        for (const layout_check::Element &e : d.elements) {
            if (e.kind != "text" || !layout_check::shown(d, e)) continue;
            bool name = e.text == "You" || e.text == "Rival Rex";
            names += name;
            if (name || e.letter > 0) EXPECT_GE(e.letter, LEGIBLE) << d.name << " " << GetParam().w << "x" << GetParam().h << ": "
                                         << layout_check::describe(e);
        }
        // The slots' buttons (Play, the price, its OK) stand whole above the tab bar, not fading under it.
        bool slots = screen == std::string("slots") || screen == std::string("waiting") ||
                     screen == std::string("match_now");
        int plays = 0;
        for (const layout_check::Element &e : d.elements) {
            bool play = e.kind == "icon" && e.text == "icon 526";
            bool pay = e.kind == "button" && ((screen == std::string("waiting") && e.text == "1") || e.text == "OK");
            plays += play;
            if (slots && (play || pay))
                EXPECT_GE(e.colour[3], 0.9f) << d.name << " " << GetParam().w << "x" << GetParam().h << ": "
                                             << layout_check::describe(e) << " fades under the tab bar";
        }
        if (slots) EXPECT_GE(plays, 7) << screen << " " << GetParam().w << "x" << GetParam().h;
        // Both versus cards show the two players.
        bool versus = screen == std::string("detail") || screen == std::string("versus");
        if (versus) EXPECT_EQ(names, 2) << screen << " " << GetParam().w << "x" << GetParam().h;
    }
}

// A small old phone, phones, a wide phone and portrait.
INSTANTIATE_TEST_SUITE_P(Sizes, BattleScreensAtSize,
                         ::testing::Values(Size{568, 320}, Size{640, 360}, Size{780, 360}, Size{414, 896},
                                           Size{720, 1280}, Size{480, 320}, Size{390, 844},
                                           Size{1180, 820}),
                         [](const ::testing::TestParamInfo<Size> &i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// A server that fails to give opponents leaves each slot saying "Failed" over a button that asks
// again: on a small phone in letters a player reads, as the slot's other lines are. The tab dragged
// down until the slots pass under the tab bar: each slot's line fades with its button, as a label
// does, instead of standing on where the button has gone.
TEST(Journey, TheBattleSlotsFailedLineReadsAndFadesWithItsButton) {
    RestTestServer server;
    server.set_token("");
    server.set_fault("/arcadechallenges", Fault::status_500);
    journey::Journey j("failed");
    j.set_window(568, 320);
    j.extra_args = "--server " + server.url();
    float x = j.width / 2.0f + 7, y = 0.47f * j.height;
    const int STEPS = 8;
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 97);
    j.layout("slots");
    // Past the distance a drag takes to start, then down by a few points at a time.
    j.touch(0, 1, x, y, 2);
    y += 24;
    j.touch(0, 2, x, y, 2);
    for (int i = 1; i <= STEPS; i++) {
        y += 3;
        j.touch(0, 2, x, y, 2);
        j.layout("drag" + std::to_string(i));
    }
    j.touch(0, 3, x, y, 60);
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();
    layout_check::Dump slots;
    ASSERT_TRUE(j.load_layout("slots", &slots));
    int lines = 0;
    for (const layout_check::Element &e : slots.elements)
        if (e.kind == "text" && e.text == "Failed") {
            lines++;
            EXPECT_GE(e.letter, LEGIBLE) << layout_check::describe(e);
        }
    EXPECT_EQ(lines, 8);
    // Each slot's button (the one holding the retry icon) against the line over it, which is gone
    // where it is not drawn.
    int fading = 0, gone = 0;
    for (int i = 1; i <= STEPS; i++) {
        layout_check::Dump d;
        ASSERT_TRUE(j.load_layout("drag" + std::to_string(i), &d));
        for (const layout_check::Element &b : d.elements) {
            if (b.kind != "button" || b.fixed) continue;
            bool play = false;
            for (const layout_check::Element &icon : d.elements)
                play = play || (icon.kind == "icon" && icon.text == "icon 545" && layout_check::contains(b, icon));
            if (!play) continue;
            float line = 0;
            for (const layout_check::Element &t : d.elements)
                if (t.kind == "text" && t.text == "Failed" && t.y < b.y &&
                    std::fabs(b.x + b.w / 2 - (t.x + t.w / 2)) < 2)
                    line = t.colour[3];
            fading += b.colour[3] > 0.1f && b.colour[3] < 0.9f;
            gone += i == STEPS && b.colour[3] == 0;
            EXPECT_NEAR(line, 0.75f * b.colour[3], 0.02f) << "drag " << i << ": " << layout_check::describe(b);
        }
    }
    EXPECT_GT(fading, 0) << "the drag shows the slots fading";
    EXPECT_EQ(gone, 8) << "and at its end gone under the tab bar";
}

// A server that fails to give opponents, by an error, a broken reply or a cut connection, leaves
// the eight slots agreeing with its message: each says "Failed" over a button that asks again, not
// "Connecting..." over a Play that does nothing. A tap on one asks the server at once, the slots
// connecting meanwhile (on a small phone in letters a player reads), before the back-off would
// have asked. A reply that stops the battles for this version leaves them failed with no button.
TEST(Journey, ABattleServerThatFailsLeavesEverySlotSayingSoOverARetry) {
    struct Case {
        const char *name, *reply;
        Fault fault;
        bool retry;
        const char *then;  // the reply after the first, null: the same
    } cases[] = {
        {"error", R"({"error": {"type": "server-error"}})", Fault::none, true, nullptr},
        {"cut", "", Fault::cut, true, nullptr},
        {"answered", R"({"error": {"type": "server-error"}})", Fault::none, true, CHALLENGES},
        {"stopped", R"({"error": {"type": "update-required"}})", Fault::none, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestTestServer server;
        server.set_token("");
        server.set_reply("/arcadechallenges", c.then ? c.then : c.reply);
        if (c.then) server.push_reply("/arcadechallenges", c.reply);
        server.set_fault("/arcadechallenges", c.fault);
        journey::Journey j(std::string("battle_") + c.name);
        j.set_window(568, 320);
        j.extra_args = "--server " + server.url();
        j.wait(200);
        j.tap_button(menu_tab_button(MENU_TAB_BATTLE), 40);
        j.layout("failed");
        if (c.retry) {
            j.tap_button(9, 3);  // the slots turn to search on the third tick
            j.layout("retrying");
        }
        j.wait(20);  // the first failure's retry lies two seconds ahead
        j.layout("after");
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        auto count = [&](const std::string &screen, const std::string &kind, auto match) {
            layout_check::Dump d;
            int n = 0;
            if (j.load_layout(screen, &d))
                for (const layout_check::Element &e : d.elements)
                    n += e.kind == kind && layout_check::shown(d, e) && match(e);
            return n;
        };
        auto connecting = [](const layout_check::Element &e) { return e.text.find("Connect") == 0; };
        auto failed = [](const layout_check::Element &e) { return e.text == "Failed"; };
        auto play = [](const layout_check::Element &e) { return e.text == "icon 526"; };
        auto again = [](const layout_check::Element &e) { return e.text == "icon 545"; };
        // The failure's message, in the box (a button) and its text.
        auto message = [](const layout_check::Element &e) {
            return e.text == "Server error" || e.text.find("Failed to find") == 0;
        };
        EXPECT_EQ(count("failed", "text", failed), 8);
        EXPECT_EQ(count("failed", "text", connecting), 0);
        EXPECT_EQ(count("failed", "icon", play), 0);
        EXPECT_EQ(count("failed", "icon", again), c.retry ? 8 : 0);
        EXPECT_EQ(server.requests("/arcadechallenges").size(), c.retry ? 2u : 1u);
        EXPECT_EQ(count("failed", "text", message), c.retry ? 1 : 0);
        if (!c.retry) continue;
        // The retry takes down the message it answers; one that answers leaves none.
        EXPECT_EQ(count("retrying", "text", message) + count("retrying", "button", message), 0);
        if (c.then) EXPECT_EQ(count("after", "text", message) + count("after", "button", message), 0);
        if (c.then) EXPECT_EQ(count("after", "text", failed), 0);
        EXPECT_EQ(count("retrying", "text", failed), 0);
        EXPECT_EQ(count("retrying", "icon", again), 0);
        EXPECT_EQ(count("retrying", "text", [](const layout_check::Element &e) {
                      return e.text.find("Connect") == 0 && e.letter >= LEGIBLE;
                  }),
                  8);
    }
}
