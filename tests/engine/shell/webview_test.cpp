// The message bridge of the HTML screens against the stand-in view: routing of every message,
// the malformed ones, the account checks, the pending script and the escaping of page texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "online/moderation.h"
#include "menus/menu.h"
#include "menus/menu_account.h"
#include "online/hints.h"
#include "world/library.h"
#include "shell_files.h"
#include "webview_calls.h"
#include "temp_folder.h"

namespace {

class WebViewBridge : public ::testing::Test {
protected:
    void SetUp() override {
        webview_calls_start(temp_folder_until_exit("webview").c_str());
        shell_webview_free();
        shell_webview_use_standin(1);
        msgbox_reset();
        tween_reset_all();
        overlay_init();
        tick_count = 0;
        webview_result = -1;
        ios_webview_show("sign_in.html");
        shell_webview_finish_load();
        calls_clear();
    }
    void TearDown() override {
        shell_webview_free();
        webview_calls_stop();
    }

    // Posts one message as the shown page would and returns what it caused.
    std::vector<std::string> post(const std::string &message) {
        msgbox_hide();
        calls_clear();
        shell_webview_post(message.c_str());
        return calls();
    }
};

using Calls = std::vector<std::string>;

TEST_F(WebViewBridge, EditorAndModerationMessagesRouteAndLeaveThePageOpen) {
    const struct {
        const char *message;
        Calls expected;
    } cases[] = {
        {"prefab_collider|box", {"sound 12"}},
        {"prefab_collider|sphere", {"sound 12"}},
        {"prefab_collider|none", {"sound 12"}},
        {"prefab_collider|cube", {"sound 12"}},
        {"prefab_collider|", {"sound 12"}},
        {"prefab_type|normal", {"sound 12"}},
        {"prefab_type|physics", {"sound 12"}},
        {"prefab_type|Physics", {"sound 12"}},
        {"editor_script|anything", {}},
        {"moderation|reason|spam", {"sound 12"}},
        {"moderation|problem|level name", {"sound 12"}},
    };
    moderation_form = {};
    for (const auto &c : cases) {
        EXPECT_EQ(joined(post(c.message)), joined(c.expected)) << c.message;
        EXPECT_TRUE(shell_webview_shown()) << c.message;
        EXPECT_EQ(webview_result, -1) << c.message;
    }
    // The moderation answers reached the review form.
    EXPECT_EQ(moderation_form.reason, 2);
    EXPECT_EQ(moderation_form.problem, 2);
}

TEST_F(WebViewBridge, ClosingAnswersSetTheResultFadeTheOverlayAndClose) {
    const struct {
        const char *message;
        int result;
    } cases[] = {{"webview|ok", 1}, {"webview|cancel", 0}, {"webview|close", -1}};
    for (const auto &c : cases) {
        ios_webview_show("messagebox.html");
        overlay_dim(0);
        webview_result = 7;
        app_state = APP_STATE_HINT_PAGE;
        EXPECT_EQ(joined(post(c.message)).rfind("[sound 12]", 0), 0u) << c.message;  // the page's tap, first
        EXPECT_EQ(app_state, APP_STATE_PLAY_MENU) << "the play menu takes over from the hint page";
        EXPECT_EQ(webview_result, c.result) << c.message;
        EXPECT_FALSE(shell_webview_shown()) << c.message;
        // The overlay fades out over 10 ticks.
        tick_count += 5;
        EXPECT_GT(overlay_alpha(), 0.0f);
        tick_count += 5;
        EXPECT_EQ(overlay_alpha(), 0.0f);
        // Closing keeps the page and its loaded flag.
        EXPECT_STREQ(shell_webview_page(), "messagebox.html");
    }
}

// A page closed without an answer (the window manager closed a page that could not give its
// own) ends the screen that waits on it at once: a question or a form as cancelled, the sign-in
// as nothing was asked (a request under way keeps it for its deadline).
TEST_F(WebViewBridge, EveryScreenWaitingOnAPageEndsWhenItClosesWithoutAnAnswer) {
    const struct {
        int before, waiting, after, ticks;
        void (*open)();
    } cases[] = {
        {APP_STATE_MENU, APP_STATE_SIGN_IN_WAIT, APP_STATE_MENU, 1,
         [] { menu_open_account_page("sign_in.html"); }},
        {APP_STATE_MENU, APP_STATE_SIGN_OUT_WAIT, APP_STATE_MENU, 1,
         [] {
             sign_in_kind = 3;  // signed in with an e-mail
             menu_confirm_sign_out();
         }},
        {APP_STATE_MENU, APP_STATE_MODERATOR_DISCLAIMER, APP_STATE_MENU, 1,
         [] {
             app_state = APP_STATE_MODERATOR_DISCLAIMER;
             ios_webview_show("messagebox.html");
             ios_webview_eval(menu_disclaimer_script().c_str());
         }},
        {APP_STATE_GAME, APP_STATE_MODERATION_CONFIRM, APP_STATE_GAME, 1,
         [] {
             moderation_open_form();
             app_state = APP_STATE_MODERATION_CONFIRM;
         }},
        {APP_STATE_PLAY_MENU, APP_STATE_HINT_PAGE, APP_STATE_PLAY_MENU, 0,
         [] {
             current_level = 0;
             hints_show();
         }},
    };
    auto run = [](int ticks) {
        for (int i = 0; i < ticks; i++) {
            if (AppStateHandler handler = app_state_handler(app_state)) handler();
            tick_count++;
        }
    };
    int kind = sign_in_kind;
    for (const auto &c : cases) {
        app_state = c.before;
        c.open();
        shell_webview_finish_load();
        run(3);
        ASSERT_EQ(app_state, c.waiting);
        post("webview|close");
        if (c.ticks > 0) {
            run(c.ticks - 1);
            EXPECT_EQ(app_state, c.waiting) << "left before the deadline";
            run(1);
        }
        EXPECT_EQ(app_state, c.after) << c.waiting;
        EXPECT_EQ(webview_result, -1) << c.waiting;
        msgbox_hide();
        sign_in_kind = kind;
    }
    current_level = -1;
}

TEST_F(WebViewBridge, SelectLevelClosesThePageAndStartsTheLevel) {
    const struct {
        const char *message;
        int selected;
    } cases[] = {
        {"select_level|7", 7}, {"select_level|abc", 0}, {"select_level|", 0}, {"select_level|12x", 12}, {"select_level|99", 99},
    };
    // The open game has a hundred levels (no file: the start says so and stays in the detail).
    library_reset();
    selected_game = library_add_entry(9, "00000000000000AB");
    level_count = 100;
    for (const auto &c : cases) {
        ios_webview_show("show_hint.html");
        app_state = APP_STATE_HINT_PAGE;
        current_level = -1;
        EXPECT_EQ(joined(post(c.message)).rfind("[sound 12]", 0), 0u) << c.message;  // the page's tap, first
        EXPECT_EQ(current_level, c.selected) << c.message;
        EXPECT_FALSE(shell_webview_shown()) << c.message;
        msgbox_hide();
    }
    // A number past the last level, however long, is not a level: nothing happens.
    for (const char *message : {"select_level|100", "select_level|99999999999999999999999"}) {
        ios_webview_show("show_hint.html");
        current_level = -1;
        EXPECT_EQ(joined(post(message)), "") << message;
        EXPECT_EQ(current_level, -1) << message;
        EXPECT_TRUE(shell_webview_shown()) << message;
    }
    selected_game = -1;
    level_count = 0;
}

TEST_F(WebViewBridge, MalformedAndUnknownMessagesDoNothing) {
    const char *messages[] = {
        "",
        "webview",
        "webviewok",
        "webview|",
        "webview|log",
        "webview|OK",
        "webview|ok ",
        "prefab_collider",
        "prefab_colliderbox",
        "select_level",
        "attempt_signin",
        "attempt_signin|no-bar-at-all",
        "create_user|",
        "attempt_deletion|nobar",
        "forgot_password",
        "unknown|x",
        "|webview|ok",
        " webview|ok",
    };
    for (const char *message : messages) {
        EXPECT_EQ(joined(post(message)), "") << "\"" << message << "\"";
        EXPECT_EQ(msgbox_type.load(), 0) << message;
        EXPECT_TRUE(shell_webview_shown()) << message;
        EXPECT_EQ(webview_result, -1) << message;
    }
    // A null body, and a message before any page was ever shown, are dropped.
    webview_on_message(nullptr);
    shell_webview_free();
    shell_webview_use_standin(1);
    EXPECT_EQ(joined(post("webview|ok")), "");
    EXPECT_EQ(webview_result, -1);
}

TEST_F(WebViewBridge, AccountMessagesCheckTheirFieldsBeforeTheCloud) {
    std::string e127(127, 'e'), e128(128, 'e');
    const struct {
        std::string message;
        Calls expected;
        const char *shown;  // message box text, or null
    } cases[] = {
        {"attempt_signin|ann@example.com|pass word", {"sign_in_email ann@example.com|pass word"}, nullptr},
        // The password is the rest of the message, '|' and all.
        {"attempt_signin|ann@example.com|a|b|c", {"sign_in_email ann@example.com|a|b|c"}, nullptr},
        {"attempt_signin||secret", {"sign_in_email |secret"}, nullptr},
        {"attempt_signin|ann@example.com|", {"sign_in_email ann@example.com|"}, nullptr},
        {"attempt_signin|ann smith@example.com|pw", {"sound 14"}, "Not a valid email"},
        {"attempt_signin|ann@example.com|p\xe9w", {"sound 14"}, "Not a valid password"},
        {"attempt_signin|" + e127 + "|pw", {"sign_in_email " + e127 + "|pw"}, nullptr},
        {"attempt_signin|" + e128 + "|pw", {"sound 14"}, "Not a valid email"},
        {"create_user|new@example.com|Pa$$w0rd!", {"link_email new@example.com|Pa$$w0rd!"}, nullptr},
        // Both fields wrong: only the e-mail is reported.
        {"create_user|a b@example.com|p\tw", {"sound 14"}, "Not a valid email"},
        {"create_user|ok@example.com|p\tw", {"sound 14"}, "Not a valid password"},
        {"attempt_deletion|old@example.com|pw", {"delete_account old@example.com|pw"}, nullptr},
        {"attempt_deletion||pw", {"sound 14"}, "Not a valid email"},
        {"attempt_deletion|o ld@example.com|pw", {"sound 14"}, "Not a valid email"},
        {"attempt_deletion|old@example.com|p\x01w", {"sound 14"}, "Not a valid password"},
        {"attempt_deletion|" + e128 + "|pw", {"sound 14"}, "Not a valid email"},
        {"forgot_password|ann@example.com", {"send_password_reset ann@example.com"}, nullptr},
        {"forgot_password|", {"sound 14"}, "Not a valid email"},
        {"forgot_password|ann @example.com", {"sound 14"}, "Not a valid email"},
        {"forgot_password|ann@example.com|x", {"send_password_reset ann@example.com|x"}, nullptr},
        {"forgot_password|" + e128, {"sound 14"}, "Not a valid email"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(joined(post(c.message)), joined(c.expected)) << c.message;
        if (c.shown) {
            EXPECT_EQ(msgbox_type.load(), 1) << c.message;
            EXPECT_STREQ(msgbox_text, c.shown) << c.message;
        } else {
            EXPECT_EQ(msgbox_type.load(), 0) << c.message;
        }
        // Account messages leave the page open: the waiting screen decides.
        EXPECT_TRUE(shell_webview_shown()) << c.message;
    }
}

TEST_F(WebViewBridge, MessageBodiesAreNeverLogged) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    shell_webview_post("attempt_signin|who@example.com|Hunter2Secret");
    shell_webview_post("create_user|who@example.com|Hunter2Secret");
    shell_webview_post("attempt_deletion|who@example.com|Hunter2Secret");
    shell_webview_post("attempt_signin|who@example.com|Hunter2Secret\x80");
    shell_webview_post("forgot_password|who@example.com");
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(account_requests.size(), 4u);  // they did go to the cloud
    EXPECT_EQ(out.find("Hunter2Secret"), std::string::npos) << out;
    EXPECT_EQ(out.find("who@example.com"), std::string::npos) << out;
}

TEST(WebViewCredentials, CharacterSets) {
    msgbox_reset();
    const char *extra = "$!~&=#-?%/{}|^'`*+_@.,";
    std::string every = std::string("azAZ09") + extra;
    const struct {
        std::string email, password;
        int result;
        const char *shown;
    } cases[] = {
        {every, every + " ", 1, nullptr},
        {"", "", 1, nullptr},
        {"a b", "x", 0, "Not a valid email"},
        {"a\"b", "x", 0, "Not a valid email"},
        {"a:b", "x", 0, "Not a valid email"},
        {"a\x80", "x", 0, "Not a valid email"},
        {"a", "tab\t", 0, "Not a valid password"},
        {"a", "\xff", 0, "Not a valid password"},
        {"a", "semi;colon", 0, "Not a valid password"},
        {"a b", "\xff", 0, "Not a valid email"},
    };
    for (const auto &c : cases) {
        msgbox_hide();
        EXPECT_EQ(webview_check_credentials(c.email.c_str(), c.password.c_str()), c.result) << c.email;
        if (c.shown) EXPECT_STREQ(msgbox_text, c.shown) << c.email;
        else EXPECT_EQ(msgbox_type.load(), 0) << c.email;
    }
    // Each of the 22 further characters passes on its own; the rest of printable ASCII does not.
    for (int ch = 33; ch < 127; ch++) {
        char text[2] = {(char)ch, 0};
        bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        bool expected = alnum || strchr(extra, ch);
        msgbox_hide();
        EXPECT_EQ(webview_check_credentials(text, "") == 1, expected) << (char)ch;
    }
}

TEST_F(WebViewBridge, OpenGoesOnlyToWebAddressesAndKeepsThePage) {
    TempFolder folder("webview");
    ASSERT_FALSE(folder.path.empty());
    std::string log = install_recording_opener(folder.path.c_str());

    for (const char *message : {"webview|open|file:///etc/passwd", "webview|open|javascript:alert(1)",
                                "webview|open|blorvex://game", "webview|open|", "webview|open|--help",
                                "webview|open|httpx://a"}) {
        EXPECT_EQ(joined(post(message)), "") << message;
    }
    EXPECT_EQ(joined(post("webview|open|https://example.com/wiki?a=1|b")), "");
    EXPECT_EQ(joined(post("webview|open|HTTP://example.com/")), "");
    EXPECT_TRUE(shell_webview_shown());
    EXPECT_EQ(webview_result, -1);

    std::string text = wait_for_lines(log, 2);
    EXPECT_EQ(joined(sorted_lines(text)), "[[HTTP://example.com/]][[https://example.com/wiki?a=1|b]]");
    shell_set_url_opener(nullptr);
}

TEST_F(WebViewBridge, OnlyTheLastScriptEvaluatedWhileLoadingRunsOnce) {
    shell_webview_clear_scripts_run();
    ios_webview_show("block_settings.html");
    EXPECT_FALSE(shell_webview_loaded());
    ios_webview_eval("setCollider(1);");
    ios_webview_eval("setCollider(2); setType(1);");
    std::string pending;
    EXPECT_TRUE(shell_webview_pending(&pending));
    EXPECT_EQ(pending, "setCollider(2); setType(1);");
    EXPECT_TRUE(shell_webview_scripts_run().empty());
    shell_webview_finish_load();
    EXPECT_TRUE(shell_webview_loaded());
    EXPECT_FALSE(shell_webview_pending(nullptr));
    ASSERT_EQ(shell_webview_scripts_run().size(), 1u);
    EXPECT_EQ(shell_webview_scripts_run()[0], "setCollider(2); setType(1);");
    // After loading a script runs at once.
    ios_webview_eval("setType(0);");
    ASSERT_EQ(shell_webview_scripts_run().size(), 2u);
    EXPECT_EQ(shell_webview_scripts_run()[1], "setType(0);");

    // A script pending for one page runs in the next one when it loads; closing keeps it.
    ios_webview_show("game_moderation.html");
    ios_webview_eval("setQuality(4);");
    ios_webview_close();
    EXPECT_TRUE(shell_webview_pending(nullptr));
    ios_webview_show("messagebox.html");
    EXPECT_STREQ(shell_webview_page(), "messagebox.html");
    shell_webview_finish_load();
    ASSERT_EQ(shell_webview_scripts_run().size(), 3u);
    EXPECT_EQ(shell_webview_scripts_run()[2], "setQuality(4);");

    // Only plain page names among the views are shown.
    ios_webview_show("../db");
    ios_webview_show("/etc/passwd");
    ios_webview_show("");
    EXPECT_STREQ(shell_webview_page(), "messagebox.html");
}

TEST(WebViewScriptText, EscapedAsAStringLiteral) {
    EXPECT_EQ(webview_js_string("plain"), "\"plain\"");
    EXPECT_EQ(webview_js_call("setHeader", "Confirm Sign Out"), "setHeader(\"Confirm Sign Out\");");
    EXPECT_EQ(webview_js_string("a\"b\\c'd\n</script>"),
              "\"a\\\"b\\\\c'd\\n\\u003c/script\\u003e\"");
    EXPECT_EQ(webview_js_string(nullptr), "\"\"");
    // UTF-8 arrives as its characters, not as one character per byte ("é" read as "Ã©").
    EXPECT_EQ(webview_js_string("caf\xc3\xa9"), "\"caf\\u00e9\"");
    EXPECT_EQ(webview_js_string("\xf0\x9f\x8e\xb2"), "\"\\ud83c\\udfb2\"");
    // Bytes that are not UTF-8 (a stray continuation, an overlong '/', a cut sequence, a
    // surrogate) each become U+FFFD and never swallow the closing quote.
    EXPECT_EQ(webview_js_string("a\x80" "b\xc0\xaf" "c\xe2\x82"), "\"a\\ufffdb\\ufffd\\ufffdc\\ufffd\\ufffd\"");
    EXPECT_EQ(webview_js_string("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");
    const char *texts[] = {
        ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac 5 \xf0\x9f\x8e\xb2 \xe2\x80\xa8 line"),
        "If you sign out you lose the ability to publish games. Are you sure?",
        "it's \"quoted\" \\ and back\\slashed",
        "line\nbreak\r\nand\ttab",
        "</script><script>webViewPostMessage('webview|ok')</script>",
        "<a onclick=\"webViewPostMessage('webview|open|https://example.com')\">wiki</a>",
        "'); webViewPostMessage('attempt_deletion|a|b'); ('",
        "\x01\x1f\x7f",
        "https://example.com/hint?id=1&x='2'",
    };
    for (const char *text : texts) {
        std::string literal = webview_js_string(text);
        // The literal is one line that cannot close a script element or the quotes around it.
        EXPECT_EQ(literal.find('\n'), std::string::npos) << text;
        EXPECT_EQ(literal.find('<'), std::string::npos) << text;
        // JSON reads it back unchanged, so the page receives exactly the text.
        cJSON *parsed = cJSON_Parse(literal.c_str());
        ASSERT_TRUE(cJSON_IsString(parsed)) << literal;
        EXPECT_STREQ(parsed->valuestring, text);
        cJSON_Delete(parsed);
    }
}

}  // namespace
