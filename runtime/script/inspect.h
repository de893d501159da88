// Inspect overlay (stand-in): the value boxes of the Inspect blocks.
#pragma once

void inspect_collect();
void inspect_update_value(int instance);
void inspect_mark_changed();
void inspect_draw();
