// The real binary's --edit: a game file opened in the editor, edited by replayed touches and
// saved when the run ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "world/gamefile.h"
#include "world/world_fixture.h"

namespace {

TEST(EditRun, MakeFile) {
    const char *path = getenv("EDIT_RUN_MAKE");
    if (!path) GTEST_SKIP();
    world_fake_catalog();
    int n = getenv("EDIT_RUN_FLOOR") ? 3 : 0;
    int level = world_add_grid_type(n, n ? 1 : 0, n);
    block_types[level].colour = 22;
    if (n) {
        int id = block_alloc_type();
        block_types[id].model = (VoxelModel *)malloc(sizeof(VoxelModel));
        memset(block_types[id].model, 9, sizeof(VoxelModel));
        for (int z = 0; z < n; z++)
            for (int x = 0; x < n; x++) world_set_cell(level, x, 0, z, id);
    }
    ASSERT_GT(gamefile_save_editor(path), 0);
    world_clear_registry();
}

}  // namespace
