// Inspect overlay (stand-in until the script module lands).
#pragma once

void inspect_mark_changed();
void inspect_draw();
