// Documents folders a real machine holds, each driven through build/blorvex as a player would: one
// own game on the Build tab, the folder set up as the row says, then the player's steps. Every
// row checks that nothing the player made is lost, that the player can go on, and that every
// message names what is wrong. A row is a set-up, the steps and the checks: add one to the table.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "engine/app_tick.h"
#include "engine/button.h"
#include "journeys/editor_places.h"
#include "journeys/journey.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "world/db.h"
#include "world/gamefile.h"

namespace {

const char *const GAME = "5F5E1000000C0A57";  // the player's own game, "Castle"

// The documents folder every row starts from, and what the rows read back from it.
struct Folder {
    journey::Journey j;
    std::string created, game;

    explicit Folder(const std::string &name) : j(name) {
        created = j.docs + "/created";
        game = created + "/" + GAME;
        util_make_dir(created.c_str());
        journey::make_new_game(game);
        EXPECT_TRUE(gamefile_update_header(game.c_str(), "Castle", "Maker", nullptr, 0));
        cJSON *db = db_read_file(BLORVEX_BUILD_DIR "/assets/db");
        EXPECT_NE(db, nullptr);
        db_set_number(db_get_or_add_object(db_get_or_add_object(db, "gb"), GAME), "o", 1700000000);
        EXPECT_TRUE(db_write_file((j.docs + "/db").c_str(), db, 0));
        cJSON_Delete(db);
    }

    // created/ without write permission for its owner, who is not let past it (as root would be).
    void read_only_created() {
        chmod(created.c_str(), 0555);
        j.through = "setpriv --bounding-set=-dac_override,-dac_read_search";
    }
    // Every write that would replace the game's file fails with `error`, as on a sick disk; the
    // rest of the folder takes writes.
    void game_file_refused(int error) {
        j.through = std::string("env LD_PRELOAD=") + BLORVEX_BUILD_DIR + "/libkill_shim.so BLORVEX_FAIL_CALL=rename " +
                    "BLORVEX_FAIL_PATH=" + game + " BLORVEX_FAIL_ERRNO=" + std::to_string(error) + " BLORVEX_FAIL_EVERY=1";
    }

    // The own games' files in created/, sorted.
    std::vector<std::string> own_ids() const {
        std::vector<std::string> ids;
        if (DIR *dir = opendir(created.c_str())) {
            while (dirent *e = readdir(dir))
                if (strlen(e->d_name) == 16) ids.push_back(e->d_name);
            closedir(dir);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The own games that are not GAME.
    std::vector<std::string> copies() const {
        std::vector<std::string> ids = own_ids();
        ids.erase(std::remove(ids.begin(), ids.end(), std::string(GAME)), ids.end());
        return ids;
    }
    bool listed(const std::string &id) {
        cJSON *db = j.progress();
        bool found = db_get_child(db_get_child(db, "gb"), id.c_str()) != nullptr;
        cJSON_Delete(db);
        return found;
    }
    std::string title_of(const std::string &path) const {
        GameFile *f = gamefile_read(path.c_str(), nullptr);
        std::string title = f && f->title ? f->title : "";
        if (f) gamefile_free(f);
        return title;
    }
    // The shown texts of a layout the run dumped, their breaks as spaces, between bars; its state.
    std::string texts(const std::string &screen, int *state = nullptr) {
        layout_check::Dump d;
        if (!j.load_layout(screen, &d)) return "";
        if (state) *state = d.state;
        return journey::shown_texts(d);
    }
    // The layout shows the text (a whole element's, or a part of one); the failure names the screen.
    void expect_shown(const std::string &screen, const std::string &text) {
        std::string all = texts(screen);
        EXPECT_NE(all.find(text), std::string::npos) << j.err << "\n" << screen << " does not show \"" << text << "\": " << all;
    }
    // The pixels of a screenshot where the block placed in the middle of the level stands that
    // are its bright grass or red earth, not the editor's dark ground.
    int block_pixels(const std::string &shot) {
        std::vector<uint8_t> p = j.picture(shot);
        if (p.size() < (size_t)journey::W * journey::H * 4) return 0;
        int n = 0;
        for (int y = 90; y < 180; y++)
            for (int x = 260; x < 380; x++) {
                const uint8_t *c = &p[((size_t)y * journey::W + x) * 4];
                n += c[1] > 170 || c[0] > 150;
            }
        return n;
    }
    void expect_state(const std::string &screen, int low, int high) {
        int state = -1;
        texts(screen, &state);
        EXPECT_TRUE(state >= low && state <= high) << screen << ": state " << state;
    }
};

// The player's steps: the own game's detail on the Build tab, its level into the editor, a block
// from the bar into the level.
void open_detail(journey::Journey &j) {
    j.wait(200);
    j.tap_button(menu_tab_button(MENU_TAB_BUILD), 90);
    j.tap_button(BUTTON_MESSAGE_BOX, 60);  // the word about the connection
    j.tap_box(GAME, 200);
}
void edit_a_block(journey::Journey &j) {
    open_detail(j);
    j.tap_button(DB_EDIT, 90);  // selects the first level
    j.tap_button(DB_EDIT, 150);
    j.drag_hold(320, 282, 320, 150, 8, 10, 40);  // a block from the bar into the level
}
void leave_editor(journey::Journey &j) {
    j.tap(35, 40, 60);                      // the editor's corner: the play menu
    j.tap_button(BUTTON_PLAYMENU, 120);     // "Menu": the editor saves and closes
}

struct Row {
    const char *name;
    std::function<void(Folder &)> set_up;
    std::function<void(journey::Journey &)> steps;
    std::function<void(Folder &)> check;
    // Steps of a second start on the same folder (null: none), checked by `check` too.
    std::function<void(journey::Journey &)> again = nullptr;
};

const Row ROWS[] = {
    {"created/ read-only: leaving the editor asks, Keep Editing goes on, Leave leaves",
     [](Folder &f) { f.read_only_created(); },
     [](journey::Journey &j) {
         edit_a_block(j);
         leave_editor(j);
         j.layout("asked");
         j.tap_text("Keep Editing", 60);
         j.capture("editing");
         leave_editor(j);
         j.tap_text("Leave", 150);
         j.layout("left");
     },
     [](Folder &f) {
         f.expect_shown("asked", "|Failed to save the game! No permission to write there. No copy of your edits could "
                                 "be kept either. Leave without saving, or keep editing?|");
         f.expect_shown("asked", "|Keep Editing|");
         f.expect_shown("asked", "|Leave|");
         f.expect_state("editing", APP_STATE_EDITOR_IDLE, APP_STATE_EDITOR_IDLE);
         EXPECT_GT(f.block_pixels("editing"), 300) << "the placed block is not in the editor";
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0) << "the game's file changed";
     }},
    {"the game's file refuses every write (a sick disk): the edits are kept as a new game on the Build tab",
     [](Folder &f) { f.game_file_refused(EIO); },
     [](journey::Journey &j) {
         edit_a_block(j);
         leave_editor(j);
         j.layout("left");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.tap_button(DB_BACK, 120);
         j.layout("build");
     },
     [](Folder &f) {
         f.expect_shown("left", "|Failed to save the game! The disk failed (input/output error). Your edits are kept "
                                "as a new game on the Build tab: Castle 2.|");
         f.expect_state("left", APP_STATE_MENU, APP_STATE_LAST);
         f.expect_shown("build", "|Castle 2|");
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits";
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 1) << "the block is not in the copy";
         EXPECT_EQ(f.title_of(f.created + "/" + copies[0]), "Castle 2");
         EXPECT_TRUE(f.listed(copies[0]));
         EXPECT_EQ(journey::cells_holding(f.game, -1), 0);
     }},
    {"created/ read-only: rename, Remove and Copy say why and change nothing",
     [](Folder &f) { f.read_only_created(); },
     [](journey::Journey &j) {
         open_detail(j);
         j.tap(323, 182, 60);  // the title, under the card's picture
         j.tap_text("m", 8);
         j.tap(464, 320, 60);  // OK
         j.layout("renamed");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.tap_button(DB_BACK, 120);
         j.layout("build");
         j.wait(100);
         j.tap_box(GAME, 200);
         j.layout("detail");
         j.tap_button(DB_REMOVE, 40);
         j.tap_button(BUTTON_OK, 120);
         j.layout("removed");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.tap_button(DB_COPY, 60);
         j.layout("copied");
     },
     [](Folder &f) {
         f.expect_shown("removed", "|The game could not be removed! No permission to write there.|");
         f.expect_state("removed", APP_STATE_GAME, APP_STATE_GAME);
         f.expect_shown("copied", "|The game could not be copied. No permission to write there.|");
         f.expect_shown("renamed", "|The game could not be renamed! No permission to write there. The name stays as it "
                                   "was.|");
         EXPECT_EQ(f.texts("renamed").find("Castlem"), std::string::npos) << "the refused name is shown";
         f.expect_state("build", APP_STATE_MENU, APP_STATE_MENU);
         f.expect_shown("build", "|Castle|");
         EXPECT_EQ(f.texts("build").find("Castlem"), std::string::npos) << "the refused name is shown";
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
         EXPECT_EQ(f.title_of(f.game), "Castle");
         EXPECT_TRUE(f.listed(GAME));
     }},
    {"the game's file refuses every write, and SIGTERM closes the game in the editor: a copy keeps the edits",
     [](Folder &f) { f.game_file_refused(EIO); },
     [](journey::Journey &j) {
         edit_a_block(j);
         j.through += " BLORVEX_TERM_FRAME=" + std::to_string(j.tick);
         j.wait(600);  // the run would go on this long without the request
     },
     [](Folder &f) {
         std::vector<std::string> copies = f.copies();
         ASSERT_EQ(copies.size(), 1u) << "no copy of the edits";
         EXPECT_EQ(journey::cells_holding(f.created + "/" + copies[0], -1), 1) << "the block is not in the copy";
         EXPECT_TRUE(f.listed(copies[0]));
         EXPECT_NE(f.j.err.find("the edits are kept as the new game \"Castle 2\""), std::string::npos) << f.j.err;
         // The request closed it a few frames after the block went in, not the run's end.
         size_t at = f.j.err.find("kill_shim: ");
         ASSERT_NE(at, std::string::npos) << f.j.err;
         EXPECT_LT(atoi(f.j.err.c_str() + at + 11), f.j.tick - 500) << f.j.err;
     }},
    {"created/ read-only, and the window closes the game in the editor: the next start says what was lost",
     [](Folder &f) { f.read_only_created(); },
     [](journey::Journey &j) { edit_a_block(j); },
     [](Folder &f) {
         f.expect_shown("told", "|Your last edits of the game Castle were lost when Blorvex closed: they could not "
                                "be saved. No permission to write there.|");
         f.expect_state("later", APP_STATE_MENU, APP_STATE_LAST);
         EXPECT_EQ(f.texts("later").find("were lost"), std::string::npos) << "the word stays";
         EXPECT_EQ(f.own_ids(), std::vector<std::string>{GAME});
     },
     [](journey::Journey &j) {
         j.wait(200);
         j.layout("told");
         j.tap_button(BUTTON_MESSAGE_BOX, 40);
         j.layout("later");
     }},
};

TEST(PlayerFolders, NothingMadeIsLostAndThePlayerGoesOn) {
    for (const Row &row : ROWS) {
        SCOPED_TRACE(row.name);
        Folder f("folders");
        row.set_up(f);
        row.steps(f.j);
        ASSERT_EQ(f.j.run(), 0) << f.j.err;
        if (row.again) {
            f.j.check_layouts();
            f.j.restart();
            row.again(f.j);
            ASSERT_EQ(f.j.run(), 0) << f.j.err;
        }
        row.check(f);
        f.j.check_layouts();
        chmod(f.created.c_str(), 0755);
    }
}

}  // namespace
