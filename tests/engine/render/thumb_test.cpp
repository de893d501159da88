// Thumbnail files and their trailer, the request stack, the cache, and off-screen renders of a
// game checked by their pixels.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <webp/encode.h>

#include <cjson/cJSON.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

#include "../../file_faults.h"
#include "engine/app.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/thumb.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "render_fixture.h"
#include "scene_fixture.h"
#include "world/catalog.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"
#include "world/world_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes trailer_file(const Bytes &image, const std::string &title, const std::string &author) {
    Bytes out = image;
    out.insert(out.end(), title.begin(), title.end());
    out.push_back((uint8_t)title.size());
    out.insert(out.end(), author.begin(), author.end());
    out.push_back((uint8_t)author.size());
    return out;
}

Bytes read_all(const std::string &path) {
    size_t length = 0;
    uint8_t *data = util_read_file(path.c_str(), &length);
    Bytes out;
    if (data) out.assign(data, data + length);
    free(data);
    return out;
}

void write_all(const std::string &path, const Bytes &data) {
    ASSERT_EQ(util_write_file(path.c_str(), data.data(), data.size()), 1) << path;
}

// A lossy WebP of a uniform colour, of any size.
Bytes webp_of(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba((size_t)width * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    uint8_t *out = nullptr;
    size_t n = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &out);
    Bytes file(out, out + n);
    WebPFree(out);
    return file;
}

TEST(ThumbTrailer, ParseChecksEveryLengthAgainstTheFile) {
    const Bytes image = bytes("IMAGEDATA");
    struct Case {
        const char *name;
        Bytes file;
        int ok;
        size_t image_length;
        const char *title, *author;
    };
    Bytes over_long = trailer_file(image, "A Title Of Twenty Ch", "An Author Of Many Letters");
    Bytes cut = trailer_file(image, "Tower", "Ann");
    cut.pop_back();
    const Case cases[] = {
        {"empty file", {}, 0, 0, "", ""},
        {"one byte", {0}, 0, 0, "", ""},
        {"empty texts", {0, 0}, 1, 0, "", ""},
        {"image and empty texts", trailer_file(image, "", ""), 1, image.size(), "", ""},
        {"whole trailer", trailer_file(image, "Tower", "Ann"), 1, image.size(), "Tower", "Ann"},
        {"over-long texts are cut to the fields", over_long, 1, image.size(), "A Title Of Twent", "An Author Of Man"},
        {"cut file", cut, 0, 0, "", ""},
        {"author longer than the file", {'a', 'b', 200}, 0, 0, "", ""},
        {"title longer than the file", {'a', 9, 'x', 1}, 0, 0, "", ""},
        {"title exactly fills the file", {'a', 'b', 2, 0}, 1, 0, "ab", ""},
    };
    for (const Case &c : cases) {
        ThumbTrailer t;
        memset(&t, 0x55, sizeof t);
        int ok = thumb_parse_trailer(c.file.data(), c.file.size(), &t);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(t.image_length, c.image_length) << c.name;
        EXPECT_STREQ(t.title, c.title) << c.name;
        EXPECT_STREQ(t.author, c.author) << c.name;
    }
}

class ThumbFiles : public ::testing::Test {
  protected:
    std::string docs;
    void SetUp() override {
        char pattern[] = "/tmp/blorvex-thumb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        docs = pattern;
        ios_set_documents_folder(docs.c_str());
    }
    void TearDown() override {
        std::string command = "rm -rf '" + docs + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }
    std::string doc(const std::string &name) { return docs + "/" + name; }
};

TEST_F(ThumbFiles, RewritingKeepsTheImageAndRefusesBrokenFiles) {
    const Bytes image = bytes("\x01\x02IMAGE\x00\x03");
    char title[THUMB_TEXT_MAX + 1], author[THUMB_TEXT_MAX + 1];

    // A file with an over-long trailer (from a download) gets a sound one.
    std::string path = doc("a.webp");
    write_all(path, trailer_file(image, std::string(40, 'T'), std::string(30, 'A')));
    ASSERT_EQ(thumb_read_trailer(path.c_str(), title, author), 1);
    EXPECT_EQ(std::string(title), std::string(16, 'T'));
    EXPECT_EQ(std::string(author), std::string(16, 'A'));
    EXPECT_EQ(thumb_set_trailer(path.c_str(), "Castle Run", "A name longer than sixteen"), 1);
    EXPECT_EQ(read_all(path), trailer_file(image, "Castle Run", "A name longer th"));

    // Empty title and author: two zero bytes after the image.
    EXPECT_EQ(thumb_set_trailer(path.c_str(), "", ""), 1);
    EXPECT_EQ(read_all(path), trailer_file(image, "", ""));
    ASSERT_EQ(thumb_read_trailer(path.c_str(), title, author), 1);
    EXPECT_STREQ(title, "");
    EXPECT_STREQ(author, "");

    // Empty, cut and missing files are reported and left as they are.
    struct Broken {
        const char *name;
        Bytes file;
    };
    Bytes cut = trailer_file(image, "Tower", "Ann");
    cut.resize(cut.size() - 1);
    for (const Broken &b : {Broken{"empty", {}}, Broken{"cut", cut}}) {
        std::string p = doc(std::string(b.name) + ".webp");
        write_all(p, b.file);
        strcpy(title, "kept");
        EXPECT_EQ(thumb_set_trailer(p.c_str(), "New", "Name"), 0) << b.name;
        EXPECT_EQ(read_all(p), b.file) << b.name;
        EXPECT_EQ(thumb_read_trailer(p.c_str(), title, author), 0) << b.name;
        EXPECT_STREQ(title, "kept") << b.name;
    }
    EXPECT_EQ(thumb_set_trailer(doc("missing.webp").c_str(), "New", "Name"), 0);
    EXPECT_FALSE(util_file_exists(doc("missing.webp").c_str()));
    EXPECT_EQ(thumb_read_trailer(doc("missing.webp").c_str(), title, author), 0);
}

TEST(ThumbImage, OnlyA256SquareDecodes) {
    std::vector<uint8_t> rgba((size_t)THUMB_SIZE * THUMB_SIZE * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 40;
        rgba[i + 2] = 90;
        rgba[i + 3] = 0;  // ignored
    }
    size_t n = 0;
    uint8_t *encoded = thumb_encode_image(rgba.data(), 50, &n);
    ASSERT_NE(encoded, nullptr);
    EXPECT_LT(n, 4000u);
    uint8_t *pixels = thumb_decode_image(encoded, n);
    ASSERT_NE(pixels, nullptr);
    EXPECT_NEAR(pixels[0], 200, 6);
    EXPECT_NEAR(pixels[1], 40, 6);
    EXPECT_NEAR(pixels[2], 90, 6);
    EXPECT_EQ(pixels[3], 255);
    free(pixels);
    free(encoded);

    for (auto size : {std::pair<int, int>{128, 128}, {256, 255}, {512, 512}}) {
        Bytes other = webp_of(size.first, size.second, 10, 20, 30);
        EXPECT_EQ(thumb_decode_image(other.data(), other.size()), nullptr) << size.first << "x" << size.second;
    }
    Bytes junk = bytes("RIFF\x10\x00\x00\x00WEBPjunk");
    EXPECT_EQ(thumb_decode_image(junk.data(), junk.size()), nullptr);
    EXPECT_EQ(thumb_decode_image(nullptr, 0), nullptr);
}

// Games of a browser list, none on screen.
class ThumbRequests : public ThumbFiles {
  protected:
    void SetUp() override {
        ThumbFiles::SetUp();
        db_close();
        db_open();
        library_reset();
        thumb_init();
        char id[17];
        for (int i = 0; i < 401; i++) {
            snprintf(id, sizeof id, "%016X", i + 1);
            ASSERT_EQ(library_add_entry(3, id), i);
        }
    }
    void TearDown() override {
        game_count = 0;
        db_close();
        ThumbFiles::TearDown();
    }
};

TEST_F(ThumbRequests, FourHundredAndOneRequestsAreServedNewestFirst) {
    for (int g = 0; g < 401; g++) thumb_request(g);
    EXPECT_EQ(thumb_request_count, 400);
    EXPECT_EQ(game_table[0].thumb_slot, THUMB_NONE) << "the first request was pushed out";
    for (int g = 1; g < 401; g++) ASSERT_EQ(game_table[g].thumb_slot, THUMB_QUEUED) << g;

    // Out of view: each tick drops the newest request, one per tick.
    for (int served = 1; served <= 400; served++) {
        thumb_make_next();
        int newest_left = 400 - served;
        ASSERT_EQ(game_table[newest_left + 1].thumb_slot, THUMB_NONE) << served;
        if (newest_left >= 1) {
            ASSERT_EQ(game_table[newest_left].thumb_slot, THUMB_QUEUED) << served;
        }
    }
    EXPECT_EQ(thumb_request_count, 0);
    thumb_make_next();  // nothing left: no effect
    EXPECT_EQ(thumb_request_count, 0);
}

TEST_F(ThumbRequests, WorkerRequestsWaitForTheMainThreadAndFollowSwaps) {
    std::thread worker([] {
        thumb_request(5);
        thumb_request(9);
    });
    worker.join();
    EXPECT_EQ(thumb_request_count, 0) << "nothing touched off the main thread";
    EXPECT_EQ(game_table[5].thumb_slot, THUMB_NONE);
    library_swap_entries(5, 7);  // the waiting index follows its game
    thumb_poll_requests();
    EXPECT_EQ(thumb_request_count, 2);
    EXPECT_EQ(thumb_requests[0], 7);
    EXPECT_EQ(thumb_requests[1], 9);
    EXPECT_EQ(game_table[7].thumb_slot, THUMB_QUEUED);
    EXPECT_EQ(game_table[5].thumb_slot, THUMB_NONE);
}

TEST_F(ThumbRequests, ForgettingReleasesTheSlotAndTheMatchingPreview) {
    thumb_cache[3].game = 12;
    game_table[12].thumb_slot = 3;
    thumb_preview = {0, 12, 0};
    thumb_forget(12, 2);  // another level: the list picture and preview stay
    EXPECT_EQ(game_table[12].thumb_slot, 3);
    EXPECT_EQ(thumb_preview.game, 12);
    thumb_forget(12, -1);
    EXPECT_EQ(game_table[12].thumb_slot, THUMB_NONE);
    EXPECT_EQ(thumb_cache[3].game, -1);
    EXPECT_EQ(thumb_preview.game, -1);

    thumb_preview = {0, 12, 4};
    thumb_swap_preview_levels(12, 4, 1);
    EXPECT_EQ(thumb_preview.level, 1);
    thumb_swap_preview_levels(11, 1, 6);
    EXPECT_EQ(thumb_preview.level, 1);
}

TEST_F(ThumbRequests, DownloadedGameWithANewerRemoteVersionFetchesItsPicture) {
    int g = 20;
    cJSON *node = db_get_or_add_object(db_nodes.gc, game_table[g].id);
    db_set_number(node, "vr", 3);
    db_set_number(node, "vl", 2);
    game_table[g].on_screen = 1;
    thumb_request(g);
    thumb_make_next();
    for (const ThumbSlot &s : thumb_cache) EXPECT_NE(s.game, g) << "nothing drawn before the download";
    // Offline the download fails at once: the game is marked and asked for again, and the next
    // turn draws it without fetching.
    EXPECT_EQ(db_get_number(node, "err", 0), 1);
    EXPECT_EQ(game_table[g].thumb_slot, THUMB_QUEUED);
    EXPECT_EQ(thumb_request_count, 1);
}

// ---- with the renderer ----

int catalogue_id(const char *name) {
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        const char *n = catalog_model_name(id);
        if (n && !strcmp(n, name)) return id;
    }
    return -1;
}

class ThumbRender : public ThumbRequests {
  protected:
    void SetUp() override {
        ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        ThumbRequests::SetUp();
        world_clear_registry();
        ASSERT_EQ(catalog_build(), 1);
        scene_set_screen(320, 480);
        app_state = APP_STATE_MENU;
    }
    void TearDown() override {
        session_stop_play();
        session_close_game();
        ThumbRequests::TearDown();
    }
    // A created game of one level: a grass platform under a stone tower, on family 22.
    int save_created_game(const char *id) {
        int grass = catalogue_id("GRASS_A"), stone = catalogue_id("STONE_BLOCK");
        EXPECT_GE(grass, 0);
        EXPECT_GE(stone, 0);
        int level = world_add_grid_type(6, 4, 6);
        block_types[level].colour = 22;
        for (int z = 0; z < 6; z++)
            for (int x = 0; x < 6; x++) world_set_cell(level, x, 0, z, grass);
        for (int y = 1; y < 4; y++) world_set_cell(level, 2, y, 2, stone);
        snprintf(game_title, sizeof game_title, "Stone Tower");
        snprintf(game_author, sizeof game_author, "Tester");
        int game = library_add_entry(GAME_KIND_CREATED, id);
        std::string path = library_game_path(GAME_KIND_CREATED, id);
        EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
        for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
        game_table[game].file_state = 2;
        return game;
    }
    std::string golden(const char *name) {
        return std::string(BLORVEX_SOURCE_DIR) + "/tests/engine/render/golden/" + name;
    }
};

// Pixels further than the tolerance from the golden picture; rewritten with BLORVEX_UPDATE_GOLDEN.
int pixels_off_golden(const uint8_t *pixels, int size, const std::string &path, const char *made_name) {
    std::string made = std::string(BLORVEX_BUILD_DIR) + "/" + made_name;
    lodepng_encode32_file(made.c_str(), pixels, size, size);
    if (getenv("BLORVEX_UPDATE_GOLDEN")) lodepng_encode32_file(path.c_str(), pixels, size, size);
    unsigned char *g = nullptr;
    unsigned w = 0, h = 0;
    if (lodepng_decode32_file(&g, &w, &h, path.c_str()) || w != (unsigned)size || h != (unsigned)size) {
        free(g);
        return size * size;
    }
    int off = 0;
    for (int i = 0; i < size * size; i++) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(pixels[4 * i + c] - g[4 * i + c]));
        if (worst > 12) off++;
    }
    free(g);
    return off;
}

TEST_F(ThumbRender, AMissingPictureIsRenderedWrittenAndCached) {
    int game = save_created_game("00000000000000A1");
    game_table[game].title[0] = 0;
    game_table[game].on_screen = 1;
    thumb_request(game);
    thumb_make_next();
    ASSERT_EQ(game_table[game].thumb_slot, 0);
    EXPECT_EQ(thumb_cache[0].game, game);
    EXPECT_NE(thumb_cache[0].texture, 0u);
    EXPECT_EQ(thumb_victim, 1);
    EXPECT_STREQ(game_table[game].title, "Stone Tower") << "taken from the loaded game";
    EXPECT_EQ(app_state, APP_STATE_MENU) << "restored after the render";
    EXPECT_EQ(screen_width, 320);
    EXPECT_EQ(db_get_child(db_game_node(game), "err"), nullptr) << "the crash mark is removed";

    // The written file: the game's picture with its title and author.
    std::string path = thumb_file_path(game);
    Bytes file = read_all(path);
    ThumbTrailer t;
    ASSERT_EQ(thumb_parse_trailer(file.data(), file.size(), &t), 1);
    EXPECT_STREQ(t.title, "Stone Tower");
    EXPECT_STREQ(t.author, "Tester");
    uint8_t *pixels = thumb_decode_image(file.data(), t.image_length);
    EXPECT_NE(pixels, nullptr) << "a 256 square";
    free(pixels);

    // Next time the file is read back, not rendered: a stored picture of a plain colour shows.
    thumb_forget(game, -1);
    Bytes plain = trailer_file(webp_of(256, 256, 250, 20, 20), "Red", "Someone");
    write_all(path, plain);
    game_table[game].on_screen = 1;
    thumb_request(game);
    thumb_make_next();
    ASSERT_EQ(game_table[game].thumb_slot, 1);
    EXPECT_STREQ(game_table[game].title, "Red");
    EXPECT_STREQ(game_table[game].author, "Someone");
    EXPECT_EQ(read_all(path), plain) << "not written again";
}

// The picture of a box that comes into view is a short play run in the background; the notice
// the player is reading stays up through it.
TEST_F(ThumbRender, ARenderLeavesTheShownMessage) {
    int game = save_created_game("00000000000000A3");
    msgbox_reset();
    msgbox_show(7, "You'll need 12 more gems!");
    ASSERT_EQ(thumb_make(game, -1, 0), 1);
    EXPECT_EQ(msgbox_type, 7);
    EXPECT_EQ(buttons[BUTTON_MESSAGE_BOX].state, 3);
    EXPECT_STREQ(msgbox_text, "You'll need 12 more gems!");
    msgbox_hide();
}

TEST_F(ThumbRender, APictureOfTheWrongSizeIsRenderedAgain) {
    int game = save_created_game("00000000000000A2");
    std::string path = thumb_file_path(game);
    write_all(path, trailer_file(webp_of(64, 64, 0, 0, 255), "Small", "Pic"));
    ASSERT_EQ(thumb_make(game, -1, 0), 1);
    Bytes file = read_all(path);
    ThumbTrailer t;
    ASSERT_EQ(thumb_parse_trailer(file.data(), file.size(), &t), 1);
    uint8_t *pixels = thumb_decode_image(file.data(), t.image_length);
    ASSERT_NE(pixels, nullptr) << "replaced by a 256 square render";
    free(pixels);
}

TEST_F(ThumbRender, TheLevelPreviewIsReplacedAndForgotten) {
    int game = save_created_game("00000000000000A5");
    ASSERT_EQ(thumb_make(game, 0, 0), 1);
    EXPECT_NE(thumb_preview.texture, 0u);
    EXPECT_EQ(thumb_preview.game, game);
    EXPECT_EQ(thumb_preview.level, 0);
    EXPECT_EQ(game_table[game].thumb_slot, THUMB_NONE) << "a preview is not the list picture";
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, atlas_texture) << "the atlas is bound again";
    ASSERT_EQ(thumb_make(game, 2, 0), 1);  // beyond the game: its fallback level
    EXPECT_EQ(thumb_preview.level, 2);
    thumb_forget(game, -1);
    EXPECT_EQ(thumb_preview.game, game) << "only level 0 goes with the list picture";
    thumb_forget(game, 2);
    EXPECT_EQ(thumb_preview.game, -1);
    EXPECT_EQ(thumb_preview.level, -1);
}

TEST_F(ThumbRender, AllSlotsBusyReusesTheVictim) {
    int game = save_created_game("00000000000000A3");
    for (int s = 0; s < THUMB_SLOTS; s++) thumb_cache[s] = {s < 200 ? s : -1, 1, 0};
    for (int s = 0; s < 200; s++) game_table[s].thumb_slot = s;
    thumb_victim = 7;
    ASSERT_EQ(thumb_make(game, -1, 0), 1);
    EXPECT_EQ(game_table[game].thumb_slot, 7);
    EXPECT_EQ(game_table[7].thumb_slot, THUMB_NONE) << "the old owner lost its picture";
    EXPECT_EQ(thumb_cache[7].busy, 1) << "busy flag unchanged";
    EXPECT_EQ(thumb_victim, 8);
}

TEST_F(ThumbRender, UnreadableGamesShowThePlaceholder) {
    // A downloaded game whose file is junk: file state 4 and the "Failed to Load" picture.
    int game = 30;
    cJSON *node = db_get_or_add_object(db_nodes.gc, game_table[game].id);
    db_set_number(node, "vr", 1);
    db_set_number(node, "vl", 1);
    std::string path = library_game_path(game_table[game].kind, game_table[game].id);
    write_all(path, bytes("not a game file"));
    ASSERT_EQ(thumb_make(game, -1, 0), 1);
    EXPECT_EQ(game_table[game].file_state, 4);
    EXPECT_STREQ(game_table[game].title, "Failed to Load");
    // No crash mark is saved around the render: a kill mid-render or after it must not leave one.
    cJSON *saved = db_read_file((docs + "/db").c_str());
    ASSERT_NE(saved, nullptr);
    cJSON *saved_game = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(saved, "gc"), game_table[game].id);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(saved_game, "err"), nullptr);
    cJSON_Delete(saved);
    EXPECT_EQ(db_get_child(db_game_node(game), "err"), nullptr);
    EXPECT_FALSE(util_file_exists((docs + "/thumb.crash").c_str()));

    // A game marked by an earlier crash is not loaded at all.
    int marked = 31;
    db_set_number(db_get_or_add_object(db_nodes.gc, game_table[marked].id), "err", 1);
    uint8_t *pixels = thumb_render_game(marked, 0, 256, 2, 0);
    ASSERT_NE(pixels, nullptr);
    lodepng_encode32_file(BLORVEX_BUILD_DIR "/thumb_placeholder.png", pixels, 256, 256);
    EXPECT_STREQ(game_table[marked].title, "Failed to Load");
    EXPECT_EQ(db_get_number(db_game_node(marked), "err", 0), 1) << "the mark stays";
    // The placeholder sprite is drawn over the middle: the centre differs from the corner.
    int difference = 0;
    for (int c = 0; c < 3; c++) difference += std::abs(pixels[c] - pixels[4 * (128 * 256 + 128) + c]);
    EXPECT_GT(difference, 30);
    free(pixels);
}

// An own game whose file cannot be read is not damaged: its box keeps its title, no sign of a
// broken game is kept as its picture, and it is drawn once it reads again.
TEST_F(ThumbRender, AnOwnGameThatCannotBeReadIsNotMarkedBroken) {
    int game = save_created_game("00000000000000A6");
    snprintf(game_table[game].title, sizeof game_table[game].title, "Stone Tower");
    std::string path = library_game_path(GAME_KIND_CREATED, game_table[game].id);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    {
        NoPermissionOverride as_a_player;
        ASSERT_EQ(thumb_make(game, -1, 0), 1);
    }
    EXPECT_EQ(game_table[game].file_state, 5);
    EXPECT_STREQ(game_table[game].title, "Stone Tower");
    EXPECT_FALSE(util_file_exists((path + ".webp").c_str())) << "the sign was kept as the game's picture";
    EXPECT_EQ(db_get_child(db_game_node(game), "err"), nullptr);

    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    thumb_forget(game, -1);
    game_table[game].file_state = 2;
    ASSERT_EQ(thumb_make(game, -1, 0), 1);
    EXPECT_EQ(game_table[game].file_state, 2);
    EXPECT_TRUE(util_file_exists((path + ".webp").c_str()));
}

// A crash inside the guard leaves a note; the next start marks that game, saves the mark and
// drops the note. A crash outside any render, or a kill (no handler runs), marks nothing.
TEST_F(ThumbRender, OnlyACrashDuringARenderMarksTheGame) {
    int game = save_created_game("00000000000000A4");
    std::string note = docs + "/thumb.crash";
    thumb_note_crash();
    EXPECT_FALSE(util_file_exists(note.c_str())) << "no render under way";
    thumb_guard_begin(game);
    thumb_note_crash();
    thumb_guard_end();
    ASSERT_TRUE(util_file_exists(note.c_str()));

    thumb_init();  // the next start
    EXPECT_EQ(db_get_number(db_game_node(game), "err", 0), 1);
    EXPECT_FALSE(util_file_exists(note.c_str()));
    cJSON *saved = db_read_file((docs + "/db").c_str());
    cJSON *saved_game = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(saved, "gb"), "00000000000000A4");
    EXPECT_EQ(db_get_number(saved_game, "err", 0), 1) << "the mark is on disk before the note goes";
    cJSON_Delete(saved);
    uint8_t *pixels = thumb_render_game(game, 0, 256, 1, 0);
    free(pixels);
    EXPECT_STREQ(game_table[game].title, "Failed to Load") << "the marked game is not drawn again";

    // A note naming no game of ours changes nothing and is dropped.
    write_all(note, bytes("22 ../../etc/passwd\n"));
    thumb_init();
    EXPECT_FALSE(util_file_exists(note.c_str()));
    EXPECT_EQ(db_get_child(db_nodes.gb, "../../etc/passwd"), nullptr);

    // A link at the note's name: the note is made new in its place, never written where it leads.
    std::string elsewhere = docs + ".elsewhere";
    write_all(elsewhere, bytes("theirs"));
    ASSERT_EQ(symlink(elsewhere.c_str(), note.c_str()), 0);
    thumb_guard_begin(game);
    thumb_note_crash();
    thumb_guard_end();
    struct stat made;
    EXPECT_TRUE(lstat(note.c_str(), &made) == 0 && S_ISREG(made.st_mode));
    size_t n = 0;
    uint8_t *theirs = util_read_file(elsewhere.c_str(), &n);
    EXPECT_EQ(std::string(theirs ? (const char *)theirs : "", n), "theirs");
    free(theirs);
    remove(elsewhere.c_str());
}

// The picture of the scene as it stands (photo framing): a level of built-in blocks, compared
// with the golden picture after the 2x reduction.
TEST_F(ThumbRender, TheCurrentSceneMatchesTheGoldenPicture) {
    int grass = catalogue_id("GRASS_A"), stone = catalogue_id("STONE_BLOCK"), bricks = catalogue_id("BRICKS");
    ASSERT_GE(grass, 0);
    ASSERT_GE(stone, 0);
    ASSERT_GE(bricks, 0);
    int level = world_add_grid_type(6, 5, 6);
    block_types[level].colour = 22;
    edit_level = &block_types[level];
    edit_level_id = (int16_t)level;
    for (int z = 0; z < 6; z++)
        for (int x = 0; x < 6; x++) world_set_cell(level, x, 0, z, grass);
    for (int y = 1; y < 4; y++) world_set_cell(level, 2, y, 2, stone);
    world_set_cell(level, 2, 4, 2, bricks);
    play_only = playing = 1;
    app_state = 0;
    scene_build_objects();
    palette_apply_level_colour();
    camera_reset();
    camera_fit_level(320, 480);
    camera_update_vectors();
    float target[3] = {camera.target[0], camera.target[1], camera.target[2]};

    uint8_t *pixels = thumb_render_game(-1, 0, THUMB_SIZE, 2, 0);
    play_only = playing = 0;
    edit_level = nullptr;
    edit_level_id = -1;
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(screen_width, 320) << "screen restored";
    EXPECT_FLOAT_EQ(screen_aspect, 1.5f);
    EXPECT_EQ(camera.target[0], target[0]) << "camera restored";
    EXPECT_LE(pixels_off_golden(pixels, THUMB_SIZE, golden("thumb.png"), "thumb_made.png"), THUMB_SIZE * THUMB_SIZE / 200);
    // The tower stands in the middle, the sky in the corner.
    const uint8_t *corner = pixels, *centre = pixels + 4 * (128 * THUMB_SIZE + 128);
    int difference = 0;
    for (int c = 0; c < 3; c++) difference += std::abs(corner[c] - centre[c]);
    EXPECT_GT(difference, 40);
    for (int i = 0; i < THUMB_SIZE * THUMB_SIZE; i += 101) ASSERT_EQ(pixels[4 * i + 3], 255);
    free(pixels);
}

TEST_F(ThumbRender, TheSharePictureCarriesTheLogoBottomLeft) {
    int game = save_created_game("00000000000000A4");
    // A 1024 render halved once: the logo square of half size 480 covers most of it but the top
    // band and the right edge.
    // Both renders clear to the same colour (the load does not apply the level's colour yet).
    glClearColor(menu_sky_colour[0], menu_sky_colour[1], menu_sky_colour[2], 1);
    uint8_t *plain = thumb_render_game(game, 0, 512, 2, 0);
    uint8_t *logo = thumb_render_game(game, 0, 512, 2, 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(logo, nullptr);
    auto differs = [&](int x, int y) {
        const uint8_t *a = plain + 4 * (y * 512 + x), *b = logo + 4 * (y * 512 + x);
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 12;
    };
    int inside = 0, outside = 0;
    for (int y = 0; y < 512; y += 4)
        for (int x = 0; x < 512; x += 4) {
            bool in_logo = x < 480 && y >= 32;
            if (differs(x, y)) (in_logo ? inside : outside)++;
        }
    EXPECT_GT(inside, 200) << "the logo shows at half opacity";
    EXPECT_EQ(outside, 0) << "nothing else changes";
    free(plain);
    free(logo);

    ASSERT_EQ(thumb_make(game, 0, 1), 1);
    unsigned char *png = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&png, &w, &h, (docs + "/blorvex.png").c_str()), 0u);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 1024u);
    // Opaque, and not one flat colour.
    int distinct = 0;
    for (unsigned i = 0; i < w * h; i += 997) {
        EXPECT_EQ(png[4 * i + 3], 255);
        distinct += png[4 * i] != png[0] || png[4 * i + 1] != png[1];
    }
    EXPECT_GT(distinct, 10);
    free(png);

    // A picture that cannot be made (a game no longer in the table, a documents folder that
    // cannot be written) leaves no picture behind: the last share's must not go out instead.
    ASSERT_EQ(thumb_make(game_count + 5, 0, 1), 0);
    EXPECT_FALSE(util_file_exists((docs + "/blorvex.png").c_str()));
    ASSERT_EQ(thumb_make(game, 0, 1), 1);
    ios_set_documents_folder("/proc/blorvex-cannot-write-here");
    EXPECT_EQ(thumb_make(game, 0, 1), 0);
    ios_set_documents_folder(docs.c_str());
}

}  // namespace
