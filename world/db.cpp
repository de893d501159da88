#include "world/db.h"

#include "engine/standin.h"

cJSON *progress_db;
DbLoadFlags db_load_flags;
uint8_t db_dirty;

void db_open() {
    standin_called("db_open");
}
void db_close() {
    standin_called("db_close");
}
int db_save_if_dirty() {
    standin_called("db_save_if_dirty");
    return 0;
}
void db_mark_dirty() {
    standin_called("db_mark_dirty");
}
double db_get_number(cJSON *node, const char *key, double fallback) {
    standin_called("db_get_number");
    return fallback;
}
void db_set_number(cJSON *node, const char *key, double value) {
    standin_called("db_set_number");
}
