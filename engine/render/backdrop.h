// Blurred backdrop (stand-in).
#pragma once

void backdrop_init();
void backdrop_free_all();
void backdrop_capture();
void backdrop_free_game();
void backdrop_bind(int slot);  // binds the slot's texture (the atlas while it has none)
void backdrop_draw(float y0, float y1, float alpha_top, float alpha_bottom);
