#include "world/leveltable.h"

#include <cstring>

// The quest games that ship. The last one has no rows yet.
const char *const quest_game_ids[] = {
    "A1B2C3D400000001", "A1B2C3D400000002", "A1B2C3D400000003",
    "A1B2C3D400000004", "A1B2C3D400000005", "A1B2C3D400000006",
};
const int quest_game_count = sizeof quest_game_ids / sizeof quest_game_ids[0];

// Rows of one game stand together. Each (game, group) set pays 25 points in a world of four
// games and 20 in a world of five, so a world adds up to 100.
const QuestLevelRow quest_level_rows[] = {
    {0, 0, 1, -1, 10, 8, 0, 0},
    {0, 1, 1, -1, 15, 12, 0, 0},
    {0, 2, 2, 100, 10, 8, 1, 0},
    {0, 2, 2, 250, 15, 12, 1, 0},
    {1, 0, 1, -1, 5, 4, 0, 0},
    {1, 0, 2, 5, 5, 4, 0, 0},
    {1, 0, 2, 10, 7, 6, 0, 0},
    {1, 0, 2, 25, 8, 6, 0, 0},
    {2, 0, 1, -1, 25, 20, 0, 0},
    {2, 1, 4, 600, 25, 20, 1, 0},
    {3, 0, 5, 5, 12, 10, 0, 0},
    {3, 1, 1, -1, 13, 10, 0, 0},
    {4, 0, 1, -1, 25, 20, 0, 0},
};

static const int row_count = sizeof quest_level_rows / sizeof quest_level_rows[0];

int leveltable_row_count() { return row_count; }

int leveltable_game_index(const char *id) {
    if (!id) return -1;
    for (int i = 0; i < quest_game_count; i++)
        if (!strcmp(quest_game_ids[i], id)) return i;
    return -1;
}

int leveltable_level_kind(const char *id, int level) {
    int game = leveltable_game_index(id);
    if (game < 0) return 1;
    for (int i = 0; i < row_count; i++) {
        const QuestLevelRow &row = quest_level_rows[i];
        if (row.game == game && row.level == level) return row.kind;
    }
    return 1;
}
