#include "menus/hud.h"

#include "engine/standin.h"

void hud_draw() {
    standin_called("hud_draw");
}
void hud_draw_reward_icons() {
    standin_called("hud_draw_reward_icons");
}
