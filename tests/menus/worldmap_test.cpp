// The world map laid out from templates standing at the centres of their footprints: pieces and
// path points, bridges, placeholders, the next world's card, repair prices, the repair animation and
// the walker.
#include <gtest/gtest.h>

#include "saved_screen.h"

#include <array>
#include <cmath>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/shading.h"
#include "engine/scroll.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/worldmap.h"
#include "world/library.h"

namespace {

int whole_ground(int, int) { return 1; }

class Worldmap : public ::testing::Test {
  protected:
    SavedScreen saved_screen;
    // Without the menu scene the map keeps its full scale, whatever an earlier test left on screen.
    ObjectInstance *scene = menu_objects;
    int scene_count = menu_object_count;
    void SetUp() override {
        menu_objects = nullptr;
        menu_object_count = 0;
        float positions[WORLDMAP_MODELS][3];
        for (int m = 0; m < WORLDMAP_MODELS; m++) {
            positions[m][0] = worldmap_model_sizes[m][0] / 2.0f;
            positions[m][1] = 0.5f;
            positions[m][2] = worldmap_first_rows[m] + worldmap_model_sizes[m][1] / 2.0f;
        }
        worldmap_build_geometry_from(positions, whole_ground);
        button_init();
        tween_reset_all();
        library_reset();
        worldmap_reset();
        util_seed_random(3);
        current_tab = 1;
        selected_game = -1;
        // Landscape: the labels fit beside the islands at the map's full scale. Outside the
        // menu a resize lays out no pages.
        screen_width = 700;
        screen_height = 400;
        screen_aspect = screen_height / screen_width;
        ui_layout.large_screen = 0;
        int state = app_state;
        app_state = 0;
        menu_on_resize();
        app_state = state;
        frame_time = 1.7e9;
        tick_count = 0;
        world_unlock_time = 0;
        stars = 0;
        setting_notify_unlock = 0;
        set_world(0);
    }
    void TearDown() override {
        menu_objects = scene;
        menu_object_count = scene_count;
        saved_screen.restore();
        confetti_stop();  // the repair started it
        unlocked_world = 0;
        current_tab = 0;
    }
    static void set_world(int w) {
        unlocked_world = w;
        next_world_stars = quest_stars_needed(w);
        next_world_percent = 0;
        current_world_percent = 0;
    }
    static float width(int id) { return buttons[id].rect[2] - buttons[id].rect[0]; }
};

const float ISLAND = 18.5616f, BRIDGE = 18.7258f;

TEST_F(Worldmap, PiecesStandOnOneLineAndBridgesOpenUpToTheCurrentWorld) {
    set_world(3);
    worldmap_layout();
    ASSERT_EQ(worldmap_piece_count, WORLDMAP_PIECES);
    for (int w : {0, 1, 10, 74}) {
        EXPECT_NEAR(worldmap_island_z(w), w * (ISLAND + BRIDGE) + ISLAND / 2, 0.01f) << w;
        EXPECT_NEAR(worldmap_pieces[2 * w].rest[0], 0, 1e-4f);
    }
    EXPECT_EQ(worldmap_pieces[0].model, 4);
    EXPECT_EQ(worldmap_pieces[2].model, 2);
    EXPECT_EQ(worldmap_pieces[40].model, 4);  // the pattern repeats every twenty worlds
    for (int i : {1, 3, 5}) EXPECT_EQ(worldmap_pieces[i].model, 1) << i;
    for (int i : {7, 9, 147}) EXPECT_EQ(worldmap_pieces[i].model, 0) << i;
    EXPECT_NEAR(worldmap_path_length, 75 * ISLAND + 74 * BRIDGE, 0.05f);
    EXPECT_EQ(worldmap_path_count, 75 * 15 + 3 * 15);
    EXPECT_EQ(worldmap_placeholder_count, (74 - 3) * 5);
    // Placeholders stand a quarter above the game points of the locked worlds' islands.
    EXPECT_GT(worldmap_placeholders[0].rest[2], worldmap_island_z(4) - ISLAND / 2);
}

TEST_F(Worldmap, IslandOutlinesRingTheFootprint) {
    for (int m = 2; m < WORLDMAP_MODELS; m++) {
        // A full 8 by 8 footprint: eight strips along each side.
        EXPECT_EQ(worldmap_models[m].outline_end - worldmap_models[m].outline_first, 32 * 4) << m;
    }
    EXPECT_EQ(worldmap_models[0].outline_end, worldmap_models[0].outline_first);
    EXPECT_EQ(worldmap_outline_count, 9 * 32 * 4);
    EXPECT_EQ(worldmap_models[0].path_count, 0);
    EXPECT_EQ(worldmap_models[1].path_count, 15);
}

TEST_F(Worldmap, TheLockedCardSaysTheStarsNeeded) {
    struct Case {
        int world, stars, large;
        const char *label;
        int colour;
        float width;
    } cases[] = {
        {2, 10, 0, "150 ", 6, 140}, {4, 10, 0, "275 ", 5, 140}, {9, 10, 0, "525 ", 5, 140},
        {2, 10, 1, "150 ", 6, 175}, {3, 199, 0, "200 ", 6, 140},
    };
    for (const Case &c : cases) {
        set_world(c.world);
        stars = c.stars;
        ui_layout.large_screen = (uint8_t)c.large;
        worldmap_layout();
        ASSERT_EQ(buttons[4].state, 3) << c.world;
        EXPECT_STREQ(buttons[4].label, c.label);
        EXPECT_EQ(buttons[4].colour, c.colour) << c.world;
        EXPECT_EQ(buttons[4].icon, 516);
        EXPECT_FLOAT_EQ(width(4), c.width) << c.world;
    }
    // No stars yet: no card at all.
    stars = 0;
    worldmap_layout();
    for (int id = 4; id <= 7; id++) EXPECT_EQ(buttons[id].state, 0) << id;
}

TEST_F(Worldmap, ReadyRunningAndDoneCards) {
    set_world(2);
    stars = 150;
    worldmap_layout();
    EXPECT_STREQ(buttons[4].label, "Repair!");
    EXPECT_EQ(buttons[4].colour, 26);
    EXPECT_FLOAT_EQ(width(4), 180);

    world_unlock_time = (int)frame_time + 7200;
    worldmap_layout();
    worldmap_update();
    EXPECT_STREQ(worldmap_notify_text, "Notify when ready\n2h");
    EXPECT_EQ(worldmap_repair_price(), 12);
    EXPECT_STREQ(buttons[7].label, "12");
    EXPECT_EQ(buttons[7].icon, ICON_GEM_ON_COLOUR);
    EXPECT_STREQ(buttons[6].label, "Now!");
    EXPECT_EQ(buttons[5].icon, 580);

    world_unlock_time = (int)frame_time + 1;
    worldmap_update();
    EXPECT_EQ(worldmap_repair_price(), 1);
    world_unlock_time = (int)frame_time + 400000;
    worldmap_update();
    EXPECT_STREQ(worldmap_notify_text, "Notify when ready\n???");

    world_unlock_time = (int)frame_time - 5;
    worldmap_layout();
    EXPECT_STREQ(buttons[4].label, "Done!");
    EXPECT_EQ(buttons[4].colour, 23);
    EXPECT_EQ(buttons[5].state, 0);
}

TEST_F(Worldmap, TheFirstBridgeIsFree) {
    set_world(0);
    world_unlock_time = (int)frame_time + 600;
    worldmap_layout();
    worldmap_update();
    EXPECT_EQ(worldmap_repair_price(), 0);
    EXPECT_STREQ(buttons[7].label, "FREE");
    EXPECT_FLOAT_EQ(buttons[7].text_scale, 0.7f);
}

TEST_F(Worldmap, AllWorldsOpenLeaveNoCardAndNoPlaceholders) {
    set_world(74);
    stars = 10000;
    worldmap_layout();
    EXPECT_EQ(worldmap_placeholder_count, 0);
    for (int id = 4; id <= 7; id++) EXPECT_EQ(buttons[id].state, 0) << id;
}

TEST_F(Worldmap, TheRepairSinksSwapsAndSettles) {
    set_world(3);
    worldmap_layout();
    worldmap_start_repair_animation(3);
    EXPECT_EQ(worldmap_repair_piece, 5);
    int ticks = 0;
    while (worldmap_repair_state == 1 && ticks < 200) {
        worldmap_update();
        ticks++;
        if (worldmap_repair_state == 1) {
            EXPECT_LT(worldmap_pieces[5].position[1], worldmap_pieces[5].rest[1]);
        }
    }
    EXPECT_NEAR(ticks, 51, 1);
    EXPECT_EQ(worldmap_pieces[5].model, 1);
    while (worldmap_repair_state == 2 && ticks < 400) {
        worldmap_update();
        ticks++;
    }
    EXPECT_NEAR(ticks, 101, 2);
    EXPECT_EQ(worldmap_repair_state, 0);
}

TEST_F(Worldmap, TheWalkerStopsAtABrokenBridge) {
    set_world(3);
    worldmap_layout();
    ASSERT_TRUE(world_walker.placed);
    // Set down on the first island, heading for world 6, beyond the broken bridge after world 3.
    worldmap_walker_reset();
    worldmap_walker_place(worldmap_scale, 0);
    EXPECT_EQ(world_walker.current, 1);
    world_walker.target_z = worldmap_island_z(6);
    int t = 0;
    for (; t < 20000 && (t < 100 || world_walker.current != world_walker.goal || world_walker.speed > 1e-3f); t++) {
        worldmap_walker_update();
        tick_count++;
    }
    EXPECT_GT(t, 500);  // a long walk over three islands and bridges
    EXPECT_LT(t, 20000);
    const int last_of_world_3 = 7 * 15 - 1;
    EXPECT_EQ(world_walker.current, last_of_world_3);
    EXPECT_EQ(world_walker.goal, last_of_world_3);
    EXPECT_NEAR(world_walker.part_rest[0][2], worldmap_path_points[last_of_world_3][2], 0.5f);
    EXPECT_LT(world_walker.part_rest[0][2], worldmap_island_z(4) - ISLAND / 2);
    // The feet stay under the body.
    for (int k = 0; k < 2; k++)
        EXPECT_LT(fabsf(world_walker.foot_to[k][2] - world_walker.part_rest[0][2]), 2.0f) << k;
}

// Walking to each game of the first two worlds, as opening its detail sends it there, the walker
// comes to rest beside the box, not on it or in front of it: seen through the Quest tab's camera
// on a 640 x 360 screen, its figure covers little of the box.
TEST_F(Worldmap, TheWalkerStopsBesideTheBoxItHeadsFor) {
    screen_width = 640, screen_height = 360;
    screen_aspect = screen_height / screen_width;
    const float tab_width = 20 / screen_aspect;
    menu_camera.yaw = 0;
    menu_camera.pitch = CAMERA_DEFAULT_PITCH;
    menu_camera.distance = 5 * tab_width;
    menu_camera.ortho_half = tab_width / 2;
    const int GAMES = 2 * WORLDMAP_GAME_CELLS;
    int rows[GAMES];
    for (int g = 0; g < GAMES; g++) {
        char id[17];
        snprintf(id, sizeof id, "A00000000000000%d", g);
        rows[g] = library_add_entry(GAME_KIND_QUEST, id);
        ASSERT_GE(rows[g], 0);
        game_table[rows[g]].world = g / WORLDMAP_GAME_CELLS;
    }
    set_world(1);
    worldmap_layout();
    ASSERT_TRUE(world_walker.placed);
    const float s = worldmap_scale;
    // The screen rectangle (x0, y0, x1, y1) around points of the scene, each the centre of a
    // cube `half` scene units from its centre to its faces, turned by q.
    struct Cube {
        float centre[3], half;
        const float *q;
    };
    auto screen_rect = [](const std::vector<Cube> &cubes, float r[4]) {
        r[0] = r[1] = 1e30f, r[2] = r[3] = -1e30f;
        for (const Cube &c : cubes)
            for (int corner = 0; corner < 8; corner++) {
                float d[3] = {corner & 1 ? c.half : -c.half, corner & 2 ? c.half : -c.half, corner & 4 ? c.half : -c.half};
                float turned[3], q[3], at[2];
                menu_quat_rotate(c.q, d, turned);
                for (int i = 0; i < 3; i++) q[i] = c.centre[i] + turned[i];
                menu_project(q, at);
                r[0] = fminf(r[0], at[0]), r[1] = fminf(r[1], at[1]);
                r[2] = fmaxf(r[2], at[0]), r[3] = fmaxf(r[3], at[1]);
            }
    };
    for (int g = 0; g < GAMES; g++) {
        ASSERT_EQ(worldmap_walker_world_of_current(rows[g]), rows[g]);
        const WorldmapPiece &island = worldmap_pieces[2 * (g / WORLDMAP_GAME_CELLS)];
        const float *point = worldmap_models[island.model].game_points[g % WORLDMAP_GAME_CELLS];
        // A quest box is 7 cells across and 4 high (box and lid) at a quarter of the map's scale,
        // standing on its game point.
        const float box_half = 3.5f * s / 4;
        Cube box = {{island.rest[0] + s * point[0], island.rest[1] + s * point[1] + box_half / 2,
                     island.rest[2] + s * point[2]},
                    box_half,
                    worldmap_rotation};
        menu_camera.target[0] = 0, menu_camera.target[1] = 0, menu_camera.target[2] = box.centre[2];
        render_update_menu_matrices();
        int t = 0;
        for (; t < 20000 && (t < 100 || world_walker.current != world_walker.goal || world_walker.speed > 1e-3f); t++) {
            worldmap_walker_update();
            tick_count++;
        }
        ASSERT_LT(t, 20000) << "game " << g;
        // The walker's parts: a body of 3 x 2 x 2 cells, a head of 2, legs and feet of 1.
        const WorldWalker &w = world_walker;
        std::vector<Cube> parts;
        for (int k = 0; k < WORLDMAP_WALKER_PARTS; k++) {
            float half = k == 0 ? 1.5f * s : k == 5 ? s : 0.5f * s;
            parts.push_back({{w.part_rest[k][0], w.part_rest[k][1], w.part_rest[k][2]}, half, w.part_rotation[k]});
        }
        float box_rect[4], walker_rect[4];
        screen_rect({box}, box_rect);
        screen_rect(parts, walker_rect);
        float dx = fminf(box_rect[2], walker_rect[2]) - fmaxf(box_rect[0], walker_rect[0]);
        float dy = fminf(box_rect[3], walker_rect[3]) - fmaxf(box_rect[1], walker_rect[1]);
        float covered = dx > 0 && dy > 0 ? dx * dy / ((box_rect[2] - box_rect[0]) * (box_rect[3] - box_rect[1])) : 0;
        // Behind the box (further from the camera) the box covers the walker instead.
        auto depth = [](const float *p) {
            float d = 0;
            for (int i = 0; i < 3; i++) d += (p[i] - menu_camera.eye[i]) * menu_camera.forward[i];
            return d;
        };
        if (depth(w.part_rest[0]) > depth(box.centre)) covered = 0;
        float ax = w.part_rest[0][0] - box.centre[0], az = w.part_rest[0][2] - box.centre[2];
        float apart = sqrtf(ax * ax + az * az);
        // The path's point nearest the box.
        float nearest = 1e30f;
        for (int i = 0; i < worldmap_path_count; i++) {
            float px = worldmap_path_points[i][0] - box.centre[0], pz = worldmap_path_points[i][2] - box.centre[2];
            nearest = fminf(nearest, sqrtf(px * px + pz * pz));
        }
        EXPECT_LT(covered, 0.25f) << "game " << g << ": the walker covers " << covered << " of its box";
        // Not standing in the box, and beside it rather than across the island.
        EXPECT_GT(apart, 2 * s) << "game " << g;
        EXPECT_LT(apart, nearest + 3 * s) << "game " << g;
    }
}

TEST_F(Worldmap, LookRotationFacesAlongTheAim) {
    const float aim[3] = {0, 0, 10}, eye[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    float q[4];
    worldmap_walker_look_rotation(aim, eye, up, q);
    // -z turned by q points at the aim: q is a half turn about y.
    EXPECT_NEAR(fabsf(q[1]), 1, 1e-5f);
    EXPECT_NEAR(q[3], 0, 1e-5f);
    const float aim2[3] = {5, 0, 0};
    worldmap_walker_look_rotation(aim2, eye, up, q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-5f);
    EXPECT_NEAR(fabsf(q[1]), sqrtf(0.5f), 1e-5f);
}

}  // namespace

// The column that shows the current world's labels is measured through the tab's own camera:
// a detail's zoomed camera, a camera never set and one holding NaN give the same column as the
// tab's, and each camera but the unusable ones is put back. A camera that cannot be looked
// through leaves the matrices finite.
TEST_F(Worldmap, TheColumnIsMeasuredThroughTheTabsCamera) {
    MenuCamera saved = menu_camera;
    int state = app_state;
    app_state = 0;  // outside the menu a resize lays out no pages
    screen_aspect = screen_height / screen_width;
    menu_on_resize();
    set_world(3);
    worldmap_layout();
    int column = tab_scroll_views[MENU_TAB_QUEST];
    // From the top, as each case below starts: the column an earlier screen left behind moves the
    // tab's camera, and the measure through it by float rounding.
    scroll_set_value(column, 0, 0);
    worldmap_scroll_to_current(1);
    float rest = scroll_get_value(column);
    ASSERT_TRUE(std::isfinite(rest));
    MenuCamera tab = menu_camera;
    MenuCamera zoomed = tab, unset = {}, poisoned = tab;
    zoomed.distance /= 3;
    zoomed.ortho_half /= 3;
    zoomed.pitch = 1.2f;
    poisoned.ortho_half = NAN;
    poisoned.target[2] = INFINITY;
    struct Case {
        const char *name;
        const MenuCamera *camera;
        bool kept;
    } cases[] = {{"zoomed", &zoomed, true}, {"never set", &unset, false}, {"NaN", &poisoned, false}};
    for (const Case &c : cases) {
        menu_camera = *c.camera;
        render_update_menu_matrices();
        for (float v : menu_view_projection) ASSERT_TRUE(std::isfinite(v)) << c.name;
        scroll_set_value(column, 0, 0);
        worldmap_layout();
        worldmap_scroll_to_current(1);
        EXPECT_NEAR(scroll_get_value(column), rest, 1e-2f) << c.name;  // float rounding, not a column apart
        if (c.kept) {
            EXPECT_EQ(menu_camera.distance, c.camera->distance) << c.name;
            EXPECT_EQ(menu_camera.ortho_half, c.camera->ortho_half) << c.name;
            EXPECT_EQ(menu_camera.pitch, c.camera->pitch) << c.name;
        } else {
            EXPECT_TRUE(camera_menu_is_sound(&menu_camera)) << c.name;
        }
        for (float v : menu_view_projection) ASSERT_TRUE(std::isfinite(v)) << c.name;
    }
    menu_camera = saved;
    render_update_menu_matrices();
    app_state = state;
}
