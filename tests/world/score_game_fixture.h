// Game files made in memory for what a level can score: each entry a level or an own block
// whose grid is one row of cells, with Set Score kinds stored at some of them.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "world/block.h"
#include "world/catalog.h"
#include "world/gamefile.h"

struct ScoreGameEntry {
    uint8_t kind = BLOCK_KIND_LEVEL;
    std::vector<uint16_t> row;         // the cells' ids
    std::vector<std::pair<int, int>> stored;  // (cell, result kind) as setting 0 of the cell
};

// The id of the i-th own entry, as a cell holds it.
inline uint16_t score_game_own(int entry) { return (uint16_t)(FIRST_OWN_BLOCK_ID + entry); }

inline GameFile *score_game(const std::vector<ScoreGameEntry> &entries) {
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = strdup("Scores");
    f->author = strdup("Test");
    f->description = strdup("");
    f->id_base = FIRST_OWN_BLOCK_ID;
    f->version = GAMEFILE_VERSION;
    f->entry_count = (uint16_t)entries.size();
    f->entries = (GameFileEntry *)calloc(entries.size() ? entries.size() : 1, sizeof(GameFileEntry));
    for (size_t i = 0; i < entries.size(); i++) {
        const ScoreGameEntry &in = entries[i];
        GameFileEntry *e = &f->entries[i];
        e->has_kind = 1;
        e->kind = in.kind;
        if (!in.row.empty()) {
            e->has_grid = 1;
            e->grid_size[0] = (int16_t)in.row.size(), e->grid_size[1] = e->grid_size[2] = 1;
            e->grid = (uint16_t *)malloc(in.row.size() * 2);
            memcpy(e->grid, in.row.data(), in.row.size() * 2);
        }
        if (!in.stored.empty()) {
            e->has_settings = 1;
            e->setting_count = (int)in.stored.size();
            e->settings = (GameFileSetting *)calloc(in.stored.size(), sizeof(GameFileSetting));
            for (size_t s = 0; s < in.stored.size(); s++) {
                e->settings[s].type = SETTING_U8;
                e->settings[s].position[0] = (int16_t)in.stored[s].first;
                e->settings[s].value.u8 = (uint8_t)in.stored[s].second;
            }
        }
    }
    return f;
}

// The file written where the game would keep it; true when written.
inline bool write_score_game(const std::string &path, const std::vector<ScoreGameEntry> &entries) {
    return gamefile_write(path.c_str(), score_game(entries)) > 0;
}
