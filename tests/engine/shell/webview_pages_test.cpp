// End to end: every HTML screen in the real WebKitGTK view under Xvfb. Each page is opened, its
// set-up functions are called, its controls are pressed and every message it posts must reach
// the game; a page that fails to load fails the test. Then every page is laid out in windows of
// several sizes, with the account pages' answers, and each page opened by the game takes the
// keyboard and is ended every way a player can end it (its own button, Escape on the page or on
// the game's window, the window manager's close): the game must leave its wait each time.
// Screenshots are kept in the build folder ("webview-pages/", "PAGE-WxH.png" for the sizes,
// "PAGE_answer-WxH.png" for the answers).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <SDL2/SDL.h>
#include <functional>
#include <lodepng.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/app_frame.h"
#include "engine/app_tick.h"
#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/menu.h"
#include "menus/menu_account.h"
#include "online/hints.h"
#include "online/moderation.h"
#include "world/editor/panel.h"
#include "world/library.h"
#include "shell_files.h"
#include "webview_calls.h"

#include <SDL2/SDL_syswm.h>
// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "wm_close.h"

extern char **environ;

namespace {

const char *const SHOTS = BLORVEX_BUILD_DIR "/webview-pages";
const char *const PAGES[] = {"block_settings", "game_moderation", "sign_in",   "create_user",
                             "confirm_deletion", "messagebox",    "show_hint"};
// The account pages, each shot again showing the cloud's refusal of its request ("NAME_refused").
const char *const REFUSED[] = {"sign_in", "create_user", "confirm_deletion"};

// In the real view -------------------------------------------------------------------------------

// Where the page's answer line stands: "" when its text shows whole, between the card's top edge
// and the footer that stays at the card's foot, and inside the window; otherwise what is wrong.
const char *const ANSWER_SEEN = R"JS((function () {
  var card = document.querySelector('.card'), footer = card.querySelector('.actions'), note = byId('note');
  var r = note.getBoundingClientRect(), top = card.getBoundingClientRect().top + card.clientTop;
  var foot = footer.getBoundingClientRect().top;
  if (!note.textContent) return 'no answer';
  if (r.height <= 0) return 'the answer is not laid out';
  if (r.top < top - 0.5) return 'the answer is scrolled above the card by ' + (top - r.top);
  if (r.bottom > foot + 0.5) return 'the answer is under the footer by ' + (r.bottom - foot);
  if (r.bottom > innerHeight) return 'the answer is past the window';
  return '';
})())JS";

std::string opened_log() { return std::string(SHOTS) + "/opened.txt"; }

class RealPage {
public:
    // Opens the page with its set-up script (queued while the page loads) and waits for it.
    testing::AssertionResult open(const char *page, const std::string &setup) {
        name = page;
        msgbox_hide();
        ios_webview_show((name + ".html").c_str());
        if (!setup.empty()) ios_webview_eval(setup.c_str());
        int errors_before = shell_webview_script_errors(nullptr);
        if (!shell_webview_wait_loaded(120000))
            return testing::AssertionFailure() << name << " did not load";
        // The page's own script ran and the set-up script has been handed over: let it finish.
        std::string ignored;
        shell_webview_run("0", &ignored, 60000);
        // Neither the page's own scripts nor the set-up script may have failed.
        std::string last, page_errors;
        if (shell_webview_script_errors(&last) != errors_before)
            return testing::AssertionFailure() << name << ": the set-up script failed: " << last;
        if (!shell_webview_run("pageErrors.join(' | ')", &page_errors, 60000) || !page_errors.empty())
            return testing::AssertionFailure() << name << ": script errors: " << page_errors;
        return testing::AssertionSuccess();
    }

    std::string eval(const std::string &script) {
        std::string result;
        EXPECT_TRUE(shell_webview_run(script.c_str(), &result, 60000)) << name << ": " << script << ": " << result;
        return result;
    }

    // Runs a script in the page (a press, a typed field) and returns the calls that the
    // messages it posted caused once the expected number has arrived.
    std::vector<std::string> act(const std::string &script, size_t expected) {
        msgbox_hide();
        calls_clear();
        eval(script);
        for (int i = 0; i < 6000 && calls().size() < expected; i++) {  // at least a minute
            shell_webview_pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Anything more that would arrive has time to do so.
        for (int i = 0; i < 10; i++) {
            shell_webview_pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return calls();
    }

    void shoot(const std::string &shot = "") {
        std::string path = std::string(SHOTS) + "/" + (shot.empty() ? name : shot) + ".png";
        EXPECT_TRUE(shell_webview_snapshot(path.c_str(), 120000)) << name;
    }

    // The cloud's answer to the request just sent, taken by the account page's wait as in the
    // game. Refused, the page stays as the player left it and shows why in its answer line, with
    // nothing under it: that line's text, once it can be seen whole.
    std::string refusal() {
        app_state = APP_STATE_SIGN_IN_WAIT;
        firebase_drain();
        menu_tick_sign_in_wait();
        EXPECT_EQ(msgbox_type, 0) << name << ": " << msgbox_text;
        EXPECT_TRUE(shell_webview_shown()) << name;
        EXPECT_EQ(app_state, APP_STATE_SIGN_IN_WAIT) << name;
        EXPECT_EQ(eval(ANSWER_SEEN), "") << name;
        return eval("byId('note').textContent");
    }

    std::string name;
};

// The layout as the page lays it out, read from the DOM's geometry. The card's visible box is the
// inside of its frame. A control in view lies in the box clear of its rounded corners and, unless
// it is in the footer, above the footer. A control is cut where the box's edges cross what shows
// of it; what the card scrolled under the footer is hidden, not cut. Each check says what is wrong.
const char *const LAYOUT_PROBE = R"JS(
window.layout = (function () {
  var card = document.querySelector('.card'), footer = card.querySelector('.actions'), tabbed = null;
  function rect(el) { return el.getBoundingClientRect(); }
  function name(el) { return el.id || el.tagName.toLowerCase() + ' "' + el.textContent + '"'; }
  function controls() { return Array.prototype.slice.call(card.querySelectorAll('input, button, a[href]')); }
  function box() {
    var r = rect(card), b = {left: r.left + card.clientLeft, top: r.top + card.clientTop};
    b.right = b.left + card.clientWidth;
    b.bottom = b.top + card.clientHeight;
    b.radius = Math.max(0, parseFloat(getComputedStyle(card).borderTopLeftRadius) - card.clientLeft);
    return b;
  }
  function within(r, b) {
    return r.left >= b.left - 0.5 && r.right <= b.right + 0.5 && r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
  }
  function clearOfCorners(r, b) {
    var R = b.radius;
    return [[r.left, r.top], [r.right, r.top], [r.left, r.bottom], [r.right, r.bottom]].every(function (p) {
      var x = Math.min(Math.max(p[0], b.left + R), b.right - R), y = Math.min(Math.max(p[1], b.top + R), b.bottom - R);
      return (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) <= R * R + 1;
    });
  }
  function inView(el, b) {
    var r = rect(el), a = footer.contains(el) ? b : {left: b.left, right: b.right, top: b.top, bottom: rect(footer).top};
    return within(r, a) && clearOfCorners(r, b);
  }
  // Whether the card's edge crosses the part of the control that the footer leaves in sight.
  function cut(el, b) {
    var r = rect(el), top = rect(footer).top;
    if (!footer.contains(el)) {
      if (r.top >= top - 0.5) return false;
      r = {left: r.left, right: r.right, top: r.top, bottom: Math.min(r.bottom, top)};
    }
    return !within(r, b) || !clearOfCorners(r, b);
  }
  return {
    // As the page opens: card and footer in the window, the first field in view, nothing cut;
    // on a page that fits, every control in view.
    open: function (fits) {
      var b = box(), wrong = [];
      if (!within(rect(card), {left: 0, top: 0, right: innerWidth, bottom: innerHeight})) wrong.push('card past the window');
      if (!within(rect(footer), b)) wrong.push('footer cut');
      controls().forEach(function (el) {
        if (cut(el, b)) wrong.push(name(el) + ' cut');
        else if (fits && !inView(el, b)) wrong.push(name(el) + ' hidden');
      });
      var first = card.querySelector('input') || controls()[0];
      if (!inView(first, b)) wrong.push('first field ' + name(first) + ' not in view');
      return wrong.join(', ');
    },
    // Focus moves from control to control as Tab moves it; once the frame after each move is
    // drawn the focused one must be in view (the view follows a focused button a frame late).
    tabThrough: function () {
      var list = controls(), i = 0, wrong = [];
      tabbed = null;
      (function step() {
        var el = list[i - 1];
        if (el && document.activeElement !== el) wrong.push(name(el) + ' takes no focus');
        else if (el && !inView(el, box())) wrong.push('focused ' + name(el) + ' not in view');
        if (i === list.length) return void (tabbed = wrong.join(', '));
        list[i++].focus();
        requestAnimationFrame(function () { setTimeout(step, 0); });
      })();
      return list.length;
    },
    // "wait" until every control has had its turn.
    tabbed: function () { return tabbed === null ? 'wait' : tabbed; }
  };
})(); 0
)JS";

using Calls = std::vector<std::string>;
const char *const CLOSED[] = {"sound 12"};  // closing a page plays the tap sound

std::string click(const char *id) { return std::string("byId('") + id + "').click(); 0"; }

// Return pressed in the field, which the player has clicked into (the card at its top before).
std::string press_return(const char *id) {
    return std::string("document.querySelector('.card').scrollTop = 0; byId('") + id + "').focus(); byId('" + id +
           "').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); 0";
}

std::string fill(const char *id, const char *value) {
    return std::string("byId('") + id + "').value = " + webview_js_string(value) + "; 0";
}

// The game's order: its window and GL context first, then the web view beside them.
struct GameWindow {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;

    testing::AssertionResult open() {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return testing::AssertionFailure() << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        window = SDL_CreateWindow("Blorvex", 0, 0, 1024, 768, SDL_WINDOW_OPENGL);
        if (!window) return testing::AssertionFailure() << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        if (!context) return testing::AssertionFailure() << SDL_GetError();

        // A resource folder given relative to the working folder serves as well.
        if (chdir(BLORVEX_BUILD_DIR) != 0) return testing::AssertionFailure() << "no build folder";
        ios_set_bundle_folder("assets");
        shell_webview_free();
        shell_webview_use_standin(0);
        shell_webview_set_frame(0, 0, 1024, 768);
        msgbox_reset();
        tween_reset_all();
        overlay_init();
        std::string documents = std::string(SHOTS) + "/documents";
        mkdir(documents.c_str(), 0777);
        webview_calls_start(documents.c_str());
        install_recording_opener(SHOTS);
        return testing::AssertionSuccess();
    }

    ~GameWindow() {
        shell_set_url_opener(nullptr);
        shell_webview_free();
        webview_calls_stop();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// Run only from WebViewPages.EveryPageInTheRealViewUnderXvfb, inside Xvfb.
TEST(WebViewPagesReal, DISABLED_EveryPage) {
    GameWindow game;
    ASSERT_TRUE(game.open());

    // A page that is not there never reports loaded.
    ios_webview_show("missing_page.html");
    EXPECT_FALSE(shell_webview_wait_loaded(30000));
    EXPECT_TRUE(shell_webview_load_failed());

    RealPage p;
    ASSERT_TRUE(p.open("block_settings", "setCollider(1); setType(1);"));
    ASSERT_TRUE(shell_webview_is_real());
    EXPECT_EQ(p.eval("document.querySelectorAll('.picked').length"), "2");
    EXPECT_EQ(p.eval("byId('collider-box').classList.contains('picked')"), "true");
    EXPECT_EQ(p.eval("byId('type-physics').classList.contains('picked')"), "true");
    p.shoot();
    // What the page posts is kept as well: each button's message names its own value (the panel's
    // tests take the messages on from the bridge).
    p.eval("window.sent = []; window.bridgePost = webViewPostMessage;"
           "window.webViewPostMessage = function (t) { window.sent.push(t); window.bridgePost(t); }; 0");
    EXPECT_EQ(joined(p.act(click("collider-sphere"), 1)), joined({"sound 12"}));
    EXPECT_EQ(joined(p.act(click("collider-none"), 1)), joined({"sound 12"}));
    EXPECT_EQ(joined(p.act(click("collider-box"), 1)), joined({"sound 12"}));
    EXPECT_EQ(joined(p.act(click("type-normal"), 1)), joined({"sound 12"}));
    EXPECT_EQ(joined(p.act(click("type-physics"), 1)), joined({"sound 12"}));
    EXPECT_EQ(joined(p.act("webViewPostMessage('editor_script|x'); 0", 0)), "");
    EXPECT_EQ(p.eval("window.sent.join(' ')"), "prefab_collider|sphere prefab_collider|none prefab_collider|box "
                                               "prefab_type|normal prefab_type|physics editor_script|x");
    webview_result = 5;
    EXPECT_EQ(joined(p.act(click("done"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, -1);
    EXPECT_FALSE(shell_webview_shown());

    ASSERT_TRUE(p.open("game_moderation", "setApproval(0); setReason(2); setProblem(2); setCategory(4); setQuality(3);"));
    for (const char *id : {"approve-1", "reason-spam", "problem-level-name", "category-kit", "quality-4"})
        EXPECT_EQ(p.eval(std::string("byId('") + id + "').classList.contains('picked')"), "true") << id;
    p.shoot();
    // Each choice reaches the review form: the member it sets and the index of its value.
    const struct {
        const char *id;
        int ModerationForm::*member;
        int index;
    } fields[] = {{"approve-0", &ModerationForm::approve, 1},   {"approve-1", &ModerationForm::approve, 0},
                  {"reason-cursing", &ModerationForm::reason, 0}, {"reason-offensive", &ModerationForm::reason, 1},
                  {"reason-other", &ModerationForm::reason, 3},   {"problem-title", &ModerationForm::problem, 0},
                  {"problem-level-name", &ModerationForm::problem, 2}, {"category-none", &ModerationForm::category, 0},
                  {"category-demo", &ModerationForm::category, 3}, {"quality-1", &ModerationForm::quality, 0},
                  {"quality-5", &ModerationForm::quality, 4}};
    for (const auto &f : fields) {
        moderation_form.*f.member = -1;
        EXPECT_EQ(joined(p.act(click(f.id), 1)), joined({"sound 12"})) << f.id;
        EXPECT_EQ(moderation_form.*f.member, f.index) << f.id;
    }
    EXPECT_EQ(joined(p.act(click("send"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, 1);
    ASSERT_TRUE(p.open("game_moderation", "setApproval(1);"));
    EXPECT_EQ(joined(p.act(click("cancel"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, 0);

    ASSERT_TRUE(p.open("sign_in", ""));
    p.eval(fill("email", "ann@example.com"));
    p.eval(fill("password", "open sesame|1"));
    p.shoot();
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"sign_in_email ann@example.com|open sesame|1"}));
    EXPECT_EQ(joined(p.act(click("forgot"), 1)), joined({"send_password_reset ann@example.com"}));
    p.eval(fill("password", "wrong"));
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"sign_in_email ann@example.com|wrong"}));
    EXPECT_EQ(p.refusal(), "The password is wrong (1007)");
    EXPECT_EQ(p.eval("byId('email').value"), "ann@example.com") << "the e-mail is kept for the next try";
    p.shoot("sign_in_refused");
    // The next try empties the line until its own answer comes.
    p.eval(fill("password", "open sesame"));
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"sign_in_email ann@example.com|open sesame"}));
    EXPECT_EQ(p.eval("byId('note').textContent"), "");
    p.eval(fill("email", "ann smith@example.com"));
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"sound 14"}));
    EXPECT_STREQ(msgbox_text, "Not a valid email");
    EXPECT_TRUE(shell_webview_shown());
    EXPECT_EQ(joined(p.act(click("cancel"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, 0);

    ASSERT_TRUE(p.open("create_user", ""));
    p.eval(fill("email", "new@example.com"));
    p.eval(fill("password", "abc123"));
    p.eval(fill("repeat", "abc124"));
    EXPECT_EQ(joined(p.act(click("submit"), 0)), "");  // the two passwords differ
    p.eval(fill("repeat", "abc123"));
    p.shoot();
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"link_email new@example.com|abc123"}));
    p.eval(fill("password", "wrong"));
    p.eval(fill("repeat", "wrong"));
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"link_email new@example.com|wrong"}));
    EXPECT_EQ(p.refusal(), "An account with this email already exists (1036)");
    EXPECT_EQ(p.eval("byId('email').value"), "new@example.com");
    p.shoot("create_user_refused");
    EXPECT_EQ(joined(p.act(click("cancel"), 1)), joined({CLOSED[0]}));

    sign_in_kind = 3;  // the account to delete is an e-mail account
    ASSERT_TRUE(p.open("confirm_deletion", ""));
    p.eval(fill("email", "old@example.com"));
    p.eval(fill("password", "pw"));
    p.shoot();
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"delete_account old@example.com|pw"}));
    p.eval(fill("password", "wrong"));
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"delete_account old@example.com|wrong"}));
    EXPECT_EQ(p.refusal(), "The password is wrong (1006)");
    EXPECT_EQ(p.eval("byId('email').value"), "old@example.com");
    p.shoot("confirm_deletion_refused");
    p.eval(fill("email", ""));
    EXPECT_EQ(joined(p.act(click("submit"), 1)), joined({"sound 14"}));
    EXPECT_STREQ(msgbox_text, "Not a valid email");
    EXPECT_EQ(p.refusal(), "Not a valid email");
    // Keeping the account ends the page's wait at once.
    webview_result = 5;
    EXPECT_EQ(joined(p.act(click("cancel"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, 0);

    // The message page takes a header and a text with a link through the game's escaping.
    const char *header = "Disclaimer </script><b>'\"";
    const char *message =
        "Moderators see games that may offend.<br>Read the <a id=\"wiki\" href=\"#\" "
        "onclick=\"webViewPostMessage('webview|open|https://example.com/wiki')\">moderation wiki</a>.";
    ASSERT_TRUE(p.open("messagebox", webview_js_call("setHeader", header) + " " + webview_js_call("setMessage", message)));
    EXPECT_EQ(p.eval("byId('header').textContent"), header);
    EXPECT_EQ(p.eval("byId('wiki').textContent"), "moderation wiki");
    p.shoot();
    EXPECT_EQ(joined(p.act(click("wiki"), 0)), "");
    EXPECT_TRUE(shell_webview_shown());
    // The view never leaves our pages: a web link goes to the browser, a file is refused.
    p.eval("location.href = 'https://example.com/plain'; 0");
    // The view decides on a navigation a while later, and the next one would cancel it undecided.
    for (int i = 0; i < 6000 && read_text(opened_log()).find("example.com/plain") == std::string::npos; i++) {
        shell_webview_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    p.eval("location.href = 'file:///etc/hostname'; 0");
    EXPECT_EQ(joined(p.act("0", 0)), "");
    EXPECT_EQ(p.eval("byId('header').textContent"), header);
    EXPECT_EQ(joined(p.act(click("ok"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, 1);
    ASSERT_TRUE(p.open("messagebox", webview_js_call("setHeader", "Confirm Sign Out")));
    EXPECT_EQ(joined(p.act(click("cancel"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, 0);

    ASSERT_TRUE(p.open("show_hint", webview_js_call("setHintInfo", "https://hints.example.com/level/3?x=1")));
    EXPECT_EQ(p.eval("byId('address').textContent"), "hints.example.com");
    EXPECT_EQ(p.eval("byId('watch').disabled"), "false");
    p.shoot();
    EXPECT_EQ(joined(p.act(click("watch"), 0)), "");
    EXPECT_EQ(joined(p.act("webViewPostMessage('select_level|3'); 0", 1)), joined({CLOSED[0]}));
    ASSERT_TRUE(p.open("show_hint", webview_js_call("setHintInfo", "javascript:webViewPostMessage('webview|ok')")));
    EXPECT_EQ(p.eval("byId('watch').disabled"), "true");
    EXPECT_EQ(joined(p.act(click("watch"), 0)), "");
    EXPECT_EQ(joined(p.act(click("back"), 1)), joined({CLOSED[0]}));
    EXPECT_EQ(webview_result, -1);

    // The three web links went to the browser, nothing else did.
    std::string opened = wait_for_lines(opened_log(), 3);
    std::vector<std::string> lines = sorted_lines(opened);
    EXPECT_EQ(joined(lines), "[[https://example.com/plain]][[https://example.com/wiki]]"
                             "[[https://hints.example.com/level/3?x=1]]");

    // Each opener's own set-up script, exactly as the game sends it: every function it calls is
    // defined by its page and nothing fails.
    moderation_form.approve = 1, moderation_form.reason = 2, moderation_form.problem = 0;
    moderation_form.category = 3, moderation_form.quality = 4;
    free(hint_urls[5]);
    hint_urls[5] = strdup("https://hints.example.com/caf\xc3\xa9");
    const struct {
        const char *page;
        std::string script, probe, expected;
    } openers[] = {
        {"block_settings", editor_block_settings_script(2, 1),
         "byId('collider-sphere').classList.contains('picked') && byId('type-physics').classList.contains('picked')",
         "true"},
        {"game_moderation", moderation_form_script(), "document.querySelectorAll('.picked').length", "5"},
        {"sign_in", "", "byId('email').value", ""},
        {"create_user", "", "byId('email').value", ""},
        {"confirm_deletion", "", "byId('email').value", ""},
        {"messagebox", menu_sign_out_script(), "byId('header').textContent", "Confirm Sign Out"},
        {"messagebox", menu_disclaimer_script(), "byId('header').textContent + ': ' + byId('message').textContent",
         "Disclaimer: As a moderator you will see games that other players have not yet reviewed. Some of them may "
         "offend you or break the terms of use. Read the moderation wiki before you start."},
        {"show_hint", hints_page_script(5), "byId('address').textContent", "hints.example.com"},
    };
    for (const auto &o : openers) {
        ASSERT_TRUE(p.open(o.page, o.script)) << o.script;
        EXPECT_EQ(p.eval(o.probe), o.expected) << o.page << ": " << o.script;
    }
    // The disclaimer's wiki is a link through the bridge: it opens in the browser, the page stays.
    unlink(opened_log().c_str());
    ASSERT_TRUE(p.open("messagebox", menu_disclaimer_script()));
    p.shoot();
    EXPECT_EQ(joined(p.act("document.querySelector('#message a').click(); 0", 0)), "");
    EXPECT_TRUE(shell_webview_shown());
    EXPECT_EQ(joined(sorted_lines(wait_for_lines(opened_log(), 1))), "[[https://blorvex.example/wiki/moderation]]");
    EXPECT_EQ(joined(p.act(click("ok"), 1)), joined({CLOSED[0]}));

    // Every page in windows from a small one to a wide short one and a large one: the first field
    // shows as the page opens, each control that Tab reaches comes into view above the footer,
    // nothing is cut by the card's edge, and a page of a few controls shows them all without
    // scrolling. Past the largest screen the page is laid out at the game's scale, as in a smaller
    // window. Each answer of an account page, its own or the cloud's, stands whole above the footer.
    const struct {
        const char *page;
        std::string script;
        bool fits;
    } laid_out[] = {
        {"block_settings", editor_block_settings_script(2, 1), true},
        {"game_moderation", moderation_form_script(), false},
        {"sign_in", "", false},
        {"create_user", "", false},
        {"confirm_deletion", "", false},
        {"messagebox", menu_disclaimer_script(), true},
        {"show_hint", hints_page_script(5), true},
    };
    // Each account page's answers: its own check where it has one, then the cloud's refusal of
    // the request that Return in its last field sends.
    const struct {
        const char *page;
        int kind;  // sign_in_kind: deleting is offered to an e-mail account only
        std::string own_check;
        const char *own_answer;
        std::vector<std::pair<const char *, const char *>> fields;
        const char *return_in, *request, *refusal;
    } answers[] = {
        {"sign_in", 2, "document.querySelector('.card').scrollTop = 0; byId('forgot').focus(); " + click("forgot"),
         "Enter your e-mail first.", {{"email", "ann@example.com"}, {"password", "wrong"}}, "password",
         "sign_in_email ann@example.com|wrong", "The password is wrong (1007)"},
        {"create_user", 2,
         fill("email", "new@example.com") + "; " + fill("password", "abc123") + "; " + fill("repeat", "abc124") +
             "; " + press_return("repeat"),
         "The two passwords differ.", {{"password", "wrong"}, {"repeat", "wrong"}}, "repeat",
         "link_email new@example.com|wrong", "An account with this email already exists (1036)"},
        {"confirm_deletion", 3, "", nullptr, {{"email", "old@example.com"}, {"password", "wrong"}}, "password",
         "delete_account old@example.com|wrong", "The password is wrong (1006)"},
    };
    const struct {
        int width, height;
    } windows[] = {{480, 320}, {360, 640}, {1024, 768}, {1200, 360}, {800, 360}, {3200, 1781}};
    for (const auto &size : windows) {
        shell_webview_set_frame(0, 0, size.width, size.height);
        std::string size_text = std::to_string(size.width) + "x" + std::to_string(size.height);
        int points[2];
        app_window_scale(size.width, size.height, points);
        std::string css_size = std::to_string(points[0]) + "x" + std::to_string(points[1]);
        for (const auto &l : laid_out) {
            std::string where = std::string(l.page) + " at " + size_text;
            ASSERT_TRUE(p.open(l.page, l.script)) << where;
            std::string seen;
            for (int i = 0; i < 3000 && seen != css_size; i++) {  // at least half a minute
                shell_webview_pump();
                seen = p.eval("innerWidth + 'x' + innerHeight");
                if (seen != css_size) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_EQ(seen, css_size) << where;
            p.eval(LAYOUT_PROBE);
            EXPECT_EQ(p.eval(std::string("layout.open(") + (l.fits ? "true" : "false") + ")"), "") << where;
            p.name = std::string(l.page) + "-" + size_text;
            p.shoot();
            // Tab waits for a frame at each control: a large window's frames take long, and its
            // card has the room of a smaller window's. Frames come slowly on a busy machine.
            if (points[0] == size.width) {
                EXPECT_GT(atoi(p.eval("layout.tabThrough()").c_str()), 0) << where;
                std::string tabbed = "wait";
                for (int i = 0; i < 12000 && tabbed == "wait"; i++) {  // at least two minutes
                    tabbed = p.eval("layout.tabbed()");
                    if (tabbed == "wait") std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                EXPECT_EQ(tabbed, "") << where;
            }

            for (const auto &a : answers) {
                if (strcmp(a.page, l.page)) continue;
                p.name = where;
                sign_in_kind = a.kind;
                if (!a.own_check.empty()) {
                    EXPECT_EQ(joined(p.act(a.own_check, 0)), "") << where;
                    EXPECT_EQ(p.eval("byId('note').textContent + ': ' + " + std::string(ANSWER_SEEN)),
                              std::string(a.own_answer) + ": ")
                        << where;
                }
                for (const auto &f : a.fields) p.eval(fill(f.first, f.second));
                EXPECT_EQ(joined(p.act(press_return(a.return_in), 1)), joined({a.request})) << where;
                EXPECT_EQ(p.refusal(), a.refusal) << where;
                p.shoot(std::string(l.page) + "_answer-" + size_text);
            }
        }
    }
    app_state = APP_STATE_MENU;
    shell_webview_set_frame(0, 0, 1024, 768);
    free(hint_urls[5]);
    hint_urls[5] = nullptr;
    std::string last_error;
    EXPECT_EQ(shell_webview_script_errors(&last_error), 0) << last_error;
}

// The page's own top-level X window: the other one named as the game's.
Window page_window(Display *d, Window game) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        char *name = nullptr;
        if (children[i] != game && XFetchName(d, children[i], &name) && name && !strcmp(name, "Blorvex"))
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

bool viewable(Display *d, Window w) {
    XWindowAttributes a;
    return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

bool has_state(Display *d, Window w, const char *state_name) {
    Atom type, state = XInternAtom(d, state_name, False);
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success && data) {
        for (unsigned long i = 0; i < count; i++) found = found || ((Atom *)data)[i] == state;
        XFree(data);
    }
    return found;
}

// A key pressed and let go on the keyboard, wherever the keyboard is.
void press_key(Display *d, KeySym symbol) {
    KeyCode key = XKeysymToKeycode(d, symbol);
    XTestFakeKeyEvent(d, key, True, 0);
    XTestFakeKeyEvent(d, key, False, 0);
    XFlush(d);
}

// Escape pressed on the keyboard while the window (the page's, or the game's) has it.
void press_escape(Display *d, Window w) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    press_key(d, XK_Escape);
}

// The window that has the keyboard, or the top-level window holding it.
Window keyboard_window(Display *d) {
    Window focus = 0, root, parent, *children = nullptr;
    int revert;
    unsigned n;
    XGetInputFocus(d, &focus, &revert);
    for (Window w = focus; w && w != PointerRoot && w != DefaultRootWindow(d); w = parent) {
        focus = w;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
    }
    return focus;
}

// Frames of the game: the game's window's events seen as the shell sees them, the view pumped, the
// waiting screen's handler run as the tick runs it (-1: the page lies over a screen that waits
// for nothing).
void frames(int waiting, int n) {
    for (int i = 0; i < n; i++) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) shell_webview_game_event(e);
        shell_webview_pump();
        if (app_state == waiting)
            if (AppStateHandler handler = app_state_handler(waiting)) handler();
        tick_count++;
    }
}

// Frames until `done`, for a minute or more on a busy machine.
bool frames_until(int waiting, const std::function<bool()> &done) {
    for (int i = 0; i < 6000 && !done(); i++) {
        frames(waiting, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Run only from WebViewPages.EveryPageInTheRealViewUnderXvfb, inside Xvfb.
TEST(WebViewPagesReal, DISABLED_EachWayAPageEnds) {
    GameWindow game;
    ASSERT_TRUE(game.open());
    Display *x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(game.window, &info) && info.subsystem == SDL_SYSWM_X11);
    Window game_x = info.info.x11.window;

    // Each page as the game opens it, the state that waits on it, and where its end leads.
    const struct {
        const char *page, *way_out;  // the page's own Cancel, Back or Done
        int before, waiting, after;
        bool dims;
        void (*open)();
    } pages[] = {
        {"sign_in", "cancel", APP_STATE_MENU, APP_STATE_SIGN_IN_WAIT, APP_STATE_MENU, true,
         [] { menu_open_account_page("sign_in.html"); }},
        {"create_user", "cancel", APP_STATE_MENU, APP_STATE_SIGN_IN_WAIT, APP_STATE_MENU, true,
         [] { menu_open_account_page("create_user.html"); }},
        {"confirm_deletion", "cancel", APP_STATE_MENU, APP_STATE_SIGN_IN_WAIT, APP_STATE_MENU, true,
         [] {
             sign_in_kind = 3;  // only an e-mail account is offered deletion
             menu_account_on_button(61);
         }},
        {"messagebox", "cancel", APP_STATE_MENU, APP_STATE_SIGN_OUT_WAIT, APP_STATE_MENU, true, menu_confirm_sign_out},
        {"game_moderation", "cancel", APP_STATE_GAME, APP_STATE_MODERATION_CONFIRM, APP_STATE_GAME, true,
         [] {
             moderation_open_form();
             app_state = APP_STATE_MODERATION_CONFIRM;
         }},
        // Paused in a level: the play menu's hint button.
        {"show_hint", "back", APP_STATE_PLAY_MENU, APP_STATE_HINT_PAGE, APP_STATE_PLAY_MENU, false,
         [] {
             current_level = 0;
             hints_show();
         }},
        // The editor panel's block settings, as its item opens them.
        {"block_settings", "done", APP_STATE_EDITOR_IDLE, APP_STATE_EDITOR_IDLE, APP_STATE_EDITOR_IDLE, true,
         [] {
             overlay_dim(-1);
             ios_webview_show("block_settings.html");
             ios_webview_eval(editor_block_settings_script(1, 0).c_str());
         }},
    };
    const char *const WAYS[] = {"its own button", "Escape", "the window manager's close",
                                "Escape on the game's window"};
    for (const auto &o : pages)
        for (int way = 0; way < 4; way++) {
            std::string what = std::string(o.page) + " ended by " + WAYS[way];
            SCOPED_TRACE(what);
            int waiting = o.waiting != o.before ? o.waiting : -1;
            app_state = o.before;
            webview_result = -1;
            sign_in_kind = 2;
            o.open();
            ASSERT_TRUE(shell_webview_wait_loaded(120000));
            std::string ignored;
            shell_webview_run("0", &ignored, 60000);
            Window page = page_window(x, game_x);
            ASSERT_TRUE(frames_until(waiting, [&] { return viewable(x, page); }));
            EXPECT_TRUE(frames_until(waiting, [&] { return keyboard_window(x) == page; })) << "the page has the keyboard";
            frames(waiting, 12);
            ASSERT_EQ(app_state, o.waiting);
            ASSERT_TRUE(shell_webview_shown());
            if (o.dims) EXPECT_GT(overlay_alpha(), 0.5f);
            // Tied to the game's window, above it only: another program's window may cover both.
            Window transient = 0;
            EXPECT_TRUE(XGetTransientForHint(x, page, &transient));
            EXPECT_EQ(transient, game_x);
            EXPECT_FALSE(has_state(x, page, "_NET_WM_STATE_ABOVE"));

            // A page with fields is typed into at once, before any click: its first field has the
            // keyboard. Keys that reach the game's window while it shows go to the page too.
            std::string fields, typed;
            shell_webview_run("byId('email') ? 'yes' : 'no'", &fields, 60000);
            if (way == 0 && fields == "yes") {
                EXPECT_TRUE(frames_until(waiting, [&] {
                    shell_webview_run("document.hasFocus() ? 'yes' : 'no'", &typed, 60000);
                    return typed == "yes";
                })) << "the page's own process has no keyboard";
                for (KeySym key : {XK_a, XK_b}) press_key(x, key);
                frames_until(waiting, [&] {
                    shell_webview_run("byId('email').value", &typed, 60000);
                    return typed == "ab";
                });
                EXPECT_EQ(typed, "ab") << "typed without a click";
                XSetInputFocus(x, game_x, RevertToParent, CurrentTime);
                press_key(x, XK_c);
                XSync(x, False);
                frames_until(waiting, [&] {
                    shell_webview_run("byId('email').value", &typed, 60000);
                    return typed == "abc";
                });
                EXPECT_EQ(typed, "abc") << "typed on the game's window";
                EXPECT_TRUE(frames_until(waiting, [&] { return keyboard_window(x) == page; }))
                    << "the page took the keyboard back";
            }

            if (way == 0) shell_webview_run(click(o.way_out).c_str(), &ignored, 60000);
            else if (way == 1) press_escape(x, page);
            else if (way == 2) close_as_window_manager(x, page);
            else press_escape(x, game_x);
            // The page goes, the game hears of it, leaves its wait and clears the dim.
            EXPECT_TRUE(frames_until(waiting, [&] { return !shell_webview_shown() && !viewable(x, page); }));
            frames(waiting, 12);
            EXPECT_FALSE(shell_webview_shown());  // the replay line names no page
            EXPECT_FALSE(viewable(x, page));
            EXPECT_EQ(app_state, o.after);
            EXPECT_EQ(overlay_alpha(), 0.0f);
            EXPECT_EQ(webview_result, -1);  // no answer left for the next screen
            if (HasFatalFailure()) break;
        }

    // A page that cannot answer (it failed to load) closes without an answer: the sign-in, which
    // sent no request, goes back to the menu at once.
    app_state = APP_STATE_MENU;
    menu_open_account_page("missing_page.html");
    EXPECT_FALSE(shell_webview_wait_loaded(30000));
    Window page = page_window(x, game_x);
    ASSERT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return viewable(x, page); }));
    close_as_window_manager(x, page);
    EXPECT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return !shell_webview_shown() && !viewable(x, page); }));
    frames(APP_STATE_SIGN_IN_WAIT, 1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(overlay_alpha(), 0.0f);

    // Alt+F4 on a page still loading (the first page of a run shows blank for seconds): it closes
    // unanswered, and the menu, which asked nothing, takes the next click at once.
    menu_open_account_page("sign_in.html");
    close_as_window_manager(x, page);
    for (int i = 0; i < 30000 && shell_webview_shown(); i++) {  // at least a minute
        shell_webview_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(shell_webview_shown());
    EXPECT_EQ(webview_result, -1) << "closed before it loaded, without an answer";
    frames(APP_STATE_SIGN_IN_WAIT, 1);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_EQ(overlay_alpha(), 0.0f);

    // Minimised and restored with a page open: the page comes back with the keyboard, where the
    // window manager gives it to the game. Typing fills the page's field, Escape leaves the page.
    menu_open_account_page("sign_in.html");
    ASSERT_TRUE(shell_webview_wait_loaded(120000));
    ASSERT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return viewable(x, page); }));
    std::string typed;
    shell_webview_run("byId('email').focus(); 0", &typed, 60000);
    XUnmapWindow(x, game_x);  // as the window manager minimises it
    XFlush(x);
    EXPECT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return !viewable(x, page); })) << "hidden with the game";
    XMapWindow(x, game_x);  // restored and given the keyboard
    XSetInputFocus(x, game_x, RevertToParent, CurrentTime);
    XFlush(x);
    EXPECT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return viewable(x, page); })) << "back with the game";
    EXPECT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return keyboard_window(x) == page; }))
        << "the keyboard is on " << keyboard_window(x) << ", the game's window is " << game_x;
    // The page's own process learns of the keyboard a moment after its window does, and keys it
    // gets before then can be lost: the test types once the field has the keyboard.
    std::string focused;
    EXPECT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] {
        shell_webview_run("document.hasFocus() ? document.activeElement.id : ''", &focused, 60000);
        return focused == "email";
    })) << "the page's field has no keyboard after the restore (" << focused << ")";
    for (KeySym key : {XK_a, XK_b}) press_key(x, key);
    frames_until(APP_STATE_SIGN_IN_WAIT, [&] {
        shell_webview_run("byId('email').value", &typed, 60000);
        return typed == "ab";
    });
    EXPECT_EQ(typed, "ab");
    press_key(x, XK_Escape);
    EXPECT_TRUE(frames_until(APP_STATE_SIGN_IN_WAIT, [&] { return app_state == APP_STATE_MENU; }));
    EXPECT_FALSE(shell_webview_shown());
    current_level = -1;
    XCloseDisplay(x);
}

// The outer test ------------------------------------------------------------------------------

int run_under_xvfb(const std::string &log) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    // Other tests start servers of their own at the same time: begin the search for a free
    // display number somewhere of our own.
    std::string first_display = std::to_string(200 + getpid() % 700);
    std::vector<std::string> args = {"timeout", "1800", "xvfb-run", "-a", "-n", first_display, "-s",
                                     "-screen 0 1280x800x24", exe,
                                     "--gtest_also_run_disabled_tests", "--gtest_filter=WebViewPagesReal.*"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Under the leak checker, what GTK and WebKit keep for the life of the process is no leak.
    const char *lsan = getenv("LSAN_OPTIONS");
    std::string saved = lsan ? lsan : "";
    std::string options = saved + (saved.empty() ? "" : ":") +
                          "suppressions=" BLORVEX_SOURCE_DIR "/tests/engine/shell/webkit_leaks.supp";
    setenv("LSAN_OPTIONS", options.c_str(), 1);
    pid_t pid;
    int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    if (lsan) setenv("LSAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("LSAN_OPTIONS");
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rgb {
    int r, g, b;
};

// The longest run of pixels within a small distance of a colour, along a row (across) or a column.
int longest_run(const std::vector<unsigned char> &rgba, unsigned w, unsigned h, Rgb c, int tolerance, bool across) {
    int longest = 0;
    unsigned lines = across ? h : w, length = across ? w : h;
    for (unsigned line = 0; line < lines; line++) {
        int run = 0;
        for (unsigned i = 0; i < length; i++) {
            const unsigned char *p = &rgba[4 * (across ? line * w + i : i * w + line)];
            bool near = abs(p[0] - c.r) <= tolerance && abs(p[1] - c.g) <= tolerance && abs(p[2] - c.b) <= tolerance;
            run = near ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Pixels within a small distance of a colour.
int count_near(const std::vector<unsigned char> &rgba, Rgb c, int tolerance) {
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (abs(rgba[i] - c.r) <= tolerance && abs(rgba[i + 1] - c.g) <= tolerance &&
            abs(rgba[i + 2] - c.b) <= tolerance)
            n++;
    return n;
}

TEST(WebViewPages, EveryPageInTheRealViewUnderXvfb) {
    mkdir(SHOTS, 0777);
    for (const char *page : PAGES)
        for (const char *suffix : {"", "-480x320", "-1024x768", "-3200x1781"})
            unlink((std::string(SHOTS) + "/" + page + suffix + ".png").c_str());
    for (const char *page : REFUSED) unlink((std::string(SHOTS) + "/" + page + "_refused.png").c_str());
    unlink(opened_log().c_str());
    std::string log = std::string(SHOTS) + "/run.log";
    int status = run_under_xvfb(log);
    EXPECT_EQ(status, 0) << read_text(log);
    if (status != 0) return;

    // The pages at the size of the game's window and in the small window, where the compact card
    // keeps the same look.
    const struct {
        const char *suffix;
        unsigned width, height;
    } shots[] = {{"", 1024, 768}, {"-480x320", 480, 320}};
    for (const char *page : PAGES) {
        for (const auto &shot : shots) {
            std::string path = std::string(SHOTS) + "/" + page + shot.suffix + ".png";
            unsigned w = 0, h = 0;
            std::vector<unsigned char> rgba;
            ASSERT_EQ(lodepng::decode(rgba, w, h, path), 0u) << path;
            EXPECT_EQ(w, shot.width) << path;
            EXPECT_EQ(h, shot.height) << path;
            int pixels = (int)(w * h);
            // The game's colours: the sky-blue title bar, the light panel and the white frame.
            EXPECT_GT(count_near(rgba, {0, 160, 255}, 40), pixels / 200) << path << ": title bar";
            EXPECT_GT(count_near(rgba, {215, 225, 238}, 24), pixels / 20) << path << ": panel";
            EXPECT_GT(count_near(rgba, {255, 255, 255}, 6), pixels / 400) << path << ": white";
            // Every page shows its gold or red main button.
            int button = count_near(rgba, {255, 206, 30}, 40) + count_near(rgba, {255, 95, 115}, 40);
            EXPECT_GT(button, pixels / 400) << path << ": main button";
        }
    }

    // Maximised past the largest screen, the page grows as the game's bars do (2.34 times at
    // 3200x1781): its title bar is as much wider and taller as in the game's own window size.
    for (const char *page : PAGES) {
        unsigned w[2], h[2];
        std::vector<unsigned char> rgba[2];
        const char *sizes[] = {"-1024x768", "-3200x1781"};
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(lodepng::decode(rgba[i], w[i], h[i], std::string(SHOTS) + "/" + page + sizes[i] + ".png"), 0u)
                << page << sizes[i];
        for (bool across : {true, false}) {
            int small = longest_run(rgba[0], w[0], h[0], {0, 160, 255}, 40, across);
            int large = longest_run(rgba[1], w[1], h[1], {0, 160, 255}, 40, across);
            EXPECT_GT(small, 20) << page;
            EXPECT_GE(large, small * 2) << page << (across ? ": the title bar's width" : ": the title bar's height");
        }
    }

    // The refusal's line in the answer line's red: each adds some 1,100 to 1,600 pixels of that red
    // to its page as shot before the answer (create_user's held a note of its own).
    const Rgb ANSWER_RED = {192, 24, 47};
    for (const char *page : REFUSED) {
        std::vector<unsigned char> plain, refused;
        unsigned w = 0, h = 0, w2 = 0, h2 = 0;
        ASSERT_EQ(lodepng::decode(plain, w, h, std::string(SHOTS) + "/" + page + ".png"), 0u) << page;
        ASSERT_EQ(lodepng::decode(refused, w2, h2, std::string(SHOTS) + "/" + page + "_refused.png"), 0u) << page;
        ASSERT_EQ(plain.size(), refused.size()) << page;
        int red = count_near(refused, ANSWER_RED, 30) - count_near(plain, ANSWER_RED, 30);
        EXPECT_GT(red, 700) << page << ": the refusal shows";
    }
}

}  // namespace
