// The mouse's right and middle buttons and its wheel on the screen shown: a screen that turns its
// camera takes them on the camera itself (the level view's own entry, never as touches); on every
// other screen the buttons do nothing and the wheel scrolls the list under the pointer. Neither
// ever presses anything, nor holds a touch back.
#pragma once

// 1 while the screen shown turns, pans and zooms its camera (the editor, the block painter, a
// played level, the photo's framing) and no finger is down.
int mouse_turns_camera();
// A wheel's notches up (away from the player) and to the right at (x, y), in points: the list
// under the pointer scrolls, or else the camera zooms there at once.
void mouse_wheel(float x, float y, float up, float right);
// A drag of the right button turns the camera by `radians`, one of the middle button pans it from
// (x0, y0) to (x1, y1): 0 (nothing done) when the screen shown does not turn its camera.
int mouse_camera_turn(float radians);
int mouse_camera_pan(float x0, float y0, float x1, float y1);
