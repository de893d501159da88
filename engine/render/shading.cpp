#include "engine/render/shading.h"

#include "engine/standin.h"

float screen_matrix[16];
float view_projection[16];
float inverse_view_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void render_update_matrices(float width, float height) {
    standin_called("render_update_matrices");
}
void render_update_menu_matrices() {
    standin_called("render_update_menu_matrices");
}
