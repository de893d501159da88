/*
 * Builds the built-in block types at startup from the model files named in a fixed catalogue. For
 * each catalogue entry, catalog_build loads "blocks/<name>" as a game file, drops the level that
 * loading appends first, and shifts the block's cells down so that their ids match the catalogue.
 * After all entries are loaded, it builds meshes, the texture atlas, object counts and the per-id
 * terminal tables, then stores each script terminal as a declaration setting on its type. Name
 * lookups fill their tables lazily through build_name_table, while default settings live in per-id
 * arrays that set_defaults fills before any model is loaded. catalog_free releases the catalogue
 * types from the highest id down to 0, then the defaults.
 */
#include "world/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/blockmesh.h"
#include "engine/render/render.h"
#include "engine/shell/ios.h"
#include "world/gamefile.h"
#include "world/voxel.h"

namespace {

// One catalogue entry: the block's first id, the model name that also forms its file path, and how
// many consecutive ids (cells) it occupies. Entries must be contiguous (each first equals the
// previous first plus cells), because catalog_build checks that the registry count equals first +
// cells after each load.
struct CatalogBlock {
    int16_t first;
    const char *name;
    uint8_t cells;
};

// One terminal of a script block: input is 1 for an input and 0 for an output, and wire is the
// wire type, later stored as setting type wire + 6.
struct Terminal {
    uint8_t input;
    uint8_t wire;
    const char *name;
};

// A script block's terminal layout: depth is the block's length in cells along z, and it fixes the
// z positions of its terminals; count is how many entries of terms are used.
struct TerminalRow {
    int16_t id;
    int8_t depth;
    uint8_t count;
    Terminal terms[9];
};

// Blocks in id order: first id, model name, cell count.
static const CatalogBlock CATALOG_BLOCKS[] = {
    {0, "NONE", 1},
    {1, "STONE_BLOCK", 1},
    {2, "BRICKS", 1},
    {3, "GRASS_A", 1},
    {4, "GRASS_B", 1},
    {5, "DIRT", 1},
    {6, "WOOD_X", 1},
    {7, "WOOD_Z", 1},
    {8, "WOOD_Y", 1},
    {9, "L2R", 1},
    {10, "MULTI_IN", 1},
    {11, "MULTI_OUT", 1},
    {12, "MULTI_IN_E", 1},
    {13, "MULTI_OUT_E", 1},
    {14, "THIS_O", 1},
    {15, "COMMENT", 1},
    {16, "EF_INSPECT_E", 4},
    {20, "EV_INSPECT_E", 4},
    {24, "EQ_INSPECT_E", 4},
    {28, "ET_INSPECT_E", 4},
    {32, "EO_INSPECT_E", 4},
    {36, "NUMBER_F", 2},
    {38, "VECTOR_V", 4},
    {42, "QUATERNION_Q", 4},
    {46, "VAR_Fp", 2},
    {48, "VAR_Vp", 2},
    {50, "VAR_Qp", 2},
    {52, "VAR_Tp", 2},
    {54, "VAR_Op", 2},
    {56, "VAR_Cp", 2},
    {58, "EFpF_SET_VAR_E", 4},
    {62, "EVpV_SET_VAR_E", 4},
    {66, "EQpQ_SET_VAR_E", 4},
    {70, "ETpT_SET_VAR_E", 4},
    {74, "EOpO_SET_VAR_E", 4},
    {78, "ECpC_SET_VAR_E", 4},
    {82, "FpF_LIST_ELEMENT_Fp", 4},
    {86, "OpF_LIST_ELEMENT_Op", 4},
    {90, "F_NEG_F", 2},
    {92, "FF_ADD_F", 4},
    {96, "VV_ADD_V", 4},
    {100, "FF_SUB_F", 4},
    {104, "VV_SUB_V", 4},
    {108, "FF_MUL_F", 4},
    {112, "VF_MUL_V", 4},
    {116, "VQ_MUL_V", 4},
    {120, "QQ_MUL_Q", 4},
    {124, "FF_DIV_F", 4},
    {128, "FF_LT_T", 4},
    {132, "FF_EQL_T", 4},
    {136, "VV_EQL_T", 4},
    {140, "OO_EQL_T", 4},
    {144, "T_NOT_T", 2},
    {146, "TT_AND_T", 4},
    {150, "FFF_JOIN_V", 6},
    {156, "V_SPLIT_FFF", 6},
    {162, "FFF_EULER_Q", 6},
    {168, "FF_RANDOM_F", 4},
    {172, "FF_MOD_F", 4},
    {176, "FF_MIN_F", 4},
    {180, "FF_MAX_F", 4},
    {184, "F_ROUND_F", 2},
    {186, "F_FLOOR_F", 2},
    {188, "F_CEIL_F", 2},
    {190, "VV_DIST_F", 4},
    {194, "QQF_LERP_Q", 6},
    {200, "VF_AXIS_ANG_Q", 4},
    {204, "VV_LOOK_ROT_Q", 4},
    {208, "VVVV_LINE_VS_PLANE_V", 8},
    {216, "FF_S2W_VV", 4},
    {220, "SCREEN_SIZE_FF", 4},
    {224, "ACCELEROMETER_V", 4},
    {228, "VV_RAYCAST_TVO", 6},
    {234, "ET_IF_EEE", 4},
    {238, "E_PLAY_EE", 4},
    {242, "E_TOUCH_EFFE", 6},
    {248, "E_SWIPE_EVE", 4},
    {252, "E_WIN_E", 4},
    {256, "E_LOSE_E", 4},
    {260, "EFF_SET_SCORE_E", 4},
    {264, "EFF_SFX_PLAY_FE", 4},
    {268, "EVQF_SET_CAM_E", 6},
    {274, "EVQ_SET_LIT_E", 4},
    {278, "O_GET_POS_VQ", 4},
    {282, "EOVQ_SET_POS_E", 6},
    {288, "O_GET_VEL_VV", 4},
    {292, "EOVV_SET_VEL_E", 6},
    {298, "EOVVV_ADD_FORCE_E", 8},
    {306, "EOT_SET_VISIBLE_E", 4},
    {310, "EOVV_SET_LOCKED_E", 6},
    {316, "EO_CREATE_EO", 4},
    {320, "EO_DESTROY_E", 4},
    {324, "EV_SET_GRAVITY_E", 4},
    {328, "EOF_SET_MASS_E", 4},
    {332, "EOF_SET_FRICTION_E", 4},
    {336, "EOF_SET_BOUNCE_E", 4},
    {340, "EOOV_ADD_CONSTRAINT_EC", 6},
    {346, "ECVV_SET_LIN_LIMITS_E", 6},
    {352, "ECVV_SET_ANG_LIMITS_E", 6},
    {358, "ECVV_SET_LIN_SPRING_E", 6},
    {364, "ECVV_SET_ANG_SPRING_E", 6},
    {370, "ECVV_SET_LIN_MOTOR_E", 6},
    {376, "ECVV_SET_ANG_MOTOR_E", 6},
    {382, "FOLDER_UNKNOWN", 1},
    {383, "SWIPE_CHICK", 1},
    {384, "DIRT_SLAB", 1},
    {385, "STEEL", 1},
    {386, "ARCH", 2},
    {388, "OBSTACLE", 1},
    {389, "GOAL", 1},
    {390, "BUTTON", 1},
    {391, "EFFF_VOLUME_PITCH_E", 6},
    {397, "EF_SFX_STOP_E", 4},
    {401, "EO_COLLISION_EOFVE", 8},
    {409, "E_SCREENSHOT_EE", 4},
    {413, "F_SIN_F", 2},
    {415, "FOLDER_EMPTY", 1},
    {416, "FOLDER_LOCKED", 1},
    {417, "TT_OR_T", 4},
    {421, "TT_EQL_T", 4},
    {425, "BOX", 1},
    {426, "BALL", 1},
    {427, "TILT_BALL", 1},
    {428, "EF_SET_VAR_E", 2},
    {430, "EV_SET_VAR_E", 2},
    {432, "EQ_SET_VAR_E", 2},
    {434, "ET_SET_VAR_E", 2},
    {436, "EO_SET_VAR_E", 2},
    {438, "EC_SET_VAR_E", 2},
    {440, "Q_INV_Q", 2},
    {442, "Q_EULER_FFF", 6},
    {448, "PASS_THROUGH", 1},
    {449, "TRUE_T", 2},
    {451, "FALSE_T", 2},
    {453, "F_COS_F", 2},
    {455, "F_ABS_F", 2},
    {457, "FF_POW_F", 4},
    {461, "VpF_LIST_ELEMENT_Vp", 4},
    {465, "QpF_LIST_ELEMENT_Qp", 4},
    {469, "TpF_LIST_ELEMENT_Tp", 4},
    {473, "CpF_LIST_ELEMENT_Cp", 4},
    {477, "V_W2S_FF", 4},
    {481, "FF_GT_T", 4},
    {485, "EF_RANDOM_SEED_E", 4},
    {489, "O_GET_SIZE_VV", 4},
    {493, "DIRT_B", 1},
    {494, "FLOWERS", 1},
    {495, "FOLIAGE", 1},
    {496, "FOLIAGE_B", 1},
    {497, "FOLIAGE_TOP", 1},
    {498, "FOLIAGE_BOT", 1},
    {499, "FOLIAGE_SLAB", 1},
    {500, "SHRUB", 1},
    {501, "STONE", 1},
    {502, "STONE_B", 1},
    {503, "STONE_TOP", 1},
    {504, "STONE_BOT", 1},
    {505, "STONE_SLAB", 1},
    {506, "STONE_PILLAR", 1},
    {507, "STONE_LOWER", 1},
    {508, "WOOD_LOWER_X", 1},
    {509, "WOOD_LOWER_Z", 1},
    {510, "WOOD_UPPER_X", 1},
    {511, "WOOD_UPPER_Z", 1},
    {512, "STICK_X", 1},
    {513, "STICK_Y", 1},
    {514, "STICK_Z", 1},
    {515, "STICK_NE", 1},
    {516, "STICK_NW", 1},
    {517, "STICK_SW", 1},
    {518, "STICK_SE", 1},
    {519, "STICK_UE", 1},
    {520, "STICK_UN", 1},
    {521, "STICK_UW", 1},
    {522, "STICK_US", 1},
    {523, "STICK_DE", 1},
    {524, "STICK_DN", 1},
    {525, "STICK_DW", 1},
    {526, "STICK_DS", 1},
    {527, "MOTOR_X", 1},
    {528, "MOTOR_Y", 1},
    {529, "MOTOR_Z", 1},
    {530, "SLIDER_X", 1},
    {531, "SLIDER_Y", 1},
    {532, "SLIDER_Z", 1},
    {533, "BUTTON_B", 1},
    {534, "WHEEL", 1},
    {535, "DASH_CAT", 1},
    {536, "MARKER", 1},
    {537, "DINO", 1},
    {538, "DINO_RED", 1},
    {539, "BUTTERFLY", 1},
    {540, "CAMERA_ORBIT", 4},
    {544, "SLIDER", 1},
    {545, "SCRIPT", 1},
    {546, "SPHERE", 1},
    {547, "SLATE", 1},
    {548, "SLATE_B", 1},
    {549, "SLATE_NE", 1},
    {550, "SLATE_NW", 1},
    {551, "SLATE_SE", 1},
    {552, "SLATE_SW", 1},
    {553, "SLATE_TOP", 1},
    {554, "SLATE_BOT", 1},
    {555, "PARTICLE", 1},
    {556, "EFp_INC_VAR_E", 2},
    {558, "EFp_DEC_VAR_E", 2},
    {560, "EFF_LOOP_EFE", 4},
    {564, "FRAME_F", 2},
    {566, "E_LATE_UPDATE_EE", 4},
    {570, "VV_DOT_F", 4},
    {574, "VV_CROSS_V", 4},
    {578, "V_NORMALIZE_V", 2},
    {580, "FF_LOG_F", 4},
    {584, "EFpO_MENU_ITEM_E", 4},
    {588, "E_BUT_SENSOR_EE", 4},
    {592, "E_JOY_SENSOR_VE", 4},
    {596, "IO", 1},
};

// Script blocks: id, depth in cells (0: every terminal at the origin), terminals inputs first.
static constexpr TerminalRow TERMINAL_ROWS[] = {
    {9, 0, 2, {{1, 3, "L"}, {0, 2, "R"}}},
    {10, 0, 9, {{1, 6, "In 1"}, {1, 6, "In 2"}, {1, 6, "In 3"}, {1, 6, "In 4"}, {1, 6, "In 5"}, {1, 6, "In 6"}, {1, 6, "In 7"}, {1, 6, "In 8"}, {0, 6, "Out"}}},
    {11, 0, 9, {{1, 6, "In"}, {0, 6, "Out 1"}, {0, 6, "Out 2"}, {0, 6, "Out 3"}, {0, 6, "Out 4"}, {0, 6, "Out 5"}, {0, 6, "Out 6"}, {0, 6, "Out 7"}, {0, 6, "Out 8"}}},
    {12, 0, 9, {{1, 1, "In 1"}, {1, 1, "In 2"}, {1, 1, "In 3"}, {1, 1, "In 4"}, {1, 1, "In 5"}, {1, 1, "In 6"}, {1, 1, "In 7"}, {1, 1, "In 8"}, {0, 1, "Out"}}},
    {13, 0, 9, {{1, 1, "In"}, {0, 1, "Out 1"}, {0, 1, "Out 2"}, {0, 1, "Out 3"}, {0, 1, "Out 4"}, {0, 1, "Out 5"}, {0, 1, "Out 6"}, {0, 1, "Out 7"}, {0, 1, "Out 8"}}},
    {14, 0, 1, {{0, 10, "Object"}}},
    {16, 2, 3, {{1, 1, "Before"}, {1, 2, "Number"}, {0, 1, "After"}}},
    {20, 2, 3, {{1, 1, "Before"}, {1, 4, "Vector"}, {0, 1, "After"}}},
    {24, 2, 3, {{1, 1, "Before"}, {1, 6, "Rotation"}, {0, 1, "After"}}},
    {28, 2, 3, {{1, 1, "Before"}, {1, 8, "Truth"}, {0, 1, "After"}}},
    {32, 2, 3, {{1, 1, "Before"}, {1, 10, "Object"}, {0, 1, "After"}}},
    {36, 1, 1, {{0, 2, "Number"}}},
    {38, 2, 1, {{0, 4, "Vector"}}},
    {42, 2, 1, {{0, 6, "Rotation"}}},
    {46, 1, 1, {{0, 3, "Number"}}},
    {48, 1, 1, {{0, 5, "Vector"}}},
    {50, 1, 1, {{0, 7, "Rotation"}}},
    {52, 1, 1, {{0, 9, "Truth"}}},
    {54, 1, 1, {{0, 11, "Object"}}},
    {56, 1, 1, {{0, 13, "Constraint"}}},
    {58, 2, 4, {{1, 1, "Before"}, {1, 3, "Variable"}, {1, 2, "Value"}, {0, 1, "After"}}},
    {62, 2, 4, {{1, 1, "Before"}, {1, 5, "Variable"}, {1, 4, "Value"}, {0, 1, "After"}}},
    {66, 2, 4, {{1, 1, "Before"}, {1, 7, "Variable"}, {1, 6, "Value"}, {0, 1, "After"}}},
    {70, 2, 4, {{1, 1, "Before"}, {1, 9, "Variable"}, {1, 8, "Value"}, {0, 1, "After"}}},
    {74, 2, 4, {{1, 1, "Before"}, {1, 11, "Variable"}, {1, 10, "Value"}, {0, 1, "After"}}},
    {78, 2, 4, {{1, 1, "Before"}, {1, 13, "Variable"}, {1, 12, "Value"}, {0, 1, "After"}}},
    {82, 2, 3, {{1, 3, "Variable"}, {1, 2, "Index"}, {0, 3, "Element"}}},
    {86, 2, 3, {{1, 11, "Variable"}, {1, 2, "Index"}, {0, 11, "Element"}}},
    {90, 1, 2, {{1, 2, "Num"}, {0, 2, "-Num"}}},
    {92, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 2, "Num1 + Num2"}}},
    {96, 2, 3, {{1, 4, "Vec1"}, {1, 4, "Vec2"}, {0, 4, "Vec1 + Vec2"}}},
    {100, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 2, "Num1 - Num2"}}},
    {104, 2, 3, {{1, 4, "Vec1"}, {1, 4, "Vec2"}, {0, 4, "Vec1 - Vec2"}}},
    {108, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 2, "Num1 * Num2"}}},
    {112, 2, 3, {{1, 4, "Vec"}, {1, 2, "Num"}, {0, 4, "Vec * Num"}}},
    {116, 2, 3, {{1, 4, "Vec"}, {1, 6, "Rot"}, {0, 4, "Rot * Vec"}}},
    {120, 2, 3, {{1, 6, "Rot1"}, {1, 6, "Rot2"}, {0, 6, "Rot1 * Rot2"}}},
    {124, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 2, "Num1 / Num2"}}},
    {128, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 8, "Num1 < Num2"}}},
    {132, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 8, "Num1 = Num2"}}},
    {136, 2, 3, {{1, 4, "Vec1"}, {1, 4, "Vec2"}, {0, 8, "Vec1 = Vec2"}}},
    {140, 2, 3, {{1, 10, "Obj1"}, {1, 10, "Obj2"}, {0, 8, "Obj1 = Obj2"}}},
    {144, 1, 2, {{1, 8, "Tru"}, {0, 8, "Not Tru"}}},
    {146, 2, 3, {{1, 8, "Tru1"}, {1, 8, "Tru2"}, {0, 8, "Tru1 & Tru2"}}},
    {150, 3, 4, {{1, 2, "X"}, {1, 2, "Y"}, {1, 2, "Z"}, {0, 4, "Vector"}}},
    {156, 3, 4, {{1, 4, "Vector"}, {0, 2, "X"}, {0, 2, "Y"}, {0, 2, "Z"}}},
    {162, 3, 4, {{1, 2, "X angle"}, {1, 2, "Y angle"}, {1, 2, "Z angle"}, {0, 6, "Rotation"}}},
    {168, 2, 3, {{1, 2, "Min"}, {1, 2, "Max"}, {0, 2, "Random"}}},
    {172, 2, 3, {{1, 2, "a"}, {1, 2, "b"}, {0, 2, "mod(a,b)"}}},
    {176, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 2, "Smaller Num"}}},
    {180, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 2, "Bigger Num"}}},
    {184, 1, 2, {{1, 2, "Number"}, {0, 2, "Rounded"}}},
    {186, 1, 2, {{1, 2, "Number"}, {0, 2, "Floor"}}},
    {188, 1, 2, {{1, 2, "Number"}, {0, 2, "Ceiling"}}},
    {190, 2, 3, {{1, 4, "Vector"}, {1, 4, "Vector"}, {0, 2, "Distance"}}},
    {194, 3, 4, {{1, 6, "From"}, {1, 6, "To"}, {1, 2, "Amount"}, {0, 6, "Rotation"}}},
    {200, 2, 3, {{1, 4, "Axis"}, {1, 2, "Angle"}, {0, 6, "Rotation"}}},
    {204, 2, 3, {{1, 4, "Direction"}, {1, 4, "Up"}, {0, 6, "Rotation"}}},
    {208, 4, 5, {{1, 4, "Line From"}, {1, 4, "Line To"}, {1, 4, "Plane Point"}, {1, 4, "Plane Normal"}, {0, 4, "Intersection"}}},
    {216, 2, 4, {{1, 2, "Screen X"}, {1, 2, "Screen Y"}, {0, 4, "World Near"}, {0, 4, "World Far"}}},
    {220, 2, 2, {{0, 2, "Width"}, {0, 2, "Height"}}},
    {224, 2, 1, {{0, 4, "Direction"}}},
    {228, 3, 5, {{1, 4, "From"}, {1, 4, "To"}, {0, 8, "Hit?"}, {0, 4, "Hit Pos"}, {0, 10, "Hit Obj"}}},
    {234, 2, 5, {{1, 1, "Before"}, {1, 8, "Condition"}, {0, 1, "True"}, {0, 1, "False"}, {0, 1, "After"}}},
    {238, 2, 3, {{1, 1, "Before"}, {0, 1, "On Play"}, {0, 1, "After"}}},
    {242, 3, 5, {{1, 1, "Before"}, {0, 1, "Touched"}, {0, 2, "Screen X"}, {0, 2, "Screen Y"}, {0, 1, "After"}}},
    {248, 2, 4, {{1, 1, "Before"}, {0, 1, "Swiped"}, {0, 4, "Direction"}, {0, 1, "After"}}},
    {252, 2, 2, {{1, 1, "Before"}, {0, 1, "After"}}},
    {256, 2, 2, {{1, 1, "Before"}, {0, 1, "After"}}},
    {260, 2, 4, {{1, 1, "Before"}, {1, 2, "Score"}, {1, 2, "Coins"}, {0, 1, "After"}}},
    {264, 2, 5, {{1, 1, "Before"}, {1, 2, "Volume"}, {1, 2, "Pitch"}, {0, 2, "Channel"}, {0, 1, "After"}}},
    {268, 3, 5, {{1, 1, "Before"}, {1, 4, "Position"}, {1, 6, "Rotation"}, {1, 2, "Range"}, {0, 1, "After"}}},
    {274, 2, 4, {{1, 1, "Before"}, {1, 4, "Position"}, {1, 6, "Rotation"}, {0, 1, "After"}}},
    {278, 2, 3, {{1, 10, "Object"}, {0, 4, "Position"}, {0, 6, "Rotation"}}},
    {282, 3, 5, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 4, "Position"}, {1, 6, "Rotation"}, {0, 1, "After"}}},
    {288, 2, 3, {{1, 10, "Object"}, {0, 4, "Velocity"}, {0, 4, "Spin"}}},
    {292, 3, 5, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 4, "Velocity"}, {1, 4, "Spin"}, {0, 1, "After"}}},
    {298, 4, 6, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 4, "Force"}, {1, 4, "Apply at"}, {1, 4, "Torque"}, {0, 1, "After"}}},
    {306, 2, 4, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 8, "Visible"}, {0, 1, "After"}}},
    {310, 3, 5, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 4, "Position"}, {1, 4, "Rotation"}, {0, 1, "After"}}},
    {316, 2, 4, {{1, 1, "Before"}, {1, 10, "Original"}, {0, 10, "Copy"}, {0, 1, "After"}}},
    {320, 2, 3, {{1, 1, "Before"}, {1, 10, "Object"}, {0, 1, "After"}}},
    {324, 2, 3, {{1, 1, "Before"}, {1, 4, "Gravity"}, {0, 1, "After"}}},
    {328, 2, 4, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 2, "Mass"}, {0, 1, "After"}}},
    {332, 2, 4, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 2, "Friction"}, {0, 1, "After"}}},
    {336, 2, 4, {{1, 1, "Before"}, {1, 10, "Object"}, {1, 2, "Bounciness"}, {0, 1, "After"}}},
    {340, 3, 6, {{1, 1, "Before"}, {1, 10, "Base"}, {1, 10, "Part"}, {1, 4, "Pivot"}, {0, 12, "Constraint"}, {0, 1, "After"}}},
    {346, 3, 5, {{1, 1, "Before"}, {1, 12, "Constraint"}, {1, 4, "Lower"}, {1, 4, "Upper"}, {0, 1, "After"}}},
    {352, 3, 5, {{1, 1, "Before"}, {1, 12, "Constraint"}, {1, 4, "Lower"}, {1, 4, "Upper"}, {0, 1, "After"}}},
    {358, 3, 5, {{1, 1, "Before"}, {1, 12, "Constraint"}, {1, 4, "Stiffness"}, {1, 4, "Damping"}, {0, 1, "After"}}},
    {364, 3, 5, {{1, 1, "Before"}, {1, 12, "Constraint"}, {1, 4, "Stiffness"}, {1, 4, "Damping"}, {0, 1, "After"}}},
    {370, 3, 5, {{1, 1, "Before"}, {1, 12, "Constraint"}, {1, 4, "Speed"}, {1, 4, "Force"}, {0, 1, "After"}}},
    {376, 3, 5, {{1, 1, "Before"}, {1, 12, "Constraint"}, {1, 4, "Speed"}, {1, 4, "Force"}, {0, 1, "After"}}},
    {391, 3, 5, {{1, 1, "Before"}, {1, 2, "Channel"}, {1, 2, "Volume"}, {1, 2, "Pitch"}, {0, 1, "After"}}},
    {397, 2, 3, {{1, 1, "Before"}, {1, 2, "Channel"}, {0, 1, "After"}}},
    {401, 4, 7, {{1, 1, "Before"}, {1, 10, "1st Object"}, {0, 1, "Collided"}, {0, 10, "2nd Object"}, {0, 2, "Impulse"}, {0, 4, "Normal"}, {0, 1, "After"}}},
    {409, 2, 3, {{1, 1, "Before"}, {0, 1, "On Screenshot"}, {0, 1, "After"}}},
    {413, 1, 2, {{1, 2, "Num"}, {0, 2, "Sin(Num)"}}},
    {417, 2, 3, {{1, 8, "Tru1"}, {1, 8, "Tru2"}, {0, 8, "Tru1 | Tru2"}}},
    {421, 2, 3, {{1, 8, "Tru1"}, {1, 8, "Tru2"}, {0, 8, "Tru1 = Tru2"}}},
    {428, 1, 3, {{1, 1, "Before"}, {1, 2, "Value"}, {0, 1, "After"}}},
    {430, 1, 3, {{1, 1, "Before"}, {1, 4, "Value"}, {0, 1, "After"}}},
    {432, 1, 3, {{1, 1, "Before"}, {1, 6, "Value"}, {0, 1, "After"}}},
    {434, 1, 3, {{1, 1, "Before"}, {1, 8, "Value"}, {0, 1, "After"}}},
    {436, 1, 3, {{1, 1, "Before"}, {1, 10, "Value"}, {0, 1, "After"}}},
    {438, 1, 3, {{1, 1, "Before"}, {1, 12, "Value"}, {0, 1, "After"}}},
    {440, 1, 2, {{1, 6, "Rot"}, {0, 6, "Rot Inverse"}}},
    {442, 3, 4, {{1, 6, "Rotation"}, {0, 2, "X angle"}, {0, 2, "Y angle"}, {0, 2, "Z angle"}}},
    {449, 1, 1, {{0, 8, "True"}}},
    {451, 1, 1, {{0, 8, "False"}}},
    {453, 1, 2, {{1, 2, "Num"}, {0, 2, "Cos(Num)"}}},
    {455, 1, 2, {{1, 2, "Num"}, {0, 2, "|Num|"}}},
    {457, 2, 3, {{1, 2, "Base"}, {1, 2, "Exponent"}, {0, 2, "Base ^ Exponent"}}},
    {461, 2, 3, {{1, 5, "Variable"}, {1, 2, "Index"}, {0, 5, "Element"}}},
    {465, 2, 3, {{1, 7, "Variable"}, {1, 2, "Index"}, {0, 7, "Element"}}},
    {469, 2, 3, {{1, 9, "Variable"}, {1, 2, "Index"}, {0, 9, "Element"}}},
    {473, 2, 3, {{1, 13, "Variable"}, {1, 2, "Index"}, {0, 13, "Element"}}},
    {477, 2, 3, {{1, 4, "World Pos"}, {0, 2, "Screen X"}, {0, 2, "Screen Y"}}},
    {481, 2, 3, {{1, 2, "Num1"}, {1, 2, "Num2"}, {0, 8, "Num1 > Num2"}}},
    {485, 2, 3, {{1, 1, "Before"}, {1, 2, "Seed"}, {0, 1, "After"}}},
    {489, 2, 3, {{1, 10, "Object"}, {0, 4, "Min"}, {0, 4, "Max"}}},
    {556, 1, 3, {{1, 1, "Before"}, {1, 3, "Variable"}, {0, 1, "After"}}},
    {558, 1, 3, {{1, 1, "Before"}, {1, 3, "Variable"}, {0, 1, "After"}}},
    {560, 2, 6, {{1, 1, "Before"}, {1, 2, "Start"}, {1, 2, "Stop"}, {0, 1, "Do"}, {0, 2, "Counter"}, {0, 1, "After"}}},
    {564, 1, 1, {{0, 2, "Counter"}}},
    {566, 2, 3, {{1, 1, "Before"}, {0, 1, "After Physics"}, {0, 1, "After"}}},
    {570, 2, 3, {{1, 4, "Vector"}, {1, 4, "Vector"}, {0, 2, "Dot Product"}}},
    {574, 2, 3, {{1, 4, "Vector"}, {1, 4, "Vector"}, {0, 4, "Cross Product"}}},
    {578, 1, 2, {{1, 4, "Vector"}, {0, 4, "Normalized"}}},
    {580, 2, 3, {{1, 2, "Number"}, {1, 2, "Base"}, {0, 2, "Logarithm"}}},
    {584, 2, 4, {{1, 1, "Before"}, {1, 3, "Variable"}, {1, 10, "Picture"}, {0, 1, "After"}}},
    {588, 2, 3, {{1, 1, "Before"}, {0, 1, "Button"}, {0, 1, "After"}}},
    {592, 2, 3, {{1, 1, "Before"}, {0, 4, "Joy Dir"}, {0, 1, "After"}}},
    {596, 0, 1, {{0, 6, "IO"}}},
};

// Wraps the flag array so that a constexpr function can build and return it by value.
struct ScriptBlockSet {
    uint8_t flag[FIRST_OWN_BLOCK_ID];
};

// Sets the flag of each id listed in TERMINAL_ROWS. An id at or past FIRST_OWN_BLOCK_ID would
// index out of bounds during constant evaluation, which the compiler rejects.
constexpr ScriptBlockSet script_block_set() {
    ScriptBlockSet set{};
    for (const TerminalRow &row : TERMINAL_ROWS) set.flag[row.id] = 1;
    return set;
}

// Fixed when the program is built, so that any thread may read it at any time.
constexpr ScriptBlockSet SCRIPT_BLOCKS = script_block_set();

}  // namespace

// Number of catalogue entries, not of ids: multi-cell blocks take one entry each.
enum { CATALOG_BLOCK_COUNT = sizeof CATALOG_BLOCKS / sizeof CATALOG_BLOCKS[0] };
static_assert(CATALOG_BLOCK_COUNT == 218, "218 built-in blocks");
// Ties the terminal table's length to the count declared in the catalogue header.
static_assert(sizeof TERMINAL_ROWS / sizeof TERMINAL_ROWS[0] == CATALOG_SCRIPT_BLOCKS, "134 script blocks");

CatalogTerminals catalog_terminals;
uint8_t script_block_flags[FIRST_OWN_BLOCK_ID];

// Default-setting count per catalogue id, set only by set_defaults and cleared by free_defaults.
static uint8_t setting_counts[FIRST_OWN_BLOCK_ID];
// Default-setting arrays, allocated on the first catalog_set_default for an id; a null entry means
// the id has no defaults, whatever its count.
static BlockSetting *setting_arrays[FIRST_OWN_BLOCK_ID];
// Maps every id covered by a block, not just its first, to the block's entry, so that any cell of
// a multi-cell block finds its block.
static int16_t block_of_id[FIRST_OWN_BLOCK_ID];  // index into CATALOG_BLOCKS
// Model name per id: a block's first cell gets the plain name and each later cell gets the name
// with its cell number appended.
static char model_names[FIRST_OWN_BLOCK_ID][32];
static int tables_ready;

// Fills block_of_id and model_names once; every query that needs them calls this first, and
// tables_ready makes the later calls return at once.
static void build_name_table() {
    if (tables_ready) return;
    for (int b = 0; b < CATALOG_BLOCK_COUNT; b++) {
        const CatalogBlock *cb = &CATALOG_BLOCKS[b];
        for (int c = 0; c < cb->cells; c++) {
            block_of_id[cb->first + c] = (int16_t)b;
            // For VECTOR_V (first 38, 4 cells) this gives ids 38 to 41 the names VECTOR_V,
            // VECTOR_V1, VECTOR_V2 and VECTOR_V3.
            if (c == 0) snprintf(model_names[cb->first], sizeof model_names[0], "%s", cb->name);
            else snprintf(model_names[cb->first + c], sizeof model_names[0], "%s%d", cb->name, c);
        }
    }
    tables_ready = 1;
}

// Null for ids outside the catalogue range, including every own type at or past
// FIRST_OWN_BLOCK_ID.
const char *catalog_model_name(int id) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID) return nullptr;
    build_name_table();
    return model_names[id];
}

// Non-zero only for a block's first id. For id 39, the entry is VECTOR_V with first 38; 38 differs
// from 39, so the result is 0, while id 38 gives 4.
int catalog_cell_count(int id) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID) return 0;
    build_name_table();
    const CatalogBlock *cb = &CATALOG_BLOCKS[block_of_id[id]];
    return cb->first == id ? cb->cells : 0;
}

// Maps any cell to its block's first id, e.g. 40 to 38; -1 outside the catalogue range.
int catalog_block_first_id(int id) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID) return -1;
    build_name_table();
    return CATALOG_BLOCKS[block_of_id[id]].first;
}

// Reads the compile-time flags directly, so it does not need build_name_table or
// catalog_build_terminals to have run.
int catalog_is_script_block(int id) { return id >= 0 && id < FIRST_OWN_BLOCK_ID && SCRIPT_BLOCKS.flag[id]; }

// Linear scan of TERMINAL_ROWS. It returns 0 both for non-script ids and for rows whose depth is
// 0, such as id 9.
int catalog_script_depth(int id) {
    for (const TerminalRow &row : TERMINAL_ROWS)
        if (row.id == id) return row.depth;
    return 0;
}

// Lays out terminal positions from each row's depth d. Depth 0 puts every terminal at the origin.
// An input named exactly "Before" with wire type 1 goes to (3,1,8d-2), and an output "After" with
// wire 1 goes to (3,1,0). Any other input sits at x=0 and any other output at x=14, at z =
// 8(d-1-k)+3, where k counts that side's earlier terminals. For id 58 (d=2): Before at z 14,
// Variable at z 11, Value at z 3, After at z 0.
void catalog_build_terminals() {
    // Clears counts and positions for every id, so ids without a row keep a terminal count of 0.
    memset(&catalog_terminals, 0, sizeof catalog_terminals);
    memcpy(script_block_flags, SCRIPT_BLOCKS.flag, sizeof script_block_flags);
    for (const TerminalRow &row : TERMINAL_ROWS) {
        int id = row.id, d = row.depth;
        catalog_terminals.count[id] = row.count;
        int in_k = 0, out_k = 0;
        for (int i = 0; i < row.count; i++) {
            const Terminal &t = row.terms[i];
            int16_t *p = catalog_terminals.position[id][i];
            if (d == 0) {
                p[0] = p[1] = p[2] = 0;
            } else if (t.input && t.wire == 1 && !strcmp(t.name, "Before")) {
                p[0] = 3, p[1] = 1, p[2] = (int16_t)(8 * d - 2);
            } else if (!t.input && t.wire == 1 && !strcmp(t.name, "After")) {
                // Only these exact names take the centre column. Wire-1 terminals with other
                // names, such as id 234's "True" and "False", fall through to the side columns at
                // z 11 and 3.
                p[0] = 3, p[1] = 1, p[2] = 0;
            } else if (t.input) {
                p[0] = 0, p[1] = 1, p[2] = (int16_t)(8 * (d - 1 - in_k++) + 3);
            } else {
                p[0] = 14, p[1] = 1, p[2] = (int16_t)(8 * (d - 1 - out_k++) + 3);
            }
            catalog_terminals.wire_type[id][i] = t.wire;
            catalog_terminals.direction[id][i] = t.input;
            // Names are cut to 15 characters plus the terminator.
            snprintf(catalog_terminals.name[id][i], 16, "%s", t.name);
        }
    }
}

// Writes one default setting. Calls for ids outside the catalogue, or for an index at or past
// setting_counts[id], are ignored, so counts must be set first. The whole array for the id is
// allocated on its first write.
void catalog_set_default(int id, int index, int value_type, int integer, const char *text, float number,
                         float x, float y, float z) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID || index < 0 || index >= setting_counts[id]) return;
    if (!setting_arrays[id]) setting_arrays[id] = (BlockSetting *)calloc(setting_counts[id], sizeof(BlockSetting));
    BlockSetting *s = &setting_arrays[id][index];
    // Clears position and value, so a default always has position (0,0,0) and unused value bytes
    // stay zero.
    memset(s, 0, sizeof *s);
    s->index = (uint8_t)index;
    s->type = (uint8_t)value_type;
    switch (value_type) {
    case SETTING_U8: s->value.u8 = (uint8_t)integer; break;
    case SETTING_U16: s->value.u16 = (uint16_t)integer; break;
    case SETTING_I32: s->value.i32 = integer; break;
    case SETTING_F32: s->value.f32 = number; break;
    case SETTING_VEC3:
        s->value.vec3[0] = x, s->value.vec3[1] = y, s->value.vec3[2] = z;
        break;
    // Every type not handled above, SETTING_STRING included, stores text truncated to 15
    // characters; a null text stores an empty string.
    default: snprintf(s->value.text, 16, "%s", text ? text : ""); break;
    }
}

int catalog_setting_count(int id) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID) return 0;
    // An id whose count was set but which never received a default still reports 0.
    return setting_arrays[id] ? setting_counts[id] : 0;
}

// Null for out-of-range ids or indices, or when the id has no default array.
const BlockSetting *catalog_setting(int id, int i) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID || !setting_arrays[id] || i < 0 || i >= setting_counts[id]) return nullptr;
    return &setting_arrays[id][i];
}

// Returns the first terminal whose position matches exactly. For depth-0 blocks, where every
// terminal sits at the origin, a search at the origin always returns 0; for id 10 that is "In 1".
int catalog_find_terminal(int id, const int16_t position[3]) {
    if (id < 0 || id >= FIRST_OWN_BLOCK_ID) return -1;
    for (int i = 0; i < catalog_terminals.count[id]; i++) {
        const int16_t *p = catalog_terminals.position[id][i];
        if (p[0] == position[0] && p[1] == position[1] && p[2] == position[2]) return i;
    }
    return -1;
}

// Also zeroes the counts, so later catalog_set_default calls are ignored until set_defaults sets
// them again.
static void free_defaults() {
    for (int id = 0; id < FIRST_OWN_BLOCK_ID; id++) {
        free(setting_arrays[id]);
        setting_arrays[id] = nullptr;
        setting_counts[id] = 0;
    }
}

// Order matters: free_defaults clears the counts, the table below sets them, and only then do the
// catalog_set_default calls pass their index check.
static void set_defaults() {
    free_defaults();
    static const struct {
        int16_t id;
        uint8_t count;
    } counts[] = {{15, 1}, {36, 1}, {38, 1}, {42, 1}, {46, 1}, {428, 1}, {48, 1}, {430, 1}, {50, 1}, {432, 1},
                  {52, 1}, {434, 1}, {54, 1}, {436, 1}, {56, 1}, {438, 1}, {242, 2}, {252, 1}, {256, 1}, {260, 1},
                  {264, 2}, {268, 1}, {584, 3}, {588, 1}, {592, 1}};
    for (const auto &c : counts) setting_counts[c.id] = c.count;
    catalog_set_default(15, 0, SETTING_STRING, 0, "Note", 0, 0, 0, 0);
    catalog_set_default(36, 0, SETTING_F32, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(38, 0, SETTING_VEC3, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(42, 0, SETTING_VEC3, 0, nullptr, 0, 0, 0, 0);
    static const struct {
        int16_t var, set;
        const char *text;
    } vars[] = {{46, 428, "Num"}, {48, 430, "Vec"}, {50, 432, "Rot"}, {52, 434, "Tru"}, {54, 436, "Obj"}, {56, 438, "Con"}};
    // A variable block and its matching set-variable block share a default name, e.g. 46 and 428
    // both start as "Num".
    for (const auto &v : vars) {
        catalog_set_default(v.var, 0, SETTING_STRING, 0, v.text, 0, 0, 0, 0);
        catalog_set_default(v.set, 0, SETTING_STRING, 0, v.text, 0, 0, 0, 0);
    }
    catalog_set_default(242, 0, SETTING_U8, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(242, 1, SETTING_U8, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(252, 0, SETTING_U8, 1, nullptr, 0, 0, 0, 0);
    catalog_set_default(256, 0, SETTING_U8, 1, nullptr, 0, 0, 0, 0);
    catalog_set_default(CATALOG_SET_SCORE_ID, 0, SETTING_U8, CATALOG_SET_SCORE_KIND, nullptr, 0, 0, 0, 0);
    catalog_set_default(264, 0, SETTING_U8, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(264, 1, SETTING_U16, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(268, 0, SETTING_U8, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(584, 0, SETTING_STRING, 0, "Name", 0, 0, 0, 0);
    catalog_set_default(584, 1, SETTING_U8, 1, nullptr, 0, 0, 0, 0);
    catalog_set_default(584, 2, SETTING_U8, 1, nullptr, 0, 0, 0, 0);
    catalog_set_default(588, 0, SETTING_U8, 0, nullptr, 0, 0, 0, 0);
    catalog_set_default(592, 0, SETTING_U8, 0, nullptr, 0, 0, 0, 0);
}

// Loads one model file and leaves only the block's cells appended to the registry. A path ending
// in a digit returns 0 without reading anything. Errors from reading or applying the file are
// returned unchanged.
int catalog_load_model(const char *path) {
    size_t n = strlen(path);
    if (n && path[n - 1] >= '0' && path[n - 1] <= '9') return 0;
    // The first id the file's types will take; applying the file appends the level here and the
    // block's cells after it.
    int a = block_type_count;
    // A block model is not a game: read and applied without touching game_file_version.
    uint8_t read_error;
    GameFile *file = gamefile_read(ios_bundle_path(path), &read_error);
    if (!file) return read_error;
    int error = gamefile_apply(file);
    if (error) return error;
    // Applying the file added no type at all, so the file is reported unreadable.
    if (block_type_count == a) return GAMEFILE_UNREADABLE;  // not even the level
    // Drop the level and move the block's cells down into its place.
    block_free_type(a);
    int loaded = block_type_count;
    // Moves the block's cells down one slot over the dropped level. For a = 38 and a four-cell
    // block, applying gives count 43; the level at 38 is freed, 39 to 42 move to 38 to 41, and the
    // count becomes 42, which equals first + cells.
    memmove(&block_types[a], &block_types[a + 1], (size_t)(loaded - a - 1) * sizeof(BlockType));
    block_type_count = loaded - 1;
    for (int id = a; id < block_type_count; id++) {
        BlockType *t = &block_types[id];
        // Ids inside the file start with the level at FIRST_OWN_BLOCK_ID, so the file's id
        // FIRST_OWN_BLOCK_ID+1 maps to a. With a = 38, group 598 becomes 38 and group 599 becomes
        // 39; -1 (no group) is left as it is.
        if (t->group_id != -1) t->group_id = (int16_t)(a + t->group_id - (FIRST_OWN_BLOCK_ID + 1));
        if (t->grid) {
            int cells = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
            // Grid entries above FIRST_OWN_BLOCK_ID are the file's own types and are renumbered
            // the same way; entries at or below it are left unchanged.
            for (int c = 0; c < cells; c++)
                if (t->grid[c] > FIRST_OWN_BLOCK_ID) t->grid[c] = (uint16_t)(a + t->grid[c] - (FIRST_OWN_BLOCK_ID + 1));
        }
        t->edit_state = EDIT_STOCK;
    }
    return 0;
}

// Fills the ids of a block whose file was missing or short with empty stock types so that every
// later id keeps its place.
static void pad_types(int until) {
    // Stops early if block_alloc_type returns a negative id. Each padding type gets a zeroed
    // model, which under the VoxelModel layout holds no voxels.
    while (block_type_count < until) {
        int id = block_alloc_type();
        if (id < 0) return;
        block_types[id].edit_state = EDIT_STOCK;
        block_types[id].model = (VoxelModel *)calloc(1, sizeof(VoxelModel));
    }
}

// Runs only on an empty registry and returns 0 without doing anything otherwise. It returns 1 only
// when every model loads with its expected cell count; after a failure it still trims or pads so
// that all later ids stay in place.
int catalog_build() {
    build_name_table();
    if (block_type_count != 0) {
        fprintf(stderr, "catalog: the registry already holds %d types; not building\n", block_type_count);
        return 0;
    }
    // Defaults must exist before models load, since the setting counts and arrays are separate
    // from the loaded types.
    set_defaults();
    int ok = 1;
    for (int b = 0; b < CATALOG_BLOCK_COUNT; b++) {
        const CatalogBlock *cb = &CATALOG_BLOCKS[b];
        char path[64];
        snprintf(path, sizeof path, "blocks/%s", cb->name);
        int error = catalog_load_model(path);
        int expected = cb->first + cb->cells;
        if (error || block_type_count != expected) {
            fprintf(stderr, "catalog: block model \"%s\" %s (%d types where %d were expected)\n", path,
                    error ? "is missing or unreadable" : "has the wrong number of cells",
                    block_type_count - cb->first, (int)cb->cells);
            ok = 0;
            // Removes types past the expected count. Below FIRST_OWN_BLOCK_ID the count is lowered
            // here; for higher ids the loop ends only once block_free_type itself lowers
            // block_type_count to expected.
            while (block_type_count > expected) {
                int last = block_type_count - 1;
                block_free_type(last);
                if (last < FIRST_OWN_BLOCK_ID) block_type_count--;
            }
            pad_types(expected);
        }
    }
    // Meshes every catalogue id except 0 (NONE) first, then uploads the full 2048 by 2048 atlas
    // region once, after all meshes are built.
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) blockmesh_build_type(id, 0);
    render_update_atlas(0, 0, 2048, 2048, nullptr);
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) block_types[id].object_count = (int16_t)voxel_group_objects(id);
    // Must run before the loop below, which reads script_block_flags and catalog_terminals as
    // filled here.
    catalog_build_terminals();
    for (int id = 1; id < FIRST_OWN_BLOCK_ID; id++) {
        if (!script_block_flags[id]) continue;
        for (int i = 0; i < catalog_terminals.count[id]; i++) {
            BlockSetting s;
            memset(&s, 0, sizeof s);
            memcpy(s.position, catalog_terminals.position[id][i], sizeof s.position);
            s.index = 0;
            // Declaration settings use type wire + 6, so every one is 7 or more. For id 90, input
            // "Num" (wire 2, depth 1, k 0) becomes type 8 at (0,1,3), and output "-Num" becomes
            // type 8 at (14,1,3).
            s.type = (uint8_t)(catalog_terminals.wire_type[id][i] + 6);
            snprintf(s.value.text, 16, "%s", catalog_terminals.name[id][i]);
            block_add_setting(id, &s);
        }
    }
    return ok;
}

// Frees only ids below FIRST_OWN_BLOCK_ID, from the highest down to 0, then releases the default
// arrays and zeroes their counts.
void catalog_free() {
    int n = block_type_count < FIRST_OWN_BLOCK_ID ? block_type_count : FIRST_OWN_BLOCK_ID;
    for (int id = n - 1; id >= 0; id--) block_free_type(id);
    free_defaults();
}
