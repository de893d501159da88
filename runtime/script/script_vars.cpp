#include "runtime/script/script.h"

void script_forget_constraint(int) {}
void script_swap_constraints(int, int) {}
