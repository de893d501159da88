// Main menu core: module state, the scene, resizing and the camera, the counter bar, the dialog,
// the game-list additions from any thread and the gem-balance dispatcher.
#include "menus/detail.h"
#include "menus/menu.h"

#include <cctype>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/menu_account.h"
#include "menus/news.h"
#include "menus/playmenu.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/sales.h"
#include "runtime/script/shop.h"
#include "world/block.h"
#include "world/db.h"
#include "world/object.h"

// Index of the tab on show; menu_init starts it at 0, and menu_set_tab_camera reads that tab's
// column scroll through tab_scroll_views.
int current_tab;
int touched_page = -1;
// Library index of the game the detail view is on, -1 for none; menu_on_games_swapped keeps it on
// the same entry when two library slots trade places.
int selected_game = -1;
uint8_t menu_dirty;
float menu_fade = 1;
float menu_fade_threshold = 0.5f;
// The first MENU_SCENE_FIXED objects each use the mesh of the same index in scene_meshes; objects
// added later by menu_new_scene_object fill the rest of the capacity and all point at mesh slot 0.
static ObjectInstance scene_objects[MENU_SCENE_CAPACITY];
static Mesh scene_meshes[MENU_SCENE_FIXED];
ObjectInstance *menu_objects = scene_objects;
int menu_object_count;
Mesh *menu_object_meshes = scene_meshes;
// Clear colour of the menu scene, restored after an off-screen render.
float menu_sky_colour[3] = {0.55f, 0.75f, 0.95f};

// Scroll handles, one per tab, -1 until menu_init allocates them; each one's value is that tab's
// column position, which becomes the camera's z target.
int tab_scroll_views[MENU_TAB_COUNT] = {-1, -1, -1, -1, -1};
int tab_open_page[MENU_TAB_COUNT] = {-1, -1, -1, -1, -1};
int page_show_limit[MENU_TAB_COUNT];
int page_shown_count[MENU_TAB_COUNT];
int page_prev_count[MENU_TAB_COUNT];
float tab_saved_scroll[MENU_TAB_COUNT];
float tab_scroll_values[MENU_TAB_COUNT + 1];
int page_strip_scrolls[MENU_PAGE_COUNT];
uint8_t list_answered[MENU_PAGE_COUNT];
int tab_strip_scroll = -1;
int detail_scroll = -1;

float tab_width = 20, menu_view_span = 20, menu_view_height = 20 * 1.7320509f;
float tab_origins[MENU_TAB_COUNT][2];

uint8_t showcase_active;
// Three showcased library indices, -1 for an empty slot; menu_on_games_swapped keeps each one on
// its game.
int showcase_games[3] = {-1, -1, -1};
int lists_refresh_time, popular_refresh_time;

char menu_counter_texts[5][24];
float menu_counter_origin[2];

// Screen size at the last fit; -1 means no fit has happened yet, so the first one only records the
// size and lays nothing out again.
static float last_resize[2] = {-1, -1};
// A turn while the menu was away: whatever laid it out since, on its first fit back it is laid
// out for the screen it comes back to, also when that is the size it left at.
static uint8_t turned_away;
// Read only through menu_close_up_distance; 35 until the first resize recomputes it.
static float close_up_distance = 35;

const uint8_t page_tab[MENU_PAGE_COUNT] = {1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                           3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0};

const char *const page_titles[MENU_PAGE_COUNT] = {
    nullptr, nullptr, nullptr, "Top", "New", "Categories", "Popular", "Categories", "Action", "Puzzle",
    "Coins", "Drive", "Platformers", "Shooters", "2-Player", "Strategy", "Demos", "Latest", "Saved",
    "Search", "Influence", "Linked", "Projects", "Games", "Blocks", "Can Edit", "Create", "News",
    nullptr, "Profile", "Options", "Notifications", "Your Progress"};

const char *const page_subtitles[MENU_PAGE_COUNT] = {
    nullptr, nullptr, nullptr, "Must plays", "Featured games", "Browse tags", "Others are playing",
    "Explore by tag", "Skill and practice", "Relax and think", "Collect and upgrade", "Cars and racing",
    "Run and Jump", "Shoot 'em up", "Same screen multi-player", "Plan your moves", "Enjoy the visuals",
    "Most recently published", "Continue playing", "Game or creator", "Review new & updated games",
    "Games you clicked", "Continue building", "Make your own levels!", "Use scripts and art",
    "Others like these", "Make new games", "Messages from Tevrun", nullptr, "", "Configure Blorvex",
    "Helpful reminders", nullptr};

// Row 0 gives the key a kind's value is stored under and row 1 the key it is fetched again by,
// both indexed by kind - 3 for kinds 3 to 25; the kinds with no entry in row 0 (7, 18 and 22) have
// one in row 1.
const char *const list_sort_keys[2][23] = {
    {"ino", "tmp", "spt", "any", nullptr, "arc", "puz", "shp", "drv", "plt", "sho", "mul", "rts", "art",
     "tim", nullptr, "sch", "mod", "lnk", nullptr, "bld", "ess", "blk"},
    {"ino", "tmp", "spt", "any", "tim", "arc", "puz", "shp", "drv", "plt", "sho", "mul", "rts", "art",
     "tim", "tim", "sch", "mod", "tim", "tim", "bld", "ess", "blk"},
};

const char *menu_list_sort_key(int kind) {
    // Kind 3 gives row 0's first entry and kind 25 its last; any kind outside 3 to 25 gives null,
    // as do the gaps in the row.
    return kind >= 3 && kind <= 25 ? list_sort_keys[0][kind - 3] : nullptr;
}

const char *menu_list_refetch_key(int kind) {
    return kind >= 3 && kind <= 25 ? list_sort_keys[1][kind - 3] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

static void free_scene_meshes() {
    // Runs over all MENU_SCENE_FIXED slots, whatever the last scene put in them.
    for (Mesh &m : scene_meshes) blockmesh_free_mesh(&m);
}

void menu_init() {
    static bool list_mutex_made;
    // The mutex is made once per process; when util_mutex_init fails (non-zero) the flag stays
    // false and the next menu_init tries again.
    if (!list_mutex_made) list_mutex_made = util_mutex_init(&game_list_mutex) == 0;
    layout_add_fixed_anchor(menu_counter_origin);
    layout_add_fixed_anchor(tab_bar_origin);
    layout_add_fixed_anchor(detail_toolbar_origin);
    // Fresh scroll and tween handles are taken on every menu_init, not reused from an earlier one.
    for (int &h : tab_scroll_views) h = scroll_alloc();
    tab_strip_scroll = scroll_alloc();
    detail_scroll = scroll_alloc();
    for (int &h : page_strip_scrolls) h = scroll_alloc();
    menu_publish_dialog_reset();
    menu_banner_tween = tween_alloc();
    menu_fade_tween = tween_alloc();
    menu_interface_tween = tween_alloc();
    menu_figures_tween = tween_alloc();
    tween_set(menu_interface_tween, 1);
    tween_set(menu_fade_tween, 1);
    // A tab hint belongs to the unlock that started it, not to a menu started afresh.
    battle_hint_value = arcade_hint_value = 0;
    memset(menu_counter_texts, 0, sizeof menu_counter_texts);
    // The gem counter shows "..." until menu_format_gems writes a balance.
    snprintf(menu_counter_texts[MENU_COUNTER_GEMS], sizeof menu_counter_texts[0], "...");
    for (int t = 0; t < MENU_TAB_COUNT; t++) {
        tab_open_page[t] = -1;
        page_show_limit[t] = page_shown_count[t] = page_prev_count[t] = 0;
        tab_saved_scroll[t] = 0;
    }
    memset(tab_scroll_values, 0, sizeof tab_scroll_values);
    memset(list_answered, 0, sizeof list_answered);
    current_tab = 0;
    selected_game = -1;
    current_level = -1;
    touched_page = -1;
    menu_fade = 1;
    showcase_active = 0;
    showcase_games[0] = showcase_games[1] = showcase_games[2] = -1;
    lists_refresh_time = popular_refresh_time = 0;
    memset(build_list_fetched, 0, sizeof build_list_fetched);
    lists_offline_told = 0;
    // With the last size reset, the first fit after this records the screen instead of rebuilding
    // pages for a turn.
    last_resize[0] = last_resize[1] = -1;
    turned_away = 0;
    menu_columns_turned(0);
    // No bar is laid out until the first layout pass: nothing drawn before it is cut at the bars
    // of a screen shown earlier.
    menu_counter_origin[0] = menu_counter_origin[1] = 0;
    tab_bar_origin[0] = tab_bar_origin[1] = detail_toolbar_origin[0] = detail_toolbar_origin[1] = 0;
    // Meshes of a previous scene are freed here; menu_load_scene fills the slots again.
    free_scene_meshes();
    menu_object_count = 0;
    menu_dirty = 1;
    menu_clear_time_sort_keys();
    detail_init();
}

void menu_shutdown() {
    detail_free();
    free_scene_meshes();
    menu_object_count = 0;
}

void menu_on_app_active() {}

void menu_request_rebuild() { menu_dirty = 1; }

void menu_lists_changed() {
    // Besides the rebuild flag that menu_request_rebuild also sets, the database is marked dirty.
    db_mark_dirty(0);
    menu_dirty = 1;
}

void menu_list_answered(int kind) {
    // Out-of-range kinds are ignored, so a stray reply cannot write past list_answered.
    if (kind >= 0 && kind < MENU_PAGE_COUNT) list_answered[kind] = 1;
}

void menu_on_account_changed() { menu_dirty = 1; }

void menu_clear_time_sort_keys() {
    // These are the first three keys of row 0 of list_sort_keys (kinds 3, 4 and 5), the ones
    // menu_list_add_game writes for those kinds.
    for (const char *key : {"ino", "tmp", "spt"}) db_delete_key_in_games(key);
}

// ---------------------------------------------------------------------------------------------
// Scene

void menu_load_scene() {
    // The count starts at zero, so a failed load leaves only the blank fixed objects set below.
    menu_object_count = 0;
    const char *path = library_game_path(GAME_KIND_QUEST, "menu");
    if (path && session_load_game(path, 0) == 0) {
        // At most MENU_SCENE_LOADED objects of the loaded game are taken; any extra ones stay in
        // object_table and close with it.
        int n = object_table.count < MENU_SCENE_LOADED ? object_table.count : MENU_SCENE_LOADED;
        for (int i = 0; i < n; i++) {
            ObjectInstance *src = &object_table.objects[i];
            Mesh *mesh = &object_table.meshes[src->mesh_slot];
            menu_objects[i] = *src;
            // The copy points at the menu's own mesh of the same index, since object_table's mesh
            // slots are tied to the game that closes below.
            menu_objects[i].mesh_slot = (int16_t)i;
            menu_objects[i].role = OBJECT_ROLE_LEVEL;
            blockmesh_free_mesh(&scene_meshes[i]);
            scene_meshes[i] = *mesh;
            // The menu owns the mesh now; the source gets an empty one.
            blockmesh_init_mesh(mesh);
        }
        menu_object_count = n;
        for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) block_types[t].atlas_column = -1;
        worldmap_build_geometry();  // reads the scene's ground layer, which closes next
        session_close_game();
    } else {
        worldmap_build_geometry();
    }
    // Slots from the loaded count up to MENU_SCENE_FIXED become blank objects, all zero but
    // rotation[3] and a scale of 1, each on its own mesh slot; e.g. with 10 loaded, slot 10
    // onward.
    for (int i = menu_object_count; i < MENU_SCENE_FIXED; i++) {
        memset(&menu_objects[i], 0, sizeof menu_objects[i]);
        menu_objects[i].mesh_slot = (int16_t)i;
        menu_objects[i].rotation[3] = 1;
        menu_objects[i].scale[0] = menu_objects[i].scale[1] = menu_objects[i].scale[2] = 1;
    }
    // From here the count is always MENU_SCENE_FIXED, however many objects loaded, so
    // menu_new_scene_object appends after the fixed block.
    menu_object_count = MENU_SCENE_FIXED;
    // The palette colour replaces menu_sky_colour's starting values and becomes the clear colour
    // at once.
    palette_colour(5, 4, menu_sky_colour);
    clear_colour[0] = menu_sky_colour[0];
    clear_colour[1] = menu_sky_colour[1];
    clear_colour[2] = menu_sky_colour[2];
    battle_load_templates();
}

int menu_new_scene_object() {
    // Returns -1 once the scene holds MENU_SCENE_CAPACITY objects.
    if (!menu_objects || menu_object_count >= MENU_SCENE_CAPACITY) return -1;
    int n = menu_object_count++;
    ObjectInstance *o = &menu_objects[n];
    memset(o, 0, sizeof *o);
    // New objects share mesh slot 0 instead of owning a mesh.
    o->mesh_slot = 0;
    // object_id is an int16_t, so indices past 32767 are clamped to 32767.
    o->object_id = (int16_t)(n < 32767 ? n : 32767);
    o->rotation[3] = 1;
    o->scale[0] = o->scale[1] = o->scale[2] = 1;
    o->role = OBJECT_ROLE_LEVEL;
    o->casts_shadow = 1;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Resizing and the camera

void menu_on_resize() {
    // The base span goes to the screen's shorter side: portrait gives tab_width = base and
    // menu_view_span = base * aspect, landscape the reverse; e.g. a small portrait screen with
    // aspect 1.5 gets tab_width 20, span 30 and height 30 * √3 ≈ 51.96.
    float base = ui_layout.large_screen ? 28.0f : 20.0f;
    // An aspect of zero or less falls back to 1.5, keeping the divisions below finite.
    float aspect = screen_aspect > 0 ? screen_aspect : 1.5f;
    if (screen_width <= screen_height) {
        tab_width = base;
        menu_view_span = base * aspect;
    } else {
        menu_view_span = base;
        tab_width = base / aspect;
    }
    menu_view_height = menu_view_span * 1.7320509f;
    // E.g. aspect 1.5: 75 / 1.5 = 50, capped at 35, times 1.3 gives 45.5; aspect 2.5 gives 30 *
    // 1.3 = 39.
    close_up_distance = fminf(75 / aspect, 35) * 1.3f;
    // The camera is set before the matrices are rebuilt from it, and the page fit comes last.
    menu_set_tab_camera();
    render_update_menu_matrices();
    menu_fit_to_screen();
}

void menu_fit_to_screen() {
    // A turn during play or in the editor waits for the menu: its pages and detail are laid out
    // when it comes back, for the screen it comes back to.
    if (app_state < APP_STATE_MENU && last_resize[0] >= 0) {
        turned_away = 1;
        return;
    }
    // A fit at the same size does nothing, unless a turn happened while the menu was away.
    if (last_resize[0] == screen_width && last_resize[1] == screen_height && !turned_away) return;
    turned_away = 0;
    // On the first fit nothing has been laid out for another size, so only the size is recorded.
    if (last_resize[0] >= 0) {
        // A question open on the turned screen keeps its own texts and colours: only its place
        // changes.
        const int question[] = {MB_DIALOG_TEXT, BUTTON_CANCEL, BUTTON_OK};
        Button open[3];
        // The three question parts are saved before the pages are rebuilt, since the rebuild may
        // lay those buttons out again.
        for (int i = 0; i < 3; i++) open[i] = buttons[question[i]];
        menu_columns_turned(1);
        menu_build_pages();
        menu_detail_refit();
        if (app_state == APP_STATE_PUBLISH) menu_refit_publish_dialog();
        for (int i = 0; i < 3; i++) {
            Button &b = buttons[question[i]];
            // Closed parts keep what the rebuild gave them; open ones get their saved state back
            // with the new rect.
            if (!open[i].state) continue;
            memcpy(open[i].rect, b.rect, sizeof b.rect);
            b = open[i];
        }
        // The news popup stands on the question's buttons: it is laid out anew, its body's
        // lines broken at the new width.
        news_refit_popup();
        menu_refit_earnings_dialog();
    }
    last_resize[0] = screen_width;
    last_resize[1] = screen_height;
}

float menu_close_up_distance() { return close_up_distance; }

void menu_set_tab_camera() {
    MenuCamera *m = &menu_camera;
    // The strip's scroll value sets the camera's x target and the current tab's column value its z
    // target.
    float strip = scroll_get_value(tab_strip_scroll);
    float column = scroll_get_value(tab_scroll_views[current_tab]);
    // The You tab keeps its target while its column is far down and the strip lies left of it.
    if (!(current_tab == MENU_TAB_YOU && column < -25 && strip < 0)) {
        m->target[0] = strip;
        m->target[1] = 0;
        m->target[2] = column;
    }
    m->yaw = 0;
    m->pitch = CAMERA_DEFAULT_PITCH;
    // Distance and orthographic half-size both scale with tab_width, so the framing follows
    // menu_on_resize; a tab_width of 20 gives distance 100 and half-size 10.
    m->distance = 5 * tab_width;
    m->ortho_half = tab_width * 0.5f;
    m->light_yaw = -0.6f;
    m->light_pitch = 0.9f;
    camera_orientation_from_angles(m->light_yaw, m->light_pitch, m->light_orientation);
    // The light direction is axis 2 of the orientation built from the two light angles.
    camera_rotate_axis(m->light_orientation, 2, m->light_dir);
}

// ---------------------------------------------------------------------------------------------
// Counters

static void format_counter(int which, int value, int minus_one_as_zero) {
    // With the flag set a negative value, such as an unknown count of -1, shows as 0; all four
    // callers set it.
    if (value < 0 && minus_one_as_zero) value = 0;
    util_format_thousands(value, menu_counter_texts[which]);
}

void menu_format_stars() { format_counter(MENU_COUNTER_STARS, stars, 1); }
void menu_format_crowns() { format_counter(MENU_COUNTER_CROWNS, crowns, 1); }
void menu_format_players_beaten() { format_counter(MENU_COUNTER_BEATEN, players_beaten, 1); }
void menu_format_coins() { format_counter(MENU_COUNTER_COINS, game_coins, 1); }

void menu_format_gems() {
    char *out = menu_counter_texts[MENU_COUNTER_GEMS];
    // Without its cloud store the game plays offline until the next start: no count is coming.
    if (gems < 0) snprintf(out, sizeof menu_counter_texts[0], "%s", firebase_offline_reason()[0] ? "Offline" : "...");
    else if (gems > 999999) util_format_abbrev(gems, out);
    else util_format_thousands(gems, out);
}

void menu_set_counter_origin(float shown) {
    menu_counter_origin[0] = 0;
    // The bar's anchor moves by (1 - shown) * -100 on y: shown 1 gives 0, 0.25 gives -75, 0 gives
    // -100.
    menu_counter_origin[1] = (1 - shown) * -100;
}

static void counter_button(int id, int slot, float width, float height, const char *text) {
    Button &b = buttons[id];
    float left = ui_layout.margin_left;
    float right = screen_width - ui_layout.margin_right;
    // Slot 0 sits at the left margin, slot 1 is centred and slot 2 ends 4 short of the right
    // margin; e.g. 400 wide, no margins, width 120: slot 1 starts at 140, slot 2 at 276.
    float x0 = slot == 0 ? left : slot == 1 ? (left + right - width) * 0.5f : right - 4 - width;
    float y0 = ui_layout.margin_top;
    b.shape = 0;
    b.state = 3;
    // Anchoring to menu_counter_origin lets menu_set_counter_origin move every counter at once.
    b.anchor = menu_counter_origin;
    b.rect[0] = x0;
    b.rect[1] = y0;
    b.rect[2] = x0 + width;
    b.rect[3] = y0 + height;
    b.depth = -98;
    b.colour = 6;
    b.alpha = 1;
    b.label = text;
    b.text_scale = 1;
    b.text_halign = 1;
    b.text_valign = 1;
    b.style = 1;  // a bar with the counter's icon at its end
}

void menu_layout_counters() {
    menu_format_stars();
    menu_format_crowns();
    menu_format_gems();
    menu_format_coins();
    float height = ui_layout.large_screen ? 34.0f : 26.0f;
    // A third of the width between the margins, less 14, capped at 180; e.g. 600 with no margins
    // gives 186, capped to 180.
    float width = fminf((screen_width - ui_layout.margin_left - ui_layout.margin_right) / 3 - 14, 180);
    // Coins count as present unless both the game's and the level's counts are -1.
    int has_coins = !(game_coins == -1 && level_coins == -1);
    // Every counter id from MB_GEMS to MB_CROWNS is hidden first, so one that is not placed below
    // stays off.
    for (int id = MB_GEMS; id <= MB_CROWNS; id++) buttons[id].state = 0;
    // A leaderboard page turns an unknown players-beaten count into 0, so its counter shows.
    if (playmenu_has_leaderboard_page() && players_beaten < 0) players_beaten = 0;
    int beaten_known = players_beaten >= 0;
    menu_format_players_beaten();
    // One counter to a slot: where two ask for the left or the centre (the Quest tab's stars and a
    // game's coins, the Battle tab's crowns and its players beaten), the later one takes the other
    // of the two when that is free, and is left out when it is not, instead of lying under the first.
    bool taken[2] = {false, false};
    auto place = [&](int id, int slot, int text) {
        if (taken[slot]) slot = 1 - slot;
        if (taken[slot]) return;
        taken[slot] = true;
        counter_button(id, slot, width, height, menu_counter_texts[text]);
    };
    // E.g. the Quest tab with coins and a known beaten count: stars take slot 0, coins ask for 0
    // and move to 1, and players beaten finds both taken and is left out.
    if (current_tab == MENU_TAB_QUEST || !has_coins) place(MB_STARS, 0, MENU_COUNTER_STARS);
    if (current_tab == MENU_TAB_BATTLE || (current_tab == MENU_TAB_QUEST && !has_coins) ||
        (current_tab != MENU_TAB_QUEST && current_tab != MENU_TAB_BATTLE && !beaten_known))
        place(MB_CROWNS, 1, MENU_COUNTER_CROWNS);
    // Gems always go straight to slot 2, outside the left and centre bookkeeping.
    counter_button(MB_GEMS, 2, width, height, menu_counter_texts[MENU_COUNTER_GEMS]);
    if (has_coins) place(MB_COINS, 0, MENU_COUNTER_COINS);
    if (beaten_known) place(MB_PLAYERS_BEATEN, 1, MENU_COUNTER_BEATEN);
}

// ---------------------------------------------------------------------------------------------
// The two-button dialog

void menu_layout_dialog() {
    float width = ui_layout.large_screen ? 400.0f : 300.0f;
    float x0 = (screen_width - width) * 0.5f;
    // The three parts stack to 170 high, the text 100 and the buttons 70 under it, with the whole
    // block centred on screen; Cancel takes the left half, OK the right.
    float y0 = (screen_height - 170) * 0.5f;
    static const float origin[2] = {0, 0};
    struct Part {
        int id;
        float x0, y0, x1, y1;
        uint8_t colour;
    } parts[] = {
        {MB_DIALOG_TEXT, x0, y0, x0 + width, y0 + 100, 6},
        {BUTTON_CANCEL, x0, y0 + 100, x0 + width * 0.5f, y0 + 170, 27},
        {BUTTON_OK, x0 + width * 0.5f, y0 + 100, x0 + width, y0 + 170, 14},
    };
    // A question open while the screen is laid out again (a turned device) stays open: its parts
    // keep their states, and each dialog clears them as it closes.
    for (const Part &p : parts) {
        Button &b = buttons[p.id];
        b.shape = 0;
        b.anchor = origin;
        b.rect[0] = p.x0;
        b.rect[1] = p.y0;
        b.rect[2] = p.x1;
        b.rect[3] = p.y1;
        b.depth = -97;
        b.colour = p.colour;
        b.alpha = 1;
        b.icon = -1;
        b.text_scale = 1;
        b.text_halign = 1;
        b.text_valign = 1;
    }
    // Only the two buttons get fixed labels; the text part keeps whatever label it was given.
    buttons[BUTTON_CANCEL].label = "Cancel";
    buttons[BUTTON_OK].label = "OK";
}

// ---------------------------------------------------------------------------------------------
// Game lists from any thread

// Ids from servers and links reach file paths (thumbnails, downloads): only 16 hex digits pass.
static int list_id_is_valid(const char *id) {
    // Checking stops at the first non-hex character, so a string shorter than 16 stops at its
    // terminator, which fails isxdigit, and nothing past it is read.
    if (!id) return 0;
    for (int i = 0; i < 16; i++)
        if (!isxdigit((unsigned char)id[i])) return 0;
    // Exactly 16 digits: a 17th character fails.
    return id[16] == 0;
}

void menu_list_add_game(int kind, const char *game, double value, int version) {
    if (!list_id_is_valid(game)) return;
    // The lock covers the whole edit of the shared games tree, since callers may be on any thread.
    util_mutex_lock(&game_list_mutex);
    cJSON *parent = db_games_node_for_kind(kind);
    if (parent) {
        // Detaching and adding again replaces the entry rather than leaving a duplicate key, and
        // moves it to the end of its parent; a node that is not an object is dropped for an empty
        // one.
        cJSON *node = cJSON_DetachItemFromObjectCaseSensitive(parent, game);
        if (!node) node = cJSON_CreateObject();
        if (node && !cJSON_IsObject(node)) {
            cJSON_Delete(node);
            node = cJSON_CreateObject();
        }
        if (node) {
            cJSON_AddItemToObject(parent, game, node);
            db_set_number(node, "vr", version);
            // A stored "vl" that differs from the new version, or is missing and so read as -1,
            // deletes the cached thumbnail of every library entry with this id and a cached kind.
            if ((int)db_get_number(node, "vl", -1) != version) {
                for (int i = 0; i < game_count; i++) {
                    const GameEntry *e = &game_table[i];
                    if (!strcmp(e->id, game) && library_is_cached_kind(i)) {
                        const char *thumb = thumb_file_path(i);
                        if (thumb) util_remove_file(thumb);
                    }
                }
            }
            const char *key = menu_list_sort_key(kind);
            // Kinds 7, 18 and 22 store no sort value; they are also the gaps in row 0 of
            // list_sort_keys.
            if (key && kind != 7 && kind != 18 && kind != 22) db_set_number(node, key, value);
        }
    }
    util_mutex_unlock(&game_list_mutex);
}

// ---------------------------------------------------------------------------------------------
// Library swaps

void menu_on_games_swapped(int a, int b) {
    // An index that pointed at a or b moves to the other, so it stays on the same game after the
    // swap; the showcase slots and the download follow the same rule.
    if (selected_game == a) selected_game = b;
    else if (selected_game == b) selected_game = a;
    for (int &g : showcase_games) {
        if (g == a) g = b;
        else if (g == b) g = a;
    }
    if (download_game == a) download_game = b;
    else if (download_game == b) download_game = a;
}

void menu_on_levels_swapped(int game, int a, int b) {
    // Only the selected game's levels are followed here; swaps in any other game leave
    // current_level alone.
    if (game != selected_game) return;
    if (current_level == a) current_level = b;
    else if (current_level == b) current_level = a;
}

// ---------------------------------------------------------------------------------------------
// Gems

static void payout_reply(int balance) {
    int total = earnings_total;
    // Nothing is credited when there is nothing to collect; the dialog still closes and the menu
    // comes back either way.
    if (total > 0 && balance >= 0) {
        sales_clear_payouts();
        // Logged before gems changes, so the log carries the balance from before the payout.
        firebase_log_gem_change(total, "payout", "", -1, gems, crowns, stars);
        // Shown at once; the server credits the payouts and its balance replaces this one.
        gems = balance + total;
        menu_format_gems();
        audio_play(SOUND_CHACHING, 1, 1);
    }
    buttons[MB_DIALOG_TEXT].state = 0;
    buttons[BUTTON_OK].state = 0;
    menu_build_pages();
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
}

void menu_on_gems_reply(int balance) {
    // A negative balance reaches every handler as 0, so payout_reply's balance check always
    // passes.
    if (balance < 0) balance = 0;
    // The app_state being waited in picks the handler for the balance; any state not listed goes
    // to the reward handler.
    switch (app_state) {
    case APP_STATE_BUY_COINS_WAIT: shop_on_buy_coins_reply(balance); break;
    case APP_STATE_BONUS_WAIT: daily_grant_bonus(balance); break;
    case 88: battle_finish_skip(balance); break;
    case APP_STATE_REPAIR_WAIT: menu_on_unlock_world_reply(balance); break;
    case APP_STATE_UNLOCK_WAIT: battle_finish_unlock(balance); break;
    case APP_STATE_EARNINGS_COLLECT: payout_reply(balance); break;
    default: reward_on_gems_reply(balance); break;
    }
}

void menu_show_need_gems(int missing) {
    float draw = util_random_unit();
    // Only the low three bits of the daily mask count: all three done gives a 0 chance of the
    // daily-challenge message, some done 0.5, none 0.75.
    int done = daily_done_mask() & 7;
    float chance = done == 7 ? 0.0f : done ? 0.5f : 0.75f;
    if (draw < chance) {
        msgbox_show(7, util_format("You'll need %i more gems! Earn some in the daily challenge!", missing));
        menu_switch_tab(MENU_TAB_ARCADE);
        // The Arcade column is scrolled to its maximum value.
        scroll_set_value(tab_scroll_views[MENU_TAB_ARCADE], 1, scroll_get_max(tab_scroll_views[MENU_TAB_ARCADE]));
    } else {
        msgbox_show(7, util_format("You'll need %i more gems!", missing));
        menu_switch_tab(MENU_TAB_YOU);
    }
    // Either message leaves the app in the plain menu state.
    app_state = APP_STATE_MENU;
}
