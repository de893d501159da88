// Lays out the menu scene game "games/menu": one level whose connected block groups are the
// scene's 39 objects, numbered by their first cell in grid order (x fastest, then y, then z).
//   0 the level tile slab          1, 2 the You tab's figures
//   3, 4 box and lid of games      5 the placeholder of locked worlds
//   6, 7 box and lid of quest and battle games
//   8, 9 chest and lid of world chests
//   10 walker body, 11 and 12 feet, 13 and 14 lower legs, 15 head, 16 and 17 upper legs
//   18..21 and 24..27 small scenery
//   22, 23 a small and a big pile of coins (the coin store's pictures)
//   28..38 the map's path models: 28 broken bridge, 29 whole
//   bridge, 30..38 islands, on the ground layer from rows 80, 90, 100, 109, ... 172.
// A box's lid fills the hole of its rim one layer up in the grid: drawn at the same position
// both close into one slab, and the lid turns away from it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "world/block.h"
#include "world/gamefile.h"

namespace {

const int SX = 32, SY = 4, SZ = 182;

// Own block types: full cubes of one colour (a voxel byte is a palette entry; family f, row 0).
// COIN is the one striped type: stacked coins, each two voxels high, a gold face over a darker rim.
enum { WHITE, BLUE, GREEN, SAND, WOOD, GOLD, RED, GREY, DARK, ROCK, COIN, BLOCK_COUNT };
const uint8_t COLOURS[BLOCK_COUNT] = {6, 5, 17, 23, 24, 21, 14, 8, 33, 9, 20};
const uint8_t COIN_RIM = 19;

uint16_t grid[SX * SY * SZ];

void die(const std::string &why) {
    fprintf(stderr, "gen_menu: %s\n", why.c_str());
    exit(1);
}

void put(int x, int y, int z, int block) {
    if (x < 0 || y < 0 || z < 0 || x >= SX || y >= SY || z >= SZ) die("a cell lies outside the grid");
    grid[x + SX * (y + SY * z)] = (uint16_t)(FIRST_OWN_BLOCK_ID + 1 + block);
}

void fill(int x0, int y0, int z0, int w, int h, int d, int block) {
    for (int z = z0; z < z0 + d; z++)
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) put(x, y, z, block);
}

// A rim of w x d cells, h high, with a hole of (w - 2) x (d - 2).
void rim(int x0, int y0, int z0, int w, int h, int d, int block) {
    for (int z = z0; z < z0 + d; z++)
        for (int x = x0; x < x0 + w; x++)
            if (x == x0 || x == x0 + w - 1 || z == z0 || z == z0 + d - 1) fill(x, y0, z, 1, h, 1, block);
}

struct Placed {
    const char *name;
    int first;  // cell index of the object's first cell
};
std::vector<Placed> placed;

// Records where an object starts so that the numbering can be checked before writing.
void mark(const char *name, int x, int y, int z) { placed.push_back({name, x + SX * (y + SY * z)}); }

void build() {
    // 0..4 in the first band.
    fill(0, 0, 0, 5, 1, 4, WHITE), mark("tile", 0, 0, 0);
    fill(6, 0, 0, 5, 1, 6, DARK), mark("figure 1", 6, 0, 0);
    fill(12, 0, 0, 5, 1, 6, DARK), mark("figure 2", 12, 0, 0);
    rim(18, 0, 0, 8, 1, 7, WOOD), mark("box", 18, 0, 0);
    fill(19, 1, 1, 6, 1, 5, SAND), mark("lid", 19, 1, 1);
    // 5..9.
    fill(0, 0, 9, 5, 1, 5, GREY), mark("placeholder", 0, 0, 9);
    rim(6, 0, 9, 7, 2, 7, BLUE), mark("quest box", 6, 0, 9);
    fill(7, 2, 10, 5, 2, 5, WHITE), mark("quest lid", 7, 2, 10);
    rim(0, 0, 17, 4, 1, 4, WOOD), mark("chest", 0, 0, 17);
    fill(1, 1, 18, 2, 1, 2, GOLD), mark("chest lid", 1, 1, 18);
    // 10..17: the walker.
    fill(0, 0, 22, 3, 2, 2, RED), mark("body", 0, 0, 22);
    fill(4, 0, 22, 1, 1, 2, DARK), mark("foot 0", 4, 0, 22);
    fill(6, 0, 22, 1, 1, 2, DARK), mark("foot 1", 6, 0, 22);
    fill(8, 0, 22, 1, 2, 1, RED), mark("lower leg 0", 8, 0, 22);
    fill(10, 0, 22, 1, 2, 1, RED), mark("lower leg 1", 10, 0, 22);
    fill(12, 0, 22, 2, 2, 2, WHITE), mark("head", 12, 0, 22);
    fill(15, 0, 22, 1, 2, 1, RED), mark("upper leg 0", 15, 0, 22);
    fill(17, 0, 22, 1, 2, 1, RED), mark("upper leg 1", 17, 0, 22);
    // 18..21: scenery, trees and rocks; 22, 23: the coin piles; 24..27 more scenery a row behind.
    for (int i = 0; i < 10; i++) {
        if (i == 4) {
            // A 3 x 3 layer of coins with one stack on top.
            fill(12, 0, 25, 3, 1, 3, COIN);
            fill(13, 1, 26, 1, 1, 1, COIN);
            mark("small coin pile", 12, 0, 25);
            continue;
        }
        if (i == 5) {
            // Three stepped layers: 5 x 5, 3 x 3 and one stack.
            fill(16, 0, 25, 5, 1, 5, COIN);
            fill(17, 1, 26, 3, 1, 3, COIN);
            fill(18, 2, 27, 1, 1, 1, COIN);
            mark("big coin pile", 16, 0, 25);
            continue;
        }
        int x = 3 * i, z = i < 4 ? 25 : 32;
        if (i % 2 == 0) {
            fill(x, 0, z + 1, 1, 2, 1, WOOD);
            fill(x, 2, z, 2, 1, 2, GREEN);
            fill(x, 0, z, 1, 1, 1, WOOD);  // the trunk's foot, the tree's first cell
            mark("tree", x, 0, z);
        } else {
            fill(x, 0, z, 2, 1, 2, ROCK);
            mark("rock", x, 0, z);
        }
    }
    // 28..38: the path models on the ground layer.
    int row = 80;
    for (int m = 0; m < 11; m++) {
        int w = m < 2 ? 7 : 8, d = m < 2 ? 9 : 8;
        if (m < 2) {
            // A bridge: planks across its length; the broken one has a gap in the middle.
            for (int z = row; z < row + d; z++)
                if (!(m == 0 && z >= row + 3 && z <= row + 5)) fill(1, 0, z, w - 2, 1, 1, WOOD);
            fill(0, 0, row, 1, 1, d, WOOD);
            fill(w - 1, 0, row, 1, 1, d, WOOD);
            mark(m ? "whole bridge" : "broken bridge", 0, 0, row);
        } else {
            fill(0, 0, row, w, 1, d, GREEN);
            // Each island shape differs by a sand corner of its own size.
            int sand = m - 1;
            fill(0, 0, row, sand > w ? w : sand, 1, 1, SAND);
            mark("island", 0, 0, row);
        }
        row += d + 1;
    }
    for (size_t i = 1; i < placed.size(); i++)
        if (placed[i].first <= placed[i - 1].first)
            die(std::string(placed[i].name) + " would be numbered before " + placed[i - 1].name);
    if (placed.size() != 39) die("the scene must hold 39 objects");
}

GameFile *make_file() {
    GameFile *f = (GameFile *)calloc(1, sizeof(GameFile));
    f->title = strdup("Menu");
    f->author = strdup("Blorvex");
    f->description = strdup("The main menu's scene");
    f->id_base = FIRST_OWN_BLOCK_ID;
    f->entry_count = 1 + BLOCK_COUNT;
    f->entries = (GameFileEntry *)calloc(f->entry_count, sizeof(GameFileEntry));
    GameFileEntry *level = &f->entries[0];
    level->has_kind = 1;
    level->kind = BLOCK_KIND_LEVEL;
    level->has_name = 1;
    level->name = strdup("Menu");
    level->group_id = -1;
    level->has_grid = 1;
    level->grid_size[0] = SX, level->grid_size[1] = SY, level->grid_size[2] = SZ;
    level->grid = (uint16_t *)malloc(sizeof grid);
    memcpy(level->grid, grid, sizeof grid);
    for (int b = 0; b < BLOCK_COUNT; b++) {
        GameFileEntry *e = &f->entries[1 + b];
        e->group_id = -1;
        e->has_model = 1;
        e->model = (uint8_t *)malloc(3072);
        memset(e->model, COLOURS[b], 3072);
        if (b == COIN)
            for (int face = 0; face < 6; face++)
                for (int v = 0; v < 512; v++)
                    if ((v / 8) % 8 % 2 == 0) e->model[face * 512 + v] = COIN_RIM;  // even voxel rows (y)
    }
    return f;
}

void make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: gen_menu ASSETS_DIR [SOURCES_DIR]\n");
        return 2;
    }
    build();
    std::string folder = std::string(argv[1]) + "/games";
    make_dirs(folder);
    std::string path = folder + "/menu";
    GameFile *f = make_file();
    if (gamefile_write(path.c_str(), f) <= 0) die("cannot write " + path);
    return 0;
}
