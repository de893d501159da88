// Journey: the day's challenge from the Arcade tab's card. Its three levels are won by the stick,
// the day completes the player's seventh day in a row, and the streak's bonus is collected on the
// server.
#include "journeys/journey.h"
#include "journeys/seed.h"

namespace {

const int STREAK_BONUS = 25;

// A player who played a daily challenge every day of the last six, the last one yesterday.
void seed_streak(cJSON *db) {
    db_set_number(db, "ds", 6);
    db_set_number(db, "dct", journey::CLOCK - 86400);
}

// The stick on the left of the screen pushed right, the finger held until the box is surely past
// the gate and the level-end panel is up.
void push_right_and_go_on(journey::Journey &j) {
    j.drag_hold(120, 270, 300, 270, 2, 480, 90);
}

}  // namespace

TEST(Journey, DailyChallengeStreakAndBonus) {
    journey::Journey j("daily");
    journey::seed_progress(j.docs, seed_streak);
    // The server paid one of the day's challenges on each of those six days.
    std::string uid = journey::seed_email_player(j.docs, "sam@example.com");
    for (int day = 1; day <= 6; day++) {
        char date[16];
        util_format_date(date, journey::CLOCK - day * 86400);
        journey::server_sql(j.docs, util_format("INSERT INTO grants(uid, what, at) VALUES('%s', 'daily/%.8s/0', %.0f);",
                                                uid.c_str(), date, journey::CLOCK - day * 86400.0));
    }
    j.wait(180);
    j.tap(392, 310, 300);  // Arcade: the day is chosen once the clock and the balance are known
    j.shot("card");
    j.tap_box(journey::page_box(PAGE_DAILY, 0), 150);  // the day's box on the card
    j.shot("detail");
    j.tap_button(DB_PLAY, 160);
    push_right_and_go_on(j);
    j.tap(320, 310, 160);  // Next Level
    push_right_and_go_on(j);
    j.tap(320, 310, 160);  // Next Level
    push_right_and_go_on(j);
    j.shot("won");
    j.tap(320, 310, 160);  // Complete: back to the detail
    j.tap(180, 310, 240);  // Back: the detail closes and the day's counts rise
    j.shot("done");
    j.drag_hold(320, 250, 320, 120, 6, 30, 110);  // up to the milestone rows, no fling
    j.shot("streak");
    j.tap(320, 227, 120);  // Collect the streak's bonus
    j.shot("collected");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    // Today's record: every challenge done, under today's date and the table's start.
    cJSON *c = cJSON_GetObjectItem(db, "c");
    ASSERT_TRUE(cJSON_IsObject(c) && c->child);
    EXPECT_STREQ(c->child->string, "2027011520220329");
    cJSON *items = c->child->child;
    ASSERT_TRUE(cJSON_IsArray(items));
    int gems_won = 0;
    for (cJSON *item = items->child; item; item = item->next) {
        EXPECT_EQ(db_get_number(item, "d", 0), 1) << cJSON_PrintUnformatted(item);
        gems_won += (int)db_get_number(item, "p", 0);
    }
    EXPECT_EQ(cJSON_GetArraySize(items), 3);
    EXPECT_EQ(gems_won, 6);
    // Three challenges counted, one fully done day, and the seventh day's streak paid and reset.
    EXPECT_EQ(db_get_number(db, "dc", -1), 3);
    EXPECT_EQ(db_get_number(db, "dtc", -1), 3);
    EXPECT_EQ(db_get_number(db, "dh", -1), 1);
    EXPECT_EQ(db_get_number(db, "dhtc", -1), 1);
    EXPECT_EQ(db_get_number(db, "ds", -1), 0);
    double counted = db_get_number(db, "dct", -1);
    EXPECT_TRUE(counted > journey::CLOCK && counted < journey::CLOCK + 120) << (long long)counted;  // today, during the run
    cJSON_Delete(db);
    EXPECT_EQ(journey::server_gold(j.docs), gems_won + STREAK_BONUS);
}
