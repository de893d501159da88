// Script interpreter (stand-in until the script module lands).
#pragma once

void script_run(int pass);

// Calls of the object table.
void script_swap_objects(int a, int b);
void script_forget_object(int object);

// Calls of the physics layer when it renumbers joints.
void script_forget_constraint(int joint);
void script_swap_constraints(int a, int b);
