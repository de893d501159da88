// Journeys through a game's detail: a shared link that downloads its game and plays it, the
// detail's dialogs on a downloaded game and on the player's own, and sharing from the level end
// and from the detail. Each runs the real binary against the test REST server, with the cloud
// store in the documents folder laid out beforehand as the server's own jobs would leave it.
#include "journeys/journey.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "../online/cloud_fixture.h"
#include "../online/rest_server.h"
#include "engine/app_tick.h"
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

namespace {

// Reviewers' reasons, each a sentence or, long, three.
std::vector<std::string> review_reasons(int count, bool long_ones) {
    std::vector<std::string> out;
    for (int i = 0; i < count; i++)
        out.push_back("Reason " + std::to_string(i + 1) +
                      ": the level's blocks stand too close together for the ball to pass, so it cannot be won" +
                      (long_ones ? ". Move the third row of blocks one step to the left, try the level again from its "
                                   "start, and send it once the ball rolls through to the gate"
                                 : ""));
    return out;
}

// The first `n` reasons as one text, as the game joins them.
std::string joined_reasons(const std::vector<std::string> &reasons, size_t n) {
    std::string text;
    for (size_t i = 0; i < n && i < reasons.size(); i++) text += (i ? ", " : "") + reasons[i];
    return text;
}

std::string reasons_reply(const std::vector<std::string> &reasons) {
    std::string list;
    for (const std::string &r : reasons) list += (list.empty() ? "\"" : ", \"") + r + "\"";
    return R"({"status": "rejected-publish", "summary": {"rejectionReasons": [)" + list + "]}}";
}

// The feedback box and the text on it in a dumped layout: the text stands whole inside the box,
// clear of its border, and is returned with its breaks as spaces ("" when there is none).
std::string feedback_shown(const layout_check::Dump &d) {
    const layout_check::Element *box = nullptr, *text = nullptr;
    for (const layout_check::Element &e : d.elements) {
        if (e.text.rfind("Your submission", 0) != 0 && e.text.find("Reason") == std::string::npos) continue;
        if (e.kind == "button") box = &e;
        if (e.kind == "text" && box) text = &e;
    }
    if (!box || !text) {
        ADD_FAILURE() << d.name << ": no feedback shown";
        return "";
    }
    // The border is a couple of points wide, drawn outside the box's edges.
    const float CLEAR = 6;
    EXPECT_TRUE(text->x >= box->x + CLEAR && text->y >= box->y + CLEAR && text->x + text->w <= box->x + box->w - CLEAR &&
                text->y + text->h <= box->y + box->h - CLEAR)
        << d.name << ": " << layout_check::describe(*text) << " is not inside its box" << layout_check::describe(*box);
    std::string shown = text->text;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    return shown;
}

// Each button of the labels shows whole in the dumped layout, its label read on it.
void expect_buttons_whole(const layout_check::Dump &d, std::initializer_list<const char *> labels) {
    for (const char *label : labels) {
        const layout_check::Element *button = nullptr, *text = nullptr;
        for (const layout_check::Element &e : d.elements)
            if (e.text == label && e.kind == "button") button = &e;
            else if (e.text == label && e.kind == "text" && button) text = &e;
        ASSERT_TRUE(button && text) << d.name << ": no " << label;
        EXPECT_TRUE(button->colour[3] >= 0.99f && layout_check::shown(d, *text) && button->y >= 0 &&
                    button->y + button->h <= d.h)
            << d.name << ": " << layout_check::describe(*button) << " " << layout_check::describe(*text);
    }
}

}  // namespace

// The reviewers' feedback on the publish dialog, short (four reasons of a sentence) and very long,
// at a phone's size and a tablet's either way round: every line stands inside its box, clear of its border and under no
// other button, the box growing into the room the dialog has; what it cannot hold scrolls in it,
// dragged on the box, and a tap on its arrow pages back. Where the box kept its height, four
// reasons began on its top border, and more ran past it and under "Allow editing".
class ReviewFeedback : public ::testing::TestWithParam<bool> {};

// Short windows held sideways, where the dialog's rows shrank to slivers, and where the rows of a
// game published before (Update, Unpublish, Cancel) ran past the band with Cancel drawn at nothing.
struct ShortSize {
    int w, h;
    const char *name;
};
const ShortSize SHORT_SIZES[] = {{420, 300, "short_420"}, {480, 320, "short_480"}, {568, 320, "short_568"},
                                 {640, 360, "short_640"}, {740, 360, "short_740"}, {800, 360, "short_800"}};

// The player's own game, signed in, with the review answering `reply`: its detail open in a
// 400x700 window.
static void open_own_detail(journey::Journey &j, RestTestServer &server, const std::string &reply) {
    server.set_token("");
    server.set_reply("/reviewstatus", reply);
    add_own_game(j.docs, OWN, "My Project", 2);
    sign_in_with_email(j.docs);
    j.extra_args = "--server " + server.url();
    j.set_window(400, 700);
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 120);
    j.tap_box(OWN, 200);
}

TEST_P(ReviewFeedback, ReadsWholeInsideItsBoxAtEverySize) {
    bool very_long = GetParam();
    std::string name = very_long ? "feedback_long" : "feedback_short";
    journey::Journey j(name);
    RestTestServer server;
    std::vector<std::string> reasons = review_reasons(very_long ? 12 : 4, very_long);
    open_own_detail(j, server, reasons_reply(reasons));
    j.tap_button(DB_PUBLISH, 120);
    j.capture("open");
    // A drag up the box from its middle, on past its top to the screen's: the lines follow.
    j.press_button(DB_FEEDBACK, 2);
    for (int y = 690; y >= 10; y -= 40) j.touch(0, 2, 20, (float)y, 2);
    j.touch(0, 3, 20, 10, 120);
    j.capture("end");
    j.resize(700, 400);
    j.wait(60);
    j.layout("turned");
    j.tap_button(DB_FEEDBACK_UP, 120);
    j.layout("paged");
    j.resize(900, 1600);
    j.wait(60);
    j.layout("tablet");
    j.resize(1600, 900);
    j.wait(60);
    j.layout("tablet_turned");
    for (const ShortSize &s : SHORT_SIZES) {
        j.resize(s.w, s.h);
        j.wait(60);
        j.capture(s.name);
    }
    ASSERT_EQ(j.run(), 0) << j.err;
    j.check_layouts();

    // The game shows the first six.
    std::string feedback =
        "Your submission was rejected with the following feedback from reviewers: " + joined_reasons(reasons, 6);
    std::map<std::string, std::string> shown;
    for (const char *screen : {"open", "end", "turned", "paged", "tablet", "tablet_turned"}) {
        layout_check::Dump d;
        if (j.load_layout(screen, &d)) shown[screen] = feedback_shown(d);
    }
    // In the short windows the text stands inside its box too, the box beside the rows; each of
    // the dialog's buttons shows whole with its label.
    for (const ShortSize &s : SHORT_SIZES) {
        layout_check::Dump d;
        if (!j.load_layout(s.name, &d)) continue;
        EXPECT_FALSE(feedback_shown(d).empty()) << s.name;
        expect_buttons_whole(d, {"None", "Levels", "All", "Publish", "Cancel"});
    }
    // The phone's pictures: the box grown to hold four reasons; the long feedback at its start with
    // the arrow down, and at its end with the arrow up; and the long feedback in a short window
    // held sideways, the box beside the rows.
    for (const char *screen : {"open", "end", "short_480"}) {
        if (!very_long && strcmp(screen, "open")) continue;
        std::vector<uint8_t> picture = j.picture(screen);
        int worst = 0;
        GoldenArea area;
        std::string golden = name + "_" + screen + ".png";
        bool short_window = !strcmp(screen, "short_480");
        long off = golden_pixels_off(picture, short_window ? 480 : 400, short_window ? 320 : 700, "journey_" + golden,
                                     std::string(BLORVEX_SOURCE_DIR) + "/tests/journeys/golden/" + golden,
                                     journey::CHANNEL_OFF, &worst, &area);
        EXPECT_GE(off, 0) << screen;
        EXPECT_LE(off, journey::PIXELS_OFF) << screen << ": " << off << " pixels off in x " << area.x0 << ".." << area.x1
                                            << ", y " << area.y0 << ".." << area.y1 << " (worst " << worst << ")";
    }
    if (!very_long) {
        for (auto &s : shown) EXPECT_EQ(s.second, feedback) << s.first;
        return;
    }
    EXPECT_EQ(shown["tablet"], feedback) << "the tall screen's box holds it all";
    // Its start at the opening and its end after the drag, with nothing left between them.
    const std::string &open = shown["open"], &end = shown["end"];
    EXPECT_EQ(feedback.rfind(open, 0), 0u) << "the box opens on its first line: " << open;
    EXPECT_TRUE(end.size() <= feedback.size() && feedback.compare(feedback.size() - end.size(), end.size(), end) == 0)
        << "the drag reaches its last line: " << end;
    EXPECT_GE(open.size() + 1 + end.size(), feedback.size()) << "lines are left between the two";
    EXPECT_LT(end.size(), feedback.size()) << "the box scrolls";
    EXPECT_EQ(shown["turned"].substr(0, 40), end.substr(0, 40)) << "turned, it keeps its first line";
    size_t paged = feedback.find(shown["paged"]), turned = feedback.find(shown["turned"]);
    EXPECT_TRUE(paged != std::string::npos && paged < turned) << "the arrow pages back: " << shown["paged"];
}

// A game published before, its publish dialog in short windows held sideways, as the review left
// it (published, its update refused with long feedback) and never published: Update, Unpublish and
// Cancel (or Publish and Cancel) show whole with the options, and Cancel closes the dialog. Where
// the rows ran just past the band, Cancel was drawn at nothing and its tap did nothing.
TEST(PublishDialog, EveryButtonShowsAndCancelClosesItInShortWindows) {
    const struct {
        const char *what, *reply;
        std::initializer_list<const char *> labels;
        const char *golden;  // the picture at 640x360, or null
    } LOOKS[] = {
        {"published", R"({"status": "published"})", {"None", "Levels", "All", "Update", "Unpublish", "Cancel"},
         "publish_published_640.png"},
        {"update refused", nullptr, {"None", "Levels", "All", "Update", "Unpublish", "Cancel"}, nullptr},
        {"never published", R"({"status": "none"})", {"None", "Levels", "All", "Publish", "Cancel"}, nullptr},
    };
    const ShortSize SIZES[] = {{420, 300, "s420"}, {480, 320, "s480"}, {568, 320, "s568"},
                               {640, 360, "s640"}, {740, 360, "s740"}, {800, 360, "s800"}};
    std::string refused = reasons_reply(review_reasons(12, true));
    refused.replace(refused.find("rejected-publish"), strlen("rejected-publish"), "rejected-update");
    for (const auto &look : LOOKS) {
        SCOPED_TRACE(look.what);
        journey::Journey j("publish_short");
        RestTestServer server;
        open_own_detail(j, server, look.reply ? look.reply : refused);
        for (const ShortSize &s : SIZES) {
            j.resize(s.w, s.h);
            j.wait(60);
            j.tap_button(DB_PUBLISH, 120);
            j.capture(s.name);
            j.tap_button(DB_PUBLISH_CANCEL, 60);
            j.layout(std::string(s.name) + "_closed");
        }
        ASSERT_EQ(j.run(), 0) << j.err;
        j.check_layouts();
        for (const ShortSize &s : SIZES) {
            layout_check::Dump d, closed;
            ASSERT_TRUE(j.load_layout(s.name, &d) && j.load_layout(std::string(s.name) + "_closed", &closed));
            EXPECT_EQ(d.state, APP_STATE_PUBLISH) << s.name;
            expect_buttons_whole(d, look.labels);
            EXPECT_EQ(closed.state, APP_STATE_GAME) << s.name << ": Cancel closes the dialog";
        }
        if (!look.golden) continue;
        int worst = 0;
        GoldenArea area;
        long off = golden_pixels_off(j.picture("s640"), 640, 360, std::string("journey_") + look.golden,
                                     std::string(BLORVEX_SOURCE_DIR) + "/tests/journeys/golden/" + look.golden,
                                     journey::CHANNEL_OFF, &worst, &area);
        EXPECT_GE(off, 0);
        EXPECT_LE(off, journey::PIXELS_OFF) << off << " pixels off in x " << area.x0 << ".." << area.x1 << ", y "
                                            << area.y0 << ".." << area.y1 << " (worst " << worst << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReviewFeedback, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "VeryLong" : "Short"; });

// At 320x240 the publish dialog's rows scroll through a band that ends at y 146, and the row of
// Update, Unpublish and Cancel peeks out of it: its rectangle runs on to y 186, over the detail's
// bar, where the player sees the bar and not the row. A finger held there presses no row: the
// strip of the rows that shows stays as it was at rest (a pressed row lit up under a finger that
// lay on the bar, and clicked at the lift).
TEST(PublishDialog, AFingerPastTheRowsBandPressesNoRow) {
    const struct {
        const char *row;
        float x, y;
    } POINTS[] = {{"Update", 60, 165}, {"Unpublish", 160, 150}, {"Cancel", 260, 180}};
    const int W = 320, STRIP_TOP = 127, STRIP_BOTTOM = 145;  // the rows' part shown in the band
    journey::Journey j("rows_band");
    RestTestServer server;
    open_own_detail(j, server, R"({"status": "published"})");
    j.resize(W, 240);
    j.wait(60);
    j.tap_button(DB_PUBLISH, 120);
    j.capture("rest");
    for (const auto &p : POINTS) {
        j.touch(0, 1, p.x, p.y, 10);
        j.capture(std::string("held_") + p.row);
        j.touch(0, 3, p.x, p.y, 60);
    }
    j.layout("after");
    ASSERT_EQ(j.run(), 0) << j.err;
    layout_check::Dump after;
    ASSERT_TRUE(j.load_layout("after", &after));
    EXPECT_EQ(after.state, APP_STATE_PUBLISH) << "the dialog stays open";
    // The rows still show cut at the band's foot, above the finger, or the check below would hold
    // of itself.
    layout_check::Dump at_rest;
    ASSERT_TRUE(j.load_layout("rest", &at_rest));
    for (const auto &p : POINTS) {
        const layout_check::Element *row = nullptr;
        for (const layout_check::Element &e : at_rest.elements)
            if (e.kind == "button" && e.text == p.row) row = &e;
        ASSERT_TRUE(row) << p.row;
        EXPECT_TRUE(row->x < p.x && p.x < row->x + row->w && row->y <= STRIP_TOP && STRIP_BOTTOM < row->y + row->h &&
                    row->y + row->h < p.y)
            << p.row << " does not show cut in the strip above the finger";
    }
    std::vector<uint8_t> rest = j.picture("rest");
    ASSERT_EQ(rest.size(), (size_t)W * 240 * 4);
    for (const auto &p : POINTS) {
        std::vector<uint8_t> held = j.picture(std::string("held_") + p.row);
        ASSERT_EQ(held.size(), rest.size()) << p.row;
        int changed = 0;
        for (int y = STRIP_TOP; y <= STRIP_BOTTOM; y++)
            for (int x = 0; x < W; x++)
                for (int c = 0; c < 3; c++)
                    if (abs(held[(y * W + x) * 4 + c] - rest[(y * W + x) * 4 + c]) > 5) {
                        changed++;
                        break;
                    }
        EXPECT_LT(changed, 100) << p.row << " lit up under a finger below the band, at " << p.x << "," << p.y;
    }
}

// The publish dialog at rest in the smallest window, plain, published and with the reviewers'
// feedback: a way out (Cancel) and the action beside it stand whole with their labels read, and
// the options above them, where the row of actions showed as a strip with its labels cut to
// nothing and "Allow editing" cut to two points.
TEST(PublishDialog, AtRestInTheSmallestWindowAWayOutIsSeenAndRead) {
    const struct {
        const char *what, *reply;
        std::initializer_list<const char *> labels;
    } LOOKS[] = {
        {"never published", R"({"status": "none"})", {"Publish", "Cancel"}},
        {"published", R"({"status": "published"})", {"Update", "Unpublish", "Cancel"}},
        {"update refused", nullptr, {"Update", "Unpublish", "Cancel"}},
    };
    std::string refused = reasons_reply(review_reasons(4, false));
    refused.replace(refused.find("rejected-publish"), strlen("rejected-publish"), "rejected-update");
    for (const auto &look : LOOKS) {
        SCOPED_TRACE(look.what);
        journey::Journey j("publish_smallest");
        RestTestServer server;
        open_own_detail(j, server, look.reply ? look.reply : refused);
        j.resize(320, 240);
        j.wait(60);
        j.tap_button(DB_PUBLISH, 120);
        j.capture("rest");
        j.tap_button(DB_PUBLISH_CANCEL, 60);
        j.layout("closed");
        ASSERT_EQ(j.run(), 0) << j.err;
        layout_check::Dump d, closed;
        ASSERT_TRUE(j.load_layout("rest", &d) && j.load_layout("closed", &closed));
        EXPECT_EQ(d.state, APP_STATE_PUBLISH);
        // The layout check on the dialog: what it reports of the detail's own bar below the
        // dialog's band (from y 150 on, under the dim) is the detail's, judged by its own tests.
        for (const std::string &f : layout_check::check(d)) {
            bool dialog = false;
            for (size_t at = f.find('['); at != std::string::npos; at = f.find('[', at + 1)) {
                float x, y, w, h;
                if (sscanf(f.c_str() + at, "[%f %f %f %f]", &x, &y, &w, &h) == 4 && y < 150) dialog = true;
            }
            EXPECT_FALSE(dialog) << f;
        }
        expect_buttons_whole(d, look.labels);
        for (const char *label : look.labels) {
            for (const layout_check::Element &e : d.elements)
                if (e.kind == "text" && e.text == label) EXPECT_GE(e.letter, 7.0f) << label << " is too small to read";
        }
        EXPECT_EQ(closed.state, APP_STATE_GAME) << "Cancel closes the dialog";
    }
}
