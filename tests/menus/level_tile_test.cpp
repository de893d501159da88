// The selected level's standing tile in pictures: its name reads along the label strip, in
// letters and not in solid blocks, whatever tiles of the column are drawn after it.
#include "detail_picture.h"

#include "engine/render/layout.h"

namespace {

class LevelTilePicture : public DetailPicture {
protected:
    void SetUp() override {
        DetailPicture::SetUp();
        ui_layout.margin_left = ui_layout.margin_right = 0;
        menu_on_resize();  // the view's span and camera for this screen, whatever ran before
    }
    // The open game's tiles as the menu frame draws them, with the frame's texts recorded.
    // A game of three levels open with its first standing, scrolled to it as the menu does.
    void stand_first(const char *id) {
        int g = created(id, 3, "Tiles");
        open(g);
        menu_select_level(0, 0, 0);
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
            if (e.kind == LAYOUT_TEXT && e.text == name) label = &e;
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

}  // namespace
