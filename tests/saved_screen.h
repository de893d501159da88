// The screen globals a test changes, put back when it ends: other tests lay out text for the
// screen they expect.
#pragma once
#include "engine/app.h"
#include "engine/button.h"

struct SavedScreen {
    float width = screen_width, height = screen_height, aspect = screen_aspect;
    uint8_t land = landscape, port = portrait, large = large_screen;
    UiLayout layout = ui_layout;
    void restore() const {
        screen_width = width;
        screen_height = height;
        screen_aspect = aspect;
        landscape = land;
        portrait = port;
        large_screen = large;
        ui_layout = layout;
    }
};

// The screen globals as the program started, taken before any test ran.
inline const SavedScreen start_screen;

// A screen of the given size (the start-up one by default) over the start-up layout: no screen
// class, margins or landscape an earlier test set carries over into the text this test lays out.
inline void screen_reset(float width = start_screen.width, float height = start_screen.height) {
    start_screen.restore();
    screen_width = width;
    screen_height = height;
    screen_aspect = height / width;
}
