// HTML screens: the game's side of the message bridge (stand-in).
#pragma once

// Answer of the last page closed with one: -1 none, 0 cancelled, 1 OK.
extern int webview_result;
