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

void render_frame();
void render_draw_game(int with_ui);
void render_draw_menu(int with_ui);
