// The single message box (button 307). msgbox_type doubles as a signal to waiting screens: a
// completion on another thread sets it at once, while the text is queued for the main thread.
#pragma once
#include <atomic>

struct cJSON;

enum { MSGBOX_TEXT_SIZE = 4096 };

// 0 none, 1 information or error, 2 content no longer available, 5 nesting limit, 6 editor and
// script limits, 7 notification, 1000..1038 numbered cloud errors.
extern std::atomic<int> msgbox_type;
extern char msgbox_text[MSGBOX_TEXT_SIZE];  // the shown message; the box breaks a copy into lines
extern unsigned char msgbox_single_line;  // the laid-out text fits one line

void msgbox_reset();  // start-up: nothing shown, the calling thread becomes the main thread
void msgbox_show(int type, const char *text);
// 1 when the box shows this text, as it keeps a text it is given (its letters past ASCII as blanks).
int msgbox_shows(const char *text);
// Hides the box; a message waiting for it (msgbox_show_next) is shown then.
void msgbox_hide();
// Shows a message after the one shown now is hidden (at once when none is), so that one report
// does not wipe out another the player has not read yet. Main thread; the newest waits.
void msgbox_show_next(int type, const char *text);
// A message that belongs to one screen (a menu tab): it goes when that screen is left.
void msgbox_show_for(int owner, int type, const char *text);
// Hides the shown message when it belongs to `owner`.
void msgbox_hide_for(int owner);
void msgbox_show_notification(const char *title, const char *body);
void msgbox_show_server_error(const cJSON *reply);
// Main thread, start of every tick: shows what other threads asked for since the last tick.
void msgbox_poll();
// Lays the shown box out again at the new screen size (a hidden one stays hidden).
void msgbox_on_resize();
// Lays the shown box out again once the buttons were reset (start-up), without its sound.
void msgbox_lay_out_again();
// Moves the box's edges a quarter of the way to their place (the button dispatcher, every tick).
void msgbox_slide_step();
