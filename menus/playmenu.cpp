/*
 * The menu shown over a level when it ends or is paused: it builds a row of pages side by side
 * (leaderboard, share, result and shop pages), lays out the button bar under them, slides the
 * whole in and out with two tweens, and routes taps, drags and drawing. The pages share one
 * horizontal scroll, whose value places every page relative to default_page, and each page has its
 * own vertical scroll for its list. The app state drives the flow: a drawn LEVEL_END frame moves
 * to LEVEL_RESULT, the next update records the result and opens the menu, and OPENING then becomes
 * REWARD_PANEL and then PLAY_MENU; CLOSING ends in EDITOR_IDLE. Sharing runs one step per tick
 * (link, picture, system share sheet) while the app stays in the SHARE state.
 */
#include "menus/playmenu.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/backdrop.h"
#include "engine/render/layout.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/font.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/card.h"
#include "menus/detail.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/hints.h"
#include "online/leaderboard.h"
#include "online/weblink.h"
#include "runtime/script/controls.h"
#include "runtime/script/shop.h"
#include "world/db.h"
#include "world/library.h"

PlayMenuPage playmenu_pages[PLAYMENU_PAGE_CAPACITY];
int page_count;
// Index of the page turned to, or -1 when none is.
int current_page = -1;
// The page that sits at horizontal scroll 0, normally the result page; every page's x is measured
// from it.
int default_page;
// Horizontal scroll value copied each update; pages move by it.
float page_offset;
// Slide-in progress from the slide tween, 0 hidden to 1 fully open.
float slide;
float bar_value;
// Anchor of the bar buttons: screen centre in x, the bar's top in y, rising with bar_value.
float bar_position[2];
uint8_t playmenu_hint_mode;
// Counts restarts made through playmenu_restart_level; a fight game's shop page is chosen from it
// when the menu opens.
int playmenu_retries;
// Steps of the running share: link made, picture rendered, sheet shown, and whether the picture is
// skipped.
uint8_t share_text_only, share_link_ready, share_photo_done, share_done;
char *share_link;
// Camera zoom and field of view saved when the menu opens, in the order set_camera reads them.
float end_camera[3];

static int slide_tween = -1, bar_tween = -1;
static int page_scroll = -1;
// Scroll handles, -1 until playmenu_init allocates one for every slot.
static int page_scrolls[PLAYMENU_PAGE_CAPACITY] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
// References into play_flags, so each read sees the live flag; success is also written through
// here.
static const uint8_t &paused = play_flags[PLAY_FLAG_PAUSED];
static uint8_t &success = play_flags[PLAY_FLAG_SUCCESS];
// The share page's button rectangles relative to the page, moved with it every tick.
static float share_rects[2][4];
static const float ORIGIN[2] = {0, 0};

// Null when no game is selected, for example selected_game of -1.
static const GameEntry *open_game() {
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}
static int game_kind() {
    const GameEntry *g = open_game();
    return g ? g->kind : -1;
}
static int in_battle_tab() { return current_tab == 2; }
// True only for fight games whose battle slot exists and has no tries left; with no slot it is
// false.
static int battle_no_tries() {
    const BattleSlot *s = quest_battle_slot();
    return game_kind() == GAME_KIND_FIGHT && s && s->tries <= 0;
}
static int button_height() { return ui_layout.large_screen ? 84 : 76; }

// Must run before any other function here, since every tween and scroll handle used later comes
// from these allocations.
void playmenu_init() {
    page_count = 0;
    current_page = -1;
    slide_tween = tween_alloc();
    bar_tween = tween_alloc();
    page_scroll = scroll_alloc();
    for (int &h : page_scrolls) h = scroll_alloc();
    playmenu_retries = 0;
}

void playmenu_shutdown() {}

// ---------------------------------------------------------------------------------------------
// Queries

int playmenu_is_open() { return slide == 1.0f; }
// Both use default_page, not the page turned to: they tell whether pages exist beside the default
// one.
int playmenu_has_page_left() { return default_page > 0; }
int playmenu_has_page_right() { return default_page < page_count - 1; }

// Linear scan, first match wins; -1 when no page has the kind.
static int find_page(int kind) {
    for (int i = 0; i < page_count; i++)
        if (playmenu_pages[i].kind == kind) return i;
    return -1;
}
int playmenu_has_leaderboard_page() { return find_page(PAGE_LEADERBOARD) >= 0; }

// -1 when no page is turned to, so callers can skip list scrolling.
int playmenu_list_scroll() { return current_page >= 0 && current_page < page_count ? page_scrolls[current_page] : -1; }
int playmenu_has_coin_store_page() { return find_page(PAGE_COIN_STORE) >= 0; }

// Final when the main action is hidden or reads "Complete", the label playmenu_layout gives the
// last level.
int playmenu_result_is_final() {
    const Button &b = buttons[BUTTON_MAIN_ACTION];
    return b.state == 0 || (b.label && !strcmp(b.label, "Complete"));
}

// ---------------------------------------------------------------------------------------------
// Pages

int playmenu_add_page(int kind, float width) {
    // Full capacity gives -1, which every caller checks before using the index. The memset clears
    // x and list_offset; content_height defaults to 1.1 × width, e.g. 286 for a width of 260.
    if (page_count >= PLAYMENU_PAGE_CAPACITY) return -1;
    PlayMenuPage *p = &playmenu_pages[page_count];
    memset(p, 0, sizeof *p);
    p->kind = kind;
    p->width = width;
    p->content_height = 1.1f * width;
    return page_count++;
}

// Rectangles are kept in page coordinates: x from the page's centre, y from its list offset, just
// below the content (w). With k = 1 and w = 260, Photo spans x -60..60, y 242.5..312.5, and Text
// only y 322.5..364.5. Nothing happens without a share page.
static void place_share_buttons() {
    float k = ui_layout.large_screen ? 1.25f : 1;
    int i = find_page(PAGE_SHARE);
    if (i < 0) return;
    float w = playmenu_pages[i].width;
    const float r0[4] = {-60 * k, w - 17.5f * k, 60 * k, w + 52.5f * k};
    const float r1[4] = {-60 * k, w + 52.5f * k + 10, 60 * k, w + 94.5f * k + 10};
    memcpy(share_rects[0], r0, sizeof r0);
    memcpy(share_rects[1], r1, sizeof r1);
    Button &photo = buttons[BUTTON_PHOTO];
    photo.state = 3;
    photo.colour = 26;
    photo.shape = 2;
    photo.depth = -98;
    photo.label = "Photo";
    photo.icon = 522;
    Button &text = buttons[BUTTON_TEXT_ONLY];
    text.state = 3;
    text.colour = 6;
    text.shape = 1;
    text.depth = -98;
    text.text_scale = 0.75f;
    text.label = "Text only";
}

// Runs every update after the page positions change; the anchor at the origin makes each rect an
// absolute screen position.
static void move_share_buttons() {
    int i = find_page(PAGE_SHARE);
    if (i < 0) return;
    const PlayMenuPage &p = playmenu_pages[i];
    // The page scrolls: a button shows only while it lies wholly between the counters and the
    // button bar, never in the strip under the bar or half under the counters (half faded, its
    // white label would stand on the white photo frame).
    float top, bottom;
    playmenu_bar_edges(&top, &bottom);
    for (int b = 0; b < 2; b++) {
        Button &btn = buttons[BUTTON_PHOTO + b];
        btn.anchor = ORIGIN;
        btn.rect[0] = share_rects[b][0] + p.x;
        btn.rect[1] = share_rects[b][1] + p.list_offset;
        btn.rect[2] = share_rects[b][2] + p.x;
        btn.rect[3] = share_rects[b][3] + p.list_offset;
        btn.alpha = btn.rect[1] >= top && btn.rect[3] <= bottom ? 1 : 0;
        // Hidden, it takes no touch: it may lie under the button bar (a page scrolled, then laid
        // out again for a turned screen), where a tap on Next Level would share instead.
        if (btn.alpha == 0) btn.state = 0;
        else if (btn.state == 0) btn.state = 3;
    }
}

// Top is one counter row under the top margin, or three rows when the quest bar shows or a
// finished level won stars; e.g. a margin of 20 on a small screen gives 46 or 98. Bottom on an
// 800-point screen with no bottom margin and 76-point buttons is 800 - 76 - 4 = 720.
void playmenu_bar_edges(float *top, float *bottom) {
    float row = ui_layout.large_screen ? 34.0f : 26.0f;
    // Under the counters, and under the quest bar's row when stars won may move it on.
    int stars = buttons[QUEST_BAR_BUTTON].state != 0;
    for (int i = 0; i < reward_line_count; i++)
        if (level_finished && reward_lines[i].reward_kind == REWARD_STARS) stars = 1;
    *top = ui_layout.margin_top + (stars ? 3 : 1) * row;
    // Above the button bar, whose buttons stand a few points taller than their row when drawn.
    *bottom = screen_height - ui_layout.margin_bottom - button_height() - 4;
}

// The bar edges pulled in by 8 points at each side, the space a page's content may fill.
void playmenu_page_room(float *top, float *bottom) {
    const float gap = 8;
    playmenu_bar_edges(top, bottom);
    *top += gap;
    *bottom -= gap;
}

// card_layout places the result card inside the room and returns its offset; pinning the range to
// that single value keeps the page from being dragged up or down.
void playmenu_layout_result() {
    int r = find_page(PAGE_RESULT);
    if (r < 0) return;
    float top, bottom;
    playmenu_page_room(&top, &bottom);
    // Laid out to fit its room, the result page stays where it was put.
    float offset = card_layout(&playmenu_pages[r], top, bottom, reward_line_count);
    scroll_set_range(page_scrolls[r], offset, offset, 0, 0);
    scroll_set_value(page_scrolls[r], 0, offset);
    playmenu_pages[r].list_offset = offset;
}

// Rebuilds every page from scratch, so it can run again after a resize. Pages are added left to
// right: leaderboard, share, result, then shop pages, so the result's index depends on which came
// before. The share buttons stay hidden unless a share page places them, and each page's vertical
// scroll is set up afterwards.
void playmenu_build_pages() {
    float W = screen_width, H = screen_height;
    page_count = 0;
    buttons[BUTTON_PHOTO].state = buttons[BUTTON_TEXT_ONLY].state = 0;
    const GameEntry *g = open_game();
    // Result state 0 when the current level index is out of range, which leaves out the
    // leaderboard page.
    int state = current_level >= 0 && current_level < level_count ? level_list[current_level].result_state : 0;
    float top, bottom;
    playmenu_page_room(&top, &bottom);
    if (state >= 2 && state <= 5 && g && g->kind >= 3 && !playmenu_hint_mode) {
        int i = playmenu_add_page(PAGE_LEADERBOARD, leaderboard_page_width(fminf(0.8f * W, 400), bottom - top));
        if (i >= 0) leaderboard_set_page_height(&playmenu_pages[i]);
    }
    float width = ui_layout.large_screen ? 340 : 260;
    if (!playmenu_hint_mode) {
        int i = playmenu_add_page(PAGE_SHARE, width);
        if (i >= 0) {
            // In landscape the share page is taken as 1.35 times taller.
            playmenu_pages[i].content_height = 1.1f * width * (landscape == 1 ? 1.35f : 1);
            place_share_buttons();
        }
    }
    int r = playmenu_add_page(PAGE_RESULT, width);
    // When the result page cannot be added, default_page keeps its earlier value.
    if (r >= 0) default_page = r;
    // Shop pages go after the result, to its right.
    if (shop_has_items() && level_finished && !playmenu_hint_mode) shop_build_pages(fminf(0.9f * W, 400));
    // Height free for a page: e.g. an 800-point screen with a 50-point bar, top margin 20 and
    // 76-point buttons leaves 654.
    float room = H - ui_layout.bar_height - ui_layout.margin_top - ui_layout.margin_bottom - button_height();
    for (int i = 0; i < page_count; i++) {
        float c = playmenu_pages[i].content_height;
        int h = page_scrolls[i];
        if (i == r) {
            playmenu_layout_result();
        } else if (playmenu_pages[i].kind == PAGE_LEADERBOARD) {
            // Its turned panel stands where every short page does while it lies wholly between
            // the bars there; else, sized to the room, in the middle between them.
            float above, below;
            leaderboard_page_reach(playmenu_pages[i].width, &above, &below);
            float v = 0.45f * H - c / 2;
            if (c >= room || v + above < top || v + below > bottom) v = (top + bottom - above - below) / 2;
            scroll_set_range(h, v, v, 0, 0);
            scroll_set_value(h, 0, v);
        } else if (c < room) {
            float v = 0.45f * H - c / 2;
            scroll_set_range(h, v, v, 0, 0);
            scroll_set_value(h, 0, v);
        } else {
            scroll_set_range(h, fminf(0.25f * H, 0.75f * H - c), 0.25f * H, 0, 0);
            scroll_set_value(h, 0, 0.25f * H);
        }
        // Copied now so layout and drawing see the offset before the next update.
        playmenu_pages[i].list_offset = scroll_get_value(h);
    }
    // The bar follows the pages because its labels depend on the leaderboard page existing.
    playmenu_layout();
}

// Page i is drawn at page_offset + (i - default_page + 0.5) × width, so a scroll value of
// (default_page - index) × width centres the chosen page. E.g. default 1, index 2, width 400:
// value -400 puts page 2 at x 200. Pinning the range holds it there; turning to the leaderboard
// also asks for fresh scores.
void playmenu_go_to_page(int index, int instant) {
    current_page = index;
    float v = (default_page - index) * screen_width;
    scroll_set_range(page_scroll, v, v, 0, 0);
    if (instant) scroll_set_value(page_scroll, 0, v);
    else scroll_snap_to(page_scroll, 0, v);
    if (index >= 0 && index < page_count && playmenu_pages[index].kind == PAGE_LEADERBOARD) leaderboard_request();
}

// Does nothing when no page has that kind.
void playmenu_show_page(int kind, int instant) {
    int i = find_page(kind);
    if (i >= 0) playmenu_go_to_page(i, instant);
}

void playmenu_scroll_shop() {
    int i = find_page(PAGE_COIN_STORE);
    if (i >= 0) scroll_snap_to_max(page_scrolls[i]);
}

// ---------------------------------------------------------------------------------------------
// Button bar

static void place(int id, uint8_t state, int colour, float x0, float y0, float x1, float y1) {
    Button &b = buttons[id];
    b.state = state;
    b.colour = (uint8_t)colour;
    b.shape = 2;
    b.depth = -98;
    b.anchor = bar_position;
    // The square buttons carry their label small under the icon; the main one beside it.
    b.text_valign = id == BUTTON_MAIN_ACTION ? 1 : 2;
    b.text_scale = 1;
    b.rect[0] = x0;
    b.rect[1] = y0;
    b.rect[2] = x1;
    b.rect[3] = y1;
}

// Whether the main button moves the player on to the next level or completes the game.
static int advancing() {
    // Never in the editor, in fight games or before the level has ended. A daily game advances
    // when reward_next_open_challenge reports nothing for this level; others of kind 3 and up, and
    // quest games, advance only on success.
    int kind = game_kind();
    if (from_editor || kind == GAME_KIND_FIGHT || !level_finished) return 0;
    if (kind == GAME_KIND_DAILY) return !reward_next_open_challenge(current_level, 1, nullptr);
    return (kind >= 3 || kind == GAME_KIND_QUEST) && success;
}

// The main action's label beside its icon keeps capitals 7 points tall: the body holds the label
// at that size and the icon with half an icon to spare at each side (as the button lays them).
static float main_action_room(const char *label) {
    // Null labels need no room. Beyond the text, 3 × 16 + 4 = 52 points go to the icon and its
    // margins; a label 80 points wide needs 132.
    return label ? font_text_width(label, -1, font_size_for_letter(LEGIBLE_LETTER)) + 3 * 16 + 4 : 0;
}

// Places the bar's buttons left to right: Menu, the main action stretched over the middle, then
// Hints and Restart at the right end. While the reward panel runs the buttons get state 2, which
// stays inert until the finger lifts and the update lays them out again with state 3.
void playmenu_layout() {
    float h = (float)button_height();
    float Wp = screen_width - ui_layout.margin_left - ui_layout.margin_right;
    uint8_t act = app_state == APP_STATE_REWARD_PANEL ? 2 : 3;
    const BattleSlot *slot = quest_battle_slot();
    int battle = game_kind() == GAME_KIND_FIGHT;

    int hint = current_level >= 0 && hints_is_available(current_level);
    // Restart or stop.
    const char *restart = nullptr;
    // Restart is offered while a level is unfinished or after a success outside the editor; in the
    // editor it becomes Stop where no restart is offered; with no play running there is none.
    if (!playing) restart = nullptr;
    else if (battle_no_tries()) restart = from_editor ? "Stop" : nullptr;
    else if (!level_finished) restart = "Restart";
    else if (success && !from_editor) restart = "Restart";
    else restart = from_editor ? "Stop" : nullptr;

    // The main action.
    const char *label = nullptr;
    int icon = 526;
    // The detail shows no tile for a next level without open challenges: nothing to go on to.
    int next = current_level + 1;
    // Last when the next index is past the list, or when the game's detail does not list that
    // level.
    int last = next >= level_count || (selected_game >= 0 && selected_game < game_count &&
                                       !menu_level_is_listed(selected_game, next, nullptr));
    if (advancing()) {
        label = last ? "Complete" : "Next Level";
        icon = last ? 525 : 526;
    } else if (battle_no_tries() && level_finished) {
        label = nullptr;
    } else if (battle_no_tries()) {
        label = "Resume";
    } else if (!level_finished) {
        label = paused ? "Resume" : "Play";
    } else if (battle && slot && slot->tries == 1) {
        label = "Last Chance";
    } else if (playmenu_has_leaderboard_page()) {
        label = "Again";
    } else {
        label = "Retry";
    }
    // While gems are pending the label reads "Connecting...", and the button gets state 2 below; a
    // tap on that label does nothing.
    int pending = label && reward_gems_pending();
    if (pending) label = "Connecting...";

    // The square buttons are h wide; on a narrow phone they give up width, down to 0.7 h, for the
    // main action to hold its label.
    float w = h;
    // Example: Wp = 320, h = 76, three squares leave 92 points but the label needs 132, so w =
    // max((320 - 132) / 3, 53.2) ≈ 62.7.
    int squares = 1 + (hint ? 1 : 0) + (restart ? 1 : 0);
    if (label && Wp - squares * w < main_action_room(label))
        w = fmaxf((Wp - main_action_room(label)) / squares, 0.7f * h);

    place(BUTTON_PLAYMENU, act, 6, -Wp / 2, 0, -Wp / 2 + w, h);
    buttons[BUTTON_PLAYMENU].icon = 527;
    // A pending "Give Up?" survives relayouts, so the second tap on Menu still confirms leaving.
    if (!buttons[BUTTON_PLAYMENU].label || strcmp(buttons[BUTTON_PLAYMENU].label, "Give Up?")) buttons[BUTTON_PLAYMENU].label = "Menu";

    place(BUTTON_HINTS, hint ? 3 : 0, 4, Wp / 2 - 2 * w, 0, Wp / 2 - w, h);
    buttons[BUTTON_HINTS].label = "Hints";

    place(BUTTON_RESTART, restart ? 3 : 0, 4, Wp / 2 - w, 0, Wp / 2, h);
    buttons[BUTTON_RESTART].label = restart;
    // Icon 544 marks Stop; playmenu_on_button tests it to tell Stop from Restart.
    buttons[BUTTON_RESTART].icon = restart && !strcmp(restart, "Stop") ? 544 : 545;
    // Without Restart, Hints moves into the rightmost slot.
    if (!restart) {
        buttons[BUTTON_HINTS].rect[0] = Wp / 2 - w;
        buttons[BUTTON_HINTS].rect[2] = Wp / 2;
    }

    // The main action ends at the leftmost square that is shown.
    float right = buttons[BUTTON_HINTS].state ? buttons[BUTTON_HINTS].rect[0]
                  : buttons[BUTTON_RESTART].state ? buttons[BUTTON_RESTART].rect[0]
                                                  : Wp / 2;
    place(BUTTON_MAIN_ACTION, label ? act : 0, 26, -Wp / 2 + w, 0, right, h);
    buttons[BUTTON_MAIN_ACTION].label = label;
    buttons[BUTTON_MAIN_ACTION].icon = (int16_t)icon;
    // With no main action, Menu stretches over its space.
    if (!label) buttons[BUTTON_PLAYMENU].rect[2] = right;
    if (pending) buttons[BUTTON_MAIN_ACTION].state = 2;

    if (playmenu_hint_mode) {
        // Each half of the block holds the main action's label beside its icon where the screen
        // has the room: a narrow phone upright would squeeze it to an unreadable size.
        float half = fmaxf(fmaxf(Wp / 2 - 2 * h, h), fminf(main_action_room(label), Wp / 2));
        float l = -half, r = half;
        buttons[BUTTON_PLAYMENU].state = 0;
        Button &m = buttons[BUTTON_MAIN_ACTION];
        // Hint mode stacks a block about the bar anchor: main action and Restart side by side
        // above it, Hints across the full width below, Menu hidden.
        m.rect[0] = l, m.rect[1] = -1.1f * h, m.rect[2] = 0, m.rect[3] = -0.1f * h;
        Button &s = buttons[BUTTON_RESTART];
        s.rect[0] = 0, s.rect[1] = -1.1f * h, s.rect[2] = r, s.rect[3] = -0.1f * h;
        Button &t = buttons[BUTTON_HINTS];
        t.rect[0] = l, t.rect[1] = 0.1f * h, t.rect[2] = r, t.rect[3] = 1.1f * h;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening, ticking, closing

static void set_camera(const float zoom_and_fov[3]) {
    camera.zoom = zoom_and_fov[0];
    camera.fov_y = zoom_and_fov[1];
    camera.fov_x = zoom_and_fov[2];
}

static void start_tweens(float from, float to) {
    // Both tweens share the same duration and endpoints, so the pages and the bar move together.
    tween_start(slide_tween, 0, 15, from, to);
    tween_start(bar_tween, 0, 15, from, to);
}

void playmenu_open() {
    // Saved here so set_camera(end_camera) can bring back the level's view on resume or share.
    buttons[BUTTON_PLAYMENU].label = "Menu";  // a "Give Up?" asks again at every opening
    end_camera[0] = camera.zoom;
    end_camera[1] = camera.fov_y;
    end_camera[2] = camera.fov_x;
    scroll_set_value(page_scroll, 0, 0);
    // A finished level arrives here from level_result_tick, whose pages are already built; only
    // the pause path below builds them.
    if (level_finished) {
        int celebrate;
        int kind = game_kind();
        const GameEntry *g = open_game();
        // Confetti always follows a success; a fight celebrates a won battle, a quest game never
        // otherwise, and other games an improved result.
        if (success) celebrate = 1;
        else if (kind == GAME_KIND_FIGHT) celebrate = battle_is_won();
        else if (g && library_is_quest_game(selected_game)) celebrate = 0;
        else celebrate = result_improved;
        int show = find_page(PAGE_RESULT);
        const BattleSlot *slot = quest_battle_slot();
        // A lost fight with tries left may open on the game's shop. When the card is the shop
        // kind, only the first two attempts go there; with no card kind a coin flip decides. A
        // missing shop page (-1) keeps the result page, and the shop becomes default_page so pages
        // are placed around it.
        if (kind == GAME_KIND_FIGHT && shop_has_items() && !battle_is_won() && slot && slot->tries > 0) {
            int shop_page = find_page(PAGE_GAME_SHOP);
            int k = card_kind;
            int chosen;
            if (k == PAGE_GAME_SHOP) chosen = playmenu_retries <= 1 ? shop_page : show;
            else if (k == -1) chosen = util_random_unit() >= 0.5f ? shop_page : show;
            else chosen = shop_page;
            if (chosen >= 0) show = default_page = chosen;
        }
        playmenu_go_to_page(show, 1);
        start_tweens(0, 1);
        if (celebrate) confetti_start();
        app_state = APP_STATE_PLAY_MENU_OPENING;
        return;
    }
    // The pause path: a blurred capture of the level and a fresh reward panel before the pages are
    // built.
    backdrop_capture();
    reward_reset_panel();
    // Fingers still down (on the stick, or a second one on the pause corner) count as lifted: the
    // menu opens whole and takes a new tap, and the stick lets go.
    shell_touch_cancel_all();
    controls_reset(0);
    if (!playmenu_hint_mode) {
        reward_list_level_challenges();
        menu_layout_counters();
    }
    playmenu_build_pages();
    int skip_card = 0;
    // Counts the attempt in a battle; with no retry left no card is prepared.
    if (in_battle_tab()) {
        battle_count_attempt();
        skip_card = !battle_can_retry();
    }
    if (!skip_card) card_prepare();
    playmenu_go_to_page(find_page(PAGE_RESULT), 1);
    start_tweens(0, 1);
    app_state = APP_STATE_PLAY_MENU_OPENING;
}

// Runs once per finished level: playmenu_open moves the state on to OPENING. The result and coins
// are recorded before the challenges are checked and before the pages and card are built from
// them.
static void level_result_tick() {
    current_page = -1;
    reward_reset_panel();
    session_record_result(success, level_score);
    // A level_coins of -1 adds no coins.
    if (level_coins != -1) session_add_coins(level_coins, 1);
    reward_check_challenges(current_level, success, level_score);
    leaderboard_request();
    playmenu_build_pages();
    backdrop_capture();
    card_prepare();
    app_reset_frame_timer();
    playmenu_open();
    menu_layout_counters();
    if (in_battle_tab()) battle_record_score(level_score);
    // The result, its coins and a battle's outcome go to disk now, not when the player leaves:
    // a kill or a crash on the panel must not lose the win.
    db_save_if_dirty();
}

// Runs only in the play menu's states, or while leaving to the next level, or leaving a level
// outside photo mode. LEVEL_END waits for playmenu_draw, which moves it to LEVEL_RESULT.
void playmenu_update() {
    int s = app_state;
    if (!((s >= APP_STATE_LEVEL_END && s <= APP_STATE_PLAY_MENU_CLOSING) || s == APP_STATE_LEAVE_TO_NEXT ||
          (s == APP_STATE_LEAVE_LEVEL && !photo_mode)))
        return;
    if (s == APP_STATE_LEVEL_END) return;
    if (s == APP_STATE_LEVEL_RESULT) level_result_tick();
    scroll_update(page_scroll);
    scroll_update(page_scroll);
    page_offset = scroll_get_value(page_scroll);
    slide = tween_value(slide_tween);
    bar_value = tween_value(bar_tween);
    menu_set_counter_origin(bar_value);
    // In hint mode the bar rises to the screen's middle for the centred block; otherwise by the
    // bar's height. With H = 800 and a lift of 76, bar_position[1] goes from 800 (below the
    // screen) to 724 as bar_value reaches 1.
    float lift = playmenu_hint_mode ? screen_height / 2 : ui_layout.margin_bottom + button_height();
    bar_position[0] = floorf(screen_width / 2);
    bar_position[1] = screen_height - bar_value * lift;
    for (int i = 0; i < page_count; i++) {
        scroll_update(page_scrolls[i]);
        // A page's x is its centre: default_page sits at half the width when page_offset is 0.
        playmenu_pages[i].x = page_offset + (i - default_page + 0.5f) * screen_width;
        playmenu_pages[i].list_offset = scroll_get_value(page_scrolls[i]);
    }
    move_share_buttons();
    switch (app_state) {
    case APP_STATE_PLAY_MENU_OPENING:
        if (tween_done(slide_tween)) {
            audio_music_start(1.0f);
            audio_music_set_fade_step(0.0005f);
            app_state = APP_STATE_REWARD_PANEL;
            reward_start_panel();
            playmenu_layout();  // inert until the finger is lifted
        }
        break;
    case APP_STATE_REWARD_PANEL:
        // The menu takes taps only after the finger that ended the level has lifted.
        if (!touch_down) {
            app_state = APP_STATE_PLAY_MENU;
            playmenu_layout();
        }
        break;
    case APP_STATE_PLAY_MENU_CLOSING:
        // Once slid out, play resumes in the editor's idle state with hint mode cleared.
        if (tween_done(slide_tween)) {
            button_hide_all();
            session_set_paused(0);
            playmenu_hint_mode = 0;
            app_state = APP_STATE_EDITOR_IDLE;
        }
        break;
    default: break;
    }
    // The reward lines follow the default page, or get null when it is out of range.
    int d = default_page >= 0 && default_page < page_count ? default_page : -1;
    reward_update_panel(d >= 0 ? &playmenu_pages[d] : nullptr);
    confetti_update();
}

void playmenu_close() {
    // Snaps the menu shut at once, without the closing slide, and applies the rewards.
    slide = 0;
    tween_set(slide_tween, 0);
    reward_apply_all();
}

void playmenu_back_to_editor() {
    audio_fade_in_all();
    // A test play's stop has already brought the editor's camera back.
    if (slide > 0) set_camera(end_camera);
    playmenu_close();
    session_set_paused(0);
    playmenu_hint_mode = 0;
    overlay_clear(10);
    audio_music_stop(0);
    app_state = APP_STATE_EDITOR_IDLE;
}

// Clears the pages and frees the captured backdrop and the card, so the next opening starts from
// nothing.
void playmenu_reset() {
    slide = 0;
    tween_set(slide_tween, 0);
    page_count = 0;
    current_page = -1;
    backdrop_free_game();
    card_close();
    playmenu_hint_mode = 0;
}

void playmenu_restart_level() {
    // Restarts go through here to be counted in playmenu_retries.
    if (in_battle_tab()) battle_start_attempt();
    playmenu_retries++;
    button_hide_all();
    overlay_clear(-1);
    session_stop_play();
    session_start_play();
}

// ---------------------------------------------------------------------------------------------
// Buttons

static void forget_first_touch() {
    // Clears the first touch slot and its release flag before play restarts or resumes.
    touch_slots[0].raw = 0;
    touch_released = 0;
}

static void show_counter_message(const char *text) {
    // Leaves the app in PLAY_MENU, so a message from a counter can be shown from any menu state.
    msgbox_show(7, text);
    app_state = APP_STATE_PLAY_MENU;
}

// The reverse of opening: the tweens run 1 → 0, and the CLOSING state lets the update finish the
// close when the slide ends.
static void resume() {
    audio_fade_in_all();
    start_tweens(1, 0);
    reward_close_panel();
    set_camera(end_camera);
    app_state = APP_STATE_PLAY_MENU_CLOSING;
    audio_music_stop(0);
}

// The main action is dispatched by its label, so these strings must match the ones playmenu_layout
// sets. Ids not handled below go to the page turned to.
void playmenu_on_button() {
    int id = touched_button;
    const char *label;
    switch (id) {
    case BUTTON_PLAYMENU:
        label = buttons[BUTTON_PLAYMENU].label;
        // In a battle the first tap on Menu only relabels it "Give Up?" and buzzes; the second tap
        // leaves. A finished battle with no tries left leaves at once.
        if (in_battle_tab() && !(level_finished && battle_no_tries()) && !(label && !strcmp(label, "Give Up?"))) {
            buttons[BUTTON_PLAYMENU].label = "Give Up?";
            audio_play(SOUND_ERROR, 1, 2);
            return;
        }
        overlay_darken(20);
        app_state = APP_STATE_LEAVE_LEVEL;
        return;
    case BUTTON_MAIN_ACTION:
        forget_first_touch();
        label = buttons[BUTTON_MAIN_ACTION].label;
        if (!label) return;
        if (!strcmp(label, "Complete")) {
            overlay_darken(20);
            app_state = APP_STATE_LEAVE_TO_NEXT;
        } else if (!strcmp(label, "Next Level")) {
            overlay_darken(20);
            app_state = APP_STATE_LEAVE_TO_NEXT;
            audio_music_stop(0);
        } else if (!strcmp(label, "Again") || !strcmp(label, "Retry") || !strcmp(label, "Last Chance")) {
            if (in_battle_tab()) battle_start_attempt();
            button_hide_all();
            session_stop_play();
            audio_fade_in_all();
            session_start_play();
            audio_music_stop(0);
        } else if (strcmp(label, "Connecting...")) {
            resume();
        }
        return;
    case BUTTON_RESTART:
        forget_first_touch();
        playmenu_hint_mode = 0;
        // Icon 544 is Stop: play ends without a new start.
        if (buttons[BUTTON_RESTART].icon == 544) {
            button_hide_all();
            session_stop_play();
        } else {
            playmenu_restart_level();
        }
        audio_music_stop(0);
        return;
    case BUTTON_HINTS:
        overlay_dim(-1);
        buttons[BUTTON_HINTS].icon = 585;
        hints_show();
        app_state = APP_STATE_HINT_PAGE;
        return;
    case REWARD_GEMS:
        if (playmenu_has_coin_store_page()) {
            playmenu_show_page(PAGE_COIN_STORE, 0);
            show_counter_message("Get more coins and gems here!");
        } else {
            show_counter_message("Use gems in games with coins and shops");
        }
        return;
    case REWARD_STARS:
        show_counter_message(current_tab == 1 ? "Complete challenges to earn stars!" : "Play games in Quest to earn stars!");
        return;
    case REWARD_PLAYERS_BEATEN:
        if (playmenu_has_leaderboard_page()) playmenu_show_page(PAGE_LEADERBOARD, 0);
        // A negative count is shown as 0.
        show_counter_message(util_format("You've beat %i other player scores!", players_beaten < 0 ? 0 : players_beaten));
        return;
    case REWARD_COINS:
        if (find_page(PAGE_GAME_SHOP) >= 0) {
            playmenu_show_page(PAGE_GAME_SHOP, 0);
            show_counter_message(util_format("Spend coins on %s upgrades!", game_title));
        } else {
            show_counter_message("Spend coins on upgrades between attempts");
        }
        return;
    case REWARD_CROWNS:
        show_counter_message(in_battle_tab() ? "Win battles to earn crowns and unlock games!"
                                             : "Play games in Battle to earn crowns!");
        return;
    case BUTTON_MESSAGE_BOX:
        msgbox_hide();
        app_state = APP_STATE_PLAY_MENU;
        return;
    default: break;
    }
    // Taps elsewhere act on the page turned to: share buttons, the result card, or a shop
    // purchase.
    if (current_page < 0 || current_page >= page_count) return;
    int kind = playmenu_pages[current_page].kind;
    if (kind == PAGE_SHARE) playmenu_share_game(id);
    else if (kind == PAGE_RESULT) card_on_tap();
    else shop_buy_selected();
}

// ---------------------------------------------------------------------------------------------
// Drags

int playmenu_tick_drag_start() {
    // A horizontal drag starts only past TOUCH_DRAG_DISTANCE. The range widens to every page, from
    // the last page's value to the first's, and the drag is replayed from the press point so the
    // pages follow the finger without a jump.
    if (!touch_down || fabsf(touch_x - press_x) <= TOUCH_DRAG_DISTANCE) return 0;
    scroll_set_range(page_scroll, (default_page - page_count + 1) * screen_width, default_page * screen_width, 0, 0);
    scroll_begin_drag(page_scroll, press_x);
    scroll_drag(page_scroll, press_x);
    scroll_drag(page_scroll, touch_x);
    return 1;
}

int playmenu_tick_page_drag() {
    if (touch_down && !touch_cancelled) {
        scroll_drag(page_scroll, touch_x);
        return 1;
    }
    int from = current_page >= 0 ? current_page : default_page;
    if (touch_cancelled) {
        // A swipe cut short turns no page.
        scroll_let_go(page_scroll);
        playmenu_go_to_page(from, 0);
        return 0;
    }
    scroll_release(page_scroll, 0);
    float value = scroll_get_value(page_scroll), velocity = scroll_get_velocity(page_scroll);
    // The release lands a throw ahead by 20 × velocity. E.g. width 400, default 1, value -300,
    // velocity -10: (-300 - 200) / 400 = -1.25 rounds to -1, target 2. It is then held within one
    // page of the one turned from and inside the list.
    int target = default_page - (int)lroundf((value + 20 * velocity) / screen_width);
    if (target > from + 1) target = from + 1;
    if (target < from - 1) target = from - 1;
    if (target > page_count - 1) target = page_count - 1;
    if (target < 0) target = 0;
    playmenu_go_to_page(target, 0);
    return 0;
}

int playmenu_tick_list_drag_start() {
    // Vertical drags move only the list of the page turned to.
    if (!touch_down || fabsf(touch_y - press_y) <= TOUCH_DRAG_DISTANCE || current_page < 0 ||
        current_page >= page_count)
        return 0;
    int h = page_scrolls[current_page];
    scroll_begin_drag(h, press_y);
    scroll_drag(h, press_y);
    scroll_drag(h, touch_y);
    return 1;
}

int playmenu_tick_list_drag() {
    if (current_page < 0 || current_page >= page_count) return 0;
    int h = page_scrolls[current_page];
    if (touch_down && !touch_cancelled) {
        scroll_drag(h, touch_y);
        return 1;
    }
    // A cancelled touch lets go without the release's fling.
    if (touch_cancelled) scroll_let_go(h);
    else scroll_release(h, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sharing

void playmenu_share_game(int button) {
    // Only the two share buttons start a share. Text only counts its picture as done, so
    // playmenu_tick_share skips rendering it.
    if (button != BUTTON_PHOTO && button != BUTTON_TEXT_ONLY) return;
    overlay_dim(-1);
    overlay_set_spinner(1);
    share_text_only = button == BUTTON_TEXT_ONLY;
    share_photo_done = share_text_only;
    share_link_ready = 0;
    free(share_link);
    share_link = nullptr;
    share_done = 0;
    msgbox_hide();
    app_state = APP_STATE_SHARE;
}

static char *make_link() {
    const GameEntry *g = open_game();
    // With no game, or a created game with a price of 0 or less, the link is a smiley instead of
    // an address. Otherwise it is "address/id"; null when malloc fails, which both callers allow.
    if (!g || (g->kind == GAME_KIND_CREATED && g->price <= 0)) return strdup(":)");
    const char *address = ios_web_play_address();
    size_t n = strlen(address) + strlen(g->id) + 2;
    char *link = (char *)malloc(n);
    if (link) snprintf(link, n, "%s/%s", address, g->id);
    return link;
}

void playmenu_share_text(char *out, int size) {
    char *link = make_link();
    snprintf(out, size, "Play %s in Blorvex! %s", game_title, link ? link : "");
    free(link);
}

static void render_share_picture() {
    // A picture left from an earlier share must never go out in place of one that failed.
    const std::string picture = ios_documents_path("blorvex.png");
    util_remove_file(picture.c_str());
    // The snapshot is taken from the saved level camera in the SHARE_OPEN state, and then both are
    // set back.
    app_state = APP_STATE_SHARE_OPEN;
    const float now[3] = {camera.zoom, camera.fov_y, camera.fov_x};
    set_camera(end_camera);
    uint8_t *big = card_render_snapshot(2048, 2048);
    set_camera(now);
    app_state = APP_STATE_SHARE;
    // Set before the render's outcome is known, so the next tick goes on to the share either way.
    share_photo_done = 1;
    if (!big) return;
    uint8_t *small = (uint8_t *)malloc(1024 * 1024 * 4);
    if (small) {
        // The 2048-square render is halved to 1024 and flipped before saving; a failed save
        // removes the partial file.
        render_halve_image(big, small, 2048, 2048);
        render_flip_image(small, 1024, 1024);
        if (!render_save_png(picture.c_str(), small, 1024, 1024)) util_remove_file(picture.c_str());
    }
    free(big);
}

// One step per tick, and only once the overlay is done: first the link, then the picture, then the
// share sheet; share_done stops further steps until a new share starts.
void playmenu_tick_share() {
    if (!overlay_done() || share_done) return;
    if (!share_link_ready) {
        free(share_link);
        share_link = make_link();
        share_link_ready = 1;
    } else if (!share_photo_done) {
        render_share_picture();
    } else {
        char text[256];
        // Longer text is cut to fit the 256-byte buffer.
        snprintf(text, sizeof text, "Play %s in Blorvex! %s", game_title, share_link ? share_link : "");
        ios_share(share_text_only ? nullptr : ios_documents_path("blorvex.png"), text);
        free(share_link);
        share_link = nullptr;
        share_done = 1;
    }
}

void playmenu_on_share_closed() {
    // Ignored unless a share is running, so a late callback does not reset another state.
    if (app_state != APP_STATE_SHARE) return;
    overlay_clear(10);
    app_state = APP_STATE_PLAY_MENU;
}

void playmenu_on_hint_closed() {
    if (app_state != APP_STATE_HINT_PAGE) return;
    buttons[BUTTON_HINTS].icon = 585;
    playmenu_layout();
    app_state = APP_STATE_PLAY_MENU;
}

void playmenu_on_resize() {
    // The pages are rebuilt for the new size and the page turned to is shown again at once; a
    // current_page of -1 stays -1.
    int s = app_state;
    if (!((s >= APP_STATE_LEVEL_END && s <= APP_STATE_PLAY_MENU_CLOSING) || s == APP_STATE_LEAVE_TO_NEXT ||
          s == APP_STATE_LEAVE_LEVEL))
        return;
    menu_layout_counters();
    playmenu_build_pages();
    playmenu_go_to_page(current_page, 1);
}

// ---------------------------------------------------------------------------------------------
// Drawing

static void draw_share_page(const PlayMenuPage *p) {
    // The frame is turned 5 degrees about (cx, cy), the picture drawn inside a white border a
    // tenth of its width.
    const float angle = 5 * 3.14159265f / 180;
    float fw = 0.9f * p->width, border = fw / 10;
    float cx = p->x, cy = p->list_offset + 0.6f * p->width - 30;
    // The picture rises where its caption's turned line would reach the Photo button under it (a
    // long caption, or a large screen's wider picture over a button placed for the small one).
    const float gap = 2;
    float reach = cy + playmenu_banner_caption_reach(fw / 1024, angle) + gap;
    // When the caption would reach past the Photo button's top, the picture rises by the overlap;
    // e.g. a reach 12 points past it lifts cy by 12.
    cy -= fmaxf(reach - (p->list_offset + share_rects[0][1]), 0);
    render_mark();
    render_rect_white(-fw / 2, -fw / 2, fw / 2, fw / 2 + border, -98, 0.05f * fw);
    render_transform_since_mark(1, angle, cx, cy);
    hud_flush_blended();
    if (card_texture) {
        static const float WHITE4[4] = {1, 1, 1, 1};
        float h = fw / 2 - border;
        render_mark();
        render_textured_rect(-h, -h, h, h, -98, 0, 0, ATLAS_SIZE, ATLAS_SIZE, WHITE4, WHITE4);
        render_transform_since_mark(1, angle, cx, cy);
        // The card's own texture is bound only for this flush, then the atlas is bound again for
        // the rest of the drawing.
        glBindTexture(GL_TEXTURE_2D, card_texture);
        hud_flush_blended();
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
    }
    float band[2];
    playmenu_bar_edges(&band[0], &band[1]);
    playmenu_draw_banner(fw / 1024, angle, cx, cy, band);
}

void playmenu_draw() {
    int s = app_state;
    if (!((s >= APP_STATE_LEVEL_END && s <= APP_STATE_PLAY_MENU_CLOSING) || s == APP_STATE_LEAVE_TO_NEXT ||
          (s == APP_STATE_LEAVE_LEVEL && !photo_mode)))
        return;
    // The first drawn frame of a level's end shows the progress ring and plays the camera sound,
    // then moves to LEVEL_RESULT for the next update to record.
    if (s == APP_STATE_LEVEL_END) {
        card_draw_progress_ring(0, 0);
        audio_play(SOUND_CAMERA, 1, 1);
        app_state = APP_STATE_LEVEL_RESULT;
        return;
    }
    if (s == APP_STATE_LEVEL_RESULT) return;
    float W = screen_width, H = screen_height;
    glBindTexture(GL_TEXTURE_2D, backdrop_textures[0] ? backdrop_textures[0] : atlas_texture);
    int mark = layout_mark();
    backdrop_draw(0, H, slide, slide);
    // Slid in, the blurred level hides whatever the level view drew (the editor's panel and bar).
    if (slide >= 0.99f) layout_add_picture(mark);
    hud_flush_blended();
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    for (int i = 0; i < page_count; i++) {
        const PlayMenuPage *p = &playmenu_pages[i];
        // Pages whose width-wide span lies wholly off the screen are skipped.
        if (p->x + W / 2 < 0 || p->x - W / 2 > W) continue;
        switch (p->kind) {
        case PAGE_RESULT:
            if (!playmenu_hint_mode) card_draw_title(p, slide);
            break;
        case PAGE_LEADERBOARD: leaderboard_draw_your_rank(p); break;
        case PAGE_SHARE: draw_share_page(p); break;
        default: shop_draw_page(i); break;
        }
    }
    // Once the coins counter is on the screen, the blurred backdrop is drawn again down to its
    // bottom edge.
    float coins_bottom = buttons[REWARD_COINS].screen_rect[3];
    if (coins_bottom > 0) {
        glBindTexture(GL_TEXTURE_2D, backdrop_textures[0] ? backdrop_textures[0] : atlas_texture);
        backdrop_draw(0, coins_bottom, 0.6f * slide, 0);
        hud_flush_blended();
    }
    glBindTexture(GL_TEXTURE_2D, backdrop_textures[0] ? backdrop_textures[0] : atlas_texture);
    // Blurred backdrop from the bar's top down to the screen's bottom.
    backdrop_draw(bar_position[1], H, 0, 0.8f * slide);
    hud_flush_blended();
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    confetti_draw(camera.eye, camera.right, camera.up, camera.forward, view_projection, camera.ortho_half);
    int d = default_page >= 0 && default_page < page_count ? default_page : -1;
    if (d >= 0) reward_draw_lines(&playmenu_pages[d]);
    hud_flush_blended();
}

void playmenu_draw_reward_icons() {
    int s = app_state;
    if (!((s >= APP_STATE_LEVEL_END && s <= APP_STATE_PLAY_MENU_CLOSING) || s == APP_STATE_LEAVE_TO_NEXT ||
          (s == APP_STATE_LEAVE_LEVEL && !photo_mode)))
        return;
    reward_draw_icons();
    hud_flush_blended();
}

// Both return 0 for an index outside the pages.
float playmenu_page_x(int page) { return page >= 0 && page < page_count ? playmenu_pages[page].x : 0; }

float playmenu_page_list_offset(int page) {
    return page >= 0 && page < page_count ? playmenu_pages[page].list_offset : 0;
}
