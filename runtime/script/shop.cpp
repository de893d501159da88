/*
 * Holds the shop a game's scripts offer: shop_add_item appends items whose bought count lives in a
 * Number script variable element, and items without a variable act as headings that split the
 * items into pages. shop_build_pages appends a coin store heading and two coin offers once, then
 * lays out every page. Buying an ordinary item writes the new count back to its variable, saves
 * the saved variables and takes coins. Buying a coin offer spends gems through a cloud request;
 * shop_poll_exchange ends the wait, and shop_on_buy_coins_reply gives coins only when the server
 * confirms. Prices follow from each item's rule and bought count.
 */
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
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/db.h"
#include "world/library.h"
#include "world/object.h"

ShopItem shop_items[SHOP_CAPACITY];
// shop_header is the index of the coin store heading, -1 until shop_build_pages adds it;
// shop_selected and shop_featured are item indices or -1.
int shop_count, shop_header = -1, shop_selected = -1, shop_featured = -1;
int shop_blocked_until = -1;
int exchange_deadline, exchange_gems, exchange_coins;
// The exchange waiting for the cloud, and the one whose reply has not come yet (the wait may
// have given up before it): the game the coins belong to, as its kind and database key.
static bool exchange_waiting, exchange_unanswered;
static int exchange_game_kind;
static char exchange_game_key[64], exchange_game_id[64];

enum { SOUND_BEEP = 13, SOUND_TOGGLE = 17, SOUND_CASH = 36 };

void shop_init() {
    shop_clear();
    shop_blocked_until = -1;
    exchange_deadline = exchange_gems = exchange_coins = 0;
    exchange_waiting = exchange_unanswered = false;
}

void shop_shutdown() {}

void shop_clear() {
    shop_count = 0;
    shop_header = shop_selected = shop_featured = -1;
}

// Clamps to the int32 range; NaN, the only value unequal to itself, gives 0.
static int32_t saturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}

// Gives the gem price for coin offers, the coin price otherwise, and -1 for a rule without a
// price. Rules 0, 10, 1, 4 and 7 are flat. Rules 2, 5 and 8 grow linearly with the count bought:
// rule 5 after 2 buys costs 100 * 3 = 300. Rules 3, 6 and 9 double: rule 6 after 3 buys costs 100
// * 8 = 800, saturating at INT32_MAX.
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
    // Negating in 64 bits keeps INT32_MIN representable. A comma goes before each digit whose
    // count of remaining digits is a multiple of three, and output stops at 13 characters.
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
    // Until the coin store is added, the game's own items are limited to SHOP_OWN_ITEM_LIMIT.
    if (shop_header == -1 && shop_count >= SHOP_OWN_ITEM_LIMIT) return false;
    ShopItem *s = &shop_items[shop_count];
    memset(s, 0, sizeof *s);
    snprintf(s->label, sizeof s->label, "%s", label ? label : "");
    s->max_count = (int8_t)max_count;
    // A variable that fails the check turns the item into a heading; a negative variable already
    // makes one.
    s->variable = (int16_t)(variable >= 0 && !element_ok(variable, element) ? -1 : variable);
    s->element = (int16_t)(s->variable >= 0 ? element : -1);
    s->picture = (int16_t)picture;
    s->price_rule = (int8_t)price_rule;
    s->page = -1;
    // The count starts from the variable's current value, truncated and clamped to int32.
    s->bought = s->variable >= 0 ? truncate_count(script_get_number(s->variable, element)) : 0;
    shop_count++;
    shop_update_price(shop_count - 1);
    return true;
}

bool shop_has_items() { return shop_count > 0; }

// Items after the coin store heading that have no variable, such as the two coin offers, are not
// headings.
bool shop_item_is_heading(int item) {
    return item >= 0 && item < shop_count && shop_items[item].variable < 0 && (shop_header < 0 || item <= shop_header);
}

// Uses the absolute value because a toggled-off single item stores -1, which still counts towards
// the limit.
bool shop_item_full(const ShopItem *s) {
    return s->max_count != SHOP_NO_LIMIT && (s->bought < 0 ? -s->bought : s->bought) >= s->max_count;
}

bool shop_pick_featured_item() {
    shop_featured = -1;
    // After a won battle the card shows no offer.
    if (!shop_count || (current_tab == 2 && battle_is_won())) return false;
    int candidates[SHOP_CAPACITY], n = 0;
    for (int i = 0; i < shop_count; i++) {
        const ShopItem *s = &shop_items[i];
        if (shop_item_is_heading(i) || s->price > game_coins || s->price < 0 || shop_item_full(s) || s->price_rule > 10) continue;
        candidates[n++] = i;
    }
    if (!n) return false;
    // The clamp covers a random unit value of exactly 1.
    int k = (int)(util_random_unit() * (float)n);
    shop_featured = candidates[k < n ? k : n - 1];
    return true;
}

float shop_page_width = 400;

// Each page starts at first and runs to the next heading. Page 0 is the game shop, the coin store
// heading opens the coin store, and any other heading opens a further page. Headings take 60 units
// at y 30. Item rows advance 200, place two items at ±0.225 of the width, then add 20, plus 12
// when the page has 2 or more rows. On the game shop page an odd item count puts the first item
// alone in the centre: a heading and 3 items give the heading at 30, one item at 260 and two at
// 492.
void shop_build_pages(float width) {
    shop_page_width = width;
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
        // If the menu has no room for a page, the whole shop is cleared.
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
    // After a purchase the player could not afford, every item stays unavailable until
    // shop_blocked_until; coin offers also need gems to differ from -1.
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
    // Saving happens at once, so a bought count kept in a '!' variable goes into the progress
    // database.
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
    // An owned single item toggles between 1 and -1 instead of being bought again, sounding at
    // pitch 1.0 when it switches off and 1.5 when it switches on.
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
        // The count is raised before coins are taken and the price is recomputed, so the next
        // price uses the new count.
        shop_set_item_count(item, n + 1);
        session_add_coins(-s->price, 0);
        shop_update_price(item);
        return;
    }
    audio_play(SOUND_BEEP, 1, 1);
    playmenu_show_page(PAGE_COIN_STORE, 0);
    // An unaffordable buy opens the coin store and blocks purchases for SHOP_BLOCK_TICKS.
    shop_blocked_until = tick_count + SHOP_BLOCK_TICKS;
}

// The exchange is one transaction on the server's balance: gems leave the account there, and only
// that confirmation gives coins. A refusal, a failure or a reply after the wait gives nothing.
void shop_exchange_gems(int gems_needed, int coins) {
    // The shortfall treats a negative gem count as 0.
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
    // The game's kind, key and id are kept now, so a late reply credits the game the gems were
    // spent in even if another game is open by then.
    exchange_waiting = exchange_unanswered = true;
    const GameEntry *g = selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
    exchange_game_kind = g ? g->kind : -1;
    snprintf(exchange_game_key, sizeof exchange_game_key, "%s", game_file_name[0] ? game_file_name : g ? g->id : "");
    snprintf(exchange_game_id, sizeof exchange_game_id, "%s", g ? g->id : "");
    // Gems spent in a published game (an id in the server's form) are its creator's sale, which the
    // server records with the spend.
    firebase_spend_gold(gems_needed, library_is_game_id(game_file_name) ? game_file_name : nullptr,
                        shop_on_buy_coins_reply);
}

static void end_wait() {
    exchange_waiting = false;
    overlay_clear(-1);
    app_state = APP_STATE_PLAY_MENU;
}

// Any message box, such as one shown by the cloud call, ends the wait; otherwise the deadline
// does.
void shop_poll_exchange() {
    if (msgbox_type.load() != 0) {
        end_wait();
    } else if (tick_count >= exchange_deadline) {
        msgbox_show(1, "Can't reach the treasury. No internet connection?");
        end_wait();
    }
}

// Coins of a confirmation that came after the wait gave up: into the open game when it is still
// the one of the exchange, else into that game's stored coins.
static void credit_late_coins() {
    const GameEntry *g = selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
    const char *key = game_file_name[0] ? game_file_name : g ? g->id : "";
    // The open game matches only when both its kind and its key, built the same way as in
    // shop_exchange_gems, are equal.
    if ((g ? g->kind : -1) == exchange_game_kind && !strcmp(key, exchange_game_key)) {
        session_add_coins(exchange_coins, 0);
        return;
    }
    if (exchange_game_kind < 0 || !exchange_game_key[0]) return;
    cJSON *node = db_get_or_add_object(db_games_node_for_kind(exchange_game_kind), exchange_game_key);
    if (!node) return;
    // A negative stored total counts as 0, and the sum is capped at INT32_MAX.
    double had = db_get_number(node, "c", 0);
    double total = (had < 0 ? 0 : had) + exchange_coins;
    db_set_number(node, "c", total > 2147483647.0 ? 2147483647.0 : total);
    db_mark_dirty(0);
}

void shop_on_buy_coins_reply(int balance) {
    // Clearing unanswered first means a second reply for the same exchange credits nothing.
    bool unanswered = exchange_unanswered;
    exchange_unanswered = false;
    if (!exchange_waiting || app_state != APP_STATE_BUY_COINS_WAIT) {
        // The wait gave up, but the server's word stands: gems it took are paid for with the
        // coins, and the player hears it.
        if (balance < 0 || !unanswered) return;
        gems = balance;
        menu_format_gems();
        credit_late_coins();
        firebase_log_gem_change(-exchange_gems, "buy_coins", exchange_game_id, exchange_game_kind,
                                balance + exchange_gems, crowns, stars);
        audio_play(SOUND_CASH, 1, 1);
        db_save_if_dirty();
        return;
    }
    if (balance < 0) {
        // The cloud shows why; otherwise say that nothing was exchanged.
        if (msgbox_type.load() == 0) msgbox_show(1, "Can't reach the treasury. No internet connection?");
        end_wait();
        return;
    }
    // The balance before the spend is rebuilt from the reply for the log.
    int before = balance + exchange_gems;
    session_add_coins(exchange_coins, 0);
    button_pop_in(284, 0);
    const char *id = selected_game >= 0 && selected_game < game_count ? game_table[selected_game].id : "";
    int kind = selected_game >= 0 && selected_game < game_count ? game_table[selected_game].kind : -1;
    firebase_log_gem_change(-exchange_gems, "buy_coins", id, kind, before, crowns, stars);
    gems = balance;
    menu_format_gems();
    audio_play(SOUND_CASH, 1, 1);
    db_save_if_dirty();
    end_wait();
}
