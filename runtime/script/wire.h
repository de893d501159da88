// Wire routing (stand-in until the script module lands).
#pragma once

void wire_init();
void wire_free();
void wire_draw_all();
