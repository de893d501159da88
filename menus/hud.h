// The play HUD: corner icons, score, progress bar against the best or the battle opponent, coins,
// the level title banner, the photo letterbox and the end ring; then the play menu on top.
#pragma once
#include <cstdint>

extern float hud_alpha;
extern uint8_t hud_title_done;
extern char hud_title[28];
extern int hud_title_length;

// The progress bar's label and fill for a score v (fill before clamping; label empty: no bar).
struct HudProgress {
    char label[64];
    float fill;
};
// score_text_empty: the score's text came out empty. battle: a battle game with its current slot's
// opponent score o, minimum valid score m and the opponent's nickname.
void hud_progress(float v, float best, int score_text_empty, int battle, float o, float m, const char *nick,
                  HudProgress *out);

// Draws the 2D batch in screen points with blending, leaving blending off again.
void hud_flush_blended();
void hud_draw();
void hud_draw_reward_icons();
