// The 597 built-in block types: loaded from the block model files, their default settings, and
// the terminal table of the 134 script blocks.
#pragma once
#include <cstdint>

#include "world/block.h"

enum { CATALOG_MAX_TERMINALS = 16, CATALOG_SCRIPT_BLOCKS = 134 };
// The Set Score block and the result kind its setting 0 holds when the file stores none.
enum { CATALOG_SET_SCORE_ID = 260, CATALOG_SET_SCORE_KIND = 2 };

struct CatalogTerminals {
    uint8_t count[FIRST_OWN_BLOCK_ID];
    int16_t position[FIRST_OWN_BLOCK_ID][CATALOG_MAX_TERMINALS][3];
    uint8_t wire_type[FIRST_OWN_BLOCK_ID][CATALOG_MAX_TERMINALS];
    uint8_t direction[FIRST_OWN_BLOCK_ID][CATALOG_MAX_TERMINALS];  // 1 input, 0 output
    char name[FIRST_OWN_BLOCK_ID][CATALOG_MAX_TERMINALS][16];
};

extern CatalogTerminals catalog_terminals;
extern uint8_t script_block_flags[FIRST_OWN_BLOCK_ID];
// Model name of a built-in id (cells after a block's first carry the name plus 1, 2, ...);
// null for an id outside 0..596.
const char *catalog_model_name(int id);

// Builds the catalogue; returns 1, or 0 when a model file is missing or adds the wrong number
// of cells (the failure is logged; the ids after it are left empty rather than shifted).
int catalog_build();
int catalog_load_model(const char *path);
void catalog_set_default(int id, int index, int value_type, int integer, const char *text,
                         float number, float x, float y, float z);
int catalog_setting_count(int id);
const BlockSetting *catalog_setting(int id, int i);
int catalog_find_terminal(int id, const int16_t position[3]);
void catalog_free();

// Static facts of the catalogue, available without loading any file.
int catalog_cell_count(int id);       // cells of the block whose first id is id; 0 for a cell
int catalog_block_first_id(int id);   // first id of the block that id belongs to
int catalog_script_depth(int id);     // d of a script block (cells = 2d), 0 when positions are fixed
// Whether id is one of the 134 built-in script blocks: a constant, safe on any thread (the game
// file reader's threads among them) and before the catalogue is built.
int catalog_is_script_block(int id);
// Fills catalog_terminals and script_block_flags only. Main thread: the script compiler reads
// both while other threads run.
void catalog_build_terminals();
