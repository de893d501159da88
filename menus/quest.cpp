#include "menus/quest.h"

#include <cjson/cJSON.h>

#include "engine/standin.h"
#include "world/db.h"
#include "world/library.h"

int unlocked_world;
int world_unlock_time;

void quest_init() {
    standin_called("quest_init");
}
void quest_shutdown() {
    standin_called("quest_shutdown");
}
// Lists the quest games of every world, which the transfer import relies on, until quest
// progress is built.
void quest_load_worlds() {
    standin_called("quest_load_worlds");
    int world = 0;
    for (cJSON *entry = db_nodes.w ? db_nodes.w->child : nullptr; entry; entry = entry->next, world++) {
        for (cJSON *game = entry->child; game; game = game->next) {
            if (!game->string || library_find_entry(GAME_KIND_QUEST, world, game->string) >= 0) continue;
            int index = library_add_entry(GAME_KIND_QUEST, game->string);
            if (index >= 0) game_table[index].world = world;
        }
    }
}
void quest_update_bars() {
    standin_called("quest_update_bars");
}
int quest_stars_needed(int world) {
    return 50 * world + 50 + (world % 5 == 4 ? 25 : 0);
}
void quest_queue_bar(int kind, const char *label, const char *, float from, float to, float, float, float) {
    standin_called_text("quest_queue_bar", label);
    (void)kind;
    (void)from;
    (void)to;
}
void quest_show_bars() {
    standin_called("quest_show_bars");
}

void quest_layout_summary(float *y, float width) {
    standin_called_args("quest_layout_summary", *y, width);
}
int quest_player_score() {
    standin_called("quest_player_score");
    return 0;
}
void quest_explain_lock() {
    standin_called("quest_explain_lock");
}
void quest_start_unlock() {
    standin_called("quest_start_unlock");
}
void quest_finish_unlock() {
    standin_called("quest_finish_unlock");
}
int quest_world_count() {
    standin_called("quest_world_count");
    return db_nodes.w ? cJSON_GetArraySize(db_nodes.w) : 0;
}
