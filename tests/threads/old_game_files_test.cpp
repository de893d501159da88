// The cloud store reads game files on its own threads: an upload's check on its file thread, the
// approval's score kinds on its worker. Old (version 26) files among them, while the main thread
// compiles a level from the script blocks' tables. Built with ThreadSanitizer: a reader that writes
// a shared table on the way is a data race, and the program stops on the first report.
#include "runtime/script/script_fixture.h"

#include "engine/util.h"
#include "online/cloud_fixture.h"

namespace {

// The open game's bytes as a version-26 file would hold them: an entry that is not locked reads
// the same in both versions but for the version number.
std::string write_version_26(const std::string &folder) {
    size_t size = 0;
    uint8_t *raw = gamefile_serialize(gamefile_from_editor(), &size);
    EXPECT_GE(size, 2u);
    raw[0] = 26, raw[1] = 0;
    size_t packed_size = 0;
    uint8_t *packed = util_deflate(raw, size, 9, &packed_size);
    std::string path = folder + "/old.blorvex";
    EXPECT_EQ(util_write_file(path.c_str(), packed, packed_size), 1);
    free(raw);
    free(packed);
    return path;
}

TEST(OldGameFiles, TheStoreReadsThemWhileTheMainThreadCompiles) {
    fixture_documents("threads");
    fixture_catalog();
    int level = fixture_type(8, 1, 4, BLOCK_KIND_LEVEL);
    fixture_win_with_score(level, 3);
    std::string folder = make_temp_folder();
    std::string old_file = write_version_26(folder);
    {
        uint8_t error = 99;
        GameFile *f = gamefile_read(old_file.c_str(), &error);
        ASSERT_NE(f, nullptr) << (int)error;
        EXPECT_EQ(f->version, 26);
        gamefile_free(f);
    }

    // Compiled as the game does when a level starts, but not played: each compile's watchdog ends
    // at once.
    fixture_rebuild(level);
    playing = 0;

    std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(test_options(folder));
    ASSERT_NE(store, nullptr);
    int compiles = 0;
    // Runs one call, compiling the level on this thread until it completes.
    auto run = [&](auto start) {
        Outcome out;
        start(keep(&out));
        while (out.error < 0) {
            script_compile();
            compiles++;
            store->drain();
        }
        return out;
    };
    CloudSession creator = run([&](CloudDone d) { store->sign_in_anonymously(d); }).session;
    CloudSession moderator = run([&](CloudDone d) { store->sign_in_anonymously(d); }).session;
    ASSERT_FALSE(moderator.uid.empty());
    server_sql(folder + "/cloud.sqlite", "INSERT INTO nodes(parent, key, kind) VALUES('mods', '" + moderator.uid + "', 4);");

    const std::string game = "0123456789ABCDEF";
    auto args = json("{\"game\":\"0123456789ABCDEF\"}");
    for (int round = 0; round < 3; round++) {
        Outcome uploaded = run([&](CloudDone d) { store->upload(creator.id_token, "games4review/" + game, old_file, creator.uid, d); });
        ASSERT_EQ(uploaded.error, CLOUD_OK) << uploaded.message;
        // The moderator approves what it downloaded for review, as the game's review does.
        run([&](CloudDone d) { store->download(moderator.id_token, "games4review/" + game, folder + "/reviewed", d); });
        run([&](CloudDone d) { store->download(moderator.id_token, "images4review/" + game + ".webp", folder + "/reviewed.webp", d); });
        Outcome approved = run([&](CloudDone d) { store->call(moderator.id_token, "approve_game", args.get(), d); });
        ASSERT_EQ(approved.error, CLOUD_OK) << approved.message;
    }
    // The approval read the old file: its level scores points.
    Outcome limit = run([&](CloudDone d) { store->get(creator.id_token, "limits/" + game + "/0", d); });
    EXPECT_EQ(limit.json(), "{\"kinds\":4}");
    EXPECT_GT(compiles, 0);
    script_stop_watchdog();
    store.reset();
    remove_folder(folder);
}

}  // namespace
