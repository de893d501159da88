// A character the nickname or a game's name cannot take, typed on the computer's keyboard in the
// real game: the field keeps what it had, and a line just above the keys says what it takes, with
// the text being typed still whole in view above it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/render/layout.h"
#include "game_run.h"
#include "golden_picture.h"
#include "layout_check.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/menu_account.h"
#include "online/firebase.h"
#include "world/gamefile.h"
#include "world/library.h"

namespace {

const char *const OWN = "A0000000000000D1";

void own_game(const std::string &docs) {
    util_make_dir((docs + "/created").c_str());
    std::string path = docs + "/created/" + OWN;
    ASSERT_GT(gamefile_create_new(path.c_str(), "Castle", "me"), 0);
    ASSERT_TRUE(gamefile_insert_level(path.c_str(), -1, 1));
}

enum Field { NICKNAME, GAME_NAME };

struct Case {
    int w, h;
    Field field;
    const char *typed, *kept;
};

class TypedNote : public GameRun {
  protected:
    void until(int state, int limit = 300) {
        for (int i = 0; i < limit && app_state != state; i++) frame();
    }
    void open_field(const Case &c) {
        for (int i = 0; i < 600 && app_state != APP_STATE_MENU; i++) frame();
        ASSERT_EQ(app_state, APP_STATE_MENU) << "the intro did not end";
        if (c.field == NICKNAME) {
            sign_in_kind = 2;  // the field takes a name once signed in
            menu_switch_tab(MENU_TAB_YOU);
            frame(30);
            menu_start_nickname_edit();
            ASSERT_EQ(app_state, APP_STATE_NICKNAME_EDIT);
        } else {
            menu_switch_tab(MENU_TAB_BUILD);
            int own = -1;
            for (int i = 0; i < 60 && own < 0; i++, frame()) own = library_find_entry(GAME_KIND_CREATED, -1, OWN);
            ASSERT_GE(own, 0);
            menu_open_game(own, 1);
            until(APP_STATE_GAME);
            ASSERT_EQ(app_state, APP_STATE_GAME);
            frame(20);
            menu_start_rename_game();
            ASSERT_EQ(app_state, APP_STATE_RENAME_GAME);
        }
        frame(10);
    }
    // One frame with its layout, each text's grounds measured from its pixels.
    std::vector<uint8_t> frame_with_layout(layout_check::Dump *d) {
        layout_start();
        frame();
        std::vector<uint8_t> pixels = target->read();
        layout_measure_behind(pixels.data(), target->width, target->height, 1);
        std::string json = layout_json(target->width, target->height, app_state), error;
        layout_stop();
        EXPECT_TRUE(layout_check::parse(json, "typing", d, &error)) << error;
        return pixels;
    }
};

const layout_check::Element *text_element(const layout_check::Dump &d, const char *text) {
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "text" && e.text == text && layout_check::shown(d, e)) return &e;
    return nullptr;
}

TEST_F(TypedNote, ARefusedCharacterIsSaidAboveTheKeysAndTheTypedTextStaysInView) {
    const Case cases[] = {
        {640, 360, GAME_NAME, "Ann\xc3\xa9", "CastleAnn"},
        {400, 700, NICKNAME, "Ann-\xe6\x97\xa5", "Ann"},
        {640, 360, NICKNAME, "Ann\xf0\x9f\x98\x80_", "Ann"},
        // The keys give up height in a short window, leaving the field and the note above them.
        {320, 240, NICKNAME, "Ann\xc3\xa9", "Ann"},
        {320, 240, GAME_NAME, "Ann\xc3\xa9", "CastleAnn"},
        // A phone on its side: the note stands clear of the counter bar above it.
        {568, 320, NICKNAME, "Lee\xc3\xa9", "Lee"},
        {480, 320, NICKNAME, "Lee\xc3\xa9", "Lee"},
    };
    for (const Case &c : cases) {
        std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) +
                           (c.field == NICKNAME ? " nickname" : " game name");
        SCOPED_TRACE(name);
        start("typed-note", c.w, c.h, own_game);
        if (HasFatalFailure()) return;
        open_field(c);
        if (HasFatalFailure()) return;
        keyboard_type_text(c.typed);  // as the shell hands on what the computer's keyboard typed
        frame(5);
        layout_check::Dump d;
        std::vector<uint8_t> pixels = frame_with_layout(&d);
        const char *note = keyboard_note();
        ASSERT_STREQ(note, "Only letters, digits and spaces");
        const layout_check::Element *said = text_element(d, note), *typed = text_element(d, c.kept);
        ASSERT_TRUE(said) << "the note is not in view";
        ASSERT_TRUE(typed) << "the typed \"" << c.kept << "\" is not in view";
        EXPECT_LE(said->y + said->h, keyboard_top() + 0.5f) << "the note lies on the keys";
        EXPECT_LE(typed->y + typed->h, said->y) << "the typed text is not above the note";
        EXPECT_LT(said->letter, 20.0f) << "a short line, smaller than the keys' letters";
        EXPECT_GE(typed->y, 0) << "the typed text is above the window";
        for (int i = 0; i < keyboard_key_count; i++) {
            const KeyboardKey &k = keyboard_keys[i];
            EXPECT_TRUE(k.x0 >= 0 && k.y0 >= 0 && k.x1 <= c.w && k.y1 <= c.h)
                << "key " << k.code << " [" << k.x0 << " " << k.y0 << " " << k.x1 << " " << k.y1 << "] leaves the window";
        }
        // The note's band hides what lies behind it: its letters stand on its own dark ink alone,
        // with nothing of the screen behind showing through.
        ASSERT_EQ(said->grounds.size(), 1u) << "the note stands on more than its band";
        const std::array<float, 4> &ground = said->grounds[0];
        EXPECT_TRUE(fabsf(ground[0] - 0.12f) < 0.01f && fabsf(ground[1] - 0.12f) < 0.01f && fabsf(ground[2] - 0.14f) < 0.01f)
            << "the note's band (" << ground[0] << ", " << ground[1] << ", " << ground[2] << ") lets the screen behind through";
        EXPECT_EQ(layout_check::join(layout_check::check(d)), "");
        if (c.field == GAME_NAME && c.w == 640) {
            // The field, the note and the keys' top row, as the player sees them.
            int top = (int)typed->y - 12, bottom = (int)keyboard_top() + 40;
            std::vector<uint8_t> strip(pixels.begin() + (size_t)top * c.w * 4, pixels.begin() + (size_t)bottom * c.w * 4);
            expect_golden_picture(strip, c.w, bottom - top, "engine/shell/golden", "typed_note.png");
        }
        // The typing goes on meanwhile, and the note goes after a while.
        keyboard_type_text("n");
        for (int i = 0; i < 400 && keyboard_note(); i++) frame();
        EXPECT_EQ(keyboard_note(), nullptr);
        layout_check::Dump later;
        frame_with_layout(&later);
        EXPECT_TRUE(text_element(later, (std::string(c.kept) + "n").c_str())) << "the next letter was not typed";
        EXPECT_FALSE(text_element(later, "Only letters, digits and spaces"));
        keyboard_close();
        TearDown();
    }
}

}  // namespace
