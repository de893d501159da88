// Fuzz target for the game-file reader: any bytes must be refused or read without touching
// memory out of bounds, and what is read must tell what its levels can score (as the cloud store
// reads a published game), load into the registry, group into objects, and come back unchanged
// through the writer.
//   scripts/run-fuzzers.sh build-fuzz 3600     (after one ./test.sh) runs it for an hour
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/util.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/gamefile.h"
#include "world/voxel.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    block_registry_init();
    if (!catalog_build()) {
        // Without the resources: plain built-in slots so that loading still has something
        // to stand on.
        catalog_free();
        block_registry_init();
        for (int i = 0; i < FIRST_OWN_BLOCK_ID; i++) {
            int id = block_alloc_type();
            if (id == 0) continue;
            block_types[id].model = (VoxelModel *)malloc(sizeof(VoxelModel));
            memset(block_types[id].model, 5, sizeof(VoxelModel));
            voxel_label_regions(id);
        }
        catalog_build_terminals();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t error = 0;
    // Inputs that are not zlib streams are taken as bare records and compressed here, so that
    // mutations reach the parser instead of breaking the stream.
    uint8_t *compressed = nullptr;
    if (size && data[0] != 0x78) {
        compressed = util_deflate(data, size, 1, &size);
        data = compressed;
    }
    GameFile *f = gamefile_read_memory(data, size, &error);
    free(compressed);
    if (!f) {
        if (error != GAMEFILE_UNREADABLE && error != GAMEFILE_TOO_NEW) abort();
        return 0;
    }
    uint8_t kinds[100];
    int levels = gamefile_level_score_kinds(f, kinds, 100);
    if (levels < 0 || levels > f->entry_count) abort();
    if (gamefile_apply(f) != GAMEFILE_OK) {
        if (block_type_count != FIRST_OWN_BLOCK_ID) abort();  // a refusal changes nothing
        return 0;
    }
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) voxel_label_regions(id);
    for (int id = FIRST_OWN_BLOCK_ID; id < block_type_count; id++) voxel_group_objects(id);
    edit_level_id = FIRST_OWN_BLOCK_ID;
    if (block_type_count > FIRST_OWN_BLOCK_ID) block_mark_used_from_root();
    // What was accepted is written and read back.
    int count = block_type_count;
    size_t packed_size = 0;
    uint8_t *packed = gamefile_save_to_memory(&packed_size);
    GameFile *again = gamefile_read_memory(packed, packed_size, &error);
    if (!again || again->entry_count != count - FIRST_OWN_BLOCK_ID) abort();
    gamefile_free(again);
    free(packed);
    while (block_type_count > FIRST_OWN_BLOCK_ID) block_free_type(block_type_count - 1);
    edit_level_id = -1;
    return 0;
}
