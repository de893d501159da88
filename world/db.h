// Progress database (stand-in until the storage module lands).
#pragma once
#include <cstdint>

struct cJSON;
// Load flags left by db_open: start-up reports them and clears them.
struct DbLoadFlags {
    uint8_t used_new, invalid, used_bak, used_lod, used_tmp;
};
extern cJSON *progress_db;
extern DbLoadFlags db_load_flags;
extern uint8_t db_dirty;

void db_open();
void db_close();
int db_save_if_dirty();
void db_mark_dirty();
double db_get_number(cJSON *node, const char *key, double fallback);
void db_set_number(cJSON *node, const char *key, double value);
