#include <gtest/gtest.h>

#include <cstring>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/standin.h"
#include "menus/menu.h"
#include "runtime/script/script.h"
#include "runtime/script/shop.h"

class ShopTest : public ::testing::Test {
  protected:
    int counts = -1;  // a Number list holding the bought counts
    void SetUp() override {
        script_clear_variables();
        counts = script_find_variable(script_env_key_level(), "bought", WIRE_TYPE_NUMBER);
        ASSERT_EQ(script_list_reserve(counts, 8), 1);
        shop_init();
        selected_game = -1;
        game_coins = 1000;
        gems = 60;
        tick_count = 100;
        app_state = APP_STATE_PLAY_MENU;
        msgbox_hide();
        msgbox_text[0] = 0;
    }
    void TearDown() override { script_clear_variables(); }
    int add(int rule, int max = 101, int element = 0) {
        EXPECT_TRUE(shop_add_item("Item", max, rule, counts, element, -1));
        return shop_count - 1;
    }
    void buy(int item) {
        shop_selected = item;
        shop_buy_selected();
    }
};

TEST_F(ShopTest, PricesFollowTheirRules) {
    struct Case {
        int rule, bought, price;
        const char *text;
    } cases[] = {
        {0, 5, 0, "0"},        {1, 3, 10, "10"},        {2, 2, 30, "30"},          {3, 3, 80, "80"},
        {6, 0, 100, "100"},    {8, 2, 3000, "3,000"},   {9, 40, 2147483647, "2,147,483,647"},
        {10, 0, 10000, "10,000"}, {14, 0, 10, "10"},    {15, 0, 100, "100"},       {12, 0, -1, ""},
    };
    for (const Case &c : cases) {
        script_set_number(counts, 0, (float)c.bought);
        shop_clear();
        int i = add(c.rule);
        EXPECT_EQ(shop_items[i].bought, c.bought);
        EXPECT_EQ(shop_items[i].price, c.price) << "rule " << c.rule;
        EXPECT_STREQ(shop_items[i].price_text, c.text) << "rule " << c.rule;
    }
}

TEST_F(ShopTest, TenDoubleBoughtThreeTimesThenCostsEighty) {
    game_coins = 1000;
    int i = add(3);
    for (int k = 0; k < 3; k++) buy(i);
    EXPECT_EQ(script_get_number(counts, 0), 3);
    EXPECT_EQ(game_coins, 1000 - 10 - 20 - 40);
    EXPECT_EQ(shop_items[i].price, 80);
}

TEST_F(ShopTest, OwnItemsStopAtOneHundredUntilThePagesAreBuilt) {
    for (int k = 0; k < 100; k++) ASSERT_TRUE(shop_add_item("x", 101, 1, -1, -1, -1));
    EXPECT_FALSE(shop_add_item("x", 101, 1, -1, -1, -1)) << "the 101st own item";
    shop_header = shop_count;
    for (int k = shop_count; k < SHOP_CAPACITY; k++) ASSERT_TRUE(shop_add_item("x", 101, 1, -1, -1, -1));
    EXPECT_FALSE(shop_add_item("x", 101, 1, -1, -1, -1));
}

TEST_F(ShopTest, ToggleCyclesWithoutCost) {
    int i = add(1, 1);
    buy(i);
    EXPECT_EQ(shop_items[i].bought, 1) << "bought once: on";
    EXPECT_EQ(game_coins, 990);
    buy(i);
    EXPECT_EQ(shop_items[i].bought, -1) << "off, for free";
    buy(i);
    EXPECT_EQ(shop_items[i].bought, 1);
    EXPECT_EQ(game_coins, 990);
    EXPECT_EQ(script_get_number(counts, 0), 1);
}

TEST_F(ShopTest, TooFewCoinsBlocksTheCards) {
    game_coins = 5;
    int i = add(4);
    buy(i);
    EXPECT_EQ(shop_items[i].bought, 0);
    EXPECT_EQ(game_coins, 5);
    EXPECT_FALSE(shop_item_available(i));
    tick_count += SHOP_BLOCK_TICKS;
    EXPECT_TRUE(shop_item_available(i));
}

TEST_F(ShopTest, OutOfRangeElementsAreNeverTouched) {
    EXPECT_TRUE(shop_add_item("bad", 101, 1, counts, -3, -1));
    EXPECT_TRUE(shop_add_item("bad", 101, 1, 999, 0, -1));
    EXPECT_EQ(shop_items[0].variable, -1);
    EXPECT_EQ(shop_items[1].variable, -1);
}

TEST_F(ShopTest, GemExchangeNeedsEnoughGems) {
    shop_exchange_gems(100, 12000);
    EXPECT_STREQ(msgbox_text, "You'll need 40 more gems!");
    EXPECT_EQ(msgbox_type.load(), 7);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
}

// Coins come only with the server's confirmation of the spend; anything else gives nothing.
TEST_F(ShopTest, CoinsOnlyAfterTheServerConfirmsTheSpend) {
    gems = 120;
    standin_log_clear();
    shop_exchange_gems(100, 12000);
    ASSERT_EQ(app_state, APP_STATE_BUY_COINS_WAIT);
    ASSERT_GE(standin_log_count(), 1);
    bool spent = false;
    for (int k = 0; k < standin_log_count(); k++)
        if (!strcmp(standin_log_entry(k)->name, "firebase_spend_gold") && standin_log_entry(k)->args[0] == 100) spent = true;
    EXPECT_TRUE(spent) << "one transaction on the server balance";
    EXPECT_EQ(game_coins, 1000) << "nothing before the confirmation";
    shop_on_buy_coins_reply(20);
    EXPECT_EQ(game_coins, 13000);
    EXPECT_EQ(gems, 20);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);

    gems = 120;
    shop_exchange_gems(100, 12000);
    shop_on_buy_coins_reply(-1);  // refused or failed
    EXPECT_EQ(game_coins, 13000);
    EXPECT_EQ(msgbox_type.load(), 1);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);

    msgbox_hide();
    gems = 120;
    shop_exchange_gems(100, 12000);
    tick_count += SHOP_EXCHANGE_TICKS;
    shop_poll_exchange();
    EXPECT_STREQ(msgbox_text, "Can't reach the treasury. No internet connection?");
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    shop_on_buy_coins_reply(20);  // too late
    EXPECT_EQ(game_coins, 13000);
}

TEST_F(ShopTest, CardTextsFollowCountAndMaximum) {
    struct Case {
        int max, bought;
        const char *label, *value;
    } cases[] = {
        {5, 2, "Item", "30"},          {40, 3, "Item (3/40)", "40"}, {101, 3, "Item: 3", "40"},
        {101, 0, "Item", "10"},        {5, 5, "Item", "MAX"},        {1, 1, "Item", "ON"},
        {1, -1, "Item", "OFF"},
    };
    for (const Case &c : cases) {
        script_set_number(counts, 0, (float)c.bought);
        shop_clear();
        int i = add(2, c.max);
        char label[2][64], value[16];
        shop_card_texts(i, label, value);
        EXPECT_STREQ(label[0], c.label) << c.max << " " << c.bought;
        EXPECT_STREQ(value, c.value) << c.max << " " << c.bought;
    }
    shop_clear();
    ASSERT_TRUE(shop_add_item("Fast\nboots", 101, 1, -1, -1, -1));
    char label[2][64], value[16];
    shop_card_texts(0, label, value);
    EXPECT_STREQ(label[0], "Fast");
    EXPECT_STREQ(label[1], "boots");
}
