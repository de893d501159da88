// The Battle page: the wheel's metrics, its snap and click, the slot buttons and the crown meter.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/scroll.h"
#include "menus/menu.h"
#include "online/battle.h"

namespace {

class BattlePage : public ::testing::Test {
protected:
    void SetUp() override {
        scroll_reset_all();
        battle_wheel_scroll = -1;
        crowns = 0;
        battle_init();
        screen_width = 640;
        screen_height = 360;
        screen_aspect = screen_height / screen_width;
        tab_width = 28;
        menu_view_height = 20;
        current_tab = MENU_TAB_BATTLE;
        tick_count = 1000;
        battle_layout_arena_list();
    }
    void TearDown() override { current_tab = 0; }
};

TEST_F(BattlePage, WheelMetricsFollowTheAspectWithinTheirClamps) {
    struct Case {
        float aspect, scale, spacing;
    } cases[] = {{0.2f, 0.3f, 11.52f}, {0.5f, 0.4f, 11.52f}, {0.7f, 0.56f, 9.6f * 0.8f / 0.7f},
                 {1.0f, 0.8f, 9.6f}, {16 / 9.0f, 1, 9.6f}, {3, 1, 9.6f}};
    for (const Case &c : cases) {
        screen_aspect = c.aspect;
        battle_layout_arena_list();
        EXPECT_NEAR(battle_wheel_scale, c.scale, 1e-5) << c.aspect;
        EXPECT_NEAR(battle_wheel_spacing, c.spacing, 1e-4) << c.aspect;
        EXPECT_GE(battle_wheel_scale, 0.3f);
        EXPECT_LE(battle_wheel_scale, 1);
    }
    EXPECT_FLOAT_EQ(scroll_get_max(battle_wheel_scroll), 28 * battle_wheel_scale * battle_wheel_spacing / battle_wheel_ratio);
    // Rows out of range are clamped before the position is computed.
    EXPECT_FLOAT_EQ(battle_arena_wheel_position(-4), 0);
    EXPECT_FLOAT_EQ(battle_arena_wheel_position(99), battle_arena_wheel_position(26));
}

TEST_F(BattlePage, AFlingLandsOnTheArenaNearestValuePlusTenVelocities) {
    float u = battle_wheel_spacing * battle_wheel_scale / battle_wheel_ratio;
    touch_x = 0;
    battle_wheel_drag_begin();
    // Drag the wheel left by 3.4 arenas in steps: the value follows the finger.
    for (int i = 1; i <= 10; i++) {
        touch_x = -0.34f * u * i;
        battle_wheel_drag_move();
    }
    float v = scroll_get_value(battle_wheel_scroll);
    EXPECT_NEAR(v, 3.06f * u, 0.01f * u);  // the first move only starts the drag
    battle_wheel_drag_end();
    float velocity = scroll_get_velocity(battle_wheel_scroll);
    int expected = (int)lroundf((v + 10 * velocity) / u);
    EXPECT_EQ(battle_wheel_focus, expected);
    EXPECT_FLOAT_EQ(scroll_get_min(battle_wheel_scroll), battle_arena_wheel_position(expected));
    EXPECT_FLOAT_EQ(scroll_get_max(battle_wheel_scroll), battle_arena_wheel_position(expected));
}

TEST_F(BattlePage, PassingAnArenaBandClicksOnce) {
    float u = battle_wheel_spacing * battle_wheel_scale / battle_wheel_ratio;
    battle_wheel_last_value = 0;
    int clicks = 0;
    // Move from arena 0 to arena 3 in small steps: one click per band entered (1, 2, 3).
    for (int i = 1; i <= 300; i++) {
        scroll_set_range(battle_wheel_scroll, -1e6f, 1e6f, 0, 0);
        scroll_stop(battle_wheel_scroll);
        scroll_set_value(battle_wheel_scroll, 0, 3 * u * i / 300);
        clicks += battle_wheel_tick();
    }
    EXPECT_EQ(clicks, 3);
    // Standing still makes no sound.
    EXPECT_EQ(battle_wheel_tick(), 0);
}

TEST_F(BattlePage, BeforeTheServerTimeEverySlotIsAnInertPlayIcon) {
    for (int k = 0; k < BATTLE_SLOT_COUNT; k++) battle_slots[k].state = k % 2 ? BATTLE_WAITING : BATTLE_READY;
    battle_fetch_state = BATTLE_FETCH_CLOCK;
    battle_build_page(280);
    for (int k = 0; k < BATTLE_SLOT_COUNT; k++) {
        EXPECT_EQ(buttons[9 + k].state, 2) << k;
        EXPECT_EQ(buttons[9 + k].icon, 526);
        EXPECT_FLOAT_EQ(buttons[9 + k].text_scale, 0.55f);
        EXPECT_EQ(buttons[17 + k].state, 0);
    }
    // With the clock known: waiting slots show their gem price, the others an active Play.
    battle_fetch_state = BATTLE_FETCH_READY;
    trusted_time = 1000000;
    battle_slots[1].unlock_time = trusted_time + 3600;  // 6 gems
    battle_slots[3].unlock_time = trusted_time;         // less than a second: 0
    battle_slots[2].state = BATTLE_CONFIRM;
    battle_build_page(280);
    EXPECT_EQ(buttons[9].state, 3);
    EXPECT_EQ(buttons[17 + 1].state, 3);
    EXPECT_STREQ(buttons[17 + 1].label, "6");
    EXPECT_STREQ(buttons[17 + 3].label, "0");
    EXPECT_STREQ(buttons[17 + 2].label, "OK");
    EXPECT_EQ(buttons[9 + 2].state, 0);
    trusted_time = -1;
}

TEST_F(BattlePage, SlotsStandInOneRowInLandscapeAndTwoInPortrait) {
    battle_build_page(280);
    for (int k = 1; k < BATTLE_SLOT_COUNT; k++) {
        EXPECT_FLOAT_EQ(battle_slot_positions[k][2], battle_slot_positions[0][2]);
        EXPECT_GT(battle_slot_positions[k][0], battle_slot_positions[k - 1][0]);
    }
    screen_width = 360;
    screen_height = 640;
    battle_build_page(560);
    EXPECT_FLOAT_EQ(battle_slot_positions[4][0], battle_slot_positions[0][0]);
    EXPECT_FLOAT_EQ(battle_slot_positions[0][2] - battle_slot_positions[4][2], 12.5f);
}

TEST_F(BattlePage, TheCrownMeterCountsToTheNewCrownsAndShowsTopArenaPercent) {
    struct Case {
        int crowns;
        const char *label;
        float progress;
    } cases[] = {{0, "0%", 0}, {250, "50%", 0.5f}, {2499, "99%", 0.99f}, {2500, "100%", 1}, {2530, "130%", 1}};
    for (const Case &c : cases) {
        crowns = battle_crowns_at_start = c.crowns;
        battle_meter_value = (float)c.crowns;
        battle_meter_start_tick = -1;
        battle_update_crown_meter();
        EXPECT_STREQ(buttons[8].label, c.label) << c.crowns;
        EXPECT_FLOAT_EQ(buttons[8].progress, c.progress) << c.crowns;
    }
    // A win of 30 crowns from 100: 10 ticks per crown, halfway after 150 ticks.
    battle_crowns_at_start = 100;
    battle_meter_value = 100;
    crowns = 130;
    battle_meter_start_tick = tick_count;
    tick_count += 150;
    battle_update_crown_meter();
    EXPECT_FLOAT_EQ(battle_meter_value, 115);
    tick_count += 151;
    battle_update_crown_meter();
    EXPECT_FLOAT_EQ(battle_meter_value, 130);
    EXPECT_EQ(battle_meter_start_tick, -1);
    EXPECT_EQ(battle_crowns_at_start, 130);
    EXPECT_STREQ(buttons[8].label, "30%");
}

}  // namespace
