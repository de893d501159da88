// Journey: the second world's chest, a bridge repair too dear for the player's gems, the same
// repair paid once the server holds enough, and the next start on the new world.
#include "journeys/journey.h"
#include "journeys/seed.h"
#include "online/cloud_fixture.h"

namespace {

const char *const CHEST = "5D0D830C8E147AD3";  // a quest game new worlds never pick: a chest
const int CHEST_STARS = 12 + 13;
const int REPAIR_HOURS = 2, PRICE = 6 * REPAIR_HOURS;
const int PRICE_BUTTON = 7;  // the repair's price on the bridge card, wherever the map scrolled it

// World 2 unlocked with 100 stars: the chest and three games on it, and the bridge to world 3
// under repair for two more hours.
void seed_second_world(cJSON *db) {
    cJSON *world = cJSON_CreateObject();
    auto add = [&](const char *id, std::initializer_list<std::pair<int, int>> items) {
        cJSON *list = cJSON_AddArrayToObject(world, id);
        for (auto [level, prize] : items) {
            cJSON *item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "l", level);
            cJSON_AddNumberToObject(item, "p", prize);
            cJSON_AddItemToArray(list, item);
        }
    };
    add(CHEST, {{0, 12}, {1, 13}});
    add("5D048D49FEB851E9", {{0, 25}});
    add("5D05312108F5C28C", {{0, 25}});
    add("5D05D4F81333332F", {{1, 25}});
    cJSON_AddItemToArray(cJSON_GetObjectItem(db, "w"), world);
    db_set_number(db, "uw", 1);
    db_set_number(db, "uwu", journey::CLOCK + REPAIR_HOURS * 3600);
    db_set_number(db, "us", 100);
}

// Down the map from the current island, its name and progress in view, to the card on the bridge
// ahead.
void drag_to_bridge_card(journey::Journey &j) {
    j.drag_hold(320, 80, 320, 240, 4, 32, 80);
    j.drag_hold(320, 80, 320, 240, 4, 32, 80);
}

void open_quest_tab(journey::Journey &j) { j.tap(248, 310, 217); }  // on the current world

void give_server_gems(const std::string &docs, int gold) {
    std::string sql = "INSERT OR REPLACE INTO nodes(parent, key, kind, num) SELECT 'users/' || uid, 'gold', 1, " +
                      std::to_string(gold) + " FROM accounts";
    server_sql(docs + "/cloud.sqlite", sql);
}

}  // namespace

TEST(Journey, ChestAndBridgeRepairUnlockTheNextWorld) {
    journey::Journey j("unlock");
    journey::seed_progress(j.docs, seed_second_world);

    // First start: the chest, then the repair with no gems at all.
    j.wait(180);
    open_quest_tab(j);
    j.shot("map");
    j.tap_box(CHEST, 75);  // the chest on the current island
    j.shot("chest");
    j.tap(320, 78, 60);  // the message goes
    drag_to_bridge_card(j);
    j.shot("card");
    j.tap_button(PRICE_BUTTON, 27);
    j.shot("need_gems");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_number(db, "us", -1), 100 + CHEST_STARS);
    cJSON *chest = cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(db, "w"), 1), CHEST);
    ASSERT_TRUE(cJSON_IsArray(chest));
    for (cJSON *item = chest->child; item; item = item->next) EXPECT_EQ(db_get_number(item, "d", 0), 1);
    EXPECT_EQ(db_get_number(db, "uw", -1), 1) << "nothing is unlocked without the gems";
    cJSON_Delete(db);
    EXPECT_LE(journey::server_gold(j.docs), 0);

    // The server now holds enough: the second start pays the repair.
    const int gold = PRICE + 8;
    give_server_gems(j.docs, gold);
    j.restart();
    j.wait(180);
    open_quest_tab(j);
    drag_to_bridge_card(j);
    j.tap_button(PRICE_BUTTON, 200);  // the balance is read, the bridge repaired
    j.shot("repaired");
    j.tap(390, 330, 90);  // the Arcade tab: its hint rests by the bar
    j.shot("arcade_hint");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_number(db, "uw", -1), 2);
    EXPECT_EQ(db_get_number(db, "uwu", -1), 0);
    cJSON *worlds = cJSON_GetObjectItem(db, "w");
    ASSERT_EQ(cJSON_GetArraySize(worlds), 3) << "the new world's games are chosen and stored";
    int prizes = 0, games = 0;
    for (cJSON *game = cJSON_GetArrayItem(worlds, 2)->child; game; game = game->next, games++)
        for (cJSON *item = game->child; item; item = item->next) prizes += (int)db_get_number(item, "p", 0);
    EXPECT_TRUE(games == 4 || games == 5) << games;
    EXPECT_EQ(prizes, 100);
    cJSON_Delete(db);
    EXPECT_EQ(journey::server_gold(j.docs), gold - PRICE);

    // The next start shows the third world as the current one.
    j.restart();
    j.wait(180);
    open_quest_tab(j);
    j.shot("new_world");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_number(db, "uw", -1), 2);
    cJSON_Delete(db);
}
