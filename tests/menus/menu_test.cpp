// The main menu without drawing: the page builder, the game lists, game boxes and their hit
// test, the tap dispatcher, touches and tabs, the intro, the visible band and the list refresh.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "signed_out.h"
#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/menu_account.h"
#include "menus/quest.h"
#include "menus/session.h"
#include "online/firebase.h"
#include "online/rest.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world/object.h"
#include "msgbox_text.h"
#include "temp_folder.h"

namespace {

class Menu : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string &documents = temp_folder_fresh_for_program("menu");
        ASSERT_FALSE(documents.empty());
        ios_set_documents_folder(documents.c_str());
        db_open();
        library_reset();
        msgbox_reset();
        tween_reset_all();
        scroll_reset_all();
        overlay_init();
        button_init();
        screen_width = 400;
        screen_height = 700;
        screen_aspect = 1.75f;
        ui_layout.large_screen = 0;
        ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_top = ui_layout.margin_bottom = 0;
        tick_count = 1000;
        stars = crowns = 0;
        gems = 10;
        players_beaten = game_coins = level_coins = -1;
        test_signed_out();
        rest_set_base_url("");  // offline unless a test sets a server
        setting_moderation = 0;
        app_state = APP_STATE_MENU;
        menu_init();
        menu_on_resize();
        menu_build_pages();
        menu_update_layout();
        touch_down = touch_released = touch_moved = 0;
    }
    void TearDown() override {
        current_tab = 0;
        rest_set_base_url("");
        db_close();
    }
    // A downloaded game in a cloud list with its sort value.
    int listed(int kind, const char *id, double value) {
        menu_list_add_game(kind, id, value, 1);
        return library_find_entry(kind, -1, id);
    }
    int created(const char *id) {
        db_set_number(db_get_or_add_object(db_nodes.gb, id), "o", 1000);
        return library_add_entry(GAME_KIND_CREATED, id);
    }
    void show(int tab) {
        current_tab = tab;
        menu_build_pages();
        menu_update_layout();
    }
    // The first touch at a point: pressed now, or released after a press there.
    void finger(float x, float y, int down) {
        touch_x = x, touch_y = y;
        touch_down = (uint8_t)down;
        touch_released = (uint8_t)!down;
    }
    void tap_button(int id) {
        touched_button = id;
        finger(0, 0, 0);
        menu_on_button();
    }
    static int shown(int id) { return buttons[id].state != 0; }
};

TEST_F(Menu, EmptyLocalListsTakeNoRoomAndEmptyCloudListsSayLoadingUntilAnswered) {
    ASSERT_TRUE(rest_set_base_url("http://127.0.0.1:9"));  // a server is set; none is asked here
    show(MENU_TAB_ARCADE);
    // Saved (18) and Linked (21) are empty: no header at all; Top waits for its list.
    EXPECT_FALSE(shown(menu_page_title_button(PAGE_SAVED)));
    EXPECT_FALSE(shown(menu_page_title_button(PAGE_LINKED)));
    EXPECT_TRUE(shown(menu_page_title_button(PAGE_TOP)));
    EXPECT_STREQ(buttons[menu_page_more_button(PAGE_TOP)].label, "Loading...");
    EXPECT_EQ(buttons[menu_page_more_button(PAGE_TOP)].state, 2);
    // Once the cloud has answered without games the list says so, and stops loading.
    menu_list_answered(PAGE_TOP);
    show(MENU_TAB_ARCADE);
    EXPECT_STREQ(buttons[menu_page_more_button(PAGE_TOP)].label, "No games found.");
    EXPECT_STREQ(buttons[menu_page_more_button(PAGE_POPULAR)].label, "Loading...") << "another list still waits";
    float top_without = buttons[menu_page_title_button(PAGE_TOP)].rect[1];
    // A saved game gives the Saved page its room, above Top.
    int g = library_add_entry(PAGE_SAVED, "00000000000000A1");
    db_set_number(db_get_or_add_object(db_nodes.gc, "00000000000000A1"), "f", 5);
    ASSERT_GE(g, 0);
    show(MENU_TAB_ARCADE);
    EXPECT_TRUE(shown(menu_page_title_button(PAGE_SAVED)));
    EXPECT_GT(buttons[menu_page_title_button(PAGE_TOP)].rect[1], top_without);
    // Build: no projects, no room; the Create page's actions show.
    show(MENU_TAB_BUILD);
    EXPECT_FALSE(shown(menu_page_title_button(PAGE_PROJECTS)));
    EXPECT_TRUE(shown(MB_NEW_GAME));
    EXPECT_TRUE(shown(MB_COLLECT));
    created("00000000000000C1");
    show(MENU_TAB_BUILD);
    EXPECT_TRUE(shown(menu_page_title_button(PAGE_PROJECTS)));
    EXPECT_EQ(buttons[menu_page_title_button(PAGE_PROJECTS)].rect[1], 0);  // the column's first page
}

// Offline the cloud lists stay empty: their last line says so instead of loading for ever, and
// the player is told why once, on the first tab showing them; the message goes with that tab.
TEST_F(Menu, OfflineTheListsSayWhyOnceAndTheMessageGoesWithItsTab) {
    show(MENU_TAB_ARCADE);
    EXPECT_STREQ(buttons[menu_page_more_button(PAGE_TOP)].label, "Offline");
    menu_update();
    EXPECT_STREQ(msgbox_text, "The game lists need an internet connection.");
    menu_switch_tab(MENU_TAB_BUILD);
    EXPECT_EQ(msgbox_type, 0) << "it goes with the Arcade tab";
    menu_update();
    EXPECT_EQ(msgbox_type, 0) << "told once";
    // Another screen's message stays when the tab changes.
    msgbox_show(1, "Something else.");
    menu_switch_tab(MENU_TAB_ARCADE);
    EXPECT_STREQ(msgbox_text, "Something else.");
    msgbox_hide();
}

// A tab's message belongs to the tab's lists: a detail opened over them takes it away, while a
// message of anything else stays for the player to read.
TEST_F(Menu, ADetailOpenedOverATabTakesTheTabsMessageAway) {
    show(MENU_TAB_BUILD);
    // With its file: an own game without one says so on its detail.
    util_make_dir(ios_documents_path("created"));
    ASSERT_GT(gamefile_create_new(library_game_path(GAME_KIND_CREATED, "00000000000000C2"), "Mine", "me"), 0);
    int game = created("00000000000000C2");
    menu_build_pages();
    msgbox_show_for(MENU_TAB_BUILD, 1, "The game lists need an internet connection.");
    menu_open_game_detail(game, 0);
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 0);
    menu_close_game_detail(1);
    msgbox_show(1, "Something else.");
    menu_open_game_detail(game, 0);
    EXPECT_STREQ(msgbox_text, "Something else.");
    menu_close_game_detail(1);
    msgbox_hide();
}

TEST_F(Menu, MoreAsksForTenMoreAndHidesUntilTheListGrows) {
    ASSERT_TRUE(rest_set_base_url("http://127.0.0.1:9"));  // a server is set; none is asked here
    show(MENU_TAB_ARCADE);
    auto reply = [&](int n) {  // what the list query would bring
        for (int i = 0; i < n; i++) listed(PAGE_TOP, util_format("%016X", 0xB00 + i), 100 - i);
        menu_build_pages();
    };
    reply(12);
    int more = menu_page_more_button(PAGE_TOP);
    EXPECT_STREQ(buttons[more].label, "More");
    int boxes = 0;
    for (int i = 0; i < game_count; i++) boxes += game_table[i].listed && game_table[i].kind == PAGE_TOP;
    EXPECT_EQ(boxes, MENU_LIST_OVERVIEW);  // the overview shows eight
    tap_button(more);  // opens the page afresh: the list is fetched again from the start
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), PAGE_TOP);
    EXPECT_EQ(page_show_limit[MENU_TAB_ARCADE], 10);
    EXPECT_STREQ(buttons[more].label, "Loading...");
    reply(12);
    EXPECT_EQ(page_shown_count[MENU_TAB_ARCADE], 10);
    EXPECT_TRUE(shown(more));
    tap_button(more);  // grows: twenty asked, twelve there
    EXPECT_EQ(page_show_limit[MENU_TAB_ARCADE], 20);
    EXPECT_EQ(page_prev_count[MENU_TAB_ARCADE], 10);
    EXPECT_TRUE(shown(more));
    tap_button(more);  // nothing new since the last tap
    EXPECT_EQ(page_show_limit[MENU_TAB_ARCADE], 30);
    EXPECT_FALSE(shown(more));
    reply(13);  // the list grew
    EXPECT_TRUE(shown(more));
    // Closing returns the column to where it was before the page opened, as far as it reaches.
    tap_button(MB_ARCADE_BACK);
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), -1);
    int column = tab_scroll_views[MENU_TAB_ARCADE];
    EXPECT_FLOAT_EQ(scroll_get_value(column),
                    fminf(fmaxf(tab_saved_scroll[MENU_TAB_ARCADE], scroll_get_min(column)), scroll_get_max(column)));
}

TEST_F(Menu, AGameAddedTwiceMovesToTheEndAndANewVersionDropsItsThumbnail) {
    menu_list_add_game(PAGE_NEW, "00000000000000D1", 5, 1);
    menu_list_add_game(PAGE_NEW, "00000000000000D2", 6, 1);
    int entry = library_add_entry(PAGE_NEW, "00000000000000D1");
    db_set_number(db_get_child(db_nodes.gc, "00000000000000D1"), "vl", 1);
    const char *thumb = thumb_file_path(entry);
    ASSERT_NE(thumb, nullptr);
    std::string path = thumb;
    ASSERT_EQ(util_write_file(path.c_str(), "x", 1), 1);
    menu_list_add_game(PAGE_NEW, "00000000000000D1", 9, 1);  // same version: the picture stays
    EXPECT_TRUE(util_file_exists(path.c_str()));
    cJSON *last = cJSON_GetArrayItem(db_nodes.gc, cJSON_GetArraySize(db_nodes.gc) - 1);
    EXPECT_STREQ(last->string, "00000000000000D1");
    EXPECT_EQ(db_get_number(last, "tmp", 0), 9);
    menu_list_add_game(PAGE_NEW, "00000000000000D1", 9, 2);  // a new version
    EXPECT_FALSE(util_file_exists(path.c_str()));
    EXPECT_EQ(db_get_number(db_get_child(db_nodes.gc, "00000000000000D1"), "vr", 0), 2);
    // Only ids of 16 hex digits reach the lists: nothing else may name a file.
    for (const char *bad : {"../../etc/passwd", "menu", "00000000000000D", "00000000000000D1x", "0000000000000/D1", ""}) {
        menu_list_add_game(PAGE_NEW, bad, 1, 1);
        EXPECT_EQ(db_get_child(db_nodes.gc, bad), nullptr) << bad;
    }
}

TEST_F(Menu, AResizeRebuildsOnceAndNotAgainForTheSameSize) {
    buttons[menu_tab_button(0)].colour = 99;
    screen_width = 500;
    menu_on_resize();
    EXPECT_EQ(buttons[menu_tab_button(0)].colour, 27);  // rebuilt
    buttons[menu_tab_button(0)].colour = 99;
    menu_on_resize();
    EXPECT_EQ(buttons[menu_tab_button(0)].colour, 99);  // same size: nothing
}

// Ten points from the press is still a tap (the platforms' usual slop); eleven are a drag of the
// column, the tab strip or a page's strip of boxes.
TEST_F(Menu, TenPointsIsATapAndElevenADrag) {
    listed(PAGE_GAMES, "00000000000000B1", 5);  // a list with a strip of boxes
    show(MENU_TAB_BUILD);
    // The Games page's strip band, and its title (no strip there).
    const float *o = tab_origins[MENU_TAB_BUILD];
    float strip = o[1] + (buttons[menu_page_title_button(PAGE_GAMES)].rect[3] +
                          buttons[menu_page_more_button(PAGE_GAMES)].rect[1]) / 2;
    float title = o[1] + buttons[menu_page_title_button(PAGE_GAMES)].rect[1] + 5;
    struct Case {
        float y, dx, dy;
        int state;
    } cases[] = {{title, 0, 10, APP_STATE_MENU_TOUCH}, {title, 0, 11, APP_STATE_MENU_DRAG_PAGES},
                 {title, 10, 0, APP_STATE_MENU_TOUCH}, {title, 11, 0, APP_STATE_MENU_DRAG_TABS},
                 {strip, 11, 0, APP_STATE_MENU_DRAG_STRIP}, {strip, 0, -11, APP_STATE_MENU_DRAG_PAGES}};
    for (const Case &c : cases) {
        show(MENU_TAB_BUILD);
        app_state = APP_STATE_MENU_TOUCH;
        press_x = 200, press_y = c.y;
        finger(200 + c.dx, c.y + c.dy, 1);
        menu_tick_drag_start();
        EXPECT_EQ(app_state, c.state) << c.y << " " << c.dx << " " << c.dy;
        touch_down = 0;
    }
}

TEST_F(Menu, AFlingMovesAtMostOneTabAndTheYouTabCannotGoLeft) {
    show(MENU_TAB_ARCADE);
    finger(300, 600, 1);
    menu_start_tab_drag();
    for (int x = 300; x >= 0; x -= 60) {
        finger((float)x, 600, 1);
        menu_tick_tab_drag();
    }
    finger(0, 600, 0);
    menu_tick_tab_drag();
    EXPECT_EQ(current_tab, MENU_TAB_BUILD);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    // On the You tab a drag to the right does not move the strip below 0 and changes nothing.
    show(MENU_TAB_YOU);
    finger(0, 600, 1);
    menu_start_tab_drag();
    finger(300, 600, 1);
    menu_tick_tab_drag();
    EXPECT_GE(scroll_get_value(tab_strip_scroll), 0);
    finger(300, 600, 0);
    menu_tick_tab_drag();
    EXPECT_EQ(current_tab, MENU_TAB_YOU);
}

// A swipe or a drag the device's turn cut short (the touch gone without a lift) stops where it
// stands: a swipe past half a tab changes no tab, and a column or a page's strip flies on no
// further. Lifted, the same swipe changes the tab.
TEST_F(Menu, ADragATurnCutShortStopsWhereItStands) {
    auto gone = [](int cancelled) {
        touch_down = 0;
        touch_released = (uint8_t)!cancelled;
        touch_cancelled = (uint8_t)cancelled;
    };
    for (int cancelled : {1, 0}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "lifted");
        show(MENU_TAB_ARCADE);
        touch_cancelled = 0;
        finger(300, 600, 1);
        menu_start_tab_drag();
        for (int x = 300; x >= 60; x -= 60) {
            finger((float)x, 600, 1);
            menu_tick_tab_drag();
            scroll_update(tab_strip_scroll);
        }
        gone(cancelled);
        menu_tick_tab_drag();
        EXPECT_EQ(current_tab, cancelled ? MENU_TAB_ARCADE : MENU_TAB_BUILD);
        EXPECT_EQ(app_state, APP_STATE_MENU);
    }
    listed(PAGE_GAMES, "00000000000000B1", 5);
    listed(PAGE_GAMES, "00000000000000B2", 4);
    listed(PAGE_GAMES, "00000000000000B3", 3);
    listed(PAGE_GAMES, "00000000000000B4", 2);
    show(MENU_TAB_BUILD);
    int column = tab_scroll_views[MENU_TAB_BUILD], strip = page_strip_scrolls[PAGE_GAMES];
    for (int h : {column, strip}) {
        touch_cancelled = 0;
        finger(200, 500, 1);
        if (h == column) {
            scroll_begin_drag(column, 500);
            app_state = APP_STATE_MENU_DRAG_PAGES;
        } else {
            touched_page = PAGE_GAMES;
            menu_start_page_strip_drag();
            app_state = APP_STATE_MENU_DRAG_STRIP;
        }
        for (float d = 0; d <= 150; d += 30) {
            finger(200 - (h == strip ? d : 0), 500 - (h == column ? d : 0), 1);
            if (h == column) menu_tick_drag_pages();
            else menu_tick_strip_drag();
            scroll_update(h);
        }
        gone(1);
        if (h == column) menu_tick_drag_pages();
        else menu_tick_strip_drag();
        EXPECT_EQ(app_state, APP_STATE_MENU);
        EXPECT_EQ(scroll_get_velocity(h), 0) << (h == column ? "the column" : "the strip") << " flew on";
    }
    touch_cancelled = 0;
}

TEST_F(Menu, YouTabButtonTapsRevealTheUserIdThenResetQuest) {
    show(MENU_TAB_YOU);
    for (int i = 0; i < 3; i++) tap_button(menu_tab_button(MENU_TAB_YOU));
    EXPECT_FALSE(shown(MB_USER_ID));
    tap_button(menu_tab_button(MENU_TAB_YOU));
    EXPECT_TRUE(shown(MB_USER_ID));
    EXPECT_STREQ(buttons[MB_USER_ID].label, "User ID not available!?");
    EXPECT_FALSE(shown(MB_RESET_QUEST));
    for (int i = 4; i < 19; i++) tap_button(menu_tab_button(MENU_TAB_YOU));
    EXPECT_TRUE(shown(MB_RESET_QUEST));
    // Reset Quest asks, then resets.
    tap_button(MB_RESET_QUEST);
    EXPECT_STREQ(buttons[MB_RESET_QUEST].label, "Really???");
    EXPECT_EQ(msgbox_type, 1);
    tap_button(MB_RESET_QUEST);
    EXPECT_STREQ(buttons[MB_RESET_QUEST].label, "Restart!");
    // Another tab's button resets the count.
    tap_button(menu_tab_button(MENU_TAB_QUEST));
    EXPECT_EQ(you_tab_taps, 0);
}

TEST_F(Menu, TheDispatcherActsOnEachKindOfButton) {
    show(MENU_TAB_YOU);
    tap_button(MB_STARS);
    EXPECT_EQ(current_tab, MENU_TAB_QUEST);
    EXPECT_EQ(msgbox_unwrapped(), "Earn stars to unlock new worlds!");
    tap_button(MB_CROWNS);
    EXPECT_EQ(current_tab, MENU_TAB_BATTLE);
    tap_button(BUTTON_MESSAGE_BOX);
    EXPECT_EQ(msgbox_type, 0);
    tap_button(MB_GEMS);
    EXPECT_EQ(current_tab, MENU_TAB_YOU);
    // The tag grid's buttons open their pages.
    show(MENU_TAB_ARCADE);
    tap_button(menu_page_more_button(PAGE_FIRST_TAG + 1));
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), PAGE_FIRST_TAG + 1);
    EXPECT_STREQ(buttons[menu_page_title_button(PAGE_FIRST_TAG + 1)].label, "Puzzle");
    tap_button(MB_ARCADE_BACK);
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), -1);
    // Settings toggles store their byte.
    uint8_t before = sound_on;
    tap_button(MB_SOUND);
    EXPECT_EQ(sound_on, !before);
    EXPECT_EQ(db_get_number(progress_db, "os", -1), sound_on);
    tap_button(MB_SOUND);
    // Review Games needs an e-mail account.
    tap_button(MB_REVIEW_GAMES);
    EXPECT_EQ(msgbox_unwrapped(), "Sign in to a Blorvex account to moderate games");
    // Milestones count down.
    db_set_number(progress_db, "dc", 40);
    tap_button(73);
    EXPECT_EQ(msgbox_unwrapped(), "Complete 60 more daily challenges and get 100 gems!");
    db_set_number(progress_db, "ds", 7);
    tap_button(75);
    EXPECT_EQ(msgbox_unwrapped(), "Press the 'Collect' button to get 25 gems!");
    EXPECT_EQ(current_tab, MENU_TAB_ARCADE);
}

// A settings toggle is on disk as soon as it is tapped: a kill afterwards keeps it.
TEST_F(Menu, EverySettingsToggleIsSavedAtOnce) {
    show(MENU_TAB_YOU);
    struct Toggle {
        int button;
        const char *key;
        uint8_t *value;
    };
    const Toggle toggles[] = {{MB_MUSIC, "om", &music_on},           {MB_SOUND, "os", &sound_on},
                              {MB_SHOW_TOUCHES, "ost", &show_touches}, {100, "onu", &setting_notify_unlock},
                              {102, "onf", &setting_notify_battle},    {101, "onc", &setting_notify_daily}};
    for (int round = 0; round < 2; round++) {
        for (const Toggle &t : toggles) {
            tap_button(t.button);
            cJSON *saved = db_read_file(ios_documents_path("db"));
            ASSERT_NE(saved, nullptr);
            EXPECT_EQ(db_get_number(saved, t.key, -1), *t.value) << t.key << " round " << round;
            cJSON_Delete(saved);
        }
    }
    // Moderation is turned off by its toggle alone (on goes through the disclaimer).
    setting_moderation = 1;
    tap_button(MB_MODERATE);
    cJSON *saved = db_read_file(ios_documents_path("db"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(db_get_number(saved, "obm", -1), 0);
    cJSON_Delete(saved);
    EXPECT_EQ(db_dirty, 0);
}

TEST_F(Menu, TheGemBalanceGoesToTheScreenThatWaits) {
    // The bridge repair takes in a balance while no payment of its own waits; the battle waits
    // are covered by the battle tests.
    gems = 7;
    app_state = APP_STATE_REPAIR_WAIT;
    menu_on_gems_reply(-5);
    EXPECT_EQ(gems, 0) << "a negative balance counts as 0";
    // The daily bonus shows the balance the server paid it into.
    app_state = APP_STATE_BONUS_WAIT;
    daily_state.bonus_amount = 25;
    daily_state.bonus_button = 245;
    menu_on_gems_reply(32);
    EXPECT_EQ(gems, 32);
    EXPECT_EQ(app_state, APP_STATE_MENU);
}

TEST_F(Menu, BackClosesThePageThenGoesToYouThenAsksToExit) {
    show(MENU_TAB_ARCADE);
    menu_toggle_page(PAGE_FIRST_TAG);
    menu_on_back();
    EXPECT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), -1);
    menu_on_back();
    EXPECT_EQ(current_tab, MENU_TAB_YOU);
    menu_on_back();
    EXPECT_EQ(app_state, APP_STATE_EXIT_CONFIRM);
    EXPECT_STREQ(buttons[MB_DIALOG_TEXT].label, "Exit Blorvex for now?");
    touched_button = BUTTON_OK;
    finger(0, 0, 0);
    menu_tick_exit_confirm();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_FALSE(shown(BUTTON_OK));
}

TEST_F(Menu, TheIntroBannerFollowsTheQuest) {
    stars = 0;
    menu_start_intro();
    EXPECT_EQ(app_state, APP_STATE_INTRO);
    EXPECT_STREQ(intro_lines[0], "Start your Quest!");
    EXPECT_STREQ(intro_lines[1], "Battle other players!");
    EXPECT_EQ(menu_is_starting(), 0);
    stars = 5;
    world_unlock_time = (int)util_now() + 1000;  // a repair runs: no first line
    menu_start_intro();
    EXPECT_STREQ(intro_lines[0], "");
    world_unlock_time = 0;
}

TEST_F(Menu, NewGameTitlesAreTwoWordsUpToSixteenCharacters) {
    EXPECT_EQ(menu_title_word_count, 164);
    util_seed_random(7);
    for (int i = 0; i < 50; i++) {
        char title[17];
        menu_new_game_title(title);
        EXPECT_LE(strlen(title), 16u);
        EXPECT_NE(strchr(title, ' '), nullptr) << title;
    }
}

TEST_F(Menu, GameBoxesArePlacedHitAndPicked) {
    show(MENU_TAB_ARCADE);
    listed(PAGE_TOP, "00000000000000E1", 10);
    show(MENU_TAB_ARCADE);
    int g = library_find_entry(PAGE_TOP, -1, "00000000000000E1");
    ASSERT_GE(g, 0);
    ASSERT_TRUE(game_table[g].listed);
    int box = game_table[g].scene_objects[0], lid = game_table[g].scene_objects[1];
    ASSERT_GE(box, MENU_SCENE_FIXED);
    EXPECT_EQ(lid, box + 1);
    EXPECT_EQ(menu_objects[box].mesh_slot, 3);  // the template of ordinary games
    EXPECT_EQ(menu_objects[lid].mesh_slot, 4);
    // The lid opens about its hinge and stays joined to it.
    menu_spin_game_box(box, lid, 1);
    EXPECT_NE(menu_objects[lid].position[0], menu_objects[box].position[0]);
    menu_spin_game_box(box, lid, 0);
    EXPECT_FLOAT_EQ(menu_objects[lid].position[0], menu_objects[box].position[0]);
    menu_set_tab_camera();
    render_update_menu_matrices();
    menu_update();
    EXPECT_TRUE(game_table[g].on_screen);
    float s[2];
    menu_project(menu_objects[box].position, s);
    finger(s[0], s[1], 1);
    EXPECT_TRUE(menu_hit_game_box(box, 4, 6.9282036f));
    EXPECT_EQ(menu_pick_game_box(0), -1);  // no picture yet
    game_table[g].thumb_slot = 0;
    EXPECT_EQ(menu_pick_game_box(0), g);
    finger(s[0] + 150, s[1] + 200, 1);
    EXPECT_FALSE(menu_hit_game_box(box, 4, 6.9282036f));
    EXPECT_EQ(menu_pick_game_box(0), -1);
    EXPECT_EQ(menu_pick_game_box(1e9f), g);  // near enough
    game_table[g].thumb_slot = -1;
}

// A replay names a box by its game or by its place on a page, and taps where that frame draws it.
TEST_F(Menu, AReplayFindsABoxByItsGameOrItsPlaceOnThePage) {
    const char *ids[] = {"00000000000000E1", "00000000000000E2", "00000000000000E3"};
    for (const char *id : ids) created(id);
    show(MENU_TAB_BUILD);
    menu_toggle_page(PAGE_PROJECTS);  // opened: rows of two
    show(MENU_TAB_BUILD);
    menu_set_tab_camera();
    render_update_menu_matrices();
    menu_update();
    std::string first = std::to_string(PAGE_PROJECTS) + ":";
    int g[3];
    float at[3][2];
    for (int i = 0; i < 3; i++) {
        std::string name = first + std::to_string(i);
        g[i] = menu_find_game_box(name.c_str());
        ASSERT_GE(g[i], 0) << name;
        ASSERT_TRUE(menu_game_box_point(name.c_str(), at[i])) << name;
        // The point is the box's centre: the box picker takes it for that game.
        game_table[g[i]].thumb_slot = 0;
        finger(at[i][0], at[i][1], 1);
        EXPECT_EQ(menu_pick_game_box(0), g[i]) << name;
        game_table[g[i]].thumb_slot = -1;
        EXPECT_EQ(menu_find_game_box(game_table[g[i]].id), g[i]);
    }
    // Laid row by row, left to right.
    EXPECT_LT(at[0][0], at[1][0]);
    EXPECT_NEAR(at[0][1], at[1][1], 1);
    EXPECT_GT(at[2][1], at[0][1] + 10);
    EXPECT_NE(g[0], g[1]);
    const char *none[] = {"", "22:3", "22:-1", "22:", ":0", "99:0", "22:0x", "3:0", "00000000000000FF"};
    for (const char *name : none) EXPECT_EQ(menu_find_game_box(name), -1) << name;
    // A box that is not in view is not there to tap.
    game_table[g[0]].on_screen = 0;
    EXPECT_EQ(menu_find_game_box(game_table[g[0]].id), -1);
    float off[2];
    EXPECT_FALSE(menu_game_box_point(game_table[g[0]].id, off));
    game_table[g[0]].on_screen = 1;
}

// The common phone and tablet sizes the pages are laid out for, and a large tablet.
struct ScreenSize {
    int w, h;
};
const ScreenSize SIZES[] = {{640, 360}, {1280, 720}, {720, 1280}, {800, 480}, {1024, 768}, {1366, 1024}};

// Sets the window size as the frame driver does, with the margins of a desktop window.
void set_screen(const ScreenSize &size) {
    screen_width = (float)size.w;
    screen_height = (float)size.h;
    screen_aspect = screen_height / screen_width;
    landscape = size.w > size.h;
    button_set_screen_class();
    const float none[4] = {0, 0, 0, 0};
    button_set_safe_area(none, none);
    menu_on_resize();
}

// Lays out the current tab with its column scrolled to the top (max) or the bottom (min).
void scroll_column(int to_top) {
    int h = tab_scroll_views[current_tab];
    float v = to_top ? scroll_get_max(h) : scroll_get_min(h);
    scroll_set_value(h, 0, v);
    tab_scroll_values[current_tab] = v;
    menu_update_layout();
    button_animate();
}

std::string size_name(const ScreenSize &s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// A device turned from one size to the other.
struct Turn {
    ScreenSize from, to;
};
std::string turn_name(const Turn &t) { return size_name(t.from) + " to " + size_name(t.to); }

// The device turned under a tab's column: each column stands at once where it belongs on the new
// screen (at its top when it rested there) and stays there, as it would had the menu started at
// that size; the first tap after the turn is then a tap on the button under the finger (New Game
// makes a game), not a catch of a column gliding into place.
TEST_F(Menu, ATurnedColumnStandsAtOnceAndTheNextTapIsATap) {
    const Turn turns[] = {{{412, 915}, {915, 412}}, {{915, 412}, {412, 915}}, {{820, 1180}, {1180, 820}},
                          {{640, 360}, {360, 640}}};
    const int tabs[] = {MENU_TAB_YOU, MENU_TAB_ARCADE, MENU_TAB_BUILD};
    for (const Turn &t : turns)
        for (int at_top : {1, 0})
            for (int turned_on : tabs) {
                std::string name = turn_name(t) + (at_top ? ", columns at their top" : ", at their end") +
                                   ", turned on tab " + std::to_string(turned_on);
                set_screen(t.from);
                for (int tab : tabs) {
                    show(tab);
                    scroll_column(at_top);
                }
                show(turned_on);
                set_screen(t.to);
                for (int tab : tabs) {
                    show(tab);
                    int h = tab_scroll_views[tab];
                    float placed = scroll_get_value(h);
                    EXPECT_TRUE(scroll_is_resting(h)) << name << ", tab " << tab;
                    if (at_top) EXPECT_EQ(placed, scroll_get_max(h)) << name << ", tab " << tab;
                    for (int i = 0; i < 5; i++) scroll_update(h);
                    EXPECT_EQ(scroll_get_value(h), placed) << name << ", tab " << tab << ": the column moves on";
                }
            }

    // A tap on New Game a few ticks after a turn.
    set_screen({412, 915});
    show(MENU_TAB_BUILD);
    scroll_column(1);
    set_screen({915, 412});
    for (int i = 0; i < 3; i++) scroll_update(tab_scroll_views[MENU_TAB_BUILD]);
    tab_scroll_values[MENU_TAB_BUILD] = scroll_get_value(tab_scroll_views[MENU_TAB_BUILD]);
    menu_update_layout();
    button_animate();
    const float *r = buttons[MB_NEW_GAME].screen_rect;
    int games = game_count;
    app_state = APP_STATE_MENU_TOUCH;
    press_x = (r[0] + r[2]) / 2, press_y = (r[1] + r[3]) / 2;
    touched_button = MB_NEW_GAME;
    finger(press_x, press_y, 1);
    menu_tick_drag_start();
    EXPECT_EQ(app_state, APP_STATE_MENU_TOUCH) << "the tap is taken for a catch of the column";
    finger(press_x, press_y, 0);
    menu_tick_drag_start();
    EXPECT_EQ(game_count, games + 1) << "New Game made no game";
    touched_button = -1;
    app_state = APP_STATE_MENU;
}

// A page opened at the column's end and closed after a turn: the column goes back to where the
// page was opened as far as the turned column reaches, at rest, not springing back into range.
TEST_F(Menu, APageClosedAfterATurnLeavesItsColumnAtRestWithinItsRange) {
    const Turn turns[] = {{{412, 915}, {915, 412}}, {{915, 412}, {412, 915}}, {{640, 360}, {360, 640}}};
    int outside = 0;
    for (const Turn &t : turns)
        for (int at_top : {1, 0}) {
            std::string name = turn_name(t) + (at_top ? ", opened at the top" : ", opened at the end");
            set_screen(t.from);
            show(MENU_TAB_ARCADE);
            scroll_column(at_top);
            menu_toggle_page(PAGE_FIRST_TAG);
            set_screen(t.to);
            int h = tab_scroll_views[MENU_TAB_ARCADE];
            menu_toggle_page(-1);
            float placed = scroll_get_value(h);
            ASSERT_EQ(menu_tab_open_page(MENU_TAB_ARCADE), -1) << name;
            if (tab_saved_scroll[MENU_TAB_ARCADE] < scroll_get_min(h) || tab_saved_scroll[MENU_TAB_ARCADE] > scroll_get_max(h))
                outside++;
            EXPECT_GE(placed, scroll_get_min(h)) << name;
            EXPECT_LE(placed, scroll_get_max(h)) << name;
            for (int i = 0; i < 5; i++) scroll_update(h);
            EXPECT_EQ(scroll_get_value(h), placed) << name << ": the column moves on";
        }
    EXPECT_GT(outside, 0) << "no turn left the place the page was opened at outside the column";
}

// The nickname keyboard open while the device turns, "Ann" typed after the turn: the Profile page
// laid out again for the new screen shows what the keys type, in the field where it is in view,
// else (under the keys, or faded under the counter bar) in the line above the keys; never the
// field's "Public Nickname".
TEST_F(Menu, TheNicknameTypedAfterATurnShows) {
    const Turn turns[] = {{{915, 412}, {412, 915}}, {{1180, 820}, {820, 1180}}, {{640, 360}, {360, 640}},
                          {{540, 720}, {720, 540}}};
    int saved_sign_in = sign_in_kind;
    sign_in_kind = 2;  // anonymous: the field takes taps
    keyboard_init();
    int seen_in_field = 0, seen_in_line = 0;
    for (const Turn &t : turns)
        for (int near_top : {1, 0}) {
            std::string name = turn_name(t) + (near_top ? ", field under the counter bar" : ", field above the tab bar");
            set_screen(t.from);
            show(MENU_TAB_YOU);
            // The column laid so that the field stands wholly in view, near the top or the bottom.
            const Button &field = buttons[MB_NICKNAME_FIELD];
            ASSERT_TRUE(shown(MB_NICKNAME_FIELD)) << name;
            float y = near_top ? menu_content_top() + 10 : menu_content_bottom() - 10 - (field.rect[3] - field.rect[1]);
            int h = tab_scroll_views[MENU_TAB_YOU];
            float v = (y - field.rect[1]) * menu_view_height / screen_height - 0.5f * menu_view_height;
            scroll_set_value(h, 1, v);
            tab_scroll_values[MENU_TAB_YOU] = scroll_get_value(h);
            menu_update_layout();
            button_animate();

            menu_start_nickname_edit();
            ASSERT_EQ(app_state, APP_STATE_NICKNAME_EDIT);
            set_screen(t.to);
            keyboard_layout();
            for (const char *c = "Ann"; *c; c++) keyboard_type_char(*c);
            tab_scroll_values[MENU_TAB_YOU] = scroll_get_value(h);
            menu_update_layout();
            button_animate();
            touch_down = touch_released = 0;
            app_state_handler(app_state)();
            ASSERT_EQ(app_state, APP_STATE_NICKNAME_EDIT) << name;

            EXPECT_STREQ(field.label, "Ann") << name;
            float top, bottom;
            menu_content_band(&top, &bottom);
            if (field.screen_rect[1] >= top && field.screen_rect[3] <= keyboard_top()) {
                seen_in_field++;
            } else {
                seen_in_line++;
                ASSERT_TRUE(shown(MB_DIALOG_TEXT)) << name << ": the field is out of sight and no line shows the text";
                EXPECT_STREQ(buttons[MB_DIALOG_TEXT].label, "Ann") << name;
            }
            menu_close_nickname_edit();
            menu_forget_account();
        }
    EXPECT_GT(seen_in_field, 0);
    EXPECT_GT(seen_in_line, 0);
    sign_in_kind = saved_sign_in;
    keyboard_init();
}

// The You tab is the first screen after the intro: at the top of its column the progress card lies
// just below the counter bar and the first page follows it inside the space above the tab bar; at
// the bottom of the column its last button ends above the tab bar.
TEST_F(Menu, TheYouTabFillsTheSpaceBetweenItsBarsAtEverySize) {
    for (const ScreenSize &size : SIZES) {
        set_screen(size);
        show(MENU_TAB_YOU);
        scroll_column(1);
        menu_fade = 1;
        menu_set_tab_camera();
        render_update_menu_matrices();
        std::string name = size_name(size);
        float counters = buttons[MB_GEMS].screen_rect[3], tabs = buttons[menu_tab_button(0)].screen_rect[1];
        EXPECT_EQ(counters, menu_content_top()) << name;
        EXPECT_EQ(tabs, menu_content_bottom()) << name;
        // The card's corners lie on the figures, 2.6 units each side of their centre, scaled 1.3.
        const ObjectInstance &figure = menu_objects[1];
        float far_end[3] = {figure.position[0], 1 + 0.52f * 1.3f, figure.start_position[2] + 2.6f * 1.3f};
        float near_end[3] = {figure.position[0], far_end[1], figure.start_position[2] - 2.6f * 1.3f};
        float top[2], bottom[2];
        menu_project(far_end, top);
        menu_project(near_end, bottom);
        EXPECT_GE(top[1], counters) << name << ": the progress card lies behind the counter bar";
        EXPECT_LT(top[1], counters + 0.1f * screen_height) << name << ": bare space above the card";
        const float *title = buttons[menu_page_title_button(PAGE_PROGRESS)].screen_rect;
        EXPECT_GT(title[1], bottom[1]) << name;
        EXPECT_LT(title[1], bottom[1] + 0.2f * screen_height) << name << ": bare space below the card";
        EXPECT_LE(title[3], tabs) << name << ": the first page starts behind the tab bar";
        // The ground line runs under the title, not across it, and above the page's first row.
        float ground = tab_origins[MENU_TAB_YOU][1] + menu_you_ground_line();
        EXPECT_GE(ground, title[3]) << name << ": the title straddles the ground line";
        EXPECT_LE(ground, buttons[MB_QUEST_SHORTCUT].screen_rect[1]) << name;
        // "Start your Quest!" keeps clear of the next page's title.
        const float *quest = buttons[MB_QUEST_SHORTCUT].screen_rect;
        EXPECT_LE(quest[3], buttons[menu_page_title_button(PAGE_NEWS)].screen_rect[1]) << name;
        scroll_column(0);
        float lowest = 0;
        for (int id = 1; id < BUTTON_FIRST_GAME; id++)
            if (buttons[id].state && buttons[id].anchor == tab_origins[MENU_TAB_YOU])
                lowest = fmaxf(lowest, buttons[id].screen_rect[3]);
        EXPECT_GT(lowest, 0) << name;
        EXPECT_LE(lowest, tabs) << name << ": the column's last button cannot be scrolled above the tab bar";
    }
}

// The showcase's slots are scene objects drawn with the tile slab. A slot without a game (the
// first one stays empty after the intro) shows nothing, not a bare slab; a game's tile lies beside
// the progress card, wholly between the bars and the screen's edges, or where there is no room
// for it there (a narrow phone upright), not at all.
TEST_F(Menu, TheShowcaseShowsItsGamesBesideTheProgressCardOrNothing) {
    int g1 = library_add_entry(GAME_KIND_QUEST, "00000000000000B1");
    int g2 = library_add_entry(GAME_KIND_QUEST, "00000000000000B2");
    ASSERT_GE(g1, 0);
    ASSERT_GE(g2, 0);
    showcase_active = 1;
    showcase_games[0] = -1, showcase_games[1] = g1, showcase_games[2] = g2;
    struct Case {
        ScreenSize size;
        int shown;  // the two games' tiles
    } cases[] = {{{640, 360}, 1}, {{1280, 720}, 1}, {{720, 1280}, 1}, {{800, 480}, 1},
                 {{1024, 768}, 1}, {{1366, 1024}, 1}, {{360, 640}, 0}, {{414, 896}, 0}};
    for (const Case &c : cases) {
        set_screen(c.size);
        show(MENU_TAB_YOU);
        scroll_column(1);
        menu_fade = 1;
        menu_update();
        render_update_menu_matrices();
        std::string name = size_name(c.size);
        ASSERT_GE(menu_object_count, MENU_SCENE_SHOWCASE) << name;
        EXPECT_EQ(menu_objects[MENU_SCENE_FIXED].role, OBJECT_ROLE_OTHER) << name << ": the empty slot";
        float counters = buttons[MB_GEMS].screen_rect[3], tabs = buttons[menu_tab_button(0)].screen_rect[1];
        // The card's outer edges: the figures' outer sides, 2.5 units from their middle, scaled 1.3.
        float card_left[2], card_right[2];
        const float left_edge[3] = {menu_objects[1].position[0] - 2.5f * 1.3f, 1, menu_objects[1].position[2]};
        const float right_edge[3] = {menu_objects[2].position[0] + 2.5f * 1.3f, 1, menu_objects[2].position[2]};
        menu_project(left_edge, card_left);
        menu_project(right_edge, card_right);
        for (int k = 1; k <= 2; k++) {
            const ObjectInstance &o = menu_objects[MENU_SCENE_FIXED + k];
            EXPECT_EQ(o.role, c.shown ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER) << name << " slot " << k;
            if (!c.shown) continue;
            // The slab's corners: 5 by 4 cells and one high, scaled like the figures.
            float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
            for (int corner = 0; corner < 8; corner++) {
                float p[3] = {o.position[0] + (corner & 1 ? 2.5f : -2.5f) * o.scale[0],
                              o.position[1] + (corner & 2 ? 0.5f : -0.5f) * o.scale[1],
                              o.position[2] + (corner & 4 ? 2.0f : -2.0f) * o.scale[2]};
                float at[2];
                menu_project(p, at);
                for (int a = 0; a < 2; a++) lo[a] = fminf(lo[a], at[a]), hi[a] = fmaxf(hi[a], at[a]);
            }
            EXPECT_GE(lo[0], 0) << name << " slot " << k << ": cut by the screen's edge";
            EXPECT_LE(hi[0], screen_width) << name << " slot " << k << ": cut by the screen's edge";
            EXPECT_GE(lo[1], counters) << name << " slot " << k << ": behind the counter bar";
            EXPECT_LE(hi[1], tabs) << name << " slot " << k;
            if (k == 1) {
                EXPECT_LE(hi[0], card_left[0]) << name << ": on the progress card";
            } else {
                EXPECT_GE(lo[0], card_right[0]) << name << ": on the progress card";
            }
        }
    }
    // A rebuild does not bring the empty slot back before the next pose.
    menu_build_pages();
    EXPECT_EQ(menu_objects[MENU_SCENE_FIXED].role, OBJECT_ROLE_OTHER);
    showcase_active = 0;
    showcase_games[1] = showcase_games[2] = -1;
}

// Texts of several lines are wrapped to the buttons they stand in at every size: the Profile text
// and the Create page's descriptions.
TEST_F(Menu, LongPageTextsWrapInsideTheirButtons) {
    font_init();
    sign_in_kind = 2;
    for (const ScreenSize &size : SIZES) {
        set_screen(size);
        std::string name = size_name(size);
        struct Case {
            int tab, id;
        } cases[] = {{MENU_TAB_YOU, menu_page_subtitle_button(PAGE_PROFILE)}, {MENU_TAB_BUILD, MB_NEW_GAME_TEXT},
                     {MENU_TAB_BUILD, MB_CHAT_TEXT}, {MENU_TAB_BUILD, MB_HELP_TEXT}, {MENU_TAB_BUILD, MB_COLLECT_TEXT}};
        for (const Case &c : cases) {
            show(c.tab);
            const Button &b = buttons[c.id];
            ASSERT_TRUE(b.state && b.label) << name << " " << c.id;
            float size_pt = button_text_size(c.id), width = b.rect[2] - b.rect[0];
            int lines = 0;
            for (const char *line = b.label; line;) {
                const char *end = strchr(line, '\n');
                int n = end ? (int)(end - line) : (int)strlen(line);
                EXPECT_LE(font_text_width(line, n, size_pt), width) << name << ": '" << std::string(line, n) << "'";
                lines++;
                line = end ? end + 1 : nullptr;
            }
            EXPECT_LE(lines * 1.1f * size_pt, b.rect[3] - b.rect[1]) << name << ": " << b.label;
        }
    }
    sign_in_kind = 0;
}

TEST_F(Menu, TheVisibleBandEndsFifteenUnitsBelow) {
    menu_camera.target[2] = 0;
    float edge = -0.5f * menu_view_height;
    EXPECT_TRUE(menu_in_visible_band(edge - 14));
    EXPECT_FALSE(menu_in_visible_band(edge - 15));
    EXPECT_TRUE(menu_in_visible_band(-edge + 4.9f));
    EXPECT_FALSE(menu_in_visible_band(-edge + 5));
}

// The menu started again cuts nothing at the bars the last screen laid out (a short one here)
// until it lays out its own.
TEST_F(Menu, AMenuStartedAgainCutsNothingAtTheLastScreensBars) {
    screen_height = 360;
    menu_update_layout();
    float top, bottom;
    menu_content_band(&top, &bottom);
    ASSERT_GT(bottom, top);
    screen_height = 700;
    tween_reset_all();
    scroll_reset_all();
    menu_init();
    menu_content_band(&top, &bottom);
    EXPECT_LE(bottom, top) << "a band from " << top << " to " << bottom;
}

TEST_F(Menu, TheArcadeListsRefreshAfterTwelveHours) {
    show(MENU_TAB_ARCADE);
    sign_in_kind = 2;
    frame_time = 100000;
    menu_update();
    EXPECT_EQ(lists_refresh_time, 100000 + 43200);
    frame_time = 100000 + 43199;
    menu_update();
    EXPECT_EQ(lists_refresh_time, 100000 + 43200);
    frame_time = 100000 + 43200;
    menu_update();
    EXPECT_EQ(lists_refresh_time, 100000 + 2 * 43200);
    // An opened page does not refresh.
    menu_toggle_page(PAGE_FIRST_TAG);
    frame_time = 100000 + 3 * 43200;
    menu_update();
    EXPECT_EQ(lists_refresh_time, 100000 + 2 * 43200);
    sign_in_kind = 0;
}

// The counter bar holds one counter to a slot: the Quest tab's stars and a game's coins both ask
// for the left one, the Battle tab's crowns and the players beaten the centre; the later one moves
// to the other slot when it is free and is left out when it is not.
TEST_F(Menu, TheCounterBarShowsOneCounterToASlot) {
    const int LEFT = 0, CENTRE = 1, OUT = -1;
    const struct {
        int tab, coins, beaten;
        int stars, crowns, coin_slot, beaten_slot;
    } CASES[] = {
        {MENU_TAB_QUEST, 5, -1, LEFT, OUT, CENTRE, OUT},
        {MENU_TAB_QUEST, -1, -1, LEFT, CENTRE, OUT, OUT},
        {MENU_TAB_QUEST, 5, 3, LEFT, OUT, CENTRE, OUT},
        {MENU_TAB_BATTLE, -1, 3, LEFT, CENTRE, OUT, OUT},
        {MENU_TAB_BATTLE, 5, 3, OUT, CENTRE, LEFT, OUT},
        {MENU_TAB_ARCADE, 5, 3, OUT, OUT, LEFT, CENTRE},
        {MENU_TAB_ARCADE, -1, -1, LEFT, CENTRE, OUT, OUT},
    };
    for (const auto &c : CASES) {
        show(c.tab);
        game_coins = c.coins;
        players_beaten = c.beaten;
        menu_layout_counters();
        std::string name = "tab " + std::to_string(c.tab) + " coins " + std::to_string(c.coins) + " beaten " +
                           std::to_string(c.beaten);
        float left = buttons[MB_GEMS].rect[2] - buttons[MB_GEMS].rect[0];  // the width of every counter
        const float x[2] = {0, (screen_width - left) * 0.5f};
        const struct {
            int id, slot;
        } WANTED[] = {{MB_STARS, c.stars}, {MB_CROWNS, c.crowns}, {MB_COINS, c.coin_slot}, {MB_PLAYERS_BEATEN, c.beaten_slot}};
        for (const auto &w : WANTED) {
            EXPECT_EQ(shown(w.id), w.slot != OUT) << name << ": counter " << w.id;
            if (w.slot != OUT && shown(w.id)) EXPECT_FLOAT_EQ(buttons[w.id].rect[0], x[w.slot]) << name << ": counter " << w.id;
        }
        EXPECT_TRUE(shown(MB_GEMS)) << name;
        for (int a = MB_GEMS; a <= MB_CROWNS; a++)
            for (int b = a + 1; b <= MB_CROWNS; b++)
                if (shown(a) && shown(b)) EXPECT_NE(buttons[a].rect[0], buttons[b].rect[0]) << name << ": " << a << " and " << b;
    }
    game_coins = players_beaten = -1;
}

TEST_F(Menu, EmptySpaceTapsOnTheYouTabHideTheInterface) {
    show(MENU_TAB_YOU);
    button_animate();
    float y = buttons[MB_GEMS].screen_rect[3] + 40;
    touched_button = -1;
    finger(200, y, 0);
    menu_on_button();
    EXPECT_TRUE(you_tab_tapped);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    finger(200, y, 0);
    menu_on_button();
    EXPECT_EQ(app_state, APP_STATE_HIDE_UI);
    // Fades out, waits for two taps, fades back in.
    touch_released = 0;
    for (int i = 0; i < 40; i++) menu_tick_hide_ui();
    EXPECT_EQ(menu_fade, 0);
    for (int tapn = 0; tapn < 2; tapn++) {
        touch_released = 1;
        menu_tick_hide_ui();
        touch_released = 0;
    }
    for (int i = 0; i < 40; i++) menu_tick_hide_ui();
    EXPECT_EQ(menu_fade, 1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
}

}  // namespace

namespace {

TEST_F(Menu, PressingTheCurrentTileIsSeenOnlyWhileTheFingerHasNotMoved) {
    int g = created("00000000000000F7");
    ASSERT_GE(g, 0);
    game_table[g].file_state = 2;
    level_count = 1;
    snprintf(level_list[0].name, sizeof level_list[0].name, "First");
    current_level = 0;
    menu_set_tab_camera();
    render_update_menu_matrices();
    const float at[3] = {0, 0, 0}, upright[4] = {0, 0, 0, 1};
    float strip[3] = {-2 * 0.5f - 0.0125f, 0.375f * 0.5f + 0.02f, 2.005f * 0.5f}, s[2];
    menu_project(strip, s);
    struct Case {
        uint8_t moved;
        uint8_t pressed;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case &c : cases) {
        finger(s[0], s[1], 1);
        touch_moved = c.moved;
        menu_press_flags[PRESS_TILE] = 9;
        menu_draw_tile_body(g, 0, at, upright, 0.5f);
        EXPECT_EQ(menu_press_flags[PRESS_TILE], c.pressed) << "moved " << (int)c.moved;
    }
    // Another player's game, or a finger elsewhere, presses nothing.
    touch_moved = 0;
    finger(s[0] + 100, s[1] + 100, 1);
    menu_draw_tile_body(g, 0, at, upright, 0.5f);
    EXPECT_EQ(menu_press_flags[PRESS_TILE], 0);
    textured_batch.count = 0;
    current_level = -1;
    level_count = 0;
}

}  // namespace

namespace {

TEST_F(Menu, AnOpenedChestShowsItsLidOpenAndANewOneClosed) {
    const float at[3] = {0, 0, 0}, tilt[4] = {-0.3029054f, 0, 0, 0.9530206f};
    for (int opened = 0; opened < 2; opened++) {
        menu_build_pages();
        int g = library_add_entry(GAME_KIND_QUEST, opened ? "00000000000000A8" : "00000000000000A9");
        ASSERT_GE(g, 0);
        game_table[g].world = 0;
        game_table[g].price = 0;
        game_table[g].unseen = (uint8_t)!opened;
        ASSERT_TRUE(menu_is_world_chest(g));
        menu_place_game_box(g, at, tilt, 1);
        const ObjectInstance *box = &menu_objects[game_table[g].scene_objects[0]];
        const ObjectInstance *lid = &menu_objects[game_table[g].scene_objects[1]];
        EXPECT_EQ(box->mesh_slot, 8);
        EXPECT_FLOAT_EQ(box->position[1], 0.375f);  // a chest stands raised
        float turned = 0;
        for (int i = 0; i < 4; i++) turned += fabsf(lid->rotation[i] - box->rotation[i]);
        if (opened) EXPECT_GT(turned, 0.1f);
        else EXPECT_LT(turned, 1e-6f);
        EXPECT_TRUE(menu_game_box_upright(g));
    }
}

}  // namespace
