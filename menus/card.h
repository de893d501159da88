// The level card: a snapshot of the scene taken when the play menu opens, shown on the result
// page as a tilted photo (level ended) or a title card (paused), with its caption, link and score;
// the end-of-level ring; and the level banner that the shared picture carries.
#pragma once
#include <GLES2/gl2.h>

#include <cstdint>

struct PlayMenuPage;

extern int card_kind;  // the page kind the card's link opens: 1 share, 2 scores, 3 shop; -1 none
extern uint8_t card_link_touched;
extern char card_caption[141];
extern char card_text[141];
extern int card_text_length;
extern float card_text_scale;
extern uint8_t *card_pixels;  // 512 x 512 RGBA, top row first; null none
extern GLuint card_texture;

void card_init();
void card_free_snapshot();
void card_close();
void card_prepare();
// Arranges the result page in the room between `top` and `bottom` (screen points) with `lines`
// reward lines: the card as large as fits, beside the lines on a wide screen, under them on a
// tall one. Returns the list offset that puts the first line at the top of the room.
float card_layout(PlayMenuPage *page, float top, float bottom, int lines);
void card_on_tap();
void card_draw_title(const PlayMenuPage *page, float slide);
void card_draw_tip_text(float depth, float top, float height, float alpha);
void card_draw_progress_ring(int total, int remaining);
// Number of ring segments for a countdown at `remaining` of `total` ticks (0 in app state 32).
int card_ring_segments(int total, int remaining);
// Size of the viewfinder frame: min(W, H), zoomed in over the first five ticks of a long countdown.
float card_ring_size(int total, int remaining);
uint8_t *card_render_snapshot(int width, int height);
void card_upload_snapshot();
// The caption tables, for tests: 0 win, 1 other, 2 shop, 3 score; count through *count.
const char *const *card_caption_table(int table, int *count);
