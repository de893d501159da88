// The daily challenge on a fixture table: day numbers across a year, the day record, a clock that
// goes back, counting and streaks, the countdown text, and the milestone bonus with its deadline.
#include <gtest/gtest.h>

#include "saved_screen.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "../world/storage_fixture.h"
#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/confetti.h"
#include "engine/tween.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/reward.h"

namespace {

// 2024-06-10 is day 74 of the cycle.
const int JUNE_10_0900 = 1718010000, DAY = 86400;

DailyRow fixture[DAILY_DAYS];

void fill_fixture() {
    for (int d = 0; d < DAILY_DAYS; d++) {
        DailyRow &r = fixture[d];
        snprintf(r.game, sizeof r.game, "E%015X", d);
        bool even = d % 2 == 0;
        r.kind[0] = even ? 2 : 1;
        r.kind[1] = 1;
        r.kind[2] = 4;
        r.level[0] = even ? 0 : -1;
        r.level[1] = 1;
        r.level[2] = 2;
        r.target[0] = even ? 500 : 2;
        r.target[1] = -1;
        r.target[2] = 30;
        r.gems[0] = 1;
        r.gems[1] = even ? 2 : 1;
        r.gems[2] = even ? -1 : 3;
        r.author = "Ada";
    }
}

class Daily : public StorageTest {
  protected:
    SavedScreen saved_screen;
    std::string saved_tz;
    void SetUp() override {
        const char *tz = getenv("TZ");
        saved_tz = tz ? tz : "";
        setenv("TZ", "UTC", 1);
        tzset();
        StorageTest::SetUp();
        screen_reset();  // the messages are laid out on the start-up screen, whatever an earlier test set
        fill_fixture();
        daily_rows = fixture;
        write_db(doc("db"), "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"w\":[],\"c\":{},\"f\":[]}");
        db_open();
        button_init();
        tween_reset_all();
        library_reset();
        msgbox_reset();
        daily_init();
        selected_game = -1;
        gems = -1;  // offline: the balance was never read
        stars = crowns = 0;
        setting_notify_daily = 0;
        tick_count = 600;
        app_state = APP_STATE_MENU;
    }
    void TearDown() override {
        saved_screen.restore();
        confetti_stop();  // the collected bonus started it
        daily_rows = daily_table;
        StorageTest::TearDown();
        if (saved_tz.empty()) unsetenv("TZ");
        else setenv("TZ", saved_tz.c_str(), 1);
        tzset();
    }
    // One 60-tick update of the Arcade tab at the given trusted time.
    void update_at(int time) {
        trusted_time = time;
        tick_count = (tick_count / 60 + 1) * 60;
        daily_update();
    }
    static cJSON *record() { return db_nodes.c ? db_nodes.c->child : nullptr; }
    static void mark_done(int item) {
        cJSON *items = record()->child;
        cJSON_AddNumberToObject(cJSON_GetArrayItem(items, item), "d", 1);
        daily_card_text();  // as the return from play does
    }
    static int stored(const char *key) { return (int)db_get_number(progress_db, key, -1); }
};

TEST_F(Daily, DayNumbersAcrossAYear) {
    const struct {
        const char *date;
        int day;
    } cases[] = {{"20220329", 0}, {"20220330", 1}, {"20230329", 0}, {"20230328", 364}, {"20220328", 364},
                 {"20240610", 74}};
    for (const auto &c : cases) EXPECT_EQ(daily_day_index(c.date), c.day) << c.date;
}

TEST_F(Daily, AnOfflinePlayerStillGetsTheDaysGame) {
    update_at(JUNE_10_0900);
    ASSERT_EQ(daily_state.day_index, 74);
    ASSERT_NE(record(), nullptr);
    EXPECT_STREQ(record()->string, "2024061020220329");
    cJSON *items = record()->child;
    EXPECT_STREQ(items->string, fixture[74].game);
    ASSERT_EQ(cJSON_GetArraySize(items), 2);  // the third challenge does not exist on even days
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(items, 0), "g", -1), 500);
    EXPECT_EQ(db_get_child(cJSON_GetArrayItem(items, 1), "g"), nullptr);
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(items, 1), "p", -1), 2);
    EXPECT_STREQ(daily_state.card_text, "Score points to earn 3");
    EXPECT_STREQ(daily_state.more_text, "More by Ada");
    // Without the trusted clock nothing is chosen.
    daily_init();
    trusted_time = -1;
    tick_count = 1200;
    daily_update();
    EXPECT_EQ(daily_state.day_index, -1);
    EXPECT_STREQ(daily_state.card_text, "Connecting...");
}

TEST_F(Daily, CardTextsByTheFirstKind) {
    const struct {
        int kind, level;
        const char *text;
    } cases[] = {{1, -1, "Complete levels to earn 3"}, {1, 2, "Play levels to earn 3"},
                 {2, 0, "Score points to earn 3"},     {3, 0, "Beat scores to earn 3"},
                 {4, 0, "Be fast to earn 3"},          {5, 0, "Survive to earn 3"}};
    for (const auto &c : cases) {
        fixture[74].kind[0] = (int8_t)c.kind;
        fixture[74].level[0] = (int8_t)c.level;
        daily_state.day_index = -1;
        update_at(JUNE_10_0900);
        EXPECT_STREQ(daily_state.card_text, c.text);
    }
}

TEST_F(Daily, ARecordDatedTomorrowIsKeptAndTheClockNeverGoesBack) {
    update_at(JUNE_10_0900 + DAY);
    ASSERT_EQ(daily_state.day_index, 75);
    mark_done(0);
    // The clock goes back a day: the selected day and its done marks stay.
    daily_init();
    update_at(JUNE_10_0900);
    EXPECT_EQ(daily_state.day_index, 75);
    EXPECT_STREQ(daily_state.today, "20240611");
    EXPECT_STREQ(record()->string, "2024061120220329");
    EXPECT_EQ(daily_state.done_mask, 1);
    // When the clock reaches that day nothing changes; the day after gets a new record.
    update_at(JUNE_10_0900 + DAY);
    EXPECT_EQ(daily_state.done_mask, 1);
    update_at(JUNE_10_0900 + 2 * DAY);
    EXPECT_EQ(daily_state.day_index, 76);
    EXPECT_STREQ(record()->string, "2024061220220329");
    EXPECT_EQ(daily_state.done_mask, 0);
}

TEST_F(Daily, CountsStreaksAndFullDays) {
    int t = JUNE_10_0900 + DAY;  // day 75: three challenges
    update_at(t);
    mark_done(0);
    update_at(t + 60);
    EXPECT_EQ(stored("dc"), 1);
    EXPECT_EQ(stored("dtc"), 1);
    EXPECT_EQ(stored("ds"), 1);
    EXPECT_EQ(stored("dh"), 0);
    // Two more in separate plays the same day: counted, the streak once, the full day once.
    mark_done(1);
    update_at(t + 120);
    mark_done(2);
    update_at(t + 180);
    update_at(t + 240);
    EXPECT_EQ(stored("dc"), 3);
    EXPECT_EQ(stored("dtc"), 3);
    EXPECT_EQ(stored("ds"), 1);
    EXPECT_EQ(stored("dh"), 1);
    EXPECT_EQ(stored("dhtc"), 1);
    EXPECT_STREQ(daily_state.clock_text, "New challenge in 14h 55m 59s");
    // The next day the streak grows.
    update_at(t + DAY);
    mark_done(0);
    update_at(t + DAY + 60);
    EXPECT_EQ(stored("ds"), 2);
    EXPECT_EQ(stored("dc"), 4);
    // A whole day missed: the streak is gone at the next day change.
    update_at(t + 3 * DAY);
    EXPECT_EQ(stored("ds"), 0);
    EXPECT_EQ(stored("dc"), 4);
}

// A challenge the reward panel pays is counted there and saved with its mark: a kill before the
// player is back in the menu loses neither.
TEST_F(Daily, AChallengeThePanelPaysIsSavedCountedWithItsMark) {
    update_at(JUNE_10_0900 + DAY);
    selected_game = library_add_entry(GAME_KIND_DAILY, daily_rows[daily_state.day_index].game);
    ASSERT_GE(selected_game, 0);
    reward_clear_challenges();
    reward_reset_panel();
    daily_build_challenges(selected_game);
    reward_add_line("Complete Level 2", REWARD_GEMS, 1, 0, 2, 1);
    reward_start_panel();
    reward_on_gems_reply(5);  // the server confirmed the balance
    reward_apply_line(0);
    cJSON *disk = db_read_file(doc("db").c_str());
    cJSON *day = db_get_child(disk, "c") ? db_get_child(disk, "c")->child : nullptr;
    cJSON *items = day ? day->child : nullptr;
    EXPECT_EQ(db_get_number(cJSON_GetArrayItem(items, 1), "d", 0), 1);
    EXPECT_EQ(db_get_number(disk, "dc", 0), 1);
    EXPECT_EQ(db_get_number(disk, "ds", 0), 1);
    cJSON_Delete(disk);
    // The menu's own count afterwards finds nothing new.
    selected_game = -1;
    update_at(JUNE_10_0900 + DAY + 60);
    EXPECT_EQ(stored("dc"), 1);
}

TEST_F(Daily, TheLastSecondOfTheDay) {
    update_at(1718063998);  // 23:59:58
    EXPECT_STREQ(daily_state.clock_text, "Ends in 1s");
    update_at(1718063999);  // 23:59:59
    EXPECT_STREQ(daily_state.clock_text, "Wait for it...");
}

TEST_F(Daily, DaysApart) {
    const struct {
        int now, earlier;
        bool apart;
    } cases[] = {
        {JUNE_10_0900, JUNE_10_0900 - 3600, false},   // same day
        {JUNE_10_0900, JUNE_10_0900 - 10 * 3600, true},  // 23:00 the day before
        {JUNE_10_0900, JUNE_10_0900 - 2 * DAY, true},
        {JUNE_10_0900, JUNE_10_0900 + 10, false},     // earlier lies ahead
        {JUNE_10_0900, 0, true},
        {JUNE_10_0900 - 31 * DAY, JUNE_10_0900 - 31 * DAY - 10, false},
    };
    for (const auto &c : cases) EXPECT_EQ(daily_days_apart(c.now, c.earlier), c.apart) << c.now << " " << c.earlier;
}

TEST_F(Daily, ChallengesOfTheDayPayGems) {
    update_at(JUNE_10_0900 + DAY);
    mark_done(1);
    reward_clear_challenges();
    daily_build_challenges(0);
    ASSERT_EQ(reward_challenge_count(), 3);
    EXPECT_EQ(level_challenges[0].kind, 1);
    EXPECT_EQ(level_challenges[0].level, -1);
    EXPECT_EQ(level_challenges[0].target, 2);
    EXPECT_EQ(level_challenges[1].done, 1);
    EXPECT_EQ(level_challenges[2].kind, 4);
    EXPECT_EQ(level_challenges[2].amount, 3);
    EXPECT_EQ(level_challenges[2].reward_kind, REWARD_GEMS);
    EXPECT_EQ(level_challenges[2].key, -1);
}

TEST_F(Daily, ASilentCloudNeverLocksTheBonusWait) {
    db_set_number(progress_db, "ds", 7);
    daily_load_counters();
    daily_request_bonus(25, 245);
    EXPECT_EQ(app_state, APP_STATE_BONUS_WAIT);
    msgbox_hide();  // the cloud says nothing at all
    for (int i = 0; i < DAILY_BONUS_TICKS; i++) {
        daily_tick_bonus_wait();
        tick_count++;
    }
    EXPECT_EQ(app_state, APP_STATE_BONUS_WAIT);
    daily_tick_bonus_wait();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_STREQ(msgbox_text, "Could not contact servers. Offline?");
    // A balance arriving after the wait gave up pays nothing.
    daily_grant_bonus(100);
    EXPECT_EQ(gems, -1);
    EXPECT_EQ(stored("ds"), 7);
}

TEST_F(Daily, AFailedReadEndsTheWaitAtOnce) {
    daily_request_bonus(25, 245);  // not signed in: the claim fails with 1030
    ASSERT_EQ(msgbox_type, 1030);
    daily_tick_bonus_wait();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_STREQ(msgbox_text, "Could not contact servers. Offline?");
}

// The server pays the bonus; the balance it answers with already holds it.
TEST_F(Daily, CollectingTheStreakShowsTheServersBalance) {
    db_set_number(progress_db, "ds", 7);
    daily_load_counters();
    daily_request_bonus(25, 245);
    msgbox_hide();
    daily_grant_bonus(65);
    EXPECT_EQ(gems, 65);
    EXPECT_EQ(stored("ds"), 0);
    EXPECT_EQ(daily_counters.streak_days, 0);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(daily_state.bonus_deadline, -1);
}

TEST_F(Daily, ClosingTheDailyDetailTakesTheNewCounts) {
    update_at(JUNE_10_0900);
    daily_state.entry = 3;
    db_set_number(progress_db, "dc", 5);
    db_set_number(progress_db, "ds", 2);
    menu_dirty = 0;
    daily_on_detail_closed(2);  // another game: nothing
    EXPECT_EQ(daily_counters.challenges, 0);
    EXPECT_EQ(menu_dirty, 0);
    daily_on_detail_closed(3);
    EXPECT_EQ(daily_counters.challenges, 5);
    EXPECT_EQ(daily_counters.streak_days, 2);
    EXPECT_EQ(buttons[240].anim_dir, 1);
    EXPECT_EQ(buttons[243].anim_dir, 1);
    EXPECT_EQ(buttons[246].anim_dir, 0);
    EXPECT_EQ(menu_dirty, 1);
}

}  // namespace
