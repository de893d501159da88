// Game thumbnails (stand-in).
#pragma once

void thumb_init();
void thumb_free_all();
void thumb_request(int game);
void thumb_forget(int game, int level);
void thumb_delete_file(int game);
void thumb_swap_games(int a, int b);
void thumb_swap_preview_levels(int game, int a, int b);
