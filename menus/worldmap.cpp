#include "menus/worldmap.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/shading.h"
#include "engine/render/confetti.h"
#include "engine/scroll.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "world/block.h"
#include "world/library.h"
#include "world/object.h"

float worldmap_scale = WORLDMAP_FULL_SCALE;
// The menu's box templates are seven cells across, page-sized; on the map a box must stand on
// about one cell of its island, so boxes take a quarter of the pieces' scale.
static const float WORLDMAP_BOX_SCALE = 0.25f;
const float worldmap_rotation[4] = {0, -0.38268343f, 0, 0.9238795f};
const uint8_t worldmap_island_pattern[20] = {4, 2, 3, 4, 10, 8, 9, 7, 8, 10, 3, 6, 4, 3, 10, 7, 5, 8, 7, 10};
const uint8_t worldmap_model_sizes[WORLDMAP_MODELS][2] = {{7, 9}, {7, 9}, {8, 8}, {8, 8}, {8, 8}, {8, 8},
                                                          {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}};
const int16_t worldmap_first_rows[WORLDMAP_MODELS] = {80, 90, 100, 109, 118, 127, 136, 145, 154, 163, 172};

const int16_t worldmap_game_cells[WORLDMAP_MODELS][WORLDMAP_GAME_CELLS][3] = {
    {},
    {},
    {{3, 2, 103}, {6, 3, 105}, {6, 1, 102}, {1, 0, 105}, {1, 0, 101}},
    {{4, 2, 114}, {6, 3, 111}, {3, 1, 112}, {3, 0, 110}, {1, 0, 112}},
    {{5, 3, 122}, {3, 1, 120}, {1, 0, 123}, {7, 0, 119}, {3, 2, 123}},
    {{5, 3, 132}, {5, 2, 130}, {2, 1, 130}, {0, 0, 133}, {3, 2, 132}},
    {{4, 2, 138}, {5, 2, 142}, {2, 1, 140}, {1, 0, 137}, {7, 0, 137}},
    {{4, 3, 149}, {2, 1, 147}, {1, 0, 151}, {6, 2, 147}, {5, 0, 146}},
    {{5, 3, 158}, {2, 2, 160}, {1, 0, 156}, {4, 1, 156}, {2, 2, 158}},
    {{5, 3, 168}, {6, 2, 165}, {3, 1, 166}, {3, 0, 164}, {1, 0, 166}},
    {{4, 3, 176}, {7, 1, 173}, {1, 1, 173}, {1, 1, 178}, {0, 0, 175}},
};

#define END {-1, 0}
const int16_t worldmap_path_cells[WORLDMAP_MODELS][WORLDMAP_PATH_CELLS][2] = {
    {END, END, END, END, END, END, END, END, END, END, END, END, END, END, END, END},
    {{0, 90}, {1, 90}, {2, 90}, {3, 90}, {3, 91}, {3, 92}, {3, 93}, {3, 94}, {3, 95}, {3, 96}, {3, 97}, {3, 98},
     {4, 98}, {5, 98}, {6, 98}, END},
    {{0, 100}, {0, 101}, {0, 102}, {0, 103}, {0, 104}, {0, 105}, {0, 106}, {1, 106}, {2, 106}, {3, 106}, {3, 107},
     {4, 107}, {5, 107}, {6, 107}, {7, 107}, END},
    {{0, 109}, {0, 110}, {0, 111}, {0, 112}, {0, 113}, {1, 113}, {1, 114}, {1, 115}, {2, 115}, {2, 116}, {3, 116},
     {4, 116}, {5, 116}, {6, 116}, {7, 116}, END},
    {{0, 118}, {1, 118}, {2, 118}, {3, 118}, {4, 118}, {5, 118}, {5, 119}, {5, 120}, {6, 120}, {7, 120}, {7, 121},
     {7, 122}, {7, 123}, {7, 124}, {7, 125}, END},
    {{0, 127}, {1, 127}, {2, 127}, {3, 127}, {4, 127}, {5, 127}, {5, 128}, {6, 128}, {7, 128}, {7, 129}, {7, 130},
     {7, 131}, {7, 132}, {7, 133}, {7, 134}, END},
    {{0, 136}, {1, 136}, {2, 136}, {3, 136}, {4, 136}, {5, 136}, {6, 136}, {6, 137}, {6, 138}, {7, 138}, {7, 139},
     {7, 140}, {7, 141}, {7, 142}, {7, 143}, END},
    {{0, 145}, {1, 145}, {2, 145}, {3, 145}, {4, 145}, {5, 145}, {6, 145}, {6, 146}, {7, 146}, {7, 147}, {7, 148},
     {7, 149}, {7, 150}, {7, 151}, {7, 152}, END},
    {{0, 154}, {1, 154}, {2, 154}, {3, 154}, {4, 154}, {5, 154}, {6, 154}, {6, 155}, {7, 155}, {7, 156}, {7, 157},
     {7, 158}, {7, 159}, {7, 160}, {7, 161}, END},
    {{0, 163}, {0, 164}, {0, 165}, {0, 166}, {0, 167}, {0, 168}, {0, 169}, {1, 169}, {2, 169}, {3, 169}, {3, 170},
     {4, 170}, {5, 170}, {6, 170}, {7, 170}, END},
    {{0, 172}, {1, 172}, {2, 172}, {3, 172}, {4, 172}, {4, 173}, {4, 174}, {4, 175}, {4, 176}, {4, 177}, {4, 178},
     {4, 179}, {5, 179}, {6, 179}, {7, 179}, END},
};
#undef END

WorldmapModel worldmap_models[WORLDMAP_MODELS];
float (*worldmap_outline)[3];
int worldmap_outline_count;
static std::vector<float> outline_store;

WorldmapPiece worldmap_pieces[WORLDMAP_PIECES];
int worldmap_piece_count;
float worldmap_path_points[WORLDMAP_PIECES * WORLDMAP_PATH_CELLS][3];
int worldmap_path_count;
float worldmap_path_length;
WorldmapPlaceholder worldmap_placeholders[75 * 5];
int worldmap_placeholder_count;

char worldmap_stars_text[16];
char worldmap_notify_text[32];
char worldmap_price_text[8];
int worldmap_message_tick;
int worldmap_repair_state;
float worldmap_repair_t;
int worldmap_repair_piece = -1;
static int repair_price;
static uint8_t geometry_built;

WorldWalker world_walker;

// Resting z of each library entry's box in the last layout.
static float box_z[GAME_TABLE_CAPACITY], box_x[GAME_TABLE_CAPACITY];

static const float PI_F = 3.14159265f;
// How far (in map cells) a world's labels lie out from its island's near corner.
static const float LABEL_OUT = 1.0f;
static const float LABEL_LIFT = 0.12f;   // the labels' highest bob above the ground
static const float LABEL_LOW = 0.01f;    // and their lowest
static const float LABEL_CLEARANCE = 8;  // points between the labels or the box to play and a bar
// The labels' size against their full one (a name of 2 units, its progress line of 1, 1.2 units
// along and back from it): smaller on a narrow screen, down to LABEL_SMALLEST, where the labels
// beside the islands would run off the screen.
static float label_size = 1;
static const float LABEL_SMALLEST = 0.8f;

// ---- small vector and quaternion helpers ----

static void quat_mul(const float a[4], const float b[4], float out[4]) { menu_quat_mul(a, b, out); }
static void quat_rotate(const float q[4], const float v[3], float out[3]) { menu_quat_rotate(q, v, out); }
static void quat_axis_angle(float x, float y, float z, float angle, float out[4]) {
    menu_quat_axis_angle(x, y, z, angle, out);
}

// Normalised a * p + b * q, q flipped first when the two point apart.
static void quat_blend(float a, const float p[4], float b, const float q[4], float out[4]) {
    float dot = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
    float sign = dot < 0 ? -1.0f : 1.0f;
    float r[4];
    float n = 0;
    for (int i = 0; i < 4; i++) {
        r[i] = a * p[i] + b * sign * q[i];
        n += r[i] * r[i];
    }
    n = sqrtf(n);
    if (n < 1e-12f) {
        memcpy(out, p, sizeof r);
        return;
    }
    for (int i = 0; i < 4; i++) out[i] = r[i] / n;
}

static void normalise(float v[3]) {
    float n = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n < 1e-12f) return;
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
}

static void cross(const float a[3], const float b[3], float out[3]) {
    float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    memcpy(out, r, sizeof r);
}

void worldmap_walker_look_rotation(const float aim[3], const float eye[3], const float up[3], float out[4]) {
    float d[3] = {aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]};
    normalise(d);
    float r[3], u[3];
    cross(d, up, r);
    normalise(r);
    cross(r, d, u);
    normalise(u);
    // Columns x = r, y = u, z = -d.
    float m00 = r[0], m10 = r[1], m20 = r[2];
    float m01 = u[0], m11 = u[1], m21 = u[2];
    float m02 = -d[0], m12 = -d[1], m22 = -d[2];
    float trace = m00 + m11 + m22;
    if (trace > 0.001f) {
        float s = 0.5f / sqrtf(trace + 1);
        out[3] = 0.25f / s;
        out[0] = (m21 - m12) * s;
        out[1] = (m02 - m20) * s;
        out[2] = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        float s = 2 * sqrtf(1 + m00 - m11 - m22);
        out[3] = (m21 - m12) / s;
        out[0] = 0.25f * s;
        out[1] = (m01 + m10) / s;
        out[2] = (m02 + m20) / s;
    } else if (m11 > m22) {
        float s = 2 * sqrtf(1 + m11 - m00 - m22);
        out[3] = (m02 - m20) / s;
        out[0] = (m01 + m10) / s;
        out[1] = 0.25f * s;
        out[2] = (m12 + m21) / s;
    } else {
        float s = 2 * sqrtf(1 + m22 - m00 - m11);
        out[3] = (m10 - m01) / s;
        out[0] = (m02 + m20) / s;
        out[1] = (m12 + m21) / s;
        out[2] = 0.25f * s;
    }
}

// Each world's name and progress line together (the closing lines last): their share shown
// beside the card on the bridge, and one past the tick they were last drawn at (0: not drawn since
// the map was laid out).
static const int LABEL_SLOTS = 75 + 1;
static float label_shown[LABEL_SLOTS];
static int label_tick[LABEL_SLOTS];

// ---- geometry ----

void worldmap_reset() {
    worldmap_piece_count = worldmap_path_count = worldmap_placeholder_count = 0;
    worldmap_path_length = 0;
    worldmap_stars_text[0] = worldmap_notify_text[0] = worldmap_price_text[0] = 0;
    worldmap_message_tick = 0;
    worldmap_repair_state = 0;
    worldmap_repair_piece = -1;
    for (float &z : box_z) z = NAN;
    for (int &t : label_tick) t = 0;
    worldmap_walker_reset();
}

void worldmap_build_geometry_from(const float positions[WORLDMAP_MODELS][3], int (*ground_filled)(int x, int z)) {
    outline_store.clear();
    const float *R = worldmap_rotation;
    for (int m = 0; m < WORLDMAP_MODELS; m++) {
        WorldmapModel &model = worldmap_models[m];
        const float *p = positions[m];
        float width = worldmap_model_sizes[m][0], depth = worldmap_model_sizes[m][1];
        int a = worldmap_first_rows[m];
        float c[3] = {p[0] - width / 2, p[1], p[2] - (depth / 2 + a)};
        quat_rotate(R, c, model.centre);
        for (int k = 0; k < WORLDMAP_GAME_CELLS; k++) {
            const int16_t *cell = worldmap_game_cells[m][k];
            float v[3] = {cell[0] + 0.5f - p[0], cell[1] + 1.125f - p[1], cell[2] + 0.5f - p[2]};
            quat_rotate(R, v, model.game_points[k]);
        }
        model.path_count = 0;
        float h = m < 2 ? 1.5f : 2.0f;
        for (int k = 0; k < WORLDMAP_PATH_CELLS; k++) {
            const int16_t *cell = worldmap_path_cells[m][k];
            if (cell[0] < 0) break;
            float v[3] = {cell[0] + 0.5f - p[0], h - p[1], cell[1] + 0.5f - p[2]};
            quat_rotate(R, v, model.path_points[model.path_count++]);
        }
        model.outline_first = model.outline_end = (int)(outline_store.size() / 3);
        if (m < 2 || !ground_filled) continue;
        int w = (int)width, d = (int)depth;
        auto filled = [&](int x, int z) { return x >= 0 && x < w && z >= a && z < a + d && ground_filled(x, z); };
        auto quad = [&](float x0, float z0, float x1, float z1) {
            const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
            for (const auto &q : corners) {
                outline_store.push_back(q[0] - p[0]);
                outline_store.push_back(0.01f - p[1]);
                outline_store.push_back(q[1] - p[2]);
            }
        };
        const float e = 0.125f;
        for (int z = a - 1; z <= a + d; z++) {
            for (int x = -1; x <= w; x++) {
                if (filled(x, z)) continue;
                if (filled(x + 1, z))
                    quad(x + 1 - e, filled(x + 1, z - 1) ? z : z - e, x + 1, filled(x + 1, z + 1) ? z + 1 : z + 1 + e);
                if (filled(x - 1, z))
                    quad(x, filled(x - 1, z - 1) ? z : z - e, x + e, filled(x - 1, z + 1) ? z + 1 : z + 1 + e);
                if (filled(x, z + 1)) quad(x, z + 1 - e, x + 1, z + 1);
                if (filled(x, z - 1)) quad(x, z, x + 1, z + e);
            }
        }
        model.outline_end = (int)(outline_store.size() / 3);
    }
    worldmap_outline = (float(*)[3])outline_store.data();
    worldmap_outline_count = (int)(outline_store.size() / 3);
    geometry_built = 1;
}

// ---- layout ----

float worldmap_island_z(int world) {
    if (world < 0 || 2 * world >= worldmap_piece_count) return NAN;
    return worldmap_pieces[2 * world].rest[2];
}

float worldmap_box_z(int entry) { return entry >= 0 && entry < GAME_TABLE_CAPACITY ? box_z[entry] : NAN; }

// Pieces, path points, boxes and placeholders as plain data; the scene objects follow them.
static void lay_out_path() {
    const float s = worldmap_scale;
    worldmap_piece_count = worldmap_path_count = worldmap_placeholder_count = 0;
    float D = 0;
    for (int i = 0; i < WORLDMAP_PIECES; i++) {
        int m = i % 2 == 0 ? worldmap_island_pattern[(i / 2) % 20] : i < 2 * unlocked_world ? 1 : 0;
        float w = worldmap_model_sizes[m][0], d = worldmap_model_sizes[m][1];
        float L = s * sqrtf((w - 0.5f) * (w - 0.5f) + (d - 0.5f) * (d - 0.5f));
        const WorldmapModel &model = worldmap_models[m];
        WorldmapPiece &piece = worldmap_pieces[worldmap_piece_count++];
        piece.model = m;
        piece.rest[0] = s * model.centre[0];
        piece.rest[1] = s * model.centre[1];
        piece.rest[2] = D + L / 2 + s * model.centre[2];
        memcpy(piece.position, piece.rest, sizeof piece.rest);
        piece.visible = 1;
        piece.object = -1;
        for (int j = 0; j < model.path_count; j++) {
            float *out = worldmap_path_points[worldmap_path_count++];
            for (int c = 0; c < 3; c++) out[c] = piece.rest[c] + s * model.path_points[j][c];
        }
        D += L;
    }
    worldmap_path_length = D;
    for (float &z : box_z) z = NAN;
    int per_world[75] = {};
    for (int e = 0; e < game_count; e++) {
        int w = game_table[e].world;
        if (w < 0 || w >= 75) continue;
        int k = per_world[w]++;
        if (k >= WORLDMAP_GAME_CELLS) continue;
        const WorldmapPiece &island = worldmap_pieces[2 * w];
        box_z[e] = island.rest[2] + s * worldmap_models[island.model].game_points[k][2];
        box_x[e] = island.rest[0] + s * worldmap_models[island.model].game_points[k][0];
    }
    if (unlocked_world < 74) {
        for (int w = unlocked_world + 1; w <= 74; w++) {
            const WorldmapPiece &island = worldmap_pieces[2 * w];
            for (int k = 0; k < WORLDMAP_GAME_CELLS; k++) {
                WorldmapPlaceholder &ph = worldmap_placeholders[worldmap_placeholder_count++];
                for (int c = 0; c < 3; c++) ph.rest[c] = island.rest[c] + s * worldmap_models[island.model].game_points[k][c];
                ph.rest[1] += 0.25f * s / WORLDMAP_FULL_SCALE;
                ph.visible = 1;
                ph.object = -1;
            }
        }
    }
}

int worldmap_repair_price() { return repair_price; }

void worldmap_stamp_card_message() { worldmap_message_tick = tick_count; }

// ---- the walker ----

void worldmap_walker_reset() {
    WorldWalker &w = world_walker;
    memset(w.velocity, 0, sizeof w.velocity);
    w.beside = 0;
    w.speed = w.lean = 0;
    w.step_counter = 0;
    w.next_leg = 0;
    w.placed = 0;
}

static const float *path_point(int i) { return worldmap_path_points[i]; }

// How far path point i is from where the walker should stop: the nearest along the path's
// length to the box. Heading for a box, the walker must leave it in view: its body is three cells
// wide with the head two cells above it, taller than a box, so standing less than about three
// cells to the side of the box and up to six cells nearer the camera it covers the box, and
// nearer still it stands in it. Such points count as far off: the walker stops at the nearest
// point that leaves the box in view (or, when none does, where it would have stopped).
static float goal_cost(int i) {
    const WorldWalker &w = world_walker;
    const float *p = path_point(i);
    float cost = fabsf(p[2] - w.target_z);
    if (!w.beside) return cost;
    float dx = p[0] - w.target_x, dz = p[2] - w.target_z;
    float distance = sqrtf(dx * dx + dz * dz);
    // The camera's view along the ground: `along` < 0 is nearer the camera than the box.
    float fx = menu_camera.target[0] - menu_camera.eye[0], fz = menu_camera.target[2] - menu_camera.eye[2];
    float n = sqrtf(fx * fx + fz * fz);
    float along = n > 0 ? (dx * fx + dz * fz) / n : 0, across = n > 0 ? fabsf(dx * fz - dz * fx) / n : distance;
    const float s = w.scale, side = 2.75f * s, touch = 2.5f * s;
    bool hides = distance < touch || (along > -6 * s && along < 0.5f * s && across < side);
    return hides ? cost + 1000 : cost;
}

int worldmap_walker_world_of_current(int row) {
    if (row == -1) {
        for (int e = 0; e < game_count; e++)
            if (game_table[e].world == unlocked_world) {
                row = e;
                break;
            }
    }
    if (row < 0 || row >= game_count || std::isnan(box_z[row])) return -1;
    WorldWalker &w = world_walker;
    w.target_z = box_z[row];
    w.target_x = box_x[row];
    w.beside = 1;
    // The points that would hide the box can lie across the path between the walker and the
    // point it should stop at, where the goal search, which looks a few points ahead, would stop:
    // the goal is chosen over the whole path at once.
    int best = -1;
    for (int i = 0; i < worldmap_path_count; i++)
        if (best < 0 || goal_cost(i) < goal_cost(best)) best = i;
    if (best >= 0) w.goal = best;
    return row;
}

void worldmap_walker_place(float scale, float z) {
    WorldWalker &w = world_walker;
    w.scale = scale;
    if (w.placed) return;
    int best = 0;
    if (worldmap_path_count >= 2) {
        best = 1;
        for (int i = 2; i < worldmap_path_count; i++)
            if (fabsf(path_point(i)[2] - z) < fabsf(path_point(best)[2] - z)) best = i;
    }
    w.current = w.goal = w.next = best;
    w.cursor = 0;
    worldmap_walker_world_of_current(-1);
    w.placed = 1;
    const float origin[3] = {0, 0, 0};
    const float *p = worldmap_path_count ? path_point(best) : origin;
    memcpy(w.part_rest[0], p, sizeof w.part_rest[0]);
    for (int i = 0; i < WORLDMAP_WALKER_PARTS; i++) {
        memcpy(w.part_rotation[i], worldmap_rotation, sizeof w.part_rotation[i]);
        if (i) memcpy(w.part_rest[i], p, sizeof w.part_rest[i]);
    }
    memcpy(w.heading, worldmap_rotation, sizeof w.heading);
    w.head_offset[0] = w.head_offset[1] = 0;
    w.head_offset[2] = -0.2f * scale;
    w.head_drift[0] = w.head_drift[1] = 0;
    for (int k = 0; k < 2; k++) {
        memcpy(w.foot_from[k], p, sizeof w.foot_from[k]);
        memcpy(w.foot_to[k], p, sizeof w.foot_to[k]);
        w.foot_progress[k] = 0;
    }
    w.visible = 1;
}

// Parts of the walker: scene object - 10.
enum { PART_BODY = 0, PART_FOOT = 1, PART_LOWER = 3, PART_HEAD = 5, PART_UPPER = 6 };

void worldmap_walker_update() {
    WorldWalker &w = world_walker;
    if (!w.placed) return;
    w.visible = current_tab == 1;
    if (!w.visible || worldmap_path_count == 0) return;
    const float s = w.scale;
    float *body = w.part_rest[PART_BODY];
    float *body_rotation = w.part_rotation[PART_BODY];
    int last = worldmap_path_count - 1;
    // Goal search: a cursor sweeps a few points past the goal and back.
    w.cursor = w.cursor < w.goal + 4 ? w.cursor + 1 : w.cursor - 7;
    if (w.cursor < 0) w.cursor = 0;
    if (w.cursor > last) w.cursor = last;
    if (goal_cost(w.cursor) < goal_cost(w.goal)) w.goal = w.cursor;
    // Stepping from point to point; a gap (a broken bridge) stops the walk.
    if (fabsf(body[2] + 10 * w.velocity[2] - path_point(w.next)[2]) < 0.1f) {
        w.current = w.next;
        if (w.goal > w.current) w.next = w.current + 1;
        else if (w.goal < w.current) w.next = w.current - 1;
        if (w.next < 0) w.next = 0;
        if (w.next > last) w.next = last;
        if (fabsf(path_point(w.next)[2] - path_point(w.current)[2]) > 1.5f * s) w.next = w.goal = w.current;
    }
    const float *P = path_point(w.next);
    float a[3];
    for (int c = 0; c < 3; c++) {
        a[c] = 0.002f * (P[c] - (body[c] + 20 * w.velocity[c]));
        w.velocity[c] += a[c];
        body[c] += w.velocity[c];
    }
    // Heading.
    if (w.current == w.goal) {
        if (util_random_unit() < 0.01f) {
            float aim[3] = {menu_camera.eye[0], menu_camera.eye[1] / 2, menu_camera.eye[2]};
            const float up[3] = {0, 1, 0};
            float look[4];
            worldmap_walker_look_rotation(aim, body, up, look);
            quat_blend(0.75f, body_rotation, 0.25f, look, w.heading);
        }
        if (util_random_unit() < 0.005f) {
            float turn[4];
            quat_axis_angle(0, 1, 0, (util_random_unit() * 2 - 1) * PI_F, turn);
            quat_blend(0.5f, body_rotation, 0.5f, turn, w.heading);
        }
    } else {
        float aim[3] = {P[0], 0, P[2]}, eye[3] = {body[0], 0, body[2]}, up[3] = {a[0], a[1] + 0.01f, a[2]};
        worldmap_walker_look_rotation(aim, eye, up, w.heading);
    }
    // Lean into the speed change.
    float speed = fabsf(w.velocity[0]) + fabsf(w.velocity[2]);
    w.lean = fmaxf(40 * (speed - w.speed), -1) + 0.75f * w.lean;
    w.speed = speed;
    float lean[4], leaned[4];
    quat_axis_angle(1, 0, 0, w.lean, lean);
    quat_mul(w.heading, lean, leaned);
    quat_blend(0.95f, body_rotation, 0.05f, leaned, body_rotation);
    // Head.
    if (util_random_unit() < 0.02f) {
        w.head_drift[0] = util_random_unit() * 0.2f - 0.1f;
        w.head_drift[1] = util_random_unit() * 0.2f - 0.1f;
    }
    w.head_offset[0] += 0.1f * (w.head_drift[0] - w.head_offset[0]);
    w.head_offset[1] += 0.1f * (w.head_drift[1] - w.head_offset[1]);
    float head[3];
    quat_rotate(body_rotation, w.head_offset, head);
    for (int c = 0; c < 3; c++) w.part_rest[PART_HEAD][c] = body[c] + head[c];
    memcpy(w.part_rotation[PART_HEAD], body_rotation, sizeof(float) * 4);
    // Legs.
    w.step_counter++;
    float quarter[4];
    quat_axis_angle(1, 0, 0, PI_F / 2, quarter);
    for (int k = 0; k < 2; k++) {
        float hip_local[3] = {(k - 0.5f) * 0.5f * s, -0.3f * s, 0}, hip[3];
        quat_rotate(body_rotation, hip_local, hip);
        for (int c = 0; c < 3; c++) hip[c] += body[c];
        if (w.step_counter == 10 && k == w.next_leg) {
            w.step_counter = 0;
            w.next_leg = 1 - k;
            float T[3] = {hip[0] + 15 * w.velocity[0], P[1] >= path_point(0)[1] ? s : 0.5f * s,
                          hip[2] + 15 * w.velocity[2]};
            float d2 = 0;
            for (int c = 0; c < 3; c++) d2 += (T[c] - w.foot_to[k][c]) * (T[c] - w.foot_to[k][c]);
            if (d2 > 0.1f) {
                memcpy(w.foot_from[k], w.foot_to[k], sizeof T);
                memcpy(w.foot_to[k], T, sizeof T);
                w.foot_progress[k] = 0;
                if (selected_game == -1) {
                    float v = w.speed - 0.01f * fmaxf(fabsf(menu_camera.target[2] - body[2]) - 10, 0);
                    if (v > 0) audio_play(SOUND_BLOCK_OPEN, v, 3 - w.speed - util_random_unit());
                }
            }
        }
        float &progress = w.foot_progress[k];
        progress = fminf(progress + 0.1f, 1);
        float lift = progress < 1 ? 0.25f * s * sinf(PI_F * progress) : 0;
        float F[3];
        for (int c = 0; c < 3; c++) F[c] = w.foot_from[k][c] + (w.foot_to[k][c] - w.foot_from[k][c]) * progress;
        F[1] += lift;
        float side = k == 0 ? -0.313f : 0.313f;
        float foot_pivot[3] = {side * s, -0.45f * s, -0.063f * s}, knee_pivot[3] = {side * s, 0, -0.063f * s};
        float turned[3];
        quat_rotate(worldmap_rotation, foot_pivot, turned);
        memcpy(w.part_rotation[PART_FOOT + k], worldmap_rotation, sizeof(float) * 4);
        for (int c = 0; c < 3; c++) w.part_rest[PART_FOOT + k][c] = F[c] - turned[c];
        float dist2 = 0;
        for (int c = 0; c < 3; c++) dist2 += (F[c] - hip[c]) * (F[c] - hip[c]);
        float bend = fmaxf(0.2f * (s - sqrtf(dist2)), 0);
        float back[3] = {0, 0, -bend}, knee[3], u[3];
        quat_rotate(body_rotation, back, knee);
        for (int c = 0; c < 3; c++) knee[c] += (F[c] + hip[c]) / 2;
        const float minus_z[3] = {0, 0, -1};
        quat_rotate(body_rotation, minus_z, u);
        float look[4];
        worldmap_walker_look_rotation(F, knee, u, look);
        quat_mul(look, quarter, w.part_rotation[PART_LOWER + k]);
        worldmap_walker_look_rotation(knee, hip, u, look);
        quat_mul(look, quarter, w.part_rotation[PART_UPPER + k]);
        for (int part : {PART_LOWER + k, PART_UPPER + k}) {
            quat_rotate(w.part_rotation[part], knee_pivot, turned);
            for (int c = 0; c < 3; c++) w.part_rest[part][c] = knee[c] - turned[c];
        }
    }
}

// ---- the next world's card ----

// Height of the menu view in scene units, and the Quest tab's origin in points.
static float view_height() { return menu_view_height > 0 ? menu_view_height : 1; }

static const float *quest_origin() { return tab_origins[MENU_TAB_QUEST]; }

static void card_button(int id, int colour, int icon, const char *label, float scale, float x0, float y0, float x1,
                        float y1) {
    Button &b = buttons[id];
    b.state = 3;
    b.style = 0;
    b.shape = 1;
    b.anchor = quest_origin();
    b.depth = 0;
    b.colour = (uint8_t)colour;
    b.icon = (int16_t)icon;
    b.label = label;
    b.text_scale = scale;
    b.text_halign = 1;
    b.text_valign = 1;
    b.panel_edges = 0;
    b.rect[0] = x0;
    b.rect[1] = y0;
    b.rect[2] = x1;
    b.rect[3] = y1;
    button_reset_anim(id);
}

static void lay_out_card() {
    if (unlocked_world >= 74 || worldmap_piece_count < 2 * unlocked_world + 2) return;
    float f = ui_layout.large_screen ? 1.25f : 1.0f, h = 60 * f;
    float Y = -(worldmap_pieces[2 * unlocked_world + 1].rest[2] + 1.5f) * screen_height / view_height();
    bool set = world_unlock_time != 0;
    bool done = set && frame_time >= world_unlock_time, running = set && !done;
    bool ready = stars >= next_world_stars && current_world_percent >= next_world_percent;
    if (!ready && !set && stars >= 1) {
        snprintf(worldmap_stars_text, sizeof worldmap_stars_text, "%i ", next_world_stars);
        float n = (float)strlen(worldmap_stars_text), W = fmaxf(20 * n + 40, 140) * f;
        card_button(4, unlocked_world % 5 == 4 ? 5 : 6, 516, worldmap_stars_text, 1, -W / 2, Y - 0.85f * h, W / 2,
                    Y + 0.15f * h);
        buttons[4].text_halign = 1;
        buttons[4].text_valign = 1;
    } else if (ready && !set) {
        float W = 180 * f;
        card_button(4, 26, -1, "Repair!", 1.25f, -W / 2, Y - 0.85f * h, W / 2, Y + 0.15f * h);
    } else if (running) {
        float K = 200 * f;
        card_button(4, 6, -1, worldmap_notify_text, 0.85f, -K / 2, Y - 2.04f * h, K / 2 - h + 5, Y - 1.04f * h);
        buttons[4].panel_edges = 1;
        card_button(5, 6, setting_notify_unlock ? 581 : 580, nullptr, 1, K / 2 - h, Y - 2.04f * h, K / 2, Y - 1.04f * h);
        buttons[5].panel_edges = 4;
        buttons[5].text_valign = 2;
        card_button(6, 26, -1, "Now!", 1, -0.45f * K, Y - 0.85f * h, -0.45f * K + 1.1f * h + 5, Y + 0.15f * h);
        buttons[6].panel_edges = 1;
        card_button(7, 26, ICON_GEM_ON_COLOUR, worldmap_price_text, 1, -0.45f * K + 1.1f * h, Y - 0.85f * h, 0.45f * K,
                    Y + 0.15f * h);
        buttons[7].panel_edges = 4;
    } else if (done) {
        float W = 180 * f;
        card_button(4, 23, -1, "Done!", 1.5f, -W / 2, Y - 0.85f * h, W / 2, Y + 0.15f * h);
    }
}

// ---- layout, scrolling and the per-tick update ----

static void sync_piece(int i);

// The scene's ground layer while the menu game is open; every footprint cell counts as filled
// without it.
static int scene_ground(int x, int z) {
    const BlockType *level = edit_level;
    if (!level || !level->grid) return 1;
    if (x < 0 || z < 0 || x >= level->grid_size[0] || z >= level->grid_size[2]) return 0;
    return level->grid[x + level->grid_size[0] * (level->grid_size[1] * z)] != 0;
}

void worldmap_build_geometry() {
    float positions[WORLDMAP_MODELS][3];
    for (int m = 0; m < WORLDMAP_MODELS; m++) {
        int object = WORLDMAP_TEMPLATE_OBJECT + m;
        if (menu_objects && object < menu_object_count && object < MENU_SCENE_LOADED) {
            memcpy(positions[m], menu_objects[object].position, sizeof positions[m]);
        } else {
            positions[m][0] = worldmap_model_sizes[m][0] / 2.0f;
            positions[m][1] = 0.5f;
            positions[m][2] = worldmap_first_rows[m] + worldmap_model_sizes[m][1] / 2.0f;
        }
    }
    worldmap_build_geometry_from(positions, scene_ground);
}

// A new scene object showing a template, at rest where it stands.
static int new_object(int template_object, const float position[3], float scale) {
    if (!menu_objects) return -1;
    int n = menu_new_scene_object();
    if (n < 0) return -1;
    ObjectInstance &o = menu_objects[n];
    if (template_object < menu_object_count) o = menu_objects[template_object];
    o.mesh_slot = (int16_t)template_object;
    o.object_id = (int16_t)n;
    memcpy(o.position, position, sizeof o.position);
    memcpy(o.start_position, position, sizeof o.start_position);
    memcpy(o.rotation, worldmap_rotation, sizeof o.rotation);
    o.scale[0] = o.scale[1] = o.scale[2] = scale;
    o.role = OBJECT_ROLE_LEVEL;
    o.casts_shadow = 1;
    return n;
}

// Scene objects for the laid-out pieces, boxes and placeholders.
static void place_scene_objects() {
    const float s = worldmap_scale;
    for (int i = 0; i < worldmap_piece_count; i++) {
        WorldmapPiece &p = worldmap_pieces[i];
        p.object = new_object(WORLDMAP_TEMPLATE_OBJECT + p.model, p.rest, s);
    }
    int per_world[75] = {};
    for (int e = 0; e < game_count; e++) {
        int w = game_table[e].world;
        if (w < 0 || w >= 75) continue;
        game_table[e].listed = 1;
        int k = per_world[w]++;
        if (k >= WORLDMAP_GAME_CELLS) continue;
        const WorldmapPiece &island = worldmap_pieces[2 * w];
        float position[3];
        for (int c = 0; c < 3; c++) position[c] = island.rest[c] + s * worldmap_models[island.model].game_points[k][c];
        menu_place_game_box(e, position, worldmap_rotation, s * WORLDMAP_BOX_SCALE);
    }
    for (int i = 0; i < worldmap_placeholder_count; i++) {
        WorldmapPlaceholder &ph = worldmap_placeholders[i];
        ph.object = new_object(WORLDMAP_PLACEHOLDER_OBJECT, ph.rest, s / 2);
    }
}

static void label_spot(int world, float *x, float *z);
static float ahead_limit();
static void flat_text_rotation(float flat[4]);
static void flat_text_rect(const char *text, float x, float y, float z, float size, float rect[4]);
static void lines_reach(const char *name, const char *line, float x, float z, float k, float rect[4]);
static void world_lines_reach(int world, float rect[4]);

// Measures are taken through the tab's resting camera, whatever the camera does now (a game's
// detail zooms it in); the camera it had is put back after, unless it was never set.
static MenuCamera tab_camera_begin() {
    MenuCamera now = menu_camera;
    menu_set_tab_camera();
    render_update_menu_matrices();
    return now;
}

static void tab_camera_end(const MenuCamera &now) {
    if (camera_menu_is_sound(&now)) menu_camera = now;
    render_update_menu_matrices();
}

// The map's scale at this screen size. An island's first box (where the walker waits) and its
// world's name and progress line, below the island, must both fit between the counter bar and the
// tab bar; where that band is short (a landscape phone) the whole map is laid out smaller, as if
// seen from farther back. The labels keep their size.
static float fitting_scale() {
    MenuCamera now = tab_camera_begin();
    const float origin[3] = {0, 0, 0};
    float o[2];
    menu_project(origin, o);
    auto row = [&](const float p[3]) {
        float at[2];
        menu_project(p, at);
        return at[1] - o[1];
    };
    // The labels' lowest row below the name's spot: the same at every scale.
    float reach[4];
    lines_reach("World 75", "100% Complete", 0, 0, 1, reach);
    float text = reach[3] - o[1];
    // Rows per unit of scale from the first box's top down to the name's spot, on the island
    // that needs most (the box's and lid's templates as placed: a quarter of the map's scale).
    float most = 0;
    for (int m = 2; m < WORLDMAP_MODELS; m++) {
        const WorldmapModel &model = worldmap_models[m];
        const float spot[3] = {0.5f + LABEL_OUT - model.centre[0], -model.centre[1], -(model.centre[2] + 5.5f + LABEL_OUT)};
        float box_top = 1e30f;
        for (int part = 6; part <= 7 && menu_objects && part < menu_object_count; part++) {
            const ObjectInstance &t = menu_objects[part];
            for (int corner = 0; corner < 8; corner++) {
                float local[3], turned[3];
                for (int k = 0; k < 3; k++)
                    local[k] = (corner >> k & 1 ? t.bounds_max[k] + 0.5f : t.bounds_min[k] - 0.5f) * WORLDMAP_BOX_SCALE;
                quat_rotate(worldmap_rotation, local, turned);
                for (int k = 0; k < 3; k++) turned[k] += model.game_points[0][k];
                box_top = fminf(box_top, row(turned));
            }
        }
        if (box_top < 1e29f) most = fmaxf(most, row(spot) - box_top);
    }
    tab_camera_end(now);
    float room = menu_content_bottom() - menu_content_top() - 2 * LABEL_CLEARANCE - text;
    if (!(most > 0) || !(room > 0) || !std::isfinite(room / most)) return WORLDMAP_FULL_SCALE;
    return fminf(WORLDMAP_FULL_SCALE, room / most);
}

// How far each world's labels move out along x, past the bridge coming into its island.
static float label_push[75];

// Whether the ray from p towards the camera (along -dir) passes through the box of the bridge
// piece: its footprint from the water up to its deck, in the model's own frame.
static bool bridge_hides(const WorldmapPiece &piece, const float p[3], const float dir[3]) {
    const float s = worldmap_scale;
    const WorldmapModel &model = worldmap_models[1];
    float back[4] = {-worldmap_rotation[0], -worldmap_rotation[1], -worldmap_rotation[2], worldmap_rotation[3]};
    float rel[3], o[3], d[3], towards[3] = {-dir[0], -dir[1], -dir[2]};
    for (int c = 0; c < 3; c++) rel[c] = (p[c] - piece.rest[c]) / s + model.centre[c];
    quat_rotate(back, rel, o);
    quat_rotate(back, towards, d);
    o[1] = rel[1];  // the turn is about y
    const float half_w = 0.5f * worldmap_model_sizes[1][0] + 0.1f, half_d = 0.5f * worldmap_model_sizes[1][1] + 0.1f;
    const float lo[3] = {-half_w, -10, -half_d}, hi[3] = {half_w, 1.6f, half_d};
    float t0 = 0, t1 = 1e30f;
    for (int c = 0; c < 3; c++) {
        if (fabsf(d[c]) < 1e-9f) {
            if (o[c] < lo[c] || o[c] > hi[c]) return false;
            continue;
        }
        float a = (lo[c] - o[c]) / d[c], b = (hi[c] - o[c]) / d[c];
        t0 = fmaxf(t0, fminf(a, b));
        t1 = fminf(t1, fmaxf(a, b));
    }
    return t0 <= t1;
}

// The bridge coming into an island stands above the ground its world's labels lie on, next to
// them: each world's labels move out along x until, seen through the tab's resting camera, no
// point of theirs lies behind that bridge.
static void push_labels_clear_of_bridges() {
    for (float &p : label_push) p = 0;
    MenuCamera now = tab_camera_begin();
    float dir[3];
    // The camera's view direction: from a screen point's near end to its far end.
    {
        const float *m = menu_camera.inverse_view_projection;
        float ends[2][3];
        for (int k = 0; k < 2; k++) {
            float c[4] = {0, 0, k ? 1.0f : -1.0f, 1}, r[4];
            for (int row = 0; row < 4; row++)
                r[row] = m[row] * c[0] + m[4 + row] * c[1] + m[8 + row] * c[2] + m[12 + row] * c[3];
            float w = fabsf(r[3]) > 1e-12f ? r[3] : 1e-12f;
            for (int i = 0; i < 3; i++) ends[k][i] = r[i] / w;
        }
        for (int i = 0; i < 3; i++) dir[i] = ends[1][i] - ends[0][i];
    }
    float flat[4];
    flat_text_rotation(flat);
    for (int w = 1; w < 75 && 2 * w < worldmap_piece_count; w++) {
        const WorldmapPiece &bridge = worldmap_pieces[2 * w - 1];
        for (int step = 0; step <= 48; step++) {
            label_push[w] = 0.25f * worldmap_scale * step;
            float x, z;
            label_spot(w, &x, &z);
            struct Line {
                const char *text;
                float x, z, size;
            } lines[2] = {{world_names[w], x, z, 2 * label_size},
                          {world_labels[w], x + 1.2f * label_size, z - 1.2f * label_size, label_size}};
            bool hidden = false;
            for (const Line &l : lines) {
                float tw = 0, th = 0;
                font_text_size(l.text, -1, l.size, &tw, &th);
                for (int fx = 0; fx <= 4 && !hidden; fx++)
                    for (int fy = 0; fy <= 2 && !hidden; fy++) {
                        const float local[3] = {tw * fx / 4, th * (fy - 1) / 2, 0};
                        float turned[3];
                        quat_rotate(flat, local, turned);
                        const float p[3] = {turned[0] + l.x, turned[1] + LABEL_LIFT, turned[2] + l.z};
                        hidden = bridge_hides(bridge, p, dir);
                    }
            }
            if (!hidden) break;
        }
    }
    tab_camera_end(now);
}

// On a narrow screen the islands fill the width and the labels beside them would run off it:
// they become smaller, down to LABEL_SMALLEST, and where that is not enough the whole map too.
// Their place scales with the map, out from its middle line x = 0, which the tab shows in the
// screen's middle. Returns whether the labels fitted as they were.
static bool fit_labels_in_width() {
    MenuCamera now = tab_camera_begin();
    float room = 0.5f * screen_width - LABEL_CLEARANCE;
    float size = label_size, map = 1;
    for (int w = 0; w < 75; w++) {
        float corners[2][4][2], x, z, spot[2], middle[2];
        if (!worldmap_label_corners(w, corners)) break;
        label_spot(w, &x, &z);
        const float at[3] = {x, LABEL_LIFT, z}, axis[3] = {0, LABEL_LIFT, z};
        menu_project(at, spot);
        menu_project(axis, middle);
        float reach = spot[0];
        for (auto &text : corners)
            for (auto &c : text) reach = fmaxf(reach, c[0]);
        float out = spot[0] - middle[0], text = reach - spot[0];
        if (out + text <= room || !(out > 0) || !(text > 0)) continue;
        float k = fmaxf(LABEL_SMALLEST, (room - out) / text);
        size = fminf(size, label_size * k);
        map = fminf(map, (room - text * k) / out);
    }
    tab_camera_end(now);
    bool fitted = size >= label_size && map >= 1;
    label_size = size;
    if (std::isfinite(map) && map < 1) worldmap_scale *= fmaxf(map, 0.25f);
    return fitted;
}

void worldmap_layout() {
    for (int id = 4; id <= 7; id++) buttons[id].state = 0;
    worldmap_piece_count = worldmap_path_count = worldmap_placeholder_count = 0;
    if (current_tab != MENU_TAB_QUEST) return;
    label_size = 1;
    float laid_scale = worldmap_scale;  // the last layout's
    worldmap_scale = fitting_scale();
    lay_out_path();
    push_labels_clear_of_bridges();
    for (int i = 0; i < 3 && !fit_labels_in_width(); i++) {
        lay_out_path();
        push_labels_clear_of_bridges();
    }
    place_scene_objects();
    int column = tab_scroll_views[MENU_TAB_QUEST];
    float upper_before = scroll_get_max(column);
    scroll_set_range(column, 0, fminf(worldmap_path_length, ahead_limit()), 0, 0);
    // A turned screen lays the map out at another scale: the column keeps its place on it, or the
    // boxes it showed (an open detail's own) would fall out of view.
    if (upper_before != 0 && laid_scale > 0 && worldmap_scale != laid_scale)
        scroll_set_value(column, 0, scroll_get_value(column) * worldmap_scale / laid_scale);
    if (upper_before == 0) worldmap_scroll_to_current(1);
    lay_out_card();
    worldmap_walker_place(worldmap_scale, worldmap_island_z(unlocked_world) + 10 * worldmap_scale);
}

// The highest screen row of game `row`'s box and lid, or NAN when it has none. Their bounds run
// between cell centres: the blocks reach half a cell further.
static float box_top_row(int row) {
    if (row < 0 || row >= game_count || !menu_objects) return NAN;
    float top = NAN;
    for (int part = 0; part < 2; part++) {
        int object = game_table[row].scene_objects[part];
        if (object < 0 || object >= menu_object_count) continue;
        const ObjectInstance &o = menu_objects[object];
        for (int corner = 0; corner < 8; corner++) {
            float local[3], turned[3], at[2];
            for (int k = 0; k < 3; k++)
                local[k] = (corner >> k & 1 ? o.bounds_max[k] + 0.5f : o.bounds_min[k] - 0.5f) * o.scale[k];
            quat_rotate(o.rotation, local, turned);
            const float p[3] = {turned[0] + o.position[0], turned[1] + o.position[1], turned[2] + o.position[2]};
            menu_project(p, at);
            top = std::isnan(top) ? at[1] : fminf(top, at[1]);
        }
    }
    return top;
}

// The column scroll nearest `column` at which world w's name and progress line stand above the
// tab bar, without taking the world's first box (where the walker stops) under the counter bar:
// the box to play comes first, and where both do not fit the labels wait for a scroll. The menu
// camera is orthographic, so a scroll moves every point on the screen by the same rows: those of
// a step along z per unit. Measured through the tab's camera, which the scroll moves.
static float measure_column_showing_labels(int w, float column);
static float column_showing_labels(int w, float column) {
    MenuCamera now = tab_camera_begin();
    float c = measure_column_showing_labels(w, column);
    tab_camera_end(now);
    return std::isfinite(c) ? c : column;
}

static float measure_column_showing_labels(int w, float column) {
    const float origin[3] = {0, 0, 0}, step[3] = {0, 0, 1};
    float o[2], s[2];
    menu_project(origin, o);
    menu_project(step, s);
    float per_unit = s[1] - o[1];
    if (!(fabsf(per_unit) >= 1e-3f)) return column;  // no camera yet
    float reach[4];
    world_lines_reach(w, reach);
    float band_top, band_bottom;
    menu_content_band(&band_top, &band_bottom);
    float top = fmaxf(band_top, menu_content_top()) + LABEL_CLEARANCE;
    // Above a tab hint's plate where it comes to rest, which the labels would fade under.
    float bottom = fminf(fminf(band_bottom, menu_content_bottom()), menu_tab_hint_top(1)) - LABEL_CLEARANCE;
    // At column c a point projected to row r (under any scroll) stands at row
    // r - o[1] + screen_height / 2 - c * per_unit: the camera's target stands mid-screen.
    // Rows moved up by the scroll, u = c * per_unit, that show the labels and keep the box.
    float labels_in = reach[3] - o[1] + screen_height / 2 - bottom;
    float u = column * per_unit;
    if (u >= labels_in) return column;
    float box_top = NAN;
    for (int e = 0; e < game_count && std::isnan(box_top); e++)
        if (game_table[e].world == w) box_top = box_top_row(e);
    float box_in = std::isnan(box_top) ? labels_in : box_top - o[1] + screen_height / 2 - top;
    return fmaxf(u, fminf(labels_in, box_in)) / per_unit;
}

// How far ahead of the current world the map goes. At most until the fog's clear lower edge
// (worldmap_draw_fog) reaches the screen's middle: further on the fog thickens over the whole
// screen, and on a tall one leaves nothing but the bars. Within that, as far as the furthest world
// ahead whose name comes up over the tab bar there, in the clear under the fog, so that a name
// shows to read (the worlds may lie more than half a screen apart). Measured through
// the tab's camera as the labels are, a scroll moving every row alike.
static float ahead_limit() {
    float H = view_height(), here = worldmap_island_z(unlocked_world), most = here + 1.5f * H;
    if (!std::isfinite(here)) return 0;
    MenuCamera now = tab_camera_begin();
    const float origin[3] = {0, 0, 0}, step[3] = {0, 0, 1};
    float o[2], s[2];
    menu_project(origin, o);
    menu_project(step, s);
    float per_unit = s[1] - o[1], band_top, band_bottom, limit = NAN;
    menu_content_band(&band_top, &band_bottom);
    float bottom = fminf(fminf(band_bottom, menu_content_bottom()), menu_tab_hint_top(1)) - LABEL_CLEARANCE;
    for (int w = unlocked_world + 1; fabsf(per_unit) >= 1e-3f && 2 * w < worldmap_piece_count; w++) {
        float reach[4];
        world_lines_reach(w, reach);
        // The column at which the name and its line stand just over the bottom of the band.
        float in = (reach[3] - o[1] + screen_height / 2 - bottom) / per_unit;
        if (!std::isfinite(in) || in > most) break;
        limit = std::isnan(limit) ? in : fmaxf(limit, in);
    }
    tab_camera_end(now);
    if (std::isnan(limit)) return most;
    // Never short of where the map stands for the current world.
    float current = column_showing_labels(unlocked_world, here + 0.2f * menu_view_span);
    return fmaxf(fminf(limit, most), current);
}

void worldmap_scroll_to_current(int jump) {
    int t = unlocked_world;
    bool set = world_unlock_time != 0;
    bool done = set && frame_time >= world_unlock_time;
    bool ready = t <= 73 && !set && stars >= next_world_stars && current_world_percent >= next_world_percent;
    if (world_completion[t] >= 100 && !ready && !done) {
        for (int w = 0; w < t; w++)
            if (world_completion[w] < 100) {
                t = w;
                break;
            }
    }
    float z = (worldmap_piece_count ? worldmap_island_z(t) : 0) + 0.2f * menu_view_span;
    if (worldmap_piece_count) z = column_showing_labels(t, z);
    int column = tab_scroll_views[MENU_TAB_QUEST];
    if (jump) scroll_set_value(column, 0, z);
    else scroll_snap_to(column, 0, z);
}

void worldmap_start_repair_animation(int world) {
    for (int id = 4; id <= 7; id++) button_pop_out(id);
    worldmap_repair_piece = 2 * world - 1;
    worldmap_repair_t = 0;
    worldmap_repair_state = 1;
    audio_play(SOUND_SPLASH, 0.5f, 0.25f);
    if (worldmap_repair_piece >= 0 && worldmap_repair_piece < worldmap_piece_count) {
        worldmap_pieces[worldmap_repair_piece].model = 0;
        sync_piece(worldmap_repair_piece);
    }
}

// Countdown, price and the notify text of a running repair.
static void update_card_texts() {
    if (world_unlock_time < 1) return;
    int left = quest_unlock_seconds_left();
    if (left >= 1) {
        char duration[32];
        if (left > 359999) snprintf(duration, sizeof duration, "???");
        else util_format_duration(left, duration);
        snprintf(worldmap_notify_text, sizeof worldmap_notify_text, "Notify when ready\n%.13s", duration);
        if (unlocked_world != 0) {
            repair_price = (int)ceil(left / 3600.0 * 6);
            snprintf(worldmap_price_text, sizeof worldmap_price_text, "%i", repair_price);
            if (!setting_notify_unlock) button_pulse(5);
        } else {
            repair_price = 0;
            snprintf(worldmap_price_text, sizeof worldmap_price_text, "FREE");
            buttons[7].text_scale = 0.7f;
            button_pulse(7);
        }
    } else if (buttons[5].state != 0) {
        menu_request_rebuild();
    }
}

// The scene object of a piece follows its model, position and visibility.
static void sync_piece(int i) {
    const WorldmapPiece &p = worldmap_pieces[i];
    if (!menu_objects || p.object < 0 || p.object >= menu_object_count) return;
    ObjectInstance &o = menu_objects[p.object];
    o.mesh_slot = (int16_t)(WORLDMAP_TEMPLATE_OBJECT + p.model);
    memcpy(o.position, p.position, sizeof o.position);
    o.role = p.visible ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
}

// The walker's parts are scene objects 10..17.
static void sync_walker() {
    const WorldWalker &w = world_walker;
    if (!menu_objects || !w.placed) return;
    for (int k = 0; k < WORLDMAP_WALKER_PARTS; k++) {
        int n = WORLDMAP_WALKER_OBJECT + k;
        if (n >= menu_object_count) return;
        ObjectInstance &o = menu_objects[n];
        memcpy(o.position, w.part_rest[k], sizeof o.position);
        memcpy(o.start_position, w.part_rest[k], sizeof o.start_position);
        memcpy(o.rotation, w.part_rotation[k], sizeof o.rotation);
        o.scale[0] = o.scale[1] = o.scale[2] = w.scale;
        o.role = w.visible ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
    }
}

static void update_repair() {
    if (worldmap_repair_state == 0 || worldmap_repair_piece < 0 || worldmap_repair_piece >= worldmap_piece_count) return;
    WorldmapPiece &bridge = worldmap_pieces[worldmap_repair_piece];
    const float s = worldmap_scale;
    float &t = worldmap_repair_t;
    if (worldmap_repair_state == 1) {
        t += 0.02f;
        bridge.position[1] = bridge.rest[1] - t * s;
        if (t > 1) {
            bridge.model = 1;
            sync_piece(worldmap_repair_piece);
            t = 0;
            worldmap_repair_state = 2;
            menu_request_rebuild();
            confetti_start();
            audio_play(SOUND_SPLASH, 1, 0.75f);
            audio_play(SOUND_WIN, 1, 1);
        }
    } else {
        t += 0.02f;
        if (t > 1) {
            t = 1;
            worldmap_repair_state = 0;
            worldmap_walker_world_of_current(-1);
        }
        bridge.position[1] = bridge.rest[1] + s * exp2f(-5 * t) * sinf(2 * PI_F * (t - 0.2f) / 0.8f);
    }
    sync_piece(worldmap_repair_piece);
}

void worldmap_update() {
    update_card_texts();
    if ((buttons[4].colour == 26 || buttons[4].colour == 23) && buttons[4].state != 0 && worldmap_repair_state == 0)
        button_pulse(4);
    float v = menu_camera.target[2], H = view_height();
    for (int i = 0; i < worldmap_piece_count; i++) {
        WorldmapPiece &p = worldmap_pieces[i];
        memcpy(p.position, p.rest, sizeof p.rest);
        p.visible = v - H / 2 - 15 < p.rest[2] && p.rest[2] < v + H / 2 + 10;
    }
    for (int i = 0; i < worldmap_placeholder_count; i++) {
        WorldmapPlaceholder &p = worldmap_placeholders[i];
        p.visible = v - H / 2 - 15 < p.rest[2] && p.rest[2] < v + H / 2 + 5;
        if (menu_objects && p.object >= 0 && p.object < menu_object_count)
            menu_objects[p.object].role = p.visible ? OBJECT_ROLE_LEVEL : OBJECT_ROLE_OTHER;
    }
    for (int i = 0; i < worldmap_piece_count; i++) sync_piece(i);
    update_repair();
    worldmap_walker_update();
    sync_walker();
}

// ---- drawing ----

static const float WHITE[3] = {1, 1, 1};

// Two passes of the outline quads: the outline itself and a ring that widens and fades.
static void draw_outline(const WorldmapPiece &piece) {
    const WorldmapModel &model = worldmap_models[piece.model];
    const float s = worldmap_scale;
    float phi = fmodf(0.02f * tick_count, PI_F / 2);
    const float scales[2] = {s, s + 0.1f * sinf(phi)}, alphas[2] = {1, 1 - sinf(phi)};
    for (int pass = 0; pass < 2; pass++) {
        for (int q = model.outline_first; q + 3 < model.outline_end; q += 4) {
            float v[4][7];
            for (int k = 0; k < 4; k++) {
                float turned[3];
                quat_rotate(worldmap_rotation, worldmap_outline[q + k], turned);
                float x = turned[0] * scales[pass] + piece.position[0];
                float y = turned[1] * s + piece.position[1];
                float z = turned[2] * scales[pass] + piece.position[2];
                y += 0.075f * (1 + sinf(0.04f * tick_count + x));
                const float vertex[7] = {x, y, z, 1, 1, 1, alphas[pass]};
                memcpy(v[k], vertex, sizeof vertex);
            }
            float a[21], b[21];
            memcpy(a, v[0], 28);
            memcpy(a + 7, v[1], 28);
            memcpy(a + 14, v[2], 28);
            memcpy(b, v[0], 28);
            memcpy(b + 7, v[2], 28);
            memcpy(b + 14, v[3], 28);
            if (!batch_triangle(colour_alpha_batch, a) || !batch_triangle(colour_alpha_batch, b)) return;
        }
    }
}

static void flat_text_rotation(float flat[4]) {
    float quarter[4];
    quat_axis_angle(1, 0, 0, PI_F / 2, quarter);
    quat_mul(worldmap_rotation, quarter, flat);
}

// The screen rectangle of a text lying on the map, as drawn below.
static void flat_text_rect(const char *text, float x, float y, float z, float size, float rect[4]) {
    float flat[4];
    flat_text_rotation(flat);
    const float at[3] = {x, y, z};
    menu_text_rect(text, 0, size, at, flat, rect);
}

// The screen rectangle a label's two lines cover together as they bob, from LABEL_LOW to
// LABEL_LIFT: a name of 2k units at (x, z) and its line of k units 1.2k along and back from it.
static void lines_reach(const char *name, const char *line, float x, float z, float k, float rect[4]) {
    const struct {
        const char *text;
        float x, y, z, size;
    } parts[4] = {{name, x, LABEL_LOW, z, 2 * k},
                  {name, x, LABEL_LIFT, z, 2 * k},
                  {line, x + 1.2f * k, LABEL_LOW, z - 1.2f * k, k},
                  {line, x + 1.2f * k, LABEL_LIFT, z - 1.2f * k, k}};
    for (int i = 0; i < 4; i++) {
        float r[4];
        flat_text_rect(parts[i].text, parts[i].x, parts[i].y, parts[i].z, parts[i].size, r);
        for (int c = 0; c < 2; c++) {
            rect[c] = i ? fminf(rect[c], r[c]) : r[c];
            rect[c + 2] = i ? fmaxf(rect[c + 2], r[c + 2]) : r[c + 2];
        }
    }
}

static void world_lines_reach(int world, float rect[4]) {
    float x, z;
    label_spot(world, &x, &z);
    lines_reach(world_names[world], world_labels[world], x, z, label_size, rect);
}

// Whether a label's lines (their reach as they bob) stand whole where the map comes to rest: 8
// points clear of the card on the bridge, which moves with them and would cover part of them, and 8
// points inside the band the map shows in, where they would rest faded at its edge.
static bool label_clear(const float reach[4]) {
    for (int id = 4; id <= 7; id++) {
        if (!buttons[id].state) continue;
        const float *c = buttons[id].screen_rect;
        float apart = fmaxf(fmaxf(c[0] - reach[2], reach[0] - c[2]), fmaxf(c[1] - reach[3], reach[1] - c[3]));
        if (apart < LABEL_CLEARANCE) return false;
    }
    // Every row moves alike with the column, by the rows a unit along z takes on the screen.
    const float origin[3] = {0, 0, 0}, step[3] = {0, 0, 1};
    float o[2], s[2];
    menu_project(origin, o);
    menu_project(step, s);
    int column = tab_scroll_views[MENU_TAB_QUEST];
    float rows = (s[1] - o[1]) * (scroll_resting_value(column) - scroll_get_value(column));
    if (!std::isfinite(rows)) rows = 0;
    // The band as it is and as it will be once a tab hint's plate has come up.
    float top, bottom;
    menu_content_band(&top, &bottom);
    bottom = fminf(bottom, menu_tab_hint_top(1));
    // A twentieth of a point for rounding: the map rests its current world's labels right at the
    // clearance where the box to play leaves no more room (measure_column_showing_labels).
    const float SLACK = 0.05f;
    return reach[1] - rows >= top + LABEL_CLEARANCE - SLACK && reach[3] - rows <= bottom - LABEL_CLEARANCE + SLACK;
}

// A label is read or gone at rest: its two lines go together, over a few ticks, while they would
// not stand whole where the map comes to rest (label_clear), and come back once they would. While
// the map moves they also fade by where they are, as they pass under a bar. Returns the share shown.
static float label_share(int slot, bool clear) {
    // A fifth a tick; a label not drawn for a while (or first drawn) stands as it is at once.
    float step = label_tick[slot] ? 0.2f * (float)(tick_count + 1 - label_tick[slot]) : 1;
    if (!(step >= 0 && step <= 1)) step = 1;
    label_tick[slot] = tick_count + 1;
    float &shown = label_shown[slot];
    shown = clear ? fminf(shown + step, 1) : fmaxf(shown - step, 0);
    return shown;
}

// A label fades as it scrolls under the counter bar or the tab bar, as the pages' rows do, and
// by `shown` (label_share). At rest it is read or gone there: a line bobbing in the band's fade
// stood washed out, its ring too faint to set it off. Its ring in the sea's deep shade sets it
// off from the light sea; a softer line (`ink` below 1) softens its letters only.
static void draw_flat_text(const char *text, float x, float y, float z, float size, float ink, float shown) {
    float flat[4], r[4];
    flat_text_rotation(flat);
    flat_text_rect(text, x, y, z, size, r);
    float band = menu_band_alpha(r[1], r[3]);
    if (scroll_is_resting(tab_scroll_views[MENU_TAB_QUEST])) band = band >= 0.5f ? 1 : 0;
    float alpha = band * shown;
    if (alpha <= 0) return;
    const float at[3] = {x, y, z};
    float ring[3];
    menu_ground_outline(ring);
    menu_draw_ringed_text_3d(text, 0, 0, at, flat, size, alpha, alpha * ink, WHITE, ring);
}

// Where a world's name and its progress line lie: out from the island's near corner, far enough
// that its raised sides and the path leaving it hide neither.
static void label_spot(int world, float *x, float *z) {
    const WorldmapPiece &piece = worldmap_pieces[2 * world];
    const float s = worldmap_scale;
    float centre_z = piece.position[2] - s * worldmap_models[piece.model].centre[2];
    *x = 0.5f * s + LABEL_OUT * s + (world >= 0 && world < 75 ? label_push[world] : 0);
    *z = centre_z - 5.5f * s - LABEL_OUT * s;
}

int worldmap_label_corners(int world, float corners[2][4][2]) {
    if (world < 0 || world >= 75 || 2 * world >= worldmap_piece_count) return 0;
    float x, z, flat[4];
    label_spot(world, &x, &z);
    flat_text_rotation(flat);
    const float at[2][2] = {{x, z}, {x + 1.2f * label_size, z - 1.2f * label_size}};
    const char *texts[2] = {world_names[world], world_labels[world]};
    for (int k = 0; k < 2; k++) {
        float w = 0, h = 0;
        font_text_size(texts[k], -1, (k ? 1.0f : 2.0f) * label_size, &w, &h);
        for (int c = 0; c < 4; c++) {
            const float local[3] = {c == 1 || c == 2 ? w : 0, c < 2 ? -h / 2 : h / 2, 0};
            float turned[3];
            quat_rotate(flat, local, turned);
            const float p[3] = {turned[0] + at[k][0], turned[1] + LABEL_LIFT, turned[2] + at[k][1]};
            menu_project(p, corners[k][c]);
        }
    }
    return 1;
}

void worldmap_draw_islands() {
    if (worldmap_piece_count == 0) return;
    const float s = worldmap_scale;
    for (int i = 0; i < worldmap_piece_count; i += 2)
        if (worldmap_pieces[i].visible) draw_outline(worldmap_pieces[i]);
    glEnable(GL_BLEND);
    render_flush_colour_alpha(menu_view_projection);
    glDepthMask(GL_FALSE);
    float name_y = 0.06f + 0.05f * sinf(0.04f * tick_count);
    float label_y = 0.07f + 0.05f * sinf(0.04f * tick_count + PI_F / 4);
    float swell = 1 + sinf(fminf(0.2f * (tick_count - worldmap_message_tick), PI_F));
    for (int i = 0; i < worldmap_piece_count; i += 2) {
        const WorldmapPiece &piece = worldmap_pieces[i];
        if (!piece.visible) continue;
        int w = i / 2;
        float x, z;
        label_spot(w, &x, &z);
        float g = w == unlocked_world ? swell : 1;
        float k = label_size, reach[4];
        world_lines_reach(w, reach);
        float shown = label_share(w, label_clear(reach));
        draw_flat_text(world_names[w], x, name_y, z, 2 * k, 0.75f, shown);
        draw_flat_text(world_labels[w], x + 1.2f * k, label_y, z - 1.2f * k, g * k, 0.5f, shown);
        if (i == WORLDMAP_PIECES - 1) {
            char total[32];
            snprintf(total, sizeof total, "%i / %i ", stars, 7500);
            float tx = piece.position[0] - 3.25f * s, tz = piece.position[2] + 11 * s;
            const char *soon = "New worlds coming soon...";
            lines_reach(total, soon, tx, tz, 1, reach);
            float shown = label_share(LABEL_SLOTS - 1, label_clear(reach));
            draw_flat_text(total, tx, name_y, tz, 2, 0.75f, shown);
            draw_flat_text(soon, tx + 1.2f, label_y, tz - 1.2f, g, 0.5f, shown);
        }
    }
    render_flush_textured(menu_view_projection);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// The point where the ray through a screen corner (normalised device x, y) meets the plane y = h.
static void corner_on_plane(float nx, float ny, float h, float out[3]) {
    const float *m = menu_camera.inverse_view_projection;
    float p[2][3];
    for (int k = 0; k < 2; k++) {
        float c[4] = {nx, ny, k ? 1.0f : -1.0f, 1};
        float r[4];
        for (int row = 0; row < 4; row++)
            r[row] = m[row] * c[0] + m[4 + row] * c[1] + m[8 + row] * c[2] + m[12 + row] * c[3];
        float w = fabsf(r[3]) > 1e-12f ? r[3] : 1e-12f;
        for (int i = 0; i < 3; i++) p[k][i] = r[i] / w;
    }
    float dy = p[1][1] - p[0][1];
    float t = fabsf(dy) > 1e-9f ? (h - p[0][1]) / dy : 0;
    for (int i = 0; i < 3; i++) out[i] = p[0][i] + (p[1][i] - p[0][i]) * t;
}

void worldmap_draw_fog() {
    if (worldmap_piece_count == 0) return;
    const float s = worldmap_scale, H = view_height();
    float d = worldmap_island_z(unlocked_world) + 1.5f * H - menu_camera.target[2];
    float a_top = (0.5f * H - d) / (32 * s), a_bottom = (-0.5f * H - d) / (32 * s);
    if (a_top <= 0) return;
    float tr[3], tl[3], bl[3], br[3];
    corner_on_plane(1, 1, 9.5f, tr);
    corner_on_plane(-1, 1, 9.5f, tl);
    corner_on_plane(-1, -1, 9.5f, bl);
    corner_on_plane(1, -1, 9.5f, br);
    const float *rgb = palette_colours[2 * PALETTE_FAMILIES + 27];
    float a_tr = a_top * (1.5f + 0.5f * sinf(0.005f * tick_count));
    float a_tl = a_top * (1.5f + 0.5f * cosf(0.005f * tick_count));
    auto vertex = [&](float *out, const float *p, float a) {
        const float v[7] = {p[0], p[1], p[2], rgb[0], rgb[1], rgb[2], a};
        memcpy(out, v, sizeof v);
    };
    float one[21], two[21];
    vertex(one, tr, a_tr);
    vertex(one + 7, tl, a_tl);
    vertex(one + 14, bl, a_bottom);
    vertex(two, tr, a_tr);
    vertex(two + 7, bl, a_bottom);
    vertex(two + 14, br, a_bottom);
    batch_triangle(colour_alpha_batch, one);
    batch_triangle(colour_alpha_batch, two);
    glEnable(GL_BLEND);
    render_flush_colour_alpha(menu_view_projection);
    glDisable(GL_BLEND);
}

