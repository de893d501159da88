// HTML screens: the game's side of the message bridge. Pages post short texts, a prefix, '|' and
// the prefix's argument; webview_on_message checks and routes them. The view itself (showing,
// scripts, the loaded flag) is the shell's: ios_webview_show, ios_webview_eval, ios_webview_close.
#pragma once
#include <string>

// Answer of the last page closed with one: -1 none, 0 cancelled, 1 OK. Screens that wait for a
// page read it on their tick and set it back to -1.
extern int webview_result;

// Longest e-mail the account messages accept (the field holds 127 characters and the end).
enum { WEBVIEW_EMAIL_MAX = 127 };

void webview_on_message(const char *message);

// 1 when both texts pass the character checks; otherwise shows "Not a valid email" or "Not a
// valid password" (type 1, the e-mail examined first) and returns 0.
int webview_check_credentials(const char *email, const char *password);

// The answer line of an account page: the game's answer to the page's request, shown where the
// player is looking (the page's showAnswer) while the page stays for another try. The page empties
// the line when it sends a request, and the game's copy of it empties then too. The copy is what
// webview_page_answer gives while a page is shown, "" otherwise; webview_forget_answer starts a
// newly opened page's copy empty.
void webview_show_answer(const char *text);
const char *webview_page_answer();
void webview_forget_answer();
// 1 from an account request the page sent until its answer is shown or webview_forget_answer: a
// page closed before that leaves a request under way.
int webview_page_asked();

// A JavaScript string literal of the UTF-8 text: every quote, backslash, control character and '<'
// escaped, so the text can neither end the literal nor a surrounding </script>; characters past
// ASCII as \u escapes of their UTF-16 units (a byte that is not UTF-8 as U+FFFD).
std::string webview_js_string(const char *text);
// "function(<literal>);" for a page's set-up call with one text.
std::string webview_js_call(const char *function, const char *text);
