#include "runtime/script/shop.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include <GLES2/gl2.h>

#include "engine/levelview.h"
#include "engine/render/batch.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/sales.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/db.h"
#include "world/library.h"
#include "world/object.h"

ShopItem shop_items[SHOP_CAPACITY];
int shop_count, shop_header = -1, shop_selected = -1, shop_featured = -1;
int shop_blocked_until = -1, shop_sale_stamp = -1;
int exchange_deadline, exchange_gems, exchange_coins;
// The exchange waiting for the cloud; a reply that comes when none waits gives nothing.
static bool exchange_waiting;

enum { SOUND_BEEP = 13, SOUND_TOGGLE = 17, SOUND_CASH = 36 };

void shop_init() {
    shop_clear();
    shop_blocked_until = -1;
    shop_sale_stamp = -1;
    exchange_deadline = exchange_gems = exchange_coins = 0;
    exchange_waiting = false;
}

void shop_shutdown() {}

void shop_clear() {
    shop_count = 0;
    shop_header = shop_selected = shop_featured = -1;
}

static int32_t saturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

static int32_t price_of(int rule, int n) {
    static const int BASE[11] = {0, 10, 10, 10, 100, 100, 100, 1000, 1000, 1000, 10000};
    if (rule == SHOP_RULE_COINS_1000) return 10;
    if (rule == SHOP_RULE_COINS_12000) return 100;
    if (rule < 0 || rule > 10) return -1;
    if (rule == 0 || rule == 10 || rule % 3 == 1) return BASE[rule];
    if (rule % 3 == 2) return saturate((double)BASE[rule] * ((double)n + 1));
    return saturate((double)BASE[rule] * pow(2.0, (double)n));
}

// Thousands separators: 12000 -> "12,000".
static void format_price(int32_t price, char out[14]) {
    char digits[16];
    snprintf(digits, sizeof digits, "%u", (unsigned)(price < 0 ? -(int64_t)price : price));
    int len = (int)strlen(digits), o = 0;
    if (price < 0) out[o++] = '-';
    for (int i = 0; i < len && o < 13; i++) {
        if (i > 0 && (len - i) % 3 == 0 && o < 13) out[o++] = ',';
        if (o < 13) out[o++] = digits[i];
    }
    out[o] = 0;
}

void shop_update_price(int item) {
    if (item < 0 || item >= shop_count) return;
    ShopItem *s = &shop_items[item];
    s->price = price_of(s->price_rule, s->bought);
    if (s->price < 0) s->price_text[0] = 0;
    else format_price(s->price, s->price_text);
}

static int32_t truncate_count(float v) { return saturate((double)v); }

// An element a shop may read and write: a Number variable and an index inside the list limit.
static bool element_ok(int variable, int element) {
    return variable >= 0 && variable < script_variable_count && element >= 0 && element < SCRIPT_LIST_LIMIT &&
           script_variables[variable].type == WIRE_TYPE_NUMBER;
}

bool shop_add_item(const char *label, int max_count, int price_rule, int variable, int element, int picture) {
    if (shop_count >= SHOP_CAPACITY) return false;
    if (shop_header == -1 && shop_count >= SHOP_OWN_ITEM_LIMIT) return false;
    ShopItem *s = &shop_items[shop_count];
    memset(s, 0, sizeof *s);
    snprintf(s->label, sizeof s->label, "%s", label ? label : "");
    s->max_count = (int8_t)max_count;
    s->variable = (int16_t)(variable >= 0 && !element_ok(variable, element) ? -1 : variable);
    s->element = (int16_t)(s->variable >= 0 ? element : -1);
    s->picture = (int16_t)picture;
    s->price_rule = (int8_t)price_rule;
    s->page = -1;
    s->bought = s->variable >= 0 ? truncate_count(script_get_number(s->variable, element)) : 0;
    shop_count++;
    shop_update_price(shop_count - 1);
    return true;
}

bool shop_has_items() { return shop_count > 0; }

bool shop_item_is_heading(int item) {
    return item >= 0 && item < shop_count && shop_items[item].variable < 0 && (shop_header < 0 || item <= shop_header);
}

static bool at_max(const ShopItem *s) {
    return s->max_count != SHOP_NO_LIMIT && (s->bought < 0 ? -s->bought : s->bought) >= s->max_count;
}

bool shop_pick_featured_item() {
    shop_featured = -1;
    // After a won battle the card shows no offer.
    if (!shop_count || (current_tab == 2 && battle_is_won())) return false;
    int candidates[SHOP_CAPACITY], n = 0;
    for (int i = 0; i < shop_count; i++) {
        const ShopItem *s = &shop_items[i];
        if (shop_item_is_heading(i) || s->price > game_coins || s->price < 0 || at_max(s) || s->price_rule > 10) continue;
        candidates[n++] = i;
    }
    if (!n) return false;
    int k = (int)(util_random_unit() * (float)n);
    shop_featured = candidates[k < n ? k : n - 1];
    return true;
}

static float page_width = 400;

static void draw_page_pictures(int page);

void shop_build_pages(float width) {
    page_width = width;
    if (shop_header == -1) {
        shop_header = shop_count;
        char title[43];
        snprintf(title, sizeof title, "%s Coins", game_title);
        shop_add_item(title, -1, -1, -1, -1, -1);
        shop_add_item("1,000 coins", SHOP_NO_LIMIT, SHOP_RULE_COINS_1000, -1, -1, 22);
        shop_add_item("12,000 coins", SHOP_NO_LIMIT, SHOP_RULE_COINS_12000, -1, -1, 23);
    }
    int first = 0;
    while (first < shop_count) {
        int kind = first == 0 ? PAGE_GAME_SHOP : first == shop_header ? PAGE_COIN_STORE : PAGE_SHOP_MORE;
        int end = first + 1;
        while (end < shop_count && !shop_item_is_heading(end)) end++;
        int page = playmenu_add_page(kind, width);
        if (page < 0) {
            shop_clear();
            msgbox_show(6, "Too many menu pages!");
            return;
        }
        int t = end - first, h = shop_item_is_heading(first) ? 1 : 0;
        int rows = (t - h + 1) / 2;
        float y = 0;
        int i = first;
        if (h) {
            shop_items[i].x = 0, shop_items[i].y = y + 30, shop_items[i].page = (int16_t)page;
            y += 60;
            i++;
        }
        bool lone_first = kind == PAGE_GAME_SHOP && (t - h) % 2 == 1;
        while (i < end) {
            y += 200;
            int in_row = lone_first && i == first + h ? 1 : 2;
            for (int k = 0; k < in_row && i < end; k++, i++) {
                ShopItem *s = &shop_items[i];
                s->x = in_row == 1 ? 0 : (k == 0 ? -0.225f : 0.225f) * width;
                s->y = y;
                s->page = (int16_t)page;
            }
            y += 20;
            if (rows >= 2) y += 12;
        }
        first = end;
    }
}

bool shop_item_available(int item) {
    if (tick_count < shop_blocked_until) return false;
    if (item < 0 || item >= shop_count) return false;
    int rule = shop_items[item].price_rule;
    if (rule == SHOP_RULE_COINS_1000 || rule == SHOP_RULE_COINS_12000) return gems != -1;
    return true;
}

void shop_set_item_count(int item, int count) {
    if (item < 0 || item >= shop_count) return;
    ShopItem *s = &shop_items[item];
    s->bought = count;
    if (element_ok(s->variable, s->element)) script_set_number(s->variable, s->element, (float)count);
    script_save_saved_variables();
    db_mark_dirty(0);
}

static bool own_game() {
    return selected_game >= 0 && selected_game < game_count && game_table[selected_game].kind == GAME_KIND_CREATED;
}

void shop_buy_selected() {
    int item = shop_selected;
    if (item < 0 || item >= shop_count || shop_item_is_heading(item)) return;
    ShopItem *s = &shop_items[item];
    bool coin_offer = s->price_rule == SHOP_RULE_COINS_1000 || s->price_rule == SHOP_RULE_COINS_12000;
    if (coin_offer && own_game()) {
        msgbox_show(7, "Use Set Score to give yourself coins for free while building and testing your game!");
        return;
    }
    if (coin_offer) {
        shop_exchange_gems(s->price, s->price_rule == SHOP_RULE_COINS_1000 ? 1000 : 12000);
        return;
    }
    int n = s->bought;
    if (s->max_count == 1 && n != 0) {
        audio_play(SOUND_TOGGLE, 1, n >= 1 ? 1.0f : 1.5f);
        shop_set_item_count(item, n >= 1 ? -1 : 1);
        return;
    }
    if (s->max_count != SHOP_NO_LIMIT && n >= s->max_count) {
        audio_play(SOUND_BEEP, 1, 1);
        return;
    }
    if (s->price >= 0 && s->price <= game_coins) {
        audio_play(SOUND_CASH, 1, 1.5f);
        shop_set_item_count(item, n + 1);
        session_add_coins(-s->price, 0);
        shop_update_price(item);
        return;
    }
    audio_play(SOUND_BEEP, 1, 1);
    playmenu_show_page(PAGE_COIN_STORE, 0);
    shop_blocked_until = tick_count + SHOP_BLOCK_TICKS;
}

// The exchange is one transaction on the server's balance: gems leave the account there, and only
// that confirmation gives coins. A refusal, a failure or a reply after the wait gives nothing.
void shop_exchange_gems(int gems_needed, int coins) {
    if (gems < gems_needed) {
        char text[64];
        snprintf(text, sizeof text, "You'll need %i more gems!", gems_needed - (gems < 0 ? 0 : gems));
        msgbox_show(7, text);
        playmenu_scroll_shop();
        return;
    }
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    app_state = APP_STATE_BUY_COINS_WAIT;
    exchange_deadline = tick_count + SHOP_EXCHANGE_TICKS;
    exchange_gems = gems_needed;
    exchange_coins = coins;
    exchange_waiting = true;
    firebase_spend_gold(gems_needed, shop_on_buy_coins_reply);
}

static void end_wait() {
    exchange_waiting = false;
    overlay_clear(-1);
    app_state = APP_STATE_PLAY_MENU;
}

void shop_poll_exchange() {
    if (msgbox_type.load() != 0) {
        end_wait();
    } else if (tick_count >= exchange_deadline) {
        msgbox_show(1, "Can't reach the treasury. No internet connection?");
        end_wait();
    }
}

void shop_on_buy_coins_reply(int balance) {
    if (!exchange_waiting || app_state != APP_STATE_BUY_COINS_WAIT) {
        // Too late: the player was already told nothing happened. Keep the server's word on gems.
        if (balance >= 0) gems = balance;
        return;
    }
    if (balance < 0) {
        // The cloud shows why; otherwise say that nothing was exchanged.
        if (msgbox_type.load() == 0) msgbox_show(1, "Can't reach the treasury. No internet connection?");
        end_wait();
        return;
    }
    int before = balance + exchange_gems;
    session_add_coins(exchange_coins, 0);
    button_pop_in(284, 0);
    const char *id = selected_game >= 0 && selected_game < game_count ? game_table[selected_game].id : "";
    int kind = selected_game >= 0 && selected_game < game_count ? game_table[selected_game].kind : -1;
    firebase_log_gem_change(-exchange_gems, "buy_coins", id, kind, before, crowns, stars);
    gems = balance;
    menu_format_gems();
    if (exchange_gems >= 1) {
        int now = (int)frame_time;
        shop_sale_stamp = shop_sale_stamp + 1 > now ? shop_sale_stamp + 1 : now;
        char key[16];
        snprintf(key, sizeof key, "%i", shop_sale_stamp);
        sales_record_gem_spend(game_file_name, key, exchange_gems);
    }
    audio_play(SOUND_CASH, 1, 1);
    db_save_if_dirty();
    end_wait();
}

// ---- cards ------------------------------------------------------------------------------------

static const float SHOP_DEPTH = -98;
enum { ICON_COIN = 546, ICON_GEM = 518 };

static bool is_coin_offer(const ShopItem *s) {
    return s->price_rule == SHOP_RULE_COINS_1000 || s->price_rule == SHOP_RULE_COINS_12000;
}

void shop_card_texts(int item, char label[2][64], char value[16]) {
    label[0][0] = label[1][0] = value[0] = 0;
    if (item < 0 || item >= shop_count) return;
    const ShopItem *s = &shop_items[item];
    int n = s->bought, M = s->max_count;
    const char *brk = strchr(s->label, '\n');
    if (brk) {
        snprintf(label[0], 64, "%.*s", (int)(brk - s->label), s->label);
        snprintf(label[1], 64, "%s", brk + 1);
    } else if (M >= SHOP_NO_LIMIT && n >= 1) {
        snprintf(label[0], 64, "%s: %i", s->label, n);
    } else if (M >= 11 && M <= 100) {
        snprintf(label[0], 64, "%s (%i/%i)", s->label, n, M);
    } else {
        snprintf(label[0], 64, "%s", s->label);
    }
    if (n < 0) snprintf(value, 16, "OFF");
    else if (at_max(s)) snprintf(value, 16, "%s", M == 1 ? "ON" : "MAX");
    else snprintf(value, 16, "%s", s->price_text);
}

static void scaled(const float *rgb, float k, float out[3]) {
    for (int c = 0; c < 3; c++) out[c] = fminf(rgb[c] * k, 1.0f);
}

// The bar of bought steps above a card whose maximum lies between 2 and 100.
static void draw_count_bar(int n, int M, float x, float top) {
    float x0 = x - 46.25f, x1 = x + 46.25f, y0 = top - 13.25f, y1 = top - 4;
    float fill = 92.5f * (float)n / (float)M;
    fill = fill < 0 ? 0 : fill > 92.5f ? 92.5f : fill;
    float coin[3], empty[3], dark_coin[3], dark_empty[3];
    scaled(palette_colours[20], 1.1f, coin);
    scaled(palette_colours[5], 1.15f, empty);
    scaled(palette_colours[19], 0.75f, dark_coin);
    scaled(palette_colours[5], 0.75f, dark_empty);
    if (fill > 0) {
        render_rect(coin, x0, y0, x0 + fill, y1 - 4, SHOP_DEPTH, 1);
        render_rect(palette_colours[19], x0, y1 - 4, x0 + fill, y1, SHOP_DEPTH, 1);
    }
    if (fill < 92.5f) {
        render_rect(palette_colours[5], x0 + fill, y0, x1, y0 + 3, SHOP_DEPTH, 1);
        render_rect(empty, x0 + fill, y0 + 3, x1, y1, SHOP_DEPTH, 1);
    }
    for (int i = 0; i <= M; i++) {
        if (M > 10 && i != 0 && i != M) continue;
        float nx = x0 + 92.5f * (float)i / (float)M;
        render_rect(i <= n ? dark_coin : dark_empty, nx - 0.5f, y0, nx + 0.5f, y1, SHOP_DEPTH, 1);
    }
    if (fill > 0) {
        render_rect(dark_coin, x0, y0, x0 + fill, y0 + 1, SHOP_DEPTH, 1);
        render_rect(dark_coin, x0, y1 - 1, x0 + fill, y1, SHOP_DEPTH, 1);
    }
    if (fill < 92.5f) {
        render_rect(dark_empty, x0 + fill, y0, x1, y0 + 1, SHOP_DEPTH, 1);
        render_rect(dark_empty, x0 + fill, y1 - 1, x1, y1, SHOP_DEPTH, 1);
    }
}

void shop_draw_card(int item, bool touched, float x, float y) {
    if (item < 0 || item >= shop_count) return;
    const ShopItem *s = &shop_items[item];
    int n = s->bought, M = s->max_count;
    bool full = at_max(s);
    float top = roundf(y - 23);
    render_panel((uint8_t)(n < 0 ? 5 : full ? 23 : 26), 0, 0, touched || full ? 1 : 0, roundf(x - 50), top,
                 roundf(x + 50), roundf(y + 23), SHOP_DEPTH, 1);
    bool bar = M >= 2 && M <= 100;
    if (bar) draw_count_bar(n, M, x, top);

    char label[2][64], value[16];
    shop_card_texts(item, label, value);
    static const float WHITE[3] = {1, 1, 1};
    float base = bar ? top - 15.25f : top - 12, alpha = s->price_rule < 11 ? 1.0f : 0.8f;
    float at[3] = {x, base, SHOP_DEPTH};
    if (label[1][0]) {
        float first[3] = {x, base - 16.1f, SHOP_DEPTH};
        font_draw_text(label[0], -1, 0, 1, 2, 0, first, WHITE, 14.49f, alpha);
        font_draw_text(label[1], -1, 0, 1, 2, 0, at, WHITE, 14.49f, alpha);
    } else {
        font_draw_text(label[0], -1, 0, 1, 2, 0, at, WHITE, 14.49f, alpha);
    }

    float press = 4 * ((touched ? 1.0f : 0.0f) - 0.75f);
    if (n < 0) {
        float pos[3] = {x, y + press, SHOP_DEPTH};
        font_draw_text(value, -1, 0, 1, 1, 0, pos, palette_colours[34 * 7 + 5], 16.1f, 1);
    } else if (full) {
        float pos[3] = {x, y + 1, SHOP_DEPTH};
        font_draw_text(value, -1, 0, 1, 1, 0, pos, WHITE, 16.1f, 1);
    } else {
        float shown = shop_item_available(item) ? 1.0f : 0.4f;
        int icon = s->price_rule >= 0 && s->price_rule <= 10 ? ICON_COIN : is_coin_offer(s) ? ICON_GEM : -1;
        float pos[3] = {icon >= 0 ? x - 13.75f : x, y + press, SHOP_DEPTH};
        float width = font_draw_text(value, -1, 0, 1, 1, 0, pos, WHITE, 16.1f, shown);
        if (icon >= 0) render_icon(icon, WHITE, x - 13.75f + width / 2 + 16.5f, y + press - 1, SHOP_DEPTH, 11, 11, shown);
    }
}

void shop_draw_row_band(int item, float x0, float y0, float x1, float y1) {
    if (item < 0 || item >= shop_count) return;
    float a[3], b[3];
    if (is_coin_offer(&shop_items[item])) {
        palette_colour(25, 2, a);
        palette_colour(26, 2, b);
    } else {
        int bg = edit_level_id >= 0 && edit_level_id < block_type_count ? block_types[edit_level_id].colour : 26;
        int first = bg % 3 == 1 ? bg : bg - 1;
        palette_colour(first, 2, a);
        palette_colour(first + 1, 2, b);
    }
    render_rect_gradient(a, b, x0, y0, x1, y1, SHOP_DEPTH, 1);
}

static void draw_heading(int item, float px, float offset) {
    const ShopItem *s = &shop_items[item];
    float half = page_width / 2 - 20;
    render_mark();
    render_rect_white(-half, -30, half, 30, SHOP_DEPTH, 5);
    static const float INNER[3] = {0.88f, 0.9f, 0.92f};
    render_rect(INNER, 10 - half, -20, page_width / 2 - 30, 20, SHOP_DEPTH, 1);
    float at[3] = {0, 0, SHOP_DEPTH};
    font_draw_text(s->label, -1, 0, 1, 1, 0, at, palette_colours[34 * 7 + 6], large_screen ? 28.0f : 22.0f, 1);
    render_transform_since_mark(1, -2 * 0.0174532924f, px + s->x, offset + s->y);
}

void shop_draw_page(int page) {
    shop_selected = -1;
    if (!shop_count) return;
    int first = -1, last = -1, count = 0, first_item = -1;
    for (int i = 0; i < shop_count; i++) {
        if (shop_items[i].page != page) continue;
        if (first < 0) first = i;
        count++;
        if (!shop_item_is_heading(i)) {
            if (first_item < 0) first_item = i;
            last = i;
        }
    }
    if (first < 0) return;
    float px = playmenu_page_x(page), offset = playmenu_page_list_offset(page);
    bool heading = shop_item_is_heading(first);
    if (first_item >= 0) {
        float left = px - page_width / 2, right = px + page_width / 2;
        float top = offset + shop_items[first_item].y - 200 - (heading ? 12 : 0);
        float bottom = offset + shop_items[last].y + 20 + (count > 2 ? 24 : 0);
        render_rect_white(left, top, right, bottom, SHOP_DEPTH, 10);
        static const float SHADOW[3] = {0, 0, 0.2f};
        float row = NAN;
        for (int j = first_item; j <= last; j++) {
            if (shop_items[j].page != page || shop_item_is_heading(j)) continue;
            float x = px + shop_items[j].x, y = offset + shop_items[j].y;
            if (y != row) shop_draw_row_band(j, left + 20, y - 180, right - 20, y);
            row = y;
            render_icon(981, SHADOW, x, y - 81, SHOP_DEPTH, 60, 30, 0.4f);
            bool pressed = app_state == APP_STATE_PLAY_MENU && touch_down && fabsf(touch_x - x) <= 50 &&
                           fabsf(touch_y - y) <= 23 && shop_item_available(j);
            if (pressed) shop_selected = j;
            shop_draw_card(j, pressed, x, y);
        }
    }
    if (heading) draw_heading(first, px, offset);
    hud_flush_blended();
    draw_page_pictures(page);
}

// Item pictures: a lit pass over the 2D layer with a depth buffer of its own, the camera reset
// (put back afterwards), light from the camera, no cast shadows and nearest texels.
struct PictureCamera {
    Camera camera;
    uint8_t custom_orientation, fixed_light;
    float view[16], view_projection[16], inverse[16];
    uint8_t linear;
};

static void begin_pictures(PictureCamera *saved) {
    hud_flush_blended();
    saved->camera = camera;
    memcpy(saved->view, view_matrix, sizeof saved->view);
    memcpy(saved->view_projection, view_projection, sizeof saved->view_projection);
    memcpy(saved->inverse, inverse_view_projection, sizeof saved->inverse);
    saved->linear = mag_filter_linear;
    // A script's own camera turn does not reach the pictures.
    saved->custom_orientation = camera_custom_orientation;
    saved->fixed_light = camera_fixed_light;
    camera_custom_orientation = camera_fixed_light = 0;
    camera_reset();
    camera_update_vectors();
    render_update_view((int)screen_width, (int)screen_height);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // A fade that starts before the eye leaves no shadow of the level on the pictures.
    render_begin_lit(camera.forward, -2, -1);
    render_set_mag_filter(0);
}

static void end_pictures(const PictureCamera *saved) {
    render_end_lit();
    render_set_mag_filter(saved->linear);
    camera = saved->camera;
    camera_custom_orientation = saved->custom_orientation;
    camera_fixed_light = saved->fixed_light;
    memcpy(view_matrix, saved->view, sizeof saved->view);
    memcpy(view_projection, saved->view_projection, sizeof saved->view_projection);
    memcpy(inverse_view_projection, saved->inverse, sizeof saved->inverse);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
}

// The scale at which a model's largest extent spans `points` on the screen.
static float picture_scale(float points) {
    return 2 * camera.ortho_half / (landscape ? screen_aspect : 1.0f) * points / screen_width;
}

void shop_draw_item_model(int item, float x, float y, float scale) {
    if (item < 0 || item >= shop_count) return;
    const ShopItem *s = &shop_items[item];
    if (s->picture < 0) return;
    // The coin store shows piles of the menu scene; its pictures are drawn larger and lower.
    bool store = s->page >= 0 && s->page < page_count && playmenu_pages[s->page].kind == PAGE_COIN_STORE;
    const ObjectInstance *o;
    const Mesh *mesh;
    if (store) {
        if (s->picture >= menu_object_count || s->picture >= MENU_SCENE_LOADED) return;
        o = &menu_objects[s->picture];
        mesh = &menu_object_meshes[o->mesh_slot];
        if (s->picture == 22) scale *= 1.6f, y += 15;
        if (s->picture == 23) scale *= 2, y += 10;
    } else {
        if (s->picture >= object_table.count) return;
        o = &object_table.objects[s->picture];
        mesh = &object_table.meshes[o->mesh_slot];
    }
    float extent = 0, centre[3];
    for (int i = 0; i < 3; i++) {
        extent = fmaxf(extent, o->bounds_max[i] - o->bounds_min[i]);
        centre[i] = (o->bounds_min[i] + o->bounds_max[i]) / 2;
    }
    if (!(extent > 0) || !mesh->lit_count) return;
    float k = scale / extent;
    // The point 10 units in front of the eye on the ray through (x, y).
    float ray[2][3], d[3], along = 0, reach = 0;
    levelview_screen_ray(x, y, ray);
    for (int i = 0; i < 3; i++) {
        d[i] = ray[1][i] - ray[0][i];
        along += (ray[0][i] - camera.eye[i]) * camera.forward[i];
        reach += d[i] * camera.forward[i];
    }
    if (fabsf(reach) < 1e-6f) return;
    float t = (10 - along) / reach;
    float angle = sinf((float)tick_count * 0.025f) * 3.14159265f / 16;
    float q[4] = {0, sinf(angle / 2), 0, cosf(angle / 2)};
    // The box's centre, turned with the model, lands on the point.
    float c = cosf(angle), sn = sinf(angle);
    float turned[3] = {c * centre[0] + sn * centre[2], centre[1], -sn * centre[0] + c * centre[2]};
    float at[3];
    for (int i = 0; i < 3; i++) at[i] = ray[0][i] + t * d[i] - k * turned[i];
    render_draw_mesh(mesh, at, q, k);
}

static void draw_page_pictures(int page) {
    bool any = false;
    for (int j = 0; j < shop_count && !any; j++)
        any = shop_items[j].page == page && !shop_item_is_heading(j) && shop_items[j].picture >= 0;
    if (!any) return;
    PictureCamera saved;
    begin_pictures(&saved);
    float px = playmenu_page_x(page), offset = playmenu_page_list_offset(page), k = picture_scale(50);
    for (int j = 0; j < shop_count; j++) {
        const ShopItem *s = &shop_items[j];
        if (s->page != page || shop_item_is_heading(j) || s->picture < 0) continue;
        shop_draw_item_model(j, px + s->x, offset + s->y - 117, k);
    }
    end_pictures(&saved);
}

void shop_draw_featured_item(float x, float y, float hw, float hh, float k, float angle) {
    shop_selected = -1;
    int f = shop_featured;
    if (f < 0 || f >= shop_count) return;
    float c = cosf(angle), sn = sinf(angle);
    if (app_state == APP_STATE_PLAY_MENU && touch_down && k != 0) {
        // The finger in the card's own frame: turned back by the angle, then unscaled.
        float dx = touch_x - x, dy = touch_y - y;
        float u = (c * dx + sn * dy) / k, v = (-sn * dx + c * dy) / k;
        if (fabsf(u) <= 50 && fabsf(v - hh) <= 23) shop_selected = f;
    }
    static const float SHADOW[3] = {0, 0, 0.2f};
    render_mark();
    shop_draw_row_band(f, -hw, -hh, hw, hh);
    render_icon(981, SHADOW, 0, 0.25f * hh, SHOP_DEPTH, 80, 40, 0.4f);
    shop_draw_card(f, shop_selected == f, 0, hh);
    render_transform_since_mark(k, angle, x, y);
    hud_flush_blended();
    if (shop_items[f].picture < 0) return;
    PictureCamera saved;
    begin_pictures(&saved);
    shop_draw_item_model(f, x, y - 0.15f * hh, picture_scale(65) * k);
    end_pictures(&saved);
}
