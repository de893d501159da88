// Lays out the remote configuration the game ships with, "remote_config.json", from
// assets/remote_config.json after checking that it is one JSON object.
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/util.h"

// argv[1] is the output folder and argv[2] the source folder; a missing argument exits with 2, and
// a read, parse or write failure exits with 1.
int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_config OUTPUT_ASSETS SOURCE_ASSETS\n");
        return 2;
    }
    std::string source = std::string(argv[2]) + "/remote_config.json";
    std::string target = std::string(argv[1]) + "/remote_config.json";
    size_t length = 0;
    uint8_t *text = util_read_file(source.c_str(), &length);
    if (!text) {
        fprintf(stderr, "gen_config: cannot read %s\n", source.c_str());
        return 1;
    }
    cJSON *json = cJSON_ParseWithLength((const char *)text, length);
    // cJSON_IsObject is false for a null pointer, so text that fails to parse is rejected the same
    // way as valid JSON that is not an object.
    int ok = cJSON_IsObject(json);
    cJSON_Delete(json);
    if (!ok) {
        free(text);
        fprintf(stderr, "gen_config: %s is not a JSON object\n", source.c_str());
        return 1;
    }
    // The original bytes are written, not a reprinted tree, so the file's formatting stays as it
    // was in the source.
    ok = util_write_file(target.c_str(), text, length);
    free(text);
    if (!ok) {
        fprintf(stderr, "gen_config: cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
