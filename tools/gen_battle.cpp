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

void set_header(const char *title, const char *description) {
    snprintf(game_title, sizeof game_title, "%s", title);
    snprintf(game_author, sizeof game_author, "Blorvex");
    snprintf(game_description, sizeof game_description, "%s", description);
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
void end_after(DesignBuilder &b, int seconds, const char *variable, float least) {
    b.judge_at(b.put(SB_FRAME_F), 0, (float)seconds * 60, variable, least);
}

// Frames since the variable was last set (terminal 2 of the returned block).
Pos frames_since(DesignBuilder &b, const char *variable) {
    Pos frame = b.put(SB_FRAME_F), var = b.named(SB_VAR_Fp, variable), sub = b.put(SB_FF_SUB_F);
    b.wire(frame, 0, sub, 0);
    b.wire(var, 0, sub, 1);
    return sub;
}

// Sets the variable to the frame count after `after`'s terminal.
void mark_frame(DesignBuilder &b, const char *variable, Pos after, int terminal) {
    Pos set = b.put(SB_EFpF_SET_VAR_E), var = b.named(SB_VAR_Fp, variable), frame = b.put(SB_FRAME_F);
    b.wire(after, terminal, set, 0);
    b.wire(var, 0, set, 1);
    b.wire(frame, 0, set, 2);
}

// Sets the variable to the value after `after`'s terminal; returns the Set.
Pos set_to(DesignBuilder &b, const char *variable, float value, Pos after, int terminal) {
    Pos set = b.put(SB_EFpF_SET_VAR_E), var = b.named(SB_VAR_Fp, variable), v = b.number(value);
    b.wire(after, terminal, set, 0);
    b.wire(var, 0, set, 1);
    b.wire(v, 0, set, 2);
    return set;
}

void reset(DesignBuilder &b, const char *variable, Pos after, int terminal) { set_to(b, variable, 0, after, terminal); }

// The If after `after`'s terminal whose True (2) fires when the number at `value` is above `limit`.
Pos check(DesignBuilder &b, Pos after, int terminal, Pos value, int value_terminal, float limit) {
    Pos cmp = b.put(SB_FF_GT_T), n = b.number(limit), iff = b.put(SB_ET_IF_EEE);
    b.wire(value, value_terminal, cmp, 0);
    b.wire(n, 0, cmp, 1);
    b.wire(cmp, 2, iff, 1);
    b.wire(after, terminal, iff, 0);
    return iff;
}

// Takes one from the count after `after`'s terminal, unless it is 0.
void take_back(DesignBuilder &b, const char *variable, Pos after, int terminal) {
    Pos some = check(b, after, terminal, b.named(SB_VAR_Fp, variable), 0, 0.5f);
    Pos dec = b.put(SB_EFp_DEC_VAR_E), var = b.named(SB_VAR_Fp, variable);
    b.wire(some, 2, dec, 0);
    b.wire(var, 0, dec, 1);
}

// True (terminal 2) while the number at `value` modulo `period` lies from `from` up to `below`.
Pos phase_within(DesignBuilder &b, Pos value, int terminal, float period, float from, float below) {
    Pos mod = b.with_number(SB_FF_MOD_F, value, terminal, period);
    Pos before = b.with_number(SB_FF_LT_T, mod, 2, below);
    if (from <= 0) return before;
    Pos after = b.with_number(SB_FF_GT_T, mod, 2, from - 0.5f), both = b.put(SB_TT_AND_T);
    b.wire(after, 2, both, 0);
    b.wire(before, 2, both, 1);
    return both;
}

// The scores the tap, beat and hold games count, and how they are won: points for every count,
// won when the time runs out with one.
void count_score(DesignBuilder &b, const Row &r, int seconds, const char *count) {
    b.score_from(b.times(b.named(SB_VAR_Fp, count), 0, r.points), 2, 2);  // most points
    end_after(b, seconds, count, 0.5f);
}

// A beat game (the rules in tools/battle_designs.h): the lamp over the stage flashes to the
// row's pattern, the block jumps at every hit, and misses take hits back.
void beat_level(DesignBuilder &b, const Row &r, int seconds, uint32_t seed) {
    lay_stage(b, seed);
    fixture_place(b.level, light_type, PLAY_X, 6, b.row);
    const char *hits = "hits";
    float k = (float)r.knob;
    Pos lit, window;
    if (r.game == "swing") {
        lit = b.lamp_swing(2 * k, k / 3, 3 * k / 2, PLAY_X, 6);
    } else if (r.game != "rush" && r.game != "held") {
        lit = b.lamp_beat(k, r.game == "offbeat" ? k / 4 : k / 3, PLAY_X, 6);
    } else {
        Pos frame = b.put(SB_FRAME_F);
        if (r.game == "held") {
            lit = phase_within(b, frame, 0, k, k / 3, 2 * k / 3);
        } else {
            Pos square = b.put(SB_FF_MUL_F), sum = b.put(SB_FF_ADD_F);
            b.wire(frame, 0, square, 0);
            b.wire(frame, 0, square, 1);
            b.wire(frame, 0, sum, 0);
            b.wire(b.with_number(SB_FF_DIV_F, square, 2, battle_rush_span(r.knob)), 2, sum, 1);
            lit = phase_within(b, sum, 2, k, 0, k / 3);
        }
        Pos show = b.put(SB_EOT_SET_VISIBLE_E);
        b.reference_at(PLAY_X, 6, b.row, 3, show, 1);
        b.wire(lit, 2, show, 2);
    }
    window = r.game == "offbeat" ? phase_within(b, b.put(SB_FRAME_F), 0, k, k / 3, 2 * k / 3) : lit;
    Pos jump = {};
    if (r.game == "held") {
        Pos down = b.touch_if(0, window, 2);  // while touching
        b.increment(hits, down, 2);
        take_back(b, hits, down, 3);
        jump = b.touch_if(1, window, 2);
    } else if (r.game == "roll") {
        Pos tap = b.touch_if(1, window, 2);
        jump = b.increment(hits, tap, 2);
        take_back(b, hits, tap, 3);
    } else {
        // One hit a flash: "spent" holds from the hit to the window's end.
        Pos tap = b.touch_if(1, window, 2);
        Pos spent = check(b, tap, 2, b.named(SB_VAR_Fp, "spent"), 0, 0.5f);
        jump = b.increment(hits, spent, 3);
        set_to(b, "spent", 1, jump, 2);
        Pos open = b.put(SB_ET_IF_EEE);  // every tick
        b.wire(window, 2, open, 1);
        reset(b, "spent", open, 3);
        take_back(b, hits, tap, 3);
    }
    b.kick(PLAY_X, 2, 0, 6, jump, 2);
    count_score(b, r, seconds, hits);
}

// A tap game: the score is counted taps x points and the block jumps at each; the level is won
// when its time runs out with a tap counted. What counts is the row's rule (the knob k):
//   tap      every tap;
//   tempo    a tap at least k ticks after the tap before it (2k while the lamp shines, every
//            other stretch of the level): a tap sooner is lost and the wait starts again, so
//            mashing scores nothing and no steady tapping keeps to it;
//   release  a press held k ticks or more, counted when the finger lifts;
//   streak   every tap, but a pause longer than k ticks drops the count to 0;
//   bust     every tap, but a tap past k drops the count to 0;
//   drain    every tap, and one is taken back every k ticks.
void tap_level(DesignBuilder &b, const Row &r, int seconds, uint32_t seed) {
    lay_stage(b, seed);
    const char *taps = "taps";
    Pos inc = {};
    float k = (float)r.knob;
    if (r.game == "tempo") {
        // The lamp shines while the wait is twice as long.
        fixture_place(b.level, light_type, PLAY_X, 6, b.row);
        const float stretch = (float)BATTLE_TEMPO_STRETCH;
        Pos slow = phase_within(b, b.put(SB_FRAME_F), 0, 2 * stretch, stretch, 2 * stretch);
        Pos show = b.put(SB_EOT_SET_VISIBLE_E);
        b.reference_at(PLAY_X, 6, b.row, 3, show, 1);
        b.wire(slow, 2, show, 2);
        Pos tap = b.touch_if(1, slow, 2);
        Pos in_time = check(b, tap, 3, frames_since(b, "last"), 2, k - 0.5f);
        Pos in_slow_time = check(b, tap, 2, frames_since(b, "last"), 2, 2 * k - 0.5f);
        inc = b.increment(taps, in_time, 2);
        b.kick(PLAY_X, 2, 0, 6, b.increment(taps, in_slow_time, 2), 2);
        mark_frame(b, "last", tap, 4);  // after either branch
    } else if (r.game == "release") {
        mark_frame(b, "down", b.touch(1), 1);
        inc = b.increment(taps, check(b, b.touch(2), 1, frames_since(b, "down"), 2, k - 0.5f), 2);  // "Ends"
    } else {
        inc = b.increment(taps, b.touch(1), 1);
    }
    if (r.game == "streak") {
        mark_frame(b, "last", inc, 2);
        reset(b, taps, b.when(frames_since(b, "last"), 2, k + 0.5f), 2);
    } else if (r.game == "bust") {
        reset(b, taps, check(b, inc, 2, b.named(SB_VAR_Fp, taps), 0, k + 0.5f), 2);
    } else if (r.game == "drain") {
        take_back(b, taps, b.when(b.with_number(SB_FF_MOD_F, b.put(SB_FRAME_F), 0, k), 2, 0.5f, true), 2);
    }
    b.kick(PLAY_X, 2, 0, 6, inc, 2);
    count_score(b, r, seconds, taps);
}

// The block held on its line against a wind that keeps turning (tools/battle_designs.h): the
// stick drives it, the wind adds its push, rocks stand beyond the line on either side. The score
// is the time the finger has been down; lifting it, or the block straying off the line, ends the
// level as lost.
void hold_level(DesignBuilder &b, int level, int seconds, uint32_t seed) {
    lay_stage(b, seed);
    const HoldWind w = hold_wind(level);
    int rock = design_block("OBSTACLE");
    for (int k = -1; k <= 1; k++) {
        fixture_place(b.level, rock, PLAY_X - 2, 0, b.row + k);
        fixture_place(b.level, rock, PLAY_X + 3, 0, b.row + k);
    }
    Pos joy = b.put(SB_E_JOY_SENSOR_VE), push = b.put(SB_VF_MUL_V), speed = b.number(w.speed);
    b.byte(joy, 0, 1);  // "Screen"
    b.wire(joy, 1, push, 0);
    b.wire(speed, 0, push, 1);
    Pos gusts = b.put(SB_FF_ADD_F), wind = b.put(SB_FFF_JOIN_V), zero = b.number(0);
    b.wire(b.wave(w.strong_period, 0, w.strong), 2, gusts, 0);
    b.wire(b.wave(w.light_period, 0, w.light), 2, gusts, 1);
    b.wire(gusts, 2, wind, 0);
    b.wire(zero, 0, wind, 1);
    b.wire(zero, 0, wind, 2);
    Pos both = b.put(SB_VV_ADD_V), vel = b.put(SB_EOVV_SET_VEL_E);
    b.wire(push, 2, both, 0);
    b.wire(wind, 3, both, 1);
    b.wire(both, 2, vel, 2);
    b.reference_at(PLAY_X, 0, b.row, 2, vel, 1);
    Pos at = b.position_of(PLAY_X), split = b.put(SB_V_SPLIT_FFF);
    b.wire(at, 1, split, 0);
    b.end_when(split, 1, PLAY_X + 0.5f + w.reach, false);
    b.end_when(split, 1, PLAY_X + 0.5f - w.reach, false, true);
    b.increment("held", b.touch(0), 1);  // while touching
    Pos held = b.named(SB_VAR_Fp, "held");
    b.score_from(b.with_number(SB_FF_DIV_F, held, 0, 60), 2, 5);  // survival time
    b.end_block(false, b.touch(2), 1);  // "Ends"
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
    set_header(r.title.c_str(), r.description.c_str());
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
    light_type = battle_is_beat_game(r.game) || r.game == "tempo" ? design_pad_type("Lamp", 1 + (r.colour + 5) % 33, 19) : -1;
    for (int i = 0; i < 3; i++) {
        DesignBuilder b(levels[i]);
        uint32_t seed = 700001u + (uint32_t)row * 7919u + (uint32_t)i * 104729u;
        if (r.game == "hold") hold_level(b, i, r.seconds[i], seed);
        else if (battle_is_beat_game(r.game)) beat_level(b, r, r.seconds[i], seed);
        else tap_level(b, r, r.seconds[i], seed);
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
    set_header("Battle Models", "");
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
