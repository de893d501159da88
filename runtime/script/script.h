// Script interpreter (stand-in until the script module lands).
#pragma once

void script_run(int pass);

// Calls of the object table.
void script_swap_objects(int a, int b);
void script_forget_object(int object);
