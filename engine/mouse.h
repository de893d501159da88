// The mouse's right and middle buttons and its wheel on the screen shown: a screen that turns its
// camera takes them as a pair of fingers (the shell makes it); on every other screen the buttons
// do nothing and the wheel scrolls the list under the pointer. Neither ever presses anything.
#pragma once

// 1 while the screen shown turns, pans and zooms its camera with two fingers (the editor, the
// block painter, the photo's framing) and no finger is down.
int mouse_turns_camera();
// A wheel's notches up (away from the player) and to the right at (x, y), in points: 1 when the
// screen took them (a list under the pointer scrolled, or nothing there answers a wheel), 0 when
// they are the camera's zoom.
int mouse_wheel(float x, float y, float up, float right);
