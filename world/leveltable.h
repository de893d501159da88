// Built-in quest level table: which levels of which quest game can become a world's challenges,
// what each asks and what it pays.
#pragma once
#include <cstdint>

struct QuestLevelRow {
    int16_t game;        // index into quest_game_ids
    uint8_t level;       // level index within the game
    uint8_t kind;        // challenge kind: 1 complete, 2 score, 4 fast, 5 survive
    int32_t value;       // target; -1 for kind 1
    uint8_t points;      // prize when the world holds four games
    uint8_t points_five; // prize when the world holds five games
    uint8_t group;       // rows of one game with one group form one world's challenge set
    uint8_t reserved;
};
static_assert(sizeof(QuestLevelRow) == 12, "rows are stored as 12 bytes");

extern const char *const quest_game_ids[];
extern const int quest_game_count;
extern const QuestLevelRow quest_level_rows[];

int leveltable_row_count();
int leveltable_game_index(const char *id);
int leveltable_level_kind(const char *id, int level);
