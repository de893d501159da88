/*
 * Tests the shop's item rules headless: prices by rule and their text, buying through the selected
 * card, free toggling, blocking after too few coins, the item limit, card texts, row band
 * families, and the gem-for-coin exchange against an embedded cloud store. Each item is added
 * against a Number list named "bought", whose element holds that item's count. The fixture resets
 * script variables, the shop and the wallet before each test. A purchase goes through setting
 * shop_selected and then calling shop_buy_selected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "online/cloud_fixture.h"
#include "online/firebase.h"
#include "world/db.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "runtime/script/script.h"
#include "runtime/script/shop.h"

class ShopTest : public ::testing::Test {
  protected:
    int counts = -1;  // a Number list holding the bought counts
    // Eight elements are reserved before shop_init so that the elements the tests pass to add lie
    // in range; the message box is emptied so text checks see only what the test caused.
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
    // Returns shop_count - 1 as the new item's index, so it relies on items being appended. A max
    // of 101 gives the "Item: 3" label seen below, unlike 40's "(3/40)".
    int add(int rule, int max = 101, int element = 0) {
        EXPECT_TRUE(shop_add_item("Item", max, rule, counts, element, -1));
        return shop_count - 1;
    }
    void buy(int item) {
        shop_selected = item;
        shop_buy_selected();
    }
};

// Each case sets the count first, because the item reads it when added. For example, rule 3 with 3
// bought costs 80, rule 9 with 40 bought gives 2147483647 with thousands commas, and rule 12 gives
// price -1 with empty text.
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

// The three buys cost 10, 20 and 40, leaving 930 coins, and the next price is 80.
TEST_F(ShopTest, TenDoubleBoughtThreeTimesThenCostsEighty) {
    game_coins = 1000;
    int i = add(3);
    for (int k = 0; k < 3; k++) buy(i);
    EXPECT_EQ(script_get_number(counts, 0), 3);
    EXPECT_EQ(game_coins, 1000 - 10 - 20 - 40);
    EXPECT_EQ(shop_items[i].price, 80);
}

// Without a header, 100 items is the limit; setting shop_header to the current count lets adding
// go on up to SHOP_CAPACITY.
TEST_F(ShopTest, OwnItemsStopAtOneHundredUntilThePagesAreBuilt) {
    for (int k = 0; k < 100; k++) ASSERT_TRUE(shop_add_item("x", 101, 1, -1, -1, -1));
    EXPECT_FALSE(shop_add_item("x", 101, 1, -1, -1, -1)) << "the 101st own item";
    shop_header = shop_count;
    for (int k = shop_count; k < SHOP_CAPACITY; k++) ASSERT_TRUE(shop_add_item("x", 101, 1, -1, -1, -1));
    EXPECT_FALSE(shop_add_item("x", 101, 1, -1, -1, -1));
}

// With max 1 only the first buy costs (10 coins); later buys flip bought between 1 and -1 while
// the list keeps 1.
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

// A failed purchase leaves count and coins unchanged and makes the card unavailable until
// SHOP_BLOCK_TICKS ticks later.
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

// A negative element or an unknown variable still adds the item, but with variable -1, so no list
// is written.
TEST_F(ShopTest, OutOfRangeElementsAreNeverTouched) {
    EXPECT_TRUE(shop_add_item("bad", 101, 1, counts, -3, -1));
    EXPECT_TRUE(shop_add_item("bad", 101, 1, 999, 0, -1));
    EXPECT_EQ(shop_items[0].variable, -1);
    EXPECT_EQ(shop_items[1].variable, -1);
}

// 100 gems are asked for and 60 held, so the message says 40 more; the state stays in the play
// menu.
TEST_F(ShopTest, GemExchangeNeedsEnoughGems) {
    shop_exchange_gems(100, 12000);
    EXPECT_STREQ(msgbox_text, "You'll need 40 more gems!");
    EXPECT_EQ(msgbox_type.load(), 7);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
}

// The exchange against the embedded cloud store: coins come only with the server's confirmation
// of the spend, also when it comes after the wait gave up; a refused spend gives nothing.
TEST_F(ShopTest, CoinsOnlyAfterTheServerConfirmsTheSpend) {
    cloud_test_now = 1000000;
    std::string folder = make_temp_folder();
    ios_set_documents_folder(folder.c_str());
    db_close();
    db_open();
    msgbox_reset();
    firebase_start(cloudstore_open_sqlite(test_options(folder)));
    // Flushes the store and drains replies until none remain, for at most 100 rounds.
    auto pump = [] {
        for (int i = 0; i < 100 && (firebase_store()->flush(), firebase_drain() > 0);) i++;
    };
    pump();
    firebase_sign_in_anonymously();
    pump();
    ASSERT_NE(user_id, nullptr);
    std::string me = std::string("users/") + user_id;
    // Writes the user's gold node straight into the server's database, standing for the balance
    // the server checks a spend against.
    auto server_gold = [&](int value) {
        server_sql(folder + "/cloud.sqlite", "INSERT OR REPLACE INTO nodes(parent, key, kind, num) VALUES('" + me +
                                                 "', 'gold', 1, " + std::to_string(value) + ");");
    };
    server_gold(120);
    firebase_read_gold();
    pump();
    gems = 120;
    app_state = APP_STATE_PLAY_MENU;
    msgbox_hide();
    // Sales of this game are summed under buys/<user>/<game>.
    const std::string game = "0123456789ABCD01";  // a published game: its creator's sales count
    server_sql(folder + "/cloud.sqlite", "INSERT INTO files(path, data, owner, updated) VALUES('games/" + game +
                                             "', X'00', 'maker', 0);");
    snprintf(game_file_name, sizeof game_file_name, "%s", game.c_str());
    auto sold = [&] {
        return server_count(folder + "/cloud.sqlite",
                            "SELECT coalesce(sum(num), 0) FROM nodes WHERE parent = 'buys/" + std::string(user_id) + "/" + game + "'");
    };

    // 1000 + 12000 = 13000 coins and 120 - 100 = 20 gems appear only after pump delivers the
    // reply.
    shop_exchange_gems(100, 12000);
    EXPECT_EQ(app_state, APP_STATE_BUY_COINS_WAIT);
    EXPECT_EQ(game_coins, 1000) << "nothing before the confirmation";
    pump();
    EXPECT_EQ(game_coins, 13000);
    EXPECT_EQ(gems, 20);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    EXPECT_EQ(sold(), 100) << "the sale is recorded with the spend";

    // Another device spent meanwhile: the server refuses, nothing is given and the failure shows.
    server_gold(10);
    // The server holds 10 gold, below the 100 spent, so the spend is refused even though the local
    // gems say 120.
    gems = 120;
    shop_exchange_gems(100, 12000);
    pump();
    EXPECT_EQ(game_coins, 13000);
    EXPECT_EQ(msgbox_type.load(), 1010);
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);

    // Confirmed only after the wait gave up: the gems the server took still buy the coins.
    msgbox_hide();
    server_gold(120);
    gems = 120;
    shop_exchange_gems(100, 12000);
    // Passing SHOP_EXCHANGE_TICKS makes the poll give up and show the connection message; the
    // later pump still pays, 13000 + 12000 = 25000.
    tick_count += SHOP_EXCHANGE_TICKS;
    shop_poll_exchange();
    EXPECT_STREQ(msgbox_text, "Can't reach the treasury. No internet connection?");
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    EXPECT_EQ(game_coins, 13000);
    pump();
    EXPECT_EQ(gems, 20) << "the server's balance after the late spend";
    EXPECT_EQ(game_coins, 25000) << "the late confirmation pays the coins";
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
    // A second reply to the same exchange gives nothing more.
    shop_on_buy_coins_reply(20);
    EXPECT_EQ(game_coins, 25000);
    // Two confirmed spends of 100 make 200; the refused spend adds nothing.
    EXPECT_EQ(sold(), 200) << "the late spend is a sale too; the refused one is none";
    game_file_name[0] = 0;

    firebase_shutdown();
    db_close();
    remove_folder(folder);
}

// The row band's two palette families stay inside the palette whatever colour a game file gives
// its level.
TEST_F(ShopTest, RowBandFamiliesStayInThePalette) {
    // Pairs of level colour and expected family; colours above 33 give 32, as 255 does.
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {26, 25}, {31, 31}, {32, 31}, {33, 32}, {34, 32}, {255, 32}};
    for (const auto &c : cases) EXPECT_EQ(shop_band_family(c[0]), c[1]) << "level colour " << c[0];
}

// With max 40 the label shows the count over the maximum; at the maximum the value reads MAX; a
// max-1 item reads ON or OFF.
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
    // A newline in the name splits the label over its two lines.
    ASSERT_TRUE(shop_add_item("Fast\nboots", 101, 1, -1, -1, -1));
    char label[2][64], value[16];
    shop_card_texts(0, label, value);
    EXPECT_STREQ(label[0], "Fast");
    EXPECT_STREQ(label[1], "boots");
}
