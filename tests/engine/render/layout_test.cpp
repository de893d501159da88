// The layout record of the 2D emitters, and the layout check over small hand-made dumps: each
// rule passes its good case and fails when broken.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "layout_check.h"
#include "render_fixture.h"

namespace {

using layout_check::Dump;

// Records what `draw` emits, placed through a plain screen matrix of 640x360; with `frame` (RGBA
// of the pixels drawn, `scale` a point, top row first) it measures what lies behind the texts.
Dump record(void (*draw)(), const std::vector<uint8_t> *frame = nullptr, int scale = 1) {
    // Palette and font are set up on each call, and the batches reset before and after, so every
    // record starts from the same state whichever test ran before it, and leaves no shapes behind
    // for the next test.
    palette_init();
    font_init();
    render_reset_batches();
    // The screen size must match the 640x360 of the matrix and of layout_json: the tests expect a
    // dump 640 wide and a full-screen dim of 640x360.
    screen_width = 640, screen_height = 360;
    test_screen_matrix(640, 360, screen_matrix);
    // Emitters record only between layout_start and layout_stop. The draw callback runs inside
    // that window, and NothingIsRecordedUnlessAsked shows that drawing outside it leaves no
    // elements.
    layout_start();
    draw();
    // The flush places the recorded shapes through the screen matrix. The optional measurement and
    // the JSON come after it, in that order, so any colours measured behind a text are part of
    // what layout_json writes.
    layout_flush(screen_matrix);
    // The frame is scale pixels per point. With scale 2 the buffer is 1280x720 RGBA, and the scale
    // tells the measurer how to map each element's point rectangle onto pixels. Without a frame no
    // element comes out measured.
    if (frame) layout_measure_behind(frame->data(), 640 * scale, 360 * scale, (float)scale);
    // The 7 is written as the dump's state; the first LayoutRecord test reads it back as d.state.
    std::string json = layout_json(640, 360, 7);
    layout_stop();
    render_reset_batches();
    Dump d;
    std::string error;
    // The JSON is read back with the parser the checker uses, so the tests inspect exactly what a
    // check would see. The Dump is returned even when parsing fails; the callers' size assertions
    // then stop the test.
    EXPECT_TRUE(layout_check::parse(json, "recorded", &d, &error)) << error;
    return d;
}

// One panel, one text and one icon, drawn in that order: each must come out with its kind, its
// rectangle and an order that follows the draw order.
TEST(LayoutRecord, TextsIconsPanelsAndButtonsAreRecordedInDrawOrderWithTheirRectangles) {
    Dump d = record([] {
        // The panel spans 100..300 across. Its record stands 2 points out on each side, which
        // gives the x of 98 and the width of 204 checked below.
        render_panel(3, 0, 0, 0, 100, 50, 300, 150, -90, 1);
        const float white[3] = {1, 1, 1}, pos[3] = {200, 100, -90};
        // The text is centred on (200, 100). Only the box's centre is compared with that point,
        // within 4 points across and 6 down, because the box follows the letters and not the
        // anchor.
        font_draw_text("Play", -1, 0, 1, 1, 0, pos, white, 24, 1);
        // The icon sits at (40, 40) with 16 and 16, and the record holds x 24 and height 32: the
        // 16s act as half extents around the centre (40 - 16 = 24, 2 x 16 = 32). The 0.5 alpha
        // arrives as colour[3].
        render_icon(5, white, 40, 40, -90, 16, 16, 0.5f);
    });
    EXPECT_EQ(d.state, 7);
    EXPECT_EQ(d.w, 640);
    ASSERT_EQ(d.elements.size(), 3u);
    const layout_check::Element &panel = d.elements[0], &text = d.elements[1], &icon = d.elements[2];
    EXPECT_EQ(panel.kind, "panel");
    EXPECT_TRUE(panel.opaque);
    // The outline stands 2 points out of the panel's rectangle.
    EXPECT_NEAR(panel.x, 98, 0.5);
    EXPECT_NEAR(panel.w, 204, 0.5);
    EXPECT_EQ(text.kind, "text");
    EXPECT_EQ(text.text, "Play");
    EXPECT_FALSE(text.opaque);
    EXPECT_NEAR(text.x + text.w / 2, 200, 4);
    EXPECT_NEAR(text.y + text.h / 2, 100, 6);
    // Four letters at size 24 must give a width between 24 and 80: a box neither collapsed to one
    // glyph nor stretched across the screen.
    EXPECT_GT(text.w, 24);
    EXPECT_LT(text.w, 80);
    EXPECT_EQ(icon.kind, "icon");
    EXPECT_NEAR(icon.x, 24, 0.01);
    EXPECT_NEAR(icon.h, 32, 0.01);
    EXPECT_FLOAT_EQ(icon.colour[3], 0.5f);
    // Order rises with each element drawn. The checker relies on this to tell which element was
    // drawn later and so lies over another.
    EXPECT_LT(panel.order, text.order);
    EXPECT_LT(text.order, icon.order);
}

// A text is written as the UTF-8 it was drawn from, so that a check sees which characters stood
// there (a word of another script shows as marks); a byte that is no UTF-8 is written as U+FFFD.
TEST(LayoutRecord, TextsAreWrittenAsUtf8) {
    // Each case pairs the bytes handed to the font with the bytes expected in the dump. The fourth
    // literal is split so that the \x80 escape cannot swallow the following B as a further hex
    // digit. The last case makes sure quotes, a backslash and brackets survive the JSON writing
    // and reading unchanged.
    static const struct {
        const char *drawn, *written;
    } cases[] = {
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},  // Hebrew
        {"go \xf0\x9f\x8e\xb2", "go \xf0\x9f\x8e\xb2"},                            // an emoji
        {"A\x80" "B", "A\xef\xbf\xbd" "B"},                                    // a stray byte
        {"A\xc8", "A\xef\xbf\xbd"},                                            // a character cut short
        {"Say \"hi\"; [ok] \\", "Say \"hi\"; [ok] \\"},
    };
    // The index is static because record takes a plain function pointer, so the lambda cannot
    // capture. A static variable is the only way it can reach cases[i].
    static size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        Dump d = record([] {
            const float white[3] = {1, 1, 1}, pos[3] = {200, 100, -90};
            font_draw_text(cases[i].drawn, -1, 0, 1, 1, 0, pos, white, 24, 1);
        });
        // The expected text is streamed on failure so the message names the case that broke.
        ASSERT_EQ(d.elements.size(), 1u) << cases[i].written;
        EXPECT_EQ(d.elements[0].text, cases[i].written);
        // A width over 10 shows that even a line of marks or an emoji got a real box.
        EXPECT_GT(d.elements[0].w, 10) << cases[i].written;
    }
}

// A ring drawn around a text is no text of its own: the text drawn over it carries it, and the
// texts after it none.
TEST(LayoutRecord, ARingIsRecordedWithTheTextDrawnOverIt) {
    // Three calls but two elements: the outline pass adds no element, and its ring is attached to
    // the text drawn over it.
    Dump d = record([] {
        const float white[3] = {1, 1, 1}, deep[3] = {0, 0.27f, 0.38f}, pos[3] = {200, 100, -90}, below[3] = {200, 160, -90};
        // The ring is drawn first, in the deep colour {0, 0.27, 0.38}, at the same place and size
        // as the white text that follows.
        font_draw_outline("Games", -1, 1, 1, 0, pos, deep, 24, 1);
        font_draw_text("Games", -1, 0, 1, 1, 0, pos, white, 24, 1);
        // Drawn after the ringed text, this one must come out with ring alpha 0. The ring does not
        // carry on to texts drawn later.
        font_draw_text("Blocks", -1, 0, 1, 1, 0, below, white, 24, 1);
    });
    ASSERT_EQ(d.elements.size(), 2u);
    const layout_check::Element &ringed = d.elements[0], &plain = d.elements[1];
    EXPECT_EQ(ringed.text, "Games");
    EXPECT_FLOAT_EQ(ringed.colour[0], 1);
    // ring holds the outline's RGBA: 0.27 is its green, and the alpha of 1 comes from the outline
    // call.
    EXPECT_FLOAT_EQ(ringed.ring[1], 0.27f);
    EXPECT_FLOAT_EQ(ringed.ring[3], 1);
    // Its width in points, as the ring is drawn: 7% of the text's size.
    EXPECT_NEAR(ringed.ring_width, 0.07f * 24, 0.05f);
    EXPECT_EQ(plain.ring[3], 0);
}

// A digit cell is half again as high as its size with empty rows above and below the figure: the
// record holds the figure's rows, and an outlined figure reads by its dark outline.
TEST(LayoutRecord, DigitsAreRecordedByTheirFigureAndTheOutlinedOnesByTheirOutline) {
    // quad_height is static so that the capture-less lambda can set it and the expectations can
    // read it: 1.5 x 40 = 60 points.
    static float quad_height;
    Dump d = record([] {
        const float white[3] = {1, 1, 1}, pos[3] = {200, 100, -90}, tilted[3] = {0, 0, -90};
        // Font 1 draws plain figures. Font 2, below, draws outlined figures with a taller recorded
        // box.
        font_select(1);
        quad_height = 1.5f * 40;
        font_draw_text("10", -1, 0, 1, 1, 0, pos, white, 40, 1);
        font_select(2);
        font_draw_text("10", -1, 0, 1, 1, 0, pos, white, 40, 1);
        // A tilted line is bounded by its cut quads, turned.
        render_mark();
        font_draw_text("7", -1, 0, 1, 1, 0, tilted, white, 40, 1);
        render_transform_since_mark(1, 0.3f, 400, 200);
        font_select(0);
    });
    ASSERT_EQ(d.elements.size(), 3u);
    const layout_check::Element &plain = d.elements[0], &outlined = d.elements[1], &turned = d.elements[2];
    // The plain figure takes 37 of the cell's 60 rows: 60 x 37 / 60 = 37 points tall.
    EXPECT_NEAR(plain.h, quad_height * 37 / 60, 0.5);
    // Centred by its line of 40 points, the cell runs from 20 above the centre.
    EXPECT_NEAR(plain.y, 100 - 20 + quad_height * 9 / 60, 0.5);
    // The outlined figure spans 43 rows of 60, 6 more than the plain one for the outline around
    // it: 43 points.
    EXPECT_NEAR(outlined.h, quad_height * 43 / 60, 0.5);
    EXPECT_FLOAT_EQ(plain.colour[0], 1);
    // The recorded colour of an outlined figure is its dark outline, not the white tint passed in,
    // so contrast checks read the outline.
    EXPECT_LT(outlined.colour[0], 0.2f) << "the outline's colour, not the white tint";
    EXPECT_FLOAT_EQ(outlined.colour[3], 1);
    // Turned by 0.3 rad, the box of the cut figure is its rows' height turned plus its width's share.
    float w = turned.w, h = turned.h;
    // Lower bound: the 37-point figure turned by 0.3 rad is at least 37 x cos 0.3, about 35.3,
    // tall. Upper bound: 37 plus the width's share w x sin 0.3, plus a point of slack.
    EXPECT_GT(h, quad_height * 37 / 60 * cosf(0.3f));
    EXPECT_LT(h, quad_height * 37 / 60 + w * sinf(0.3f) + 1);
    // The figure spans rows 9 to 46, so its centre is at row 27.5 (60 x 55 / 120). Relative to the
    // line's centre that is -20 + 27.5 = 7.5 points down. Turned by 0.3 rad and moved to y 200,
    // the box centre lands near 200 + 7.5 x cos 0.3, about 207.2.
    float figure_centre = -20 + quad_height * (9 + 46) / 120;
    EXPECT_NEAR(turned.y + h / 2, 200 + figure_centre * cosf(0.3f), 0.5);
}

// How tall a text's letters read: a capital of the letter font, a figure of the digits, along the
// text's own up however it is turned or scaled.
TEST(LayoutRecord, ATextsLettersAreMeasuredAsShown) {
    // The letter field is the reading height of a text. It is checked for the letter font, a line
    // with breaks, the digit font, and a scaled, turned line.
    Dump d = record([] {
        const float white[3] = {1, 1, 1}, pos[3] = {200, 100, -90}, origin[3] = {0, 0, -90};
        // At size 10 a capital is 54/78 of the size: about 6.92 points.
        font_draw_text("Hello", -1, 0, 1, 1, 0, pos, white, 10, 1);
        // A leading break and two lines still make one element, whose letter height follows its
        // size of 20: about 13.85.
        font_draw_text("\nyes\nNo", -1, 0, 1, 1, 0, pos, white, 20, 1);  // two lines after a break
        font_select(1);
        // For the digit font the figure stands for the letters: 10 x 1.5 x 37 / 60 = 9.25 points.
        font_draw_text("0/6", -1, 0, 1, 1, 0, pos, white, 10, 1);
        font_select(0);
        // Turned a quarter and drawn at half size: the letters are as tall as turned.
        render_mark();
        font_draw_text("Tilly", -1, 0, 1, 1, 0, origin, white, 16, 1);
        // Scale 0.5 makes the size-16 line size 8. The quarter turn leaves the height along the
        // text's own up as it was: 8 x 54 / 78, about 5.54.
        render_transform_since_mark(0.5f, 1.5707964f, 300, 200);
    });
    ASSERT_EQ(d.elements.size(), 4u);
    // The capital's share of a letter-font line's size, used for three of the four expectations.
    const float capital = 54 / 78.0f;
    EXPECT_NEAR(d.elements[0].letter, 10 * capital, 0.05);
    EXPECT_NEAR(d.elements[1].letter, 20 * capital, 0.05);
    EXPECT_NEAR(d.elements[2].letter, 10 * 1.5f * 37 / 60, 0.05);
    EXPECT_NEAR(d.elements[3].letter, 8 * capital, 0.05);
}

// Lines of a tilted badge: their screen boxes overlap, as any two turned lines close together do,
// yet the letters keep clear in their own frame; lines that do run into each other are still told.
TEST(LayoutRecord, LinesTurnedAlikeAreComparedInTheirOwnFrame) {
    RENDERER_REQUIRE();  // the font's inked rows
    // The gap is static so the capture-less badge lambda can read it; each record call draws the
    // badge with its current value.
    static float gap;
    auto badge = [] {
        // WORLD at size 12 sits 24 above the badge's origin and the figures at size 24 sit at the
        // gap. A gap of -6 keeps them apart; -18 raises the figures into WORLD.
        const float white[3] = {1, 1, 1}, top[3] = {0, -24, -90}, middle[3] = {0, gap, -90}, level[3] = {40, 40, -90};
        render_mark();
        font_draw_text("WORLD", -1, 0, 1, 1, 0, top, white, 12, 1);
        font_draw_text("123", -1, 0, 1, 1, 0, middle, white, 24, 1);
        // Scale 1.5, a turn of -0.19634954 rad and a move to (300, 180) apply to the first two
        // lines only. Level is drawn after the transform and keeps angle 0.
        render_transform_since_mark(1.5f, -0.19634954f, 300, 180);
        font_draw_text("Level", -1, 0, 1, 1, 0, level, white, 12, 1);
    };
    gap = -6;
    Dump d = record(badge);
    ASSERT_EQ(d.elements.size(), 3u);
    EXPECT_NEAR(d.elements[0].angle, -0.19634954f, 0.002);
    EXPECT_NEAR(d.elements[1].angle, -0.19634954f, 0.002);
    EXPECT_EQ(d.elements[2].angle, 0) << "a level text";
    float ox, oy;
    // overlap gives how far the two screen boxes overlap along x and along y. Both are beyond
    // SLACK here, yet the check finds no fault, since it compares the two lines in their shared
    // turned frame.
    layout_check::overlap(d.elements[0], d.elements[1], &ox, &oy);
    EXPECT_GT(std::fmin(ox, oy), layout_check::SLACK) << "the screen boxes of the turned lines meet";
    EXPECT_EQ(layout_check::check(d), std::vector<std::string>{});
    // At -18 the figures' line rises 12 points nearer WORLD. The check must now report exactly one
    // fault, naming the text '123'.
    gap = -18;
    d = record(badge);
    std::vector<std::string> faults = layout_check::check(d);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("overlaps text '123'"), std::string::npos) << faults[0];
}

TEST(LayoutRecord, AButtonIsOneBodyWithItsLabelAndFixedBarsAreMarked) {
    RENDERER_REQUIRE();
    // The anchor is static so the lambda can pass it. It is registered as fixed before recording,
    // and elements placed against it are expected to come out fixed.
    static float anchor[2] = {0, 0};
    layout_add_fixed_anchor(anchor);
    Dump d = record([] {
        button_init();
        // The button is placed against the fixed anchor over 10..110 by 300..350. Label, icon,
        // scale and screen_rect are filled in by hand before drawing.
        Button &b = button_place(BUTTON_OK, 0, 3, 4, anchor, 10, 300, 110, 350, -90);
        b.label = "OK";
        b.icon = -1;
        b.scale = 1;
        b.screen_rect[0] = 10, b.screen_rect[1] = 300, b.screen_rect[2] = 110, b.screen_rect[3] = 350;
        // layout_fixed is cleared just before drawing. The fixed flag expected below on both the
        // body and the label must therefore come from the anchor.
        layout_fixed = 0;
        button_draw_group(2);
    });
    ASSERT_GE(d.elements.size(), 2u);
    EXPECT_EQ(d.elements[0].kind, "button");
    EXPECT_EQ(d.elements[0].text, "OK");
    EXPECT_TRUE(d.elements[0].fixed);
    EXPECT_EQ(d.elements[1].kind, "text");
    EXPECT_TRUE(d.elements[1].fixed);
    // The button's body must not also show up as a panel: a checker would otherwise see the label
    // covered by, or lying on, two bodies.
    for (const auto &e : d.elements) EXPECT_NE(e.kind, "panel") << "the body is recorded once, as the button";
    for (const auto &e : d.elements) EXPECT_FALSE(e.inert) << "an active button is no inert one";
}

// A button shown disabled at rest is marked inert, body and ink, so its label is read; one popping
// in is on its way and not marked.
TEST(LayoutRecord, AButtonShownDisabledAtRestIsMarkedInert) {
    RENDERER_REQUIRE();
    static float anchor[2] = {0, 0};
    static bool popping;
    // One body serves both cases. At rest (scale 1, anim_dir 0) every element must be inert;
    // popping in (scale 0.6, anim_dir 1) none may be.
    for (bool p : {false, true}) {
        popping = p;
        Dump d = record([] {
            button_init();
            Button &b = button_place(BUTTON_OK, 0, 1, 4, anchor, 10, 300, 110, 350, -90);
            b.label = "Share";
            b.icon = -1;
            b.scale = popping ? 0.6f : 1;
            b.anim_dir = popping ? 1 : 0;
            b.screen_rect[0] = 10, b.screen_rect[1] = 300, b.screen_rect[2] = 110, b.screen_rect[3] = 350;
            button_draw_group(2);
        });
        ASSERT_GE(d.elements.size(), 2u);
        // Body and label alike must carry the flag, so the expectation runs over every element
        // recorded.
        for (const auto &e : d.elements) EXPECT_EQ(e.inert, !popping) << e.kind << (popping ? " popping in" : " at rest");
    }
}

// A label fades at the band's edges by the lines it is drawn on (a text's and a card's sit a little
// above the body's middle), all of them, its icon's included: with the band's edge half a point
// inside the drawn ink, the ink is as good as gone; with the ink 8 points clear of the edge, it shows.
TEST(LayoutRecord, AButtonsInkFadesAtTheBandByWhereItIsDrawn) {
    RENDERER_REQUIRE();
    struct Case {
        const char *what;
        int shape, state, icon, valign;
        const char *label;
    };
    // Each case varies shape, state, icon and vertical alignment, so the band is tested against
    // each line a label can be drawn on: one text, three lines, text above or beside an icon.
    static const Case CASES[] = {
        {"a text", 3, 3, -1, 1, "Streak"},
        {"a frame's caption", 2, 2, -1, 1, "Streak"},
        {"a card's caption of three lines", 0, 2, -1, 1, "Create or sign in\nto sync your progress,\nand earn gems."},
        {"a text from its top", 3, 3, -1, 0, "Streak"},
        {"a text under its icon", 3, 3, 5, 2, "Streak"},
        {"a text beside its icon", 3, 3, 5, 1, "Streak"},
    };
    // c and band are static so that the capture-less draw lambda can read the current case and
    // band edges.
    static const Case *c;
    static float band[2];
    // ink finds the vertical span of all text and icon elements and their strongest alpha.
    // Starting from 1e9, -1e9 and 0 lets the first such element set all three.
    auto ink = [](const Dump &d, float *top, float *bottom, float *alpha) {
        *top = 1e9f, *bottom = -1e9f, *alpha = 0;
        for (const auto &e : d.elements)
            if (e.kind == "text" || e.kind == "icon") {
                *top = fminf(*top, e.y), *bottom = fmaxf(*bottom, e.y + e.h);
                *alpha = fmaxf(*alpha, e.colour[3]);
            }
    };
    // spacing_small is saved and set to 4 for the drawing below, then put back after the loop.
    float small = ui_layout.spacing_small;
    ui_layout.spacing_small = 4;
    for (const Case &k : CASES) {
        c = &k;
        auto draw = [] {
            static float anchor[2] = {0, 0};
            button_init();
            button_hide_under_dialogs(0);
            Button &b = button_place(BUTTON_OK, c->shape, c->state, 6, anchor, 200, 100, 400, 160, -90);
            b.label = c->label;
            b.icon = c->icon;
            b.text_halign = 1;
            b.text_valign = c->valign;
            b.scale = 1;
            for (int i = 0; i < 4; i++) b.screen_rect[i] = b.rect[i];
            // The band is set only around this draw and cleared after it, so no later drawing is
            // faded by it.
            button_set_band(band[0], band[1]);
            button_draw_group(2);
            button_clear_band();
        };
        // The first pass uses a band far wider than the screen. Nothing fades, and ink gives the
        // full span from which the edges below are placed.
        band[0] = -1e30f, band[1] = 1e30f;
        float top, bottom, alpha;
        ink(record(draw), &top, &bottom, &alpha);
        // A label that drew no ink would leave top at 1e9 and bottom at -1e9; this stops such a
        // case before its edges are computed.
        ASSERT_LT(top, bottom) << k.what;
        const struct {
            float band_top, band_bottom;
            bool shows;
        } EDGES[] = {{top + 0.5f, 1e4f, false}, {-1e4f, bottom - 0.5f, false}, {top - 8, 1e4f, true}};
        for (const auto &e : EDGES) {
            band[0] = e.band_top, band[1] = e.band_bottom;
            float t, b, a;
            ink(record(draw), &t, &b, &a);
            if (e.shows) EXPECT_GE(a, 0.75f) << k.what << " with the band's top 8 points above it";
            else EXPECT_LT(a, layout_check::SHOWN_ALPHA) << k.what << " with the band's edge across it";
        }
    }
    ui_layout.spacing_small = small;
}

TEST(LayoutRecord, AnIconMarkedFlyingIsRecordedSo) {
    Dump d = record([] {
        const float white[3] = {1, 1, 1};
        render_icon(516, white, 40, 40, -90, 16, 16, 1);
        render_icon(516, white, 80, 40, -90, 16, 16, 1);
        // Called after the second icon, the mark reaches only that one: the first icon stays
        // unmarked, so it applies to the element recorded last.
        layout_mark_flying();
    });
    ASSERT_EQ(d.elements.size(), 2u);
    EXPECT_FALSE(d.elements[0].flying);
    EXPECT_TRUE(d.elements[1].flying);
}

// What lies behind a text is read from the frame's pixels in its box, away from its ink: the
// letters' own pixels and their soft edges do not count, nor what lies outside the box.
TEST(LayoutRecord, WhatLiesBehindATextsLettersIsMeasuredInTheFrame) {
    // grey and d are static so the capture-less lambdas can use grey, and the loop can reassign d
    // with each record.
    static const float grey[3] = {0.6f, 0.6f, 0.6f};
    static Dump d;
    d = record([] {
        const float pos[3] = {200, 100, -90};
        font_draw_text("Exit Blorvex for now?", -1, 0, 1, 1, 0, pos, grey, 20, 1);
    });
    ASSERT_EQ(d.elements.size(), 1u);
    const layout_check::Element box = d.elements[0];
    // A record with no frame passed leaves measured false; the box it gives is then used to lay
    // out the test frame.
    EXPECT_FALSE(box.measured) << "nothing measured without a frame";
    // At two pixels a point: a pale blue card behind the box, dark blue around it; in the box a
    // third of the pixels the grey ink, a sixth its soft edge.
    for (const uint8_t card : {255, 200}) {
        const int S = 2;
        // At S = 2 the frame is 1280x720 RGBA, matching the 640 x S by 360 x S passed to record.
        std::vector<uint8_t> frame((size_t)640 * S * 360 * S * 4);
        for (int y = 0; y < 360 * S; y++)
            for (int x = 0; x < 640 * S; x++) {
                uint8_t *p = &frame[((size_t)y * 640 * S + x) * 4];
                // The box rectangle is scaled by S, so the pattern fills exactly the pixels of the
                // text's recorded box.
                bool inside = x >= box.x * S && x < (box.x + box.w) * S && y >= box.y * S && y < (box.y + box.h) * S;
                uint8_t back[3] = {(uint8_t)(card - 40), (uint8_t)(card - 20), card};
                uint8_t c[3] = {20, 30, 90};
                // k runs through 0..5 along diagonals. k 0 and 1 get the ink, 153 (0.6 x 255); k 2
                // gets a half blend of ink and card; k 3 to 5 get the card. Outside the box the
                // pixels are dark blue {20, 30, 90}.
                int k = (x + 3 * y) % 6;
                for (int i = 0; i < 3; i++)
                    if (inside) c[i] = k < 2 ? 153 : k == 2 ? (uint8_t)((153 + back[i]) / 2) : back[i];
                p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
            }
        d = record([] {
            const float pos[3] = {200, 100, -90};
            font_draw_text("Exit Blorvex for now?", -1, 0, 1, 1, 0, pos, grey, 20, 1);
        }, &frame, S);
        ASSERT_EQ(d.elements.size(), 1u);
        const layout_check::Element &e = d.elements[0];
        ASSERT_TRUE(e.measured);
        // For card 255 the behind colour must be 215, 235, 255 within 1.5. Neither the 153 ink nor
        // the blends may pull it, and neither may the dark blue outside.
        EXPECT_NEAR(e.behind[0] * 255, card - 40, 1.5) << (int)card;  // the dump has two places
        EXPECT_NEAR(e.behind[1] * 255, card - 20, 1.5) << (int)card;
        EXPECT_NEAR(e.behind[2] * 255, card, 1.5) << (int)card;
    }
}

// A lone narrow letter fills most of its box with ink and soft edges: what lies behind it is
// measured about it as well, as wide as a capital letter is tall.
TEST(LayoutRecord, BehindANarrowLetterIsMeasuredBesideIt) {
    static const float blue[3] = {0, 0.52f, 0.72f};
    auto draw = [] {
        const float pos[3] = {200, 100, -90};
        font_draw_text("i", -1, 0, 1, 1, 0, pos, blue, 20, 1);
    };
    Dump d = record(draw);
    ASSERT_EQ(d.elements.size(), 1u);
    const layout_check::Element box = d.elements[0];
    // The case needs a narrow box: under half as wide as tall.
    ASSERT_LT(box.w, box.h / 2);
    // The box is all ink and its soft edge; the white key lies around it.
    std::vector<uint8_t> frame((size_t)640 * 360 * 4, 255);
    // The whole box is painted, leaving no white in it: its left column a light blue edge, the
    // rest the ink's own blue {0, 133, 184}, about 0.52 and 0.72 of 255. A behind of 1, 1, 1 can
    // only come from the white around the box.
    for (int y = (int)box.y; y < box.y + box.h; y++)
        for (int x = (int)box.x; x < box.x + box.w; x++) {
            uint8_t *p = &frame[((size_t)y * 640 + x) * 4];
            bool edge = x == (int)box.x;
            p[0] = edge ? 166 : 0, p[1] = edge ? 214 : 133, p[2] = edge ? 230 : 184;
        }
    d = record(draw, &frame);
    ASSERT_EQ(d.elements.size(), 1u);
    ASSERT_TRUE(d.elements[0].measured);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(d.elements[0].behind[c], 1, 0.01) << c;
}

// A label across a bar's fill edge stands on the fill's light and deep gold and on the white
// beyond it: each is measured as a ground its letters stand on. The letters' soft edges (blends
// of ink and ground) and a pill's thin outline along their tops are no grounds.
TEST(LayoutRecord, TheGroundsATextStandsOnAreMeasuredEach) {
    static const float brown[3] = {0.6f, 0.33f, 0};
    auto draw = [] {
        const float pos[3] = {200, 100, -90};
        font_draw_text("52.5%", -1, 0, 1, 1, 0, pos, brown, 20, 1);
    };
    Dump d = record(draw);
    ASSERT_EQ(d.elements.size(), 1u);
    const layout_check::Element box = d.elements[0];
    const int S = 2;
    // INK is the brown tint times 255: 0.6 gives 153 and 0.33 gives 84. The other colours are the
    // grounds and the outline painted into the box.
    const uint8_t INK[3] = {153, 84, 0}, LIGHT[3] = {255, 196, 0}, DEEP[3] = {219, 168, 0}, WHITE_BAR[3] = {255, 255, 255},
                  OUTLINE[3] = {196, 227, 240}, BLUE_CARD[3] = {0, 135, 190};
    std::vector<uint8_t> frame((size_t)640 * S * 360 * S * 4);
    // The box's edges in pixels at S = 2, truncated to whole pixels.
    int bx0 = (int)(box.x * S), by0 = (int)(box.y * S), bx1 = (int)((box.x + box.w) * S), by1 = (int)((box.y + box.h) * S);
    for (int y = 0; y < 360 * S; y++)
        for (int x = 0; x < 640 * S; x++) {
            uint8_t *p = &frame[((size_t)y * 640 * S + x) * 4];
            const uint8_t *back = BLUE_CARD;
            uint8_t c[3];
            if (x >= bx0 && x < bx1 && y >= by0 && y < by1) {
                // The left 6/10 of the box is fill, LIGHT in its upper half and DEEP in its lower.
                // The right 4/10 is WHITE_BAR, and the top two pixel rows are OUTLINE across the
                // whole width.
                bool fill = x < bx0 + (bx1 - bx0) * 6 / 10, top = y < (by0 + by1) / 2;
                back = y < by0 + 2 ? OUTLINE : fill ? (top ? LIGHT : DEEP) : WHITE_BAR;
            }
            int k = (x + 3 * y) % 6;
            // The ink pattern is laid only on the three grounds. The outline rows and the card
            // outside stay plain, so the outline has no letters on it.
            bool lettered = back != BLUE_CARD && back != OUTLINE;
            for (int i = 0; i < 3; i++)
                c[i] = lettered && k < 2 ? INK[i] : lettered && k == 2 ? (uint8_t)((INK[i] + back[i]) / 2) : back[i];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    d = record(draw, &frame, S);
    ASSERT_EQ(d.elements.size(), 1u);
    const layout_check::Element &e = d.elements[0];
    ASSERT_TRUE(e.measured);
    auto found = [&](const uint8_t rgb[3]) {
        for (const auto &g : e.grounds)
            if (std::fabs(g[0] * 255 - rgb[0]) < 2 && std::fabs(g[1] * 255 - rgb[1]) < 2 && std::fabs(g[2] * 255 - rgb[2]) < 2)
                return true;
        return false;
    };
    // Exactly three grounds: the two golds and the white. The 2-row outline must not count as one.
    EXPECT_EQ(e.grounds.size(), 3u);
    EXPECT_TRUE(found(LIGHT) && found(DEEP) && found(WHITE_BAR)) << "the fill's two golds and the bar's white";
    EXPECT_FALSE(found(OUTLINE)) << "a thin line is no ground";
    // The same label faded takes its grounds' colours into its letters: it is told by behind alone.
    static Dump faded;
    faded = record([] {
        const float pos[3] = {200, 100, -90};
        font_draw_text("52.5%", -1, 0, 1, 1, 0, pos, brown, 20, 0.5f);
    }, &frame, S);
    ASSERT_EQ(faded.elements.size(), 1u);
    EXPECT_TRUE(faded.elements[0].measured && faded.elements[0].grounds.empty());
}

// The dim over the whole screen behind a dialog or a wait is recorded as a see-through panel.
TEST(LayoutRecord, TheDimOverTheScreenIsRecorded) {
    // The dim is added straight to the record, with no shape drawn.
    Dump d = record([] { layout_add_dim(0.6f); });
    ASSERT_EQ(d.elements.size(), 1u);
    const layout_check::Element &dim = d.elements[0];
    EXPECT_EQ(dim.kind, "panel");
    EXPECT_FALSE(dim.opaque);
    EXPECT_FLOAT_EQ(dim.colour[3], 0.6f);
    // A dim covers the whole 640x360 screen of the record.
    EXPECT_EQ(dim.w, 640);
    EXPECT_EQ(dim.h, 360);
}

TEST(LayoutRecord, NothingIsRecordedUnlessAsked) {
    palette_init();
    font_init();
    render_reset_batches();
    // Started and stopped at once: everything below is drawn with no recording under way.
    layout_start();
    layout_stop();
    // layout_mark gives -1 while nothing is recording.
    EXPECT_EQ(layout_mark(), -1);
    render_panel(3, 0, 0, 0, 0, 0, 50, 50, -90, 1);
    const float white[3] = {1, 1, 1}, pos[3] = {20, 20, -90};
    font_draw_text("Quiet", -1, 0, 0, 0, 0, pos, white, 16, 1);
    render_icon(5, white, 40, 40, -90, 16, 16, 1);
    // The flush still runs, as in a normal frame, and must keep none of the three shapes drawn
    // above.
    layout_flush(screen_matrix);
    EXPECT_TRUE(layout_elements().empty());
    render_reset_batches();
}

// A dump of 200x100 with the given elements, as the game writes it.
Dump dump(const std::string &elements) {
    Dump d;
    std::string error;
    // The hand-made dump has a 200x100 screen and state 60 and is parsed under the source name
    // "hand". Every report line begins with that name, as the case loop checks.
    std::string json = "{\"screen\": [200, 100], \"state\": 60, \"elements\": [" + elements + "]}";
    EXPECT_TRUE(layout_check::parse(json, "hand", &d, &error)) << error;
    return d;
}

// One element in the dump's JSON form. text is written as given, so a caller wanting a line break
// passes the two characters \n, as the case list does.
std::string el(const char *kind, const char *text, float x, float y, float w, float h, int order, bool opaque,
               const char *colour = "[1, 1, 1, 1]") {
    char b[300];
    // snprintf never writes past the 300 bytes of b.
    snprintf(b, sizeof b,
             "{\"kind\": \"%s\", \"text\": \"%s\", \"rect\": [%g, %g, %g, %g], \"order\": %d, \"opaque\": %s, "
             "\"colour\": %s, \"fixed\": false}",
             kind, text, x, y, w, h, order, opaque ? "true" : "false", colour);
    return b;
}

// An opaque blue used as the body colour of panels and buttons that white text and icons must read
// on.
const char *BLUE = "[0.1, 0.3, 0.8, 1]";

// The element with its letters so many points tall.
std::string letters(std::string element, float points) {
    // Each helper inserts its field just before the element's closing brace, so helpers can be
    // stacked on one element. std::to_string writes 9.7f as 9.700000.
    element.insert(element.size() - 1, ", \"letter\": " + std::to_string(points));
    return element;
}

// The element as drawn in the menu's 3D view.
std::string world(std::string element) {
    element.insert(element.size() - 1, ", \"world\": true");
    return element;
}

// The element as part of a fixed bar.
std::string fixed(std::string element) {
    // This swaps the false that el writes: 14 is the length of "fixed": false with its quotes,
    // colon and space. It needs an element built by el, since find must find that text.
    size_t at = element.find("\"fixed\": false");
    return element.replace(at, 14, "\"fixed\": true");
}

// The element on its way across the screen.
std::string flying(std::string element) {
    element.insert(element.size() - 1, ", \"flying\": true");
    return element;
}

// The element with the colour measured behind its letters in the frame.
std::string measured(std::string element, const char *behind) {
    element.insert(element.size() - 1, std::string(", \"behind\": ") + behind);
    return element;
}

// The element with the grounds measured under its letters ("[[r, g, b, share], ...]").
std::string on_grounds(std::string element, const char *grounds) {
    element.insert(element.size() - 1, std::string(", \"grounds\": ") + grounds);
    return element;
}

// The element ringed in a colour drawn around its letters.
std::string ringed(std::string element, const char *ring) {
    element.insert(element.size() - 1, std::string(", \"ring\": ") + ring);
    return element;
}
// The element ringed so many points wide.
std::string ring_width(std::string element, float points) {
    element.insert(element.size() - 1, ", \"ring_width\": " + std::to_string(points));
    return element;
}

// The element as part of a control drawn inert at rest.
std::string inert(std::string element) {
    element.insert(element.size() - 1, ", \"inert\": true");
    return element;
}
// WHITE has three channels: it is used as a measured behind colour, which is RGB, unlike the RGBA
// element colours.
const char *GREY = "[0.73, 0.73, 0.73, 1]", *WHITE = "[1, 1, 1]";

TEST(LayoutCheck, EachRulePassesItsGoodCaseAndFailsWhenBroken) {
    // A block's grey name in the inventory, measured on its ground lit by a touch's fading marker.
    const std::string lit_name =
        el("panel", "", 0, 0, 200, 100, 0, true, "[0.16, 0.18, 0.22, 1]") + "," +
        measured(el("text", "STICK NE", 30, 41, 41, 7, 1, false, "[0.51, 0.52, 0.6, 1]"), "[0.29, 0.31, 0.35]");
    // Each case names what it shows, the elements of a 200x100 dump, the piece of the single
    // expected report line or null, and the frame kind.
    struct Case {
        const char *what;
        std::string elements;
        const char *failure;  // a piece of the one report line, or null when the dump is sound
        // Most cases are judged as a still frame. The MOVING cases show the rules that ease while
        // the screen moves (small letters, contrast, a fixed bar's button past the edge), and one
        // where 5-point letters still fail.
        layout_check::Frame frame = layout_check::STILL;
    } cases[] = {
        {"text on a panel", el("panel", "", 10, 10, 100, 40, 0, true, BLUE) + "," + el("text", "Play", 20, 20, 40, 20, 1, false),
         nullptr},
        {"text wholly off the screen (scrolled away)", el("text", "Gone", 10, -60, 40, 20, 0, false), nullptr},
        {"text cut by the top edge", el("text", "News", 10, -8, 40, 20, 0, false), "cut by the screen edge"},
        {"icon cut by the right edge", el("icon", "icon 3", 190, 10, 20, 20, 0, false), "cut by the screen edge"},
        {"text wholly under a later panel (hidden)",
         el("text", "Hidden", 20, 20, 40, 20, 0, false) + "," + el("panel", "", 10, 10, 100, 40, 1, true, BLUE), nullptr},
        {"text wholly under two later buttons side by side (hidden)",
         el("text", "Failed", 40, 20, 40, 10, 0, false) + "," + el("button", "You", 10, 10, 52, 40, 1, true, BLUE) + "," +
             el("button", "Quest", 60, 10, 60, 40, 2, true, BLUE),
         nullptr},
        {"text under two later buttons with a gap between them",
         el("text", "Failed", 40, 20, 40, 10, 0, false) + "," + el("button", "You", 10, 10, 45, 40, 1, true, BLUE) + "," +
             el("button", "Quest", 65, 10, 60, 40, 2, true, BLUE),
         "partly covered by button 'You'"},
        {"text past the screen's edge, its part on the screen under a later panel (hidden)",
         el("text", "NEW", -17, 20, 21, 19, 0, false) + "," + el("panel", "picture", 0, 0, 200, 100, 1, true),
         nullptr},
        {"text half under a later button",
         el("text", "Score", 20, 20, 40, 20, 0, false) + "," + el("button", "Next", 40, 10, 100, 40, 1, true, BLUE),
         "partly covered by button 'Next'"},
        {"text half under a see-through panel",
         el("text", "Score", 20, 20, 40, 20, 0, false) + "," + el("panel", "", 40, 10, 100, 40, 1, false, BLUE), nullptr},
        {"two texts overlapping",
         el("text", "World 1", 20, 20, 60, 20, 0, false) + "," + el("text", "% Complete", 50, 30, 60, 20, 1, false),
         "overlaps text '% Complete'"},
        {"a dialog's line over a card's line that its box hides where they meet (only the cover is told)",
         el("text", "Battles Played: 0", 60, 22, 80, 10, 0, false) + "," + el("panel", "", 10, 10, 90, 40, 1, true, BLUE) +
             "," + el("text", "Exit now?", 20, 25, 70, 12, 2, false),
         "partly covered by panel"},
        {"two texts side by side", el("text", "A", 20, 20, 30, 20, 0, false) + "," + el("text", "B", 50, 20, 30, 20, 1, false),
         nullptr},
        {"three lists' empty texts of one look four points apart (read as one sentence)",
         letters(el("text", "No games found.", 2, 74, 90, 13, 0, false), 9.7f) + "," +
             letters(el("text", "No games found.", 96, 74, 90, 13, 1, false), 9.7f),
         "runs into text 'No games found.'"},
        {"the same texts on two lines each, well apart",
         letters(el("text", "No games\\nfound.", 20, 60, 60, 30, 0, false), 9.7f) + "," +
             letters(el("text", "No games\\nfound.", 120, 60, 60, 30, 1, false), 9.7f),
         nullptr},
        {"a title close beside a line of another look",
         letters(el("text", "Games", 2, 74, 60, 13, 0, false), 9.7f) + "," +
             letters(el("text", "No games found.", 65, 74, 105, 13, 1, false, GREY), 9.7f),
         nullptr},
        {"a text with its shadow", el("text", "Title", 20, 20, 60, 20, 0, false, "[0, 0, 0, 0.5]") + "," +
                                       el("text", "Title", 21, 22, 60, 20, 1, false),
         nullptr},
        {"two slanted labels on the ground whose boxes meet",
         world(el("text", "World 1", 20, 20, 60, 30, 0, false)) + "," + world(el("text", "0% Complete", 40, 35, 60, 30, 1, false)),
         nullptr},
        {"a ground label under a flat text", world(el("text", "World 1", 20, 20, 60, 30, 0, false)) + "," +
                                                 el("text", "Battle", 40, 35, 60, 20, 1, false),
         "overlaps text 'Battle'"},
        {"white text on a photo", el("panel", "picture", 10, 10, 100, 40, 0, true, "[0.5, 0.5, 0.5, 1]") + "," +
                                      el("text", "0:05.56", 20, 20, 40, 20, 1, false, "[0.5, 0.5, 0.5, 1]"),
         nullptr},
        {"white icon on a white panel",
         el("panel", "", 10, 10, 100, 40, 0, true) + "," + el("icon", "icon 9", 20, 20, 20, 20, 1, false),
         "contrast of 1.00"},
        {"a white spinner over the dim drawn on a white button (the account signing out)",
         el("button", "Privacy Policy", 10, 10, 100, 40, 0, true) + "," + el("panel", "dim", 0, 0, 200, 100, 1, false, "[0, 0, 0, 0.75]") +
             "," + el("icon", "icon 989", 20, 20, 20, 20, 2, false),
         nullptr},
        {"a white icon under the dim drawn on a white button",
         el("button", "Privacy Policy", 10, 10, 100, 40, 0, true) + "," + el("icon", "icon 9", 20, 20, 20, 20, 1, false) +
             "," + el("panel", "dim", 0, 0, 200, 100, 2, false, "[0, 0, 0, 0.75]"),
         "contrast of 1.00"},
        {"a gold star flying over a gold bar", el("panel", "", 10, 10, 100, 40, 0, true, "[1, 0.77, 0, 1]") + "," +
                                                   flying(el("icon", "icon 516", 20, 20, 20, 20, 1, false, "[0.93, 0.68, 0.1, 1]")),
         nullptr},
        {"a gold star at rest on a gold bar", el("panel", "", 10, 10, 100, 40, 0, true, "[1, 0.77, 0, 1]") + "," +
                                                  el("icon", "icon 516", 20, 20, 20, 20, 1, false, "[0.93, 0.68, 0.1, 1]"),
         "contrast of"},
        {"a flying star cut by the screen's edge", flying(el("icon", "icon 516", -8, 20, 20, 20, 0, false)),
         "cut by the screen edge"},
        {"a counter's grey figure with a coin flying over it (the coin's pixels measured)",
         measured(el("text", "3", 20, 20, 8, 11, 0, false, "[0.45, 0.51, 0.6, 1]"), "[1, 0.8, 0.15]") + "," +
             flying(el("icon", "icon 546", 16, 10, 32, 32, 1, false, "[0.93, 0.68, 0.1, 1]")),
         nullptr},
        {"the same coin come to rest over the figure",
         measured(el("text", "3", 20, 20, 8, 11, 0, false, "[0.45, 0.51, 0.6, 1]"), "[1, 0.8, 0.15]") + "," +
             el("icon", "icon 546", 16, 10, 32, 32, 1, false, "[0.93, 0.68, 0.1, 1]"),
         "contrast of 2.5"},
        {"a white icon on a white panel under a confetti square passing (no body of its own)",
         el("panel", "", 10, 10, 100, 40, 0, true) + "," +
             flying(el("panel", "confetti", 15, 15, 30, 30, 1, false, "[0, 0.53, 1, 1]")) + "," +
             el("icon", "icon 9", 20, 20, 20, 20, 2, false),
         "contrast of 1.00"},
        {"a block's grey name in the inventory under the fading marker of a touch",
         lit_name + "," + flying(el("panel", "touch", 3, -11, 108, 108, 2, false, "[1, 1, 1, 0.18]")),
         nullptr},
        {"the same name on the same lit grey with no marker over it", lit_name, "contrast of 2.25"},
        {"a marker beside the name, not over it",
         lit_name + "," + flying(el("panel", "touch", 80, 0, 108, 100, 2, false, "[1, 1, 1, 0.18]")),
         "contrast of 2.25"},
        {"pale text on a pale panel", el("panel", "", 10, 10, 100, 40, 0, true, "[0.9, 0.9, 0.9, 1]") + "," +
                                          el("text", "Music", 20, 20, 40, 20, 1, false, "[1, 1, 1, 1]"),
         "contrast of"},
        {"faded text over a panel counts as its blend",
         el("panel", "", 10, 10, 100, 40, 0, true, "[0, 0, 0, 1]") + "," +
             el("text", "Faint", 20, 20, 40, 20, 1, false, "[1, 1, 1, 0.15]"),
         "contrast of"},
        {"a label fading with its button as one is judged against it",
         el("button", "Collect", 10, 10, 100, 40, 0, false, "[0.1, 0.3, 0.8, 0.15]") + "," +
             el("text", "Collect", 20, 20, 40, 20, 1, false, "[1, 1, 1, 0.15]"),
         nullptr},
        {"a figure fading with its bar over a frame of the figure's colour is judged against the bar",
         el("panel", "", 0, 0, 200, 100, 0, true, "[0.7, 0.7, 0.7, 1]") + "," +
             el("button", "12%", 10, 10, 100, 40, 1, false, "[1, 1, 1, 0.3]") + "," +
             el("text", "12%", 20, 20, 40, 20, 2, false, "[0.2, 0.2, 0.2, 0.3]"),
         nullptr},
        {"a text fainter than the bar it fades on",
         el("panel", "", 0, 0, 200, 100, 0, true, "[0.7, 0.7, 0.7, 1]") + "," +
             el("button", "12%", 10, 10, 100, 40, 1, false, "[1, 1, 1, 0.9]") + "," +
             el("text", "12%", 20, 20, 40, 20, 2, false, "[0.2, 0.2, 0.2, 0.12]"),
         "contrast of"},
        {"a text drawn whole over a faint body is read on what shows through it",
         el("panel", "", 0, 0, 200, 100, 0, true) + "," + el("button", "Dim", 10, 10, 100, 40, 1, false, "[0, 0, 0, 0.2]") +
             "," + el("text", "Dim", 20, 20, 40, 20, 2, false),
         "contrast of"},
        {"a label fading alone over its solid body",
         el("button", "Collect", 10, 10, 100, 40, 0, true, BLUE) + "," +
             el("text", "Collect", 20, 20, 40, 20, 1, false, "[1, 1, 1, 0.15]"),
         "contrast of"},
        {"white text over its black outline on a white panel", el("panel", "", 10, 10, 100, 40, 0, true) + "," +
                                                                el("text", "Piece", 19, 20, 40, 20, 1, false, "[0, 0, 0, 1]") + "," +
                                                                el("text", "Piece", 20, 20, 40, 20, 2, false),
         nullptr},
        {"white text beside the same words in black on a white panel",
         el("panel", "", 10, 10, 100, 40, 0, true) + "," + el("text", "Piece", 60, 20, 40, 20, 1, false, "[0, 0, 0, 1]") +
             "," + el("text", "Piece", 15, 20, 40, 20, 2, false),
         "contrast of 1.00"},
        {"a button's label inside its body", el("button", "Terms of Use", 10, 10, 100, 60, 0, true, BLUE) + "," +
                                                 el("text", "Terms of Use", 14, 34, 92, 12, 1, false),
         nullptr},
        {"a button's label running past both sides of its body",
         el("button", "Privacy Policy", 50, 10, 96, 60, 0, true, BLUE) + "," +
             el("text", "Privacy Policy", 48, 34, 100, 12, 1, false),
         "runs past its button 'Privacy Policy'"},
        {"a label over a faded-out button of the same words", el("button", "5q", 50, 20, 100, 30, 0, true, "[1, 1, 1, 0]") + "," +
                                                                el("button", "5q", 10, 10, 180, 30, 1, true, BLUE) + "," +
                                                                el("text", "5q", 90, 18, 20, 14, 2, false),
         nullptr},
        {"the same words elsewhere are no label", el("button", "Play", 10, 10, 40, 30, 0, true, BLUE) + "," +
                                                      el("text", "Play", 100, 60, 60, 12, 1, false),
         nullptr},
        {"a light label on a box lid's dark plate", world(el("panel", "label plate", 20, 20, 80, 16, 0, true, "[0.11, 0.32, 0.13, 1]")) +
                                                        "," + world(el("text", "Tilly", 24, 22, 70, 12, 1, false)),
         nullptr},
        {"a light label on a light plate", world(el("panel", "label plate", 20, 20, 80, 16, 0, true, "[0.76, 1, 0.47, 1]")) +
                                               "," + world(el("text", "Tilly", 24, 22, 70, 12, 1, false)),
         "contrast of"},
        {"letters tall enough to read", letters(el("text", "Ends in 3h", 20, 20, 60, 10, 0, false), 7.1f), nullptr},
        {"letters too small to read on a still screen", letters(el("text", "Notify next", 20, 20, 40, 9, 0, false), 6.6f),
         "too small to read: letters 6.6 points tall"},
        {"the same letters passing by in a moving frame", letters(el("text", "Notify next", 20, 20, 40, 9, 0, false), 6.6f),
         nullptr, layout_check::MOVING},
        {"letters too small to read even in passing", letters(el("text", "Notify next", 20, 20, 40, 7, 0, false), 5),
         "too small to read: letters 5.0 points tall", layout_check::MOVING},
        {"a text seen edge-on is not read", world(letters(el("text", "Long Way", 20, 20, 30, 30, 0, false), 0.2f)),
         nullptr},
        {"grey text on the white measured behind it", measured(el("text", "Exit now?", 20, 20, 60, 12, 0, false, GREY), WHITE),
         "contrast of 1.9"},
        {"dark grey text on the white measured behind it",
         measured(el("text", "Exit now?", 20, 20, 60, 12, 0, false, "[0.35, 0.35, 0.35, 1]"), WHITE), nullptr},
        {"the measured pixels hold, not the body under the text",
         el("panel", "", 10, 10, 100, 40, 0, true, "[0.1, 0.1, 0.1, 1]") + "," +
             measured(el("text", "Exit now?", 20, 20, 60, 12, 1, false, GREY), WHITE),
         "contrast of 1.9"},
        {"grey text on white passing by in a moving frame",
         measured(el("text", "Exit now?", 20, 20, 60, 12, 0, false, GREY), WHITE), nullptr, layout_check::MOVING},
        {"half-faded dark text counts as its blend with what lies behind",
         measured(el("text", "Faint", 20, 20, 40, 12, 0, false, "[0, 0, 0, 0.27]"), WHITE), "contrast of 1.9"},
        {"grey text over its black shadow on white",
         measured(el("text", "Title", 20, 21, 60, 12, 0, false, "[0, 0, 0, 1]"), WHITE) + "," +
             measured(el("text", "Title", 20, 20, 60, 12, 1, false, GREY), WHITE),
         nullptr},
        {"grey text on white under the dim behind a dialog",
         measured(el("text", "Exit now?", 20, 20, 60, 12, 0, false, GREY), WHITE) + "," +
             el("panel", "", 0, 0, 200, 100, 1, false, "[0, 0, 0, 0.5]"),
         nullptr},
        {"the faint label of a button shown inactive",
         el("button", "Publish", 10, 10, 100, 40, 0, false, "[1, 1, 1, 0.4]") + "," +
             measured(el("text", "Publish", 20, 20, 60, 12, 1, false, "[0.45, 0.51, 0.6, 0.4]"), "[0.4, 0.67, 0.84]"),
         nullptr},
        {"the same label of a button drawn inert at rest is read",
         inert(el("button", "Publish", 10, 10, 100, 40, 0, false, "[1, 1, 1, 0.4]")) + "," +
             inert(measured(el("text", "Publish", 20, 20, 60, 12, 1, false, "[0.45, 0.51, 0.6, 0.4]"), "[0.4, 0.67, 0.84]")),
         "contrast of"},
        {"an inert button's label drawn whole on its faint body",
         inert(el("button", "Publish", 10, 10, 100, 40, 0, false, "[0.1, 0.3, 0.8, 0.4]")) + "," +
             inert(measured(el("text", "Publish", 20, 20, 60, 12, 1, false, "[0.1, 0.15, 0.3, 1]"), "[0.4, 0.67, 0.84]")),
         nullptr},
        {"a light label nearly whole resting at the band's edge beside a bar is read",
         fixed(el("button", "Quest", 0, 80, 200, 20, 1, true, BLUE)) + "," +
             measured(el("text", "0% Complete", 20, 70, 60, 9, 0, false, "[1, 1, 1, 0.92]"), "[0, 0.72, 1]"),
         "contrast of"},
        {"a text faded beside a bar as it scrolls under it",
         fixed(el("button", "Quest", 0, 80, 200, 20, 1, true, BLUE)) + "," +
             measured(el("text", "Stars: 0", 20, 70, 60, 9, 0, false, "[1, 1, 1, 0.3]"), "[0.55, 0.41, 0.47]"),
         nullptr},
        {"a text faded at the band's edge beside the bar's buttons, not under them",
         fixed(el("button", "Quest", 120, 0, 60, 20, 1, true, BLUE)) + "," +
             measured(el("text", "Bonus", 20, 26, 40, 9, 0, false, "[1, 1, 1, 0.3]"), "[0.55, 0.41, 0.47]"),
         nullptr},
        {"a line fading with the see-through button under it",
         el("button", "", 10, 40, 60, 30, 1, false, "[0.1, 0.5, 0.75, 0.44]") + "," +
             measured(el("text", "Failed", 20, 30, 40, 9, 0, false, "[1, 1, 1, 0.33]"), "[0.17, 0.49, 0.62]"),
         nullptr},
        {"a faded line far over its button",
         el("button", "", 10, 60, 60, 30, 1, false, "[0.1, 0.5, 0.75, 0.44]") + "," +
             measured(el("text", "Failed", 20, 30, 40, 9, 0, false, "[1, 1, 1, 0.33]"), "[0.17, 0.49, 0.62]"),
         "contrast of"},
        {"a text faded at the screen's bottom edge",
         measured(el("text", "Your Progress", 20, 80, 80, 15, 0, false, "[1, 1, 1, 0.3]"), "[0.1, 0.08, 0.1]"), nullptr},
        {"the same faded text away from the edge",
         measured(el("text", "Your Progress", 20, 40, 80, 15, 0, false, "[1, 1, 1, 0.3]"), "[0.1, 0.08, 0.1]"),
         "contrast of"},
        {"the same faded text away from the bar",
         fixed(el("button", "Quest", 0, 80, 200, 20, 1, true, BLUE)) + "," +
             measured(el("text", "Stars: 0", 20, 30, 60, 9, 0, false, "[1, 1, 1, 0.3]"), "[0.55, 0.41, 0.47]"),
         "contrast of"},
        {"a card's line half under a dialog drawn later: the cover is told, not its pixels",
         measured(el("text", "Battles Played: 0", 20, 20, 90, 12, 0, false), WHITE) + "," +
             el("button", "Exit now?", 60, 10, 100, 40, 1, true),
         "partly covered by button"},
        {"white on the menu's light blue ground",
         measured(el("text", "Make new games", 20, 20, 90, 12, 0, false), "[0, 0.72, 1]"), "contrast of 2.2"},
        {"white on the light blue ringed in its deep shade",
         ringed(measured(el("text", "Make new games", 20, 20, 90, 12, 0, false), "[0, 0.72, 1]"), "[0, 0.27, 0.38, 1]"),
         nullptr},
        {"white on the light blue ringed in its deep shade a point wide",
         ring_width(ringed(measured(el("text", "Make new games", 20, 20, 90, 12, 0, false), "[0, 0.72, 1]"), "[0, 0.27, 0.38, 1]"), 1),
         nullptr},
        {"the same ring half a point wide, blurred into the letters' edges",
         ring_width(ringed(measured(el("text", "Make new games", 20, 20, 90, 12, 0, false), "[0, 0.72, 1]"), "[0, 0.27, 0.38, 1]"), 0.5f),
         "contrast of 2.2"},
        {"white on the light blue ringed in a blue too light for white",
         ringed(measured(el("text", "Make new games", 20, 20, 90, 12, 0, false), "[0, 0.72, 1]"), "[0.5, 0.85, 1, 1]"),
         "contrast of"},
        {"a softer white on its deep ring, measured at the ring's edge",
         ringed(measured(el("text", "Offline", 20, 20, 50, 12, 0, false, "[1, 1, 1, 0.5]"), "[0, 0.5, 0.69]"),
                "[0, 0.27, 0.38, 1]"),
         nullptr},
        {"a heading and its ring faded a little at a band's edge, the ring still dark on the cyan",
         ring_width(ringed(measured(el("text", "Challenges", 20, 20, 60, 11, 0, false, "[1, 1, 1, 0.95]"), "[0, 0.7, 0.87]"),
                           "[0, 0.32, 0.38, 0.95]"),
                    1),
         nullptr},
        {"the same heading ringed in a faded shade too light for white",
         ring_width(ringed(measured(el("text", "Challenges", 20, 20, 60, 11, 0, false, "[1, 1, 1, 0.95]"), "[0, 0.7, 0.87]"),
                           "[0.4, 0.8, 0.95, 0.95]"),
                    1),
         "contrast of"},
        {"white on the light blue with its ring half faded",
         ringed(measured(el("text", "Make new games", 20, 20, 90, 12, 0, false), "[0, 0.72, 1]"), "[0, 0.27, 0.38, 0.5]"),
         "contrast of"},
        {"a ringed light label on a light plate, on a screen in motion",
         world(el("panel", "label plate", 20, 20, 80, 16, 0, true, "[0.76, 1, 0.47, 1]")) + "," +
             world(ringed(el("text", "Tilly", 24, 22, 70, 12, 1, false), "[0.11, 0.32, 0.13, 1]")),
         nullptr, layout_check::MOVING},
        {"brown across a bar's fill edge is read on each ground, the fill's deep gold the worst",
         on_grounds(measured(el("text", "52.5%", 20, 20, 54, 14, 0, false, "[0.6, 0.33, 0, 1]"), "[0.82, 0.69, 0.54]"),
                    "[[1, 1, 1, 0.22], [1, 0.77, 0, 0.19], [0.86, 0.66, 0, 0.13]]"),
         "contrast of 2.6"},
        {"a deeper brown reads on each of them, whatever blend of ink and ground lies far from its ink",
         on_grounds(measured(el("text", "52.5%", 20, 20, 54, 14, 0, false, "[0.45, 0.25, 0, 1]"), "[0.6, 0.5, 0.3]"),
                    "[[1, 1, 1, 0.22], [1, 0.77, 0, 0.19], [0.86, 0.66, 0, 0.13]]"),
         nullptr},
        {"white across two grounds ringed in a deep shade",
         ringed(on_grounds(measured(el("text", "Quest", 20, 20, 54, 14, 0, false), "[0, 0.72, 1]"),
                           "[[0, 0.72, 1, 0.3], [0.76, 1, 0.47, 0.2]]"),
                "[0, 0.27, 0.38, 1]"),
         nullptr},
        {"a bar's button past the screen's side (the bar laid out for the window before a turn)",
         fixed(el("button", "Copy", 170, 70, 60, 30, 0, true, BLUE)), "button 'Copy' [170 70 60 30] is cut by the screen edge"},
        {"a bar's button whole at the screen's edge", fixed(el("button", "Share", 140, 70, 60, 30, 0, true, BLUE)), nullptr},
        {"a bar's button past the side as it slides in", fixed(el("button", "Copy", 170, 70, 60, 30, 0, true, BLUE)), nullptr,
         layout_check::MOVING},
        {"a list's row past the bottom (scrolled, no bar's)", el("button", "Row", 10, 80, 100, 40, 0, true, BLUE), nullptr},
        {"a bar's button faded out past the side", fixed(el("button", "Copy", 170, 70, 60, 30, 0, true, "[0.1, 0.3, 0.8, 0.05]")),
         nullptr},
        {"fading text (alpha below a tenth) is not shown",
         el("text", "Fading", -10, 20, 40, 20, 0, false, "[1, 1, 1, 0.05]"), nullptr},
    };
    // Each case becomes a 200x100 dump and is checked with its frame kind. A sound case must give
    // no report at all; a broken one exactly one.
    for (const Case &c : cases) {
        std::vector<std::string> failures = layout_check::check(dump(c.elements), c.frame);
        if (!c.failure) {
            EXPECT_TRUE(failures.empty()) << c.what << ":\n" << layout_check::join(failures);
            continue;
        }
        // ASSERT stops the case before failures[0] is read when the count is wrong, and the
        // message lists every report that came out.
        ASSERT_EQ(failures.size(), 1u) << c.what << ":\n" << layout_check::join(failures);
        EXPECT_NE(failures[0].find(c.failure), std::string::npos) << c.what << ": " << failures[0];
        // rfind from position 0 only matches at the start, so this checks that the report begins
        // with "hand: ", the source given to parse.
        EXPECT_EQ(failures[0].rfind("hand: ", 0), 0u) << "the report names the screen: " << failures[0];
    }
}

// The whole report line: source, kind, quoted text, rectangle as x y w h, the rule, and the screen
// size. At x 180 with width 40 the text ends at 220, past the 200-wide screen.
TEST(LayoutCheck, AReportNamesTheScreenTheElementItsRectangleAndTheRule) {
    std::vector<std::string> f = layout_check::check(dump(el("text", "Level 3", 180, 40, 40, 20, 0, false)));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], "hand: text 'Level 3' [180 40 40 20] is cut by the screen edge (200x100)");
}

// Three damaged inputs, each refused: a screen of one number, text that is not JSON, and an
// element with only a kind.
TEST(LayoutCheck, ADamagedDumpIsRefused) {
    Dump d;
    std::string error;
    EXPECT_FALSE(layout_check::parse("{\"screen\": [1]}", "x", &d, &error));
    EXPECT_FALSE(layout_check::parse("nonsense", "x", &d, &error));
    EXPECT_FALSE(layout_check::parse("{\"screen\": [2, 2], \"elements\": [{\"kind\": \"text\"}]}", "x", &d, &error));
    // The error left by the last refusal begins with the source name "x" and a colon, so it can be
    // traced to the dump it came from.
    EXPECT_NE(error.find("x:"), std::string::npos);
}

}  // namespace
