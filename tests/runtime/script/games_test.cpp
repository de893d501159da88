// Three small games of our own, saved as game files and played by the program itself, headless,
// with replayed touches: a ball steered by a joystick, a button that frees a block held by a
// constraint, and a level that makes 100 copies and removes them again. One picture of each is
// checked for the colour of its blocks.
#include "level_builder.h"

#include <cjson/cJSON.h>
#include <lodepng.h>

#include <fstream>
#include <vector>

#include "engine/render/blockmesh.h"
#include "engine/render/palette.h"
#include "runtime/script/controls.h"
#include "runtime/physics/physics.h"
#include "engine/shell/ios.h"

namespace {

// The red voxel colour: the lit palette entry that is most red.
int red_colour() {
    palette_init();
    int best = 1;
    float score = -1;
    for (int c = 1; c < 34; c++) {
        const float *p = palette_colours[c];
        float s = p[0] - fmaxf(p[1], p[2]);
        if (s > score) score = s, best = c;
    }
    return best;
}

// The program's own catalogue: the games must place blocks cell for cell as the program reads them.
void real_catalog() {
    session_close_game();
    for (int id = block_type_count - 1; id >= 0; id--) block_free_type(id);
    block_registry_init();
    ios_set_bundle_folder(BLORVEX_DEFAULT_ASSETS);
    ASSERT_TRUE(catalog_build());
    msgbox_hide();
    script_halted.store(0);
}

struct Game : LevelBuilder {
    std::string file, replay, docs;
    Game(const char *name) {
        real_catalog();
        level = fixture_type(40, 4, 40, BLOCK_KIND_LEVEL);
        solid_colour = red_colour();
        file = fixture_temp_path(name);
        replay = file + ".replay";
        docs = file + ".docs";
    }
    ~Game() {
        if (getenv("KEEP_GAMES")) return;
        remove(file.c_str());
        remove(replay.c_str());
        std::string rm = "rm -rf " + docs;
        if (system(rm.c_str())) {}
    }
    void save(const char *touches) {
        ASSERT_GT(gamefile_save_editor(file.c_str()), 0);
        std::ofstream(replay) << touches;
    }
    // Plays the file with the touches and returns the outcome line.
    cJSON *play(int frames, bool with_touches = true, const std::string &picture = "") {
        return fixture_run_program("--headless --fixed-clock --size 400x800 --play " + file + " --frames " +
                                   std::to_string(frames) + " --documents " + docs +
                                   (with_touches ? " --replay " + replay : "") +
                                   (picture.empty() ? "" : " --screenshot " + picture));
    }
    // With the touches the level is won (score checked when given); without them it never ends.
    void expect_won_only_with_touches(int frames, double score = NAN) {
        cJSON *out = play(frames);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "ended")));
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(out, "success")));
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "halted")));
        if (!std::isnan(score)) {
            EXPECT_EQ(cJSON_GetObjectItem(out, "score")->valuedouble, score);
        }
        cJSON_Delete(out);
        out = play(frames, false);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(out, "ended"))) << "nothing happens without a finger";
        cJSON_Delete(out);
    }
    // The last of `frames` frames as RGBA, scaled to the 400 x 800 points of the screen.
    struct Picture {
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        // Pixels within x0..x1, y0..y1 (points) for which test(r, g, b) holds.
        template <class Test> int count(unsigned x0, unsigned y0, unsigned x1, unsigned y1, Test test) const {
            int n = 0;
            float sx = (float)w / 400, sy = (float)h / 800;
            for (unsigned y = (unsigned)(y0 * sy); y < (unsigned)(y1 * sy) && y < h; y++)
                for (unsigned x = (unsigned)(x0 * sx); x < (unsigned)(x1 * sx) && x < w; x++) {
                    const unsigned char *p = rgba.data() + 4 * (y * w + x);
                    n += test(p[0], p[1], p[2]);
                }
            return n;
        }
        int red(unsigned x0, unsigned y0, unsigned x1, unsigned y1) const {
            return count(x0, y0, x1, y1, [](int r, int g, int b) { return r > 90 && r > 2 * g && r > 2 * b; });
        }
    };
    Picture picture(int frames) {
        std::string path = file + ".png";
        cJSON_Delete(play(frames, true, path));
        Picture p;
        unsigned char *pixels = nullptr;
        if (!lodepng_decode32_file(&pixels, &p.w, &p.h, path.c_str())) p.rgba.assign(pixels, pixels + 4 * p.w * p.h);
        free(pixels);
        if (!getenv("KEEP_PICTURES")) remove(path.c_str());
        return p;
    }
};

bool have_models() { return !access((std::string(BLORVEX_BUILD_DIR) + "/assets/blocks/IO").c_str(), R_OK); }

}  // namespace

// The ball rolls where the joystick points (Screen mode: one cell a second at full deflection)
// and the level is won once its x passes 6.
TEST(Games, JoystickBallReachesTheGoal) {
    if (!have_models()) GTEST_SKIP() << "no block models";
    Game g("ball.blorvex");
    g.solid(3, 20);
    auto joy = g.put(SB_E_JOY_SENSOR_VE);
    auto vel = g.put(SB_EOVV_SET_VEL_E), pos = g.put(SB_O_GET_POS_VQ), split = g.put(SB_V_SPLIT_FFF);
    auto gt = g.put(SB_FF_GT_T), goal = g.number(6), iff = g.put(SB_ET_IF_EEE), win = g.put(SB_E_WIN_E);
    fixture_byte(g.level, joy.x, 0, joy.z, 0, 1);  // "Screen"
    g.wire(joy, 1, vel, 2);
    g.reference(3, 20, 2, vel, 1);
    g.reference(3, 20, 6, pos, 0);
    g.wire(pos, 1, split, 0);
    g.wire(split, 1, gt, 0);
    g.wire(goal, 0, gt, 1);
    g.wire(gt, 2, iff, 1);
    g.wire(iff, 2, win, 0);
    auto score = g.put(SB_EFF_SET_SCORE_E);  // the score is the ball's x
    fixture_byte(g.level, score.x, 0, score.z, 0, 2);
    g.wire(split, 1, score, 1);
    // Press below the middle and drag far to the right; hold.
    g.save("5 0 1 200 700\n6 0 2 260 700\n7 0 2 400 700\n500 0 3 400 700\n");
    g.expect_won_only_with_touches(400);
    Game::Picture p = g.picture(20);
    ASSERT_FALSE(p.rgba.empty());
    EXPECT_GT(p.red(0, 300, 100, 560), 30) << "the ball at the left";
    // The stick's knob: a near-white disc a radius right of where the finger landed.
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    EXPECT_GT(p.count(290, 690, 310, 710, white), 200);
    EXPECT_EQ(p.count(190, 690, 210, 710, white), 0) << "the centre of the ring stays clear";
}

// A block hangs from a fixed block by a constraint; the on-screen button frees its vertical axis
// (lower limit above the upper) and the level is won when the block's collision with the floor
// is reported.
TEST(Games, ButtonFreesAHangingBlockThatLands) {
    if (!have_models()) GTEST_SKIP() << "no block models";
    Game g("door.blorvex");
    int base = solid_type(BLOCK_KIND_NORMAL, 1);
    fixture_place(g.level, base, 10, 2, 20);
    g.solid(14, 20);
    auto play = g.put(SB_E_PLAY_EE), add = g.put(SB_EOOV_ADD_CONSTRAINT_EC);
    auto button = g.put(SB_E_BUT_SENSOR_EE), limits = g.put(SB_ECVV_SET_LIN_LIMITS_E);
    auto lower = g.vector(0, 1, 0), upper = g.vector(0, -1, 0);
    auto hit = g.put(SB_EO_COLLISION_EOFVE), win = g.put(SB_E_WIN_E);
    fixture_byte(g.level, button.x, 0, button.z, 0, 1);  // "Button"
    g.wire(play, 1, add, 0);
    fixture_wire(g.level, at_port(10, 2, 20, 4, 4, 4), at(add.x, 0, add.z, add.block, 1));
    g.reference(14, 20, 2, add, 2);
    g.wire(button, 1, limits, 0);
    g.wire(add, 4, limits, 1);
    g.wire(lower, 0, limits, 2);
    g.wire(upper, 0, limits, 3);
    g.reference(14, 20, 6, hit, 1);
    g.wire(hit, 2, win, 0);
    g.save("60 0 1 200 700\n64 0 3 200 700\n");
    g.expect_won_only_with_touches(400);
    EXPECT_GT(g.picture(20).red(0, 0, 400, 800), 30);
}

// At the start a Loop makes 100 copies of a block into a list; a tap destroys them all, counting
// each one whose list entry became "none", and wins with that count as the score.
TEST(Games, HundredCopiesMadeAndDestroyed) {
    if (!have_models()) GTEST_SKIP() << "no block models";
    Game g("copies.blorvex");
    g.solid(20, 20, BLOCK_KIND_NORMAL);
    auto play = g.put(SB_E_PLAY_EE), loop = g.put(SB_EFF_LOOP_EFE), hundred = g.number(100);
    auto create = g.put(SB_EO_CREATE_EO), store = g.put(SB_EOpO_SET_VAR_E);
    auto list = g.named(SB_VAR_Op, "list"), element = g.put(SB_OpF_LIST_ELEMENT_Op);
    g.wire(play, 1, loop, 0);
    g.wire(hundred, 0, loop, 2);
    g.wire(loop, 3, create, 0);
    g.reference(20, 20, 4, create, 1);
    g.wire(create, 3, store, 0);
    g.wire(create, 2, store, 2);
    g.wire(list, 0, element, 0);
    g.wire(loop, 4, element, 1);
    g.wire(element, 2, store, 1);

    auto touch = g.put(SB_E_TOUCH_EFFE), loop2 = g.put(SB_EFF_LOOP_EFE), hundred2 = g.number(100);
    auto destroy = g.put(SB_EO_DESTROY_E), list2 = g.named(SB_VAR_Op, "list");
    auto element2 = g.put(SB_OpF_LIST_ELEMENT_Op), none = g.named(SB_VAR_Op, "none");
    auto same = g.put(SB_OO_EQL_T), iff = g.put(SB_ET_IF_EEE), inc = g.put(SB_EFp_INC_VAR_E);
    auto gone = g.named(SB_VAR_Fp, "gone"), gone2 = g.named(SB_VAR_Fp, "gone");
    auto score = g.put(SB_EFF_SET_SCORE_E), win = g.put(SB_E_WIN_E);
    fixture_byte(g.level, touch.x, 0, touch.z, 0, 1);  // "Begins"
    fixture_byte(g.level, score.x, 0, score.z, 0, 2);
    g.wire(touch, 1, loop2, 0);
    g.wire(hundred2, 0, loop2, 2);
    g.wire(loop2, 3, destroy, 0);
    g.wire(list2, 0, element2, 0);
    g.wire(loop2, 4, element2, 1);
    g.wire(element2, 2, destroy, 1);
    g.wire(element2, 2, same, 0);
    g.wire(none, 0, same, 1);
    g.wire(destroy, 2, iff, 0);
    g.wire(same, 2, iff, 1);
    g.wire(iff, 2, inc, 0);
    g.wire(gone, 0, inc, 1);
    g.wire(loop2, 5, score, 0);
    g.wire(gone2, 0, score, 1);
    g.wire(score, 3, win, 0);
    g.save("30 0 1 200 400\n33 0 3 200 400\n");
    g.expect_won_only_with_touches(200, 100);
    EXPECT_GT(g.picture(20).red(0, 0, 400, 800), 30);
}
