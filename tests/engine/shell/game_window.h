// The game's own window on an X display, as the real-window tests find it.
#pragma once
#include <X11/Xlib.h>

#include <cstring>

// A window found while the game replaces it (it may open a second one) is gone by the next
// request: such errors only mean "look again".
inline int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

// The window titled "Blorvex" below w, or 0.
inline Window find_game_window(Display *d, Window w) {
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool ours = !strcmp(name, "Blorvex");
        XFree(name);
        if (ours) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; i++) found = find_game_window(d, children[i]);
    if (children) XFree(children);
    return found;
}
