#include "engine/render/backdrop.h"

#include "engine/app.h"
#include "engine/render/batch.h"
#include "engine/standin.h"

void backdrop_init() {
    standin_called("backdrop_init");
}
void backdrop_free_all() {
    standin_called("backdrop_free_all");
}
void backdrop_capture() {
    standin_called("backdrop_capture");
}
void backdrop_free_game() {
    standin_called("backdrop_free_game");
}
void backdrop_bind(int slot) {
    standin_called_args("backdrop_bind", slot);
}
// Until the blur lands the band is a plain dark veil.
void backdrop_draw(float y0, float y1, float alpha_top, float alpha_bottom) {
    static const float DARK[3] = {0.1f, 0.1f, 0.12f};
    (void)alpha_bottom;
    render_rect(DARK, 0, y0, screen_width, y1, -98, alpha_top);
}
