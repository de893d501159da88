// Pictures of the world map's own layers: the glowing island outlines with the world names and
// labels, and the fog beyond the current world, seen through the menu camera. Compared with golden
// pictures; BLORVEX_UPDATE_GOLDEN=1 rewrites them.
#include "engine/scroll.h"
#include <lodepng.h>

#include <algorithm>
#include <array>
#include <vector>

#include "golden_picture.h"
#include "screen_picture.h"
#include "saved_screen.h"

#include "../engine/render/scene_fixture.h"
#include "engine/button.h"
#include "engine/render/font.h"
#include "engine/render/render.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/worldmap.h"
#include "world/library.h"

namespace {

const int W = 240, H = 360;

int whole_ground(int, int) { return 1; }

class WorldmapPicture : public ::testing::Test {
  protected:
    SavedScreen saved_screen;
    // Without the menu scene the map keeps its full scale, whatever an earlier test left on screen.
    ObjectInstance *scene = menu_objects;
    int scene_count = menu_object_count;
    void SetUp() override {
        menu_objects = nullptr;
        menu_object_count = 0;
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        font_init();
        palette_init();
        scene_set_screen(W, H);
        button_init();
        library_reset();
        float positions[WORLDMAP_MODELS][3];
        for (int m = 0; m < WORLDMAP_MODELS; m++) {
            positions[m][0] = worldmap_model_sizes[m][0] / 2.0f;
            positions[m][1] = 0.5f;
            positions[m][2] = worldmap_first_rows[m] + worldmap_model_sizes[m][1] / 2.0f;
        }
        worldmap_build_geometry_from(positions, whole_ground);
        worldmap_reset();
        current_tab = 1;
        unlocked_world = 1;
        stars = 120;
        for (int w = 0; w < QUEST_WORLD_COUNT; w++) quest_world_label(w);
        tick_count = 0;
        worldmap_message_tick = -1000;
        // The labels fade under the bars: the counter bar at its rest, no tab bar or toolbar.
        menu_counter_origin[1] = 0;
        tab_bar_origin[1] = detail_toolbar_origin[1] = H;
        // Laid out as on a landscape screen, where the labels fit beside the islands at the map's
        // full scale (the pictures look through a camera of their own). Outside the menu a
        // resize lays out no pages.
        int state = app_state;
        app_state = 0;
        scene_set_screen(2 * W, H);
        menu_on_resize();
        worldmap_layout();
        scene_set_screen(W, H);
        menu_on_resize();
        app_state = state;
        // The Quest column at rest where it stands: an earlier test may leave it mid-fling, and the
        // labels judge their room where the column will come to rest.
        int column = tab_scroll_views[MENU_TAB_QUEST];
        scroll_stop(column);
        scroll_set_value(column, 0, scroll_resting_value(column));
    }
    void TearDown() override {
        menu_objects = scene;
        menu_object_count = scene_count;
        unlocked_world = 0;
        current_tab = 0;
        saved_screen.restore();
    }
    // The menu camera looking down the path at scene z, from the usual menu angle.
    void look_at(float z) {
        menu_camera.target[0] = 0;
        menu_camera.target[1] = 0;
        menu_camera.target[2] = z;
        menu_camera.yaw = 0;
        menu_camera.pitch = 0.9f;
        menu_camera.distance = 60;
        menu_camera.ortho_half = 18;
        menu_view_height = 2 * 18 * screen_aspect;
        render_update_menu_matrices();
        for (int i = 0; i < worldmap_piece_count; i++) {
            WorldmapPiece &p = worldmap_pieces[i];
            p.visible = fabsf(p.rest[2] - z) < 40;
        }
    }
    std::vector<uint8_t> draw(gl_fixture::Target &target, bool islands, bool fog) {
        screen_picture_begin(target, 0.35f, 0.55f, 0.75f, false);
        if (islands) worldmap_draw_islands();
        if (fog) worldmap_draw_fog();
        return screen_picture_end(target);
    }
    void compare(const std::vector<uint8_t> &pixels, const char *name) { expect_golden_picture(pixels, W, H, "menus/golden", name); }
    static int count_near(const std::vector<uint8_t> &p, int x0, int y0, int x1, int y1, const int rgb[3], int tol) {
        return golden_count_near(p, W, x0, y0, x1, y1, rgb, tol);
    }
};

// The convex hull of screen points, counter-clockwise (Andrew's monotone chain).
std::vector<std::array<float, 2>> convex_hull(std::vector<std::array<float, 2>> p) {
    std::sort(p.begin(), p.end());
    auto cross = [](const std::array<float, 2> &o, const std::array<float, 2> &a, const std::array<float, 2> &b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<std::array<float, 2>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) k--;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// Whether q lies strictly inside a counter-clockwise convex polygon.
bool inside(const std::vector<std::array<float, 2>> &hull, const float q[2]) {
    for (size_t i = 0; i < hull.size(); i++) {
        const auto &a = hull[i], &b = hull[(i + 1) % hull.size()];
        if ((b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]) <= 0) return false;
    }
    return true;
}

const int WHITE_RGB[3] = {255, 255, 255};
const int SKY_RGB[3] = {89, 140, 191};

TEST_F(WorldmapPicture, OutlinesNamesAndLabels) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    look_at(worldmap_island_z(0));
    std::vector<uint8_t> pixels = draw(target, true, false);
    compare(pixels, "worldmap_islands.png");
    // The first world's name lies out past the island's near corner, in full view: its letters
    // (white at 0.75) over their ring.
    float ring[3];
    menu_ground_outline(ring);
    int letters[3];
    for (int c = 0; c < 3; c++) letters[c] = (int)lroundf((0.75f + 0.25f * ring[c]) * 255);
    EXPECT_GT(count_near(pixels, 145, 218, 185, 250, letters, 30), 20) << "the world's name is drawn";
    // The outline ring is white; the rest is the plain background.
    EXPECT_GT(count_near(pixels, 0, 0, W, H, WHITE_RGB, 20), 300);
    EXPECT_GT(count_near(pixels, 0, 0, W, H, SKY_RGB, 6), W * H / 2);
    // Without islands in view nothing is drawn.
    for (int i = 0; i < worldmap_piece_count; i++) worldmap_pieces[i].visible = 0;
    std::vector<uint8_t> none = draw(target, true, false);
    EXPECT_EQ(count_near(none, 0, 0, W, H, SKY_RGB, 6), W * H);
}

TEST_F(WorldmapPicture, FogCoversTheMapBeyondTheCurrentWorld) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    // Within a view height of the current world: no fog.
    look_at(worldmap_island_z(1));
    std::vector<uint8_t> clear = draw(target, false, true);
    EXPECT_EQ(count_near(clear, 0, 0, W, H, SKY_RGB, 6), W * H);
    // Two worlds further it thickens from the far edge of the view; the near half stays clear.
    look_at(worldmap_island_z(3));
    std::vector<uint8_t> fog = draw(target, false, true);
    compare(fog, "worldmap_fog.png");
    EXPECT_EQ(count_near(fog, 0, 0, W, 20, SKY_RGB, 6), 0);
    EXPECT_EQ(count_near(fog, 0, H - 100, W, H, SKY_RGB, 6), W * 100);
    // Further on it lies over the whole view.
    look_at(worldmap_island_z(6));
    std::vector<uint8_t> thick = draw(target, false, true);
    EXPECT_EQ(count_near(thick, 0, 0, W, H, SKY_RGB, 6), 0);
}

// A world's name and progress line lie on the ground beside the bridge coming into its island.
// The bridge stands from the ground up to its deck, so a point of a label that falls inside the
// bridge's outline on the screen is hidden by it. At the common sizes, for every island model of
// the pattern, no point of either label lies there, and on a narrow phone held upright, where the
// islands fill the width, the labels still end inside the screen.
TEST_F(WorldmapPicture, TheBridgeComingIntoAnIslandHidesNoneOfItsLabels) {
    struct Size {
        int w, h, large;
    } sizes[] = {{640, 360, 0}, {780, 360, 0}, {800, 480, 0}, {1024, 768, 1}, {1280, 720, 1}, {720, 1280, 1}, {1366, 1024, 1},
                 {360, 780, 0}, {414, 896, 0}};
    unlocked_world = 21;
    for (int w = 0; w < QUEST_WORLD_COUNT; w++) quest_world_label(w);
    // Outside the menu a resize lays out no pages: there is no scene here for them.
    int state = app_state;
    app_state = 0;
    for (const Size &z : sizes) {
        scene_set_screen(z.w, z.h);
        ui_layout.large_screen = (uint8_t)z.large;
        menu_on_resize();
        worldmap_layout();
        menu_set_tab_camera();
        render_update_menu_matrices();
        const float s = worldmap_scale;
        for (int w = 1; w <= 20; w++) {
            // The bridge's box on the screen: its footprint (model 1's, also a broken bridge's)
            // from the ground to the deck, turned as the map is.
            const WorldmapPiece &bridge = worldmap_pieces[2 * w - 1];
            const WorldmapModel &m = worldmap_models[1];
            std::vector<std::array<float, 2>> box;
            for (int c = 0; c < 8; c++) {
                const float local[3] = {(c & 1 ? 0.5f : -0.5f) * worldmap_model_sizes[1][0], c & 2 ? 1.5f : 0.0f,
                                        (c & 4 ? 0.5f : -0.5f) * worldmap_model_sizes[1][1]};
                float turned[3], p[3], at[2];
                menu_quat_rotate(worldmap_rotation, local, turned);
                for (int k = 0; k < 3; k++) p[k] = bridge.rest[k] + s * (turned[k] - m.centre[k]);
                p[1] = s * local[1];
                menu_project(p, at);
                box.push_back({at[0], at[1]});
            }
            std::vector<std::array<float, 2>> hull = convex_hull(box);
            float corners[2][4][2];
            ASSERT_TRUE(worldmap_label_corners(w, corners));
            for (int k = 0; k < 2; k++)
                for (int i = 0; i <= 8; i++)
                    for (int j = 0; j <= 2; j++) {
                        // Points across the text box: the projection keeps straight lines straight.
                        float u = i / 8.0f, v = j / 2.0f, q[2];
                        for (int c = 0; c < 2; c++) {
                            float top = corners[k][0][c] + u * (corners[k][1][c] - corners[k][0][c]);
                            float bottom = corners[k][3][c] + u * (corners[k][2][c] - corners[k][3][c]);
                            q[c] = top + v * (bottom - top);
                        }
                        ASSERT_FALSE(inside(hull, q)) << z.w << "x" << z.h << " world " << w + 1 << " "
                                                      << (k ? "progress" : "name") << " at " << q[0] << ", " << q[1];
                        // Moved out, the labels still stand inside the screen's width.
                        ASSERT_GE(q[0], 0) << z.w << "x" << z.h << " world " << w + 1;
                        ASSERT_LE(q[0], z.w) << z.w << "x" << z.h << " world " << w + 1;
                    }
        }
    }
    saved_screen.restore();
    menu_on_resize();
    app_state = state;
}

}  // namespace
