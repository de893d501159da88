// The Battle page: the wheel's metrics, its snap and click, the slot buttons and the crown meter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/scroll.h"
#include "menus/menu.h"
#include "online/battle.h"
#include "online/rest.h"
#include "world/object.h"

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
    void TearDown() override {
        current_tab = 0;
        rest_set_base_url("");
    }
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

// The device turned under the wheel: a drag it cut short (the touch gone without a lift) goes
// back to the arena the wheel stood on, and a wheel at rest stays on its arena, each where the
// turned screen places it, through every layout the turn brings; where the same drag lifted
// flings the wheel on by a few arenas.
TEST_F(BattlePage, AfterATurnTheWheelStandsOnItsArena) {
    struct Case {
        const char *name;
        bool drag, lifted;
    } cases[] = {{"a drag lifted", true, true}, {"a drag the turn cut short", true, false}, {"at rest", false, false}};
    int state = app_state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen_width = 640, screen_height = 360;
        screen_aspect = screen_height / screen_width;
        tab_width = 28;
        battle_layout_arena_list();
        battle_focus_arena(2, 1);
        if (c.drag) {
            float u = battle_wheel_spacing * battle_wheel_scale / battle_wheel_ratio;
            touch_down = 1, touch_cancelled = 0, touch_x = 0;
            menu_start_strip_drag(-1);
            ASSERT_EQ(app_state, APP_STATE_MENU_DRAG_STRIP);
            for (int i = 1; i <= 10; i++) {
                touch_x = -0.34f * u * i;
                ASSERT_TRUE(menu_tick_strip_drag());
                battle_wheel_tick();
            }
            ASSERT_GT(scroll_get_value(battle_wheel_scroll), battle_arena_wheel_position(4)) << "the wheel followed the finger";
        }
        if (!c.lifted) {
            // Turned upright, the screen is laid out (the menu's tabs narrower), and the tick
            // after it is told the touch went.
            screen_width = 360, screen_height = 640;
            screen_aspect = screen_height / screen_width;
            tab_width = 20;
            battle_layout_arena_list();
        }
        if (c.drag) {
            touch_down = 0;
            touch_released = (uint8_t)c.lifted;
            touch_cancelled = (uint8_t)!c.lifted;
            EXPECT_FALSE(menu_tick_strip_drag());
            EXPECT_EQ(app_state, APP_STATE_MENU);
            touch_released = touch_cancelled = 0;
        }
        for (int i = 0; i < 5; i++) battle_wheel_tick();
        if (!c.lifted) battle_layout_arena_list();  // the window's own size event lays it out again
        for (int i = 0; i < 300; i++) battle_wheel_tick();
        if (c.lifted) EXPECT_GE(battle_wheel_focus, 5);
        else EXPECT_EQ(battle_wheel_focus, 2);
        EXPECT_NEAR(scroll_get_value(battle_wheel_scroll), battle_arena_wheel_position(battle_wheel_focus), 0.01f)
            << "the wheel rests off its arena";
        EXPECT_EQ(battle_wheel_centre(), battle_wheel_focus);
    }
    app_state = state;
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
    // A server is named: the slots wait for its clock, they are not offline.
    ASSERT_TRUE(rest_set_base_url("http://127.0.0.1:9"));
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

TEST_F(BattlePage, TheCrownMeterStandsInTheMiddleOfTheSlots) {
    const float sizes[2][2] = {{640, 360}, {360, 640}};
    for (const auto &size : sizes) {
        screen_width = size[0];
        screen_height = size[1];
        screen_aspect = screen_height / screen_width;
        battle_build_page(screen_height - 80);
        int last = screen_width > screen_height ? 7 : 3;  // the last slot of the first row
        float slots_middle = 0.5f * (buttons[9].rect[0] + buttons[9 + last].rect[2]);
        EXPECT_NEAR(0.5f * (buttons[8].rect[0] + buttons[8].rect[2]), slots_middle, 0.01f) << size[0];
        EXPECT_FLOAT_EQ(buttons[8].rect[2] - buttons[8].rect[0], 200);
    }
}

// Only arenas near the screen stand on the wheel; a locked one has no twin; an open detail
// hides them all.
TEST_F(BattlePage, CardsOffTheScreenAndLockedTwinsAreHidden) {
    std::vector<ObjectInstance> objects(2 * BATTLE_ARENA_COUNT);
    ObjectInstance *saved_objects = menu_objects;
    int saved_count = menu_object_count;
    menu_objects = objects.data();
    menu_object_count = (int)objects.size();
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) {
        battle_arena_cards[n] = n;
        battle_arena_twins[n] = BATTLE_ARENA_COUNT + n;
    }
    // 640 x 360: arenas 5.184 units apart, shown from -0.75 x 28 to 28 units about the centre.
    ASSERT_NEAR(battle_wheel_spacing * battle_wheel_scale, 5.184f, 1e-4f);
    scroll_set_range(battle_wheel_scroll, -1e6f, 1e6f, 0, 0);
    scroll_stop(battle_wheel_scroll);
    scroll_set_value(battle_wheel_scroll, 0, battle_arena_wheel_position(10));
    arena_level = 9;  // rows 0..11 unlocked
    app_state = APP_STATE_MENU;
    battle_wheel_tick();
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) {
        bool near = n >= 6 && n <= 15;
        EXPECT_EQ(objects[n].role, near ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER) << n;
        EXPECT_EQ(objects[BATTLE_ARENA_COUNT + n].role, near && n <= 11 ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER) << n;
    }
    app_state = 68;
    battle_wheel_tick();
    for (const ObjectInstance &o : objects) EXPECT_EQ(o.role, OBJECT_ROLE_OTHER);
    app_state = APP_STATE_MENU;
    for (int n = 0; n < BATTLE_ARENA_COUNT; n++) battle_arena_cards[n] = battle_arena_twins[n] = -1;
    menu_objects = saved_objects;
    menu_object_count = saved_count;
    arena_level = 0;
}

// The outline of a model is its surface pushed out by the margin; the black list is the white
// one inset by 30 on every side.
TEST_F(BattlePage, CardOutlinesFollowTheModelsSurface) {
    static uint8_t faces[6][512];
    auto fill = [](bool (*inside)(int, int, int)) {
        memset(faces, 0, sizeof faces);
        for (int z = 0; z < 8; z++)
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    if (inside(x, y, z))
                        for (int f = 0; f < 6; f++) faces[f][x + 8 * y + 64 * z] = 9;
    };
    std::vector<int16_t> outer(6 * 512 * 12), inner(6 * 512 * 12);
    const float centre[3] = {0.5f, 0.5f, 0.5f};
    // A full cube: six faces, corners at 460 and 430 about its centre.
    fill([](int, int, int) { return true; });
    ASSERT_EQ(battle_hull_quads(faces, centre, 60, outer.data(), (int)outer.size()), 6 * 12);
    ASSERT_EQ(battle_hull_quads(faces, centre, 30, inner.data(), (int)inner.size()), 6 * 12);
    for (int i = 0; i < 6 * 12; i++) {
        EXPECT_EQ(abs(outer[i]), 460) << i;
        EXPECT_EQ(abs(inner[i]), 430) << i;
    }
    // Steps: more faces, each inset corner 30 nearer the inside in every coordinate.
    fill([](int x, int y, int) { return x + y < 10; });
    int n = battle_hull_quads(faces, centre, 60, outer.data(), (int)outer.size());
    ASSERT_EQ(battle_hull_quads(faces, centre, 30, inner.data(), (int)inner.size()), n);
    EXPECT_GT(n, 6 * 12);
    EXPECT_EQ(n % 12, 0);
    for (int i = 0; i < n; i++) EXPECT_EQ(abs(outer[i] - inner[i]), 30) << i;
    // An empty model has no outline; a full list stops at its capacity.
    fill([](int, int, int) { return false; });
    EXPECT_EQ(battle_hull_quads(faces, centre, 60, outer.data(), (int)outer.size()), 0);
    fill([](int, int, int) { return true; });
    EXPECT_EQ(battle_hull_quads(faces, centre, 60, outer.data(), 20), 12);
}

}  // namespace
