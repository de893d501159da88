// Local game library (stand-in until the storage module lands).
#pragma once

void library_reset();
void library_shutdown();
