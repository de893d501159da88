// A fresh documents folder per test, with the database and the library reset around it.
#pragma once
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "world/db.h"
#include "world/library.h"

class StorageTest : public ::testing::Test {
protected:
    std::string docs;

    void SetUp() override {
        // Memory-backed when the machine has it: saves sync every file, which a disk makes slow.
        char pattern[64];
        snprintf(pattern, sizeof pattern, "%s/blorvex-storage-XXXXXX",
                 access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        ASSERT_NE(mkdtemp(pattern), nullptr);
        docs = pattern;
        ios_set_documents_folder(docs.c_str());
        db_close();
        game_count = 0;
        level_count = 0;
        current_level = -1;
        msgbox_hide();
    }

    void TearDown() override {
        db_close();
        std::string command = "rm -rf '" + docs + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }

    std::string doc(const std::string &name) const { return docs + "/" + name; }

    // Writes a JSON text as a database file (zlib stream).
    static void write_db(const std::string &path, const char *json) {
        cJSON *tree = cJSON_Parse(json);
        ASSERT_NE(tree, nullptr) << json;
        ASSERT_EQ(db_write_file(path.c_str(), tree, 1), 1);
        cJSON_Delete(tree);
    }

    static void write_raw(const std::string &path, const std::string &bytes) {
        ASSERT_EQ(util_write_file(path.c_str(), bytes.data(), bytes.size()), 1);
    }

    static std::string read_raw(const std::string &path) {
        size_t length = 0;
        uint8_t *data = util_read_file(path.c_str(), &length);
        if (!data) return "<missing>";
        std::string text((const char *)data, length);
        free(data);
        return text;
    }

    // A stored file's number under key, or -999 when the file does not read.
    static double file_number(const std::string &path, const char *key) {
        cJSON *tree = db_read_file(path.c_str());
        if (!tree) return -999;
        double value = db_get_number(tree, key, -998);
        cJSON_Delete(tree);
        return value;
    }

    static bool exists(const std::string &path) { return util_file_exists(path.c_str()); }

    // The text with "DOCS" read as this test's documents folder.
    std::string in_docs(std::string text) const {
        for (size_t at = text.find("DOCS"); at != std::string::npos; at = text.find("DOCS", at + docs.size()))
            text.replace(at, 4, docs);
        return text;
    }
};

// A version 6 tree with every root node and a marker number.
inline std::string good_db(int marker) {
    return "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"w\":[],\"c\":{},\"f\":[],\"n\":" +
           std::to_string(marker) + "}";
}
