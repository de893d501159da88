/*
 * Builds, lays out, draws and answers one row of editor panel items along the bottom of the
 * screen, chosen from the current editor selection. editor_panel_build resets panel_items, fills
 * it through the add helpers (many items point straight at a block setting's bytes, floats or
 * text) and calls editor_menu_layout to give each item its left and right. editor_panel_touch
 * records the item under the finger in touched_item, and editor_panel_button acts on it: it flips
 * switches, cycles choices, or opens the keyboard and marks edited_item until
 * editor_menu_rebuild_idle closes it. The block settings page is answered later through
 * editor_set_collider and editor_set_block_kind, which act on settings_type.
 */
#include "world/editor/panel.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "runtime/script/wire.h"
#include "runtime/script/wiretype.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/db.h"
#include "world/editor/editor.h"
#include "world/library.h"
#include "world/multicell.h"

// Items in left-to-right order; every build refills them from index 0, so an item index stays
// valid only until the next build.
PanelItem panel_items[PANEL_ITEM_SLOTS];
int panel_item_count;
float panel_left, panel_right, panel_top, panel_bottom;
// touched_item is the item under the finger when the touch began, and edited_item is the item
// whose keyboard is open; both are -1 for none.
int touched_item = -1, edited_item = -1;

// The type the block settings page was opened for; its answers may arrive after the selection
// has moved on.
static int settings_type = -1;
// The sound choice edited by the list picker; written back to its setting byte on OK.
static int16_t list_choice;
// Set when the sound picker opens; editor_menu_rebuild_idle writes list_choice through it and
// clears it, and null means no write is pending.
static uint8_t *list_target;

// Choice names are indexed by the setting byte; each table's length matches the count given to
// pick in choice_label and the end given to cycle.
static const char *const TOUCH_EVENTS[] = {"Touching", "Begins", "Ends"};
static const char *const FINGERS[] = {"1st", "2nd", "3rd"};
static const char *const SCORE_KINDS[] = {"NONE", "DONE", "Most points", "Fewest points", "Fastest time",
                                          "Longest time"};
static const char *const PRICES[] = {"Free",      "10 Fixed",   "10 Linear",  "10 Double",
                                     "100 Fixed", "100 Linear", "100 Double", "1k Fixed",
                                     "1k Linear", "1k Double",  "10k Fixed"};
static const char *const JOYSTICKS[] = {"XZ", "Screen"};
static const char *const BUTTON_SENSORS[] = {"Direction", "Button"};
static const char *const VARIABLE_PLACEHOLDERS[] = {"Num", "Vec", "Rot", "Tru", "Obj", "Con"};

void editor_panel_init() {}
void editor_panel_reset() { settings_type = -1; }

// Returns null once PANEL_ITEM_SLOTS items exist, so later items are dropped. The item is zeroed
// first so fields a helper does not set start at zero or null, and a null label becomes empty so
// measuring and drawing never read null.
static PanelItem *add(uint8_t kind, const char *label, int icon) {
    if (panel_item_count >= PANEL_ITEM_SLOTS) return nullptr;
    PanelItem *p = &panel_items[panel_item_count++];
    memset(p, 0, sizeof *p);
    p->kind = kind;
    p->label = label ? label : "";
    p->icon = icon;
    p->enabled = 1;
    return p;
}

static void caption(const char *text) { add(PANEL_CAPTION, text, -1); }

// A block's name as the inventory shows it.
static void caption_name(const char *name) {
    PanelItem *p = add(PANEL_CAPTION, nullptr, -1);
    if (!p) return;
    // The display name goes into the item's own buffer, so the label lives exactly as long as the
    // item.
    block_display_name(name, p->own_text, sizeof p->own_text);
    p->label = p->own_text;
}

static void add_text(char *buffer, int *length, int max_length, const char *placeholder, uint8_t kb) {
    PanelItem *p = add(PANEL_TEXT, buffer, -1);
    if (!p) return;
    // Label and text share the buffer, so typed letters show in the item at once; length may be
    // null.
    p->text = buffer;
    p->length = length;
    p->max_length = max_length;
    p->placeholder = placeholder;
    p->keyboard_kind = kb;
}

static void add_number(float *value) {
    PanelItem *p = add(PANEL_NUMBER, nullptr, -1);
    if (!p) return;
    p->value = value;
    // The value is shown with %g, e.g. 2.5 as "2.5" and 3.0 as "3"; own_length lets the keyboard
    // edit the text in place.
    p->own_length = snprintf(p->own_text, sizeof p->own_text, "%g", (double)*value);
    p->text = p->own_text;
    p->label = p->own_text;
}

static void add_count(uint8_t *value) {
    PanelItem *p = add(PANEL_COUNT, nullptr, -1);
    if (!p) return;
    p->value = value;
    // The words depend on the selected type, e.g. type 252 with value 5 gives "Delay 5".
    p->own_length = editor_format_count_setting(*value, p->own_text);
    p->text = p->own_text;
    p->label = p->own_text;
}

static const char *choice_label(uint8_t kind, int v) {
    // An out-of-range byte shows the first name instead of reading past the table, e.g. 7 as a
    // finger shows "1st".
    auto pick = [v](const char *const *names, int n) { return v >= 0 && v < n ? names[v] : names[0]; };
    switch (kind) {
    case PANEL_TOUCH_EVENT: return pick(TOUCH_EVENTS, 3);
    case PANEL_FINGER: return pick(FINGERS, 3);
    case PANEL_SCORE_KIND: return pick(SCORE_KINDS, 6);
    case PANEL_PRICE: return pick(PRICES, 11);
    case PANEL_JOYSTICK: return pick(JOYSTICKS, 2);
    case PANEL_BUTTON_SENSOR: return pick(BUTTON_SENSORS, 2);
    case PANEL_SOUND: return v >= 0 && v < AUDIO_SOUND_CHOICES ? sound_choice_names[v] : sound_choice_names[0];
    }
    return "";
}

static void add_choice(uint8_t kind, uint8_t *value) {
    PanelItem *p = add(kind, choice_label(kind, *value), -1);
    if (p) p->value = value;
}

static void add_switch(const char *label, uint8_t *value) {
    PanelItem *p = add(PANEL_SWITCH, label, -1);
    if (p) p->value = value;
}

static BlockSetting *setting(int index) {
    const EditorSelection &e = editor_selection;
    // Looked up by the selection's target type and first cell; null when the block has no setting
    // at that index, and each caller checks for that.
    return block_find_setting(e.target_type, e.first_cell, index);
}

static int is_no_voxel_editor_type(int t) {
    static const int TYPES[] = {383, 389, 390, 427, 527, 528, 529, 533, 534, 535, 537, 538, 539, 540};
    // Built-in types flagged in script_block_flags, and the listed ids, get no voxel editor item.
    if (t < FIRST_OWN_BLOCK_ID && script_block_flags[t]) return 1;
    for (int x : TYPES)
        if (x == t) return 1;
    return 0;
}

// -1 unless the editor is zoomed into a block; compared with the selection so the open block is
// not edited from outside.
static int opened_type() { return editor_zoom.block ? editor_zoom.type_id : -1; }

// The selected wire is an index into the editor's wire list: its end on the selected block names
// the port, declared by that block's type.
static void build_wire_items(int t) {
    int w = editor_selection.wire;
    const ScriptTerminal *end = nullptr;
    // The first of the wire's two terminals that is in range and selected gives the port; a wire
    // index out of range leaves no end, and the generic caption is shown.
    if (w >= 0 && w < script_wire_count)
        for (int k : {script_wires[w].terminal_a, script_wires[w].terminal_b})
            if (!end && k >= 0 && k < script_terminal_count && script_terminals[k].selected) end = &script_terminals[k];
    BlockSetting *d = end ? block_find_terminal(t, end->port) : nullptr;
    if (!d) {
        caption("Object reference");
        return;
    }
    caption(d->value.text);
    if (t >= FIRST_OWN_BLOCK_ID) {
        // Only own blocks may rename the port; the placeholder is the wire type name at d->type
        // minus 6, e.g. type 7 gives wire_type_names[1], and is empty when out of range.
        int wt = d->type - 6;
        add_text(d->value.text, nullptr, 15, wt >= 0 && wt < WIRE_TYPE_COUNT ? wire_type_names[wt] : "", 1);
    }
}

// Items after the name for the built-in types with settings; 0 when the type has none.
static int build_setting_items(int t, const char *name) {
    // All three lookups are made up front; a missing setting is null and its item is skipped.
    BlockSetting *s0 = setting(0), *s1 = setting(1), *s2 = setting(2);
    static const int INSPECT[] = {16, 20, 24, 28, 32};
    for (int x : INSPECT)
        if (t == x) {
            caption_name(name);
            add_switch("Advanced", &setting_advanced);
            return 1;
        }
    static const int VARS[] = {46, 48, 50, 52, 54, 56};
    static const int SET_VARS[] = {428, 430, 432, 434, 436, 438};
    // VARS, SET_VARS and VARIABLE_PLACEHOLDERS run in parallel, so e.g. type 430 gives i = 1 and
    // the placeholder "Vec".
    for (int i = 0; i < 6; i++)
        if (t == VARS[i] || t == SET_VARS[i]) {
            caption(t == VARS[i] ? "Variable" : "Set Variable");
            if (s0) add_text(s0->value.text, nullptr, 15, VARIABLE_PLACEHOLDERS[i], 3);
            return 1;
        }
    switch (t) {
    case 15:
        caption_name(name);
        if (s0) add_text(s0->value.text, nullptr, 15, "Note", 4);
        return 1;
    case 36:
        caption_name(name);
        if (s0) add_number(&s0->value.f32);
        return 1;
    case 38:
    case 42:
        caption_name(name);
        if (s0)
            for (int i = 0; i < 3; i++) add_number(&s0->value.vec3[i]);
        return 1;
    case 242:
        caption_name(name);
        if (s0) add_choice(PANEL_TOUCH_EVENT, &s0->value.u8);
        if (s1) add_choice(PANEL_FINGER, &s1->value.u8);
        return 1;
    case 252:
    case 256:
        caption_name(name);
        if (s0) add_count(&s0->value.u8);
        return 1;
    case 260:
        caption_name(name);
        if (s0) add_choice(PANEL_SCORE_KIND, &s0->value.u8);
        return 1;
    case 264:
        caption_name(name);
        if (s0) add_switch("Loop", &s0->value.u8);
        if (s1) add_choice(PANEL_SOUND, &s1->value.u8);
        return 1;
    case 268:
        caption_name(name);
        if (s0) add_switch("Perspective", &s0->value.u8);
        return 1;
    case 584:
        caption_name(name);
        if (s0) add_text(s0->value.text, nullptr, 15, "Name", 4);
        if (s1) add_count(&s1->value.u8);
        if (s2) add_choice(PANEL_PRICE, &s2->value.u8);
        return 1;
    case 588:
        caption_name(name);
        if (s0) add_choice(PANEL_BUTTON_SENSOR, &s0->value.u8);
        return 1;
    case 592:
        caption_name(name);
        if (s0) add_choice(PANEL_JOYSTICK, &s0->value.u8);
        return 1;
    }
    return 0;
}

static void build_items(const char *title) {
    const EditorSelection &e = editor_selection;
    // 0xFFFF in first_type means no type and becomes -1.
    int t = e.first_type == 0xFFFF ? -1 : e.first_type;
    // A selected free-kind block turns any title, or none, into an empty one, so the panel shows
    // only an empty caption.
    if (e.first_cell != -1 && t >= 0 && t < block_type_count && block_types[t].kind == BLOCK_KIND_FREE) title = "";
    if (title) {
        caption(title);
        return;
    }
    // Without a title, undo always comes first and is only disabled when there is nothing to undo;
    // redo is added only when possible, which is why the layout looks for it at index 1.
    add(PANEL_UNDO, nullptr, 556)->enabled = (uint8_t)(editor_can_undo() != 0);
    if (editor_can_redo()) add(PANEL_REDO, nullptr, 557);
    // Nothing selected: a background color item, plus camera snap while pinching.
    if (e.count == 0) {
        add(PANEL_BACKGROUND, "Background color", -1);
        if (app_state == APP_STATE_PINCH) add(PANEL_CAMERA_SNAP, nullptr, 555);
        return;
    }
    if (e.count >= 2) {
        caption("Multi-select");
        return;
    }
    // A type out of range leaves just undo and redo.
    if (t < 0 || t >= block_type_count) return;
    BlockType *b = &block_types[t];
    if (e.wire != -1) {
        build_wire_items(t);
        return;
    }
    // Built-in types with settings are finished there; every other type is handled by its
    // edit_state.
    if (build_setting_items(t, b->name)) return;
    switch (b->edit_state) {
    case EDIT_STOCK:
        caption_name(b->name);
        if (!is_no_voxel_editor_type(t)) add(PANEL_VOXEL_EDITOR, nullptr, 551);
        break;
    case EDIT_OWN:
        add_text(b->name, &b->name_length, 16, "New Block", 1);
        if (b->kind != BLOCK_KIND_NO_COLLIDER) add(PANEL_BLOCK_SETTINGS, nullptr, 622);
        add(PANEL_OPEN_BLOCK, nullptr, 612);
        // When the editor is already zoomed into this own block at this cell of the level, camera
        // snap takes the voxel editor's place.
        if (editor_zoom.block && e.target_type == edit_level_id && e.first_cell == editor_zoom.cell)
            add(PANEL_CAMERA_SNAP, nullptr, 555);
        else add(PANEL_VOXEL_EDITOR, nullptr, 551);
        break;
    default:
        caption_name(b->name);
    }
}

static void geometry() {
    panel_left = ui_layout.margin_left;
    panel_right = screen_width - ui_layout.margin_right;
    panel_bottom = screen_height - ui_layout.margin_bottom;
    // One row, 50 or 40 points tall, resting on the bottom margin.
    panel_top = panel_bottom - (large_screen ? 50 : 40);
}

void editor_panel_build(const char *title) {
    geometry();
    // Cleared before the build so no item of the previous selection survives.
    panel_item_count = 0;
    build_items(title);
    editor_menu_layout();
}

// The words an item shows: its label, or a text item's placeholder while it is empty.
static const char *shown_text(const PanelItem &p) {
    if (p.kind == PANEL_TEXT && p.text && !p.text[0]) return p.placeholder ? p.placeholder : "";
    return p.label ? p.label : "";
}

static bool icon_only(const PanelItem &p) { return p.icon >= 0 && !(p.label && p.label[0]); }

// A labelled item's width: its words at the panel's size between two pads (`tight`: the pads the
// drawing keeps for words too long for their item).
static float label_width(const char *text, bool tight = false) {
    // A labelled item measures its words at the panel's font size, 16 on a large screen and 12
    // otherwise.
    float words = font_text_width(text, (int)strlen(text), large_screen ? 16.0f : 12.0f);
    if (!tight) return 2 * (large_screen ? 25.0f : 20.0f) + words;
    // Half a point spare, so that the sums of the layout never leave the words a hair too little.
    return 2 * (large_screen ? 12.0f : 8.0f) + ceilf(words + 0.5f);
}

// A switch keeps its pads: its words stand at the left one, its knob in the right one.
static float item_width(const PanelItem &p, float icon_width, bool tight) {
    int L = large_screen;
    const char *label = p.label ? p.label : "";
    // A switch gets extra room for its knob, 24 or 16 points.
    if (p.kind == PANEL_SWITCH) return label_width(label) + (L ? 24.0f : 16.0f);
    return label[0] ? label_width(label, tight) : icon_width;
}

// Places the items with icon-only items `icon_width` wide; returns the room left to the filling
// one, which is never laid out narrower than nothing nor over the items before it.
static float place_items(int leading, float icon_width, bool tight = false) {
    // Leading undo and redo items go from the left edge, each icon_width wide; items after the
    // filling one go from the right edge inward; the filling one takes what lies between. E.g.
    // panel 0..320, one 60-wide undo, two items 70 and 60 wide: they take 190..320, the filler
    // 60..190, and 130 is returned.
    int n = panel_item_count;
    float x = panel_left;
    for (int i = 0; i < leading; i++) {
        panel_items[i].left = x;
        panel_items[i].right = x += icon_width;
    }
    float right = panel_right;
    for (int i = n - 1; i > leading; i--) {
        panel_items[i].right = right;
        panel_items[i].left = right -= item_width(panel_items[i], icon_width, tight);
    }
    if (leading < n) {
        panel_items[leading].left = x;
        // fmaxf keeps the filler from having a negative width; the return value can still be
        // negative, telling the caller the right-hand items overrun it.
        panel_items[leading].right = fmaxf(x, right);
    }
    return right - x;
}

// Past all the room there is (a long text item beside two choices on a narrow phone), the items
// after the filling one share what is left by their widths; a choice's or a text's words are
// fitted to their share.
static void squeeze_items(int leading) {
    int n = panel_item_count;
    // Needs an item after the filler, which editor_menu_layout checks. k is the share of the
    // wanted room there is: e.g. start 120 and items wanting 100..320 give k = 200/220, so a
    // 110-wide item becomes 100.
    float start = panel_items[leading].left, wanted = panel_right - panel_items[leading + 1].left;
    float k = (panel_right - start) / wanted, x = start;
    for (int i = leading + 1; i < n; i++) {
        float w = (panel_items[i].right - panel_items[i].left) * k;
        panel_items[i].left = x;
        panel_items[i].right = x += w;
    }
    // The last item is pinned to the panel's right edge so rounding leaves no gap.
    panel_items[n - 1].right = panel_right;
}

void editor_menu_layout() {
    int n = panel_item_count, L = large_screen;
    int leading = 0;
    // leading is 2 when redo sits at index 1 (undo before it), 1 when only undo or redo starts the
    // row, else 0.
    if (n >= 2 && panel_items[1].kind == PANEL_REDO) leading = 2;
    else if (n >= 1 && (panel_items[0].kind == PANEL_UNDO || panel_items[0].kind == PANEL_REDO)) leading = 1;
    float button = L ? 75.0f : 60.0f, room = place_items(leading, button);
    // No item after the leading ones means nothing to fit.
    if (leading >= n) return;
    // On a narrow phone a block's name between undo, redo and three items is left a sliver: the
    // icon items give up some of their width (keeping a finger's breadth) until the name fits,
    // then the labelled items their pads.
    const PanelItem &name = panel_items[leading];
    const char *text = shown_text(name);
    // Only a caption or text filler is fitted; other fillers keep the first layout.
    if (name.kind != PANEL_CAPTION && name.kind != PANEL_TEXT) return;
    float need = label_width(text);
    int icons = 0;
    for (int i = 0; i < n; i++) icons += i != leading && icon_only(panel_items[i]);
    if (room >= need) return;
    float narrowest = L ? 56.0f : 44.0f, icon_width = button;
    // Icon items shrink evenly by the shortfall, never below a finger's breadth: e.g. small
    // screen, need 100, room 70, three icons gives 60 - 10 = 50 each.
    if (icons > 0) room = place_items(leading, icon_width = fmaxf(narrowest, button - (need - room) / icons));
    if (room >= need) return;
    // Then the labelled items drop to their tight pads.
    room = place_items(leading, icon_width, true);
    if (leading + 1 >= n) return;
    if (room < 0) squeeze_items(leading);
    // A sliver too narrow for a panel's end goes to the item beside it, the name with it.
    PanelItem &fill = panel_items[leading];
    // The filler becomes zero wide and its neighbour grows over it; drawing skips items narrower
    // than PANEL_CORNER.
    if (fill.right - fill.left < PANEL_CORNER) panel_items[leading + 1].left = fill.right = fill.left;
}

float editor_panel_top() { return panel_top; }

float editor_panel_drawn_top() {
    // While the keyboard is open with an edited item, the panel is drawn one row high above the
    // keyboard and its note; without one, the keyboard's top is the panel's top.
    if (!keyboard_is_open()) return panel_top;
    if (edited_item < 0 || edited_item >= panel_item_count) return keyboard_top();
    return keyboard_top() - keyboard_note_height() - ui_layout.spacing_small - (large_screen ? 50 : 40);
}

void editor_panel_touch() {
    touched_item = -1;
    // Touches are ignored while the keyboard is open or no finger is down, and only the panel's
    // row counts.
    if (keyboard_is_open() || !touch_down) return;
    if (touch_y < panel_top || touch_y >= panel_bottom) return;
    // Items are half-open on the right, so a touch on a shared edge belongs to the item on the
    // right.
    for (int i = 0; i < panel_item_count; i++)
        if (panel_items[i].left <= touch_x && touch_x < panel_items[i].right) {
            touched_item = i;
            return;
        }
}

// The message becomes the only item, with an error sound; the next build brings the items back.
static void replace_by_caption(const char *text) {
    editor_panel_build(text);
    audio_play(SOUND_ERROR, 0.25f, 1);
}

static void open_block_settings() {
    const EditorSelection &e = editor_selection;
    // No type or a type out of range is refused with a message.
    if (e.first_type == 0xFFFF || e.first_type >= block_type_count) {
        msgbox_show(1, "Unable to change block settings");
        return;
    }
    BlockType *b = &block_types[e.first_type];
    // No-collider and level kinds open no settings page, and nothing is said.
    if (b->kind == BLOCK_KIND_NO_COLLIDER || b->kind == BLOCK_KIND_LEVEL) return;
    // The undo point is taken before the page opens, since its answers change types later through
    // editor_set_collider and editor_set_block_kind.
    editor_undo_push();
    editor_panel_build(nullptr);
    audio_play(SOUND_UI_BUTTON, 1, 1);
    overlay_dim(-1);
    // Remembered so that the page's answers reach this type even after the selection moves on.
    settings_type = e.first_type;
    ios_webview_show("block_settings.html");
    ios_webview_eval(editor_block_settings_script(b->collider, b->kind).c_str());
}

std::string editor_block_settings_script(int collider, int kind) {
    char script[64];
    // E.g. collider 2 and kind 1 give "setCollider(2); setType(1);", well inside 64 bytes.
    snprintf(script, sizeof script, "setCollider(%i); setType(%i);", collider, kind);
    return script;
}

static void voxel_editor_item() {
    const EditorSelection &e = editor_selection;
    int opened = opened_type();
    // The block that is open, or one placed inside it, is not edited this way; a message replaces
    // the panel.
    if (opened != -1 && e.first_type == opened) return replace_by_caption("Close block first");
    if (opened != -1 && e.target_type == opened) return replace_by_caption("Move to floor first");
    // A stock type asks before copying it; OK leads to make_block_ok.
    if (e.first_type < block_type_count && block_types[e.first_type].edit_state == EDIT_STOCK) {
        panel_item_count = 0;
        caption("Make new block like this?");
        add(PANEL_MAKE_OK, "OK", -1);
        editor_menu_layout();
        return;
    }
    editor_paint_begin(e.first_cell);
    audio_play(SOUND_THUMBSTICK, 1, 1);
}

static void open_block_item() {
    const EditorSelection &e = editor_selection;
    int opened = opened_type();
    if (opened != -1 && e.target_type == opened) return replace_by_caption("Move to floor first");
    // Tapping open on the block already zoomed into zooms out; otherwise any current zoom is
    // finished before zooming into the selected cell.
    if (editor_zoom.block && e.target_type == edit_level_id && e.first_cell == editor_zoom.cell) {
        editor_zoom_out_start();
        return;
    }
    if (editor_zoom.block) editor_zoom_finish();
    editor_zoom_into(e.first_cell, 0);
}

static void make_block_ok() {
    const EditorSelection &e = editor_selection;
    // Refused when there is no room for the cells of the type's group.
    if (!block_has_room(block_group_cell_count(e.first_type))) {
        msgbox_show(6, "Too many blocks!");
        return;
    }
    editor_undo_push();
    int cell = e.first_cell;
    // The type is copied for the selected cell, and painting starts on that cell.
    editor_copy_block_type(e.target_type, cell);
    editor_paint_begin(cell);
    audio_play(SOUND_THUMBSTICK, 1, 1);
}

// Cycles a choice: step from the value, wrapping at end to restart.
static void cycle(PanelItem &p, int end, int restart) {
    editor_undo_push();
    uint8_t *v = (uint8_t *)p.value;
    int next = *v + 1;
    if (next >= end) next = restart;
    *v = (uint8_t)next;
    p.label = choice_label(p.kind, next);
    editor_menu_layout();
    audio_play(SOUND_THUMBSTICK, 1, 1);
    // The whole panel is rebuilt, since the new label can change the widths.
    editor_panel_build(nullptr);
}

static void open_keyboard_on(int index) {
    edited_item = index;
    // Every keyboard-entry item uses this state; editor_menu_rebuild_idle returns the app to idle.
    app_state = APP_STATE_NUMBER_DONE;
}

int editor_panel_button() {
    // A touch on the open keyboard belongs to the keyboard, not the panel.
    if (keyboard_is_open() && keyboard_touch_on_keyboard()) return 1;
    // Cleared on each tap; only items that open the keyboard set it again.
    edited_item = -1;
    int i = touched_item;
    if (i < 0 || i >= panel_item_count) return 0;
    PanelItem &p = panel_items[i];
    if (!p.enabled) return 1;
    switch (p.kind) {
    case PANEL_SWITCH: {
        uint8_t *v = (uint8_t *)p.value;
        // The Advanced switch is an app setting stored at once and not undoable; other switches
        // are block settings and take an undo point first.
        if (v == &setting_advanced) {
            *v = !*v;
            app_store_setting("oai", *v);
            editor_panel_build(nullptr);
        } else {
            editor_undo_push();
            *v = *v == 0 ? 1 : 0;
            editor_panel_build(nullptr);
        }
        audio_play(SOUND_THUMBSTICK, 1, 1.5f);
        break;
    }
    case PANEL_NUMBER:
        editor_undo_push();
        keyboard_open(7);
        keyboard_set_number_target((float *)p.value, p.own_text, &p.own_length, (int)sizeof p.own_text);
        open_keyboard_on(i);
        audio_play(SOUND_THUMBSTICK, 1, 1);
        break;
    case PANEL_TEXT:
        editor_undo_push();
        keyboard_open(p.keyboard_kind);
        keyboard_set_text_target(p.text, p.length, p.max_length, p.placeholder);
        open_keyboard_on(i);
        audio_play(SOUND_THUMBSTICK, 1, 1);
        break;
    case PANEL_COUNT:
        editor_undo_push();
        keyboard_open(8);
        keyboard_set_count_target((int8_t *)p.value, p.own_text, &p.own_length);
        open_keyboard_on(i);
        break;
    case PANEL_BACKGROUND:
        editor_undo_push();
        keyboard_open(10);
        app_state = APP_STATE_COLOUR_DONE;
        audio_play(SOUND_THUMBSTICK, 1, 1);
        break;
    case PANEL_TOUCH_EVENT:
    // The ends match the lengths of the name tables.
    case PANEL_FINGER: cycle(p, 3, 0); break;
    case PANEL_SCORE_KIND: cycle(p, 6, 2); break;
    case PANEL_PRICE: cycle(p, 11, 1); break;
    case PANEL_JOYSTICK:
    case PANEL_BUTTON_SENSOR: cycle(p, 2, 0); break;
    case PANEL_VOXEL_EDITOR: voxel_editor_item(); break;
    case PANEL_OPEN_BLOCK: open_block_item(); break;
    case PANEL_BLOCK_SETTINGS: open_block_settings(); break;
    case PANEL_MAKE_OK: make_block_ok(); break;
    case PANEL_SOUND:
        editor_undo_push();
        // The picker edits list_choice, a copy; the setting byte is written only in
        // editor_menu_rebuild_idle.
        list_target = (uint8_t *)p.value;
        list_choice = *list_target;
        keyboard_open(11);
        // The label pointer is handed over so the picker can change the name the item shows.
        keyboard_set_list_target(&list_choice, &p.label);
        open_keyboard_on(i);
        break;
    case PANEL_CAMERA_SNAP:
        audio_play(SOUND_TICK, 1, 1);
        editor_camera_snap_start(0);
        app_state = APP_STATE_SNAP;
        break;
    case PANEL_UNDO:
        audio_play(SOUND_THUMBSTICK, 1, 1);
        editor_undo();
        break;
    case PANEL_REDO:
        audio_play(SOUND_THUMBSTICK, 1, 1);
        editor_redo();
        break;
    }
    // Any touched item, even a disabled one, takes the tap; 0 only when no item was touched.
    return 1;
}

void editor_menu_rebuild_idle() {
    if (keyboard_is_open()) keyboard_close();
    // The sound picked in the list is written back, then the pending target is cleared.
    if (list_target) *list_target = (uint8_t)list_choice;
    list_target = nullptr;
    editor_relink();
    editor_panel_build(nullptr);
    edited_item = -1;
    app_state = APP_STATE_EDITOR_IDLE;
}

void editor_menu_rebuild() {
    if (keyboard_is_open()) keyboard_close();
    editor_panel_build(nullptr);
}

int editor_menu_number_entry() {
    // While keyboard_handle_touch returns 0 the entry goes on; when it returns nonzero the panel
    // returns to idle.
    if (!keyboard_handle_touch()) return 0;
    editor_menu_rebuild_idle();
    return 1;
}

int editor_menu_colour_pick() {
    if (keyboard_handle_touch()) {
        editor_menu_rebuild();
        return 1;
    }
    int code = keyboard_pressed_key();
    // Colour keys run from KEY_COLOUR to KEY_COLOUR + 34; the key's offset is the colour index,
    // and an edited level is needed.
    if (code >= KEY_COLOUR && code <= KEY_COLOUR + 34 && edit_level) {
        uint8_t colour = (uint8_t)(code - KEY_COLOUR);
        if (colour != edit_level->colour) {
            edit_level->colour = colour;
            // The level list entry is kept in step when current_level is in range, and the palette
            // is applied again only when the colour changes.
            if (current_level >= 0 && current_level < level_count) level_list[current_level].colour = colour;
            palette_apply_level_colour();
        }
    }
    return 0;
}

// The type the settings page asked about, or -1 when it is no longer an own block.
static int settings_target() {
    // Only own block types qualify; a type that has become a level or free kind since the page
    // opened is refused.
    int t = settings_type;
    if (t < FIRST_OWN_BLOCK_ID || t >= block_type_count) return -1;
    uint8_t k = block_types[t].kind;
    if (k == BLOCK_KIND_LEVEL || k == BLOCK_KIND_FREE) return -1;
    return t;
}

void editor_set_collider(int collider) {
    int t = settings_target();
    if (t < 0 || collider < COLLIDER_NONE || collider > COLLIDER_SPHERE) return;
    // A no-collider block always gets COLLIDER_NONE, whatever the page asked.
    if (block_types[t].kind == BLOCK_KIND_NO_COLLIDER) collider = COLLIDER_NONE;
    // The type and every type whose group_id is it get the same collider, so all cells of a group
    // agree.
    for (int id = 0; id < block_type_count; id++)
        if (id == t || block_types[id].group_id == t) block_types[id].collider = (uint8_t)collider;
}

void editor_set_block_kind(int kind) {
    int t = settings_target();
    if (t < 0 || kind < BLOCK_KIND_NORMAL || kind > BLOCK_KIND_NO_COLLIDER) return;
    for (int id = 0; id < block_type_count; id++)
        if (id == t || block_types[id].group_id == t) {
            block_types[id].kind = (uint8_t)kind;
            // Switching to no collider also clears the collider of each type in the group.
            if (kind == BLOCK_KIND_NO_COLLIDER) block_types[id].collider = COLLIDER_NONE;
        }
}

void editor_panel_swap_ids(int a, int b) {
    // settings_type follows a swap of two type ids, so a late answer still reaches the same block.
    if (settings_type == a) settings_type = b;
    else if (settings_type == b) settings_type = a;
}

int editor_has_count_setting() {
    int t = editor_selection.first_type;
    return t == 252 || t == 256 || t == 584;
}

int editor_count_setting_max() {
    int t = editor_selection.first_type;
    // 120 for types 252 and 256, 101 for type 584 (shown as "No limit"), 0 for any other type.
    return t == 252 || t == 256 ? 120 : t == 584 ? 101 : 0;
}

int editor_format_count_setting(int value, char *out) {
    int t = editor_selection.first_type;
    if (t == 252 || t == 256) {
        // E.g. 5 shows "Delay 5", while 1 or 0 shows "Instant"; out must hold at least 24 bytes.
        if (value > 1) return snprintf(out, 24, "Delay %i", value);
        return snprintf(out, 24, "Instant");
    }
    if (t == 584) {
        if (value == 1) return snprintf(out, 24, "On/off");
        if (value >= 101) return snprintf(out, 24, "No limit");
        return snprintf(out, 24, "Max %i", value);
    }
    out[0] = 0;
    return 0;
}

static uint8_t edge_flags(int i, int n) {
    // A lone item, the first, the last and the middle ones each get their own flags for
    // render_panel.
    if (n == 1) return 2;
    if (i == 0) return 3;
    if (i == n - 1) return 6;
    return 7;
}

static void draw_item(const PanelItem &p, int index, float x0, float y0, float x1, float y1, uint8_t flags,
                      int editing) {
    int L = large_screen;
    // Captions never show as pressed.
    int pressed = index == touched_item && p.enabled && p.kind != PANEL_CAPTION;
    render_panel(27, flags, keyboard_is_open() ? 1 : 0, pressed, x0, y0, x1, y1, -98, 1);
    static const float WHITE[3] = {1, 1, 1};
    // The words move half a small spacing down while pressed and as much up otherwise.
    float y = (y0 + y1) * 0.5f + (pressed - 0.5f) * ui_layout.spacing_small;
    float size = L ? 16.0f : 12.0f, pad = L ? 25.0f : 20.0f, half = L ? 12.0f : 8.0f;
    // A disabled item is dimmed, yet still read against the panel (undo at the start of editing).
    float alpha = 0.65f + 0.35f * p.enabled;
    if (p.kind == PANEL_NUMBER || p.kind == PANEL_COUNT) {
        // A number being typed starts at the left pad; otherwise it is centred.
        float pos[3] = {editing ? x0 + pad : (x0 + x1) * 0.5f, y, -97};
        font_draw_text(p.own_text, p.own_length, editing ? 1 : 0, editing ? 0 : 1, 1, 0, pos, WHITE, size, 1);
        return;
    }
    if (p.kind == PANEL_SWITCH) {
        float pos[3] = {x0 + pad, y, -97};
        font_draw_text(p.label, (int)strlen(p.label), 0, 0, 1, 0, pos, WHITE, size, 1);
        // The knob icon is chosen by the setting byte and drawn in the right pad.
        render_icon(*(uint8_t *)p.value ? 581 : 580, WHITE, x1 - (L ? 27.5f : 22.0f), y, -97, half, half, 1);
        return;
    }
    if (p.icon >= 0) {
        render_icon(p.icon, WHITE, (x0 + x1) * 0.5f, y, -97, half, half, alpha);
        return;
    }
    const char *text = shown_text(p);
    char fitted[64];
    if (!editing) {
        // Too long for its item (a name on a narrow phone): closer to the edges, smaller down to
        // letters still read, and cut with "..." past that.
        float width = font_text_width(text, (int)strlen(text), size);
        if (pad + width + pad > x1 - x0) {
            pad = L ? 12.0f : 8.0f;
            float room = x1 - x0 - 2 * pad;
            // E.g. small screen, words 300 wide in a 200-wide item: pad 8, room 184, size 12 * 184
            // / 300 ≈ 7.4, raised to the legible size if smaller and never above 12.
            size = fmaxf(font_size_for_letter(LEGIBLE_LETTER), width > 0 ? size * room / width : size);
            size = fminf(size, L ? 16.0f : 12.0f);
            // The text is copied into 64 bytes, so longer text is cut there before fitting.
            snprintf(fitted, sizeof fitted, "%s", text);
            if (font_text_width(fitted, (int)strlen(fitted), size) > room) {
                font_cut_line(fitted, sizeof fitted, size, room);
                text = fitted;
                // A sliver too narrow for even "..." shows no name rather than one run on under
                // the next item.
                if (font_text_width(text, (int)strlen(text), size) > room) return;
            }
        }
    }
    float pos[3] = {x0 + pad, y, -97};
    font_draw_text(text, (int)strlen(text), editing ? 1 : 0, 0, 1, 0, pos, WHITE, size, alpha);
}

void editor_menu_draw() {
    if (editor_in_block_mode()) return;
    int L = large_screen;
    if (keyboard_is_open()) {
        if (edited_item < 0 || edited_item >= panel_item_count) return;
        float bottom = keyboard_top() - keyboard_note_height() - ui_layout.spacing_small;
        // The edited item is drawn across the screen above the keyboard, with its own flags and as
        // being edited.
        draw_item(panel_items[edited_item], edited_item, ui_layout.margin_left + 10, bottom - (L ? 50 : 40),
                  screen_width - ui_layout.margin_right - 10, bottom, 8, 1);
    } else {
        for (int i = 0; i < panel_item_count; i++) {
            const PanelItem &p = panel_items[i];
            if (p.right - p.left < PANEL_CORNER) continue;  // no room for its panel
            draw_item(p, i, p.left, panel_top, p.right, panel_bottom, edge_flags(i, panel_item_count), 0);
        }
    }
    // The colour batch is flushed first; blending is then enabled for the textured batch of icons
    // and words.
    render_flush_colour(screen_matrix);
    glEnable(GL_BLEND);
    render_flush_textured(screen_matrix);
}

