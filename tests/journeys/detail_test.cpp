// Journeys through a game's detail: a shared link that downloads its game and plays it, the
// detail's dialogs on a downloaded game and on the player's own, and sharing from the level end
// and from the detail. Each runs the real binary against the test REST server, with the cloud
// store in the documents folder laid out beforehand as the server's own jobs would leave it.
#include "journeys/journey.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "../online/cloud_fixture.h"
#include "../online/rest_server.h"
#include "online/cloudstore.h"
#include "runtime/script/script.h"
#include "tools/level_builder.h"
#include "world/gamefile.h"

namespace {

const char *const LINKED = "ABCDEF0123456789";
const char *const OWN = "5F5E100000000A11";

// A game of `levels` levels; the first sets a score of 10 and wins at once, the others are empty.
std::string make_game(const std::string &path, const char *title, int levels) {
    level_stock_catalog();
    int level = fixture_type(16, 1, 8, BLOCK_KIND_LEVEL);
    for (int x = 0; x < 16; x++)
        for (int z = 5; z < 8; z++) fixture_place(level, 1, x, 0, z);
    fixture_win_with_score(level, 10);
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    level_registry_clear();
    EXPECT_TRUE(gamefile_update_header(path.c_str(), title, "Maker", "Wins at once", 0));
    for (int i = 1; i < levels; i++) EXPECT_TRUE(gamefile_insert_level(path.c_str(), i - 1, 1));
    return path;
}

std::string hex_of_file(const std::string &path) {
    size_t n = 0;
    uint8_t *data = util_read_file(path.c_str(), &n);
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; i++) out += digits[data[i] >> 4], out += digits[data[i] & 15];
    free(data);
    return out;
}

// The documents folder's cloud store, as the game opens it.
std::unique_ptr<CloudStore> open_cloud(const std::string &docs) {
    CloudStoreOptions options;
    options.database_path = docs + "/cloud.sqlite";
    options.analytics_path = docs + "/analytics-setup.jsonl";
    options.config_path = docs + "/config-setup.json";
    options.config_override_path = docs + "/config-setup-override.json";
    return cloudstore_open_sqlite(options);
}

void settle(CloudStore *store) {
    for (int i = 0; i < 100; i++) {
        store->flush();
        if (store->drain() == 0) return;
    }
}

// A published game in the cloud's file storage, where a download finds it.
void publish_in_cloud(const std::string &docs, const char *id, const std::string &file) {
    open_cloud(docs).reset();  // lays out the tables
    server_sql(docs + "/cloud.sqlite", "INSERT INTO files(path, data, owner, uid_meta, updated) VALUES('games/" +
                                           std::string(id) + "', X'" + hex_of_file(file) + "', 'server', '', 0)");
}

// The player comes back signed in with an e-mail account (the refresh token the game keeps).
void sign_in_with_email(const std::string &docs) {
    std::unique_ptr<CloudStore> store = open_cloud(docs);
    CloudSession session;
    store->sign_in_anonymously([&](CloudResult &r) { session = r.session; });
    settle(store.get());
    int linked = -1;
    store->link_email(session.id_token, "maker@example.com", "secret-password-1",
                      [&](CloudResult &r) { linked = r.error; });
    settle(store.get());
    ASSERT_EQ(linked, CLOUD_OK);
    ASSERT_FALSE(session.refresh_token.empty());
    std::string path = docs + "/cloud_session";
    ASSERT_TRUE(util_write_file(path.c_str(), session.refresh_token.data(), session.refresh_token.size()));
    chmod(path.c_str(), 0600);
}

// The player's own game among the created games.
void add_own_game(const std::string &docs, const char *id, const char *title, int levels) {
    util_make_dir((docs + "/created").c_str());
    make_game(docs + "/created/" + id, title, levels);
    std::string path = docs + "/db";
    cJSON *db = util_file_exists(path.c_str()) ? db_read_file(path.c_str())
                                                : db_read_file(BLORVEX_BUILD_DIR "/assets/db");
    ASSERT_NE(db, nullptr);
    cJSON *gb = db_get_or_add_object(db, "gb");
    db_set_number(db_get_or_add_object(gb, id), "o", 1700000000);
    ASSERT_TRUE(db_write_file(path.c_str(), db, 0));
    cJSON_Delete(db);
}

// A query with one text parameter on the documents folder's cloud store, row by row.
void cloud_rows(const std::string &docs, const char *sql, const std::string &param,
                const std::function<void(sqlite3_stmt *)> &row) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_open((docs + "/cloud.sqlite").c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, param.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) row(s);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// The keys the player's ledger in the cloud holds for a game, in order.
std::string ledger_marks(const std::string &docs, const char *game) {
    std::string keys;
    cloud_rows(docs, "SELECT key FROM nodes WHERE parent LIKE ? ORDER BY key", std::string("ledgers/%/") + game,
               [&](sqlite3_stmt *s) {
                   keys += std::string(keys.empty() ? "" : " ") + (const char *)sqlite3_column_text(s, 0);
               });
    return keys;
}

// The link's game published in the cloud, and the run opening it from its link at start.
void start_from_link(journey::Journey &j, RestTestServer &server) {
    server.set_token("");  // the game's own cloud signs the player in: any bearer token
    publish_in_cloud(j.docs, LINKED, make_game(j.dir + "/made", "Linked Fun", 2));
    j.extra_args = "--server " + server.url() + " --url blorvex://" + std::string(LINKED);
}

// The levels of a game file stored in the cloud (a blob of the files table), -1 when absent.
int cloud_file_levels(const std::string &docs, const std::string &remote) {
    int levels = -1;
    cloud_rows(docs, "SELECT data FROM files WHERE path = ?", remote, [&](sqlite3_stmt *s) {
        uint8_t error = 0;
        GameFile *f = gamefile_read_memory((const uint8_t *)sqlite3_column_blob(s, 0),
                                           (size_t)sqlite3_column_bytes(s, 0), &error);
        if (!f) return;
        levels = 0;
        for (int e = 0; e < f->entry_count; e++)
            if (f->entries[e].has_kind && f->entries[e].kind == BLOCK_KIND_LEVEL) levels++;
        gamefile_free(f);
    });
    return levels;
}

// The count in a share's name "share-YYYYmmdd-HHMMSS[-N].txt" (no N is 1): it orders the shares,
// as the names do not (two in one second list "share-S-2" before "share-S").
static long share_count(const std::string &name) {
    return name.size() > 22 && name[21] == '-' ? atol(name.c_str() + 22) : 1;
}

// What the share sheet was handed, in order: the texts of documents/shared/share-*.txt and
// whether each came with its picture.
std::vector<std::pair<std::string, bool>> shared(const std::string &docs) {
    std::vector<std::pair<std::string, bool>> out;
    std::string list = docs + "/shared-list.txt";
    std::string command = "ls '" + docs + "/shared/' 2>/dev/null | grep 'txt$' > '" + list + "'";
    if (system(command.c_str())) {}
    size_t n = 0;
    uint8_t *names = util_read_file(list.c_str(), &n);
    std::string text(names ? (const char *)names : "", names ? n : 0);
    free(names);
    std::vector<std::string> listed;
    for (size_t from = 0; from < text.size();) {
        size_t to = text.find('\n', from);
        listed.push_back(text.substr(from, to - from));
        from = to == std::string::npos ? text.size() : to + 1;
    }
    std::stable_sort(listed.begin(), listed.end(), [](const std::string &a, const std::string &b) {
        return share_count(a) < share_count(b);
    });
    for (const std::string &name : listed) {
        std::string base = docs + "/shared/" + name.substr(0, name.size() - 4);
        size_t size = 0;
        uint8_t *t = util_read_file((base + ".txt").c_str(), &size);
        out.push_back({std::string(t ? (const char *)t : "", t ? size : 0), util_file_exists((base + ".png").c_str()) != 0});
        free(t);
    }
    return out;
}

}  // namespace

// The link's game waits in the cloud's storage: the run fetches it by its id, downloads it,
// opens its detail and plays its first level to the end.
TEST(Journey, ALinkDownloadsItsGameOpensItsDetailAndPlaysTheFirstLevel) {
    journey::Journey j("link");
    RestTestServer server;
    start_from_link(j, server);
    j.wait(450);
    j.shot("detail");
    j.tap_button(DB_PLAY, 400);
    j.shot("level_end");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    auto fetched = server.requests("/games2");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0]["g"], LINKED);
    EXPECT_TRUE(fetched[0].token_ok);
    std::string local = j.docs + "/cached/" + LINKED;
    EXPECT_TRUE(util_file_exists(local.c_str())) << "downloaded";
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    cJSON *node = db_get_child(db_get_child(db, "gc"), LINKED);
    EXPECT_EQ(db_get_number(node, "vr", -1), 4) << "listed with the version the server named";
    EXPECT_EQ(db_get_number(db_get_child(node, "s"), "0", -1), 10) << "the first level's score is kept";
    cJSON_Delete(db);
}

// Votes on a downloaded game: a like, the same like again withdraws it, a dislike brings the
// report button, and the confirmed report removes the downloaded copy and hides the game.
TEST(Journey, DetailDialogsOfADownloadedGame) {
    journey::Journey j("votes");
    RestTestServer server;
    start_from_link(j, server);
    j.wait(450);
    j.tap(290, 310, 90);  // Like
    j.shot("liked");
    j.tap(320, 310, 90);  // Like again
    j.shot("unliked");
    j.tap(350, 310, 90);  // Dislike
    j.shot("disliked");
    j.tap(350, 310, 60);  // Report
    j.shot("report");
    j.tap(395, 225, 120);  // OK
    j.shot("reported");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    EXPECT_EQ(ledger_marks(j.docs, LINKED), "down report");
    std::string local = j.docs + "/cached/" + LINKED;
    EXPECT_FALSE(util_file_exists(local.c_str())) << "the downloaded copy is removed";
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_number(db_get_child(db_get_child(db, "gc"), LINKED), "r", 0), 1) << "hidden from every list";
    cJSON_Delete(db);
}

// The player's own project: renamed on the keyboard, its first level removed, published with the
// reviewers' earlier feedback shown inside its box, then removed with its files.
TEST(Journey, DetailDialogsOfTheOwnGame) {
    journey::Journey j("own");
    RestTestServer server;
    server.set_token("");
    server.set_reply("/reviewstatus", R"({"status": "rejected-publish", "summary": {"rejectionReasons": )"
                                      R"(["The second level cannot be won", "The colours of the blocks clash badly"]}})");
    add_own_game(j.docs, OWN, "My Project", 3);
    sign_in_with_email(j.docs);
    j.extra_args = "--server " + server.url();
    j.wait(200);
    j.tap(464, 312, 120);  // Build
    j.tap_box(OWN, 200);  // the project's box
    j.shot("detail");
    j.tap(323, 182, 60);  // its title, under the card's picture
    j.shot("rename");
    for (int i = 0; i < 7; i++) j.tap(472, 270, 8);  // "Project" erased
    j.tap(428, 270, 8), j.tap(160, 215, 8), j.tap(212, 270, 8), j.tap(230, 162, 8);  // m a z e
    j.tap(464, 320, 60);  // OK
    j.tap(176, 310, 120);  // Back
    j.tap_box(OWN, 200);  // the project again
    j.shot("renamed");
    j.tap_button(DB_EDIT, 60);  // Edit selects the first level
    j.tap(365, 310, 40);  // Remove
    j.shot("remove_level");
    j.tap(395, 225, 60);  // OK
    j.shot("level_removed");
    j.tap(185, 310, 120);  // Back
    j.tap_box(OWN, 200);  // the project again
    j.tap(320, 310, 90);  // Publish
    j.shot("publish");
    j.tap_button(DB_PUBLISH_GO, 150);
    j.shot("submitted");
    j.tap(320, 100, 60);  // the message goes
    j.tap(392, 310, 40);  // Remove
    j.shot("remove_game");
    j.tap(395, 225, 120);  // OK
    j.shot("removed");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();

    auto published = server.requests("/publish2");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["g"], OWN);
    EXPECT_EQ(published[0]["t"], "My Maze");
    EXPECT_EQ(published[0]["p"], "1");
    EXPECT_TRUE(published[0].token_ok);
    EXPECT_EQ(cloud_file_levels(j.docs, std::string("games4review/") + OWN), 2) << "uploaded without its first level";
    std::string local = j.docs + "/created/" + OWN;
    EXPECT_FALSE(util_file_exists(local.c_str()));
    EXPECT_FALSE(util_file_exists((local + ".webp").c_str()));
    cJSON *db = j.progress();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_get_child(db_get_child(db, "gb"), OWN), nullptr);
    cJSON_Delete(db);
}

// A linked game shared from its level end with the photo, then the player's own project shared
// from its detail: never published, it asks first and goes out as an unlisted game.
TEST(Journey, SharingFromTheLevelEndAndFromTheDetail) {
    journey::Journey j("share");
    RestTestServer server;
    start_from_link(j, server);
    server.set_reply("/reviewstatus", "{}");
    add_own_game(j.docs, OWN, "My Project", 2);
    j.wait(450);
    j.tap_button(DB_PLAY, 400);
    j.drag(150, 200, 550, 200, 8, 60);  // to the share page
    j.drag_hold(320, 220, 320, 80, 10, 20, 60);
    j.shot("level_end");
    j.tap(320, 225, 200);  // Photo
    j.tap(178, 310, 200);  // Menu
    j.tap(170, 310, 120);  // Back
    j.tap(464, 312, 120);  // Build
    j.tap_box(OWN, 200);  // the project
    j.tap(464, 310, 120);  // Share
    j.shot("question");
    j.tap(395, 225, 200);  // OK
    j.tap(320, 85, 60);  // the message of where the share went goes
    j.shot("detail_shared");
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_shots();
    // Each share told the player where its picture and text went.
    size_t told = 0;
    for (size_t at = 0; (at = j.err.find("Share: Shared! Picture: " + j.docs + "/shared/share-", at)) != std::string::npos; at++)
        told++;
    EXPECT_EQ(told, 2u) << j.err;

    auto sheets = shared(j.docs);
    ASSERT_EQ(sheets.size(), 2u) << j.err;
    EXPECT_EQ(sheets[0].first, "Play Linked Fun in Blorvex! https://play.blorvex.net/" + std::string(LINKED));
    EXPECT_TRUE(sheets[0].second) << "with the photo";
    EXPECT_EQ(sheets[1].first, "Play My Project in Blorvex! https://play.blorvex.net/" + std::string(OWN));
    EXPECT_TRUE(sheets[1].second);
    auto unlisted = server.requests("/publishunlisted");
    ASSERT_EQ(unlisted.size(), 1u);
    EXPECT_EQ(unlisted[0]["g"], OWN);
    EXPECT_TRUE(server.requests("/publish2").empty()) << "shared unlisted, never listed";
}
