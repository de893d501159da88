// Journey: a new player's first start, from the intro to the menu.
#include "journeys/journey.h"

TEST(Journey, IntroToTheMenu) {
    journey::Journey j("intro");
    j.wait(40);
    j.shot("intro");
    j.wait(140);
    j.shot("menu");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_NE(db_get_number(db, "fl", -1), -1) << "the first launch is stamped";
    cJSON_Delete(db);
}
