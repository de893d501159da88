#include "engine/button.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <GLES2/gl2.h>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "engine/shell/ios.h"
#include "menus/menu.h"
#include "menus/session.h"

Button buttons[BUTTON_COUNT];
UiLayout ui_layout;
int &touched_button = ui_layout.touched_button;
float notch_left, notch_right, notch_centre;

static const float origin[2] = {0, 0};

struct DefaultLabel {
    int16_t id;
    int16_t icon;
    const char *label;
};

// Labels and icons every button starts with; all other ids have no label and icon -1.
static const DefaultLabel default_labels[] = {
    {0, -1, "Return this when hit disabled element"},
    {26, -1, "Review Games"}, {27, -1, "Help"}, {28, -1, "Watch video\ntutorials and wiki"},
    {29, -1, "Discord"}, {30, -1, "Chat and learn from\nother creators"},
    {31, -1, "New Game"}, {32, -1, "Build a new game\nfrom scratch"}, {33, -1, "Collect"},
    {34, -1, "Earn gems from\nyour game shops"},
    {54, -1, "Email"}, {55, -1, "Email (type it again)"}, {56, -1, "Password"}, {57, -1, "?"},
    {58, -1, "Sign In"}, {59, -1, "Create User"}, {60, -1, "Sign Out"}, {61, -1, "Delete User"},
    {62, -1, "Public Nickname"}, {63, -1, "OK"}, {64, -1, "Terms of Use"},
    {65, -1, "Privacy Policy"}, {67, -1, "Save Data"}, {68, -1, "Load Data"},
    {82, -1, "Total"}, {83, -1, "Completed"}, {84, -1, "Battle Arena"}, {85, -1, "Battle Total"},
    {86, -1, "Daily"}, {87, -1, "Hard"}, {88, -1, "Streak"}, {89, -1, "Week 1"},
    {90, -1, "Week 1"}, {91, -1, ""}, {93, -1, "Quest"}, {94, -1, "Battle"},
    {95, -1, "Challenge"}, {96, 576, nullptr}, {97, 578, nullptr}, {98, 580, "Show Touches"},
    {99, 580, "Moderate"}, {100, 580, "Quest Unlocked"}, {101, 580, "Daily Challenge"},
    {102, 580, "Battles Unlocked"}, {134, -1, "UID"}, {135, -1, "Reset Quest"}, {139, -1, ""},
    {140, -1, "\x18 Challenge \x19"}, {141, -1, ""}, {142, -1, "Show More"}, {143, -1, "Top"},
    {144, -1, "Must plays"}, {145, -1, "Show More"}, {146, -1, "New"},
    {147, -1, "Featured games"}, {148, -1, "Show More"}, {149, -1, "Categories"},
    {150, -1, "Browse tags"}, {151, -1, "Show More"}, {152, -1, "Popular"},
    {153, -1, "Others are playing"}, {154, -1, "(place-holder)"}, {155, -1, "Categories"},
    {156, -1, "Explore by tag"}, {157, -1, "Show More"}, {158, -1, "Action"},
    {159, -1, "Skill and practice"}, {160, -1, "Show More"}, {161, -1, "Puzzle"},
    {162, -1, "Relax and think"}, {163, -1, "Show More"}, {164, -1, "Coins"},
    {165, -1, "Collect and upgrade"}, {166, -1, "Show More"}, {167, -1, "Drive"},
    {168, -1, "Cars and racing"}, {169, -1, "Show More"}, {170, -1, "Platformers"},
    {171, -1, "Run and Jump"}, {172, -1, "Show More"}, {173, -1, "Shooters"},
    {174, -1, "Shoot 'em up"}, {175, -1, "Show More"}, {176, -1, "2-Player"},
    {177, -1, "Same screen multi-player"}, {178, -1, "Show More"}, {179, -1, "Strategy"},
    {180, -1, "Plan your moves"}, {181, -1, "Show More"}, {182, -1, "Demos"},
    {183, -1, "Enjoy the visuals"}, {184, -1, "Show More"}, {185, -1, "Latest"},
    {186, -1, "Most recently published"}, {187, -1, "Show More"}, {188, -1, "Saved"},
    {189, -1, "Continue playing"}, {190, -1, "Show More"}, {191, -1, "Search"},
    {192, -1, "Game or creator"}, {193, -1, "Show More"}, {194, -1, "Influence"},
    {195, -1, "Review new & updated games"}, {196, -1, "Show More"}, {197, -1, "Linked"},
    {198, -1, "Games you clicked"}, {199, -1, "Show More"}, {200, -1, "Projects"},
    {201, -1, "Continue building"}, {202, -1, "Show More"}, {203, -1, "Games"},
    {204, -1, "Make your own levels!"}, {205, -1, "Show More"}, {206, -1, "Blocks"},
    {207, -1, "Use scripts and art"}, {208, -1, "Show More"}, {209, -1, "Can Edit"},
    {210, -1, "Others like these"}, {211, -1, "(place-holder)"}, {212, -1, "Create"},
    {213, -1, "Make new games"}, {214, -1, "(place-holder)"}, {215, -1, "News"},
    {216, -1, "Messages from Tevrun"}, {217, -1, "(place-holder)"}, {221, -1, "Profile"},
    {222, -1, ""}, {223, -1, "(place-holder)"}, {224, -1, "Options"},
    {225, -1, "Configure Blorvex"}, {226, -1, "(place-holder)"}, {227, -1, "Notifications"},
    {228, -1, "Helpful reminders"}, {229, -1, "(place-holder)"}, {230, -1, "Your Progress"},
    {231, -1, ""}, {232, 588, nullptr}, {233, 588, nullptr}, {234, 588, nullptr},
    {235, 588, nullptr}, {236, -1, "Tap to type..."}, {237, -1, "Search"},
    {238, 581, "Notify me"}, {241, -1, "Bonus"}, {242, -1, "Collect"}, {244, -1, "Streak"},
    {245, -1, "Collect"}, {247, -1, "\x1b Hard \x1b"}, {248, -1, "Collect"},
    {249, 526, "Play"}, {250, 526, "Practice"}, {251, 545, "Reload"}, {252, 589, "New Level"},
    {253, 620, "You"}, {254, 512, "Quest"}, {255, 515, "Battle"}, {256, 513, "Arcade"},
    {257, 514, "Build"}, {258, 519, "Back"}, {259, 587, "Remove"}, {260, 608, "Copy"},
    {261, 514, "Edit"}, {262, 559, "Publish"}, {263, 584, "Send Bug Report"},
    {264, 520, "Like"}, {265, 521, "Dislike"}, {266, 586, "Save"}, {267, 609, "Report"},
    {268, 522, "Share"}, {269, 610, "Up"}, {270, 611, "Down"}, {271, 590, "Skip"},
    {272, 586, "Review"}, {273, 522, "Photo"}, {274, -1, "Text only"}, {275, 527, "Menu"},
    {278, 585, "Skip"}, {279, 585, "Hints"}, {281, 518, nullptr}, {282, 516, nullptr},
    {283, 517, nullptr}, {284, 546, nullptr}, {285, 621, nullptr}, {288, -1, "Cancel"},
    {289, -1, "OK"}, {291, -1, "Unpublish"}, {292, -1, "Cancel"},
    {293, -1, "Publication feedback"}, {294, -1, "Tags (max two)"}, {303, -1, "Allow editing"},
    {304, -1, "None"}, {305, -1, "Levels"}, {306, -1, "All"},
};

// Option buttons whose click is pitched by their setting byte.
static const uint8_t *option_byte(int id) {
    switch (id) {
    case 96: return &music_on;
    case 97: return &sound_on;
    case 98: return &show_touches;
    case 99: return &setting_moderation;
    case 5: return &setting_notify_unlock;
    case 238: return &setting_notify_daily;
    default: return nullptr;
    }
}

static bool valid(int id) { return id >= 0 && id < BUTTON_COUNT; }

// What the last frame the player saw showed of each button: a finger aims at the picture, not at
// the layout, so a button faded out at the band's edge, cut off by it or lying under the bars
// there takes no touch. A button that picture did not draw (shown since, or no frame drawn yet)
// is taken as laid out.
struct ShownButton {
    unsigned frame;      // the shown frame it was drawn in, 0 never
    float alpha;         // how strongly its body or ink showed
    float top, bottom;   // the band it was cut to
};
static ShownButton shown[BUTTON_COUNT];
static unsigned shown_frame;  // the last shown frame begun, 0 none
static bool drawing_shown;
static const float SEEN_ALPHA = 0.1f;  // fainter is fading out, not a control to aim at

Button &button_place(int id, int shape, int state, int colour, const float *anchor, float x0, float y0, float x1,
                     float y1, float depth) {
    Button &b = buttons[id];
    b.shape = (uint8_t)shape;
    b.state = (uint8_t)state;
    b.style = 0;
    b.fades_whole = 0;
    b.on_body = 0;
    b.flat_label = 0;
    b.colour = (uint8_t)colour;
    b.anchor = anchor;
    b.depth = depth;
    b.alpha = 1;
    b.text_scale = 1;
    b.rect[0] = x0;
    b.rect[1] = y0;
    b.rect[2] = x1;
    b.rect[3] = y1;
    return b;
}

void button_init() {
    touched_button = -1;
    shown_frame = 0;
    memset(shown, 0, sizeof shown);
    button_fade_anchor(nullptr, 1);
    button_cut_anchor(nullptr, 0, 0);
    for (Button &b : buttons) {
        b = Button{};
        b.shape = 1;
        b.state = 0;
        b.anchor = origin;
        b.depth = -90;
        b.colour = 6;
        b.alpha = 1;
        b.icon = -1;
        b.label = nullptr;
        b.text_scale = 1;
        b.text_halign = 1;
        b.text_valign = 1;
        b.anim_tick = 20;
        b.anim_amp = 1;
        b.scale = 1;
    }
    for (const DefaultLabel &d : default_labels) {
        buttons[d.id].icon = d.icon;
        buttons[d.id].label = d.label;
    }
}

void button_hide_all() {
    for (Button &b : buttons) {
        b.state = 0;
        b.anim_dir = 0;
    }
}

void button_clear_touch() { touched_button = -1; }

void button_pulse(int id) {
    if (!valid(id)) return;
    int phase = tick_count % 90;
    if (phase != 0 && phase != 10) return;
    Button &b = buttons[id];
    b.anim_tick = 10;
    b.anim_dir = 1;
    b.scale = 0;
}

void button_pop_in(int id, int delay) {
    if (!valid(id)) return;
    Button &b = buttons[id];
    b.anim_tick = (int16_t)-delay;
    b.anim_dir = 1;
    b.scale = 0;
}

void button_pop_out(int id) {
    if (!valid(id)) return;
    Button &b = buttons[id];
    if (b.state == 0) return;
    b.anim_tick = 4;
    b.anim_dir = -1;
    // Stays where it is while its panel moves on.
    b.anchor = origin;
    memcpy(b.rect, b.screen_rect, sizeof b.rect);
}

void button_reset_anim(int id) {
    if (!valid(id)) return;
    Button &b = buttons[id];
    b.anim_tick = 0;
    b.anim_dir = 0;
    b.scale = 1;
}

float button_text_size(int id) {
    const Button &b = buttons[valid(id) ? id : 0];
    bool large = ui_layout.large_screen;
    float size;
    if (b.icon < 0) size = large ? 20 : 16;
    else if (b.text_valign == 1) size = large ? 36 : 24;
    else size = large ? 15 : 12;
    return size * b.text_scale;
}

float button_text_width(int id) {
    const Button &b = buttons[valid(id) ? id : 0];
    return b.rect[2] - b.rect[0] - 2 * button_text_size(id);
}

static bool rect_on_screen(const float *r) {
    return r[2] > 0 && r[0] < screen_width && r[3] > 0 && r[1] < screen_height;
}

int button_is_on_screen(int id) {
    if (!valid(id)) return 0;
    const Button &b = buttons[id];
    return b.state != 0 && rect_on_screen(b.screen_rect);
}

// Touch dispatch -------------------------------------------------------------------------------

static void play_click(int id) {
    if (const uint8_t *option = option_byte(id)) {
        audio_play(SOUND_THUMBSTICK, 1, 0.75f + 0.25f * (float)*option);
    } else if (id >= 253 && id <= 257) {
        // the tabs make no click
    } else if (id == BUTTON_BACK) {
        audio_play(SOUND_TICK, 1, 0.5f);
    } else {
        audio_play(SOUND_UI_BUTTON, 1, 1);
    }
}

void button_shown_frame(int on) {
    drawing_shown = on;
    if (on && ++shown_frame == 0) shown_frame = 1;
}

static bool shows_at(int id, float y) {
    const ShownButton &s = shown[id];
    if (s.frame == 0 || s.frame != shown_frame) return true;
    return s.alpha >= SEEN_ALPHA && y >= s.top && y < s.bottom;
}

void button_handle_touch() {
    if (keyboard_touch_on_keyboard()) return;
    int previous = touched_button;
    touched_button = -1;
    float best = 2147483647.0f;
    int pressed = -1;  // the id this call set pressed, until one in front takes over
    bool game_selected = selected_game != -1;
    for (int id = 0; id < BUTTON_COUNT; id++) {
        Button &b = buttons[id];
        // The dialogs' buttons are drawn after all others, over the dim that covers the screen
        // beneath: one under the finger takes the touch from a bar's button nearer by depth (a
        // short window's question reaching down over the detail's toolbar).
        if (id == BUTTON_FIRST_DIALOG) best = 2147483647.0f;
        if (b.state == 0) continue;
        const float *r = b.screen_rect;
        // The message box is drawn over every button, also those at its own depth (the progress
        // bar under the counters, a dialog's buttons): a touch on it is its own.
        float front = truncf(best);
        bool ahead = id == BUTTON_MESSAGE_BOX ? b.depth <= front : b.depth < front;
        bool hit = touch_down && !touch_moved && (id >= BUTTON_FIRST_GAME || !game_selected) &&
                   touch_x >= r[0] && touch_x < r[2] && touch_y >= r[1] && touch_y < r[3] && ahead &&
                   shows_at(id, touch_y);
        if (hit) {
            best = b.depth;
            // A button found earlier and now covered is not pressed any more.
            if (pressed >= 0) buttons[pressed].state = 3;
            pressed = -1;
            if (b.state < 3 || b.anim_dir < 0) {
                touched_button = 0;
            } else {
                touched_button = id;
                b.state = 4;
                pressed = id;
            }
        } else if (b.state == 4) {
            b.state = 3;
        }
    }
    // The screen sees the button under the finger at its release, unless the finger dragged on
    // its way up.
    if (touch_released) touched_button = moved_on_release ? -1 : previous;
    if (touched_button == -1 && previous >= 1 && !touch_down && !moved_on_release) play_click(previous);
    msgbox_slide_step();
}

// Animation ------------------------------------------------------------------------------------

static float bounce(const Button &b) {
    float t = (float)b.anim_tick / 20.0f;
    return b.anim_amp * exp2f(-5 * t) * sinf((t - 0.2f) * 2 * (float)M_PI / 0.8f) + 1;
}

void button_animate() {
    int n = ticks_this_frame;
    for (Button &b : buttons) {
        if (b.anim_dir == 0) continue;
        b.anim_tick = (int16_t)(b.anim_tick + n * b.anim_dir);
        if (b.anim_dir > 0) {
            if (b.anim_tick >= 20) {
                b.anim_tick = 20;
                b.anim_dir = 0;
            } else if (b.anim_tick < 1) {
                continue;  // a delayed pop-in stays invisible
            }
        } else if (b.anim_tick < 1) {
            b.anim_tick = 0;
            b.anim_dir = 0;
            b.scale = 0;
            b.state = 0;
            continue;
        }
        b.scale = bounce(b);
    }
    for (Button &b : buttons) {
        if (b.state == 0) continue;
        b.screen_rect[0] = b.rect[0] + b.anchor[0];
        b.screen_rect[1] = b.rect[1] + b.anchor[1];
        b.screen_rect[2] = b.rect[2] + b.anchor[0];
        b.screen_rect[3] = b.rect[3] + b.anchor[1];
    }
}

// Drawing --------------------------------------------------------------------------------------

static const float white[3] = {1, 1, 1};

static const float *text_colour(int family) {
    return palette_colours[8 * PALETTE_FAMILIES + family % PALETTE_FAMILIES];
}

const float *button_bar_label_ink(const char *label, int n, float size, int halign, float x, float x0,
                                  float x1, float fill, const float *bare) {
    // The grey reads on the bar's white only; the label is measured only when the fill could
    // still stop short of it.
    bool on_fill = fill > 0.45f;
    if (!on_fill && fill > 0) {
        float w = font_text_width(label, n, size);
        float left = halign == 0 ? x : halign == 2 ? x - w : x - w / 2;
        on_fill = x0 + fill * (x1 - x0) > left;
    }
    return on_fill ? text_colour(20) : bare;
}

// The button's body in the layout record, drawn from `mark` on.
static void record_body(const Button &b, int mark, float alpha, float wash = 0) {
    if (mark < 0) return;
    layout_nested--;
    float fill[3];
    if (b.style == 0 || wash > 0) render_panel_washed_fill(b.colour, wash, fill);
    else {
        const float *t = palette_colours[PALETTE_FAMILIES * 5 + b.colour % PALETTE_FAMILIES];
        fill[0] = t[0], fill[1] = t[1], fill[2] = t[2];
    }
    layout_add(LAYOUT_BUTTON, mark, b.label, -1, fill, alpha, true);
}

// The band the scrolled content shows in (button_set_band); open while no band is set.
static float band_top = -1e30f, band_bottom = 1e30f;
static const float BAND_FADE = 8;  // points over which a button fades as it nears the band's edge

void button_set_band(float top, float bottom) {
    band_top = top;
    band_bottom = bottom;
}
void button_clear_band() { button_set_band(-1e30f, 1e30f); }

// One anchor's buttons (rows scrolling in a dialog) shown between a band of their own, cut at its
// edges: a row crossing an edge shows the part of it inside, not nothing.
static const float *cut_anchor;
static float cut_top, cut_bottom;
void button_cut_anchor(const float *anchor, float top, float bottom) {
    cut_anchor = anchor;
    cut_top = top;
    cut_bottom = bottom;
}

// The band button b is drawn in (its anchor's own where it has one); false when it is drawn whole.
static bool band_of(const Button &b, float *top, float *bottom) {
    if (cut_anchor && b.anchor == cut_anchor) {
        *top = cut_top, *bottom = cut_bottom;
        return true;
    }
    *top = band_top, *bottom = band_bottom;
    return band_bottom - band_top < 1e29f && !layout_is_fixed_anchor(b.anchor);
}

// One anchor's buttons (a column of pages) fading together, over their own alphas.
static const float *faded_anchor;
static float anchor_fade = 1;
static float ground_outline[3];
static bool ground_outlined;

void button_set_ground_outline(const float *rgb) {
    ground_outlined = rgb != nullptr;
    if (rgb) memcpy(ground_outline, rgb, sizeof ground_outline);
}

void button_fade_anchor(const float *anchor, float alpha) {
    faded_anchor = anchor;
    anchor_fade = alpha;
}

static float alpha_in(float top, float bottom, float band_top, float band_bottom) {
    float room = fminf(top - band_top, band_bottom - bottom);
    return fminf(fmaxf(room / BAND_FADE, 0), 1);
}
float button_band_alpha(float top, float bottom) { return alpha_in(top, bottom, band_top, band_bottom); }

float button_band_whole_shift(float dy) {
    if (dy == 0) return dy;
    float shift = dy;
    // Each pass takes the move on as far as the worst row it leaves half faded needs; a row left
    // so by that goes on in the next. The move only grows, so the passes end.
    for (int pass = 0; pass < 16; pass++) {
        float incoming = 0, outgoing = 0, nearest = 1e30f;
        for (int id = 0; id < BUTTON_COUNT; id++) {
            const ShownButton &s = shown[id];
            const Button &b = buttons[id];
            if (b.state == 0 || s.frame == 0 || s.frame != shown_frame || s.top < -1e29f) continue;
            float top = b.screen_rect[1] + shift, bottom = b.screen_rect[3] + shift;
            if (bottom - top > s.bottom - s.top - 2 * BAND_FADE) continue;  // never whole in the band
            const float EPS = 0.01f;
            if (dy < 0) {
                // Coming in at the foot (the content moving up): the first one cut or faded there
                // goes on until it shows whole.
                if (top < s.bottom && bottom > s.bottom - BAND_FADE + EPS && top < nearest) {
                    nearest = top;
                    incoming = bottom - (s.bottom - BAND_FADE);
                }
                // Going out at the head: one left faded there goes on until it shows no more.
                if (top > s.top + EPS && top < s.top + BAND_FADE && bottom <= s.bottom - BAND_FADE + EPS)
                    outgoing = fmaxf(outgoing, top - s.top);
            } else {
                if (bottom > s.top && top < s.top + BAND_FADE - EPS && -bottom < nearest) {
                    nearest = -bottom;
                    incoming = s.top + BAND_FADE - top;
                }
                if (bottom < s.bottom - EPS && bottom > s.bottom - BAND_FADE && top >= s.top + BAND_FADE - EPS)
                    outgoing = fmaxf(outgoing, s.bottom - bottom);
            }
        }
        float more = fmaxf(incoming, outgoing);
        if (more <= 0) break;
        shift += dy < 0 ? -more : more;
    }
    return shift;
}

static bool is_frame(const Button &b) { return b.shape < 3 && b.state == 2 && b.style == 0 && !b.fades_whole; }

// How far a label centred on its body stands from the body's middle (a little above it, lower as
// it is pressed).
static float label_shift(const Button &b) {
    float small = ui_layout.spacing_small;
    bool pressed = b.state == 4;
    if (b.flat_label) return 0;
    if (b.shape == 2) return small * (pressed ? 0.75f : 0.0f);
    return small * (pressed ? 0.25f : -0.75f);
}

// Where draw_button puts a button's ink over its body: the label's size and the point its line is
// aligned on (as font_draw_text aligns it), and the icon's centre and half size (0: no icon).
struct InkPlace {
    float size, x, y;
    int halign, valign;
    float icon_x, icon_y, icon_half;
};

static InkPlace place_ink(const Button &b) {
    bool large = ui_layout.large_screen, pressed = b.state == 4;
    const float *sr = b.screen_rect;
    float s = b.scale, small = ui_layout.spacing_small;
    float cx = (sr[0] + sr[2]) / 2, cy = (sr[1] + sr[3]) / 2 + label_shift(b);
    InkPlace p = {0, cx, cy, b.text_halign, b.text_valign, cx, cy, 0};
    if (b.text_valign == 1 && b.label && b.icon >= 0) {
        // A label beside its icon: the pair shrinks to stay inside the body with half an icon to
        // spare at each side.
        p.size = s * b.text_scale * (large ? 36 : 24);
        float h = b.text_scale * 16 * s;
        float width = font_text_width(b.label, -1, p.size);
        float room = (sr[2] - sr[0]) * s - 3 * h - 2;
        if (width > room && width > 0) {
            p.size *= fmaxf(room, 0) / width;
            width = font_text_width(b.label, -1, p.size);
        }
        p.x = cx - (2 * h + width + 2) / 2;
        p.halign = 0;
        p.icon_x = p.x + width + 2 + h;
        p.icon_half = h;
        return p;
    }
    if (b.icon >= 0) {
        p.icon_y = cy - (b.label ? 6 * s : 0);
        p.icon_half = b.text_scale * 16 * s;
    }
    if (!b.label) return p;
    p.size = button_text_size((int)(&b - buttons)) * s;
    if (b.shape < 3 && b.text_halign == 1 && !strchr(b.label, '\n')) {
        // A one-line label wider than its body shrinks to stay inside it, a quarter of its
        // size clear of each side (a narrow button on a small screen).
        float room = (sr[2] - sr[0]) * s - p.size / 2, width = font_text_width(b.label, -1, p.size);
        if (width > room && room > 0) p.size *= room / width;
    }
    if (b.text_halign != 1) p.x = sr[0] + (b.shape == 3 ? 0 : p.size);
    bool icon = b.icon >= 0;
    switch (b.text_valign) {
    case 0: p.y = sr[1] + (pressed ? small : 0); break;
    case 1: p.y = cy; break;
    case 2: p.y = icon ? cy + 16 * s + p.size / 2 : sr[3] - p.size + (pressed ? small : 0); break;
    default: p.y = cy + (icon ? 16 * s + p.size / 2 : 0); break;
    }
    return p;
}

// How much of the button shows in the band: its body and its ink (label and icon). A button or
// bar fades as one; a plain frame or a text (a card and its caption) keeps its body, which the bars
// cover at its ends, and only its label fades, by the label's own lines.
static void band_factors(const Button &b, float *body, float *ink) {
    const float *r = b.screen_rect;
    *body = *ink = 1;
    float band_top, band_bottom;
    // The bars themselves stay whole.
    if (!band_of(b, &band_top, &band_bottom)) return;
    // A row cut at its band's edges keeps what of its body lies inside, as a frame does.
    bool cut = b.anchor == cut_anchor;
    if (cut) *body = r[3] > band_top && r[1] < band_bottom ? 1 : 0;
    bool frame = is_frame(b) || cut;
    if (frame && !b.label && b.icon < 0) return;  // a bare frame: nothing on it to fade
    if ((b.shape < 3 && !frame) || !b.label) {
        *body = *ink = alpha_in(r[1], r[3], band_top, band_bottom);
        return;
    }
    // The ink fades by the lines it is drawn on, its icon's included.
    InkPlace p = place_ink(b);
    float w = 0, h = 0;
    font_text_size(b.label, -1, p.size, &w, &h);
    float top = p.y - (p.valign == 2 ? h : p.valign == 1 ? h / 2 : 0), bottom = top + h;
    if (p.icon_half > 0) {
        top = fminf(top, p.icon_y - p.icon_half);
        bottom = fmaxf(bottom, p.icon_y + p.icon_half);
    }
    *ink = alpha_in(top, bottom, band_top, band_bottom);
    // A frame's body stays where its label fades, and a label washed out on it is not read: the
    // label goes at half its fade instead of resting faint on the body at the bar.
    if ((frame || b.on_body) && *ink < 0.5f) *ink = 0;
}

static bool meets(const float *r, float x0, float y0, float x1, float y1) {
    return fminf(r[2], x1) - fmaxf(r[0], x0) > 1 && fminf(r[3], y1) - fmaxf(r[1], y0) > 1;
}

static int hide_under_dialogs;
void button_hide_under_dialogs(int on) { hide_under_dialogs = on; }

bool button_covers(int id, const float *r) {
    const Button &b = buttons[id];
    if (b.state == 0 || b.scale == 0 || b.alpha <= 0 || b.shape >= 3) return false;
    const float *q = b.screen_rect;
    return button_band_alpha(q[1], q[3]) > 0 && meets(r, q[0], q[1], q[2], q[3]);
}

bool button_under_dialog_or_message(const float *r) {
    for (int id = BUTTON_FIRST_DIALOG; id < BUTTON_COUNT; id++) {
        const Button &d = buttons[id];
        if (d.state == 0 || d.scale == 0 || d.alpha <= 0 || d.shape >= 3) continue;
        const float *q = d.screen_rect;
        if (meets(r, q[0], q[1], q[2], q[3])) return true;
    }
    return false;
}

bool button_under_dialog(const float *r) {
    if (button_under_dialog_or_message(r)) return true;
    if (keyboard_is_open())
        for (int i = 0; i < keyboard_key_count; i++) {
            const KeyboardKey &k = keyboard_keys[i];
            if (meets(r, k.x0, k.y0, k.x1, k.y1)) return true;
        }
    return false;
}

static void draw_button_marked(const Button &b, bool inert);

// A button shown disabled at rest looks faint, yet its label and icon are still read: the layout
// record marks it so. One popping in or out, or fading at the band's edges, is on its way.
static void draw_button(const Button &b) {
    float body, ink;
    band_factors(b, &body, &ink);
    bool inert = b.state == 1 && body >= 0.99f && ink >= 0.99f && b.scale == 1 && b.anim_dir == 0;
    layout_inert += inert;
    draw_button_marked(b, inert);
    layout_inert -= inert;
}

// A disabled panel at rest: its body washed toward a pale grey and whole, where a see-through one
// let its ground show through and took the label's contrast with it; its ink (or the body's deep
// shade where its own ink does not read there) softened toward the body as far as it still reads.
static const float INERT_WASH = 0.6f, INERT_INK_CONTRAST = 3.4f;
static void inert_ink(const float *ink, const float fill[3], float out[3]) {
    float base[3];
    if (palette_contrast(ink, fill) >= INERT_INK_CONTRAST) {
        for (int c = 0; c < 3; c++) base[c] = ink[c];
    } else {
        palette_ring_shade(fill, base);
    }
    for (int c = 0; c < 3; c++) out[c] = base[c];
    for (float t = 0.05f; t <= 0.6f; t += 0.05f) {
        float softer[3];
        for (int c = 0; c < 3; c++) softer[c] = base[c] + (fill[c] - base[c]) * t;
        if (palette_contrast(softer, fill) < INERT_INK_CONTRAST) break;
        for (int c = 0; c < 3; c++) out[c] = softer[c];
    }
}

static void draw_button_marked(const Button &b, bool inert) {
    bool large = ui_layout.large_screen;
    // A panel drawn inert at rest (bars keep their own drawing).
    bool washed = inert && b.shape < 3 && b.style != 1 && b.style != 2 && b.style != 3 && b.style != 4;
    float body_factor, ink_factor;
    band_factors(b, &body_factor, &ink_factor);
    if (hide_under_dialogs && (int)(&b - buttons) < BUTTON_FIRST_DIALOG && !layout_is_fixed_anchor(b.anchor) &&
        button_under_dialog(b.screen_rect))
        body_factor = ink_factor = 0;
    float fade = b.alpha * (faded_anchor && b.anchor == faded_anchor ? anchor_fade : 1);
    float base = fade * (b.state == 1 && !washed ? 0.4f : 1.0f);
    if (drawing_shown) {
        // Within a band all of it that shows lies in the band: it fades before it leaves, or is cut.
        // A bare area (no body, label or icon: a place over a picture drawn elsewhere) is only cut.
        float top, bottom;
        bool banded = band_of(b, &top, &bottom);
        bool bare = b.shape >= 3 && !b.label && b.icon < 0;
        shown[&b - buttons] = {shown_frame, fade * (bare ? 1 : fmaxf(body_factor, ink_factor)),
                               banded ? top : -1e30f, banded ? bottom : 1e30f};
    }
    float alpha = base * body_factor;
    bool pressed = b.state == 4;
    const float *sr = b.screen_rect;
    float cx = (sr[0] + sr[2]) / 2, cy = (sr[1] + sr[3]) / 2;
    float z = b.depth;
    float s = b.scale;

    if (b.shape < 3) {
        float x0 = sr[0], y0 = sr[1], x1 = sr[2], y1 = sr[3];
        if (s != 1) {
            x0 = cx + (x0 - cx) * s, x1 = cx + (x1 - cx) * s;
            y0 = cy + (y0 - cy) * s, y1 = cy + (y1 - cy) * s;
        }
        int sprite = pressed ? 1 : 0;
        int mark = layout_mark();
        if (mark >= 0) layout_nested++;
        if (b.style == 2 || b.style == 3) {
            render_bar(b.colour, sprite, x0, y0, x1, y1, z, alpha);
            render_progress_bar(20, b.style == 3 ? 7 : -1, sprite, b.progress, 768, 1472, x0, y0,
                                x1, y1, z, alpha);
            record_body(b, mark, alpha);
            if (b.style == 2 && b.label) {
                float position[3] = {cx, cy, z};
                float size = s * (large ? 20 : 16);
                const float *ink = button_bar_label_ink(b.label, -1, size, b.text_halign, cx, x0, x1,
                                                        b.progress, text_colour(6));
                font_draw_text(b.label, -1, b.text_flags, b.text_halign, b.text_valign, 0,
                               position, ink, size, alpha);
            }
            return;
        }
        if (b.style == 1 || b.style == 4) {
            render_bar(b.colour, sprite, x0, y0, x1, y1, z, alpha);
            record_body(b, mark, alpha);
            float half = s * (large ? 20 : 16);
            float y = cy + (pressed ? 1.25f : 0.25f);
            // A counter's icon sits on its bar's end; an action's arrow stays inside its button.
            x1 -= b.style == 4 ? half : 0;
            if (b.label) {
                float position[3] = {x1 - 2 * half, y, z};
                font_draw_text(b.label, -1, b.text_flags, 2, 1, 0, position,
                               text_colour(b.colour), half, alpha);
            }
            if (b.icon >= 0) {
                // An icon of its own colours keeps them; a plain white one takes the label's ink,
                // which stands out from the bar.
                float own[3];
                layout_cell_colour(b.icon, 64, own);
                bool plain = fminf(own[0], fminf(own[1], own[2])) > 0.9f;
                render_icon(b.icon, plain ? text_colour(b.colour) : white, x1 - half / 2, y, z, half, half, alpha);
            }
            return;
        }
        render_panel_washed(b.colour, washed ? INERT_WASH : 0, b.panel_edges, b.shape == 2 ? 1 : 0, pressed ? 1 : 0, x0,
                            y0, x1, y1, z, alpha);
        record_body(b, mark, alpha, washed ? INERT_WASH : 0);
    }

    alpha = base * ink_factor;
    const float *rgb = text_colour(b.colour);
    float softened[3];
    if (washed) {
        float fill[3];
        render_panel_washed_fill(b.colour, INERT_WASH, fill);
        inert_ink(rgb, fill, softened);
        rgb = softened;
    }
    InkPlace p = place_ink(b);
    // The icon takes the label's ink, which stands out from the body; it comes after a label
    // beside it and before one under it.
    bool beside = b.label && p.valign == 1 && p.icon_half > 0;
    if (p.icon_half > 0 && !beside) render_icon(b.icon, rgb, p.icon_x, p.icon_y, z, p.icon_half, p.icon_half, alpha);
    if (!b.label) return;
    float position[3] = {p.x, p.y, z};
    // A light caption with no body lies on the ground: ringed, it reads there. A caption shown
    // softer (a page's second line, "Offline", a bonus not yet earned) keeps its ring whole, and so
    // does one resting near the band's edge, paler there: the ring goes only with the letters' last
    // strength, as the caption leaves the band or fades in or out.
    if (b.shape >= 3 && ground_outlined && 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2] > 0.5f) {
        float fade = fminf(1, 2.5f * ink_factor) * (faded_anchor && b.anchor == faded_anchor ? anchor_fade : 1);
        font_draw_outline(b.label, -1, p.halign, p.valign, 0, position, ground_outline, p.size, fade * fminf(1, 2.5f * b.alpha));
    }
    font_draw_text(b.label, -1, b.text_flags, p.halign, p.valign, 0, position, rgb, p.size, alpha);
    if (beside) render_icon(b.icon, rgb, p.icon_x, p.icon_y, z, p.icon_half, p.icon_half, alpha);
}

// A frame that runs past the band goes on under the bars, but the gaps between a bar's buttons
// would show it: it is cut at the band's edges.
static bool cut_at_band(const Button &b, float *top, float *bottom) {
    if (!band_of(b, top, bottom) || !(is_frame(b) || b.anchor == cut_anchor)) return false;
    return b.screen_rect[1] < *top || b.screen_rect[3] > *bottom;
}

static void scissor_to_band(bool on, float band_top = 0, float band_bottom = 0) {
    if (!on) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    GLint view[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, view);
    float k = screen_height > 0 ? view[3] / screen_height : 1;
    float top = fmaxf(band_top, 0) * k, bottom = fminf(band_bottom, screen_height) * k;
    int y0 = view[1] + view[3] - (int)lroundf(bottom), y1 = view[1] + view[3] - (int)lroundf(top);
    glEnable(GL_SCISSOR_TEST);
    glScissor(view[0], y0, view[2], y1 > y0 ? y1 - y0 : 0);
}

void button_draw_group(int group) {
    static const int first[3] = {1, BUTTON_FIRST_GAME, BUTTON_FIRST_DIALOG};
    static const int last[3] = {BUTTON_FIRST_GAME - 1, BUTTON_FIRST_DIALOG - 1, BUTTON_COUNT - 1};
    if (group < 0 || group > 2) return;
    glEnable(GL_BLEND);
    // The group goes out in one flush, mostly with depth testing off: the buttons are laid
    // farthest first (by their depth, ids in order within one depth), so that a frame behind
    // its rows stays behind them.
    static int order[BUTTON_COUNT];
    int n = 0;
    for (int id = first[group]; id <= last[group]; id++) {
        const Button &b = buttons[id];
        if (b.state == 0 || b.scale == 0 || !rect_on_screen(b.screen_rect)) continue;
        order[n++] = id;
    }
    std::stable_sort(order, order + n, [](int a, int b) { return buttons[a].depth > buttons[b].depth; });
    for (int i = 0; i < n; i++) {
        const Button &b = buttons[order[i]];
        int fixed = layout_recording && layout_is_fixed_anchor(b.anchor);
        layout_fixed += fixed;
        float top, bottom;
        bool cut = cut_at_band(b, &top, &bottom);
        if (cut) {
            render_flush_textured(screen_matrix);
            scissor_to_band(true, top, bottom);
            // A menu's bars cover what runs past its band; nothing covers a dialog's rows.
            if (b.anchor == cut_anchor) layout_clip(top, bottom);
        }
        draw_button(b);
        if (cut) {
            render_flush_textured(screen_matrix);
            scissor_to_band(false);
            layout_clip(-FLT_MAX, FLT_MAX);
        }
        layout_fixed -= fixed;
    }
    render_flush_textured(screen_matrix);
    glDisable(GL_BLEND);
}

// Layout ---------------------------------------------------------------------------------------

void button_set_screen_class() {
    ui_layout.large_screen = fminf(screen_width, screen_height) >= 600;
    large_screen = ui_layout.large_screen;
    ui_layout.spacing_small = 4;
    ui_layout.spacing_large = 8;
    ios_update_safe_area();
}

void button_set_safe_area(const float top[4], const float bottom[4]) {
    bool large = ui_layout.large_screen;
    notch_left = notch_right = notch_centre = 0;
    ui_layout.bar_height = large ? 60 : 48;
    ui_layout.margin_right = large ? 40 : 10;
    ui_layout.margin_top = ui_layout.margin_bottom = ui_layout.margin_right;
    if (landscape == 0) {
        const float *rects[2] = {top, bottom};
        for (const float *r : rects) {
            if (r[0] == 0 && r[2] == 0) continue;
            if (r[1] >= screen_height / 2) {
                ui_layout.margin_bottom = screen_height - r[1];
            } else {
                ui_layout.margin_top = r[3];
                if (r[2] < screen_width / 2) notch_left = r[3];
                else if (r[0] > screen_width / 2) notch_right = r[3];
                else notch_centre = r[3];
            }
        }
    } else {
        ui_layout.margin_right = (screen_width - screen_height) / 2;
    }
    button_update_corner_anchors();
    ui_layout.margin_left = ui_layout.margin_right;
}

void button_update_corner_anchors() {
    float x = ui_layout.large_screen ? 40 : 20;
    ui_layout.corner_left_x = x;
    ui_layout.corner_right_x = screen_width - x;
    float y;
    bool no_score = !(level_score >= 0);  // below 0 or not a number
    if (no_score || (notch_left == 0 && notch_right == 0 && notch_centre == 0)) {
        y = notch_left + notch_right == 0 ? x : fmaxf(notch_left, notch_right);
    } else {
        y = fmaxf(fmaxf(notch_left, notch_right), notch_centre);
    }
    ui_layout.corner_left_y = ui_layout.corner_right_y = y;
}

float button_corner_size() { return 45; }

int button_touch_in_top_left() {
    return touch_y < ui_layout.corner_left_y + 45 && touch_x < ui_layout.corner_left_x + 45;
}

int button_touch_in_top_right() {
    return touch_y < ui_layout.corner_right_y + 45 && touch_x > ui_layout.corner_right_x - 45;
}

int button_corner_held(int right) {
    return touch_down && (right ? button_touch_in_top_right() : button_touch_in_top_left());
}

int button_touch_slot_in_top_right() {
    for (const TouchSlot &t : touch_slots) {
        if (t.phase != 0 && t.x > ui_layout.corner_right_x - 45 && t.y < ui_layout.corner_right_y + 45)
            return t.phase;
    }
    return 0;
}
