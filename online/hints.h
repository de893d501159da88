// Hints (stand-in).
#pragma once

void hints_init();
int hints_is_available(int level);
void hints_show(int level);
