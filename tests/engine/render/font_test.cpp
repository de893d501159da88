// Text measuring, drawing, alignment and wrapping over the built-in glyph tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/batch.h"
#include "engine/render/font.h"

namespace {

const float WHITE[3] = {1, 1, 1};

class Fonts : public ::testing::Test {
  protected:
    void SetUp() override {
        font_init();
        render_reset_batches();
    }
    void TearDown() override { font_select(0); }
};

float advance(char c) { return font_letters.glyphs[(unsigned char)c].advance; }

TEST_F(Fonts, TellingRowsKeepTheirPlaces) {
    const Glyph &a = font_letters.glyphs[(unsigned char)'A'];
    EXPECT_FLOAT_EQ(a.left_u, 1324 / 2048.0f);
    EXPECT_FLOAT_EQ(a.top_v, 1106 / 2048.0f);
    EXPECT_FLOAT_EQ(a.width, 50 / 78.0f);
    EXPECT_FLOAT_EQ(a.y_offset, 33 / 78.0f - 0.35f);
    EXPECT_FLOAT_EQ(a.advance, 49 / 78.0f);
    EXPECT_FLOAT_EQ(font_letters.glyphs[(unsigned char)'g'].height, 58 / 78.0f);
    EXPECT_FLOAT_EQ(font_letters.glyphs[(unsigned char)' '].advance, 14 / 78.0f);
    EXPECT_FLOAT_EQ(font_text_width("A", 1, 1), 50 / 78.0f);
}

TEST_F(Fonts, LetterTableRectanglesDoNotOverlapAndStayInTheirArea) {
    int defined = 0;
    for (int a = 0; a < 256; a++) {
        const int16_t *r = letter_glyph_table[a];
        if (!r[2] && !r[3] && !r[6]) continue;
        defined++;
        EXPECT_TRUE((a >= 32 && a <= 126) || a == LETTER_MARK) << a;
        EXPECT_GE(r[0], 0);
        EXPECT_GE(r[1], 0);
        EXPECT_LE(r[0] + r[2], 1024) << a;
        EXPECT_LE(r[1] + r[3], 256) << a;
        for (int b = a + 1; b < 256; b++) {
            const int16_t *s = letter_glyph_table[b];
            if (!s[2] || !s[3]) continue;
            bool overlap = r[0] < s[0] + s[2] && s[0] < r[0] + r[2] && r[1] < s[1] + s[3] && s[1] < r[1] + r[3];
            EXPECT_FALSE(overlap) << (char)a << " and " << (char)b;
        }
    }
    EXPECT_EQ(defined, 96);  // the 95 printable characters and the mark
}

TEST_F(Fonts, IconGlyphs) {
    const Glyph &up = font_letters.glyphs[22], &down = font_letters.glyphs[23];
    EXPECT_FLOAT_EQ(up.top_v, down.bottom_v);
    EXPECT_FLOAT_EQ(up.bottom_v, down.top_v);
    const Glyph &left = font_letters.glyphs[24], &right = font_letters.glyphs[25];
    EXPECT_FLOAT_EQ(left.left_u, right.right_u);
    EXPECT_FLOAT_EQ(left.advance, 25 / 78.0f);
    const Glyph &gem = font_letters.glyphs[31];
    EXPECT_FLOAT_EQ(gem.left_u, 1666 / 2048.0f);
    EXPECT_FLOAT_EQ(gem.x_offset, 5 / 78.0f);
    EXPECT_FLOAT_EQ(gem.y_offset, 5 / 78.0f);  // icon offsets are not shifted by -0.35
}

TEST_F(Fonts, DigitFonts) {
    const Glyph &zero = font_digits.glyphs[(unsigned char)'0'], &one = font_digits.glyphs[(unsigned char)'1'];
    EXPECT_FLOAT_EQ(zero.left_u, 1026 / 2048.0f);
    EXPECT_FLOAT_EQ(one.left_u, 1076 / 2048.0f);
    EXPECT_FLOAT_EQ(zero.width, 1.2f);
    EXPECT_FLOAT_EQ(zero.height, 1.5f);
    EXPECT_FLOAT_EQ(zero.advance, 34 * 0.025f);
    const Glyph &dot = font_digits.glyphs[(unsigned char)'.'], &comma = font_digits.glyphs[(unsigned char)','];
    EXPECT_FLOAT_EQ(dot.left_u, 1526 / 2048.0f);
    EXPECT_FLOAT_EQ(dot.advance, 17 * 0.025f);
    EXPECT_FLOAT_EQ(dot.x_offset, 0.075f);
    EXPECT_FLOAT_EQ(comma.left_u, 1553 / 2048.0f);
    EXPECT_FLOAT_EQ(comma.y_offset, 0.15f);
    EXPECT_FLOAT_EQ(font_digits.glyphs[(unsigned char)' '].left_u, 1609 / 2048.0f);
    EXPECT_FLOAT_EQ(font_digits_alt.glyphs[(unsigned char)'7'].top_v, 1346 / 2048.0f);
    EXPECT_FLOAT_EQ(font_digits_alt.glyphs[(unsigned char)'7'].bottom_v, 1406 / 2048.0f);
    EXPECT_FLOAT_EQ(font_digits.glyphs[(unsigned char)'A'].advance, 0);

    font_select(1);
    EXPECT_EQ(current_font, &font_digits);
    font_select(2);
    EXPECT_EQ(current_font, &font_digits_alt);
    font_select(0);
    EXPECT_EQ(current_font, &font_letters);
    font_select(1);
    font_select(7);
    EXPECT_EQ(current_font, &font_letters);
}

TEST_F(Fonts, SizeOfMultiLineText) {
    float w, h;
    font_text_size("AB\n", 3, 2, &w, &h);  // last line empty: measured as 0
    EXPECT_FLOAT_EQ(w, (advance('A') + advance('B')) * 2);
    EXPECT_FLOAT_EQ(h, 2 * 2.1f);
    font_text_size("x", 0, 3, &w, &h);
    EXPECT_FLOAT_EQ(w, 0);
    EXPECT_FLOAT_EQ(h, 3);
    font_text_size("A\nAAA", 5, 1, &w, &h);
    EXPECT_FLOAT_EQ(w, font_text_width("AAA", 3, 1));
}

// A character the letter font has no letter for shows as one mark (a hollow box) and takes its
// room: a letter of another script or an emoji whatever its UTF-8 bytes, a stray byte, the few
// ASCII signs without a letter. Reviewers' reasons in Hebrew or Arabic read as blank gaps. The
// digit fonts draw their figures alone, as before.
TEST_F(Fonts, ACharacterWithoutALetterShowsAsOneMark) {
    const Glyph &mark = font_letters.glyphs[LETTER_MARK];
    ASSERT_GT(mark.advance, 0);
    ASSERT_GT(mark.width, 0);
    ASSERT_GT(mark.height, 0.8f * font_letters.glyphs[(unsigned char)'H'].height) << "as tall as a capital";
    struct Case {
        const char *text;
        int marks;  // between the two A's
    } cases[] = {
        {"A\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d" "A", 4},  // Hebrew
        {"A\xd9\x85\xd8\xb1" "A", 2},              // Arabic
        {"A\xf0\x9f\x8e\xb2" "A", 1},                  // an emoji of four bytes
        {"A\xe2\x82\xac" "A", 1},                      // the euro sign
        {"A\xc8" "A", 1},                            // a lead byte cut short
        {"A\x80\x80" "A", 2},                        // stray continuation bytes
        {"A\x7f" "A", 1},  // the mark's own byte
        {"AA", 0},
    };
    for (const Case &c : cases) {
        float expected = advance('A') + c.marks * mark.advance + font_letters.glyphs[(unsigned char)'A'].width;
        EXPECT_NEAR(font_text_width(c.text, -1, 1), expected, 1e-5) << c.text;
        float w, h;
        font_text_size(c.text, -1, 1, &w, &h);
        EXPECT_NEAR(w, expected, 1e-5) << c.text;
        // One quad a byte; the marks are drawn, the further bytes of a character are not.
        render_reset_batches();
        float pos[3] = {0, 0, 0};
        font_draw_text(c.text, -1, 0, 0, 0, 0, pos, WHITE, 10, 1);
        size_t bytes = strlen(c.text);
        ASSERT_EQ(textured_batch.count, (int)(bytes * 54)) << c.text;
        int drawn = 0;
        for (size_t i = 0; i < bytes; i++) {
            const float *v = textured_batch.data + i * 54;
            drawn += v[0] != v[9];
        }
        EXPECT_EQ(drawn, 2 + c.marks) << c.text;
    }
    // A text that ends in a character of several bytes ends at its mark.
    EXPECT_NEAR(font_text_width("\xd7\xa9", -1, 1), mark.width, 1e-5);
    // The digit fonts keep a byte without a figure empty.
    font_select(1);
    EXPECT_FLOAT_EQ(font_text_width("1\xd7\xa9", -1, 1), font_digits.glyphs[(unsigned char)'1'].advance);
}

// Every printable ASCII character has a letter of its own, the signs of plain text from outside
// (a review's reason, a title) among them, never the mark.
TEST_F(Fonts, EveryPrintableAsciiCharacterHasItsOwnLetter) {
    const Glyph &mark = font_letters.glyphs[LETTER_MARK];
    for (int c = 33; c <= 126; c++) {
        const Glyph &g = font_letters.glyphs[c];
        SCOPED_TRACE(std::string(1, (char)c));
        EXPECT_GT(g.advance, 0);
        EXPECT_GT(g.width, 0);
        EXPECT_FALSE(g.left_u == mark.left_u && g.top_v == mark.top_v) << "drawn as the mark";
        char text[4] = {'A', (char)c, 'A', 0};
        EXPECT_NEAR(font_text_width(text, -1, 1), advance('A') + g.advance + font_letters.glyphs[(unsigned char)'A'].width, 1e-5);
    }
}

// A word of characters of several bytes wider than a line is broken between characters, never
// inside one (which would show two stray marks for one character).
TEST_F(Fonts, WrapKeepsACharacterOfSeveralBytesWhole) {
    std::string word;
    for (int i = 0; i < 12; i++) word += "\xd7\xa9";
    std::vector<char> text(word.begin(), word.end());
    text.resize(text.size() + 16, 0);
    float mark = font_letters.glyphs[LETTER_MARK].advance;
    int lines = font_wrap_text(text.data(), text.size(), 1, 4.5f * mark);
    EXPECT_EQ(lines, 3);
    for (const char *line = text.data(); line;) {
        const char *end = strchr(line, '\n');
        size_t n = end ? (size_t)(end - line) : strlen(line);
        EXPECT_EQ(n % 2, 0u) << "a line holds whole characters";
        EXPECT_EQ((unsigned char)line[0], 0xd7) << "a line starts with a character's first byte";
        line = end ? end + 1 : nullptr;
    }
}

// Every line of a centred or right-aligned text is aligned on its own: a short first line over a
// long second one, each line's own width measured as a one-line text.
TEST_F(Fonts, EachLineOfAnAlignedTextIsAlignedOnItsOwn) {
    const char *text = "AB\nWWWW";
    float W, H, first, second;
    font_text_size(text, 8, 10, &W, &H);
    font_text_size("AB", 2, 10, &first, &H);
    font_text_size("WWWW", 4, 10, &second, &H);
    ASSERT_LT(first, second);
    const Glyph &A = font_letters.glyphs[(unsigned char)'A'], &Wg = font_letters.glyphs[(unsigned char)'W'];
    float pos[3] = {100, 50, 0.5f};
    struct Case {
        int halign;
        float first_left, second_left;  // where each line's pen starts
    } cases[] = {
        {0, 100, 100},
        {1, 100 - first / 2, 100 - second / 2},
        {2, 100 - first, 100 - second},
    };
    for (const Case &c : cases) {
        render_reset_batches();
        float ret = font_draw_text(text, -1, 0, c.halign, 0, 0, pos, WHITE, 10, 1);
        EXPECT_FLOAT_EQ(ret, W);
        ASSERT_EQ(textured_batch.count, 6 * 54);
        // second vertex of a glyph quad is its top-left corner
        EXPECT_FLOAT_EQ(textured_batch.data[9], c.first_left + A.x_offset * 10) << c.halign;
        EXPECT_FLOAT_EQ(textured_batch.data[10], 50 + A.y_offset * 10);
        const float *third = textured_batch.data + 2 * 54;
        EXPECT_FLOAT_EQ(third[9], c.second_left + Wg.x_offset * 10) << c.halign;
        EXPECT_FLOAT_EQ(third[10], 50 + 11 + Wg.y_offset * 10);
        EXPECT_FLOAT_EQ(third[11], 0.5f);
    }
    render_reset_batches();
    font_draw_text(text, -1, 0, 1, 0, 1, pos, WHITE, 10, 1);  // y up: the next line is higher
    EXPECT_FLOAT_EQ(textured_batch.data[2 * 54 + 10], 50 - 11 - Wg.y_offset * 10);
}

TEST_F(Fonts, AlignmentAndFrontFacing) {
    float pos[3] = {0, 0, 0};
    float W = font_text_width("A", 1, 10);
    font_draw_text("A", 1, 0, 2, 2, 0, pos, WHITE, 10, 1);  // right, bottom
    const Glyph &A = font_letters.glyphs[(unsigned char)'A'];
    EXPECT_FLOAT_EQ(textured_batch.data[9], -W + A.x_offset * 10);
    EXPECT_FLOAT_EQ(textured_batch.data[10], -10 + A.y_offset * 10);
    const float *v = textured_batch.data;
    float area = (v[9] - v[0]) * (v[19] - v[1]) - (v[10] - v[1]) * (v[18] - v[0]);
    EXPECT_LT(area, 0);  // clockwise on the y-down screen: front-facing
}

TEST_F(Fonts, CursorAfterText) {
    float pos[3] = {0, 0, 0};
    font_draw_text("A", 1, 1, 0, 0, 0, pos, WHITE, 8, 1);
    ASSERT_EQ(textured_batch.count, 2 * 54);
    const float *c = textured_batch.data + 54;
    EXPECT_FLOAT_EQ(c[9], advance('A') * 8);        // left at the pen
    EXPECT_FLOAT_EQ(c[0], advance('A') * 8 + 1);    // size / 8 wide
    EXPECT_FLOAT_EQ(c[10], -0.2f * 8);
    EXPECT_FLOAT_EQ(c[19], 1.2f * 8);
}

TEST_F(Fonts, Text3dIsRotatedAndMoved) {
    float local[3] = {0, 0, 0}, offset[3] = {5, 6, 7}, quarter_y[4] = {0, sqrtf(0.5f), 0, sqrtf(0.5f)};
    font_draw_text_3d("A", 1, 0, 0, 0, local, offset, quarter_y, 1, 1, WHITE);
    ASSERT_EQ(textured_batch.count, 54);
    const Glyph &A = font_letters.glyphs[(unsigned char)'A'];
    // (x, y, 0) turned a quarter about y: (0, y, -x)
    const float *v = textured_batch.data + 9;  // top-left
    EXPECT_NEAR(v[0], 5, 1e-5);
    EXPECT_NEAR(v[1], 6 - A.y_offset, 1e-5);
    EXPECT_NEAR(v[2], 7 - A.x_offset, 1e-5);
}

TEST_F(Fonts, WrapTwoWordsOnePerLine) {
    char text[] = "abcd efgh";
    float size = 10;
    float word = font_text_width("abcd ", 5, size);
    EXPECT_EQ(font_wrap_text(text, sizeof text, size, word), 2);
    EXPECT_STREQ(text, "abcd\nefgh");
}

TEST_F(Fonts, WrapCases) {
    struct Case {
        const char *in;
        float width;  // in units of the advance of 'a' at size 1
        const char *out;
        int lines;
    } cases[] = {
        {"", 3, "", 1},
        {"aa aa aa", 100, "aa aa aa", 1},
        {"aa aa aa", 5.5f, "aa aa\naa", 2},
        {"aa\naa", 100, "aa\naa", 2},
        // a word wider than the line is cut before the letter that would run over, keeping
        // every byte (a game's description of one long word ran into the card's picture)
        {"aaaaaaa", 3.5f, "aaa\naaa\na", 3},
        {"aa aaaaaaa", 3.5f, "aa\naaa\naaa\na", 4},
        {"a", 0.5f, "a", 1},
    };
    for (const Case &c : cases) {
        std::vector<char> buffer(strlen(c.in) + 8, 0);
        memcpy(buffer.data(), c.in, strlen(c.in));
        float unit = advance('a');
        int lines = font_wrap_text(buffer.data(), buffer.size(), 1, c.width * unit);
        EXPECT_EQ(lines, c.lines) << c.in;
        EXPECT_STREQ(buffer.data(), c.out) << c.in;
    }
    // A full buffer has no room for a break inside a word: the word runs on whole.
    char full[] = "aaaaaaa aa";
    font_wrap_text(full, sizeof full, 1, 3.5f * advance('a'));
    EXPECT_STREQ(full, "aaaaaaa\naa");
    char tiny[] = "aa aa";
    EXPECT_EQ(font_wrap_text(tiny, sizeof tiny, 10, 9.9f), 1);  // limit below the size: untouched
    EXPECT_STREQ(tiny, "aa aa");
}

// A wrapped text cut to its first lines ends the last kept one in "..." within the width, taking
// whole characters and the spaces before the dots off its end; the last lines are kept whole.
TEST_F(Fonts, KeepLinesCases) {
    float dots = font_text_width("...", 3, 1);
    struct Case {
        const char *in;
        int lines, last;
        float width;  // beyond the dots, in units of the advance of 'b' at size 1
        const char *out;
        int kept;
    } cases[] = {
        {"aa\nbb", 2, 0, 100, "aa\nbb", 2},        // fits: untouched
        {"aa\nbb\ncc", 2, 0, 100, "aa\nbb...", 2},  // room for the dots
        {"aa\nbbbb\ncc", 2, 0, 2.2f, "aa\nbb...", 2},  // characters give way to them
        {"aa\nbb bb\ncc", 2, 0, 2.5f, "aa\nbb...", 2},  // and the space before them
        {"aa\nbb\ncc", 1, 0, 100, "aa...", 1},
        {"aa\nbb\ncc", 0, 0, 100, "aa...", 1},  // at least a line
        {"aa\nbb\ncc", 2, 1, 100, "bb\ncc", 2},   // the last lines, whole
    };
    for (const Case &c : cases) {
        char text[32];
        snprintf(text, sizeof text, "%s", c.in);
        int kept = font_keep_lines(text, sizeof text, 1, dots + c.width * advance('b'), c.lines, c.last);
        EXPECT_EQ(kept, c.kept) << c.in;
        EXPECT_STREQ(text, c.out) << c.in << " " << c.lines;
    }
    // A buffer with no room for the dots after the kept line gives up characters to them.
    char full[] = "aa\nbb\ncc";
    font_keep_lines(full, 5, 1, 100, 1, 0);
    EXPECT_STREQ(full, "a...");
}

// A line cut to its width with "..." stands within that width as drawn: the dots follow its last
// letter's whole advance, not its ink (a long level name ran past its tile's strip by the gap).
TEST_F(Fonts, ACutLineStandsWithinItsWidth) {
    for (const char *text : {"Qmai9vo4ulbqfyls", "R26tqb07f3mvd2rr", "bbbbbbbbbbbb", "Wide words here"})
        for (float width = 4; width < 12; width += 0.05f) {
            char line[48];
            snprintf(line, sizeof line, "%s", text);
            font_cut_line(line, sizeof line, 1, width);
            EXPECT_LE(font_text_width(line, -1, 1), width) << text << " cut to " << width << ": " << line;
        }
}

}  // namespace
