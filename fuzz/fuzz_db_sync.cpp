// The transfer-file import on hostile files: a refused file changes nothing, an accepted one
// leaves a database that still passes its check and saves.
#include <cjson/cJSON.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "fuzz_db_common.h"
#include "world/db.h"
#include "world/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string folder = fuzz_documents();
    fuzz_remove_copies(folder);
    game_count = 0;
    db_open();  // the shipped initial database
    stars = 0;
    library_add_entry(GAME_KIND_QUEST, "A1B2C3D400000001");
    fuzz_write_input(folder + "/db_sync", data, size);

    char *before = cJSON_PrintUnformatted(progress_db);
    int imported = db_import_sync();
    if (!db_validate()) abort();
    if (!imported) {
        char *after = cJSON_PrintUnformatted(progress_db);
        if (strcmp(before, after)) abort();
        cJSON_free(after);
    } else {
        if (db_dirty) abort();
        if (db_export_sync() != 1) abort();
        if (db_import_sync() != 1) abort();  // what we wrote we read back
    }
    cJSON_free(before);
    db_close();
    return 0;
}
