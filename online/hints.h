// Hints (stand-in).
#pragma once

void hints_init();
