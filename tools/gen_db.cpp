// Lays out the initial progress database "db" from assets/db.json: checks that it holds every
// root node a load needs, then writes it the way the game writes its database.
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/util.h"
#include "world/db.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_db OUTPUT_ASSETS SOURCE_ASSETS\n");
        return 2;
    }
    std::string source = std::string(argv[2]) + "/db.json";
    std::string target = std::string(argv[1]) + "/db";
    size_t length = 0;
    uint8_t *text = util_read_file(source.c_str(), &length);
    if (!text) {
        fprintf(stderr, "gen_db: cannot read %s\n", source.c_str());
        return 1;
    }
    cJSON *tree = cJSON_ParseWithLength((const char *)text, length);
    free(text);
    progress_db = tree;
    int ok = db_validate() && db_get_number(tree, "v", 0) == (double)DB_VERSION;
    progress_db = nullptr;
    if (!ok) {
        fprintf(stderr, "gen_db: %s is not a version %d database with every root node\n", source.c_str(),
                DB_VERSION);
        cJSON_Delete(tree);
        return 1;
    }
    // The database's own writer at its best compression: deterministic for the same source.
    ok = db_write_file(target.c_str(), tree, 0);
    cJSON_Delete(tree);
    if (!ok) {
        fprintf(stderr, "gen_db: cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
