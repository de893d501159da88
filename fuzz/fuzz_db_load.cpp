// The database loader on hostile files: every start must end with a usable tree, whatever the
// main file and the temporary copy hold, and the accessors and list ranking must cope with it.
#include <cjson/cJSON.h>
#include <cstdint>
#include <cstdlib>

#include "fuzz_db_common.h"
#include "world/db.h"
#include "world/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string folder = fuzz_documents();
    fuzz_remove_copies(folder);
    fuzz_write_input(folder + "/db", data, size);
    // Odd lengths also offer the input as an interrupted save's temporary file.
    if (size % 2) fuzz_write_input(folder + "/db.tmp", data, size);

    game_count = 0;
    db_open();
    if (!progress_db || !db_validate()) abort();

    int out[64];
    for (int kind : {3, 18, 21, 22, 26}) db_list_games_of_kind(kind, 64, out);
    for (int i = 0; i < game_count; i++) {
        cJSON *node = db_game_node(i);
        db_level_node(node, 0);
        db_get_level_rank(i, 1);
        db_get_string(node, "t", nullptr);
        library_update_badge(i);
    }
    for (int world = -1; world < 3; world++) {
        cJSON *entry = world < 0 ? db_nodes.c : db_world_entry(world);
        for (cJSON *game = entry ? entry->child : nullptr; game; game = game->next)
            if (game->string) db_find_world_item(world, game->string, 0, -1);
    }
    db_mark_dirty(1);
    if (db_dirty) abort();  // a valid tree always saves here
    db_close();
    return 0;
}
