// The in-game shop: items that Menu Item blocks add during play, their prices, the play menu's
// shop pages, buying with the game's coins and the exchange of gems for coins.
#pragma once
#include <cstdint>

enum {
    SHOP_CAPACITY = 116,
    SHOP_OWN_ITEM_LIMIT = 100,
    SHOP_NO_LIMIT = 101,
    SHOP_RULE_COINS_1000 = 14,
    SHOP_RULE_COINS_12000 = 15,
    SHOP_EXCHANGE_TICKS = 300,
    SHOP_BLOCK_TICKS = 90,
};

struct ShopItem {
    char label[43];
    int8_t max_count;   // 1 a toggle, 101 no limit
    int16_t variable;   // -1: a heading
    int16_t element;
    int32_t bought;     // toggles: 1 on, -1 off
    int16_t picture;
    int8_t price_rule;
    int32_t price;      // -1 none
    char price_text[14];
    int16_t page;       // play menu page, -1 none
    float x, y;
};

extern ShopItem shop_items[SHOP_CAPACITY];
extern int shop_count, shop_header, shop_selected, shop_featured, shop_blocked_until;
extern int exchange_deadline, exchange_gems, exchange_coins;
extern float shop_page_width;  // of the play menu's pages, set by shop_build_pages

void shop_init();
void shop_shutdown();
void shop_clear();
bool shop_add_item(const char *label, int max_count, int price_rule, int variable, int element, int picture);
void shop_update_price(int item);
bool shop_has_items();
bool shop_item_is_heading(int item);
// Bought as often as it may be (a toggle: on or off).
bool shop_item_full(const ShopItem *s);
bool shop_pick_featured_item();
// The featured item on the level card's photo square (centre x, y, half sizes, the card's scale and
// angle); a finger on its card makes it `shop_selected`.
void shop_draw_featured_item(float x, float y, float half_width, float half_height, float scale, float angle);
// The 3D picture of an item, centred where the screen point lies, its largest extent `scale`
// world units, turning back and forth; between the lit pass's begin and end.
void shop_draw_item_model(int item, float x, float y, float scale);
void shop_build_pages(float width);
void shop_buy_selected();
void shop_exchange_gems(int gems_needed, int coins);
void shop_poll_exchange();
void shop_on_buy_coins_reply(int balance);
void shop_set_item_count(int item, int count);
bool shop_item_available(int item);

// The texts of an item's card: up to two label lines (the second empty for one line) and the
// value line ("OFF", "ON", "MAX" or the price).
void shop_card_texts(int item, char label[2][64], char value[16]);
void shop_draw_card(int item, bool touched, float x, float y);
// The first of the two palette families of a page's row band under a level of that colour.
int shop_band_family(int level_colour);
void shop_draw_row_band(int item, float x0, float y0, float x1, float y1);
// Draws the items of one play menu page into the 2D batch; the finger's card becomes
// `shop_selected`.
void shop_draw_page(int page);
