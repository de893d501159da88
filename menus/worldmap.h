// World map of the Quest tab: the diagonal path of islands and bridges laid out from eleven template
// models of the menu scene, the game boxes and placeholders on the islands, the card of the next
// world with the bridge repair, the island outlines, world names and fog, and the walking figure.
#pragma once
#include <cstdint>

enum {
    WORLDMAP_MODELS = 11,
    WORLDMAP_PIECES = 149,
    WORLDMAP_PATH_CELLS = 16,
    WORLDMAP_GAME_CELLS = 5,
    WORLDMAP_TEMPLATE_OBJECT = 28,  // scene object of model 0; model m is 28 + m
    WORLDMAP_PLACEHOLDER_OBJECT = 5,
    WORLDMAP_WALKER_OBJECT = 10,    // scene objects 10..17: body, feet, lower legs, head, upper legs
    WORLDMAP_WALKER_PARTS = 8,
};

// The scale of every path piece, box and the walker: full size unless the screen is short (see
// worldmap_layout).
const float WORLDMAP_FULL_SCALE = 1.75f;
extern float worldmap_scale;
extern const float worldmap_rotation[4];
extern const uint8_t worldmap_island_pattern[20];
extern const uint8_t worldmap_model_sizes[WORLDMAP_MODELS][2];  // width, depth in cells
extern const int16_t worldmap_first_rows[WORLDMAP_MODELS];
extern const int16_t worldmap_game_cells[WORLDMAP_MODELS][WORLDMAP_GAME_CELLS][3];
extern const int16_t worldmap_path_cells[WORLDMAP_MODELS][WORLDMAP_PATH_CELLS][2];

// Geometry of each model, in its own frame turned by worldmap_rotation.
struct WorldmapModel {
    float centre[3];
    float game_points[WORLDMAP_GAME_CELLS][3];
    float path_points[WORLDMAP_PATH_CELLS][3];
    int path_count;
    int outline_first, outline_end;  // vertex range in worldmap_outline (quads of four)
};
extern WorldmapModel worldmap_models[WORLDMAP_MODELS];
extern float (*worldmap_outline)[3];
extern int worldmap_outline_count;

// One laid-out path piece: piece 2w is the island of world w, 2w + 1 the bridge after it.
struct WorldmapPiece {
    int model;
    float rest[3];      // resting position
    float position[3];  // drawn position
    uint8_t visible;
    int object;         // menu scene object, -1 none
};
extern WorldmapPiece worldmap_pieces[WORLDMAP_PIECES];
extern int worldmap_piece_count;
extern float worldmap_path_points[WORLDMAP_PIECES * WORLDMAP_PATH_CELLS][3];
extern int worldmap_path_count;
extern float worldmap_path_length;

struct WorldmapPlaceholder {
    float rest[3];
    uint8_t visible;
    int object;
};
extern WorldmapPlaceholder worldmap_placeholders[75 * 5];
extern int worldmap_placeholder_count;

extern char worldmap_stars_text[16];
extern char worldmap_notify_text[32];
extern char worldmap_price_text[8];
extern int worldmap_message_tick;
extern int worldmap_repair_state;  // 0 none, 1 sinking, 2 settling
extern float worldmap_repair_t;
extern int worldmap_repair_piece;  // the bridge being repaired, -1 none

struct WorldWalker {
    uint8_t placed;
    float scale;
    float target_z;
    // The box the walker heads for (beside set): it stops beside it, not on it or in front of it.
    uint8_t beside;
    float target_x;
    int goal, current, next, cursor;
    float velocity[3];
    float speed;
    float lean;
    float heading[4];
    float head_offset[3];
    float head_drift[2];
    int step_counter;
    int next_leg;
    float foot_from[2][3], foot_to[2][3];
    float foot_progress[2];
    // Resting positions and rotations of scene objects 10..17 (index object - 10).
    float part_rest[WORLDMAP_WALKER_PARTS][3];
    float part_rotation[WORLDMAP_WALKER_PARTS][4];
    uint8_t visible;
};
extern WorldWalker world_walker;

void worldmap_reset();
void worldmap_build_geometry();
// The geometry from template positions and a ground-layer query (tests, and the scene loader).
void worldmap_build_geometry_from(const float positions[WORLDMAP_MODELS][3], int (*ground_filled)(int x, int z));
void worldmap_layout();
void worldmap_scroll_to_current(int jump);
void worldmap_start_repair_animation(int world);
void worldmap_update();
void worldmap_stamp_card_message();
int worldmap_repair_price();
void worldmap_draw_islands();
// The screen corners of world w's name and progress line lying on the map (name first, each
// going round its text box), through the menu camera as it is; 0 when the island is not laid out.
int worldmap_label_corners(int world, float corners[2][4][2]);
void worldmap_draw_fog();

int worldmap_walker_world_of_current(int row);
void worldmap_walker_reset();
void worldmap_walker_place(float scale, float z);
void worldmap_walker_update();
void worldmap_walker_look_rotation(const float aim[3], const float eye[3], const float up[3], float out[4]);

// Resting z of the game box of a library entry placed by the last layout (NAN when none).
float worldmap_box_z(int entry);
// The z of the island of world w in the last layout.
float worldmap_island_z(int world);
