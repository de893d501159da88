// The inspect overlay of a test play started from the editor with "Advanced" on: a box per wired
// inspect block (up to 16) with its place and current value, and a log that a tapped box feeds.
#pragma once
#include <cstdint>

union ScriptValue;

enum { INSPECT_BOXES = 16, INSPECT_LOG_LINES = 64 };

struct InspectBox {
    int16_t block;
    const ScriptValue *value;  // the instance's Value slot, read live
    char place[20];
    uint8_t expanded;  // kept across plays of one game
};

struct InspectOverlay {
    int box_count;
    float widest_text;
    int log_index;  // the line written next; -1 until the first value after a collection
    char log[INSPECT_LOG_LINES][65];
    uint8_t release_pending;
    InspectBox boxes[INSPECT_BOXES];
};

extern InspectOverlay inspect_overlay;

void inspect_reset();
void inspect_collect();
void inspect_update_value(int instance);
void inspect_mark_changed();
void inspect_draw();

// Where the boxes lie on the screen this frame (points): the left edge, each box's top and bottom.
struct InspectBoxLayout {
    float text_size, base, left;
    float top[INSPECT_BOXES], bottom[INSPECT_BOXES];
    int lines[INSPECT_BOXES];
};
void inspect_box_layout(InspectBoxLayout *out);
int inspect_box_touched(const InspectBoxLayout &layout, int box);
// Angles in radians about x, y and z of a quaternion (x, y, z, w).
void inspect_rotation_to_euler(const float q[4], float out[3]);
