// Editing wires in the editor: stubs at the selected block's free ports, the handles at the far
// ends of its wires, and dragging a wire end onto another port or a block.
#pragma once

extern int wire_drag_moves_a;  // 1 when the dragged free end is the output end
extern float wire_drag_point[3];
extern int wire_temp_terminal;  // the port a drag made on a block's surface, -1 none

int wire_pick_nearest();  // wire whose handle is strictly within 20 points of the touch, -1 none
void wire_begin_drag(int wire);
int wire_drag_update();  // 1 while the touch is down
void wire_end_drag();

void wire_add_stubs();
// The selected cell while exactly one block is selected and no selection box is drawn, else -1.
int wire_selected_cell();
// world_pos of every terminal from its object; the handles of the selected block's wires.
void wire_refresh_world_positions();
void wire_update_handles();
// Where a wire's free end is drawn: the drag point, or half a cell out of the set end's face.
void wire_free_end_point(int wire, float out[3]);
struct ScriptTerminal;
float wire_port_scale(const ScriptTerminal *t);
