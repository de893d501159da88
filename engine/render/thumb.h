// Game thumbnails (stand-in).
#pragma once

void thumb_init();
void thumb_free_all();
