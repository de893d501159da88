// Messages the HTML pages post through the bridge (a page's text fields are typed by anyone):
// the page's answer changes only for the three exact answers, the review form only takes its own
// choices, and an account request reaches the cloud only with fields that pass the checks and
// arrive exactly as the message carried them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/webview.h"
#include "online/moderation.h"
#include "engine/shell/webview_calls.h"

static void show_page() {
    ios_webview_show("sign_in.html");
    shell_webview_finish_load();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/blorvex-fuzz-pages-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) abort();
    webview_calls_start(dir);
    shell_webview_use_standin(1);
    msgbox_reset();
    tween_reset_all();
    overlay_init();
    // Web addresses go to a browser that is not there: nothing is started.
    shell_set_url_opener("/nonexistent/blorvex-fuzz-opener");
    show_page();
    return 0;
}

static bool starts(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The page hands over text: up to the first NUL.
    std::string message((const char *)data, strnlen((const char *)data, size));
    int before = webview_result;
    ModerationForm form = moderation_form;
    calls_clear();
    msgbox_hide();
    shell_webview_post(message.c_str());

    if (webview_result != before) {
        const char *answers[] = {"webview|close", "webview|ok", "webview|cancel"};
        const int results[] = {-1, 1, 0};
        bool answered = false;
        for (int i = 0; i < 3; i++) answered |= message == answers[i] && webview_result == results[i];
        if (!answered) abort();
    }
    if (!starts(message, "moderation|") && memcmp(&form, &moderation_form, sizeof form)) abort();
    const int counts[] = {2, 4, 5, 5, 5};
    const int ModerationForm::*fields[] = {&ModerationForm::approve, &ModerationForm::reason,
                                           &ModerationForm::problem, &ModerationForm::category,
                                           &ModerationForm::quality};
    for (int i = 0; i < 5; i++) {
        int value = moderation_form.*fields[i];
        if (value != form.*fields[i] && (value < 0 || value >= counts[i])) abort();
    }

    // What reached the cloud: the prefix's request with exactly the message's fields.
    static const struct {
        const char *prefix, *request;
    } accounts[] = {{"attempt_signin|", "sign_in_email "},
                    {"create_user|", "link_email "},
                    {"attempt_deletion|", "delete_account "},
                    {"forgot_password|", "send_password_reset "}};
    if (account_requests.size() > 1) abort();
    for (const std::string &request : account_requests) {
        bool matched = false;
        for (const auto &a : accounts) {
            if (!starts(message, a.prefix) || !starts(request, a.request)) continue;
            std::string argument = message.substr(strlen(a.prefix));
            if (request.substr(strlen(a.request)) != argument) abort();
            std::string email = argument.substr(0, argument.find('|'));
            if (email.size() > WEBVIEW_EMAIL_MAX || !keyboard_is_email_text(email.c_str())) abort();
            if (argument.find('|') != std::string::npos &&
                !keyboard_is_password_text(argument.substr(argument.find('|') + 1).c_str()))
                abort();
            matched = true;
        }
        if (!matched) abort();
    }
    if (!shell_webview_shown()) show_page();
    return 0;
}
