#include <gtest/gtest.h>

#include <algorithm>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/font.h"
#include "audio_probe.h"

namespace {

class MessageBox : public ::testing::Test {
protected:
    void SetUp() override {
        screen_width = 390;
        screen_height = 844;
        large_screen = 0;
        font_init();  // the real font measures text only after its start-up
        button_init();
        button_set_screen_class();
        keyboard_init();
        msgbox_reset();
        audio_probe_start();
    }
    void TearDown() override { audio_probe_stop(); }
    void expect_sound(int sound, double volume, double pitch) {
        std::vector<AudioCommand> plays = audio_probe_plays();
        ASSERT_FALSE(plays.empty());
        EXPECT_EQ(plays.back().sound, sound);
        EXPECT_FLOAT_EQ(plays.back().value, (float)volume);
        EXPECT_FLOAT_EQ(plays.back().pitch, (float)pitch);
    }
};

TEST_F(MessageBox, CloudErrorsEndWithTheirCode) {
    msgbox_show(1010, "Error");
    EXPECT_STREQ(msgbox_text, "Error (1010)");
    EXPECT_EQ(msgbox_type, 1010);
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 3);
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].colour, 14);
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].depth, -100);
    expect_sound(14, 1, 1);
    EXPECT_STREQ(buttons[BUTTON_MESSAGE_BOX].label, "Error (1010)");
    // Laying the box out again keeps the text as it is.
    msgbox_show(msgbox_type, msgbox_text);
    EXPECT_STREQ(msgbox_text, "Error (1010)");
}

TEST_F(MessageBox, ALongTextIsCutBeforeTheCodeSoItNeverOverflows) {
    std::string text(5000, 'e');
    msgbox_show(1038, text.c_str());
    EXPECT_EQ(strlen(msgbox_text), 4095u);
    EXPECT_EQ(std::string(msgbox_text).substr(4095 - 6), "(1038)");  // the blank may become a line break
    msgbox_show(1, text.c_str());
    EXPECT_EQ(strlen(msgbox_text), 4095u);
    EXPECT_EQ(msgbox_text[4094], 'e');
}

TEST_F(MessageBox, NotificationsAndTypeOnlySignals) {
    msgbox_show_notification("Title", "Body");
    EXPECT_STREQ(msgbox_text, "Title Body");
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].colour, 26);
    expect_sound(13, 0.5, 3);
    msgbox_show_notification(nullptr, "Just body");
    EXPECT_STREQ(msgbox_text, "Just body");

    float bottom = buttons[BUTTON_MESSAGE_BOX].rect[3];
    size_t sounds = audio_probe_plays().size();
    msgbox_show(6, nullptr);
    EXPECT_EQ(msgbox_type, 6);
    EXPECT_STREQ(msgbox_text, "Just body");
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].rect[3], bottom);
    EXPECT_EQ(audio_probe_plays().size(), sounds);
}

TEST_F(MessageBox, NonAsciiBytesShowAsBlanks) {
    msgbox_show(1, "Caf\xc3\xa9!");
    EXPECT_STREQ(msgbox_text, "Caf  !");
}

TEST_F(MessageBox, OneLineSetsTheSingleLineFlag) {
    msgbox_show(1, "Short");
    EXPECT_EQ(msgbox_single_line, 1);
    std::string long_text;
    for (int i = 0; i < 40; i++) long_text += "word ";
    msgbox_show(1, long_text.c_str());
    EXPECT_EQ(msgbox_single_line, 0);
    // Taller for more lines: top + 1.5 s + n x 1.1 s.
    const Button &b = buttons[BUTTON_MESSAGE_BOX];
    EXPECT_GT(b.rect[3] - b.rect[1], 1.5f * 16 + 2 * 16 * 1.1f - 0.01f);
}

// A message shown while the device turns (or the window is resized) is broken into lines anew at
// the size it is then shown at, as if shown there first, where it kept the old size's breaks and
// broke them again ("a folder is / in / its place. Playing / offline."). The message itself keeps
// no breaks of the box: its own stay, and a word too long for a line is cut where the new width has it.
TEST_F(MessageBox, ATurnedScreenBreaksTheMessageAtItsNewWidth) {
    struct Saved {
        float w = screen_width, h = screen_height;
        uint8_t l = landscape, p = portrait;
        ~Saved() {
            screen_width = w, screen_height = h, landscape = l, portrait = p;
            button_set_screen_class();
        }
    } saved;
    auto size = [](float w, float h) {
        screen_width = w, screen_height = h;
        landscape = w > h, portrait = w <= h;
        button_set_screen_class();
    };
    const char *FOLDER = "Failed to open cloud data: a folder is in its place. Playing offline.";
    const char *PATH = "Shared to /home/player/.local/share/blorvex/shared/a-rather-long-picture-name-of-the-game.png";
    const char *OWN = "Submitted!\nThe reviewers will look at your game soon, and you will hear from them here.";
    struct Case {
        float from[2], to[2];
        const char *text;
    } cases[] = {
        {{480, 320}, {320, 480}, FOLDER},  {{320, 480}, {480, 320}, FOLDER}, {{1024, 768}, {320, 480}, FOLDER},
        {{320, 480}, {1024, 768}, FOLDER}, {{480, 320}, {320, 480}, PATH},   {{320, 480}, {844, 390}, PATH},
        {{844, 390}, {390, 844}, OWN},     {{390, 844}, {844, 390}, OWN},
    };
    const Button &b = buttons[BUTTON_MESSAGE_BOX];
    for (const Case &c : cases) {
        std::string where = std::to_string((int)c.from[0]) + "x" + std::to_string((int)c.from[1]) + " turned to " +
                            std::to_string((int)c.to[0]) + "x" + std::to_string((int)c.to[1]) + ": " + c.text;
        size(c.to[0], c.to[1]);
        msgbox_show(1, c.text);
        std::string fresh = b.label;
        float fresh_height = b.rect[3] - b.rect[1];
        msgbox_hide();
        size(c.from[0], c.from[1]);
        msgbox_show(1, c.text);
        size(c.to[0], c.to[1]);
        msgbox_on_resize();
        EXPECT_EQ(std::string(b.label), fresh) << where;
        EXPECT_FLOAT_EQ(b.rect[3] - b.rect[1], fresh_height) << where;
        EXPECT_EQ(msgbox_single_line, fresh.find('\n') == std::string::npos) << where;
        EXPECT_STREQ(msgbox_text, c.text) << where;
        // Every line keeps within the box, and none ends where the next one's first word fitted.
        float room = button_text_width(BUTTON_MESSAGE_BOX), letter = button_text_size(BUTTON_MESSAGE_BOX);
        std::string lines = b.label;
        size_t cuts = 0;  // breaks put in beside a cut word, which take no byte's place
        for (size_t from = 0; from <= lines.size();) {
            size_t to = std::min(lines.find('\n', from), lines.size());
            std::string line = lines.substr(from, to - from);
            EXPECT_LE(font_text_width(line.c_str(), -1, letter), room) << where << " | " << line;
            char was = to < lines.size() ? c.text[to - cuts] : 0;
            if (was && was != ' ' && was != '\n') cuts++;
            if (was == ' ') {
                size_t word = std::min(lines.find_first_of(" \n", to + 1), lines.size());
                std::string joined = line + " " + lines.substr(to + 1, word - to - 1);
                EXPECT_GT(font_text_width(joined.c_str(), -1, letter), room) << where << " | " << line;
            }
            from = to + 1;
        }
        msgbox_hide();
    }
}

TEST_F(MessageBox, HidingPlaysASoundOnlyWhenSomethingWasShown) {
    msgbox_hide();
    EXPECT_TRUE(audio_probe_plays().empty());
    msgbox_show(1, "Hello");
    msgbox_hide();
    expect_sound(13, 0.75, 0.5);
    EXPECT_EQ(msgbox_type, 0);
    EXPECT_STREQ(msgbox_text, "");
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 0);
}

// A start's modules may show a message (a save that failed) before the buttons are reset: it is
// laid out again and shown, and a report of the same words behind it is not shown twice.
TEST_F(MessageBox, AMessageOfTheStartIsShownOnceAfterTheButtonsAreReset) {
    msgbox_show(1, "Failed to save data! Out of storage space?");
    button_init();
    msgbox_lay_out_again();
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 3);
    EXPECT_STREQ(buttons[BUTTON_MESSAGE_BOX].label, "Failed to save data! Out of storage space?");
    msgbox_show_next(1, "Failed to save data! Out of storage space?");
    msgbox_show_next(1, "Your progress could not be saved.");
    msgbox_hide();
    EXPECT_STREQ(msgbox_text, "Your progress could not be saved.");
    msgbox_show_next(1, "Your progress could not be saved.");
    msgbox_hide();
    EXPECT_EQ(msgbox_type, 0) << msgbox_text;
}

TEST_F(MessageBox, TheBoxSlidesInFromTheRight) {
    msgbox_show(1, "Sliding");
    const Button &b = buttons[BUTTON_MESSAGE_BOX];
    float place = ui_layout.margin_left;
    EXPECT_FLOAT_EQ(b.rect[0], place + screen_width);
    for (int n = 1; n <= 20; n++) {
        msgbox_slide_step();
        EXPECT_NEAR(b.rect[0] - place, screen_width * std::pow(0.75, n), 1e-3) << n;
    }
    EXPECT_NEAR(b.rect[0] - place, 1.2, 0.05);
}

TEST_F(MessageBox, AnotherThreadSetsTheTypeAtOnceAndTheTickShowsTheText) {
    std::thread worker([] { msgbox_show(1003, "Unexpected error"); });
    worker.join();
    EXPECT_EQ(msgbox_type, 1003);
    EXPECT_STREQ(msgbox_text, "");
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 0);
    app_state = 200;
    app_tick();
    EXPECT_STREQ(msgbox_text, "Unexpected error (1003)");
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 3);

    // Several requests between two ticks: the newest is what stays shown.
    std::thread burst([] {
        for (int i = 0; i < 20; i++) msgbox_show(1, i == 19 ? "last" : "earlier");
    });
    burst.join();
    msgbox_poll();
    EXPECT_STREQ(msgbox_text, "last");
    msgbox_poll();
    EXPECT_STREQ(msgbox_text, "last");
}

TEST_F(MessageBox, ServerErrors) {
    const std::pair<const char *, const char *> cases[] = {
        {R"({"error": {"type": "x", "message": "Game not found"}})", "Game not found"},
        {R"({"message": "Top level"})", "Top level"},
        {R"({"error": {"type": "x"}})", "Please Update the App!"},
        {R"({"message": 5})", "Please Update the App!"},
    };
    for (const auto &[json, text] : cases) {
        cJSON *reply = cJSON_Parse(json);
        msgbox_show_server_error(reply);
        EXPECT_STREQ(msgbox_text, text);
        EXPECT_EQ(msgbox_type, 1);
        cJSON_Delete(reply);
    }
    msgbox_show_server_error(nullptr);
    EXPECT_STREQ(msgbox_text, "Please Update the App!");
}

}  // namespace
