// Font and text drawing (stand-in until the renderer lands).
#pragma once

void font_init();
void font_shutdown();
int font_wrap_text(char *text, float size, float max_width);
