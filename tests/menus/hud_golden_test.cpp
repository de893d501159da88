// Pictures of the play HUD (score, progress bar, coins, pause corner, end ring) and of the level
// card on the play menu (the paused title card and the photo of an ended level), compared with
// golden pictures. BLORVEX_UPDATE_GOLDEN=1 rewrites them; every run leaves its pictures in
// build/test-output.
#include <lodepng.h>

#include <algorithm>

#include "golden_picture.h"
#include "layout_check.h"
#include "screen_picture.h"

#include "../engine/render/scene_fixture.h"
#include "engine/app_frame.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/util.h"
#include "menus/hud.h"
#include "menus/quest.h"
#include "playmenu_fixture.h"
#include "world/catalog.h"
#include "world/world_fixture.h"

namespace {

const int W = 320, H = 480;

int catalogue_id(const char *name) {
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        const char *n = catalog_model_name(id);
        if (n && !strcmp(n, name)) return id;
    }
    return -1;
}

// A level of a few built-in blocks in a green family, fitted by the camera, for the snapshot.
bool build_scene() {
    world_clear_registry();
    if (catalog_build() != 1) return false;
    int stone = catalogue_id("STONE_BLOCK"), box = catalogue_id("BOX");
    if (stone < 0 || box < 0) return false;
    int level = world_add_grid_type(6, 4, 6);
    block_types[level].colour = 22;
    edit_level = &block_types[level];
    edit_level_id = (int16_t)level;
    for (int z = 1; z < 5; z++)
        for (int x = 1; x < 5; x++) world_set_cell(level, x, 0, z, stone);
    world_set_cell(level, 2, 1, 2, box);
    world_set_cell(level, 3, 1, 3, box);
    scene_build_objects();
    palette_apply_level_colour();
    camera_reset();
    camera_fit_level(W, H);
    render_update_matrices(W, H);
    return object_table.count > 0;
}

class HudPicture : public PlayMenuFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        font_init();
        palette_init();
        PlayMenuFixture::SetUp();
        scene_set_screen(W, H);
        button_set_screen_class();
        const float none[4] = {0, 0, 0, 0};
        button_set_safe_area(none, none);
        util_seed_random(7);
        editor_zoom.block = nullptr;
        editor_zoom.type_id = -1;
        editor_selection.target_type = -1;
        play_only = 1;
        screenshot_run = 1;
        ASSERT_TRUE(build_scene()) << "a catalogue block is missing";
        // The level's shadows as the frame before the menu drew them, not an earlier test's.
        render_shadow_pass(true);
        snprintf(game_title, sizeof game_title, "Rocket Cats");  // the catalogue read other headers
        hud_alpha = 1;
        hud_title_done = 1;
        level_list[0].result_state = 2;
        snprintf(game_author, sizeof game_author, "Ada");
        snprintf(game_description, sizeof game_description, "Cats in rockets. Land softly.");
    }
    void TearDown() override {
        PlayMenuFixture::TearDown();
        play_only = screenshot_run = 0;
        object_table.count = 0;
        edit_level = nullptr;
        edit_level_id = -1;
        world_clear_registry();
    }
    // The play screen of a level played from the editor with no score, coins or end to show: just
    // the two corners.
    void corners_only(int now_playing) {
        level_score = NAN;
        level_coins = -1;
        pending_end = end_code = SESSION_NO_END;
        play_flags[PLAY_FLAG_FROM_EDITOR] = 1;
        playing = now_playing;
    }
    // One frame of the play screen's 2D layer over a plain background.
    std::vector<uint8_t> draw(gl_fixture::Target &target) {
        screen_picture_begin(target, 0.3f, 0.45f, 0.6f);
        hud_draw();
        return screen_picture_end(target);
    }
    // One frame's layout dump, parsed (false with the failure reported when it cannot be read).
    bool layout(gl_fixture::Target &target, const std::string &name, layout_check::Dump *d) {
        layout_start();
        draw(target);
        std::string json = layout_json(W, H, app_state);
        layout_stop();
        std::string error;
        bool ok = layout_check::parse(json, name, d, &error);
        if (!ok) ADD_FAILURE() << error;
        return ok;
    }
    // Draws into `target` from now on, a screen of its size without a safe area.
    static void use_screen(gl_fixture::Target &target, int w, int h) {
        ASSERT_TRUE(target.complete());
        target.bind();
        scene_set_screen(w, h);
        button_set_screen_class();
        const float none[4] = {0, 0, 0, 0};
        button_set_safe_area(none, none);
    }
    // One frame of the 2D layer with its buttons drawn into `target`, its layout parsed, each
    // text's grounds measured from the frame's pixels as a walk's frame has them.
    bool frame_layout(gl_fixture::Target &target, const std::string &name, layout_check::Dump *d,
                      std::vector<uint8_t> *pixels = nullptr) {
        layout_start();
        screen_picture_begin(target, 0.3f, 0.45f, 0.6f);
        hud_draw();
        button_animate();
        for (int g = 0; g < 3; g++) button_draw_group(g);
        std::vector<uint8_t> drawn = screen_picture_end(target);
        layout_measure_behind(drawn.data(), target.width, target.height, 1);
        if (pixels) *pixels = drawn;
        std::string json = layout_json(target.width, target.height, app_state), error;
        layout_stop();
        bool ok = layout_check::parse(json, name, d, &error);
        if (!ok) ADD_FAILURE() << error;
        return ok;
    }
    // The `widest` widest texts of the first `tables` caption tables, then a seeded sample of the
    // rest up to `count` in all.
    static std::vector<std::string> widest_captions_and_a_sample(int tables, int widest, int count) {
        std::vector<std::string> all;
        for (int table = 0; table < tables; table++) {
            int n = 0;
            const char *const *texts = card_caption_table(table, &n);
            all.insert(all.end(), texts, texts + n);
        }
        auto width = [](const std::string &t) { return font_text_width(t.c_str(), (int)t.size(), 1); };
        std::stable_sort(all.begin(), all.end(),
                         [&](const std::string &a, const std::string &b) { return width(a) > width(b); });
        util_seed_random(45);
        std::vector<std::string> sample(all.begin(), all.begin() + widest);
        while ((int)sample.size() < count)
            sample.push_back(all[widest + (size_t)(util_random_unit() * (all.size() - widest))]);
        return sample;
    }
    void compare(const std::vector<uint8_t> &pixels, const char *name) { expect_golden_picture(pixels, W, H, "menus/golden", name); }
    // Play paused and the play menu slid in over it: the paused card.
    void open_paused_card() {
        play_flags[PLAY_FLAG_PAUSED] = 1;
        playmenu_open();
        update(20);
        ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    }
    // The last level won without a ranked value, recorded and the menu slid in: the result is
    // final and the card shows the photo.
    void end_with_photo() {
        app_state = APP_STATE_EDITOR_IDLE;
        level_list[0].result_state = 0;
        level_count = 1;
        level_score = 1500;
        result_kind = 0;
        end_level(1);
        app_state = APP_STATE_LEVEL_RESULT;
        update(40);
        ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
    }
    // Pixels (rows top first) within the rectangle whose colour is within `tolerance` of rgb.
    static int count_colour(const std::vector<uint8_t> &p, int x0, int y0, int x1, int y1, const int rgb[3],
                            int tolerance) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t *q = &p[4 * ((size_t)y * W + x)];
                if (abs(q[0] - rgb[0]) <= tolerance && abs(q[1] - rgb[1]) <= tolerance && abs(q[2] - rgb[2]) <= tolerance)
                    n++;
            }
        return n;
    }
};

const int WHITE_RGB[3] = {255, 255, 255};

TEST_F(HudPicture, ScoreBarCoinsAndTheEndRing) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    level_score = 150;
    result_kind = 2;
    level_best = 100;
    level_coins = 1234;
    pending_end = 30;
    end_code = 60;
    hud_alpha = 1.2f;  // the end countdown fades it by one step to 1
    std::vector<uint8_t> pixels = draw(target);
    compare(pixels, "hud.png");
    // The score's white digits at the top right, the coin count below it, the ring's arc at the top
    // of the centre; the bar's label is white once the best is passed.
    EXPECT_GT(count_colour(pixels, W - 80, 0, W, 40, WHITE_RGB, 30), 20);
    EXPECT_GT(count_colour(pixels, W / 2 - 60, 0, W / 2 + 60, 50, WHITE_RGB, 30), 20);
    // Half the countdown left: the arc, at half alpha over the background, runs from the top
    // round the left side to the bottom, and nothing of it lies on the right.
    const int arc[3] = {166, 185, 204};
    EXPECT_GT(count_colour(pixels, W / 2 - 10, H / 2 - 60, W / 2 + 10, H / 2 - 40, arc, 30), 5);
    EXPECT_GT(count_colour(pixels, W / 2 - 60, H / 2 - 10, W / 2 - 40, H / 2 + 10, arc, 30), 5);
    EXPECT_EQ(count_colour(pixels, W / 2 + 40, H / 2 - 10, W / 2 + 60, H / 2 + 10, arc, 30), 0);
    // No coin count without coins; no score without a score.
    level_score = NAN;
    level_coins = -1;
    pending_end = end_code = SESSION_NO_END;
    hud_alpha = 1;
    std::vector<uint8_t> bare = draw(target);
    EXPECT_EQ(count_colour(bare, W - 80, 0, W - 45, 40, WHITE_RGB, 30), 0);
}

// White pixels in each column of the square [x0, x0 + n) x [y0, y0 + n).
static std::vector<int> white_columns(const std::vector<uint8_t> &p, int x0, int y0, int n) {
    std::vector<int> c(n);
    for (int x = 0; x < n; x++)
        for (int y = y0; y < y0 + n; y++) {
            const uint8_t *q = &p[4 * ((size_t)y * W + x0 + x)];
            if (q[0] > 200 && q[1] > 200 && q[2] > 200) c[x]++;
        }
    return c;
}

// The corners read as pause (two upright bars, a gap between them, a ring round both) and, played
// from the editor, as play (a triangle pointing right): the whole picture of each, not a quarter.
TEST_F(HudPicture, TheCornerButtonsShowPauseAndPlay) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    corners_only(0);
    std::vector<uint8_t> p = draw(target);
    play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
    // Pause about (40, 40): inside the ring, bars left and right of an empty middle.
    std::vector<int> pause = white_columns(p, 28, 28, 24);
    int left = pause[6] + pause[7], middle = pause[11] + pause[12], right = pause[16] + pause[17];
    EXPECT_GT(left, 12);
    EXPECT_GT(right, 12);
    EXPECT_LT(middle, 4);
    EXPECT_NEAR(left, right, 6) << "the two bars stand alike";
    // Play about (W - 40, 40): the triangle narrows from its upright left edge to its tip.
    std::vector<int> play = white_columns(p, W - 52, 28, 24);
    int back = play[7] + play[8], tip = play[17] + play[18];
    EXPECT_GT(back, 16);
    EXPECT_LT(tip, back / 2);
    EXPECT_GT(tip, 0);
    // Both sit in their dark discs: the corners of the squares stay the background.
    const int background[3] = {77, 115, 153};
    EXPECT_GT(count_colour(p, 20, 20, 24, 24, background, 12), 10);
}

// A corner shows pressed (its ring smaller, its disc grey) only while a finger is down on it: once
// the finger lifts, the place of the last touch, still in the corner, draws it at rest as if never
// touched.
TEST_F(HudPicture, ACornerShowsPressedOnlyWhileAFingerIsDownOnIt) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    corners_only(1);
    // Pixels of a corner's square that differ from the untouched picture's.
    auto changed = [&](const std::vector<uint8_t> &p, const std::vector<uint8_t> &rest, int corner) {
        int x0 = corner ? W - 60 : 20, n = 0;
        for (int y = 20; y < 60; y++)
            for (int x = x0; x < x0 + 40; x++)
                for (int c = 0; c < 3; c++)
                    if (abs(p[4 * ((size_t)y * W + x) + c] - rest[4 * ((size_t)y * W + x) + c]) > 30) {
                        n++;
                        break;
                    }
        return n;
    };
    touch_down = 0;
    touch_x = W / 2.0f, touch_y = H / 2.0f;
    std::vector<uint8_t> untouched = draw(target);
    const float places[2][2] = {{40, 40}, {W - 40.0f, 40}};
    for (int corner = 0; corner < 2; corner++) {
        touch_x = places[corner][0], touch_y = places[corner][1];
        touch_down = 1;
        std::vector<uint8_t> held = draw(target);
        touch_down = 0;
        std::vector<uint8_t> lifted = draw(target);
        EXPECT_GT(changed(held, untouched, corner), 100) << corner << ": pressed under the finger";
        EXPECT_EQ(changed(held, untouched, 1 - corner), 0) << corner << ": the other stays at rest";
        EXPECT_EQ(changed(lifted, untouched, corner), 0) << corner << ": at rest once the finger lifts";
    }
    play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
    playing = 0;
    touch_x = touch_y = 0;
}

// The level's title slides in at the start of play; on a narrow screen it rests clear of the
// running time and the coins at the top right, both read whole (the layout check of the frame).
TEST_F(HudPicture, TheLevelTitleLeavesTheTimeAndCoinsClear) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    hud_title_done = 0;
    hud_title_length = 0;
    snprintf(level_list[0].name, sizeof level_list[0].name, "Long Way");
    level_score = 61.28f;
    result_kind = 4;  // a time
    for (int coins : {-1, 1234}) {
        level_coins = coins;
        play_tick_count = 80;
        layout_check::Dump d;
        ASSERT_TRUE(layout(target, "hud with coins " + std::to_string(coins), &d));
        int title = 0;
        for (const layout_check::Element &e : d.elements) {
            if (e.text != "Level 1: Long Way") continue;
            title++;
            // The pale label grey on its white pill, which reads (the check below judges it).
            for (int k = 0; k < 3; k++) EXPECT_NEAR(e.colour[k], palette_pale_label()[k], 0.01f);
        }
        EXPECT_GT(title, 0) << "the title is drawn";
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
    }
    // Coming in and going out, the banner and its title stand whole below the screen's top edge.
    level_coins = -1;
    for (int tick = 0; tick < 160; tick += tick < 20 || tick >= 140 ? 1 : 40) {
        play_tick_count = tick;
        layout_check::Dump d;
        ASSERT_TRUE(layout(target, "title at tick " + std::to_string(tick), &d));
        for (const layout_check::Element &e : d.elements)
            if (e.text == "Level 1: Long Way" || (e.kind == "panel" && e.y < 20))
                EXPECT_GE(e.y, 0) << e.kind << " '" << e.text << "' on tick " << tick << " stands past the top edge";
    }
    hud_title_done = 1;
}

// The bar against the best: its label reads on the gold fill where the fill reaches under it (the
// white label of a best equalled on a full bar), on the bare bar where it does not.
TEST_F(HudPicture, TheBestBarsLabelIsJudgedOnItsFill) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    const float *gold = palette_colours[PALETTE_FAMILIES * 5 + 20], *bare = palette_colours[PALETTE_FAMILIES * 5 + 6];
    const struct {
        float score;
        const char *label;
        bool on_fill;
    } CASES[] = {{100, "Beat personal best!", true},
                 {80, "Beat personal best!", true},
                 {30, "Beat personal best!", false},
                 {170, "70% improvement!", true},
                 {120, "20% improvement!", false}};
    result_kind = 2;
    level_best = 100;
    level_coins = -1;
    for (const auto &c : CASES) {
        level_score = c.score;
        layout_check::Dump d;
        ASSERT_TRUE(layout(target, std::string("best bar ") + c.label, &d));
        const layout_check::Element *label = nullptr;
        for (const layout_check::Element &e : d.elements)
            if (e.text == c.label) label = &e;
        ASSERT_NE(label, nullptr) << c.score;
        const layout_check::Element *under = layout_check::under(d, *label);
        ASSERT_NE(under, nullptr) << c.score;
        const float *expected = c.on_fill ? gold : bare;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(under->colour[k], expected[k], 0.01f) << c.score << " channel " << k;
        // Its letters read on what lies under them, or on a ring of their own.
        float reads = layout_check::contrast(label->colour, expected);
        if (label->ring[3] >= 0.99f) reads = std::fmax(reads, layout_check::contrast(label->colour, label->ring));
        EXPECT_GE(reads, 3) << c.label << " at " << c.score;
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
    }
    level_score = NAN;
}

// The best bar's grey label once the fill reaches under it stands half on the fill's deep lower
// half: at every fill, on the walkers' landscape screens (seed 70316; seed 90029's 1920x1200 laid
// out at 1366x853 points, a large screen's taller bar) and on the small portrait one, its letters
// read on each ground they stand on.
TEST_F(HudPicture, TheBestBarsLabelReadsOnTheFillsDeepHalfAtEveryFill) {
    const struct {
        int w, h;
    } SIZES[] = {{710, 384}, {1366, 853}, {W, H}};
    result_kind = 2;
    level_best = 100;
    level_coins = -1;
    for (const auto &size : SIZES) {
        gl_fixture::Target target(size.w, size.h);
        use_screen(target, size.w, size.h);
        for (int score = 5; score <= 100; score += 5) {
            level_score = (float)score;
            std::string name = std::to_string(size.w) + "x" + std::to_string(size.h) + " score " + std::to_string(score);
            layout_check::Dump d;
            ASSERT_TRUE(frame_layout(target, name, &d));
            int labels = 0;
            for (const layout_check::Element &e : d.elements) labels += e.text == "Beat personal best!";
            EXPECT_GT(labels, 0) << name;
            std::vector<std::string> faults = layout_check::check(d);
            EXPECT_TRUE(faults.empty()) << name << ": " << layout_check::join(faults);
        }
    }
    level_score = NAN;
}

// A challenge line being granted fills with gold from its left end under its grey text (seeds
// 70332 at 436x840 and 90032 at 390x844): at every tick of the fill the text reads on the bar and
// on both halves of the fill.
TEST_F(HudPicture, AGrantedChallengeLineReadsWhileItsFillGrows) {
    const struct {
        int w, h;
    } SIZES[] = {{436, 840}, {390, 844}};
    open_game(GAME_KIND_QUEST, "quest-game", 3);
    for (const auto &size : SIZES) {
        std::string screen = std::to_string(size.w) + "x" + std::to_string(size.h);
        gl_fixture::Target target(size.w, size.h);
        use_screen(target, size.w, size.h);
        playmenu_reset();
        reward_reset_panel();
        app_state = APP_STATE_EDITOR_IDLE;
        playmenu_open();
        reward_add_line("Complete one level to earn 1\x1f", REWARD_GEMS, 0, 1, 0, -1);
        reward_add_line("Complete level to earn 2\x1f", REWARD_STARS, 1, 0, 2, -1);
        int filling = 0;
        for (int t = 0; t < 200 && reward_lines[1].state != 2; t++) {
            update();
            const float *bar = reward_lines[1].current;
            if (app_state != APP_STATE_REWARD_PANEL && app_state != APP_STATE_PLAY_MENU) continue;
            if (fabsf(bar[0] - reward_lines[1].target[0]) > 0.5f) continue;  // still sliding in
            layout_check::Dump d;
            ASSERT_TRUE(frame_layout(target, screen + " granted line tick " + std::to_string(t), &d));
            for (const layout_check::Element &e : d.elements)
                if (e.text.rfind("Complete level", 0) == 0) {
                    filling++;
                    std::vector<std::string> faults = layout_check::check(d);
                    EXPECT_TRUE(faults.empty()) << screen << " tick " << t << ": " << layout_check::join(faults);
                }
        }
        EXPECT_EQ(reward_lines[1].state, 2) << screen << ": the line was granted";
        EXPECT_GT(filling, 5) << screen << ": the line was seen while it filled";
    }
}

TEST_F(HudPicture, PausedTitleCardAndEndedPhotoCard) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    target.bind();
    ASSERT_NO_FATAL_FAILURE(open_paused_card());
    ASSERT_NE(card_texture, 0u);
    std::vector<uint8_t> paused = draw(target);
    compare(paused, "card_paused.png");
    // The card's white frame around the centre of the page, the title card's square in the level's
    // shade, the game's title in grey-blue above.
    EXPECT_GT(count_colour(paused, W / 2 - 100, H / 2 - 20, W / 2 + 100, H / 2 + 140, WHITE_RGB, 8), 500);
    playmenu_close();
    playmenu_reset();

    end_with_photo();
    std::vector<uint8_t> ended = draw(target);
    compare(ended, "card_ended.png");
    EXPECT_EQ(card_kind, PAGE_SHARE);
    EXPECT_STREQ(label(BUTTON_MAIN_ACTION), "Complete");
    EXPECT_GT(count_colour(ended, 0, 0, W, H, WHITE_RGB, 8), 1000);
    // The photo holds the level's green ground in the middle of the card.
    const float *green = level_colour;
    const int ground[3] = {(int)(green[0] * 255), (int)(green[1] * 255), (int)(green[2] * 255)};
    EXPECT_GT(count_colour(ended, 0, 0, W, H, ground, 30), 3000);
}

// "Swipe for more" under the paused card reads at full strength, and the hand sweeping beside it
// never crosses it, at any step of its sweep.
TEST_F(HudPicture, TheSwipeHintReadsAndItsHandKeepsClear) {
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    target.bind();
    ASSERT_NO_FATAL_FAILURE(open_paused_card());
    int hands = 0;
    for (int t = 0; t < 126; t += 7) {
        tick_count = 1000 + t;
        layout_check::Dump d;
        ASSERT_TRUE(layout(target, "paused card", &d));
        const layout_check::Element *hint = nullptr;
        for (const layout_check::Element &e : d.elements)
            if (e.text == "Swipe for more") hint = &e;
        ASSERT_NE(hint, nullptr) << "tick " << t;
        EXPECT_GT(hint->colour[3], 0.9f) << "tick " << t;
        for (const layout_check::Element &e : d.elements) {
            if (e.kind != "icon" || fabsf(e.y + e.h / 2 - (hint->y + hint->h / 2)) > hint->h) continue;
            hands++;
            EXPECT_TRUE(e.x >= hint->x + hint->w || e.x + e.w <= hint->x)
                << "tick " << t << ": the hand at " << e.x << ".." << e.x + e.w << " over the text at " << hint->x
                << ".." << hint->x + hint->w;
            EXPECT_TRUE(e.x >= 0 && e.x + e.w <= W) << "tick " << t;
        }
    }
    EXPECT_GT(hands, 5) << "the hand is drawn beside the text";
}

// On the shortest landscape screen, paused under the quest bar's row: one challenge line leaves
// the swipe hint its row under it; a level's three score challenges leave none, and the hint is
// left out rather than laid over them. No line covers anything at any step of the hand's sweep.
TEST_F(HudPicture, TheSwipeHintShowsUnderTheLinesOnlyWhereItHasARow) {
    const int w = 568, h = 320;
    gl_fixture::Target target(w, h);
    use_screen(target, w, h);
    buttons[QUEST_BAR_BUTTON].state = 3;
    play_flags[PLAY_FLAG_PAUSED] = 1;
    static const char *const LINES[] = {"Score 5 to earn 5", "Score 10 to earn 8", "Score 25 to earn 12"};
    for (int n : {1, 3}) {
        reward_reset_panel();
        app_state = APP_STATE_EDITOR_IDLE;
        playmenu_open();
        for (int i = 0; i < n; i++) reward_add_line(LINES[i], REWARD_GEMS, 0, 0, 0, -1);
        update(40);  // the menu and its lines slide in
        ASSERT_EQ(app_state, APP_STATE_PLAY_MENU);
        int hints = 0, hands = 0;
        for (int t = 0; t < 126; t += 7) {
            tick_count = 1000 + t;
            layout_start();
            draw(target);
            std::string json = layout_json(w, h, app_state), error;
            layout_stop();
            layout_check::Dump d;
            ASSERT_TRUE(layout_check::parse(json, "paused", &d, &error)) << error;
            int lines = 0;
            for (const layout_check::Element &e : d.elements) {
                hints += e.text == "Swipe for more";
                hands += e.text == "icon 984";
                lines += e.text.rfind("Score ", 0) == 0;
            }
            EXPECT_EQ(lines, n) << "tick " << t;
            std::vector<std::string> faults = layout_check::check(d);
            EXPECT_TRUE(faults.empty()) << n << " lines, tick " << t << ": " << layout_check::join(faults);
        }
        if (n == 1) EXPECT_TRUE(hints == 18 && hands > 5) << "one line leaves the hint its row";
        else EXPECT_EQ(hints + hands, 0) << "three lines leave the hint no row";
    }
}

}  // namespace

namespace {

TEST_F(HudPicture, SharingWithThePhotoSavesTheRenderedPicture) {
    end_with_photo();
    current_page = default_page - 1;
    ASSERT_EQ(playmenu_pages[current_page].kind, PAGE_SHARE);
    touched_button = BUTTON_PHOTO;
    playmenu_on_button();
    ASSERT_EQ(app_state, APP_STATE_SHARE);
    for (int t = 0; t < 40 && !share_done; t++) {
        playmenu_tick_share();
        tick_count++;
    }
    ASSERT_TRUE(share_done);
    EXPECT_EQ(app_state, APP_STATE_SHARE);
    std::vector<uint8_t> rgba;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(rgba, w, h, std::string(ios_documents_path("blorvex.png"))), 0u);
    ASSERT_EQ(w, 1024u);
    ASSERT_EQ(h, 1024u);
    // The level's green ground fills much of the picture and the banner's white caption lies
    // along its bottom edge.
    const float *g = level_colour;
    int green = 0, white_bottom = 0, orange = 0;
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            const uint8_t *q = &rgba[4 * (y * w + x)];
            if (abs(q[0] - (int)(g[0] * 255)) < 30 && abs(q[1] - (int)(g[1] * 255)) < 30 && abs(q[2] - (int)(g[2] * 255)) < 30)
                green++;
            if (y > h - 120 && q[0] > 240 && q[1] > 240 && q[2] > 240) white_bottom++;
            if (q[0] > 180 && q[1] > 80 && q[1] < 190 && q[2] < 80) orange++;
        }
    EXPECT_GT(green, (int)(w * h / 10));
    EXPECT_GT(white_bottom, 2000);
    EXPECT_GT(orange, (int)(w * h / 20)) << "the boxes";
    lodepng::encode(BLORVEX_BUILD_DIR "/test-output/share.png", rgba, w, h);
    playmenu_on_share_closed();
    EXPECT_EQ(app_state, APP_STATE_PLAY_MENU);
}

}  // namespace

namespace {

// The share page's picture turns its caption with it, over the Photo button's top: whatever the
// caption, its line stays clear of the button and reads at full strength over the frame. On a
// desktop's full screen the wider picture stood over a button placed as on a phone and a third of
// the captions reached it; on a portrait phone the widest did. The widest captions of the win and
// other tables and a seeded sample of the rest, at both.
TEST_F(HudPicture, TheShareCaptionStandsClearOfThePhotoButton) {
    std::vector<std::string> sample = widest_captions_and_a_sample(2, 12, 24);
    const int WINDOWS[][2] = {{2048, 1536}, {414, 896}};
    for (const auto &window : WINDOWS) {
        int points[2];
        app_window_scale(window[0], window[1], points);
        int w = points[0], h = points[1];
        std::string size = std::to_string(window[0]) + "x" + std::to_string(window[1]);
        gl_fixture::Target target(w, h);
        use_screen(target, w, h);
        end_with_photo();
        ASSERT_EQ(playmenu_pages[default_page - 1].kind, PAGE_SHARE) << size;
        playmenu_go_to_page(default_page - 1, 1);
        update(40);
        for (const std::string &caption : sample) {
            snprintf(card_caption, sizeof card_caption, "%s", caption.c_str());
            layout_check::Dump d;
            ASSERT_TRUE(frame_layout(target, "share page " + size + " '" + caption + "'", &d));
            const layout_check::Element *photo = nullptr, *line = nullptr;
            for (const layout_check::Element &e : d.elements) {
                if (e.kind == "button" && e.text == "Photo") photo = &e;
                bool centred = fabsf(e.x + e.w / 2 - w / 2.0f) < 20;
                if (e.kind == "text" && e.text == caption && e.colour[0] == 1 && centred) line = &e;
            }
            ASSERT_TRUE(photo && line) << size << " '" << caption << "'";
            EXPECT_GE(photo->colour[3], 0.99f) << size << " '" << caption << "'";
            EXPECT_GE(line->colour[3], 0.99f) << size << " '" << caption << "'";
            std::vector<std::string> faults = layout_check::check(d);
            EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
        }
        playmenu_close();
        playmenu_reset();
    }
}

}  // namespace

namespace {

// On the smallest screen a finished level's photo card is laid 78 points across beside its stars
// line, under the quest bar's row. Every caption, line, text or score, reads there in letters at
// least 7 points tall on the frame's border under the photo: broken into the lines the border
// holds, and where those are wider than the card the frame widens to hold them. The widest
// captions and a seeded sample of the rest pass the layout check inside their frame; the picture
// shows the widest, "Modern games require modern spend", on its widened frame.
TEST_F(HudPicture, OnTheSmallestScreenEveryCaptionReadsInsideItsFrame) {
    const int w = 568, h = 320;
    gl_fixture::Target target(w, h);
    use_screen(target, w, h);
    reward_add_challenge(0, 0, 1, -1, 12, REWARD_STARS, 0, 0);
    end_with_photo();
    confetti_stop();
    std::vector<std::string> sample = widest_captions_and_a_sample(4, 12, 30);
    int widened = 0;
    for (const std::string &text : sample) {
        snprintf(card_text, sizeof card_text, "%s", text.c_str());
        card_text_length = (int)strlen(card_text);
        playmenu_layout_result();
        std::vector<uint8_t> pixels;
        layout_check::Dump d;
        ASSERT_TRUE(frame_layout(target, "card '" + text + "'", &d, &pixels));
        std::vector<std::string> faults = layout_check::check(d);
        EXPECT_TRUE(faults.empty()) << layout_check::join(faults);
        const layout_check::Element *caption = nullptr, *frame = nullptr, *photo = nullptr;
        for (const layout_check::Element &e : d.elements) {
            std::string words = e.text;
            std::replace(words.begin(), words.end(), '\n', ' ');
            if (e.kind == "text" && words == text) caption = &e;
            if (e.text == "picture" && e.w < w / 2.0f) photo = &e;
        }
        ASSERT_TRUE(caption && photo) << text;
        for (const layout_check::Element &e : d.elements)
            if (e.kind == "panel" && e.text.empty() && e.opaque && e.colour[0] == 1 && e.colour[2] == 1 &&
                layout_check::contains(e, *photo))
                frame = &e;
        ASSERT_TRUE(frame) << text;
        EXPECT_LT(photo->w, 100) << "the card is laid small";
        EXPECT_GE(caption->letter, LEGIBLE_LETTER - 0.05f) << text;
        EXPECT_TRUE(layout_check::contains(*frame, *caption))
            << layout_check::describe(*caption) << " past " << layout_check::describe(*frame);
        bool wide = frame->w > 1.25f * photo->w;
        widened += wide;
        if (text == "Modern games require modern spend") {
            EXPECT_TRUE(wide) << "the frame widens for its lines";
            expect_golden_picture(pixels, w, h, "menus/golden", "card_small_caption.png");
        }
    }
    EXPECT_EQ(widened, 1) << "only the widest caption widens its frame";
}

}  // namespace
