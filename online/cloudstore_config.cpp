// Remote configuration and analytics.
#include <cjson/cJSON.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "engine/util.h"
#include "online/cloudstore_sqlite.h"

static cJSON *read_json_object(const std::string &path) {
    if (path.empty()) return nullptr;
    size_t length = 0;
    // A configuration is a few keys: a file of megabytes is none.
    uint8_t *text = util_read_file(path.c_str(), &length, (size_t)1 << 20);
    if (!text) return nullptr;
    cJSON *json = cJSON_ParseWithLength((const char *)text, length);
    free(text);
    if (!cJSON_IsObject(json)) {
        cJSON_Delete(json);
        return nullptr;
    }
    return json;
}

// The shipped configuration with the local one's keys over it; null when there is neither.
cJSON *SqliteStore::merged_config() {
    cJSON *config = read_json_object(options_.config_path);
    cJSON *local = read_json_object(options_.config_override_path);
    if (!config && !local) return nullptr;
    if (!config) config = cJSON_CreateObject();
    for (cJSON *item = local ? local->child : nullptr; item; item = item->next) {
        if (!item->string) continue;
        cJSON_DeleteItemFromObjectCaseSensitive(config, item->string);
        cJSON_AddItemToObject(config, item->string, cJSON_Duplicate(item, 1));
    }
    cJSON_Delete(local);
    return config;
}

void SqliteStore::fetch_config(CloudDone done) {
    run(std::move(done), [this](CloudResult &r) {
        r.value = merged_config();
        if (!r.value) fail(r, CLOUD_UNAVAILABLE, "No remote configuration");
    });
}

// Secrets never reach the analytics file, whatever a caller passes.
static bool secret_name(const std::string &name) {
    std::string lower = ascii_lower(name);
    return lower.find("password") != std::string::npos || lower.find("token") != std::string::npos;
}

static void append_line(const std::string &path, cJSON *line) {
    char *text = cJSON_PrintUnformatted(line);
    if (!text) return;
    // Appended only while it is a file of the folder's own: never through a link, nor into a pipe.
    int fd = util_open_append(path.c_str());
    if (fd >= 0) {
        std::string out = std::string(text) + "\n";
        if (write(fd, out.data(), out.size())) {}
        close(fd);
    }
    cJSON_free(text);
}

// The line is stamped on the worker, which alone reads and moves the clock.
void SqliteStore::append_later(cJSON *line) {
    post([this, line] {
        cJSON_AddItemToObject(line, "time", cJSON_CreateNumber(std::floor(now())));
        // The time leads the line, as a reader expects it.
        cJSON *time = cJSON_DetachItemFromObjectCaseSensitive(line, "time");
        cJSON_InsertItemInArray(line, 0, time);
        append_line(options_.analytics_path, line);
        cJSON_Delete(line);
    });
}

void SqliteStore::log_event(const std::string &name, const cJSON *params) {
    // An event whose parameters repeat a key, or nest too deep, is dropped whole, as the store
    // refuses such a value.
    if (options_.analytics_path.empty() || value_too_deep(params) || value_repeats_a_key(params)) return;
    cJSON *line = cJSON_CreateObject();
    cJSON_AddStringToObject(line, "event", name.c_str());
    if (params) {
        cJSON *kept = cJSON_AddObjectToObject(line, "params");
        for (const cJSON *item = params->child; item; item = item->next) {
            if (!item->string || secret_name(item->string)) continue;
            if (cJSON_IsNumber(item) || cJSON_IsString(item))
                cJSON_AddItemToObject(kept, item->string, cJSON_Duplicate(item, 0));
        }
    }
    append_later(line);
}

void SqliteStore::set_user_property(const std::string &name, const std::string &value) {
    if (options_.analytics_path.empty() || secret_name(name)) return;
    cJSON *line = cJSON_CreateObject();
    cJSON_AddStringToObject(line, "property", name.c_str());
    cJSON_AddStringToObject(line, "value", value.c_str());
    append_later(line);
}
