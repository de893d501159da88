// Dragging wire ends in the editor (stand-in until wire editing lands).
#pragma once

int wire_pick_nearest();  // wire whose handle is nearest the touch, -1 none
void wire_begin_drag(int wire);
int wire_drag_update();  // 1 while the touch is down
void wire_end_drag();
