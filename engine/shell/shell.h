// The SDL2 shell's own state: touch binding, orientation, accelerometer, audio restart
// countdown, reminders and the per-frame entry. main.cpp drives it from SDL events.
#pragma once
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/layout.h"

union SDL_Event;

// Touch entry. A touch id is the platform's finger id (the mouse's left button is one finger of
// its own).
enum { SHELL_MOUSE_TOUCH = -1000 };
void shell_touch_began(int64_t touch, float x, float y);
void shell_touch_moved(int64_t touch, float x, float y);
void shell_touch_ended(int64_t touch);
// Ends every bound touch as cancelled, then clears all slots (app_cancel_touches).
void shell_touch_cancel_all();
void shell_touch_reset();
int shell_touch_bound(int slot);  // 1 while a finger is bound to the slot
int shell_touch_held(int64_t touch);  // 1 while that finger is bound to a slot

// The mouse's camera drag: the right button turns the camera (pan: the middle button, or Shift,
// moves it), straight on the camera (mouse_camera_turn, mouse_camera_pan), never as touches.
// shell_mouse_frame applies the pointer's motion once per frame. Only a screen that turns its
// camera takes a drag (mouse_turns_camera); elsewhere the buttons do nothing. The drag ends with
// its button's release, or where the window cannot get that release: the focus lost, the window
// minimised, a motion without the button held.
void shell_mouse_drag_begin(float x, float y, int pan);
void shell_mouse_drag_move(float x, float y);
void shell_mouse_drag_end();
int shell_mouse_drag_active();
// Notches up (away from the player) and to the right, at (x, y) in points: the list under the
// pointer scrolls, or the camera zooms at once (mouse_wheel); nothing lingers after.
void shell_mouse_wheel(float x, float y, float up, float right = 0);
// The left button, the first finger, pressed (1), moved (2) and let go (3) at (x, y) in points.
// Past the window's edges the finger stays at its last point inside, as one stops at a screen's
// edge, and let go out there the touch is cancelled: nothing lands where the player cannot see it.
void shell_mouse_left(int state, float x, float y);
void shell_mouse_frame();

// Interface orientation as the phone numbers it: 1 portrait, 3 landscape right, 4 landscape left.
void shell_set_orientation(int orientation);
// Writes screen_width/height from the window size in points and lays the game out again; a new
// size (a turn, a resized window) first cancels the touches held (shell_touch_cancel_all).
void shell_update_orientation(int width, int height);
// A window of w x h desktop units drawn into a drawable of dw x dh pixels: its size in points
// (app_window_scale), screen_scale, then shell_update_orientation.
void shell_set_window(int w, int h, int dw, int dh);
// A place in the window (desktop units, as the mouse reports it) in points.
void shell_window_to_points(float x, float y, float out[2]);

// Keyboard layout from a language tag: 1 AZERTY for fr, 2 QWERTZ for de, otherwise 0.
int shell_keyboard_layout(const char *language);
// The first preferred language from LANGUAGE, then LANG ("" when neither is set).
const char *shell_preferred_language();

// Latest accelerometer sample in g (device axes); shell_accel_update turns it into accel_vector
// for the current orientation while the accelerometer runs.
void shell_accel_sample(float gx, float gy, float gz);
void shell_accel_update();
// Tilt from the arrow keys when no controller sensor is present: -1, 0 or +1 per axis.
void shell_accel_keys(int x, int y);

int shell_audio_countdown();

// Per displayed frame: accelerometer, audio restart countdown, the web view, reminders that fell
// due, a closed share sheet, then app_frame.
void shell_frame();
// A frame drawn at this size into the picture framebuffer, which is kept from one picture to
// the next and made again only for another size, and read back: RGBA rows, top row first.
bool shell_draw_picture(int w, int h, std::vector<unsigned char> *image);
void shell_free_picture_framebuffer();
int shell_picture_framebuffers_made();  // how often that framebuffer was made (for the tests)

// Reminder scheduler, kept in documents "reminders.json".
void shell_reminders_load(double now);
int shell_reminders_poll(double now);  // shows those due; returns how many were shown
int shell_reminder_count();
struct ShellReminder {
    std::string text;
    double due;  // seconds since the epoch
};
std::vector<ShellReminder> shell_reminder_list();  // in the order they were scheduled

// Web view of the HTML screens. Headless, without a display, or after use_standin(1) a stand-in
// view loads nothing; tests finish its loading and post messages as a page would.
void shell_webview_use_standin(int on);  // before the first page is shown
int shell_webview_is_real();
void shell_webview_set_frame(int x, int y, int width, int height);  // the game window's frame
void shell_webview_pump();  // once per frame
// An event of the game's window, seen first by the shown page: minimised and restored, the page
// hides and shows with the game; given the keyboard, the game hands it to the page; Escape leaves
// the page (shell_webview_leave). 1 when the page took the event and the game should not see it.
int shell_webview_game_event(const SDL_Event &e);
// The page ends as the player ends it from outside (the window manager's close, Alt+F4): through
// its own way out (Cancel, Back, Done), or without an answer when it has none to press.
void shell_webview_leave();
int shell_webview_loaded();
int shell_webview_load_failed();
int shell_webview_shown();
const char *shell_webview_page();
int shell_webview_pending(std::string *script);  // 1 while a script waits for the page
void shell_webview_finish_load();  // stand-in: the page's navigation finished
const std::vector<std::string> &shell_webview_scripts_run();  // stand-in: scripts run, in order
void shell_webview_clear_scripts_run();
void shell_webview_post(const char *message);  // as the shown page posts it
// The real view only, each waiting at most timeout_ms: 1 when the page loaded; 1 when the script
// ran (its value as text in result, or the error); 1 when the PNG was written.
int shell_webview_wait_loaded(int timeout_ms);
int shell_webview_run(const char *script, std::string *result, int timeout_ms);
int shell_webview_script_errors(std::string *last);  // game scripts that failed in a page so far
int shell_webview_snapshot(const char *png_path, int timeout_ms);
void shell_webview_free();

// Test hooks.
void shell_set_url_opener(const char *program);  // default "xdg-open"
// Headless runs: web links are logged and kept, in order, instead of opened (off clears them).
void shell_keep_links(int on);
const std::vector<std::string> &shell_links_kept();
const char *shell_clipboard_text();
enum { SHELL_SHARES_KEPT = 20 };  // the newest shares kept in documents "shared/"
int shell_share_pending();

// Ending on request -----------------------------------------------------------------------------

// SIGTERM and SIGINT ask the game to close as a closed window does; a start-up that does not reach
// its first frame soon after, or a close that takes too long, is ended where it stands, and a
// second request ends the game at once.
void shell_watch_quit();
void shell_quit_started();  // the first frame is drawn: the close may take its time
int shell_quit_asked();
void shell_quit_closed();  // the close is done: a request's grace no longer runs

// Command line --------------------------------------------------------------------------------


struct ShellOptions {
    bool help = false;          // --help: the options are printed and nothing runs
    bool headless = false;
    bool fixed_clock = false;
    bool test_screen = false;   // one OK button in the middle and no screen handler (end-to-end tests)
    bool trace_buttons = false; // prints "tick T button B" for every tick that reports a button
    int frames = -1;            // -1: until the window closes
    int width = 1280, height = 720;  // window size (pixels on most desktops; see app_window_scale)
    std::string documents, resources, url, replay, screenshot;
    std::string layout;         // the last frame's layout, as JSON (--layout FILE)
    std::string server;         // the REST server's base address for this run
    double clock_start = 1.8e9; // the fixed clock's first time, seconds since 1970 (--clock-start)
};

// What --help prints: every option the command line takes.
const char *shell_usage();
// Returns 1, or 0 with a message in error for an unknown option or a missing value. --help
// stops the reading there.
int shell_parse_args(int argc, char **argv, ShellOptions *options, std::string *error);
// A start time: whole seconds since 1970 or a UTC date "YYYY-MM-DD[THH:MM[:SS]][Z]". Returns 1,
// or 0 for anything else (also a date that does not exist, or one before 1970 or after 9999).
int shell_parse_clock_start(const char *text, double *seconds);

// Replay: one touch per line, "tick slot state x y" (state 1 began, 2 moved, 3 ended,
// 4 cancelled, 5 the back key with x and y unused); '#' starts a comment. Returns 1, or 0 with the
// line number in error.
// A touch ("tick slot state x y"), a message of the shown page ("tick page TEXT"), a screenshot
// of that tick's frame written to a file ("tick shot FILE"; a relative FILE lies beside the
// replay), or the layout of that frame's 2D layer as JSON ("tick layout FILE", placed alike;
// "tick places FILE" writes it without the pixels behind each text, from a frame nobody sees,
// for a tool that only asks where things stand).
// A touch may name a button for its place ("tick slot state @ID"): the centre of that button
// where it stands at that tick, so one replay serves every window size; or name a text in
// quotes ("tick slot state \"Leaderboard\""): the centre of the first shown element drawn with
// exactly that text on the frame before (the frames before it record their layout for that); or
// name a game's box ("tick slot state box GAME", GAME a game id or PAGE:N, see menu_find_game_box):
// the point where that frame draws the box, wherever the map or the page has scrolled it.
// "tick size WxH" resizes the window to W x H (as --size counts it) before that tick, as a
// turned device or a dragged window edge would.
// The mouse's other inputs at a point: "tick wheel N x y" turns the wheel N notches up (negative:
// down), "tick hwheel N x y" N notches to the right; "tick right STATE x y" and "tick middle STATE
// x y" press (1), move (2) and release (3) that button; "tick left STATE x y" the left one, the
// first finger as the window gives it, its points past the window's edges included.
// "tick type TEXT" types TEXT (UTF-8, the rest of the line from its first non-blank) on the
// computer's keyboard, as the window hands on what it typed.
enum { REPLAY_WHEEL = 1, REPLAY_HWHEEL, REPLAY_RIGHT, REPLAY_MIDDLE, REPLAY_LEFT };
struct ReplayEvent {
    int tick, slot, state;
    float x, y;
    int button = -1;
    std::string text;  // a touch on the first shown element drawn with this text
    int line = 0;      // in the replay file, for the reasons of a failed run
    std::string box;   // a touch on the box of this game (its id, or PAGE:N)
    std::string page, shot, layout, places;
    std::string typed;  // text typed on the computer's keyboard
    int size_w = 0, size_h = 0;  // a new window size, 0 none
    int mouse = 0;      // REPLAY_WHEEL.. at x y, 0 none; a button's state in state
    float notches = 0;  // of a wheel
};
int shell_load_replay(const char *path, std::vector<ReplayEvent> *events, std::string *error);
// One line of a replay named `path` (for relative files and the reason), appended to *events;
// a blank or comment line adds nothing. *last_tick is the tick of the line before.
int shell_parse_replay_line(char *line, int number, const char *path, int *last_tick, std::vector<ReplayEvent> *events,
                            std::string *error);
// Stepping ("--replay -", for a walker that looks at the screen between its steps): whenever the
// game has played every line read so far, it prints "wait TICK STATE DETAIL MSGBOX PLAYING FINITE ..." (FINITE names
// the first camera, scroll or tween value that is not finite, or is "finite"; the line ends with
// the page shown and the answer it shows to its request, "-" for none) and reads replay
// lines from `in` up to a line "go". 0 at the end of the input or at a bad line (*error says which).
int shell_read_steps(FILE *in, int *number, int *last_tick, std::vector<ReplayEvent> *events, std::string *error);
const char *shell_non_finite_value();
// Feeds the events whose tick has come (tick <= tick_count) from *next on; the screenshots and
// layouts asked for go to *shots, *layouts and *places (when given) for the caller to take. A touch named
// by its text is placed on `frame`, the layout of the frame drawn last: when no shown element
// there has that text, or a touch named by its box finds no such box in the window, the replay
// stops there with the reason in *error and 0 is returned.
int shell_apply_replay(const std::vector<ReplayEvent> &events, size_t *next, std::vector<std::string> *shots = nullptr,
                       std::vector<std::string> *layouts = nullptr, const std::vector<LayoutElement> *frame = nullptr,
                       std::string *error = nullptr, std::vector<std::string> *places = nullptr);
// A window size asked for by a replay's "size" line, taken once by the shell's loop: 1 with the
// size, 0 when none waits.
void shell_request_window_size(int w, int h);
int shell_take_window_size(int *w, int *h);
// 1 when a touch named by its text comes by tick `tick`: the frames before it record their layout.
int shell_replay_wants_text(const std::vector<ReplayEvent> &events, size_t next, int tick);

int shell_run(int argc, char **argv);

// The documents folder. Its path leaves room for the longest name the game makes in it within
// the cloud store's 512-byte path (SQLite's), so that no path is ever cut.
enum { SHELL_DOCUMENTS_MAX = 400 };
// $XDG_DATA_HOME/blorvex when that is an absolute path, else <home>/.local/share/blorvex, the home
// from $HOME or the account's own; "" with *error when there is no home.
std::string shell_default_documents(std::string *error);
// Takes the given folder (or the default) for this run and makes it: false with *error, and
// nothing made, when there is none, it cannot be found (a relative path from a removed folder), a
// name in it is longer than file systems take, or its path (links followed) is longer than the
// game allows.
bool shell_choose_documents(const char *given, std::string *error);

// Links handed between starts of the game (one listener per documents folder).
std::string shell_link_socket_path();
// Takes the documents folder for this process until it ends: 1 taken, 0 when another game holds
// it, -1 when it cannot be locked at all (*error says why). Two games saving into one folder
// would each overwrite what the other saved.
int shell_link_lock_documents(std::string *error);
// Gives the link to the game already running; 1 when it took it (this start then exits).
int shell_link_handoff(const char *url);
// Listens for links of later starts; 0 when another game listens or the socket cannot be made.
int shell_link_listen();
// Per frame: links handed over since, passed to the link parser. Returns how many.
int shell_link_poll();
void shell_link_close();
