// The remote configuration file in the documents folder (a player can edit it): a file that is
// not a JSON object changes nothing; in one that is, each setting takes exactly the file's
// non-zero value (held to the int range), and the news it carries stay within their table.
#include <cjson/cJSON.h>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/app_frame.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/news.h"
#include "online/battle.h"
#include "online/cloudstore.h"
#include "online/firebase.h"

static std::string override_path;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/blorvex-fuzz-config-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) abort();
    msgbox_reset();
    ios_set_documents_folder(dir);
    CloudStoreOptions options;
    options.database_path = std::string(dir) + "/cloud.sqlite";
    options.config_override_path = override_path = std::string(dir) + "/remote_config.json";
    firebase_start(cloudstore_open_sqlite(options));
    if (!firebase_store()) abort();
    news_init();
    return 0;
}

static int *const SETTINGS[] = {&fight_timer_seconds, &fight_timer_game_specific_seconds,
                                &fight_timer_crown_limit_min, &fight_timer_crown_limit_max};
static const char *const KEYS[] = {"fight_timer_seconds", "fight_timer_game_specific_seconds",
                                   "fight_timer_crown_limit_min", "fight_timer_crown_limit_max"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int defaults[] = {1800, 1800, 25, 100};
    for (int i = 0; i < 4; i++) *SETTINGS[i] = defaults[i];
    news_clear();
    news_parse_entry("Before");
    if (!util_write_file(override_path.c_str(), data, size)) abort();

    firebase_remote_config_fetch();
    firebase_store()->flush();
    firebase_drain();

    cJSON *json = cJSON_ParseWithLength((const char *)data, size);
    if (!cJSON_IsObject(json)) {
        for (int i = 0; i < 4; i++)
            if (*SETTINGS[i] != defaults[i]) abort();
        if (news_count != 1 || strcmp(news_entries[0].text_copy, "Before")) abort();
    } else {
        for (int i = 0; i < 4; i++) {
            // A key given twice counts with its last value.
            const cJSON *value = nullptr, *item;
            cJSON_ArrayForEach(item, json) if (item->string && !strcmp(item->string, KEYS[i])) value = item;
            double v = cJSON_IsNumber(value) ? value->valuedouble : 0;
            int expected = v >= 2147483647.0 ? INT_MAX : v <= -2147483648.0 ? INT_MIN : (int)v;
            if (*SETTINGS[i] != (expected ? expected : defaults[i])) abort();
        }
        if (news_count < 0 || news_count > NEWS_CAPACITY) abort();
        for (int i = 0; i < news_count; i++)
            if (!news_entries[i].text || strlen(news_entries[i].text) > size) abort();
        // What the battles make of the settings: a wait of at least a minute, never past 2038.
        int unlock = battle_unlock_delay();
        if (unlock < trusted_time + 60 && trusted_time + 60 <= INT_MAX) abort();
    }
    cJSON_Delete(json);
    return 0;
}
