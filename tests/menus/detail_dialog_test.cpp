// The detail's short screens end to end: renaming a level (and one its folder refuses), sending a
// bug report, the moderation form's answer with its wait and the list's reload, and closing the
// publish dialog (in short windows too).
#include "detail_fixture.h"

#include <sys/stat.h>

#include <cmath>

#include "../file_faults.h"

#include "../engine/shell/webview_calls.h"
#include "engine/app_tick.h"
#include "engine/keyboard.h"
#include "engine/render/font.h"
#include "menus/playmenu.h"
#include "world/editor/blockbar.h"
#include "world/editor/inventory.h"
#include "engine/shell/shell.h"
#include "engine/webview.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "signed_out.h"

class DetailDialogTest : public DetailTest {
protected:
    void TearDown() override {
        keyboard_close();
        shell_webview_free();
        firebase_start(nullptr);
        test_signed_out();
        webview_result = -1;
        DetailTest::TearDown();
    }
    // The state's own handler, once a tick.
    void step(int ticks = 1) {
        for (int i = 0; i < ticks; i++) {
            if (AppStateHandler h = app_state_handler(app_state)) h();
            tick_count++;
        }
    }
    void type(const char *text) {
        for (int i = 0; i < 20; i++) keyboard_press_code(KEY_BACKSPACE);
        for (const char *c = text; *c; c++) keyboard_type_char(*c);
    }
    // The message's text as one line: it is wrapped to the box once the font is loaded.
    static std::string shown_text() {
        std::string text = msgbox_text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
    std::vector<std::string> level_names_in_file(int game) {
        std::vector<std::string> names;
        GameEntry &g = game_table[game];
        EXPECT_EQ(gamefile_read_summary(library_game_path(g.kind, g.id), game), GAMEFILE_OK);
        for (int i = 0; i < level_count; i++) names.push_back(level_list[i].name);
        return names;
    }
};

// A level's name typed over ends with OK or with the back key, and is written into the game
// file; an emptied name takes "New Level" back.
TEST_F(DetailDialogTest, RenamingALevelRewritesItsNameInTheFile) {
    int g = created("A0000000000000D5", 2);
    open(g);
    struct Case {
        const char *typed, *name;
        bool by_back;
    } cases[] = {{"Cave", "Cave", false}, {"Long road home", "Long road home", true}, {"", "New Level", false}};
    for (const Case &c : cases) {
        menu_select_level(1, 0, 0);
        run(40);
        ASSERT_EQ(current_level, 1);
        menu_start_rename_level();
        ASSERT_EQ(app_state, APP_STATE_RENAME_LEVEL);
        EXPECT_TRUE(keyboard_is_open());
        type(c.typed);
        step();
        EXPECT_EQ(app_state, APP_STATE_RENAME_LEVEL) << "typing goes on";
        if (c.by_back) {
            menu_on_back();
        } else {
            keyboard_press_code(KEY_OK);
            step();
        }
        EXPECT_EQ(app_state, APP_STATE_GAME) << c.typed;
        EXPECT_FALSE(keyboard_is_open());
        EXPECT_STREQ(level_list[1].name, c.name);
        EXPECT_EQ(level_names_in_file(g), std::vector<std::string>({"New Level", c.name}));
    }
}

// A level of a game in a folder that takes no writes: its new name is refused and its old one
// shown again, its removal leaves it listed; each says why.
TEST_F(DetailDialogTest, ALevelWhoseFileCannotBeWrittenKeepsItsNameAndStays) {
    int g = created("A0000000000000D6", 2);
    open(g);
    menu_select_level(1, 0, 0);
    run(40);
    ASSERT_EQ(current_level, 1);
    std::string folder = ios_documents_path("created");
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    {
        NoPermissionOverride as_a_player;
        menu_start_rename_level();
        type("Cave");
        keyboard_press_code(KEY_OK);
        step();
        EXPECT_STREQ(level_list[1].name, "New Level");
        EXPECT_EQ(shown_text(), "The level could not be renamed! No permission to write there. The name stays as it was.");
        msgbox_hide();
        press(DB_REMOVE);
        ASSERT_EQ(app_state, APP_STATE_REMOVE_CONFIRM);
        touched_button = BUTTON_OK;
        touch_released = 1;
        step();
        touch_released = 0;
        EXPECT_EQ(shown_text(), "The level could not be removed. No permission to write there.");
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(level_count, 2);
    EXPECT_EQ(level_names_in_file(g), std::vector<std::string>({"New Level", "New Level"}));
}

// In a short window the remove question reaches down over the detail's toolbar: a tap on its OK
// where it lies over a toolbar button (drawn under the dim) is the question's, and removes the
// game; Cancel there closes the question and keeps it.
TEST_F(DetailDialogTest, TheRemoveQuestionsButtonsOverTheToolbarTakeTheirTaps) {
    auto finger = [&](float x, float y, int phase) {
        touch_slots[0].x = x, touch_slots[0].y = y, touch_slots[0].raw = (uint8_t)phase;
        for (int lifted = 0; lifted <= (phase == 3); lifted++) {  // and the tick after a lift
            app_read_touches();
            menu_update_layout();
            button_animate();
            button_handle_touch();
            step();
        }
    };
    screen_width = 612, screen_height = 300;
    for (int answer : {BUTTON_CANCEL, BUTTON_OK}) {
        SCOPED_TRACE(answer == BUTTON_OK ? "OK" : "Cancel");
        int g = created(answer == BUTTON_OK ? "A0000000000000DA" : "A0000000000000DB", 1);
        open(g);
        run(60);
        press(DB_REMOVE);
        ASSERT_EQ(app_state, APP_STATE_REMOVE_CONFIRM);
        menu_update_layout();
        button_animate();
        // The part of the answer's button that lies over a toolbar button.
        const float *a = buttons[answer].screen_rect;
        float x = -1, y = -1;
        for (int id : toolbar()) {
            const float *t = buttons[id].screen_rect;
            float x0 = fmaxf(a[0], t[0]), x1 = fminf(a[2], t[2]), y0 = fmaxf(a[1], t[1]), y1 = fminf(a[3], t[3]);
            if (x1 - x0 > 4 && y1 - y0 > 4) x = (x0 + x1) / 2, y = (y0 + y1) / 2;
        }
        ASSERT_GE(x, 0) << "the question reaches over the toolbar at this size";
        finger(x, y, 1);
        finger(x, y, 3);
        if (answer == BUTTON_OK) {
            EXPECT_EQ(app_state, APP_STATE_MENU) << "the game was removed";
            EXPECT_EQ(access(library_game_path(GAME_KIND_CREATED, "A0000000000000DA"), F_OK), -1);
        } else {
            EXPECT_EQ(app_state, APP_STATE_GAME) << "the question closed over the detail";
            EXPECT_EQ(buttons[BUTTON_OK].state, 0);
            EXPECT_EQ(access(library_game_path(GAME_KIND_CREATED, "A0000000000000DB"), F_OK), 0);
            menu_close_game_detail(1);
            run(100);
        }
    }
}

// "Send Bug Report" uploads the game's file as the player's report of that game; the wait ends
// with the thanks, with the cloud's refusal, or at its deadline.
TEST_F(DetailDialogTest, ABugReportUploadsTheGameAndTheWaitEndsOnEveryOutcome) {
    struct Upload {
        std::string remote, local;
    };
    static std::vector<Upload> uploads;
    static int answer;  // -1 none, else the error code
    class ReportStore : public AccountRecordingStore {
    public:
        // The player's record, once: the sign-in waits for it.
        void get(const std::string &, const std::string &path, CloudDone done) override {
            if (path.rfind("users/", 0) != 0) return;
            auto result = std::make_unique<CloudResult>();
            result->value = cJSON_Parse("{\"gold\":7}");
            complete(done, std::move(result));
        }
        void upload(const std::string &, const std::string &remote, const std::string &local, const std::string &,
                    CloudDone done) override {
            uploads.push_back({remote, local});
            if (answer < 0) return;
            auto result = std::make_unique<CloudResult>();
            result->error = answer;
            result->message = "Refused";
            complete(done, std::move(result));
        }
    };
    firebase_start(std::make_unique<ReportStore>());
    firebase_sign_in_anonymously();
    for (int i = 0; i < 3; i++) firebase_drain();
    ASSERT_NE(user_id, nullptr);
    const char *id = "A0000000000000D6";
    int g = created(id, 1);
    std::string path = library_game_path(GAME_KIND_CREATED, id);
    struct Case {
        int answer, message_type;
        const char *message_start;
    } cases[] = {{CLOUD_OK, 7, "Thanks!! Bug report received."},
                 {CLOUD_DENIED, 1023, "Refused"},
                 {-1, 1, "No reply while sending the bug report. No internet connection?"}};
    for (const Case &c : cases) {
        uploads.clear();
        answer = c.answer;
        open(g);
        msgbox_hide();
        press(DB_BUG);
        EXPECT_EQ(app_state, APP_STATE_UNPUBLISH_WAIT);
        EXPECT_EQ(overlay_spinner(), 1);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].remote, std::string("bugs/") + id + "/" + user_id);
        EXPECT_EQ(uploads[0].local, path);
        for (int i = 0; i < 3; i++) firebase_drain();
        step(c.answer < 0 ? DETAIL_WAIT_TICKS + 1 : 1);
        EXPECT_EQ(app_state, APP_STATE_GAME) << c.answer;
        EXPECT_EQ(msgbox_type, c.message_type) << c.answer;
        EXPECT_EQ(shown_text().rfind(c.message_start, 0), 0u) << shown_text();
        EXPECT_EQ(overlay_spinner(), 0);
        msgbox_hide();
        menu_close_game_detail(1);
    }
}

// The moderation form closed with "cancel" sends nothing; with "ok" the review is posted and the
// wait ends on the reply's outcome: a failure or a refusal returns to the detail, a review taken
// closes the detail and fetches the queue again. The moderation marks are dropped either way.
TEST_F(DetailDialogTest, TheModerationFormsAnswerAndItsWait) {
    ASSERT_TRUE(rest_is_offline());
    int g = downloaded(9, "A0000000000000D7", 1);
    game_table[g].file_state = 2;
    auto marked = [&] {
        cJSON *node = db_get_or_add_object(db_nodes.gc, "A0000000000000D7");
        db_set_number(node, "mod", 1);
    };
    auto mark = [&] { return db_get_number(db_get_child(db_nodes.gc, "A0000000000000D7"), "mod", 0); };
    open(g);
    rest_drain();  // what opening the detail asked for fails at once without a server
    msgbox_hide();
    ASSERT_EQ(rest_pending(), 0);

    webview_result = 0;
    app_state = APP_STATE_MODERATION_CONFIRM;
    step();
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(rest_pending(), 0) << "cancelled: nothing sent";
    EXPECT_EQ(webview_result, -1);

    // Posted with no server: the request fails at the next drain, with its message.
    marked();
    shell_webview_use_standin(1);
    ios_webview_show("game_moderation.html");
    app_state = APP_STATE_MODERATION_CONFIRM;
    step();
    EXPECT_EQ(app_state, APP_STATE_MODERATION_CONFIRM) << "the form is still open";
    ios_webview_close();
    webview_result = 1;
    step();
    EXPECT_EQ(app_state, APP_STATE_MODERATION_WAIT);
    EXPECT_EQ(overlay_spinner(), 1);
    EXPECT_EQ(rest_pending(), 1);
    step(5);
    EXPECT_EQ(app_state, APP_STATE_MODERATION_WAIT);
    rest_drain();
    EXPECT_EQ(shown_text(), "Could not post review");
    step();
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(overlay_spinner(), 0);
    EXPECT_EQ(mark(), 0);
    msgbox_hide();

    // The server refused the review (the reply turns the answer to 0, without a message).
    marked();
    app_state = APP_STATE_MODERATION_WAIT;
    webview_result = 0;
    step();
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(mark(), 0);

    // No reply at all: the wait gives up at its deadline.
    app_state = APP_STATE_MODERATION_WAIT;
    detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
    webview_result = -1;
    step(DETAIL_WAIT_TICKS);
    EXPECT_EQ(app_state, APP_STATE_MODERATION_WAIT);
    step();
    EXPECT_EQ(app_state, APP_STATE_GAME);
    EXPECT_EQ(shown_text(), "No reply while sending the review. No internet connection?");
    msgbox_hide();

    // The review was taken: the detail closes and the queue is asked for again.
    marked();
    app_state = APP_STATE_MODERATION_WAIT;
    webview_result = 1;
    step();
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(selected_game, -1) << "the detail closed at once";
    EXPECT_EQ(mark(), 0);
    EXPECT_EQ(rest_pending(), 1) << "the review queue";
    EXPECT_EQ(webview_result, -1);
    EXPECT_EQ(overlay_spinner(), 0);
    rest_drain();
    msgbox_hide();
}

// The publish dialog closes with its Cancel button and with the back key, leaving nothing of it
// on the screen.
TEST_F(DetailDialogTest, ThePublishDialogClosesByCancelAndByBack) {
    int g = created("A0000000000000D8", 1);
    open(g);
    game_table[g].protection = 3;
    int price = game_table[g].price;
    for (int by_back : {0, 1}) {
        review_status = 5;  // still in review: the dialog shows the feedback
        menu_show_review_status();
        step();
        ASSERT_EQ(app_state, APP_STATE_PUBLISH) << by_back;
        EXPECT_EQ(buttons[DB_PUBLISH_GO].state, 3);
        EXPECT_NE(publish_feedback, nullptr);
        if (by_back) {
            menu_on_back();
        } else {
            touch_released = 1;
            touched_button = DB_PUBLISH_CANCEL;
            step();
            touch_released = 0;
            touched_button = -1;
        }
        EXPECT_EQ(app_state, APP_STATE_GAME) << by_back;
        for (int id = DB_PUBLISH_GO; id <= DB_OPTION_ALL; id++)
            if (id <= DB_FEEDBACK || id >= DB_ALLOW_EDITING) EXPECT_EQ(buttons[id].state, 0) << id;
        EXPECT_EQ(publish_feedback, nullptr);
        EXPECT_EQ(game_table[g].price, price) << "nothing was published";
    }
}

// The publish dialog in short windows held sideways, for a new game (Publish) and a published one
// (Update, Unpublish) with long feedback: its buttons keep the game's height of 60 points, none
// lies on another, the box and the rows share the screen's whole width, and the box shows many
// lines. Where the rows do not fit between the bars they scroll (with the scroll handles the
// game's screens hold taken, which once left none for them): a row out of the band is not drawn
// and takes no tap, and a drag or the mouse's wheel brings Cancel whole into the band, where a tap
// on it closes the dialog. The rows had shrunk to 18 or 21 points, a box of 300 in the middle showing
// three lines.
// The publish dialog in short windows held sideways, plain, published, approved and rejected:
// every button stands whole between the bars at full height, none on another, and takes its tap;
// a short drag that starts on Update or Unpublish (and one that comes back to where it began)
// acts on nothing. Where a published game's Cancel lay just past the band's edge, it was drawn
// at nothing and its tap was lost, and a drag of 20 points or less unpublished the game.
TEST_F(DetailDialogTest, ThePublishDialogInAShortWindowKeepsItsButtonsAndReachesThem) {
    // A finger through the tick's own reading of touches (1 down, 2 moved, 3 up, 0 none).
    auto finger = [&](float x, float y, int phase) {
        touch_slots[0].x = x, touch_slots[0].y = y, touch_slots[0].raw = (uint8_t)phase;
        for (int lifted = 0; lifted <= (phase == 3); lifted++) {  // and the tick after a lift
            app_read_touches();
            button_animate();
            button_handle_touch();
            step();
        }
    };
    auto centre = [](int id, float *x, float *y) {
        const float *r = buttons[id].screen_rect;
        *x = (r[0] + r[2]) / 2, *y = (r[1] + r[3]) / 2;
    };
    struct Look {
        int status, price;
        const char *name;
    } looks[] = {{0, 0, "plain"}, {0, 3, "published"}, {3, 3, "approved"}, {2, 3, "rejected update"},
                 {2, 0, "rejected"}};
    struct Size {
        int w, h;
    } sizes[] = {{420, 300}, {480, 320}, {568, 320}, {640, 360}, {740, 360}, {800, 360}};
    font_init();  // the feedback is broken into lines of the box's width
    // The scroll handles the game's screens take at its start, in its order.
    scroll_reset_all();
    playmenu_init();
    menu_init();
    current_tab = MENU_TAB_BUILD;
    inventory_init();
    blockbar_init();
    battle_page_init();
    int g = created("A0000000000000D9", 1);
    open(g);
    std::string reasons;
    for (int i = 1; i <= 12; i++)
        reasons += (i > 1 ? ", " : "") + std::string("Reason ") + std::to_string(i) +
                   ": the blocks stand too close for the ball to pass";
    auto show = [&](const Size &s, const Look &look) {
        screen_width = (float)s.w, screen_height = (float)s.h;
        ui_layout.margin_top = ui_layout.margin_bottom = 10;
        ui_layout.margin_left = ui_layout.margin_right = (s.w - s.h) / 2.0f;
        game_table[g].price = look.price;
        review_status = look.status;
        review_reasons = look.status == 2 ? strdup(reasons.c_str()) : nullptr;
        menu_show_review_status();
        step();
        ASSERT_EQ(app_state, APP_STATE_PUBLISH);
        game_table[g].price = look.price;
        button_animate();
    };
    for (const Size &s : sizes) {
        for (const Look &look : looks) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + look.name);
            show(s, look);
            float top, bottom;
            menu_dialog_band(&top, &bottom);
            std::vector<int> parts = {DB_ALLOW_EDITING, DB_OPTION_NONE, DB_OPTION_LEVELS, DB_OPTION_ALL,
                                      DB_PUBLISH_GO, DB_PUBLISH_CANCEL};
            if (look.price) parts.push_back(DB_UNPUBLISH);
            if (look.status) parts.push_back(DB_FEEDBACK);
            float left = 1e9f, right = -1e9f;
            for (int id : parts) {
                const float *r = buttons[id].screen_rect;
                ASSERT_EQ(buttons[id].state != 0, true) << id;
                if (id != DB_FEEDBACK && id != DB_ALLOW_EDITING) EXPECT_GE(r[3] - r[1], 60) << id;
                left = fminf(left, r[0]), right = fmaxf(right, r[2]);
                EXPECT_TRUE(r[0] >= 0 && r[2] <= s.w) << id;
                EXPECT_TRUE(r[1] >= top - 0.5f && r[3] <= bottom + 0.5f && buttons[id].alpha >= 0.99f)
                    << id << " whole between the bars: " << r[1] << ".." << r[3] << " in " << top << ".." << bottom
                    << ", alpha " << buttons[id].alpha;
                for (int other : parts) {
                    const float *q = buttons[other].screen_rect;
                    EXPECT_FALSE(other != id && r[0] < q[2] - 0.5f && q[0] < r[2] - 0.5f && r[1] < q[3] - 0.5f &&
                                 q[1] < r[3] - 0.5f)
                        << id << " lies on " << other;
                }
            }
            if (look.status == 2) {
                // Box and rows beside each other across the width, each at most its usual width.
                EXPECT_GE(right - left, fminf(0.85f * s.w, 600)) << "the dialog keeps to the middle of a wide screen";
                EXPECT_NEAR(left + right, s.w, 2) << "centred";
                int lines = 1;
                for (const char *c = buttons[DB_FEEDBACK].label; *c; c++) lines += *c == '\n';
                EXPECT_GE(lines, 8) << "lines the box shows";
            }
            // A short drag from Update or Unpublish, lifted where it went or back where it began.
            float x, y;
            for (int id : {DB_PUBLISH_GO, DB_UNPUBLISH}) {
                if (id == DB_UNPUBLISH && !look.price) continue;
                for (bool back : {false, true}) {
                    centre(id, &x, &y);
                    finger(x, y, 1);
                    finger(x, y - 6, 2);
                    finger(x, y - 12, 2);
                    finger(x, back ? y : y - 12, 3);
                    EXPECT_EQ(app_state, APP_STATE_PUBLISH) << id << (back ? " dragged and back" : " dragged");
                    EXPECT_EQ(game_table[g].price, look.price) << "nothing was published";
                }
            }
            centre(DB_PUBLISH_CANCEL, &x, &y);
            finger(x, y, 1);
            finger(x, y, 3);
            EXPECT_EQ(app_state, APP_STATE_GAME) << "Cancel closes the dialog";
            EXPECT_EQ(game_table[g].price, look.price) << "nothing was published";
        }
    }

    // Shorter still, the rows scroll: at rest the actions and Cancel stand whole at the band's
    // foot, a way out seen at once, with the options cut at its head (where the action row once
    // showed a strip of 22 points with its labels cut to nothing); a finger on Update moves them
    // only once it goes past the slop, and such a drag submits nothing; the wheel and a finger
    // bring Cancel whole, which then takes its tap.
    for (const Look &look : {looks[1], looks[3]}) {
        SCOPED_TRACE(std::string("320x240 ") + look.name);
        show({320, 240}, look);
        float top, bottom;
        menu_dialog_band(&top, &bottom);
        const float go[4] = {buttons[DB_PUBLISH_GO].screen_rect[0], buttons[DB_PUBLISH_GO].screen_rect[1],
                             buttons[DB_PUBLISH_GO].screen_rect[2], buttons[DB_PUBLISH_GO].screen_rect[3]};
        for (int id : {DB_PUBLISH_GO, DB_UNPUBLISH, DB_PUBLISH_CANCEL}) {
            const float *r = buttons[id].screen_rect;
            EXPECT_TRUE(r[1] >= top - 0.5f && r[3] <= bottom + 0.5f && r[3] - r[1] >= 60)
                << id << " whole at rest: " << r[1] << ".." << r[3] << " in " << top << ".." << bottom;
        }
        const float *none = buttons[DB_OPTION_NONE].screen_rect;
        EXPECT_TRUE(none[1] < top && none[3] > top + 20) << "the options show cut at the band's head";
        float x = (go[0] + go[2]) / 2, y = (go[1] + go[3]) / 2;
        finger(x, y, 1);
        finger(x, y + 3, 2);
        finger(x, y + 6, 2);
        EXPECT_EQ(buttons[DB_PUBLISH_GO].screen_rect[1], go[1]) << "within the slop the rows stand";
        for (float fy = y; fy <= y + 40; fy += 8) finger(x, fy, 2);
        finger(x, y + 40, 3);
        EXPECT_EQ(app_state, APP_STATE_PUBLISH) << "a drag of the rows from Update";
        EXPECT_EQ(game_table[g].price, look.price);
        EXPECT_GT(buttons[DB_PUBLISH_GO].screen_rect[1], go[1] + 20) << "the rows followed the finger";
        for (float notches : {3.0f, -3.0f, 0.0f}) {
            int h = menu_feedback_scroll_at(x, bottom - 5);
            ASSERT_GE(h, 0) << "the wheel finds the rows";
            if (notches) {
                scroll_wheel(h, notches * 60);
            } else {
                finger(x, bottom - 5, 1);
                for (float fy = bottom - 5; fy >= top + 5; fy -= 10) finger(x, fy, 2);
                finger(x, top + 5, 3);
            }
            step(120);
            button_animate();
            const float *r = buttons[DB_PUBLISH_CANCEL].screen_rect;
            bool whole = r[1] >= top - 0.5f && r[3] <= bottom + 0.5f;
            EXPECT_EQ(whole, notches <= 0) << notches << ": " << r[1] << ".." << r[3];
            EXPECT_EQ(app_state, APP_STATE_PUBLISH) << "a drag is no tap";
        }
        float cx, cy;
        centre(DB_PUBLISH_CANCEL, &cx, &cy);
        finger(cx, cy, 1);
        finger(cx, cy, 3);
        EXPECT_EQ(app_state, APP_STATE_GAME) << "Cancel closes the dialog";
        EXPECT_EQ(game_table[g].price, look.price) << "nothing was published";
    }
}
