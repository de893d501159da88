// Play HUD (stand-in).
#pragma once

void hud_draw();
void hud_draw_reward_icons();
