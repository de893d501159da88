// Blocks that span several cells (one type per cell, tied by group_id and placed by
// cell_offset), and the editor's one clipboard with copy, cut and paste of grid cells.
// Grid edits return the shift that every old cell coordinate of the edited grid moved by.
#pragma once
#include <cstdint>

struct BlockSetting;

enum { BLOCK_GROUP_MAX_CELLS = 4 };

struct BlockClipboard {
    uint16_t *grid;  // x + sx * (y + sy * z); null when empty
    int16_t size[3];
    int setting_count;
    BlockSetting *settings;
    int wire_count;
    int16_t (*wire_cells_a)[3];
    int16_t (*wire_cells_b)[3];
    int16_t (*wire_terminals_a)[3];
    int16_t (*wire_terminals_b)[3];
    uint8_t (*wire_inside)[2];  // end A, end B inside the clipboard
    int source_type;            // grid the cut came from; outside wire ends belong to it (-1 none)
};

extern BlockClipboard block_clipboard;

int block_group_cell_count(int type);
void block_group_size(int leader, int16_t out[3]);
void block_update_group_bounds(int type);
int block_voxel_at(int group, const int16_t p[3], uint8_t *colour, uint8_t *region);
// Six planes of sx*sy*sz voxels (index x + sx*(y + sy*z)); the caller frees it. Null for a group
// of more than four cells along an axis.
uint8_t *block_group_voxels(int leader, int16_t size[3]);
void block_set_group_voxels(int leader, const int16_t size[3], const uint8_t *voxels);
void block_normalise_group(int leader);

void block_add_group_cell(const int16_t p[3], const int16_t q[3], int16_t shift[3]);
int block_prune_empty_cells(int cell);

void block_copy_to_clipboard(int type);
void block_cut_selection(int16_t shift[3]);
void block_move_selection();
void block_paste_clipboard(int type, const int16_t pos[3], int16_t shift[3]);
int block_can_paste(int type, const int16_t pos[3]);
// 1 when the clipboard holds the type, or a block whose grid holds it at any depth.
int block_paste_makes_cycle(int type);
void block_prune_clipboard_wires();
void block_clear_clipboard();
void block_clipboard_swap_ids(int a, int b);
