// Colour palette (stand-in until the renderer lands).
#pragma once

void palette_init();
