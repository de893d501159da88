// Copies of a game into the player's created games: Edit on a downloaded game, the copy's id, its
// title told apart from every other created game's, what is stored for it.
#include "detail_fixture.h"

#include "engine/render/thumb.h"
#include "signed_out.h"

// The title and author in a game file's header.
static std::pair<std::string, std::string> file_header(const std::string &path) {
    GameFile *f = gamefile_read(path.c_str(), nullptr);
    if (!f) return {"<unreadable>", ""};
    std::pair<std::string, std::string> header{f->title ? f->title : "", f->author ? f->author : ""};
    gamefile_free(f);
    return header;
}

class DetailCopyTest : public DetailTest {
protected:
    void TearDown() override {
        test_signed_out();
        DetailTest::TearDown();
    }

    // Edit on the detail of a game that is not the player's own: the copy is the newest created
    // entry.
    int edit(int game) {
        open(game);
        int before = game_count;
        press(DB_EDIT);
        EXPECT_EQ(game_count, before + 1);
        return game_count - 1;
    }
};

// Edit on a downloaded game copies it into the created games under a new id and a title of its
// own, closes the detail and shows the Build tab. Neither game has a picture yet: the titles are
// told apart by the created games themselves.
TEST_F(DetailCopyTest, EditOnADownloadedGameMakesCopiesWithTitlesOfTheirOwn) {
    const char *source_id = "A0000000000000F7";
    int game = downloaded(9, source_id, 2);
    game_table[game].file_state = 2;
    std::vector<std::string> ids;
    for (const char *title : {"Theirs 2", "Theirs 3"}) {
        double now = (double)(long long)frame_time;
        int copy = edit(game);
        GameEntry &e = game_table[copy];
        EXPECT_EQ(e.kind, GAME_KIND_CREATED);
        EXPECT_STRNE(e.id, source_id);
        EXPECT_TRUE(library_is_game_id(e.id)) << e.id;
        EXPECT_STREQ(e.title, title);
        EXPECT_STREQ(e.author, "Unknown Author");  // the player has no nickname
        EXPECT_NE(app_state, APP_STATE_GAME);
        EXPECT_EQ(current_tab, MENU_TAB_BUILD);
        std::string path = library_game_path(GAME_KIND_CREATED, e.id);
        EXPECT_EQ(file_header(path), std::make_pair(std::string(title), std::string("Unknown Author")));
        cJSON *node = db_get_child(db_nodes.gb, e.id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(db_get_number(node, "o", 0), now);
        ids.push_back(e.id);
        frame_time += 5.5;
    }
    EXPECT_NE(ids[0], ids[1]);
    // The source stays as it was.
    EXPECT_EQ(file_header(library_game_path(9, source_id)), std::make_pair(std::string("Theirs"), std::string("them")));
    // The copies' levels are the source's.
    EXPECT_EQ(gamefile_read_summary(library_game_path(GAME_KIND_CREATED, ids[1].c_str()), -1), GAMEFILE_OK);
}

// Created games whose pictures carry the next titles push the copy's title past them; the source's
// picture goes with the copy, its trailer under the copy's title.
TEST_F(DetailCopyTest, ACopysTitleStepsPastThoseThePicturesCarry) {
    int game = downloaded(9, "A0000000000000F8", 1);
    game_table[game].file_state = 2;
    const uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto picture = [&](int kind, const char *id, const char *title) {
        size_t length = 0;
        uint8_t *file = thumb_build_file(image, sizeof image, title, "x", &length);
        std::string path = std::string(library_game_path(kind, id)) + ".webp";
        EXPECT_EQ(util_write_file(path.c_str(), file, length), 1);
        free(file);
    };
    // Their library titles differ: the pictures' trailers decide.
    created("A0000000000000C3", 1, "Other");
    picture(GAME_KIND_CREATED, "A0000000000000C3", "Theirs 3");
    created("A0000000000000C4", 1, "Another");
    picture(GAME_KIND_CREATED, "A0000000000000C4", "Theirs 2");
    db_get_or_add_object(db_nodes.gb, "A0000000000000C3");
    db_get_or_add_object(db_nodes.gb, "A0000000000000C4");
    picture(9, "A0000000000000F8", "Theirs");
    int copy = edit(game);
    EXPECT_STREQ(game_table[copy].title, "Theirs 4");
    char title[THUMB_TEXT_MAX + 1] = "", author[THUMB_TEXT_MAX + 1] = "";
    std::string thumb = std::string(library_game_path(GAME_KIND_CREATED, game_table[copy].id)) + ".webp";
    ASSERT_TRUE(thumb_read_trailer(thumb.c_str(), title, author));
    EXPECT_STREQ(title, "Theirs 4");
    EXPECT_STREQ(author, "Unknown Author");
}

// The player's own published game, downloaded again: its first copy keeps the game's id and title,
// under the player's name; a second copy takes a new id and " 2". A save of the game kept beside
// its file for a later start stays: the copy is written as every game's file is.
TEST_F(DetailCopyTest, AnOwnGamesFirstCopyKeepsItsId) {
    const char *id = "A0000000000000F9";
    int game = downloaded(9, id, 1);
    game_table[game].file_state = 2;
    std::string kept = std::string(library_game_path(GAME_KIND_CREATED, id)) + ".tmp";
    ASSERT_EQ(util_write_file_in_place(kept.c_str(), "KEPT", 4), 1);
    nickname = strdup("me");
    open(game);
    snprintf(game_table[game].author, sizeof game_table[game].author, "me");
    menu_close_game_detail(1);
    for (int i = 0; i < 2; i++) {
        int before = game_count;
        menu_copy_game(game);
        ASSERT_EQ(game_count, before + 1);
        GameEntry &e = game_table[game_count - 1];
        EXPECT_EQ(e.kind, GAME_KIND_CREATED);
        EXPECT_STREQ(e.author, "me");
        if (i == 0) {
            EXPECT_STREQ(e.id, id);
            EXPECT_STREQ(e.title, "Theirs");
            // No title changed: the header keeps the source's.
            EXPECT_EQ(file_header(library_game_path(GAME_KIND_CREATED, id)),
                      std::make_pair(std::string("Theirs"), std::string("them")));
            size_t length = 0;
            uint8_t *left = util_read_file(kept.c_str(), &length);
            EXPECT_EQ(std::string(left ? (const char *)left : "", length), "KEPT") << "the kept save is gone";
            free(left);
        } else {
            EXPECT_STRNE(e.id, id);
            EXPECT_STREQ(e.title, "Theirs 2");
            EXPECT_EQ(file_header(library_game_path(GAME_KIND_CREATED, e.id)),
                      std::make_pair(std::string("Theirs 2"), std::string("me")));
        }
    }
}
