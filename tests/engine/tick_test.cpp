#include <gtest/gtest.h>
#include "engine/scroll.h"

#include "world/editor/blockbar.h"
#include "world/editor/panel.h"
#include "saved_screen.h"

#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/render/shading.h"
#include "engine/tween.h"
#include "engine/levelview.h"
#include "engine/shell/shell.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/quest.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/weblink.h"
#include "runtime/physics/physics.h"
#include "runtime/script/controls.h"
#include "runtime/script/shop.h"
#include "world/object.h"

namespace {

// The tick alone, over a clean touch and play state.
class Tick : public ::testing::Test {
protected:
    void SetUp() override {
        app_state = 200;
        tick_count = play_tick_count = 0;
        playing = 0;
        memset(play_flags, 0, sizeof play_flags);
        memset(touch_slots, 0, sizeof touch_slots);
        touch_x = touch_y = 0;
        touch_down = touch_pressed = touch_released = touch_moved = moved_on_release = 0;
        press_tick = -1;
        screen_reset(400, 800);  // no screen class, margins or landscape of an earlier test
        editor_panel_build(nullptr);  // the keyboards lay out above the panel and the bar
        blockbar_layout();
        keyboard_init();
        button_init();
        msgbox_reset();
        tween_reset_all();
        overlay_init();
        camera.zoom = 1;
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(inverse_view_projection, identity, sizeof identity);
    }

    void finger(uint8_t raw, float x, float y) {
        touch_slots[0].raw = raw;
        touch_slots[0].x = x;
        touch_slots[0].y = y;
    }
};

// A ball free to fall in a physics world of its own, for the play tail.
class PlayTick : public Tick {
protected:
    int ball = -1;
    void SetUp() override {
        Tick::SetUp();
        object_table_init();
        physics_init();
        physics_create_world();
        ball = object_add();
        ObjectInstance &o = object_table.objects[ball];
        o.position[1] = 10;
        o.rotation[3] = 1;
        o.friction = 0.5f;
        o.volume = 1;
        o.contact_impulse = -1;
        physics_create_body(ball, o.position, o.rotation, 0, o.friction);
        const float size[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        physics_add_child_shape(ball, PHYSICS_KIND_SPHERE, size, offset, identity, 0);
        physics_add_to_world(ball);
        physics_set_mass(ball, 1);
        physics_update_aabbs();
        app_state = 0;
        playing = 1;
    }
    void TearDown() override {
        playing = 0;
        physics_destroy_body(ball);
        physics_destroy_world();
        object_table_free();
    }
    float body_height() {
        float p[3], q[4];
        physics_get_transform(ball, p, q);
        return p[1];
    }
};

TEST_F(Tick, ATapWithinOneFrameIsPressedThenReleased) {
    finger(3, 50, 60);  // began and ended between two ticks
    app_tick();
    EXPECT_TRUE(touch_pressed);
    EXPECT_TRUE(touch_down);
    EXPECT_FALSE(touch_released);
    EXPECT_EQ(press_tick, 0);
    EXPECT_EQ(press_x, 50);
    app_tick();
    EXPECT_FALSE(touch_pressed);
    EXPECT_FALSE(touch_down);
    EXPECT_TRUE(touch_released);
    EXPECT_FALSE(touch_moved);
    EXPECT_FALSE(moved_on_release);
    EXPECT_EQ(press_tick, -1);
    EXPECT_EQ(touch_slots[0].raw, 0);
    app_tick();
    EXPECT_FALSE(touch_released);
    EXPECT_EQ(touch_slots[0].phase, 0);
}

// A press becomes a drag once the finger has gone more than ten points from where it pressed (the
// platforms' usual slop), also when it goes there on the very tick it lifts.
TEST_F(Tick, APressIsADragPastTenPoints) {
    struct Case {
        float dx, dy;
        bool moved;
    };
    const Case cases[] = {{10, 0, false}, {10.01f, 0, true}, {0, -10, false}, {6, 8, false}, {6, 8.01f, true}};
    for (const Case &c : cases) {
        SetUp();
        finger(1, 100, 100);
        app_tick();
        finger(2, 100 + c.dx, 100 + c.dy);
        app_tick();
        EXPECT_EQ(touch_moved, c.moved) << c.dx << "," << c.dy;
        EXPECT_EQ(press_tick, 0);  // kept while held
        EXPECT_FLOAT_EQ(touch_dx, c.dx);
        // On the release tick the flag is already cleared and moved_on_release tells.
        finger(3, 100 + c.dx, 100 + c.dy);
        app_tick();
        EXPECT_FALSE(touch_moved);
        EXPECT_EQ(moved_on_release, c.moved);
        app_tick();
        EXPECT_FALSE(moved_on_release);
        // Moved that far only within the tick it lifts: a drag all the same.
        SetUp();
        finger(1, 100, 100);
        app_tick();
        finger(3, 100 + c.dx, 100 + c.dy);
        app_tick();
        EXPECT_EQ(moved_on_release, c.moved) << "lifted at " << c.dx << "," << c.dy;
    }
}

TEST_F(Tick, APickRayGoesThroughTheTouch) {
    finger(1, 200, 400);  // the centre of a 400 x 800 screen
    app_tick();
    EXPECT_FLOAT_EQ(touch_ray[0][2], -1);  // orthographic: near plane
    EXPECT_FLOAT_EQ(touch_ray[1][2], 1);
    EXPECT_FLOAT_EQ(touch_ray[0][0], 0);
    camera.zoom = 0.5f;
    inverse_view_projection[0] = 10;  // x scaled by 10, w = 2 everywhere
    inverse_view_projection[15] = 2;
    finger(2, 400, 0);  // top right corner
    app_tick();
    EXPECT_FLOAT_EQ(touch_ray[0][0], 5);
    EXPECT_FLOAT_EQ(touch_ray[0][1], 0.5f);
    EXPECT_FLOAT_EQ(touch_ray[0][2], 0);  // perspective: z 0
    EXPECT_FLOAT_EQ(touch_ray[1][2], 0.5f);
}

TEST_F(Tick, TheVoxelPainterHandsAKeyboardPressOverWithinTheTick) {
    keyboard_open(9);
    app_state = APP_STATE_BLOCK_IDLE;
    const KeyboardKey *ok = nullptr;
    for (int i = 0; i < keyboard_key_count; i++)
        if (keyboard_keys[i].code == KEY_OK) ok = &keyboard_keys[i];
    ASSERT_NE(ok, nullptr);
    finger(1, (ok->x0 + ok->x1) / 2, (ok->y0 + ok->y1) / 2);  // on the painter's OK key
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_BLOCK_KEYBOARD);
    EXPECT_EQ(keyboard_pressed_key(), KEY_OK);  // the keyboard saw the press in the same tick
    // A press off the keyboard goes to drawing and waits for the next tick.
    SetUp();
    keyboard_open(9);
    app_state = APP_STATE_BLOCK_IDLE;
    finger(1, 100, 10);
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_BLOCK_DRAW);
    EXPECT_EQ(keyboard_pressed_key(), 0);
    keyboard_close();
}

// The play tail steps the world once and then copies the bodies into the objects: after the
// tick the ball has fallen and its object stands where its body is.
TEST_F(PlayTick, PlayTailStepsPhysicsThenSyncsTheObjects) {
    app_tick();
    float y = body_height();
    EXPECT_LT(y, 10.0f) << "the world was not stepped";
    EXPECT_FLOAT_EQ(object_table.objects[ball].position[1], y) << "the object was not synced after the step";
    EXPECT_EQ(play_tick_count, 1);
    EXPECT_EQ(tick_count, 1);
    app_tick();
    EXPECT_LT(body_height(), y);
    EXPECT_EQ(play_tick_count, 2);
}

TEST_F(PlayTick, WhilePausedTheWorldStandsStill) {
    play_flags[1] = 1;
    object_table.objects[ball].position[1] = 42;  // not synced while paused
    app_tick();
    EXPECT_FLOAT_EQ(body_height(), 10.0f);
    EXPECT_FLOAT_EQ(object_table.objects[ball].position[1], 42.0f);
    EXPECT_EQ(play_tick_count, 0);
    EXPECT_EQ(tick_count, 1);
    play_flags[1] = 0;
}

// Each tail leaves its marks: the editor's forgets the panel's touched item and places the block
// bar; the menu's samples the tabs' scroll values. The camera takes its pending zoom in both.
TEST_F(Tick, EditorAndMenuTails) {
    const float unset = -12345;
    auto mark = [&] {
        touched_item = 3;
        bar_scroll_x = unset;
        tab_scroll_values[0] = unset;
        camera.distance = 20;
        camera.distance_change = 5;
    };
    mark();
    app_state = 0;
    app_tick();
    EXPECT_EQ(touched_item, -1);
    EXPECT_NE(bar_scroll_x, unset);
    EXPECT_EQ(tab_scroll_values[0], unset) << "the menu was updated in the editor";
    EXPECT_FLOAT_EQ(camera.distance, 25);
    EXPECT_EQ(camera.distance_change, 0);
    mark();
    app_state = APP_STATE_MENU;
    app_tick();
    EXPECT_NE(tab_scroll_values[0], unset);
    EXPECT_EQ(touched_item, 3) << "the editor's panel was updated in the menu";
    EXPECT_EQ(bar_scroll_x, unset) << "the block bar was updated in the menu";
    EXPECT_FLOAT_EQ(camera.distance, 25);
    touched_item = -1;
}

TEST_F(Tick, QueuedQuestBarsMoveOnInEveryState) {
    for (int state : {0, 37, (int)APP_STATE_MENU}) {
        SetUp();
        tween_reset_all();
        quest_init();
        quest_queue_bar(4, "World 2 ready to unlock!", "", 1, 1, 0, 1, 0);
        quest_show_bars();
        app_state = state;
        app_tick();
        EXPECT_EQ(quest_bars[0].state, 1) << state;
        EXPECT_STREQ(buttons[QUEST_BAR_BUTTON].label, "World 2 ready to unlock!") << state;
        quest_bar_count = quest_bar_shown = 0;
        buttons[QUEST_BAR_BUTTON].state = 0;
    }
}

TEST_F(Tick, StatesWithoutAHandlerRunOnlyTheTail) {
    // 33, 34, 36 and 49 move on in the play menu's update, not in a handler.
    const int states[] = {4, 13, 14, 32, 35, 40, 41, 42, 43, 44, 46, 48, 61, 67,
                          86, 88, 91, 93, 94, 105, 107, 200, -5};
    for (int state : states) {
        SetUp();
        app_state = state;
        app_tick();
        EXPECT_EQ(app_state_handler(state), nullptr) << state;
        EXPECT_EQ(app_state, state);
        EXPECT_EQ(tick_count, 1);
    }
}

TEST_F(Tick, EachHandledStateReachesItsHandler) {
    struct Case {
        int state;
        AppStateHandler handler;  // null: a few lines of the tick's own, checked by behaviour
    };
    const Case cases[] = {
        {0, levelview_tick}, {3, levelview_tick}, {12, levelview_tick}, {25, levelview_tick},
        {29, levelview_tick}, {15, nullptr}, {16, nullptr},
        {31, session_tick_camera_gesture}, {37, nullptr}, {38, nullptr},
        {39, nullptr}, {45, playmenu_tick_share}, {47, shop_poll_exchange},
        {53, daily_tick_bonus_wait}, {54, nullptr}, {55, nullptr},
        {56, nullptr}, {57, nullptr}, {59, news_tick_popup},
        {60, weblink_search_update_input}, {62, menu_tick_download_wait}, {63, nullptr},
        {64, menu_tick_close_detail}, {65, menu_tick_hide_ui}, {66, menu_tick_chest},
        {68, menu_tick_detail_idle}, {69, menu_tick_detail_touch}, {70, menu_tick_drag_detail},
        {71, menu_tick_vote_wait}, {72, menu_tick_report_confirm}, {73, menu_tick_report_wait},
        {74, menu_tick_moderation_confirm}, {75, menu_tick_moderation_wait}, {76, menu_tick_remove_confirm},
        {77, menu_tick_rename_game}, {78, menu_tick_edit_description}, {79, menu_tick_rename_level},
        {80, menu_tick_review_status_wait}, {81, menu_tick_open_publish}, {82, menu_tick_publish_dialog},
        {83, menu_tick_publish_wait}, {84, menu_tick_share}, {85, menu_tick_unpublish_wait},
        {87, menu_tick_zoom_level}, {89, menu_tick_level_start}, {90, menu_tick_return_zoom},
        {92, menu_tick_bridge_repair_wait}, {95, menu_tick_earnings_wait},
        {96, menu_tick_earnings_collect}, {97, menu_tick_sign_in_wait}, {98, menu_tick_account_merge},
        {99, menu_tick_sign_out_wait}, {100, menu_tick_nickname_edit}, {101, menu_tick_nickname_wait},
        {102, menu_tick_sync_wait}, {103, menu_tick_exit_confirm}, {104, menu_tick_intro},
        {106, menu_tick_moderator_disclaimer},
    };
    for (const Case &c : cases) {
        AppStateHandler h = app_state_handler(c.state);
        ASSERT_NE(h, nullptr) << "state " << c.state;
        if (c.handler) {
            EXPECT_EQ(h, c.handler) << "state " << c.state;
        }
    }
    for (int state : {4, 13, 14, 32, 33, 107, -1}) EXPECT_EQ(app_state_handler(state), nullptr) << state;
}

TEST_F(Tick, WaitingStatesReturnOnceTheFingerIsUp) {
    struct Case {
        int state, next;
    };
    const Case cases[] = {{17, 0}, {26, 18}, {30, 27}, {58, 52}};
    for (const Case &c : cases) {
        SetUp();
        app_state = c.state;
        finger(1, 10, 10);
        app_tick();
        EXPECT_EQ(app_state, c.state);
        finger(3, 10, 10);
        app_tick();
        EXPECT_EQ(app_state, c.next) << c.state;
    }
}

// The menu at rest on the You tab, and the middle of the Quest tab's button.
void menu_on_you_tab_quest_button(float *x, float *y) {
    app_state = APP_STATE_MENU;
    current_tab = MENU_TAB_YOU;
    menu_build_pages();
    button_animate();
    const float *r = buttons[menu_tab_button(MENU_TAB_QUEST)].screen_rect;
    *x = (r[0] + r[2]) / 2, *y = (r[1] + r[3]) / 2;
}

TEST_F(Tick, TheMenuTakesAPressAndATap) {
    float x, y;
    menu_on_you_tab_quest_button(&x, &y);
    finger(1, x, y);
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_MENU_TOUCH);
    finger(3, x, y);
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_MENU);  // the tap went to the menu's dispatcher
    EXPECT_EQ(current_tab, MENU_TAB_QUEST);
    current_tab = MENU_TAB_YOU;
    // A horizontal drag off any page header starts dragging the tabs (with the column at rest:
    // an earlier start-up may have left it gliding).
    SetUp();
    scroll_set_value(tab_scroll_views[MENU_TAB_YOU], 1, scroll_get_max(tab_scroll_views[MENU_TAB_YOU]));
    scroll_stop(tab_scroll_views[MENU_TAB_YOU]);
    app_state = APP_STATE_MENU;
    finger(1, 100, 500);
    app_tick();
    finger(2, 121, 500);
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_MENU_DRAG_TABS);
}

// A finger held on a tab's button while the device turns: the turn takes the touch away without
// a lift, for one tick the screen is told so, and the finger's later moves and lift press
// nothing. The same size again (a window event that changes nothing) keeps the touch.
TEST_F(Tick, ATouchHeldAcrossATurnGoesWithoutALift) {
    shell_touch_reset();
    shell_update_orientation(400, 800);
    float x, y;
    menu_on_you_tab_quest_button(&x, &y);
    shell_touch_began(5, x, y);
    app_tick();
    ASSERT_EQ(app_state, APP_STATE_MENU_TOUCH);
    shell_update_orientation(400, 800);
    app_tick();
    EXPECT_TRUE(touch_down) << "the same size took the touch away";
    EXPECT_FALSE(touch_cancelled);
    shell_update_orientation(800, 400);
    app_tick();
    EXPECT_FALSE(touch_down);
    EXPECT_FALSE(touch_released);
    EXPECT_TRUE(touch_cancelled);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    shell_touch_moved(5, x, y + 1);
    shell_touch_ended(5);
    for (int i = 0; i < 3; i++) app_tick();
    EXPECT_FALSE(touch_cancelled) << "told for more than one tick";
    EXPECT_FALSE(touch_down);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(current_tab, MENU_TAB_YOU) << "the lift after the turn tapped a tab";
    shell_touch_reset();
}

// A thumb on a level's stick while the device turns: the stick lets go, and the thumb's moves
// after the turn steer nothing until it is lifted and pressed again.
TEST_F(PlayTick, AStickHeldAcrossATurnLetsGo) {
    controls_init();
    auto tick = [] {
        script_controls[0].kind = CONTROL_JOYSTICK;
        script_controls[0].registration_tick = play_tick_count - 1;
        controls_active = 1;
        app_tick();
    };
    shell_touch_reset();
    shell_update_orientation(400, 800);
    shell_touch_began(7, 100, 600);
    tick();
    shell_touch_moved(7, 160, 600);
    tick();
    tick();
    ASSERT_TRUE(controls_is_pressed(0));
    ASSERT_GT(script_controls[0].offset[0], 0);
    shell_update_orientation(800, 400);
    tick();
    EXPECT_FALSE(controls_is_pressed(0)) << "the stick stayed held through the turn";
    EXPECT_EQ(script_controls[0].offset[0], 0);
    shell_touch_moved(7, 300, 300);
    tick();
    EXPECT_FALSE(controls_is_pressed(0)) << "the thumb's move after the turn took the stick";
    shell_touch_ended(7);
    tick();
    shell_touch_began(8, 100, 300);
    tick();
    EXPECT_TRUE(controls_is_pressed(0)) << "a new press takes the stick";
    shell_touch_ended(8);
    tick();
    controls_reset(0);
    shell_touch_reset();
    shell_update_orientation(400, 800);
}

TEST_F(Tick, LeavingALevelWaitsForTheFadeThenReturnsToTheMenu) {
    app_state = APP_STATE_LEAVE_TO_NEXT;
    playing = 1;
    overlay_darken(10);
    buttons[5].state = 3;  // a button of the level still shown
    app_tick();
    EXPECT_TRUE(playing) << "play stopped before the fade ended";
    EXPECT_EQ(buttons[5].state, 3);
    EXPECT_EQ(app_state, APP_STATE_LEAVE_TO_NEXT);
    for (int i = 0; i < 10; i++) app_tick();
    EXPECT_EQ(buttons[5].state, 0) << "the level's buttons were not hidden";
    // No game is open: the return from play lands in the idle menu.
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_FALSE(playing);
}

// A back request is answered once, before the state's handler: in play it pauses into the play
// menu; in the menus the menu answers it and it never reaches the session.
TEST_F(Tick, ABackRequestIsConsumedByTheNextTickOnly) {
    playmenu_init();
    app_state = APP_STATE_MENU;
    app_request_back();
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_EXIT_CONFIRM) << "the menu answers its own back action";
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    button_hide_all();
    overlay_clear(0);  // at once: the session ignores its back action under the overlay
    app_state = 0;
    playing = 1;
    app_tick();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0) << "the request was used up in the menu";
    app_request_back();
    app_tick();
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU_OPENING);
    playmenu_reset();
    playing = 0;
}

// A back pressed while a detail opens waits for the detail to stand; if the open fails instead
// (the game gone), it goes with it and never acts on the menu the game falls back to.
TEST_F(Tick, ABackKeptForAnOpeningDetailActsOnNoOtherScreen) {
    playmenu_init();
    menu_switch_tab(MENU_TAB_YOU);
    selected_game = -1;  // the game the detail was opening for is gone
    app_state = APP_STATE_OPEN_DETAIL;
    app_request_back();
    app_tick();
    ASSERT_EQ(app_state, APP_STATE_MENU) << "the failed open did not fall back to the menu";
    for (int i = 0; i < 5; i++) app_tick();
    EXPECT_EQ(app_state, APP_STATE_MENU) << "the back pressed on the opening detail acted on the menu";
    // A new press of the key is the menu's.
    app_request_back();
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_EXIT_CONFIRM);
    button_hide_all();
    overlay_clear(0);
}

// A pause asked for while a finger holds the stick opens the menu whole: the finger counts as
// lifted, its moves and its lift press nothing, and Resume takes the next tap.
TEST_F(PlayTick, APauseWithAFingerDownOpensWholeAndResumeTakesATap) {
    playmenu_init();
    level_finished = 0;
    shell_touch_reset();
    shell_touch_began(7, 60, 600);
    app_tick();
    ASSERT_TRUE(touch_down);
    app_request_back();
    app_tick();
    ASSERT_EQ(app_state, APP_STATE_PLAY_MENU_OPENING);
    for (int i = 0; i < 30; i++) {
        shell_touch_moved(7, 60.0f + (float)i, 600);  // still circling on the stick
        app_tick();
        button_animate();
    }
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU) << "the menu stayed half open under the held finger";
    const Button &resume = buttons[BUTTON_MAIN_ACTION];
    ASSERT_STREQ(resume.label, "Resume");
    EXPECT_EQ(resume.state, 3);
    shell_touch_ended(7);
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    const float x = (resume.screen_rect[0] + resume.screen_rect[2]) / 2;
    const float y = (resume.screen_rect[1] + resume.screen_rect[3]) / 2;
    shell_touch_began(8, x, y);
    app_tick();
    shell_touch_ended(8);
    app_tick();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU_CLOSING);
    playmenu_reset();
    shell_touch_reset();
}

}  // namespace
