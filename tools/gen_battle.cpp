// Lays out the battle games: fight/<id> for every row of <source>/fight/battles.txt (the rows of
// the battle table, the unknown-battle row included), each a three-level game played against
// recorded scores, and the template game fight/fight whose first objects are the models of the
// rows, in row order. Levels are built over the generated block models with the level builder.
// Rows on the newer designs (a cave of coins, a run, taps on the beat) are built by the quest's
// level designs with each coin or hit worth the row's points.
// Usage: gen_battle <build>/assets <source>/assets
#include "runtime/script/level_builder.h"
#include "tools/battle_designs.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/render/blockmesh.h"
#include "online/battle.h"

namespace {

using Row = BattleRow;

void clear_own_types() {
    session_close_game();
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
}

void set_header(const char *title) {
    snprintf(game_title, sizeof game_title, "%s", title);
    snprintf(game_author, sizeof game_author, "Blorvex");
    game_description[0] = 0;
}

// Where the jumping block stands: on a stage in the play row, the scripts far behind it.
const int PLAY_X = BEAT_X;

// The game's block types, shared by its levels.
int jumper_type = -1, light_type = -1;

// A stage dressed with block models, hills behind it, the block of the game's colour that jumps
// and the camera on it.
void lay_stage(DesignBuilder &b, uint32_t seed) {
    course_stage(b.level, seed, PLAY_X, b.row);
    design_backdrop(b.level, seed, 0, DESIGN_GRID_X, b.row + 4, COURSE_GRID_Y);
    fixture_place(b.level, jumper_type, PLAY_X, 0, b.row);
    b.camera_at(PLAY_X + 0.5f, 3.5f, 40);
}

// Once the frame count passes the level's time: won when the variable has passed `least`, lost
// when it has not (a player who never played wins nothing).
void end_after(LevelBuilder &b, int seconds, const char *variable, float least) {
    auto frame = b.put(SB_FRAME_F), limit = b.number((float)seconds * 60), gt = b.put(SB_FF_GT_T);
    auto iff = b.put(SB_ET_IF_EEE), win = b.put(SB_E_WIN_E), lose = b.put(SB_E_LOSE_E);
    auto count = b.named(SB_VAR_Fp, variable), floor = b.number(least), enough = b.put(SB_FF_GT_T);
    auto judge = b.put(SB_ET_IF_EEE);
    b.wire(frame, 0, gt, 0);
    b.wire(limit, 0, gt, 1);
    b.wire(gt, 2, iff, 1);
    b.wire(count, 0, enough, 0);
    b.wire(floor, 0, enough, 1);
    b.wire(iff, 2, judge, 0);
    b.wire(enough, 2, judge, 1);
    b.wire(judge, 2, win, 0);
    b.wire(judge, 3, lose, 0);
}

// Every tap counts; the score is taps x points, and the block jumps.
void tap_level(DesignBuilder &b, const Row &r, int seconds, uint32_t seed) {
    lay_stage(b, seed);
    auto touch = b.put(SB_E_TOUCH_EFFE), inc = b.put(SB_EFp_INC_VAR_E), taps = b.named(SB_VAR_Fp, "taps");
    auto vel = b.put(SB_EOVV_SET_VEL_E), up = b.vector(0, 6, 0);
    auto taps2 = b.named(SB_VAR_Fp, "taps"), points = b.number(r.points), mul = b.put(SB_FF_MUL_F);
    auto score = b.put(SB_EFF_SET_SCORE_E);
    fixture_byte(b.level, touch.x, 0, touch.z, 0, 1);  // "Begins"
    fixture_byte(b.level, score.x, 0, score.z, 0, 2);  // most points
    b.wire(touch, 1, inc, 0);
    b.wire(taps, 0, inc, 1);
    b.wire(inc, 2, vel, 0);
    b.reference_at(PLAY_X, 0, b.row, 2, vel, 1);
    b.wire(up, 0, vel, 2);
    b.wire(taps2, 0, mul, 0);
    b.wire(points, 0, mul, 1);
    b.wire(mul, 2, score, 1);
    end_after(b, seconds, "taps", 0.5f);
}

// On the beat: a light shows for the first third of every second, and only taps while it shows
// count (and make the block jump).
void beat_level(DesignBuilder &b, const Row &r, int seconds, uint32_t seed) {
    lay_stage(b, seed);
    fixture_place(b.level, light_type, PLAY_X, 6, b.row);
    auto frame = b.put(SB_FRAME_F), sixty = b.number(60), mod = b.put(SB_FF_MOD_F);
    auto window = b.number(20), lt = b.put(SB_FF_LT_T), show = b.put(SB_EOT_SET_VISIBLE_E);
    auto touch = b.put(SB_E_TOUCH_EFFE), iff = b.put(SB_ET_IF_EEE), inc = b.put(SB_EFp_INC_VAR_E);
    auto hits = b.named(SB_VAR_Fp, "hits"), vel = b.put(SB_EOVV_SET_VEL_E), up = b.vector(0, 6, 0);
    auto hits2 = b.named(SB_VAR_Fp, "hits"), points = b.number(r.points), mul = b.put(SB_FF_MUL_F);
    auto score = b.put(SB_EFF_SET_SCORE_E);
    fixture_byte(b.level, touch.x, 0, touch.z, 0, 1);  // "Begins"
    fixture_byte(b.level, score.x, 0, score.z, 0, 2);  // most points
    b.wire(frame, 0, mod, 0);
    b.wire(sixty, 0, mod, 1);
    b.wire(mod, 2, lt, 0);
    b.wire(window, 0, lt, 1);
    b.reference_at(PLAY_X, 6, b.row, 3, show, 1);
    b.wire(lt, 2, show, 2);
    b.wire(touch, 1, iff, 0);
    b.wire(lt, 2, iff, 1);
    b.wire(iff, 2, inc, 0);
    b.wire(hits, 0, inc, 1);
    b.wire(inc, 2, vel, 0);
    b.reference_at(PLAY_X, 0, b.row, 2, vel, 1);
    b.wire(up, 0, vel, 2);
    b.wire(hits2, 0, mul, 0);
    b.wire(points, 0, mul, 1);
    b.wire(mul, 2, score, 1);
    end_after(b, seconds, "hits", 0.5f);
}

// The score is the time the finger has been down; lifting it ends the level as lost.
void hold_level(DesignBuilder &b, const Row &r, int seconds, uint32_t seed) {
    lay_stage(b, seed);
    auto touch = b.put(SB_E_TOUCH_EFFE), inc = b.put(SB_EFp_INC_VAR_E), held = b.named(SB_VAR_Fp, "held");
    auto held2 = b.named(SB_VAR_Fp, "held"), sixty = b.number(60), div = b.put(SB_FF_DIV_F);
    auto score = b.put(SB_EFF_SET_SCORE_E);
    auto lift = b.put(SB_E_TOUCH_EFFE), lose = b.put(SB_E_LOSE_E);
    fixture_byte(b.level, touch.x, 0, touch.z, 0, 0);  // while touching
    fixture_byte(b.level, lift.x, 0, lift.z, 0, 2);    // "Ends"
    fixture_byte(b.level, score.x, 0, score.z, 0, 5);  // survival time
    b.wire(touch, 1, inc, 0);
    b.wire(held, 0, inc, 1);
    b.wire(held2, 0, div, 0);
    b.wire(sixty, 0, div, 1);
    b.wire(div, 2, score, 1);
    b.wire(lift, 1, lose, 0);
    // Held from the first half second to the end; a finger never put down holds nothing.
    end_after(b, seconds, "held", (float)seconds * 60 - 30);
}

bool write_game(const std::string &path) {
    if (gamefile_save_editor(path.c_str()) <= 0) {
        fprintf(stderr, "gen_battle: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool build_game(const Row &r, int row, const std::string &folder) {
    clear_own_types();
    set_header(r.title.c_str());
    // All three levels first: the game's levels are its level types in id order.
    int levels[3];
    int design = battle_design(r);
    for (int i = 0; i < 3; i++) {
        if (design >= 0) {
            levels[i] = design_level_type(battle_plan(r, row, i));
            continue;
        }
        levels[i] = fixture_type(DESIGN_GRID_X, COURSE_GRID_Y, COURSE_GRID_Z, BLOCK_KIND_LEVEL);
        block_types[levels[i]].colour = (uint8_t)(1 + (r.colour + 16) % 33);
        snprintf(block_types[levels[i]].name, sizeof block_types[levels[i]].name, "%s", battle_level_name(r, i).c_str());
        block_types[levels[i]].name_length = (int32_t)strlen(block_types[levels[i]].name);
    }
    if (design >= 0) {
        CourseKit kit = course_kit(design);
        for (int i = 0; i < 3; i++) course_build(battle_plan(r, row, i), levels[i], kit);
        edit_level_id = (int16_t)levels[0];
        edit_level = &block_types[levels[0]];
        return write_game(folder + "/" + r.id);
    }
    jumper_type = solid_type(BLOCK_KIND_PHYSICS, r.colour);
    light_type = r.game == "beat" ? design_pad_type("Lamp", 1 + (r.colour + 5) % 33, 19) : -1;
    for (int i = 0; i < 3; i++) {
        DesignBuilder b(levels[i]);
        uint32_t seed = 700001u + (uint32_t)row * 7919u + (uint32_t)i * 104729u;
        if (r.game == "tap") tap_level(b, r, r.seconds[i], seed);
        else if (r.game == "beat") beat_level(b, r, r.seconds[i], seed);
        else hold_level(b, r, r.seconds[i], seed);
    }
    edit_level_id = (int16_t)levels[0];
    edit_level = &block_types[levels[0]];
    return write_game(folder + "/" + r.id);
}

// One voxel shape per row, in the row's colour: solids of revolution and steps that tell the
// arenas apart on the wheel.
bool inside_shape(int shape, int x, int y, int z) {
    double cx = x - 3.5, cy = y - 3.5, cz = z - 3.5;
    double r2 = cx * cx + cz * cz;
    switch (shape % 8) {
    case 0: return true;                                              // cube
    case 1: return cx * cx + cy * cy + cz * cz <= 16;                 // ball
    case 2: return fabs(cx) + fabs(cz) <= 4 - y / 2.0;                 // pyramid
    case 3: return r2 <= 12;                                          // drum
    case 4: return fabs(cx) < 1.5 || fabs(cz) < 1.5 || y < 2;         // cross on a base
    case 5: return r2 <= 16 && r2 >= 4;                               // ring
    case 6: return x + y < 10;                                        // steps
    default: return fabs(cx) + fabs(cy) + fabs(cz) <= 5;              // diamond
    }
}

int model_type(int row, int colour) {
    int id = block_alloc_type();
    BlockType *t = &block_types[id];
    t->kind = BLOCK_KIND_NORMAL;
    t->colour = (uint8_t)colour;
    t->model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    for (int z = 0; z < 8; z++)
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                if (!inside_shape(row, x, y, z)) continue;
                // Every third row has a band of a second colour.
                int c = row % 3 == 2 && y == 4 ? 1 + (colour + 10) % 33 : colour;
                for (int f = 0; f < 6; f++) t->model->faces[f][x + 8 * y + 64 * z] = (uint8_t)c;
            }
    snprintf(t->name, sizeof t->name, "Arena %i", row);
    t->name_length = (int32_t)strlen(t->name);
    return id;
}

// The template: one level (level 0 is the first own type) whose placed models, one per row in
// row order along x and apart from each other, are its objects 0..27.
bool build_template(const std::vector<Row> &rows, const std::string &folder) {
    clear_own_types();
    set_header("Battle Models");
    int level = fixture_type((int)rows.size() * 2, 1, 2, BLOCK_KIND_LEVEL);
    for (size_t r = 0; r < rows.size(); r++) fixture_place(level, model_type((int)r, rows[r].colour), (int)r * 2, 0, 0);
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    return write_game(folder + "/fight");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_battle OUTPUT_ASSETS SOURCE_ASSETS\n");
        return 2;
    }
    std::vector<Row> rows;
    if (!battle_read_rows(std::string(argv[2]) + "/fight/battles.txt", &rows)) return 1;
    if ((int)rows.size() != BATTLE_GAME_COUNT) {
        fprintf(stderr, "gen_battle: battles.txt has %zu rows, the battle table %d\n", rows.size(), BATTLE_GAME_COUNT);
        return 1;
    }
    for (int r = 0; r < BATTLE_GAME_COUNT; r++) {
        if (rows[r].id != battle_games[r].id || (rows[r].game == "hold") != (battle_games[r].score_kind == 5)) {
            fprintf(stderr, "gen_battle: row %d (%s) does not match the battle table\n", r, rows[r].id.c_str());
            return 1;
        }
    }
    blockmesh_gl_enabled = 0;
    block_registry_init();
    ios_set_bundle_folder(argv[1]);
    if (!catalog_build()) {
        fprintf(stderr, "gen_battle: the block models under %s/blocks are missing\n", argv[1]);
        return 1;
    }
    std::string folder = std::string(argv[1]) + "/fight";
    mkdir(folder.c_str(), 0755);
    for (size_t r = 0; r < rows.size(); r++)
        if (!build_game(rows[r], (int)r, folder)) return 1;
    if (!build_template(rows, folder)) return 1;
    clear_own_types();
    return 0;
}
