// The selected level's standing tile in pictures: its name reads along the label strip, in
// letters and not in solid blocks, whatever tiles of the column are drawn after it.
#include "detail_picture.h"

#include "engine/render/layout.h"

namespace {

// Whether a drawn label shows the level's name: whole (its lines joined), or its start cut with
// "..." where the whole name would stand in letters too small to read.
bool shows_name(const LayoutElement &e, const std::string &name, bool cut) {
    std::string joined = e.text;
    for (char &ch : joined)
        if (ch == '\n') ch = ' ';
    if (!cut) return joined == name;
    return joined.size() > 3 && joined.compare(joined.size() - 3, 3, "...") == 0 &&
           name.rfind(joined.substr(0, joined.size() - 3), 0) == 0;
}

class LevelTilePicture : public DetailPicture {
protected:
    void SetUp() override {
        DetailPicture::SetUp();
        ui_layout.margin_left = ui_layout.margin_right = 0;
        menu_on_resize();  // the view's span and camera for this screen, whatever ran before
    }
    // The open game's tiles as the menu frame draws them, with the frame's texts recorded.
    // A game of three levels open with its first (or `level`) standing, scrolled to it as the
    // menu does.
    void stand_first(const char *id, int level = 0) {
        int g = created(id, 3, "Tiles");
        open(g);
        menu_select_level(level, 0, 0);
        run(40);
        ASSERT_EQ(app_state, APP_STATE_GAME);
        tab_scroll_values[MENU_TAB_COUNT] = scroll_get_value(detail_scroll);
        menu_place_level_tiles();
        ASSERT_TRUE(level_list[0].menu_flags[1] && level_list[1].menu_flags[1]) << "both tiles are drawn";
    }
    std::vector<uint8_t> draw(gl_fixture::Target &target, std::vector<LayoutElement> *texts) {
        screen_picture_begin(target, 0.3f, 0.45f, 0.6f, false);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // Whatever the frame drew before may leave blending off: the tiles turn on what they need.
        glDisable(GL_BLEND);
        render_reset_batches();
        layout_start();
        menu_detail_draw_tiles();
        *texts = layout_elements();
        layout_stop();
        return screen_picture_end(target);
    }
};

// Names short and as wide as a name can be: each reads up the strip of the standing first tile
// while the second tile lies under it. A label flushed with the next tile's picture (its
// texture, no blending) fills every glyph's cell with ink.
TEST_F(LevelTilePicture, TheStandingTileShowsItsNameInLettersAlongTheStrip) {
    gl_fixture::Target target(W, H);
    ASSERT_NO_FATAL_FAILURE(stand_first("A0000000000000D1"));
    level_list[0].completed = 1;  // its mark at the strip's foot is in the picture too
    const char *names[] = {"First Roll", "WWWWWWWWWWWWWWWW"};
    for (const char *name : names) {
        snprintf(level_list[0].name, sizeof level_list[0].name, "%s", name);
        std::vector<LayoutElement> texts;
        std::vector<uint8_t> pixels = draw(target, &texts);
        const LayoutElement *label = nullptr;
        for (const LayoutElement &e : texts)
            if (e.kind == LAYOUT_TEXT && (shows_name(e, name, false) || shows_name(e, name, true))) label = &e;
        ASSERT_NE(label, nullptr) << name;
        const float *r = label->rect;
        EXPECT_GT(r[3], 2 * r[2]) << name << " reads along the strip, up the standing tile";
        // Within the strip, and in letters: the label's box holds ink and the strip between.
        // The strip: the face's left fifth, above the mark's square at its foot.
        float face[4];
        ASSERT_TRUE(menu_standing_tile_rect(face));
        float strip[4] = {face[0], face[1], face[0] + (face[2] - face[0]) / 5, face[1] + 0.75f * (face[3] - face[1])};
        EXPECT_GE(r[0], strip[0]) << name;
        EXPECT_GE(r[1], strip[1]) << name;
        EXPECT_LE(r[0] + r[2], strip[2]) << name;
        EXPECT_LE(r[1] + r[3], strip[3]) << name << " ends inside the strip";
        int ink = 0, all = 0;
        for (int y = (int)r[1]; y < (int)(r[1] + r[3]); y++)
            for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
                const uint8_t *p = &pixels[((size_t)y * W + x) * 4];
                ink += p[0] > 200 && p[1] > 200 && p[2] > 200;
                all++;
            }
        EXPECT_GT(ink, all / 10) << name << ": letters show";
        EXPECT_LT(ink, all * 6 / 10) << name << ": letters, not blocks";
        if (name == names[0]) {
            // The standing face and its name, kept as a golden picture.
            int top = std::max(0, (int)face[1] - 8), bottom = std::min(H, (int)face[3] + 8);
            std::vector<uint8_t> band(pixels.begin() + (size_t)top * W * 4, pixels.begin() + (size_t)bottom * W * 4);
            expect_golden_picture(band, W, bottom - top, "menus/golden", "standing_tile.png");
        }
    }
}

// On a small phone the standing tile is small: its name keeps letters a player reads, as the
// detail's other texts do, within the strip: on one line where the strip is long enough, else on
// two lines across the strip, broken between its words; one long word is cut with "..." instead of
// shrinking below letters a player reads (a typed name of 16 letters on a 480x320 phone).
TEST_F(LevelTilePicture, OnASmallScreenTheStandingTilesNameReadsLegibly) {
    const int SW = 568, SH = 320;
    gl_fixture::Target target(SW, SH);
    scene_set_screen(SW, SH);
    button_set_screen_class();
    const float none[4] = {0, 0, 0, 0};
    button_set_safe_area(none, none);
    ui_layout.margin_left = ui_layout.margin_right = 0;
    menu_on_resize();
    ASSERT_NO_FATAL_FAILURE(stand_first("A0000000000000D6"));
    const struct {
        const char *name;
        int lines;
        bool cut;  // shown as its start and "..."
    } cases[] = {{"Long Way", 1, false},
                 {"Over The Wall", 1, false},
                 {"Long Way Home", 2, false},
                 {"WWWWWWWWWWWWWWWW", 1, true}};
    for (const auto &c : cases) {
        snprintf(level_list[0].name, sizeof level_list[0].name, "%s", c.name);
        std::vector<LayoutElement> texts;
        draw(target, &texts);
        const LayoutElement *label = nullptr;
        for (const LayoutElement &e : texts)
            if (e.kind == LAYOUT_TEXT && shows_name(e, c.name, c.cut)) label = &e;
        ASSERT_NE(label, nullptr) << c.name << (c.cut ? " cut with ..." : "");
        int lines = 1 + (int)std::count(label->text.begin(), label->text.end(), '\n');
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_GE(label->letter, LEGIBLE_LETTER - 0.05f) << c.name;
        float face[4];
        ASSERT_TRUE(menu_standing_tile_rect(face));
        const float *r = label->rect;
        EXPECT_GE(r[0], face[0]) << c.name;
        EXPECT_LE(r[0] + r[2], face[0] + (face[2] - face[0]) / 5 + 1) << c.name << " stays on the strip";
        EXPECT_GE(r[1], face[1]) << c.name;
        EXPECT_LE(r[1] + r[3], face[1] + 0.75f * (face[3] - face[1])) << c.name;
    }
}

// A done level's standing tile shows the mark on its square at the strip's foot, lying on the face
// as the label does (standing across the face it showed edge on); while the level is being
// completed the mark pops up larger and settles back.
TEST_F(LevelTilePicture, TheStandingTileOfADoneLevelShowsItsMark) {
    gl_fixture::Target target(W, H);
    ASSERT_NO_FATAL_FAILURE(stand_first("A0000000000000D2"));
    float face[4];
    ASSERT_TRUE(menu_standing_tile_rect(face));
    // White pixels off the label: within the mark's square, and anywhere on the screen.
    auto marks = [&](bool whole_screen) {
        std::vector<LayoutElement> texts;
        std::vector<uint8_t> p = draw(target, &texts);
        float fw = face[2] - face[0], fh = face[3] - face[1];
        int x0 = whole_screen ? 0 : (int)face[0], x1 = whole_screen ? W : (int)(face[0] + fw / 5);
        int y0 = whole_screen ? (int)(face[1] + 0.76f * fh) : (int)(face[1] + 0.76f * fh);
        int y1 = whole_screen ? H : (int)face[3];
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(H, y1); y++)
            for (int x = std::max(0, x0); x < std::min(W, x1); x++) {
                const uint8_t *q = &p[((size_t)y * W + x) * 4];
                n += q[0] > 200 && q[1] > 200 && q[2] > 200;
            }
        return n;
    };
    level_list[0].completed = 0;
    EXPECT_EQ(marks(false), 0) << "a level not done has no mark";
    level_list[0].completed = 1;
    int at_rest = marks(false);
    EXPECT_GT(at_rest, 8) << "the done level's mark shows";
    tween_start(completion_tween, 0, 30, 0, 1);
    tick_count += 15;
    EXPECT_GT(marks(true), 4 * at_rest) << "half way through the completion it stands out larger";
    tick_count += 15;
    EXPECT_EQ(marks(false), at_rest) << "and settles back";
}


// The text drawn with these words, or null.
const LayoutElement *text_of(const std::vector<LayoutElement> &texts, const char *words) {
    for (const LayoutElement &e : texts)
        if (e.kind == LAYOUT_TEXT && e.text == words) return &e;
    return nullptr;
}

// With no level chosen the column's tiles lie under the play row, each showing its front face in
// the level's colour with its name across it: names short and as wide as a name can be, each in
// letters on its own face. (Faces wound away from the camera were culled, and names turned edge
// on had no width.)
TEST_F(LevelTilePicture, LyingTilesShowTheirFacesWithTheirNamesAcrossThem) {
    gl_fixture::Target target(W, H);
    int g = created("A0000000000000D3", 3, "Tiles");
    const char *names[] = {"First Roll", "Shove", "WWWWWWWWWWWWWWWW"};
    open(g);
    ASSERT_LT(current_level, 0);
    for (int i = 0; i < 3; i++) {
        snprintf(level_list[i].name, sizeof level_list[i].name, "%s", names[i]);
        level_list[i].colour = (uint8_t)(4 + 3 * i);  // three families: the tiles tell apart
    }
    level_list[1].completed = 1;
    tab_scroll_values[MENU_TAB_COUNT] = scroll_get_value(detail_scroll);
    menu_place_level_tiles();
    std::vector<LayoutElement> texts;
    std::vector<uint8_t> pixels = draw(target, &texts);
    float column_top = H, column_bottom = 0;
    for (int i = 0; i < 3; i++) {
        const LayoutElement *label = text_of(texts, library_level_list_title(i));
        ASSERT_NE(label, nullptr) << names[i];
        const float *r = label->rect;
        EXPECT_GT(r[2], 2 * r[3]) << names[i] << " reads across its face";
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[0] + r[2] <= W && r[1] + r[3] <= H) << names[i] << " on the screen";
        column_top = std::min(column_top, r[1]), column_bottom = std::max(column_bottom, r[1] + r[3]);
        const int white[3] = {230, 230, 230};
        int all = (int)(r[2] * r[3]), ink = golden_count_near(pixels, W, (int)r[0], (int)r[1], (int)(r[0] + r[2]),
                                                              (int)(r[1] + r[3]), white, 25);
        EXPECT_GT(ink, all / 10) << names[i] << ": letters show";
        EXPECT_LT(ink, all * 6 / 10) << names[i] << ": letters, not blocks";
        // The face in the level's colour along the name's line across the tile (where the name's
        // letters and their ring in the face's deep shade do not lie), and the ring.
        float colour[3];
        menu_tile_colour(level_list[i].colour, colour);
        const int rgb[3] = {(int)lroundf(colour[0] * 255), (int)lroundf(colour[1] * 255), (int)lroundf(colour[2] * 255)};
        const int deep[3] = {(int)lroundf(colour[0] * 97), (int)lroundf(colour[1] * 97), (int)lroundf(colour[2] * 97)};
        int y = (int)(r[1] + r[3] / 2);
        int along = golden_count_near(pixels, W, 0, y - 1, W, y + 1, rgb, 12) +
                    golden_count_near(pixels, W, 0, y - 1, W, y + 1, deep, 12) +
                    golden_count_near(pixels, W, 0, y - 1, W, y + 1, white, 25);
        EXPECT_GT(along, 2 * (int)(W * 0.3f)) << names[i] << ": its face";
        EXPECT_GT(golden_count_near(pixels, W, (int)r[0], (int)r[1], (int)(r[0] + r[2]), (int)(r[1] + r[3]), deep, 12), all / 20)
            << names[i] << ": its ring";
    }
    // The done level's mark lies on its face, left of its name.
    const LayoutElement *done = text_of(texts, library_level_list_title(1));
    const int white[3] = {230, 230, 230};
    EXPECT_GT(golden_count_near(pixels, W, (int)done->rect[0] - 40, (int)done->rect[1], (int)done->rect[0] - 2,
                                (int)(done->rect[1] + done->rect[3]), white, 25),
              8)
        << "the done mark";
    int top = std::max(0, (int)column_top - 14), bottom = std::min(H, (int)column_bottom + 14);
    std::vector<uint8_t> band(pixels.begin() + (size_t)top * W * 4, pixels.begin() + (size_t)bottom * W * 4);
    expect_golden_picture(band, W, bottom - top, "menus/golden", "lying_tiles.png");
}

// A tap anywhere on a lying tile's face chooses its level, which stands up in its place; a press
// at the far end of the standing tile's strip is a press of its strip (the footprints are taken
// along the tile, not along the ground).
TEST_F(LevelTilePicture, ATapOnAFaceChoosesItsLevelAndTheStripTakesItsWholeLength) {
    gl_fixture::Target target(W, H);
    int g = created("A0000000000000D4", 3, "Tiles");
    open(g);
    tab_scroll_values[MENU_TAB_COUNT] = scroll_get_value(detail_scroll);
    menu_place_level_tiles();
    std::vector<LayoutElement> texts;
    draw(target, &texts);
    const LayoutElement *label = text_of(texts, library_level_list_title(2));
    ASSERT_NE(label, nullptr);
    // Near the face's right end, on the name's line.
    float s[2];
    menu_project(tile_drawn[2], s);
    touch_x = s[0] + 80, touch_y = label->rect[1] + label->rect[3] / 2;
    press(-1);
    run(40);
    EXPECT_EQ(current_level, 2);
    ASSERT_EQ(app_state, APP_STATE_GAME);

    tab_scroll_values[MENU_TAB_COUNT] = scroll_get_value(detail_scroll);
    menu_place_level_tiles();
    float face[4];
    ASSERT_TRUE(menu_standing_tile_rect(face));
    // The strip: the face's left fifth above the mark's square; pressed near its top end.
    touch_x = face[0] + (face[2] - face[0]) / 10, touch_y = face[1] + 0.08f * (face[3] - face[1]);
    touch_down = 1, touch_moved = 0;
    draw(target, &texts);
    EXPECT_EQ(menu_press_flags[PRESS_TILE], 1) << "the strip's far end";
    touch_down = 0;
}

// The second level standing with the first lying above it: a gap of the ground shows between the
// lying face and the standing tile's top edge, all along the edge, so that the lying tile does not
// read as lying across the standing one.
TEST_F(LevelTilePicture, ALyingTileAboveTheStandingOneKeepsAGapToIt) {
    gl_fixture::Target target(W, H);
    ASSERT_NO_FATAL_FAILURE(stand_first("A0000000000000D7", 1));
    std::vector<LayoutElement> texts;
    std::vector<uint8_t> pixels = draw(target, &texts);
    float face[4];
    ASSERT_TRUE(menu_standing_tile_rect(face));
    const LayoutElement *lying = text_of(texts, library_level_list_title(0));
    ASSERT_NE(lying, nullptr);
    ASSERT_LT(lying->rect[1] + lying->rect[3], face[1]) << "the first tile lies above the standing one";
    // The ground's colour (the picture's clear colour) in the rows just above the standing edge.
    const int ground[3] = {77, 115, 153};
    int x0 = (int)face[0] + 4, x1 = (int)face[2] - 4, y = (int)face[1];
    EXPECT_GT(golden_count_near(pixels, W, x0, y - 5, x1, y - 2, ground, 12), 3 * (x1 - x0) * 9 / 10)
        << "the ground between the lying face and the standing tile";
}

// A long column scrolls: its last tile lies under the screen's edge until the list is dragged
// to its end, and there its name shows above the screen's edge.
TEST_F(LevelTilePicture, TheColumnScrollsToItsLastTile) {
    gl_fixture::Target target(W, H);
    int g = created("A0000000000000D5", 14, "Tiles");
    open(g);
    std::vector<LayoutElement> texts;
    auto last_label = [&](float scroll) {
        tab_scroll_values[MENU_TAB_COUNT] = scroll;
        menu_place_level_tiles();
        draw(target, &texts);
        return text_of(texts, library_level_list_title(13));
    };
    const LayoutElement *at_rest = last_label(scroll_get_value(detail_scroll));
    EXPECT_TRUE(!at_rest || at_rest->rect[1] >= H) << "below the screen at first";
    const LayoutElement *scrolled = last_label(scroll_get_min(detail_scroll));
    ASSERT_NE(scrolled, nullptr);
    EXPECT_GE(scrolled->rect[1], 0);
    EXPECT_LE(scrolled->rect[1] + scrolled->rect[3], H) << "in view at the list's end";
}

}  // namespace
