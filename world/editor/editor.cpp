// Stand-in for the editor core: initial records; relinking only counts calls.
#include "world/editor/editor.h"

EditorSelection editor_selection = {-1, nullptr, nullptr, -1, 0xFFFF, 0, -1, -1, -1, 0};
EditorZoom editor_zoom = {nullptr, {-32767, -32767, -32767}, -1, {0, 0, 0}, -1, {0, 0, 0},
                          {1, 1, 1, 1}, 0, {0, 0, 0}, -1, -1, -1, -1, -1};
EditorPaint editor_paint = {-1, {0, 0, 0}, -1, nullptr, nullptr, {8, 8, 8}, 512, nullptr};

int editor_relink_calls;
void editor_relink() { editor_relink_calls++; }
