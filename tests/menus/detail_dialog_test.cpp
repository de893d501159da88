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
TEST_F(DetailDialogTest, ThePublishDialogInAShortWindowKeepsItsButtonsAndReachesThem) {
    auto finger = [&](float x, float y, int phase) {  // 1 down, 2 moved, 3 up
        touch_pressed = phase == 1, touch_released = phase == 3, touch_down = phase != 3, touch_cancelled = 0;
        if (phase == 1) press_x = x, press_y = y, touch_moved = 0;
        else if (fabsf(y - press_y) > 10 || fabsf(x - press_x) > 10) touch_moved = 1;
        moved_on_release = phase == 3 && touch_moved;
        touch_x = x, touch_y = y;
        button_animate();
        button_handle_touch();
        step();
        touch_pressed = touch_released = 0;
    };
    auto centre = [](int id, float *x, float *y) {
        const float *r = buttons[id].screen_rect;
        *x = (r[0] + r[2]) / 2, *y = (r[1] + r[3]) / 2;
    };
    struct Size {
        int w, h;
    } sizes[] = {{420, 300}, {480, 320}, {568, 320}};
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
    for (const Size &s : sizes) {
        for (int price : {0, 3}) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " price " + std::to_string(price));
            screen_width = (float)s.w, screen_height = (float)s.h;
            ui_layout.margin_top = ui_layout.margin_bottom = 10;
            ui_layout.margin_left = ui_layout.margin_right = (s.w - s.h) / 2.0f;
            game_table[g].price = price;
            std::string reasons;
            for (int i = 1; i <= 12; i++)
                reasons += (i > 1 ? ", " : "") + std::string("Reason ") + std::to_string(i) +
                           ": the blocks stand too close for the ball to pass";
            review_status = 2;
            review_reasons = strdup(reasons.c_str());
            menu_show_review_status();
            step();
            ASSERT_EQ(app_state, APP_STATE_PUBLISH);
            button_animate();
            float top, bottom;
            menu_dialog_band(&top, &bottom);

            std::vector<int> parts = {DB_FEEDBACK, DB_ALLOW_EDITING, DB_OPTION_NONE, DB_OPTION_LEVELS,
                                      DB_OPTION_ALL, DB_PUBLISH_GO, DB_PUBLISH_CANCEL};
            if (price) parts.push_back(DB_UNPUBLISH);
            float left = 1e9f, right = -1e9f;
            for (int id : parts) {
                const float *r = buttons[id].screen_rect;
                ASSERT_EQ(buttons[id].state != 0, true) << id;
                if (id != DB_FEEDBACK && id != DB_ALLOW_EDITING) EXPECT_GE(r[3] - r[1], 60) << id;
                left = fminf(left, r[0]), right = fmaxf(right, r[2]);
                EXPECT_TRUE(r[0] >= 0 && r[2] <= s.w) << id;
                for (int other : parts) {
                    const float *q = buttons[other].screen_rect;
                    EXPECT_FALSE(other != id && r[0] < q[2] - 0.5f && q[0] < r[2] - 0.5f && r[1] < q[3] - 0.5f &&
                                 q[1] < r[3] - 0.5f)
                        << id << " lies on " << other;
                }
            }
            EXPECT_GE(right - left, 0.85f * s.w) << "the dialog keeps to the middle of a wide screen";
            const float *box = buttons[DB_FEEDBACK].screen_rect;
            EXPECT_TRUE(box[1] >= top && box[3] <= bottom);
            int lines = 1;
            for (const char *c = buttons[DB_FEEDBACK].label; *c; c++) lines += *c == '\n';
            EXPECT_GE(lines, 8) << "lines the box shows";

            // Cancel whole in the band, by a drag up the rows where it is not yet.
            float x, y;
            centre(DB_PUBLISH_CANCEL, &x, &y);
            bool hidden = buttons[DB_PUBLISH_CANCEL].screen_rect[3] > bottom;
            EXPECT_EQ(hidden, price != 0) << "a published game's rows scroll";
            if (hidden) {
                EXPECT_EQ(buttons[DB_PUBLISH_CANCEL].alpha, 0) << "a row out of the band is not drawn";
                finger(x, fminf(y, bottom - 2), 1);
                finger(x, fminf(y, bottom - 2), 3);
                EXPECT_EQ(app_state, APP_STATE_PUBLISH) << "a tap where Cancel is not drawn";
                // The mouse's wheel turned down over the rows, then up again; then a finger.
                for (float notches : {-3.0f, 3.0f, 0.0f}) {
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
                    bool shown = r[1] >= top && r[3] <= bottom && buttons[DB_PUBLISH_CANCEL].alpha >= 0.9f;
                    EXPECT_EQ(shown, notches <= 0) << notches << ": " << r[1] << ".." << r[3];
                    EXPECT_EQ(app_state, APP_STATE_PUBLISH) << "a drag is no tap";
                }
                centre(DB_PUBLISH_CANCEL, &x, &y);
            }
            finger(x, y, 1);
            finger(x, y, 3);
            EXPECT_EQ(app_state, APP_STATE_GAME) << "Cancel closes the dialog";
            EXPECT_EQ(game_table[g].price, price) << "nothing was published";
        }
    }
}
