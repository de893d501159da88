// Blurred backdrop (stand-in).
#pragma once

void backdrop_init();
void backdrop_free_all();
