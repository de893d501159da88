#include "engine/render/thumb.h"

#include "engine/standin.h"

void thumb_init() {
    standin_called("thumb_init");
}
void thumb_free_all() {
    standin_called("thumb_free_all");
}

void thumb_request(int game) { standin_called_args("thumb_request", game); }
void thumb_forget(int game, int level) { standin_called_args("thumb_forget", game, level); }
void thumb_delete_file(int game) { standin_called_args("thumb_delete_file", game); }
void thumb_swap_games(int a, int b) { standin_called_args("thumb_swap_games", a, b); }
void thumb_swap_preview_levels(int game, int a, int b) {
    standin_called_args("thumb_swap_preview_levels", game, a, b);
}
