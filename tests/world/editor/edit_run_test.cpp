// The real binary's --edit: a new level opened in the editor, edited through replayed touches
// (a block dragged in from the bar, moved, copied from the bar's copy slot, zoomed, copied into a
// block of the game's own and painted, one stroke undone, the painter left), a screenshot after
// each step checked against its golden picture and for what the step shows, and the saved game
// file read back. A block of the game's own, opened for editing inside, gets a port from a wire
// dragged onto it, the level wires that port and a test play started from inside the block
// returns into it. The command line's refusals are checked here too.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../golden_picture.h"
#include "../../journeys/layout_faults.h"
#include "../../layout_check.h"
#include "engine/util.h"
#include "runtime/script/script_fixture.h"
#include "world/gamefile.h"
#include "world/world_fixture.h"

namespace {

const int W = 640, H = 480;
const int BRICKS = 2;   // catalogue id of the bar's second fixed slot
const int YELLOW = 21;  // colour family of the swatch painted with

std::string temp_path(const std::string &name) {
    return std::string("/tmp/blorvex_edit_run_") + std::to_string(getpid()) + "_" + name;
}

// Runs the binary; returns its exit status, with stderr in *err.
int run_game(const std::string &args, std::string *err) {
    std::string log = temp_path("stderr.txt");
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex " + args + " >/dev/null 2>" + log;
    int status = system(command.c_str());
    size_t n = 0;
    if (uint8_t *text = util_read_file(log.c_str(), &n)) {
        err->assign((const char *)text, n);
        free(text);
    }
    remove(log.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new game: one empty level in the background colour family 22.
std::string make_new_game() {
    world_fake_catalog();
    int level = world_add_grid_type(0, 0, 0);
    block_types[level].colour = 22;
    std::string path = temp_path("new.blorvex");
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    world_clear_registry();
    return path;
}

// Replayed touches ("tick slot state x y"), written step by step.
struct Replay {
    std::string text;
    int tick = 10;
    void event(int slot, int state, float x, float y) {
        char line[96];
        snprintf(line, sizeof line, "%d %d %d %g %g\n", tick, slot, state, x, y);
        text += line;
    }
    void tap(float x, float y) {
        tick += 4;
        event(0, 1, x, y);
        tick += 2;
        event(0, 3, x, y);
    }
    void drag(const std::vector<std::pair<float, float>> &points) {
        tick += 4;
        event(0, 1, points[0].first, points[0].second);
        for (size_t i = 1; i < points.size(); i++) {
            tick += 2;
            event(0, 2, points[i].first, points[i].second);
        }
        tick += 4;
        event(0, 2, points.back().first, points.back().second);
        tick += 2;
        event(0, 3, points.back().first, points.back().second);
    }
    // A message of the shown page.
    void page(const char *text) {
        tick += 4;
        text_line(text);
    }
    void text_line(const char *text) {
        char line[160];
        snprintf(line, sizeof line, "%d page %s\n", tick, text);
        this->text += line;
    }
    // Two fingers on a diagonal through (x, y) spreading from half-distance a to b.
    void pinch(float x, float y, float a, float b) {
        tick += 4;
        for (int i = 0; i <= 6; i++) {
            float s = a + (b - a) * (float)i / 6;
            event(0, i ? 2 : 1, x - s, y - s);
            event(1, i ? 2 : 1, x + s, y + s);
            tick += 2;
        }
        tick += 2;
        event(0, 3, x - b, y - b);
        event(1, 3, x + b, y + b);
    }
};

struct Picture {
    std::vector<uint8_t> pixels;
    unsigned w = 0, h = 0;
    const uint8_t *at(int x, int y) const { return &pixels[((size_t)y * w + (size_t)x) * 4]; }
};

bool is_brick(const uint8_t *p) { return p[0] > 150 && p[1] < 130 && p[2] >= 45 && p[2] < 130; }
bool is_yellow(const uint8_t *p) { return p[0] > 200 && p[1] > 170 && p[2] < 150 && p[0] - p[2] > 80; }

// Pixels in a rectangle that pass a test, and their mean x.
int count(const Picture &p, bool (*test)(const uint8_t *), int x0, int y0, int x1, int y1, float *mean_x = nullptr) {
    int n = 0;
    double sx = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (test(p.at(x, y))) n++, sx += x;
    if (mean_x) *mean_x = n ? (float)(sx / n) : -1;
    return n;
}

// The picture at quarter size (box filter), which evens out the rasteriser's edge pixels, checked
// against its golden picture: at most 2% of the pixels may differ by more than 40.
void expect_golden(const Picture &p, const std::string &name) {
    unsigned w = p.w / 4, h = p.h / 4;
    std::vector<uint8_t> small((size_t)w * h * 4);
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++)
            for (int c = 0; c < 4; c++) {
                int sum = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++) sum += p.at((int)(4 * x) + dx, (int)(4 * y) + dy)[c];
                small[((size_t)y * w + x) * 4 + c] = (uint8_t)(sum / 16);
            }
    long off = golden_pixels_off(small, w, h, "edit_" + name + ".png",
                                 std::string(BLORVEX_SOURCE_DIR) + "/tests/world/editor/golden/edit_" + name + ".png", 40);
    EXPECT_GE(off, 0) << name;
    EXPECT_LE(off, (long)(w * h / 50)) << name;
}

struct Step {
    const char *name;
    int end_tick;
};

// Runs the game once on a fresh copy of the original file, up to 10 ticks after the last step,
// with a screenshot 10 ticks after each step (the frame a run ending there would show last);
// each is checked against its golden picture. The run's saved file is kept.
std::vector<Picture> run_steps(const std::string &original, const std::string &file, const Replay &r,
                               const std::vector<Step> &steps) {
    std::string docs = temp_path("docs"), replay_path = temp_path("replay.txt");
    // The shots go in among the replay's lines, which stand in the order of their ticks.
    std::string text;
    size_t step = 0, at = 0;
    while (at < r.text.size() || step < steps.size()) {
        size_t end = r.text.find('\n', at);
        int tick = at < r.text.size() ? atoi(r.text.c_str() + at) : -1;
        if (step < steps.size() && (tick < 0 || tick > steps[step].end_tick + 9)) {
            text += std::to_string(steps[step].end_tick + 9) + " shot " + temp_path(std::string(steps[step].name) + ".png") + "\n";
            step++;
            continue;
        }
        text += r.text.substr(at, end - at + 1);
        at = end + 1;
    }
    std::string copy = "cp " + original + " " + file + " && rm -rf " + docs;
    EXPECT_EQ(system(copy.c_str()), 0);
    EXPECT_TRUE(util_write_file(replay_path.c_str(), text.data(), text.size()));
    std::string err;
    int status = run_game("--headless --fixed-clock --size " + std::to_string(W) + "x" + std::to_string(H) +
                              " --frames " + std::to_string(steps.back().end_tick + 10) + " --documents " + docs +
                              " --edit " + file + " --replay " + replay_path,
                          &err);
    EXPECT_EQ(status, 0) << err;
    std::vector<Picture> shots;
    for (const Step &s : steps) {
        Picture p;
        std::string shot = temp_path(std::string(s.name) + ".png");
        if (status || lodepng::decode(p.pixels, p.w, p.h, shot) || p.w != (unsigned)W || p.h != (unsigned)H) {
            ADD_FAILURE() << s.name << ": no picture";
            break;
        }
        remove(shot.c_str());
        expect_golden(p, s.name);
        shots.push_back(std::move(p));
    }
    std::string rm = "rm -rf " + docs + " " + replay_path;
    EXPECT_EQ(system(rm.c_str()), 0);
    return shots;
}

TEST(EditRun, ABlockFromTheBarIsMovedCopiedPaintedAndTheUndoneGameSaved) {
    std::string original = make_new_game();
    std::string file = temp_path("edited.blorvex");

    // Each step's screenshot is taken 10 ticks after it, 20 ticks before the next one begins.
    // Coordinates on the 640 x 480 screen: the bar's slots sit right to left from the end
    // button at x 535, 53 points apart, at y 400; the panel's row is at y 447.
    Replay r;
    std::vector<Step> steps;
    r.drag({{425, 400}, {425, 380}, {410, 340}, {370, 290}, {330, 250}, {320, 240}});  // slot 1: BRICKS
    steps.push_back({"bar", r.tick});
    r.tick += 20;
    r.drag({{300, 226}, {310, 232}, {340, 245}, {370, 255}, {390, 262}});  // the selected block
    steps.push_back({"move", r.tick});
    r.tick += 20;
    r.drag({{157, 400}, {157, 380}, {180, 340}, {210, 300}, {230, 270}, {240, 262}});  // the copy slot
    steps.push_back({"copy", r.tick});
    r.tick += 20;
    r.pinch(228, 250, 30, 70);  // zoom in
    r.tap(530, 447);            // the voxel editor item: "Make new block like this?"
    r.tap(530, 447);            // "OK": an own copy, opened in the painter
    r.tap(222, 408);            // the add tool
    r.tap(362, 300);            // a yellow swatch
    r.tap(147, 232);            // a voxel on the top face, which grows the block upwards
    r.tap(162, 240);            // a second one
    steps.push_back({"paint", r.tick});
    r.tick += 20;
    r.tap(115, 447);  // undo: the second voxel goes
    steps.push_back({"undo", r.tick});
    r.tick += 20;
    r.tap(392, 447);  // OK leaves the painter
    steps.push_back({"leave", r.tick});
    r.tick += 20;

    std::vector<Picture> shots = run_steps(original, file, r, steps);
    ASSERT_EQ(shots.size(), steps.size());
    const int VIEW = 370;  // the level view above the bar
    const int PAINTER_VIEW = 280;  // above the painter's palette
    float bar_x = 0, moved_x = 0;
    // The block left the bar and stands in the level.
    EXPECT_GT(count(shots[0], is_brick, 0, 60, W, VIEW, &bar_x), 300);
    // Moved to the right.
    EXPECT_GT(count(shots[1], is_brick, 0, 60, W, VIEW, &moved_x), 300);
    EXPECT_GT(moved_x, bar_x + 30);
    // A copy on the left, the moved block still on the right.
    EXPECT_GT(count(shots[2], is_brick, 0, 60, W / 2, VIEW), 300);
    EXPECT_GT(count(shots[2], is_brick, W / 2, 60, W, VIEW), 300);
    // Two yellow voxels on the painted block, one after the undo, still there once the painter
    // is left; no yellow anywhere in the level before painting.
    int before = count(shots[2], is_yellow, 0, 60, W, VIEW);
    int painted = count(shots[3], is_yellow, 0, 60, W, PAINTER_VIEW);
    int undone = count(shots[4], is_yellow, 0, 60, W, PAINTER_VIEW);
    int left = count(shots[5], is_yellow, 0, 60, W, PAINTER_VIEW);
    EXPECT_EQ(before, 0);
    EXPECT_GT(painted, 40);
    EXPECT_GT(undone, 15);
    EXPECT_LT(undone, painted * 3 / 4);
    EXPECT_GT(left, 15);

    // The saved game: the level holds the moved stock block and the painted own block of two
    // cells, whose upper cell keeps the one voxel left after the undo.
    uint8_t error = 0;
    GameFile *f = gamefile_read(file.c_str(), &error);
    ASSERT_NE(f, nullptr) << (int)error;
    const GameFileEntry *level = nullptr;
    for (int i = 0; i < f->entry_count; i++)
        if (f->entries[i].has_kind && f->entries[i].kind == 3) level = &f->entries[i];
    ASSERT_NE(level, nullptr);
    int cells = level->grid_size[0] * level->grid_size[1] * level->grid_size[2];
    int bricks = 0, own = 0, other = 0;
    for (int i = 0; i < cells; i++) {
        int t = level->grid[i];
        if (t == BRICKS) bricks++;
        else if (t >= FIRST_OWN_BLOCK_ID) own++;
        else if (t) other++;
    }
    EXPECT_EQ(bricks, 1);
    EXPECT_EQ(own, 2);  // the two cells of the painted copy
    EXPECT_EQ(other, 0);
    EXPECT_EQ(level->grid_size[1], 2);
    int yellow_voxels = 0, named = 0;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry &e = f->entries[i];
        if (e.has_name && e.name && !strcmp(e.name, "BRICKS 2")) named++;
        if (!e.model) continue;
        for (int v = 0; v < 512; v++) yellow_voxels += e.model[v] == YELLOW;
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(yellow_voxels, 1);
    gamefile_free(f);
    remove(file.c_str());
    remove(original.c_str());
}

bool is_inventory_body(const uint8_t *p) { return abs(p[0] - 41) < 12 && abs(p[1] - 46) < 12 && abs(p[2] - 56) < 12; }
bool is_dirt(const uint8_t *p) { return p[0] > 120 && p[1] < 110 && p[2] < 40 && p[0] - p[1] > 50; }

// The panel, the block settings page, the inventory and the bar: the placed block made the
// game's own and renamed through the keyboard, its collider chosen on the page, a block taken
// from an inventory category onto the bar and placed.
TEST(EditRun, PanelPageInventoryAndBarChangesAreSaved) {
    std::string original = make_new_game();
    std::string file = temp_path("panel.blorvex");
    Replay r;
    std::vector<Step> steps;
    r.drag({{425, 400}, {425, 380}, {410, 340}, {370, 290}, {330, 250}, {320, 240}});  // BRICKS from the bar
    r.tap(530, 447);  // the voxel editor item, "OK" to an own copy, "OK" to leave the painter
    r.tap(530, 447);
    r.tap(392, 447);
    r.tap(230, 447);  // the name item: the letter keyboard
    for (int i = 0; i < 8; i++) r.tap(523, 390);  // backspace over "BRICKS 2"
    for (float x : {296, 488, 152, 200, 248}) r.tap(x, 282);  // t o w e r, shifted at the start
    r.tap(512, 440);  // OK
    steps.push_back({"name", r.tick});
    r.tick += 20;
    r.tap(410, 447);  // the settings item opens the block settings page
    r.page("prefab_collider|sphere");
    r.page("webview|close");
    steps.push_back({"settings", r.tick});
    r.tick += 20;
    r.tap(535, 407);  // the bar's end button opens the inventory, which slides up
    r.tick += 36;
    r.tap(440, 145);  // "Terrain"
    steps.push_back({"inventory", r.tick});
    r.tick += 20;
    r.tap(410, 110);  // DIRT onto the bar
    r.tick += 26;
    r.tap(535, 407);  // closed
    steps.push_back({"take", r.tick});
    r.tick += 20;
    r.tick += 26;
    r.drag({{478, 400}, {478, 380}, {460, 340}, {440, 290}, {420, 260}, {420, 250}});  // DIRT into the level
    steps.push_back({"place", r.tick});
    std::vector<Picture> shots = run_steps(original, file, r, steps);
    ASSERT_EQ(shots.size(), steps.size());

    const int VIEW = 370;
    // The inventory covers the view with its body and shows the category's blocks; closed, the
    // view is back; placed, dirt stands in the level beside the bricks.
    EXPECT_GT(count(shots[2], is_inventory_body, 100, 60, 540, VIEW), 40000);
    EXPECT_GT(count(shots[2], is_dirt, 100, 60, 540, VIEW), 1000);
    EXPECT_EQ(count(shots[3], is_inventory_body, 100, 60, 540, VIEW), 0);
    EXPECT_EQ(count(shots[3], is_dirt, 0, 60, W, VIEW), 0);
    EXPECT_GT(count(shots[4], is_dirt, 0, 60, W, VIEW), 300);
    EXPECT_GT(count(shots[4], is_brick, 0, 60, W, VIEW), 300);

    // The saved game: the own block named "Tower" with the sphere collider, and the level holding
    // it and the dirt.
    uint8_t error = 0;
    GameFile *f = gamefile_read(file.c_str(), &error);
    ASSERT_NE(f, nullptr) << (int)error;
    int tower = -1;
    const GameFileEntry *level = nullptr;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry &e = f->entries[i];
        if (e.has_kind && e.kind == 3) level = &e;
        if (e.has_name && e.name && !strcmp(e.name, "Tower")) tower = i;
    }
    ASSERT_NE(tower, -1);
    EXPECT_TRUE(f->entries[tower].has_collider);
    EXPECT_EQ(f->entries[tower].collider, 2);
    ASSERT_NE(level, nullptr);
    int cells = level->grid_size[0] * level->grid_size[1] * level->grid_size[2], dirt = 0, towers = 0;
    for (int i = 0; i < cells; i++) {
        dirt += level->grid[i] == 5;
        towers += level->grid[i] == f->id_base + tower;
    }
    EXPECT_EQ(dirt, 1);
    EXPECT_EQ(towers, 1);
    gamefile_free(f);
    remove(file.c_str());
    remove(original.c_str());
}

// A level with a block of the game's own, a Number 7 inside it, and a Set Score beside it.
std::string make_block_game() {
    fixture_real_catalog();
    fixture_level_with_own_number();
    std::string path = temp_path("ported.blorvex");
    EXPECT_GT(gamefile_save_editor(path.c_str()), 0);
    session_close_game();
    return path;
}

// One run of the binary through the replay, with its screenshots ("tick shot NAME.png" lines)
// read back in order; each is left in the build folder as edit_run_NAME.png.
std::vector<Picture> run_with_shots(const std::string &file, const Replay &r, const std::vector<std::string> &names,
                                    int frames) {
    std::string docs = temp_path("docs"), replay_path = temp_path("replay.txt");
    std::vector<Picture> shots;
    EXPECT_TRUE(util_write_file(replay_path.c_str(), r.text.data(), r.text.size()));
    std::string err;
    int status = run_game("--headless --fixed-clock --size " + std::to_string(W) + "x" + std::to_string(H) +
                              " --frames " + std::to_string(frames) + " --documents " + docs + " --edit " + file +
                              " --replay " + replay_path,
                          &err);
    EXPECT_EQ(status, 0) << err;
    for (const std::string &name : names) {
        Picture p;
        std::string path = temp_path(name + ".png");
        if (lodepng::decode(p.pixels, p.w, p.h, path) || p.w != (unsigned)W || p.h != (unsigned)H) {
            ADD_FAILURE() << name << ": no picture";
            break;
        }
        // Left in the build folder to look at (copied where /tmp is another file system).
        std::string kept = std::string(BLORVEX_BUILD_DIR) + "/edit_run_" + name + ".png";
        if (rename(path.c_str(), kept.c_str()) != 0) {
            util_copy_file(path.c_str(), kept.c_str());
            util_remove_file(path.c_str());
        }
        expect_golden(p, name);
        shots.push_back(std::move(p));
    }
    std::string rm = "rm -rf " + docs + " " + replay_path;
    EXPECT_EQ(system(rm.c_str()), 0);
    return shots;
}

// A test play's Menu leaves the editor for the main menu, as in the game: the menu stands whole
// (the tab bar, the counters, its layout passing the check), and the run, whose game was written
// on the way out, ends without a failure.
TEST(EditRun, MenuFromATestPlayReachesAWholeMenuAndTheGameIsSaved) {
    std::string file = make_block_game();
    Replay r;
    r.tap(625, 15);  // test play
    r.tick += 20;
    r.tap(40, 40);  // pause
    r.tick += 40;
    r.tap(118, 432);  // the play menu's Menu
    std::string docs = temp_path("docs"), replay_path = temp_path("replay.txt"), layout = temp_path("menu.json");
    ASSERT_TRUE(util_write_file(replay_path.c_str(), r.text.data(), r.text.size()));
    std::string err;
    int status = run_game("--headless --fixed-clock --size " + std::to_string(W) + "x" + std::to_string(H) +
                              " --frames " + std::to_string(r.tick + 180) + " --documents " + docs + " --edit " + file +
                              " --replay " + replay_path + " --layout " + layout,
                          &err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("could not save"), std::string::npos) << err;
    layout_check::Dump d;
    std::string error;
    ASSERT_TRUE(layout_check::load(layout, "menu after --edit", &d, &error)) << error;
    // Faults the journeys know on whichever screen shows the element (the You tab's small figures)
    // are the menu's own, not this path's.
    EXPECT_EQ(layout_check::join(journey::unknown_anywhere(layout_check::check(d))), "");
    for (const char *tab : {"You", "Quest", "Battle", "Arcade", "Build"}) {
        bool found = false;
        for (const layout_check::Element &e : d.elements)
            found = found || (e.kind == "button" && e.text == tab && layout_check::shown(d, e));
        EXPECT_TRUE(found) << "the tab bar's " << tab;
    }
    int counters = 0;
    for (const layout_check::Element &e : d.elements) counters += e.kind == "button" && e.y < 40 && layout_check::shown(d, e);
    EXPECT_GE(counters, 3) << "the counters along the top";
    uint8_t read_error = 0;
    GameFile *f = gamefile_read(file.c_str(), &read_error);
    EXPECT_NE(f, nullptr) << "the game was written whole";
    gamefile_free(f);
    std::string rm = "rm -rf " + docs + " " + replay_path + " " + layout + " " + file;
    EXPECT_EQ(system(rm.c_str()), 0);
}

bool is_white(const uint8_t *p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
bool is_number_green(const uint8_t *p) { return p[1] > 180 && p[0] < 120 && p[2] < 150 && p[1] - p[0] > 80; }

// Through the binary: the own block is tapped and opened from the panel; inside, its Number is
// tapped and the handle of its output's stub is dragged onto the block where it stands in the
// level, which gives the block a port; back on the level, the block's new port is wired into the
// Set Score; the play corner test-plays the level from inside the block, and its stop opens the
// block again. Coordinates on the 640 x 480 screen, where the level view shows the block's top
// at (150, 299), the panel's Open item at (470, 450) and the play corner at (625, 15).
TEST(EditRun, APortMadeInsideABlockIsWiredPlayedAndPlayReturnsIntoTheBlock) {
    std::string file = make_block_game();
    Replay r;
    r.text += "30 0 1 150.3 298.9\n32 0 3 150.3 298.9\n";  // the block in the level
    r.text += "35 0 1 470 450\n37 0 3 470 450\n";          // the panel's Open item
    r.text += "79 shot " + temp_path("port_opened.png") + "\n";
    r.text += "80 0 1 184.2 142.2\n82 0 3 184.2 142.2\n";  // the Number inside
    // Its output's handle onto the block where it stands in the level.
    r.tick = 84;
    r.drag({{247.9f, 120.1f}, {238.1f, 138.0f}, {218.6f, 173.8f}, {199.1f, 209.5f}, {179.6f, 245.3f},
            {160.1f, 281.1f}, {150.3f, 298.9f}});
    r.tick += 10;
    r.text += std::to_string(r.tick) + " shot " + temp_path("port_made.png") + "\n";
    r.tap(150.3f, 298.9f);  // the block in the level, selected with its new port
    r.tick += 2;
    // The port's handle onto the Set Score's score input.
    r.drag({{184.2f, 318.5f}, {196.5f, 307.0f}, {221.1f, 284.0f}, {245.8f, 261.0f}, {270.4f, 237.9f},
            {295.0f, 214.9f}, {307.3f, 203.4f}});
    r.tick += 10;
    r.text += std::to_string(r.tick) + " shot " + temp_path("port_wired.png") + "\n";
    r.tap(625, 15);  // test play
    r.tick += 30;
    r.text += std::to_string(r.tick) + " shot " + temp_path("port_played.png") + "\n";
    r.tap(625, 15);  // stop
    r.tick += 30;
    r.text += std::to_string(r.tick) + " shot " + temp_path("port_back.png") + "\n";
    std::vector<Picture> shots = run_with_shots(file, r, {"port_opened", "port_made", "port_wired", "port_played", "port_back"}, r.tick + 10);
    ASSERT_EQ(shots.size(), 5u);

    // The play shows the score the Number gave through the port, and no longer the block's inside
    // with its Number; the stop shows the block's inside again and no score.
    const int SCORE[4] = {535, 15, 585, 60}, NUMBER[4] = {140, 100, 260, 190};
    auto in = [&](const Picture &p, bool (*test)(const uint8_t *), const int r[4]) {
        return count(p, test, r[0], r[1], r[2], r[3]);
    };
    EXPECT_EQ(in(shots[2], is_white, SCORE), 0);
    EXPECT_GT(in(shots[2], is_number_green, NUMBER), 500) << "the block is open before the play";
    EXPECT_GT(in(shots[3], is_white, SCORE), 40) << "no score shown in play";
    EXPECT_EQ(in(shots[3], is_number_green, NUMBER), 0) << "the play shows the block's inside";
    EXPECT_EQ(in(shots[4], is_white, SCORE), 0) << "the play did not stop";
    EXPECT_GT(in(shots[4], is_number_green, NUMBER), 500) << "the stop did not return into the block";

    // The saved game: the own block declares a Number port, wired inside from its Number, and
    // the level wires that port.
    uint8_t error = 0;
    GameFile *f = gamefile_read(file.c_str(), &error);
    ASSERT_NE(f, nullptr) << (int)error;
    const GameFileEntry *level = nullptr, *own = nullptr;
    for (int i = 0; i < f->entry_count; i++) {
        const GameFileEntry &e = f->entries[i];
        if (e.has_kind && e.kind == 3) level = &e;
        else if (e.grid) own = &e;
    }
    ASSERT_NE(level, nullptr);
    ASSERT_NE(own, nullptr);
    int ports = 0;
    for (int s = 0; s < own->setting_count; s++) ports += own->settings[s].type == WIRE_TYPE_NUMBER + 6;
    EXPECT_EQ(ports, 1) << "the block declares its Number port";
    EXPECT_EQ(own->wire_count, 1) << "the wire inside the block";
    EXPECT_EQ(level->wire_count, 1) << "the wire from the block's port to the score";
    gamefile_free(f);
    remove(file.c_str());
}

}  // namespace
