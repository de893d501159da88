// The on-screen keyboard driven by touches: automatic shift, the number pad, key repeat,
// placeholders, layouts, the variable scope key and the e-mail and password sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"

namespace {

class Keyboard : public ::testing::Test {
protected:
    char buffer[32] = {};
    int length = 0;
    void SetUp() override {
        screen_width = 400;
        screen_height = 800;
        large_screen = 0;
        ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_bottom = 0;
        tick_count = 0;
        keyboard_init();
    }
    void TearDown() override { keyboard_close(); }

    const KeyboardKey *key(int code) {
        for (int i = 0; i < keyboard_key_count; i++)
            if (keyboard_keys[i].code == code) return &keyboard_keys[i];
        return nullptr;
    }
    // One tick of the first touch at the centre of a key.
    int touch(int code, bool down, bool pressed) {
        const KeyboardKey *k = key(code);
        EXPECT_NE(k, nullptr) << code;
        if (!k) return 0;
        touch_x = (k->x0 + k->x1) / 2;
        touch_y = (k->y0 + k->y1) / 2;
        touch_down = down;
        touch_pressed = pressed;
        int ok = keyboard_handle_touch();
        tick_count++;
        return ok;
    }
    int tap(int code) {
        touch(code, true, true);
        return touch(code, false, false);
    }
    void type(const char *keys) {
        for (const char *p = keys; *p; p++) {
            int c = *p;
            if (c == ' ') c = KEY_SPACE;
            else if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
            tap(c);
        }
    }
    void open_text(int kind, int maximum = 16, const char *placeholder = nullptr) {
        keyboard_open(kind);
        keyboard_set_text_target(buffer, &length, maximum, placeholder);
    }
};

TEST_F(Keyboard, AutomaticShiftCapitalisesWordsAndSentences) {
    open_text(1);
    type("my game");
    EXPECT_STREQ(buffer, "My Game");
    keyboard_close();
    memset(buffer, 0, sizeof buffer);
    length = 0;
    open_text(4, 30);
    type("hi. there");
    EXPECT_STREQ(buffer, "Hi. There");
    // Shift can be toggled by hand for one letter.
    tap(KEY_SHIFT);
    type("x");
    EXPECT_STREQ(buffer, "Hi. ThereX");
}

TEST_F(Keyboard, NumberPadEditsTheValueThroughItsText) {
    struct Case {
        const char *keys;
        const char *text;
        float value;
    } cases[] = {{"05", "5", 5}, {"-07", "-7", -7}, {"1..", "1.", 1}, {"2.5+", "3.5", 3.5f}, {"7b", "", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        memset(buffer, 0, sizeof buffer);
        length = 0;
        float v = 0;
        keyboard_open(7);
        keyboard_set_number_target(&v, buffer, &length, sizeof buffer);
        for (const char *p = c.keys; *p; p++)
            tap(*p == '+' ? (int)KEY_PLUS : *p == 'b' ? (int)KEY_BACKSPACE : *p);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_FLOAT_EQ(v, c.value);
        keyboard_close();
    }
    // OK on -0 stores +0.
    memset(buffer, 0, sizeof buffer);
    length = 0;
    float v = 1;
    keyboard_open(7);
    keyboard_set_number_target(&v, buffer, &length, sizeof buffer);
    tap('-');
    tap('0');
    EXPECT_TRUE(std::signbit(v));
    EXPECT_EQ(tap(KEY_OK), 1);
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(std::signbit(v));
}

TEST_F(Keyboard, NumberPadTextStaysWithinItsBuffer) {
    char small[5] = "9";
    int n = 1;
    float v = 9;
    keyboard_open(7);
    keyboard_set_number_target(&v, small, &n, sizeof small);
    for (int i = 0; i < 8; i++) tap('8');
    tap('-');
    tap('.');
    EXPECT_STREQ(small, "9888");
    EXPECT_EQ(n, 4);
    EXPECT_FLOAT_EQ(v, 9888);
    tap(KEY_PLUS);  // "9889" fits
    EXPECT_STREQ(small, "9889");
    v = 99999;  // its text would not fit: nothing changes
    tap(KEY_PLUS);
    EXPECT_STREQ(small, "9889");
    EXPECT_FLOAT_EQ(v, 99999);
}

TEST_F(Keyboard, BackspaceRepeatsWhileHeld) {
    open_text(1, 30);
    type("abcdefghijkl");
    ASSERT_EQ(length, 12);
    touch(KEY_BACKSPACE, true, true);  // tick 0
    EXPECT_EQ(length, 12);
    for (int t = 1; t <= 30; t++) touch(KEY_BACKSPACE, true, false);
    EXPECT_EQ(length, 12);  // nothing until the 31st tick
    touch(KEY_BACKSPACE, true, false);
    EXPECT_EQ(length, 11);
    for (int t = 0; t < 13; t++) touch(KEY_BACKSPACE, true, false);
    EXPECT_EQ(length, 9);  // then one every 6 ticks (ticks 37 and 43)
    touch(KEY_BACKSPACE, false, false);
    EXPECT_EQ(length, 8);  // and one more on lifting
}

TEST_F(Keyboard, PlaceholderClearsAndComesBackAndBlanksStaySingle) {
    strcpy(buffer, "New Game");
    length = 8;
    open_text(1, 16, "New Game");
    EXPECT_EQ(length, 0);
    keyboard_close();
    EXPECT_STREQ(buffer, "New Game");
    EXPECT_EQ(length, 8);

    memset(buffer, 0, sizeof buffer);
    length = 0;
    open_text(1);
    type(" a  b ");
    EXPECT_STREQ(buffer, "A B ");
    keyboard_close();
    EXPECT_STREQ(buffer, "A B");
}

TEST_F(Keyboard, LevelNamesCannotStartWithADigit) {
    open_text(2);
    EXPECT_FALSE(key('1')->enabled);
    tap('1');
    EXPECT_EQ(length, 0);
    type("a1");
    EXPECT_STREQ(buffer, "A1");
}

TEST_F(Keyboard, LettersFollowThePreferredLanguage) {
    struct Case {
        int layout;
        const char *row1, *row3;
    } cases[] = {{0, "QWERTYUIOP", "ZXCVBNM"}, {1, "AZERTYUIOP", "WXCVBN"}, {2, "QWERTZUIOP", "YXCVBNM"}};
    for (const Case &c : cases) {
        keyboard_set_language(c.layout);
        keyboard_open(1);
        std::string row1, row3;
        float y1 = key(c.row1[0])->y0, y3 = key(c.row3[0])->y0;
        for (int i = 0; i < keyboard_key_count; i++) {
            const KeyboardKey &k = keyboard_keys[i];
            if (k.code < 'A' || k.code > 'Z') continue;
            if (k.y0 == y1) row1 += (char)k.code;
            if (k.y0 == y3) row3 += (char)k.code;
        }
        EXPECT_EQ(row1, c.row1);
        EXPECT_EQ(row3, c.row3);
        keyboard_close();
    }
}

TEST_F(Keyboard, ScopeKeyCyclesTheVariablePrefix) {
    open_text(3);
    type("score");
    EXPECT_STREQ(key(KEY_SCOPE)->label, "Local");
    tap(KEY_SCOPE);
    EXPECT_STREQ(buffer, "$Score");
    EXPECT_STREQ(key(KEY_SCOPE)->label, "Global");
    tap(KEY_SCOPE);  // not a number variable: back to local
    EXPECT_STREQ(buffer, "Score");
    EXPECT_STREQ(key(KEY_SCOPE)->label, "Local");
}

TEST_F(Keyboard, EmailAndPasswordSets) {
    EXPECT_TRUE(keyboard_is_email_text("a.b+c@d-e.org"));
    EXPECT_TRUE(keyboard_is_email_text(""));
    EXPECT_FALSE(keyboard_is_email_text("a b@c"));
    EXPECT_TRUE(keyboard_is_password_text("a b!~"));
    EXPECT_FALSE(keyboard_is_password_text("a\"b"));
    EXPECT_FALSE(keyboard_is_password_text("caf\xc3\xa9"));
}

TEST_F(Keyboard, PhysicalKeysTypeIntoTheSameTarget) {
    open_text(1);
    keyboard_type_char('h');
    keyboard_type_char('I');
    keyboard_type_char(' ');
    keyboard_type_char('x');
    keyboard_press_code(KEY_BACKSPACE);
    EXPECT_STREQ(buffer, "hI ");
    EXPECT_EQ(keyboard_press_code(KEY_OK), 1);
    EXPECT_EQ(keyboard_handle_touch(), 1);  // the screen sees the OK on its next tick
    EXPECT_EQ(keyboard_handle_touch(), 0);
}

// What the computer's keyboard types that a text field cannot take (a letter with an accent, a
// character of another script, an emoji, a sign the field has no key for) is refused whole, and the
// field's note says what it takes; the rest of the typing goes on.
TEST_F(Keyboard, ACharacterTheFieldCannotTakeIsRefusedAndTheNoteSaysWhatItTakes) {
    const char *letters = "Only letters, digits and spaces";
    const struct {
        int kind;
        const char *typed, *text, *note;
    } cases[] = {
        {1, "Ann", "Ann", nullptr},
        {1, "Ren\xc3\xa9" "e", "Rene", letters},       // é
        {1, "Pe\xc3\xb1" "a", "Pea", letters},         // ñ
        {1, "\xe6\x97\xa5 sun", "sun", letters},     // 日, then a blank where none goes yet
        {1, "go\xf0\x9f\x98\x80go", "gogo", letters},  // an emoji of four bytes
        {1, "a-b_c.d!", "abcd", letters},
        {4, "a-b.c!", "a-b.c!", nullptr},
        {4, "a_b\xc3\xa9", "ab", "Only letters, digits, spaces and ' - , . ! ?"},
        {2, "7up", "up", "A name starts with a letter"},
        {2, "up7", "up7", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        buffer[0] = 0;
        length = 0;
        open_text(c.kind);
        keyboard_type_text(c.typed);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_STREQ(keyboard_note(), c.note);
        EXPECT_EQ(keyboard_note_height() > 0, c.note != nullptr);
        keyboard_close();
    }
    // The note stays a few seconds, then goes; closing the keys takes it too.
    open_text(1);
    keyboard_type_text("\xc3\xa9");
    tick_count += 179;
    EXPECT_NE(keyboard_note(), nullptr);
    tick_count += 1;
    EXPECT_EQ(keyboard_note(), nullptr);
    keyboard_type_text("!");
    keyboard_close();
    open_text(1);
    EXPECT_EQ(keyboard_note(), nullptr);
}

}  // namespace
