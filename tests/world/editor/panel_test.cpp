// Editor panel: items by selection, layout, choice cycles, the "Advanced" switch, making an own
// block from a stock one, and the block settings page's answers (also hostile and late ones).
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/shading.h"
#include "engine/shell/ios.h"
#include "engine/webview.h"
#include "world/db.h"
#include "engine/render/render_fixture.h"
#include "world/editor/editor_fixture.h"
#include "world/editor/panel.h"
#include "layout_check.h"

namespace {

class Panel : public ::testing::Test {
protected:
    int level = -1;
    void SetUp() override {
        level = editor_fixture_open(4, 1, 1);
        editor_fixture_small_screen();
        editor_panel_reset();
    }
    void TearDown() override { editor_fixture_close(); }

    // Places type at cell x with one byte setting per value, selects it and builds the panel.
    void place(int type, int x, std::vector<int> bytes = {}) {
        world_set_cell(level, x, 0, 0, type);
        for (size_t i = 0; i < bytes.size(); i++) {
            BlockSetting s{};
            s.position[0] = (int16_t)x;
            s.index = (uint8_t)i;
            s.type = SETTING_U8;
            s.value.u8 = (uint8_t)bytes[i];
            block_add_setting(level, &s);
        }
        editor_relink();
        editor_tap_cell(level, x);
        editor_panel_build(nullptr);
    }
    int find(int kind) {
        for (int i = 0; i < panel_item_count; i++)
            if (panel_items[i].kind == kind) return i;
        return -1;
    }
    void tap(int kind) {
        touched_item = find(kind);
        ASSERT_NE(touched_item, -1) << "no item of kind " << kind;
        EXPECT_TRUE(editor_panel_button());
    }
    std::string label(int kind) {
        int i = find(kind);
        return i < 0 ? "<none>" : panel_items[i].label;
    }
    // The panel drawn: what it put on the screen, and what the layout check finds in that.
    std::vector<LayoutElement> draw(std::vector<std::string> *faults = nullptr) {
        render_screen_matrix(screen_width, screen_height, screen_matrix);
        layout_start();
        editor_menu_draw();
        std::vector<LayoutElement> drawn = layout_elements();
        std::string json = layout_json((int)screen_width, (int)screen_height, app_state);
        layout_stop();
        if (faults) {
            layout_check::Dump d;
            std::string error;
            EXPECT_TRUE(layout_check::parse(json, "panel", &d, &error)) << error;
            *faults = layout_check::check(d);
        }
        return drawn;
    }
    // Undo and redo both standing, as after one step undone: the panel's fullest bar.
    void stand_undo_and_redo() {
        editor_undo_push();
        editor_undo_push();
        editor_undo();
        ASSERT_TRUE(editor_can_redo());
    }
};

TEST_F(Panel, NothingSelectedShowsDimmedUndoAndBackgroundLaidOutAcrossThePanel) {
    editor_clear_selection();
    editor_panel_build(nullptr);
    ASSERT_EQ(panel_item_count, 2);
    EXPECT_EQ(panel_items[0].kind, PANEL_UNDO);
    EXPECT_FALSE(panel_items[0].enabled);
    EXPECT_EQ(panel_items[1].kind, PANEL_BACKGROUND);
    EXPECT_EQ(find(PANEL_REDO), -1);
    EXPECT_FLOAT_EQ(panel_items[0].left, 0);
    EXPECT_FLOAT_EQ(panel_items[0].right, 60);
    EXPECT_FLOAT_EQ(panel_items[1].left, 60);
    EXPECT_FLOAT_EQ(panel_items[1].right, 480);
    EXPECT_FLOAT_EQ(panel_top, 280);
    // A disabled item takes the tap and does nothing.
    int before = editor_undo_ring.position;
    touched_item = 0;
    EXPECT_TRUE(editor_panel_button());
    EXPECT_EQ(editor_undo_ring.position, before);
    touched_item = -1;
    EXPECT_FALSE(editor_panel_button());
}

TEST_F(Panel, ScoreKindAndPriceCycleSkipTheirStartValues) {
    place(260, 1, {0});
    std::vector<std::string> seen;
    for (int i = 0; i < 6; i++) {
        seen.push_back(label(PANEL_SCORE_KIND));
        tap(PANEL_SCORE_KIND);
    }
    std::vector<std::string> expected = {"NONE",          "DONE",         "Most points",
                                          "Fewest points", "Fastest time", "Longest time"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(label(PANEL_SCORE_KIND), "Most points");

    place(584, 2, {0, 1, 0});
    EXPECT_EQ(label(PANEL_PRICE), "Free");
    for (int i = 0; i < 10; i++) tap(PANEL_PRICE);
    EXPECT_EQ(label(PANEL_PRICE), "10k Fixed");
    tap(PANEL_PRICE);
    EXPECT_EQ(label(PANEL_PRICE), "10 Fixed");
    EXPECT_EQ(block_find_setting(level, 2, 2)->value.u8, 1);
    EXPECT_EQ(label(PANEL_COUNT), "On/off");
}

TEST_F(Panel, CountTexts) {
    struct Case {
        int type, value;
        const char *text;
    } cases[] = {{252, 1, "Instant"}, {252, 0, "Instant"}, {256, 5, "Delay 5"}, {584, 1, "On/off"},
                 {584, 101, "No limit"}, {584, 0, "Max 0"},  {584, 7, "Max 7"},   {36, 3, ""}};
    for (const Case &c : cases) {
        editor_selection.first_type = (uint16_t)c.type;
        char out[24];
        int n = editor_format_count_setting(c.value, out);
        EXPECT_EQ(std::string(out, (size_t)n), c.text) << c.type << " " << c.value;
    }
}

// The switch is saved at once, as every setting is: a kill afterwards keeps it.
TEST_F(Panel, AdvancedSwitchChangesTheGlobalSettingWithoutAnUndoPush) {
    char folder[] = "/tmp/blorvex-panel-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ios_set_documents_folder(folder);
    db_open();
    setting_advanced = 0;
    place(16, 1);
    int before = editor_undo_ring.position;
    tap(PANEL_SWITCH);
    EXPECT_EQ(setting_advanced, 1);
    EXPECT_EQ(db_get_number(progress_db, "oai", -1), 1);
    cJSON *on_disk = db_read_file(ios_documents_path("db"));
    ASSERT_NE(on_disk, nullptr);
    EXPECT_EQ(db_get_number(on_disk, "oai", -1), 1);
    cJSON_Delete(on_disk);
    EXPECT_EQ(editor_undo_ring.position, before);
    EXPECT_EQ(block_types[level].setting_count, 0);
    db_close();
    setting_advanced = 0;
    EXPECT_EQ(system((std::string("rm -rf ") + folder).c_str()), 0);
}

TEST_F(Panel, StockBlockAsksBeforeMakingAnOwnCopy) {
    place(2, 1);
    tap(PANEL_VOXEL_EDITOR);
    ASSERT_EQ(panel_item_count, 2);
    EXPECT_STREQ(panel_items[0].label, "Make new block like this?");
    tap(PANEL_MAKE_OK);
    int own = world_cell(level, 1, 0, 0);
    EXPECT_GE(own, FIRST_OWN_BLOCK_ID);
    EXPECT_NE(editor_paint.block, nullptr);
    editor_paint_end();

    place(3, 2);
    tap(PANEL_VOXEL_EDITOR);
    while (block_has_room(1)) block_alloc_type();
    int count = block_type_count;
    tap(PANEL_MAKE_OK);
    EXPECT_EQ(msgbox_type, 6);
    EXPECT_EQ(block_type_count, count);
    EXPECT_EQ(world_cell(level, 2, 0, 0), 3);
}

// The panel names a stock block as the inventory does, without the catalogue's underscores.
TEST_F(Panel, StockNamesReadAsInTheInventory) {
    snprintf(block_types[2].name, sizeof block_types[2].name, "GRASS_A");
    place(2, 1);
    EXPECT_EQ(label(PANEL_CAPTION), "GRASS A");
    // The blocks with settings too: a note, a number, vectors, touch, counts, score, sound,
    // camera, shop item, button and joystick.
    for (int t : {15, 36, 38, 42, 242, 252, 256, 260, 264, 268, 584, 588, 592}) {
        snprintf(block_types[t].name, sizeof block_types[t].name, "BLOCK_%d_F", t);
        place(t, 1);
        EXPECT_EQ(label(PANEL_CAPTION), "BLOCK " + std::to_string(t) + " F");
    }
    char shown[24];
    block_display_name("MULTI_IN_E", shown, sizeof shown);
    EXPECT_STREQ(shown, "MULTI IN E");
    block_display_name("LONG_NAME_OF_A_BLOCK", shown, 8);
    EXPECT_STREQ(shown, "LONG NA") << "cut to the buffer";
}

// An own block's name between undo, redo and its three items, as drawn: on a wide screen the items
// keep their widths and the name its size; on a narrow phone the icon items give up some width and
// the name, smaller or cut with "...", still stands whole in its item in letters a player reads,
// clear of the settings item beside it. Where the name's item is left too narrow for even "..." (a
// block with more items than room: seed 96507 at 320x488), no name is drawn rather than one running
// on under the next item.
TEST_F(Panel, AnOwnBlocksNameStandsWholeInItsItemOnANarrowPhone) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    font_init();
    int own = editor_fixture_block();
    block_types[own].edit_state = EDIT_OWN;
    snprintf(block_types[own].name, sizeof block_types[own].name, "STONE_SLAB 2");
    block_types[own].name_length = (int)strlen(block_types[own].name);
    world_set_cell(level, 1, 0, 0, own);
    editor_relink();
    ASSERT_NO_FATAL_FAILURE(stand_undo_and_redo());
    const struct {
        float width;
        bool whole;  // the name shown as it is, at its full size
        bool shown;  // any of it
    } CASES[] = {{480, true, true}, {379, false, true}, {320, false, true}, {244, false, false}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.width);
        screen_width = c.width;
        editor_tap_cell(level, 1);
        editor_panel_build(nullptr);
        int name = find(PANEL_TEXT);
        ASSERT_EQ(name, 2) << "undo, redo, the name";
        ASSERT_EQ(panel_item_count, 6);
        float narrowest = 60;
        for (int i = 0; i < panel_item_count; i++)
            if (i != name) narrowest = std::min(narrowest, panel_items[i].right - panel_items[i].left);
        if (c.whole) EXPECT_EQ(narrowest, 60) << "the items as wide as ever where the name fits";
        if (c.shown) EXPECT_GE(narrowest, 44) << "an item narrower than a finger";
        std::vector<LayoutElement> drawn = draw();
        const PanelItem &item = panel_items[name];
        const LayoutElement *text = nullptr;  // what begins in the name's item
        for (const LayoutElement &e : drawn)
            if (e.kind == LAYOUT_TEXT && e.rect[0] >= item.left && e.rect[0] < item.right) text = &e;
        if (!c.shown) {
            EXPECT_LT(item.right - item.left, 30) << "a sliver of an item to begin with";
            if (text) EXPECT_LE(text->rect[0] + text->rect[2], item.right) << text->text << " runs under the next item";
            continue;
        }
        ASSERT_TRUE(text) << "the name is not drawn";
        EXPECT_GE(text->rect[0], item.left + 1) << text->text;
        EXPECT_LE(text->rect[0] + text->rect[2], item.right - 1) << text->text << " runs under the next item";
        EXPECT_GE(text->letter, LEGIBLE_LETTER - 0.01f) << text->text;
        if (c.whole) EXPECT_EQ(text->text, "STONE_SLAB 2");
    }
}

// An own block's name being typed: a character it cannot take brings up the line above the keys
// that says what it takes, and the name's item stands above that line, not under it.
TEST_F(Panel, ANameBeingTypedStandsAboveTheNoteOfWhatItTakes) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    font_init();
    int own = editor_fixture_block();
    block_types[own].edit_state = EDIT_OWN;
    snprintf(block_types[own].name, sizeof block_types[own].name, "Slab");
    block_types[own].name_length = 4;
    world_set_cell(level, 1, 0, 0, own);
    editor_relink();
    editor_tap_cell(level, 1);
    editor_panel_build(nullptr);
    tap(PANEL_TEXT);
    ASSERT_TRUE(keyboard_is_open());
    keyboard_type_text("\xc3\xa9");
    const char *note = keyboard_note();
    ASSERT_TRUE(note);
    render_screen_matrix(screen_width, screen_height, screen_matrix);
    layout_start();
    editor_menu_draw();
    keyboard_draw();
    std::string json = layout_json((int)screen_width, (int)screen_height, app_state), error;
    layout_stop();
    layout_check::Dump d;
    ASSERT_TRUE(layout_check::parse(json, "name typed", &d, &error)) << error;
    const layout_check::Element *name = nullptr, *said = nullptr;
    for (const layout_check::Element &e : d.elements) {
        if (e.kind == "text" && e.text == "Slab") name = &e;
        if (e.kind == "text" && e.text == note) said = &e;
    }
    ASSERT_TRUE(name && said);
    EXPECT_TRUE(layout_check::shown(d, *name)) << "the name is covered";
    EXPECT_TRUE(layout_check::shown(d, *said)) << "the note is covered";
    EXPECT_LE(name->y + name->h, said->y) << "the name stands under the note";
    keyboard_close();
}

// A block with a name, a text, a count and a choice, with undo and redo standing, on a narrow
// phone: past the icon items at their narrowest the labelled items give up their pads, and past
// that they share what is left; no item is laid out narrower than nothing or over the one before
// it, and nothing drawn covers undo's or redo's icon (320 points: the name's item ran back over
// redo).
TEST_F(Panel, ManyItemsKeepClearOfUndoAndRedoOnANarrowPhone) {
    GL_FIXTURE_REQUIRE();
    RENDERER_REQUIRE();
    font_init();
    place(584, 1, {0, 101, 10});
    ASSERT_NO_FATAL_FAILURE(stand_undo_and_redo());
    const struct {
        float width;
        int count, price;
        const char *text;
    } CASES[] = {{480, 1, 0, ""},   {320, 1, 0, ""}, {320, 101, 10, ""}, {264, 101, 10, ""},
                 {320, 101, 10, "WWWWWWWWWWWWWWW"}};
    ui_layout.margin_left = ui_layout.margin_right = 10;  // a phone's
    for (const auto &c : CASES) {
        SCOPED_TRACE(std::to_string((int)c.width) + " " + std::to_string(c.count) + " " + c.text);
        screen_width = c.width;
        BlockSetting *text = block_find_setting(level, 1, 0);
        ASSERT_TRUE(text);
        snprintf(text->value.text, sizeof text->value.text, "%s", c.text);
        block_find_setting(level, 1, 1)->value.u8 = (uint8_t)c.count;
        block_find_setting(level, 1, 2)->value.u8 = (uint8_t)c.price;
        editor_tap_cell(level, 1);
        editor_panel_build(nullptr);
        ASSERT_EQ(panel_item_count, 6) << "undo, redo, the name, its text, count and price";
        ASSERT_EQ(panel_items[1].kind, PANEL_REDO);
        for (int i = 0; i < panel_item_count; i++) {
            SCOPED_TRACE(i);
            EXPECT_GE(panel_items[i].right, panel_items[i].left) << "an item narrower than nothing";
            if (i > 0) EXPECT_GE(panel_items[i].left, panel_items[i - 1].right - 0.01f) << "over the item before";
        }
        EXPECT_GE(panel_items[1].right - panel_items[1].left, 44) << "redo narrower than a finger";
        EXPECT_LE(panel_items[panel_item_count - 1].right, panel_right + 0.01f);
        std::vector<std::string> faults;
        draw(&faults);
        EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
    }
}

class PanelSettings : public Panel {
protected:
    int a = -1, b = -1, other = -1;
    void SetUp() override {
        Panel::SetUp();
        a = editor_fixture_block();
        b = editor_fixture_block();
        block_types[a].edit_state = block_types[b].edit_state = EDIT_OWN;
        block_types[a].group_id = block_types[b].group_id = (int16_t)a;
        block_types[b].cell_offset[0] = 1;
        world_set_cell(level, 1, 0, 0, a);
        world_set_cell(level, 2, 0, 0, b);
        other = editor_fixture_block();
        block_types[other].edit_state = EDIT_OWN;
        world_set_cell(level, 3, 0, 0, other);
        editor_relink();
        editor_tap_cell(level, 1);
        editor_panel_build(nullptr);
        tap(PANEL_BLOCK_SETTINGS);
    }
};

TEST_F(PanelSettings, ColliderAndKindReachEveryCellOfTheGroup) {
    editor_set_collider(COLLIDER_SPHERE);
    EXPECT_EQ(block_types[a].collider, COLLIDER_SPHERE);
    EXPECT_EQ(block_types[b].collider, COLLIDER_SPHERE);
    editor_set_block_kind(BLOCK_KIND_PHYSICS);
    EXPECT_EQ(block_types[a].kind, BLOCK_KIND_PHYSICS);
    EXPECT_EQ(block_types[b].kind, BLOCK_KIND_PHYSICS);
    editor_set_block_kind(BLOCK_KIND_NO_COLLIDER);
    EXPECT_EQ(block_types[b].kind, BLOCK_KIND_NO_COLLIDER);
    EXPECT_EQ(block_types[a].collider, COLLIDER_NONE);
    EXPECT_EQ(block_types[b].collider, COLLIDER_NONE);
    editor_set_collider(COLLIDER_BOX);  // kind 2 keeps no collider
    EXPECT_EQ(block_types[a].collider, COLLIDER_NONE);
}

TEST_F(PanelSettings, HostileAnswersAreRefused) {
    block_types[a].collider = block_types[b].collider = COLLIDER_BOX;
    for (int bad : {-1, 3, 255}) editor_set_collider(bad);
    for (int bad : {-1, (int)BLOCK_KIND_LEVEL, (int)BLOCK_KIND_FREE, 9}) editor_set_block_kind(bad);
    for (int t : {a, b}) {
        EXPECT_EQ(block_types[t].collider, COLLIDER_BOX);
        EXPECT_EQ(block_types[t].kind, BLOCK_KIND_NORMAL);
    }
}

TEST_F(PanelSettings, ALateAnswerAppliesToTheTypeItWasAskedFor) {
    editor_tap_cell(level, 3);
    ASSERT_EQ(editor_selection.first_type, other);
    int other_collider = block_types[other].collider;
    editor_set_collider(COLLIDER_SPHERE);
    editor_set_block_kind(BLOCK_KIND_PHYSICS);
    EXPECT_EQ(block_types[a].collider, COLLIDER_SPHERE);
    EXPECT_EQ(block_types[a].kind, BLOCK_KIND_PHYSICS);
    EXPECT_EQ(block_types[other].collider, other_collider);
    EXPECT_EQ(block_types[other].kind, BLOCK_KIND_NORMAL);
    // Once the asked type is gone, its answers change nothing.
    world_set_cell(level, 1, 0, 0, 0);
    world_set_cell(level, 2, 0, 0, 0);
    block_delete_group(a);
    int count = block_type_count;
    editor_set_block_kind(BLOCK_KIND_NORMAL);
    for (int t = FIRST_OWN_BLOCK_ID; t < count; t++) EXPECT_NE(block_types[t].kind, BLOCK_KIND_FREE);
    EXPECT_EQ(block_types[world_cell(level, 3, 0, 0)].kind, BLOCK_KIND_NORMAL);
}

// The page's own messages, as the bridge receives them, reach the block the page was opened for:
// the collider of both cells, then the kind; a message with an unknown value changes nothing.
TEST_F(PanelSettings, PageMessagesReachThePanelThroughTheBridge) {
    block_types[a].collider = block_types[b].collider = COLLIDER_BOX;
    webview_on_message("prefab_collider|sphere");
    EXPECT_EQ(block_types[a].collider, COLLIDER_SPHERE);
    EXPECT_EQ(block_types[b].collider, COLLIDER_SPHERE);
    webview_on_message("prefab_collider|cube");
    webview_on_message("prefab_collider");
    EXPECT_EQ(block_types[a].collider, COLLIDER_SPHERE);
    webview_on_message("prefab_type|physics");
    EXPECT_EQ(block_types[a].kind, BLOCK_KIND_PHYSICS);
    EXPECT_EQ(block_types[b].kind, BLOCK_KIND_PHYSICS);
    webview_on_message("prefab_type|normal");
    EXPECT_EQ(block_types[a].kind, BLOCK_KIND_NORMAL);
    EXPECT_EQ(block_types[other].collider, COLLIDER_BOX);
}

}  // namespace

// The back action while the panel's keyboard is open closes it and returns to the editor.
TEST_F(Panel, BackClosesTheNumberEntryAndTheColourGrid) {
    place(584, 2, {0, 1, 0});
    tap(PANEL_COUNT);
    ASSERT_EQ(app_state, APP_STATE_NUMBER_DONE);
    ASSERT_TRUE(keyboard_is_open());
    session_on_back();
    EXPECT_FALSE(keyboard_is_open());
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(edited_item, -1);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0) << "no play menu";

    editor_clear_selection();
    editor_panel_build(nullptr);
    tap(PANEL_BACKGROUND);
    ASSERT_EQ(app_state, APP_STATE_COLOUR_DONE);
    session_on_back();
    EXPECT_FALSE(keyboard_is_open());
    EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
}

// A count steps with the keyboard's arrows between 1 and its block's maximum, its text following,
// and is stored when OK ends the entry; undo brings the old count back.
TEST_F(Panel, ACountStepsWithinItsBoundsAndIsStoredOnOK) {
    struct Case {
        int type, setting, start;
        std::vector<int> keys;
        std::vector<std::string> texts;  // after each key
        int stored;
    } cases[] = {
        {584, 1, 99, {KEY_PLUS, KEY_PLUS, KEY_PLUS}, {"Max 100", "No limit", "No limit"}, 101},
        {584, 1, 2, {KEY_MINUS, KEY_MINUS, KEY_PLUS}, {"On/off", "On/off", "Max 2"}, 2},
        {252, 0, 119, {KEY_PLUS, KEY_PLUS, KEY_MINUS}, {"Delay 120", "Delay 120", "Delay 119"}, 119},
        {256, 0, 2, {KEY_MINUS, KEY_MINUS}, {"Instant", "Instant"}, 1},
    };
    int x = 0;
    for (const Case &c : cases) {
        std::vector<int> bytes(c.type == 584 ? 3 : 1, 0);
        bytes[c.setting] = c.start;
        place(c.type, x, bytes);
        tap(PANEL_COUNT);
        ASSERT_EQ(app_state, APP_STATE_NUMBER_DONE);
        for (size_t k = 0; k < c.keys.size(); k++) {
            keyboard_press_code(c.keys[k]);
            EXPECT_EQ(label(PANEL_COUNT), c.texts[k]) << c.type << " key " << k;
        }
        keyboard_press_code(KEY_OK);
        EXPECT_TRUE(editor_menu_number_entry());
        EXPECT_EQ(app_state, APP_STATE_EDITOR_IDLE);
        EXPECT_FALSE(keyboard_is_open());
        EXPECT_EQ(block_find_setting(level, x, c.setting)->value.u8, c.stored) << c.type;
        EXPECT_EQ(label(PANEL_COUNT), c.texts.back()) << "the rebuilt panel shows it";
        editor_undo();
        EXPECT_EQ(block_find_setting(level, x, c.setting)->value.u8, c.start) << c.type;
        x++;
    }
}
