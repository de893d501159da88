// Per-tick matrices of the level view and the menu (stand-in until the scene module lands).
#pragma once

// 4x4 column-major matrices.
extern float screen_matrix[16];
extern float view_projection[16];
extern float inverse_view_projection[16];

void render_update_matrices(float width, float height);
void render_update_menu_matrices();
