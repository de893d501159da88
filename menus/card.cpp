#include "menus/card.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/batch.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/frame.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/render.h"
#include "engine/render/shading.h"
#include "engine/util.h"
#include "menus/card_face.h"
#include "menus/hud.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/reward.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/leaderboard.h"
#include "runtime/script/shop.h"
#include "world/block.h"
#include "world/library.h"

int card_kind = -1;
uint8_t card_link_touched;
char card_caption[141];
char card_text[141];
int card_text_length;
float card_text_scale = 24;
uint8_t *card_pixels;
GLuint card_texture;

static const float PI = 3.14159265f;
static const float WHITE[3] = {1, 1, 1};
static const float BLACK[3] = {0, 0, 0};

static const char *const WIN_CAPTIONS[] = {
    "One for the history books", "Wasn't even trying", "First try", "Feeling cute", "Me, winning", "Survivor",
    "Epic win", "I am legend", "Me right now", "I did that", "That's how", "Dream team", "Just do it",
    "Motivational poster", "Better than the rest", "I'm on fire", "Collector's edition", "Classic",
    "Good times", "That's how I roll", "My superpower", "Worked!", "Pro gamer", "Be me", "Cheers!", "Far out",
    "Stonks", "Life is good", "Perfection", "Success kid", "Smooth sailing", "It's all good",
    "With one hand tied", "Aced the test", "Royale Flush", "No bluffin'", "Woot", "1337", "Nailed it",
    "Definition of 'win'", "Win win win", "The winner is me", "Winning streak", "Victory", "Gooooal!",
    "Ain't much, but honest work", "Me at my best", "All in a day's work", "World record, maybe",
    "Today is a good day", "Look at that!", "That's a wrap", "For a fact", "I'm the captain now", "High five",
    "Got a good hand", "Piece of cake", "As planned", "10/10", "5/7", "Flying colors", "Dexterity 100",
    "Whoop!", "Yippie ki-yay!", "Made my day", "Luckiest", "Tidy", "Elementary", "Gorgeous", "My precious",
    "Music to my ears", "A star is born", "Cinderella story", "Miracle", "Carpe diem", "King of the world",
    "You complete me", "Fairest of all", "Ain't heard nothing yet", "That'll do", "Got my wings", "To infinity",
    "I am serious", "Coin toss", "Wizardry", "Bingo", "Particular skills", "Look at me", "Sanity restored",
    "Insane", "Billion dollars", "Quarter mile", "Singular", "Are you not entertained?", "Great!",
    "So far so good", "Cloud nine", "Cool", "Sweet", "Second to none", "Whole nine yards", "Good game",
    "Brilliant!", "Expert", "GG", "Kudos", "Nice", "Wow!",
};
static const char *const OTHER_CAPTIONS[] = {
    "Never give up!", "Don't try this at home", "It broke", "Stay positive", "No regrets", "Double trouble",
    "Next time's the charm", "Glass is half full", "Don't panic", "Mondays", "One of those days",
    "Hide the pain", "Panik", "Hard to swallow pills", "That'll buff right out", "Nothing ducktape won't fix",
    "Shocked! Well, not that shocked.", "Brace yourselves", "Wait, what?", "Does not compute", "Guess I'll die",
    "Oh no! Anyway...", "No fear", "Bonk", "Winter is coming", "A for effort", "Losing streak", "Almost had it",
    "Good try", "Got distracted", "One does not simply win this", "Wasted", "Terminated",
    "What did I do wrong?", "Not my fault", "Bad luck", "Keep calm", "Aaaaand, it's gone", "First try",
    "Learning experience", "Have another go", "Deja vu", "Take a deep breath", "That hurt", "Just warming up",
    "Hang in there", "How?", "Why?", "Medic!", "Doh!", "Sus", "Game over", "Need a bigger boat",
    "Nobody's perfect", "Not in Kansas anymore", "Bumpy ride", "Call for help", "Play it again, Sam",
    "I'll be back", "Houston, we have a problem", "Wait a minute...", "Hasta la vista", "Shaken, not stirred",
    "I will have my vengeance", "As if", "Wax on, wax off", "Help me", "Sayonara", "Keep swimming",
    "Failure to communicate", "Prepare to die", "Nah", "Feelin' blue", "Lemon", "None shall pass",
    "Tearing me apart", "That escalated quickly", "Don't go there", "No pain, no gain", "To make matters worse",
    "Perfect storm", "Wild goose chase", "Ain't over", "Did not see that coming", "Haste makes waste",
    "Darkest before dawn", "Rainy day", "Zorbington!", "Awwww", "Go again!", "Nooooo!", "Uh-oh", "Welp",
    "One more time", "Disappointment", "What a mess", "Don't do this", "Try harder", "Bruh", "I'm confused",
    "Would you look at that", "I can't even", "Pictures don't lie", "Totes on purpose", "Worth it", "Meh",
    "I need a vacation", "Not as expected", "My life right now", "Fail", "Fab fail", "Still learning",
    "This is fine :'(", "Really?", "Not going to happen", "Mistakes were made",
};
static const char *const SHOP_TEXTS[] = {
    "Shop is open!", "Get more stuff", "Spend those coins", "You know you want it", "No hoarding", "Free money",
    "Most stuff wins", "You've earned it", "Greed is good", "What you grind for", "I'm once again asking",
    "It's about coins, always has been", "You guys are getting coins?",
    "It'd be great if you could spend those", "Spend all the coins!", "Modern games require modern spend",
    "Take my money!", "Take the blue pill", "This will all soon be yours", "You complete me", "Get it!",
    "We're rich!", "Earn and upgrade", "Wise investment",
};
static const char *const SCORE_TEXTS[] = {
    "High score!", "New record!", "Personal best!", "Best score!", "Record score!", "My best!",
};

const char *const *card_caption_table(int table, int *count) {
    switch (table) {
    case 0: *count = (int)(sizeof WIN_CAPTIONS / sizeof *WIN_CAPTIONS); return WIN_CAPTIONS;
    case 1: *count = (int)(sizeof OTHER_CAPTIONS / sizeof *OTHER_CAPTIONS); return OTHER_CAPTIONS;
    case 2: *count = (int)(sizeof SHOP_TEXTS / sizeof *SHOP_TEXTS); return SHOP_TEXTS;
    default: *count = (int)(sizeof SCORE_TEXTS / sizeof *SCORE_TEXTS); return SCORE_TEXTS;
    }
}

static const char *pick(int table) {
    int n;
    const char *const *t = card_caption_table(table, &n);
    int i = (int)floorf(util_random_unit() * n);
    return t[i < 0 ? 0 : i >= n ? n - 1 : i];
}

// The result page as card_layout arranged it for the room the screen leaves: the card's size and
// centre, and the centre of its link or hint, from the page's x and list offset (where the first
// reward line stands). A short landscape screen may leave the link no row (link_fits 0).
static float laid_size;
// The photo's frame, in units of c: from -0.6 to `bottom` down and `half` to each side (0.6 and
// 0.8, or wider and taller around a caption's legible lines on a small card).
struct PhotoFrame {
    float half, bottom;
};
static const PhotoFrame PLAIN_FRAME = {0.6f, 0.8f};
static PhotoFrame laid_frame = PLAIN_FRAME;
static float card_at[2], link_at[2];
static int link_fits = 1;

static float card_size() { return laid_size > 0 ? laid_size : fminf(fminf(screen_width, screen_height) * 0.65f, 400); }

static const GameEntry *open_game() {
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}

void card_init() {
    card_texture = 0;
    card_pixels = nullptr;
}

void card_free_snapshot() {
    if (card_texture) render_delete_texture(card_texture);
    card_texture = 0;
    free(card_pixels);
    card_pixels = nullptr;
}

void card_close() { card_free_snapshot(); }

void card_upload_snapshot() {
    if (!card_pixels) return;
    card_texture = render_create_texture(card_pixels, 512, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    render_check_gl();
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
}

uint8_t *card_render_snapshot(int width, int height) {
    if (!atlas_texture) return nullptr;  // no renderer (a test without GL)
    GLint saved_fb = 0, saved_vp[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_fb);
    glGetIntegerv(GL_VIEWPORT, saved_vp);
    GLuint fb, colour, depth;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, 0x8058 /* GL_RGBA8_OES */, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, 0x81A6 /* GL_DEPTH_COMPONENT24_OES */, width, height);
    render_check_gl();
    float fov_y = camera.fov_y, fov_x = camera.fov_x;
    if (camera.zoom == 0 && fov_x < fov_y) camera.fov_y = 0.25f * fov_y + 0.75f * fov_x;
    float aspect = screen_aspect;
    screen_aspect = 1;
    render_update_matrices(width, height);
    render_begin_shadow_map();
    render_shadow_pass_game();
    render_end_shadow_map();
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, width, height);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], 1);
    render_begin_main_pass();
    render_draw_game(0);
    render_check_gl();
    if (app_state == APP_STATE_SHARE_OPEN) {
        glDisable(GL_DEPTH_TEST);
        playmenu_draw_banner(width / 1024.0f, 0, width / 2.0f, height / 2.0f);
        glEnable(GL_DEPTH_TEST);
    }
    uint8_t *pixels = (uint8_t *)malloc((size_t)width * height * 4);
    if (pixels) glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    render_check_gl();
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)saved_fb);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fb);
    glViewport(saved_vp[0], saved_vp[1], saved_vp[2], saved_vp[3]);
    render_check_gl();
    screen_aspect = screen_width > 0 ? screen_height / screen_width : aspect;
    camera.fov_y = fov_y;
    camera.fov_x = fov_x;
    render_update_matrices((int)screen_width, (int)screen_height);  // as the frame driver sets them
    render_screen_matrix(screen_width, screen_height, screen_matrix);
    return pixels;
}

static int decided_battle() {
    const BattleSlot *s = quest_battle_slot();
    return current_tab == 2 && s && (s->result == 2 || s->tries <= 0);
}

// The card is a finished level's photo in its frame (not the paused level's card or a battle's).
static int photo_frame() { return level_finished && !decided_battle(); }

// The caption as wide as the card at most, and as tall as the strip under the photo. On a card
// so small that one line would read under a legible height, it is broken into lines (in place, at
// its spaces) of that height, as many as the frame's border under the photo holds; the border
// grows to leave them a margin, and where they would be wider than the card the photo's frame
// widens to hold them (the battle card's frame keeps its size: `widen` 0). Only where the border
// holds no legible line do the lines shrink, as large as the strip holds them. Returns the frame
// the caption needs on a card of size c.
static PhotoFrame fit_caption(float c, int widen) {
    if (card_text_length <= 0) return PLAIN_FRAME;
    font_select(0);
    for (int i = 0; i < card_text_length; i++)
        if (card_text[i] == '\n') card_text[i] = ' ';
    float unit, unit_h;
    font_text_size(card_text, card_text_length, 1, &unit, &unit_h);
    float strip = 0.26f * c, border = 0.3f * c, legible = font_size_for_letter(LEGIBLE_LETTER);
    card_text_scale = fminf(ui_layout.large_screen ? 32 : 24, unit > 0 ? c / unit : 24);
    if (unit_h > 0) card_text_scale = fminf(card_text_scale, strip / unit_h);
    if (card_text_scale >= legible) return PLAIN_FRAME;
    // Wrapped at `size` to `width`: kept when the lines stand within the width and `height`.
    float w = 0, h = 0;
    auto wrap = [&](float size, float width, float height) {
        char lines[sizeof card_text];
        snprintf(lines, sizeof lines, "%s", card_text);
        font_wrap_text(lines, sizeof lines, size, width);
        font_text_size(lines, -1, size, &w, &h);
        if (w > width || h > height || strlen(lines) != (size_t)card_text_length) return false;
        memcpy(card_text, lines, sizeof lines);
        card_text_scale = size;
        return true;
    };
    // The frame widens by whole points up to twice the card.
    for (float width = 1.1f * c; legible <= border && width <= (widen ? 2 : 1.1f) * c; width += 1) {
        if (!wrap(legible, width, border)) continue;
        if (!widen) return PLAIN_FRAME;
        return PhotoFrame{fmaxf(w / 2 / c + 0.05f, 0.6f), fmaxf(0.5f + h / c + 0.06f, 0.8f)};
    }
    for (float size = 0.95f * legible; size > card_text_scale; size *= 0.95f)
        if (wrap(size, 1.1f * c, strip)) break;
    return PLAIN_FRAME;
}

void card_prepare() {
    card_kind = -1;
    card_link_touched = 0;
    if (level_finished) {
        if (result_improved && playmenu_has_leaderboard_page()) card_kind = PAGE_LEADERBOARD;
        else if (shop_pick_featured_item()) card_kind = PAGE_GAME_SHOP;
    }
    if (card_kind == -1) {
        if (playmenu_result_is_final()) card_kind = PAGE_SHARE;
        else if (util_random_unit() < 0.25f) card_kind = PAGE_SHARE;
    }
    int win = play_flags[PLAY_FLAG_SUCCESS] || battle_is_won() || card_kind == PAGE_LEADERBOARD;
    snprintf(card_caption, sizeof card_caption, "%s", pick(win ? 0 : 1));
    const char *text = card_kind == PAGE_GAME_SHOP ? pick(2) : card_kind == PAGE_LEADERBOARD ? pick(3) : card_caption;
    snprintf(card_text, sizeof card_text, "%s", text);
    card_text_length = (int)strlen(card_text);
    // The caption may widen the frame: the result page is laid out again around it.
    laid_frame = fit_caption(card_size(), photo_frame());
    playmenu_layout_result();
    card_free_snapshot();
    card_pixels = card_render_snapshot(512, 512);
    if (card_pixels) {
        render_flip_image(card_pixels, 512, 512);
        card_upload_snapshot();
    }
}

// The card's frame turned by up to `angle`: how far its corners stand above, below and beside its
// centre, in units of c.
static void frame_reach(float angle, const PhotoFrame &f, float *up, float *down, float *side) {
    float sn = sinf(angle), cs = cosf(angle);
    *up = f.half * sn + 0.6f * cs;
    *down = f.half * sn + f.bottom * cs;
    *side = f.half * cs + f.bottom * sn;
}

// Lays the result page out for a card in this frame; returns where the first reward line stands.
static float lay_out(PlayMenuPage *page, float top, float bottom, int lines, const PhotoFrame &frame) {
    const float gap = 8, link_h = 60, max_size = 400;
    float W = screen_width, H = screen_height;
    float half_h = ui_layout.large_screen ? 17 : 13, step = ui_layout.large_screen ? 42.5f : 32.5f;
    float lines_h = lines > 0 ? 2 * half_h + step * (lines - 1) + gap : 0;
    // A wide screen keeps its bars to a centred square; the page may use the sides as well.
    float edge = fminf(ui_layout.margin_left, ui_layout.margin_top);
    float left = edge + gap, right = W - edge - gap;
    float up, down, side;
    frame_reach(level_finished ? PI / 16 : PI / 32, frame, &up, &down, &side);
    float room = bottom - top, page_left = left - W / 2, page_right = right - W / 2;
    float c, line_x, line_half;
    if (W > H) {
        // Side by side: the card fills the left column's height, the lines and the link stand in
        // the right column.
        float column = (right - left) / 2;
        c = fminf(fminf(room / (up + down), column / (2 * side)), max_size);
        card_at[0] = page_left + column / 2;
        card_at[1] = top + room / 2 + (up - down) * c / 2;
        line_x = page_right - column / 2;
        line_half = column / 2 - gap;
        link_at[0] = line_x;
        link_at[1] = top + lines_h + link_h / 2;
        // Where the lines leave the link no row under them (a short screen under the quest bar),
        // it is left out rather than laid over them: its page is a swipe away, and a card shrunk
        // to make room for it would be too small to read.
        link_fits = top + lines_h + link_h <= bottom;
    } else {
        // Stacked: the lines, the card under them and its link under the card, the slack shared
        // out above and below the card.
        float left_room = room - lines_h - link_h - gap;
        c = fminf(fminf(left_room / (up + down), (right - left) / (2 * side)), max_size);
        float slack = fmaxf(left_room - (up + down) * c, 0);
        card_at[0] = 0;
        card_at[1] = top + lines_h + slack / 2 + up * c;
        line_x = 0;
        line_half = fminf(0.375f * W, (right - left) / 2);
        link_at[0] = 0;
        link_at[1] = card_at[1] + down * c + gap + link_h / 2;
        link_fits = 1;
    }
    laid_size = fmaxf(c, 1);
    float first_line = top + half_h;
    card_at[1] -= first_line;
    link_at[1] -= first_line;
    reward_set_line_column(line_x, line_half);
    page->content_height = room;
    page->width = W - 2;
    return first_line;
}

float card_layout(PlayMenuPage *page, float top, float bottom, int lines) {
    // A caption that grows the frame makes the card a little smaller, which may grow it more: a
    // few rounds settle it.
    PhotoFrame frame = PLAIN_FRAME;
    float first_line = 0;
    for (int round = 0; round < 4; round++) {
        first_line = lay_out(page, top, bottom, lines, frame);
        PhotoFrame needed = fit_caption(laid_size, photo_frame());
        if (needed.half <= frame.half + 0.001f && needed.bottom <= frame.bottom + 0.001f) break;
        frame.half = fmaxf(frame.half, needed.half);
        frame.bottom = fmaxf(frame.bottom, needed.bottom);
    }
    laid_frame = frame;
    return first_line;
}

void card_on_tap() {
    if (card_link_touched) playmenu_show_page(card_kind, 0);
    else if (card_kind == PAGE_GAME_SHOP) shop_buy_selected();
}

int card_ring_segments(int total, int remaining) {
    if (app_state == APP_STATE_LEVEL_END || total <= 0) return 0;
    float f = (float)remaining / (float)total;
    int n = (int)floorf(30 * f + 2);
    return n < 0 ? 0 : n;
}

float card_ring_size(int total, int remaining) {
    float s = fminf(screen_width, screen_height);
    if (total >= 6 && remaining > total - 5) s *= 2 - 0.2f * (float)(total - remaining);
    return s;
}

void card_draw_progress_ring(int total, int remaining) {
    float s = card_ring_size(total, remaining);
    render_mark();
    render_icon(983, WHITE, 0, 0, -100, 0.5f, 0.5f, 1);
    int n = card_ring_segments(total, remaining);
    if (n > 0) {
        float f = (float)remaining / (float)total;
        float d = 2 * PI * f / n;
        for (int i = 1; i <= n; i++) {
            float a0 = 3 * PI / 2 - (i - 1) * d, a1 = 3 * PI / 2 - i * d;
            render_quad(WHITE, 0.14f * cosf(a1), 0.14f * sinf(a1), 0.15f * cosf(a1), 0.15f * sinf(a1),
                        0.15f * cosf(a0), 0.15f * sinf(a0), 0.14f * cosf(a0), 0.14f * sinf(a0), -100, f);
        }
    }
    render_transform_since_mark(s, 0, screen_width / 2, screen_height / 2);
    render_set_mag_filter(0);
    hud_flush_blended();
    render_set_mag_filter(1);
}

void card_draw_tip_text(float depth, float top, float height, float alpha) {
    font_select(0);
    float p[3] = {0, top + height / 2, depth};
    font_draw_text(card_text, card_text_length, 0, 1, 1, 0, p, palette_pale_label(), card_text_scale, alpha);
}

void playmenu_draw_outlined_text(const char *text, int length, float y, float size, int valign, float alpha) {
    static const float BLACK_OFFSETS[8][2] = {{-0.04f, 0}, {0.04f, 0}, {0, -0.04f}, {0, 0.08f},
                                               {0.04f, -0.04f}, {-0.04f, -0.04f}, {-0.04f, 0.08f}, {0.04f, 0.08f}};
    if (alpha <= 0) return;
    for (const auto &o : BLACK_OFFSETS) {
        float p[3] = {o[0] * size, y + o[1] * size, -98};
        font_draw_text(text, length, 0, 1, valign, 0, p, BLACK, size, alpha);
    }
    for (float dx : {-0.015f, 0.0f, 0.015f}) {
        float p[3] = {dx * size, y, -98};
        font_draw_text(text, length, 0, 1, valign, 0, p, WHITE, size, alpha);
    }
}

// A banner line (rows v0..v1 of the 1024-unit banner, `width` units wide) shows only while it
// lies wholly in the band once the banner is scaled, turned and placed at y (its turned corners
// count): half faded, its outline would no longer set it off the white photo frame.
static float banner_line_alpha(const float *band, float scale, float angle, float y, float v0, float v1, float width) {
    if (!band) return 1;
    float lean = width / 2 * fabsf(sinf(angle));
    float top = y + scale * (v0 * cosf(angle) - lean), bottom = y + scale * (v1 * cosf(angle) + lean);
    return top >= band[0] && bottom <= band[1] ? 1 : 0;
}

// The banner's caption: its width at size 1 and its size, as wide as 924 of the 1024 units at most.
static void banner_caption(float *unit, float *z) {
    font_select(0);
    *unit = font_text_width(card_caption, (int)strlen(card_caption), 1);
    *z = *unit > 0 ? fminf(924 / *unit, 100) : 100;
}

float playmenu_banner_caption_reach(float scale, float angle) {
    float unit, z;
    banner_caption(&unit, &z);
    // The lower corner of its outline on the side the turn lowers.
    float half = unit * z / 2 + 0.04f * z, bottom = 512 - z / 2 + 0.08f * z;
    return scale * (half * fabsf(sinf(angle)) + bottom * cosf(angle));
}

void playmenu_draw_banner(float scale, float angle, float x, float y, const float *band) {
    if (!level_finished) return;
    render_mark();
    int caption_length = (int)strlen(card_caption);
    float unit, z;
    banner_caption(&unit, &z);
    char headline[96] = "";
    int gain = leaderboard_rank_gain();
    if (gain != -1) {
        char rank[32];
        util_format_thousands(gain, rank);
        snprintf(headline, sizeof headline, "Rank %s", rank);
    } else if (level_score > 0) {
        char score[48];
        leaderboard_format_score(result_kind, score, 0, level_score);
        snprintf(headline, sizeof headline, "Score %s", score);
    } else if (playmenu_result_is_final()) {
        snprintf(headline, sizeof headline, "Complete!");
    }
    if (headline[0]) {
        int n = (int)strlen(headline);
        float a = banner_line_alpha(band, scale, angle, y, -472, -472 + 80, font_text_width(headline, n, 80));
        playmenu_draw_outlined_text(headline, n, -472, 80, 0, a);
    }
    float a = banner_line_alpha(band, scale, angle, y, 512 - 1.5f * z, 512 - z / 2, unit * z);
    playmenu_draw_outlined_text(card_caption, caption_length, 512 - z / 2, z, 2, a);
    render_transform_since_mark(scale, angle, x, y);
    hud_flush_blended();
}

static const char *link_label(int kind, int *colour) {
    if (kind == PAGE_LEADERBOARD) {
        *colour = 30;
        return "<< Scores";
    }
    if (kind == PAGE_GAME_SHOP) {
        *colour = 23;
        return "Upgrades >>";
    }
    *colour = 27;
    return "<< Share";
}

static int level_background() {
    int f = edit_level ? edit_level->colour : 0;
    return f >= 0 && f < PALETTE_FAMILIES ? f : 0;
}

static void ui_colour(int family, float out[3]) { memcpy(out, palette_colours[34 * 8 + family % 34], 3 * sizeof(float)); }

// The card's bounds on the screen (x0, y0, x1, y1): its white rectangle, from -half to half across
// and from top to bottom down, scaled by k, turned by theta and moved to (X, Y).
static void card_bounds(float half, float top, float bottom, float k, float theta, float X, float Y, float out[4]) {
    out[0] = out[1] = 1e9f, out[2] = out[3] = -1e9f;
    float c = cosf(theta), sn = sinf(theta);
    for (float x : {-half, half})
        for (float y : {top, bottom}) {
            float px = X + k * (x * c - y * sn), py = Y + k * (x * sn + y * c);
            out[0] = fminf(out[0], px), out[1] = fminf(out[1], py);
            out[2] = fmaxf(out[2], px), out[3] = fmaxf(out[3], py);
        }
}

static void draw_link_or_hint(const PlayMenuPage *page, float s, float c, const float card[4]) {
    const GameEntry *g = open_game();
    bool quest = g && library_is_quest_game(selected_game);
    float x = page->x + link_at[0], y = page->list_offset + link_at[1];
    card_link_touched = 0;
    if (!link_fits) return;
    if (card_kind != -1 && !quest) {
        int colour;
        const char *label = link_label(card_kind, &colour);
        float hw = fmaxf(0.6f * c, 0.5f * font_text_width(label, (int)strlen(label), 18) + 16), hh = 30;
        card_link_touched = touch_down && !touch_moved && touch_x >= x - hw && touch_x < x + hw &&
                            touch_y >= y - hh && touch_y < y + hh;
        render_panel((uint8_t)colour, 0, 0, card_link_touched, x - hw, y - hh, x + hw, y + hh, -98, s);
        float rgb[3];
        ui_colour(colour, rgb);
        float p[3] = {x, y + 4 * (card_link_touched - 0.5f), -98};
        font_draw_text(label, (int)strlen(label), 0, 1, 1, 0, p, rgb, 18, s);
    } else if (playmenu_has_page_left() || playmenu_has_page_right()) {
        static const char HINT[] = "Swipe for more";
        float p[3] = {x, y, -98};
        // Ringed in the level's deep shade: on a light level white alone washes out.
        float ring[3];
        palette_ring_shade(level_colour, ring);
        font_draw_outline(HINT, (int)strlen(HINT), 1, 1, 0, p, ring, 14, s);
        font_draw_text(HINT, (int)strlen(HINT), 0, 1, 1, 0, p, WHITE, 14, s);
        // The hand sweeps towards the text from the side the next page lies on, never over it.
        float u = tick_count * 0.025f;
        float a = 0.5f * s * fabsf(sinf(u));
        float sign = playmenu_has_page_right() ? 1 : -1;
        float half = 14 * fmaxf(1.5f - 1.5f * a, 1);
        float clear = 0.5f * font_text_width(HINT, (int)strlen(HINT), 14) + 4 + half;
        // Beside the card (a short landscape screen) the sweep ends short of the card's edge.
        float reach = 40, largest = 14 * 1.5f;
        if (y + largest > card[1] && y - largest < card[3]) {
            float room = sign < 0 ? x - clear - largest - 4 - card[2] : card[0] - 4 - largest - clear - x;
            if (room >= 0) reach = fminf(reach, room);
        }
        render_icon(984, WHITE, x + sign * (clear + reach / 2 * (1 + cosf(fmodf(u, PI)))), y, -98, half, half, a);
    }
}

static void draw_photo_card(float c, float h) {
    float x = laid_frame.half * c;
    render_rect_white(-x, -0.6f * c, x, laid_frame.bottom * c, -98, 0.05f * c);
    if (level_background() == 6 && card_kind != PAGE_LEADERBOARD) render_rect(BLACK, -h - 2, -h - 2, h + 2, h + 2, -98, 1);
}

// The paused level's card: texts of size 0.06 c, its band from h - q down, inset by 0.05 c.
static CardFace title_face(float c) { return card_face_layout(c, 0.06f * c, c / 2 - c / 3, 0.05f * c); }

static void draw_title_card(float c, float h, float q) {
    // The face reaches across -x..x, the snapshot strip the outer q of it; b is the band's top.
    CardFace face = title_face(c);
    float x = face.half, b = face.band_top, pad = 0.05f * c, size = face.size;
    render_rect_white(-x - 0.1f * c, -0.6f * c, x + 0.1f * c, 0.8f * c, -98, 0.05f * c);
    int f = palette_base_family(level_background());
    float G[3], G2[3];
    palette_colour(f, 2, G);
    palette_deepen_under_white(G);  // a light level's colours would wash the white lines out
    for (int i = 0; i < 3; i++) G2[i] = 0.75f * G[i];
    render_rect(G, -x, -h, x - q - 1, b - 1, -98, 1);
    render_rect(G2, -x, b, x - q - 1, h, -98, 1);
    if (level_background() == 6) render_rect(G, x - q, -h, x, h, -98, 1);
    char description[160];
    snprintf(description, sizeof description, "%s", game_description);
    int typing = app_state == APP_STATE_EDIT_DESCRIPTION;
    float column = (x + x - q - 1) - 0.1f * h;
    card_face_fit_text(description, sizeof description, face, column, b - 1 + h - 2 * pad, typing);
    float p[3] = {-x + pad, -h + pad, -98};
    font_draw_text(description, (int)strlen(description), typing, 0, 0, 0, p, WHITE, size, 1);
    char line[64];
    snprintf(line, sizeof line, "By %s", game_author);
    card_face_fit_line(line, sizeof line, face, column);
    p[1] = b + pad;
    font_draw_text(line, (int)strlen(line), 0, 0, 0, 0, p, WHITE, size, 1);
    const char *name = current_level >= 0 && current_level < level_count ? level_list[current_level].name : "";
    snprintf(line, sizeof line, "Level %i\n%s", current_level + 1, library_level_has_own_name(name) ? name : game_title);
    card_face_fit_line(line, sizeof line, face, column);
    p[1] = h - pad;
    // Softer than the lines above it, yet no fainter than reads at 3:1 on the card's colours.
    font_draw_text(line, (int)strlen(line), 0, 0, 2, 0, p, WHITE, size, 0.9f);
    float t[3] = {0, 1.3f * h, -98};
    font_draw_text(game_title, (int)strlen(game_title), app_state == APP_STATE_RENAME_GAME, 1, 1, 0, t, palette_pale_label(),
                   fmaxf(0.1f * c, size), 1);
}

void card_draw_title(const PlayMenuPage *page, float slide) {
    float s = slide, c = card_size(), h = c / 2, q = c / 3;
    float W = screen_width, H = screen_height;
    float k, theta;
    if (level_finished) {
        k = (1 - s) * fminf(W, H) / c + s;
        theta = -(PI / 16) * s;
    } else {
        k = s;
        theta = -(PI / 32) * s;
    }
    float X = (1 - s) * W / 2 + (page->x + card_at[0]) * s;
    float Y = (1 - s) * H / 2 + (page->list_offset + card_at[1]) * s;
    float bounds[4];
    if (level_finished) card_bounds(laid_frame.half * c, -0.6f * c, laid_frame.bottom * c, k, theta, X, Y, bounds);
    else card_bounds(title_face(c).half + 0.1f * c, -0.6f * c, 0.8f * c, k, theta, X, Y, bounds);
    font_select(0);
    draw_link_or_hint(page, s, c, bounds);
    hud_flush_blended();
    bool battle = level_finished && decided_battle();
    if (battle) {
        battle_draw_versus(s, X, Y, -98, k, theta, h, h, 0.1f * c, 0.3f * c, 0.05f * c);
        hud_flush_blended();
        return;
    }
    render_mark();
    if (level_finished) draw_photo_card(c, h);
    else draw_title_card(c, h, q);
    render_transform_since_mark(k, theta, X, Y);
    hud_flush_blended();
    if (card_texture) {
        static const float W4[4] = {1, 1, 1, 1};
        float a = card_kind == 1 || card_kind == -1 ? 1 : 1 - s;
        float tint[4] = {1, 1, 1, a};
        render_mark();
        int mark = layout_mark();
        if (level_finished) {
            render_textured_rect(-h, -h, h, h, -98, 0, 0, ATLAS_SIZE, ATLAS_SIZE, tint, tint);
            if (a >= 0.99f) layout_add_picture(mark);
        } else {
            float d = level_background() == 6 ? 2 : 0, x = title_face(c).half;
            render_textured_rect(x - q + d, -h + d, x - d, h - d, -98, 0.333f * ATLAS_SIZE, 0, 0.666f * ATLAS_SIZE,
                                 ATLAS_SIZE, W4, W4);
        }
        render_transform_since_mark(k, theta, X, Y);
        glBindTexture(GL_TEXTURE_2D, card_texture);
        hud_flush_blended();
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
    }
    if (level_finished) {
        // The caption on the frame under the photo, drawn after it: the tilted boxes of the two
        // meet though the caption stands clear of the picture.
        render_mark();
        float border = (laid_frame.bottom - 0.5f) * c;
        card_draw_tip_text(-98, h + (card_kind == PAGE_GAME_SHOP ? 0.25f * card_text_scale : 0), border, s);
        render_transform_since_mark(k, theta, X, Y);
        hud_flush_blended();
    }
    if (card_kind == PAGE_LEADERBOARD) leaderboard_draw_world_rank(X, Y, h, h, k, theta);
    else if (card_kind == PAGE_GAME_SHOP) shop_draw_featured_item(X, Y, h, h, k, theta);
    if (level_finished && level_score >= 0 && card_kind != PAGE_GAME_SHOP) {
        char score[48];
        leaderboard_format_score(result_kind, score, 0, level_score);
        int n = (int)strlen(score);
        // Along the photo's upper edge, clear of the caption under it.
        font_select(2);
        float uw, uh;
        font_text_size(score, n, 1, &uw, &uh);
        float size = fminf(24, fminf(uh > 0 ? 0.22f * c / uh : 24, uw > 0 ? 0.9f * c / uw : 24));
        render_mark();
        float p[3] = {0, -h + 0.03f * c + size * uh / 2, -98};
        font_draw_text(score, n, 0, 1, 1, 0, p, WHITE, size, 1);
        font_select(1);
        font_draw_text(score, n, 0, 1, 1, 0, p, WHITE, size, 1);
        render_transform_since_mark(k, theta, X, Y);
        hud_flush_blended();
        font_select(0);
    }
}
