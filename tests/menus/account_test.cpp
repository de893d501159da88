// Account and earnings screens against a cloud that signs in and then never answers: every wait
// gives up on its deadline, the earnings dialog lists and collects, the nickname entry claims only
// from its button.
#include <gtest/gtest.h>

#include "signed_out.h"
#include "saved_screen.h"

#include "../engine/shell/webview_calls.h"
#include "../world/storage_fixture.h"
#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/namefilter.h"
#include "engine/shell/shell.h"
#include "engine/webview.h"
#include "engine/tween.h"
#include "menus/menu_account.h"
#include "menus/menu.h"

namespace {

// Signs in and hands out the user record; after that nothing is ever answered.
class SilentAfterSignIn : public AccountRecordingStore {
  public:
    bool record_given = false;
    void get(const std::string &, const std::string &path, CloudDone done) override {
        if (record_given || path.rfind("users/", 0) != 0) return;
        record_given = true;
        auto result = std::make_unique<CloudResult>();
        result->value = cJSON_Parse("{\"gold\":7}");
        complete(done, std::move(result));
    }
};

class Account : public StorageTest {
  protected:
    SavedScreen saved_screen;
    void SetUp() override {
        StorageTest::SetUp();
        db_open();
        button_init();
        tween_reset_all();
        overlay_init();
        keyboard_init();
        namefilter_reset();  // the shipped word list, as at start-up
        screen_reset(400, 700);
        ios_set_documents_folder(docs.c_str());
        firebase_start(std::make_unique<SilentAfterSignIn>());
        firebase_sign_in_anonymously();
        for (int i = 0; i < 3; i++) firebase_drain();
        ASSERT_NE(user_id, nullptr);
        msgbox_reset();
        tick_count = 1000;
        app_state = APP_STATE_MENU;
        gems = 5;
        touch_down = touch_released = 0;
        touched_button = -1;
    }
    void TearDown() override {
        firebase_start(nullptr);
        test_signed_out();
        saved_screen.restore();
        StorageTest::TearDown();
    }
    // Runs the state's handler once a tick.
    void run(int ticks) {
        for (int i = 0; i < ticks; i++) {
            if (AppStateHandler h = app_state_handler(app_state)) h();
            tick_count++;
        }
    }
    void release_on(int id) {
        touch_released = 1;
        touched_button = id;
        run(1);
        touch_released = 0;
        touched_button = -1;
    }
    void list_sales(int count) {
        for (int i = 0; i < count; i++) menu_add_sale_line("0123456789ABCDEF", strdup(util_format("Game %i", i)), 100 - i);
        menu_finish_earnings(1);
    }
};

TEST_F(Account, ASalesRequestWithoutAnswerGivesUp) {
    menu_open_earnings();
    EXPECT_EQ(app_state, APP_STATE_EARNINGS_WAIT);
    run(ACCOUNT_WAIT_TICKS);
    EXPECT_EQ(app_state, APP_STATE_EARNINGS_WAIT);
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "Can't reach the treasury. No internet connection?");
    // An answer after that opens no dialog.
    list_sales(2);
    EXPECT_EQ(app_state, APP_STATE_MENU);
}

TEST_F(Account, TenSalesShowEightLinesAndOther) {
    menu_open_earnings();
    list_sales(10);
    EXPECT_EQ(app_state, APP_STATE_EARNINGS_COLLECT);
    EXPECT_EQ(earnings_lines, 9);
    EXPECT_EQ(earnings_total, 955);
    EXPECT_EQ(earnings_other_total, 92 + 91);
    EXPECT_STREQ(strrchr(earnings_text, '\n') + 1, "Other games: 183\x1f");
    EXPECT_EQ(strncmp(earnings_text, "Game 0: 100\x1f\n", 13), 0);
    EXPECT_EQ(buttons[286].state, 2);
    EXPECT_STREQ(buttons[BUTTON_OK].label, "Collect!");
    EXPECT_EQ(buttons[BUTTON_OK].rect[0], buttons[286].rect[0]);
}

TEST_F(Account, NoSalesCloseWithoutAskingTheServer) {
    menu_open_earnings();
    list_sales(0);
    EXPECT_STREQ(earnings_text, "No new sales.");
    EXPECT_STREQ(buttons[BUTTON_OK].label, "OK");
    release_on(BUTTON_OK);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(collect_deadline, -1);
    EXPECT_EQ(buttons[BUTTON_OK].state, 0);
    EXPECT_EQ(buttons[286].state, 0);
}

TEST_F(Account, ACollectionWithoutAnswerGivesUpAndAReplyCredits) {
    menu_open_earnings();
    list_sales(3);
    release_on(BUTTON_OK);
    EXPECT_STREQ(buttons[BUTTON_OK].label, "Connecting...");
    EXPECT_EQ(buttons[BUTTON_OK].state, 2);
    run(ACCOUNT_WAIT_TICKS - 1);
    EXPECT_EQ(app_state, APP_STATE_EARNINGS_COLLECT);
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_STREQ(msgbox_text, "Can't reach the treasury. No internet connection?");
    EXPECT_EQ(gems, 5);
    menu_on_gems_reply(40);  // too late: nothing
    EXPECT_EQ(gems, 5);

    msgbox_hide();
    menu_open_earnings();
    list_sales(3);
    release_on(BUTTON_OK);
    menu_on_gems_reply(40);
    EXPECT_EQ(gems, 40 + 100 + 99 + 98);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(buttons[BUTTON_OK].state, 0);
}

TEST_F(Account, TheNicknameIsClaimedOnlyFromItsButton) {
    menu_start_nickname_edit();
    EXPECT_EQ(app_state, APP_STATE_NICKNAME_EDIT);
    keyboard_type_char('a');
    keyboard_type_char('d');
    keyboard_type_char('a');
    EXPECT_STREQ(buttons[BUTTON_NICKNAME].label, "ada");
    keyboard_press_code(KEY_OK);
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);  // ended without a claim
    EXPECT_FALSE(keyboard_is_open());

    menu_start_nickname_edit();
    run(1);
    release_on(BUTTON_NICKNAME_OK);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_STREQ(msgbox_text, "Empty Nickname :(");
    EXPECT_STREQ(buttons[BUTTON_NICKNAME].label, "Public Nickname");

    msgbox_hide();
    menu_start_nickname_edit();
    keyboard_type_char('b');
    keyboard_type_char('o');
    release_on(BUTTON_NICKNAME_OK);
    EXPECT_EQ(app_state, APP_STATE_NICKNAME_WAIT);
    // The cloud never answers the claim.
    run(ACCOUNT_WAIT_TICKS);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_STREQ(msgbox_text, "Could not contact servers. Offline?");
}

TEST_F(Account, ARefusedClaimSaysTheNameIsTaken) {
    strcpy(nickname_edit, "bob");
    menu_submit_nickname();
    ASSERT_EQ(app_state, APP_STATE_NICKNAME_WAIT);
    msgbox_show(1019, "Name in use");
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 1);
    EXPECT_STREQ(msgbox_text, "Nickname taken :'(");
}

TEST_F(Account, ABackupWithoutAnswerGivesUp) {
    menu_start_progress_backup();
    EXPECT_EQ(app_state, APP_STATE_SYNC_WAIT);
    run(SYNC_WAIT_TICKS);
    EXPECT_EQ(app_state, APP_STATE_SYNC_WAIT);
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(overlay_spinner(), 0);
}

TEST_F(Account, AnAccountPageClosedWithoutAnswerLetsTheMenuGoOn) {
    shell_webview_free();
    shell_webview_use_standin(1);
    menu_open_account_page("sign_in.html");
    shell_webview_finish_load();
    EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT);
    run(ACCOUNT_WAIT_TICKS * 2);
    EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT);  // the player is still typing
    webview_on_message("attempt_signin|ann@example.com|long enough");
    webview_on_message("webview|close");
    run(ACCOUNT_WAIT_TICKS);
    EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT);
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);

    // A request already answered leaves nothing to wait for.
    menu_open_account_page("sign_in.html");
    shell_webview_finish_load();
    webview_on_message("attempt_signin|ann@example.com|long enough");
    msgbox_show(1, "The password is wrong (1007)");
    run(1);
    ASSERT_STREQ(webview_page_answer(), "The password is wrong (1007)");
    webview_on_message("webview|close");
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);

    menu_open_account_page("sign_in.html");
    shell_webview_finish_load();
    webview_on_message("webview|cancel");
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(webview_result, -1);
    shell_webview_free();
}

// Answers every account request at once: "secret12" is the password of every account, a shorter
// one too weak for a new account, and no reset e-mail goes to nobody@example.com.
class AnswersAccounts : public SilentAfterSignIn {
  public:
    void sign_in_email(const std::string &e, const std::string &p, CloudDone done) override {
        auto r = std::make_unique<CloudResult>();
        if (p != "secret12") {
            r->error = CLOUD_WRONG_PASSWORD, r->message = "The password is wrong";
        } else {
            r->session.uid = "u2", r->session.email = e, r->session.anonymous = false;
            r->session.id_token = "token2", r->session.refresh_token = "refresh2";
        }
        complete(done, std::move(r));
    }
    void link_email(const std::string &, const std::string &e, const std::string &p, CloudDone done) override {
        auto r = std::make_unique<CloudResult>();
        if (p.size() < 8) r->error = CLOUD_WEAK_PASSWORD;
        r->session.email = e;
        complete(done, std::move(r));
    }
    void send_password_reset(const std::string &e, CloudDone done) override {
        auto r = std::make_unique<CloudResult>();
        if (e == "nobody@example.com") r->error = CLOUD_NOT_FOUND, r->message = "No account has this e-mail";
        complete(done, std::move(r));
    }
    void delete_account(const std::string &, const std::string &, const std::string &p, CloudDone done) override {
        auto r = std::make_unique<CloudResult>();
        if (p != "secret12") r->error = CLOUD_WRONG_PASSWORD, r->message = "The password is wrong";
        complete(done, std::move(r));
    }
};

// Every answer an account page's request gets is seen at once. Refused (by the game's own checks
// or by the cloud), the page stays as the player left it and shows why in its answer line, with
// no message under it; ended well, the page closes and the game shows what came of it.
TEST_F(Account, AnAccountPageShowsARefusalAndClosesOnceItsRequestEndsWell) {
    firebase_start(std::make_unique<AnswersAccounts>());
    firebase_sign_in_anonymously();
    for (int i = 0; i < 3; i++) firebase_drain();
    ASSERT_EQ(sign_in_kind, 2);
    msgbox_reset();
    shell_webview_free();
    shell_webview_use_standin(1);
    const struct {
        int button;           // the Profile's button that opens the page, 0 for the page still open
        const char *message;  // what the page posts
        const char *answer;   // shown in the page, or null: the page closes
        const char *told;     // the game's message once it closed ("" none)
    } steps[] = {
        {58, "attempt_signin|ann@example.com|secret13", "The password is wrong (1007)", nullptr},
        {0, "attempt_signin|ann smith@example.com|secret12", "Not a valid email", nullptr},
        {0, "forgot_password|", "Not a valid email", nullptr},
        {0, "forgot_password|nobody@example.com", "No account has this e-mail (1002)", nullptr},
        {0, "webview|cancel", nullptr, ""},
        {59, "create_user|ann@example.com|short", "Password too weak, please try a stronger password (1037)", nullptr},
        {0, "create_user|ann@example.com|secret12", nullptr, ""},
        {61, "attempt_deletion|ann@example.com|secret13", "The password is wrong (1006)", nullptr},
        {0, "attempt_deletion||secret12", "Not a valid email", nullptr},
        {0, "attempt_deletion|ann@example.com|secret12", nullptr, "Your account has been deleted"},
        {58, "forgot_password|ann@example.com", nullptr, "Email sent!"},
        {58, "attempt_signin|ann@example.com|secret12", nullptr, ""},
    };
    std::string page;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.message);
        if (step.button) {
            menu_account_on_button(step.button);
            shell_webview_finish_load();
            page = shell_webview_page();
            run(2);
            ASSERT_EQ(app_state, APP_STATE_SIGN_IN_WAIT);
        }
        ASSERT_TRUE(shell_webview_shown());
        shell_webview_clear_scripts_run();
        webview_on_message(step.message);
        for (int i = 0; i < 3; i++) firebase_drain();
        run(1);
        if (step.answer) {
            // The page as the player left it, no new one loaded over what they typed.
            EXPECT_TRUE(shell_webview_shown());
            EXPECT_TRUE(shell_webview_loaded());
            EXPECT_EQ(shell_webview_page(), page);
            EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT);
            EXPECT_EQ(shell_webview_scripts_run(),
                      std::vector<std::string>({std::string("showAnswer(\"") + step.answer + "\");"}));
            EXPECT_STREQ(webview_page_answer(), step.answer);
            EXPECT_EQ(msgbox_type, 0) << "nothing under the page: " << msgbox_text;
            run(ACCOUNT_WAIT_TICKS + 1);
            EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT) << "the page waits for the player";
        } else {
            EXPECT_FALSE(shell_webview_shown());
            EXPECT_STREQ(webview_page_answer(), "");
            EXPECT_EQ(app_state, APP_STATE_MENU);
            EXPECT_STREQ(msgbox_text, step.told);
            EXPECT_EQ(msgbox_type, step.told[0] ? 7 : 0);
            msgbox_hide();
            run(1);
        }
    }
    EXPECT_EQ(sign_in_kind, 3);
    shell_webview_free();
}

// Sign Out asks first on its page; "ok" signs out and the screen ends once the account is signed
// out; "cancel", a message, or the page closed without an answer end it with nothing changed.
TEST_F(Account, SignOutAsksAndEndsOnEveryAnswer) {
    shell_webview_free();
    shell_webview_use_standin(1);
    struct Case {
        const char *answer;  // the page's message, null for a message box instead
        bool signed_out;
    } cases[] = {{"webview|ok", true}, {"webview|cancel", false}, {"webview|close", false}, {nullptr, false}};
    for (const Case &c : cases) {
        firebase_start(std::make_unique<SilentAfterSignIn>());
        firebase_sign_in_anonymously();
        for (int i = 0; i < 3; i++) firebase_drain();
        ASSERT_NE(user_id, nullptr);
        sign_in_kind = 2;
        shell_webview_clear_scripts_run();
        menu_account_on_button(60);
        shell_webview_finish_load();
        EXPECT_EQ(app_state, APP_STATE_SIGN_OUT_WAIT);
        EXPECT_STREQ(shell_webview_page(), "messagebox.html");
        std::string scripts;
        for (const std::string &script : shell_webview_scripts_run()) scripts += script;
        EXPECT_NE(scripts.find("Confirm Sign Out"), std::string::npos) << scripts;
        EXPECT_NE(scripts.find("Are you sure you want to sign out?"), std::string::npos) << scripts;
        EXPECT_EQ(overlay_spinner(), 1);
        run(3);
        EXPECT_EQ(app_state, APP_STATE_SIGN_OUT_WAIT) << "waits for the answer";
        if (c.answer) webview_on_message(c.answer);
        else msgbox_show(1002, "No connection");
        run(1);
        firebase_drain();
        run(1);
        EXPECT_EQ(app_state, APP_STATE_MENU) << (c.answer ? c.answer : "message");
        EXPECT_EQ(user_id == nullptr, c.signed_out) << (c.answer ? c.answer : "message");
        EXPECT_EQ(sign_in_kind == 1, c.signed_out);
        EXPECT_EQ(webview_result, -1);
        msgbox_hide();
        ios_webview_close();
    }
    shell_webview_free();
}

// The merge of an anonymous account into an e-mail one is the cloud layer's: its screen hands the
// menu back at once.
TEST_F(Account, TheMergeScreenHandsBackToTheMenu) {
    app_state = APP_STATE_ACCOUNT_MERGE;
    run(1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
}

// Asking for a new password on the sign-in page: once the cloud has sent the e-mail the screen
// ends with "Email sent!".
TEST_F(Account, APasswordResetEndsTheSignInPageWithEmailSent) {
    class AnswersResets : public SilentAfterSignIn {
      public:
        void send_password_reset(const std::string &e, CloudDone done) override {
            account_requests.push_back("send_password_reset " + e);
            complete(done, std::make_unique<CloudResult>());
        }
    };
    firebase_start(std::make_unique<AnswersResets>());
    firebase_sign_in_anonymously();
    for (int i = 0; i < 3; i++) firebase_drain();
    msgbox_reset();
    account_requests.clear();
    shell_webview_free();
    shell_webview_use_standin(1);
    menu_account_on_button(58);
    shell_webview_finish_load();
    run(2);
    EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT);
    webview_on_message("forgot_password|ann@example.com");
    for (int i = 0; i < 3; i++) firebase_drain();
    run(1);
    EXPECT_EQ(account_requests, std::vector<std::string>({"send_password_reset ann@example.com"}));
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_STREQ(msgbox_text, "Email sent!");
    EXPECT_FALSE(shell_webview_shown()) << "the page goes with the screen";
    shell_webview_free();
}

// The back key while typing a nickname ends the entry without a claim; the button keeps what was
// typed, or its own label when nothing was.
TEST_F(Account, BackEndsTheNicknameEntryWithoutAClaim) {
    for (const char *typed : {"ada", ""}) {
        menu_start_nickname_edit();
        for (const char *c = typed; *c; c++) keyboard_type_char(*c);
        run(1);
        ASSERT_EQ(app_state, APP_STATE_NICKNAME_EDIT);
        menu_on_back();
        EXPECT_EQ(app_state, APP_STATE_MENU) << typed;
        EXPECT_FALSE(keyboard_is_open());
        EXPECT_STREQ(buttons[BUTTON_NICKNAME].label, typed[0] ? typed : "Public Nickname");
        EXPECT_EQ(nickname, nullptr) << "nothing claimed";
        EXPECT_EQ(overlay_spinner(), 0);
    }
    // Outside the entry it does nothing.
    app_state = APP_STATE_GAME;
    menu_close_nickname_edit();
    EXPECT_EQ(app_state, APP_STATE_GAME);
    app_state = APP_STATE_MENU;
}

}  // namespace
