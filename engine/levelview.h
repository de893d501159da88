// Level view interaction states 0..30 (stand-in until the level-view module lands).
#pragma once
#include <cstdint>

extern uint8_t swipe_pending;
extern int swipe_start_tick;
extern float swipe_direction[3];  // dominant ground axis of the swipe: (+-1, 0, 0) or (0, 0, +-1)

// Runs the handler of the current level-view state for one tick.
void levelview_tick();
extern float select_box[4];  // box selection rectangle x0, y0, x1, y1 (points)
