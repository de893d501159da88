#include "engine/webview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/audio.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "online/firebase.h"
#include "online/moderation.h"
#include "world/editor/panel.h"

int webview_result = -1;

static std::string page_answer;
static bool page_asked;  // the open page sent the cloud a request not answered yet

enum { LEVEL_LIMIT = 100 };

static void click() { audio_play(SOUND_UI_BUTTON, 1, 1); }

// Pages close through here: the overlay fades out with the page.
static void close_page() {
    overlay_clear(-1);
    ios_webview_close();
    click();
    playmenu_on_hint_closed();
}

static void on_collider(const char *arg) {
    click();
    if (!strcmp(arg, "box")) editor_set_collider(1);
    else if (!strcmp(arg, "sphere")) editor_set_collider(2);
    else if (!strcmp(arg, "none")) editor_set_collider(0);
}

static void on_block_kind(const char *arg) {
    click();
    if (!strcmp(arg, "normal")) editor_set_block_kind(0);
    else if (!strcmp(arg, "physics")) editor_set_block_kind(1);
}

static void on_editor_script(const char *) {}

static void on_moderation(const char *arg) {
    click();
    moderation_read_form(arg);
}

static void on_select_level(const char *arg) {
    // Leading decimal digits; none read as 0. A number past the last level is not a level.
    long level = 0;
    for (const char *p = arg; *p >= '0' && *p <= '9'; p++) {
        level = level * 10 + (*p - '0');
        if (level >= LEVEL_LIMIT) return;
    }
    close_page();
    menu_select_level((int)level, 1, 1);
}

static bool is_web_address(const char *url) {
    return !strncasecmp(url, "http://", 7) || !strncasecmp(url, "https://", 8);
}

static void on_webview(const char *arg) {
    static const struct {
        const char *answer;
        int result;
    } answers[] = {{"close", -1}, {"ok", 1}, {"cancel", 0}};
    for (const auto &a : answers) {
        if (strcmp(arg, a.answer)) continue;
        webview_result = a.result;
        close_page();
        return;
    }
    if (!strncmp(arg, "open|", 5)) {
        // Only web addresses leave the page; the page stays open.
        if (is_web_address(arg + 5)) ios_open_url(arg + 5);
    }
}

static void refuse_email() { msgbox_show(1, "Not a valid email"); }

// The checks of sign-in, after an address too long for its field, or a missing one where one is
// needed, has been refused before the cloud is asked.
static int account_fields_pass(const char *email, size_t email_length, const char *password,
                               bool email_required) {
    if (email_length > WEBVIEW_EMAIL_MAX || (email_required && !email_length)) {
        refuse_email();
        return 0;
    }
    return webview_check_credentials(email, password);
}

// Account messages: the e-mail up to the first '|', the password the rest (it may hold '|'). An
// argument without '|' does nothing at all. The copies are wiped after use.
static void on_account(const char *arg, void (*request)(const char *, const char *), bool email_required) {
    const char *bar = strchr(arg, '|');
    if (!bar) return;
    page_answer.clear();
    size_t length = (size_t)(bar - arg);
    char email[WEBVIEW_EMAIL_MAX + 1] = {};
    if (length <= WEBVIEW_EMAIL_MAX) memcpy(email, arg, length);
    std::string password = bar + 1;
    if (account_fields_pass(email, length, password.c_str(), email_required)) {
        request(email, password.c_str());
        page_asked = true;
    }
    memset(email, 0, sizeof email);
    std::fill(password.begin(), password.end(), '\0');
}

static void on_deletion(const char *arg) { on_account(arg, firebase_delete_current_user, true); }
static void on_sign_in(const char *arg) { on_account(arg, firebase_sign_in_email, false); }
static void on_create_user(const char *arg) { on_account(arg, firebase_create_account, false); }

static void on_forgot_password(const char *arg) {
    page_answer.clear();
    if (account_fields_pass(arg, strlen(arg), "", true)) {
        firebase_send_password_reset(arg);
        page_asked = true;
    }
}

// Matched as leading text in this order; only the first match is tried.
static const struct {
    const char *prefix;
    void (*handle)(const char *argument);
} routes[] = {
    {"prefab_collider", on_collider},
    {"prefab_type", on_block_kind},
    {"editor_script", on_editor_script},
    {"moderation", on_moderation},
    {"select_level", on_select_level},
    {"webview", on_webview},
    {"attempt_deletion", on_deletion},
    {"attempt_signin", on_sign_in},
    {"create_user", on_create_user},
    {"forgot_password", on_forgot_password},
};

void webview_on_message(const char *message) {
    if (!message) return;
    for (const auto &route : routes) {
        size_t n = strlen(route.prefix);
        if (strncmp(message, route.prefix, n)) continue;
        if (message[n] == '|') route.handle(message + n + 1);
        return;
    }
}

int webview_check_credentials(const char *email, const char *password) {
    if (!keyboard_is_email_text(email)) {
        refuse_email();
        return 0;
    }
    if (!keyboard_is_password_text(password)) {
        msgbox_show(1, "Not a valid password");
        return 0;
    }
    return 1;
}

void webview_show_answer(const char *text) {
    page_asked = false;
    page_answer = text ? text : "";
    ios_webview_eval(webview_js_call("showAnswer", page_answer.c_str()).c_str());
}

const char *webview_page_answer() { return shell_webview_shown() ? page_answer.c_str() : ""; }

void webview_forget_answer() {
    page_answer.clear();
    page_asked = false;
}

int webview_page_asked() { return page_asked; }

std::string webview_js_string(const char *text) {
    std::string out = "\"";
    char escape[16];
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p;) {
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (*p >= 0x80) {
                // Characters past ASCII as UTF-16 escapes: the script is plain ASCII whatever
                // the page's encoding, and U+2028 and U+2029 cannot end a line inside it.
                int used;
                uint32_t c = util_utf8_code_point(p, &used);
                if (c >= 0x10000)
                    snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xD800 + ((c - 0x10000) >> 10),
                             0xDC00 + ((c - 0x10000) & 0x3FF));
                else
                    snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
                p += used;
                continue;
            }
            // '<', '>' and '&' as escapes: the literal stays inert inside a <script> element.
            if (*p < 0x20 || *p == 0x7F || *p == '<' || *p == '>' || *p == '&') {
                snprintf(escape, sizeof escape, "\\u%04x", *p);
                out += escape;
            } else {
                out += (char)*p;
            }
        }
        p++;
    }
    return out + "\"";
}

std::string webview_js_call(const char *function, const char *text) {
    return std::string(function) + "(" + webview_js_string(text) + ");";
}
