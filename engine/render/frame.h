// One displayed frame: the shadow pass, the level-view or menu pass, and the touch ripples.
#pragma once
#include <cstdint>

struct TouchRipple {
    float x, y;
    float radius;
    float growth;  // points per frame
    float alpha;   // drawn while above 0
};

extern TouchRipple touch_ripples[3];

// Set while a frame is drawn that nobody sees (headless runs between screenshots): it draws
// no shadow map.
extern bool render_frame_unseen;
void render_frame();
void render_draw_game(int with_ui);
void render_draw_menu(int with_ui);
