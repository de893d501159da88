#include "menus/hud.h"

#include "engine/standin.h"
#include "runtime/script/controls.h"

void hud_draw() {
    standin_called("hud_draw");
    controls_draw();
}
void hud_draw_reward_icons() {
    standin_called("hud_draw_reward_icons");
}
