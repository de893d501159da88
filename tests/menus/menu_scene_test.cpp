// The menu scene game laid out by the generator: loaded like any game, its objects come out in
// the numbers the menu, the world map and the walker use, with the sizes they rely on.
#include "../runtime/script/script_fixture.h"

#include "engine/shell/ios.h"
#include "menus/menu.h"
#include "world/library.h"
#include "world/object.h"

namespace {

void size_of(int object, float out[3]) {
    const ObjectInstance *o = &object_table.objects[object];
    for (int a = 0; a < 3; a++) out[a] = o->bounds_max[a] - o->bounds_min[a];
}

TEST(MenuScene, TheGeneratedGameNumbersItsObjects) {
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    fixture_catalog();
    const char *path = library_game_path(GAME_KIND_QUEST, "menu");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(session_load_game(path, 0), 0) << path;
    ASSERT_EQ(object_table.count, MENU_SCENE_LOADED);
    struct Case {
        int object;
        float x, y, z;  // extent in cells
    } cases[] = {
        {0, 5, 1, 4},   // the tile slab
        {1, 5, 1, 6},   {2, 5, 1, 6},    // the figures
        {3, 8, 1, 7},   {4, 6, 1, 5},    // a game's box and the lid that fills its rim
        {5, 5, 1, 5},                    // the placeholder
        {6, 7, 2, 7},   {7, 5, 2, 5},    // quest box and lid
        {8, 4, 1, 4},   {9, 2, 1, 2},    // chest and lid
        {10, 3, 2, 2},  {11, 1, 1, 2},  {12, 1, 1, 2}, {13, 1, 2, 1}, {14, 1, 2, 1},
        {15, 2, 2, 2},  {16, 1, 2, 1},  {17, 1, 2, 1},  // the walker
        {22, 3, 2, 3},  {23, 5, 3, 5},   // the coin store's small and big pile
        {28, 7, 1, 9},  {29, 7, 1, 9},   // the broken and the whole bridge
        {30, 8, 1, 8},  {38, 8, 1, 8},   // the islands
    };
    for (const Case &c : cases) {
        float s[3];
        size_of(c.object, s);
        EXPECT_FLOAT_EQ(s[0], c.x) << "object " << c.object;
        EXPECT_FLOAT_EQ(s[1], c.y) << "object " << c.object;
        EXPECT_FLOAT_EQ(s[2], c.z) << "object " << c.object;
    }
    // The path models start on the rows the map expects: 80, 90, 100, 109, ... 172.
    int row = 80;
    for (int m = 0; m < 11; m++) {
        const ObjectInstance *o = &object_table.objects[28 + m];
        EXPECT_FLOAT_EQ(o->position[2] + o->bounds_min[2], (float)row) << "model " << m;
        row += (m < 2 ? 9 : 8) + 1;
    }
    // The broken bridge has fewer planks than the whole one.
    EXPECT_LT(object_table.objects[28].volume, object_table.objects[29].volume);
    session_close_game();
}

}  // namespace
