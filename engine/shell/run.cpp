// The shell's main loop: command line, SDL window and GL context, events, lifecycle, replayed
// touches and the screenshot of the last frame.
#include <SDL.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <lodepng.h>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/render/frame.h"
#include "engine/render/layout.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/menu.h"
#include "menus/play_run.h"
#include "menus/session.h"
#include "menus/session_keep.h"
#include "world/library.h"
#include "online/cloudstore.h"
#include "online/firebase.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "world/db.h"

// Command line ---------------------------------------------------------------------------------

static bool parse_int(const char *text, int *out) {
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > 1000000000) return false;
    *out = (int)v;
    return true;
}

// WIDTHxHEIGHT in digits only, each from 64 to 8192: a number too large for an int must not wrap
// round into a size that looks right.
static bool parse_size(const std::string &v, int *w, int *h) {
    size_t x = v.find('x');
    if (x == std::string::npos) return false;
    std::string parts[2] = {v.substr(0, x), v.substr(x + 1)};
    for (const std::string &p : parts)
        if (p.empty() || p.size() > 5 || strspn(p.c_str(), "0123456789") != p.size()) return false;
    *w = atoi(parts[0].c_str());
    *h = atoi(parts[1].c_str());
    return *w >= 64 && *h >= 64 && *w <= 8192 && *h <= 8192;
}

int shell_parse_clock_start(const char *text, double *seconds) {
    const long long LAST = 253402300799LL;  // 9999-12-31T23:59:59Z
    size_t n = strlen(text);
    if (n && strspn(text, "0123456789") == n) {
        if (n > 12) return 0;
        long long v = atoll(text);
        if (v > LAST) return 0;
        *seconds = (double)v;
        return 1;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    if (sscanf(text, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return 0;
    const char *rest = text + used;
    if (*rest == 'T' || *rest == ' ') {
        int more = 0;
        if (sscanf(rest + 1, "%2d:%2d%n", &h, &mi, &more) != 2 || more != 5) return 0;
        rest += 1 + more;
        if (*rest == ':') {
            if (sscanf(rest + 1, "%2d%n", &sec, &more) != 1 || more != 2) return 0;
            rest += 1 + more;
        }
    }
    if (*rest == 'Z') rest++;
    if (*rest) return 0;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59) return 0;
    struct tm t = {};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d;
    t.tm_hour = h, t.tm_min = mi, t.tm_sec = sec;
    time_t v = timegm(&t);
    // timegm moves 31 April on to 1 May: such a date does not exist.
    if (v < 0 || t.tm_mday != d || t.tm_mon != mo - 1) return 0;
    *seconds = (double)v;
    return 1;
}

const char *shell_usage() {
    return "Usage: blorvex [OPTION]... [LINK]\n"
           "Plays Blorvex. A blorvex:// LINK opens that game.\n"
           "\n"
           "  --headless           no window and no sound; needs no display\n"
           "  --fixed-clock        every frame lasts exactly 1/60 s, so that a run repeats\n"
           "  --clock-start TIME   the fixed clock's start: seconds since 1970 or a UTC date\n"
           "                       such as 2027-01-15T08:00:00Z\n"
           "  --frames N           end after N frames (0 draws none)\n"
           "  --size WxH           the window's size (default 1280x720)\n"
           "  --documents DIR      the player's files (default $XDG_DATA_HOME/blorvex, or\n"
           "                       ~/.local/share/blorvex)\n"
           "  --resources DIR      the resources (default build/assets)\n"
           "  --server URL         the game's REST server for this run (http or https)\n"
           "  --url LINK           open a game link at launch\n"
           "  --play FILE          play one level of a game file and print its outcome as JSON\n"
           "  --level N            the level of --play or --edit, from 0\n"
           "  --until-leave        with --play, go on until the player leaves the level\n"
           "  --edit FILE          open a game file in the editor; saved when the run ends\n"
           "  --replay FILE        feed touches from FILE; - reads them step by step from\n"
           "                       standard input\n"
           "  --screenshot FILE    save the last frame as PNG\n"
           "  --layout FILE        write the last frame's layout as JSON\n"
           "  --test-screen        show only one OK button on a screen no state handles\n"
           "  --trace-buttons      print the button each touch finds, tick by tick\n"
           "  --help               print these options and end\n";
}

int shell_parse_args(int argc, char **argv, ShellOptions *o, std::string *error) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o->help = true;
            return 1;
        }
        if (a == "--headless") o->headless = true;
        else if (a == "--fixed-clock") o->fixed_clock = true;
        else if (a == "--test-screen") o->test_screen = true;
        else if (a == "--trace-buttons") o->trace_buttons = true;
        else if (a == "--documents") { if (!value(&o->documents)) return 0; }
        else if (a == "--resources") { if (!value(&o->resources)) return 0; }
        else if (a == "--url") { if (!value(&o->url)) return 0; }
        else if (a == "--server") { if (!value(&o->server)) return 0; }
        else if (a == "--replay") { if (!value(&o->replay)) return 0; }
        else if (a == "--screenshot") { if (!value(&o->screenshot)) return 0; }
        else if (a == "--layout") { if (!value(&o->layout)) return 0; }
        else if (a == "--clock-start") {
            // Where the fixed clock starts, so that a second run can come a day later.
            if (!value(&v)) return 0;
            if (!shell_parse_clock_start(v.c_str(), &o->clock_start)) {
                *error = "--clock-start needs seconds since 1970 or a date such as 2027-01-15T08:00:00Z, not " + v;
                return 0;
            }
            o->fixed_clock = true;
        }
        else if (a == "--frames") {
            if (!value(&v)) return 0;
            if (!parse_int(v.c_str(), &o->frames)) {
                *error = "--frames needs a whole number, not " + v;
                return 0;
            }
        } else if (a == "--size") {
            if (!value(&v)) return 0;
            int w = 0, h = 0;
            if (!parse_size(v, &w, &h)) {
                *error = "--size needs the window's WIDTHxHEIGHT, not " + v;
                return 0;
            }
            o->width = w, o->height = h;
        } else if (!a.empty() && a[0] != '-') {
            // A link on its own, as the desktop entry passes it: "blorvex %u" gives no argument
            // at all when the game is started from the application menu.
            if (!o->url.empty()) {
                *error = "give only one link, not also " + a;
                return 0;
            }
            o->url = a;
        } else {
            *error = "unknown option " + a;
            return 0;
        }
    }
    return 1;
}

// Replay ---------------------------------------------------------------------------------------

int shell_parse_replay_line(char *line, int number, const char *path, int *last_tick_io,
                            std::vector<ReplayEvent> *events, std::string *error) {
    int &last_tick = *last_tick_io;
    char *hash = strchr(line, '#');
    if (hash) *hash = 0;
    char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) return 1;
    ReplayEvent e;
    char rest[2];
    int text = 0;
    if (sscanf(p, "%d page %n", &e.tick, &text) == 1 && text > 0 && p[text] && e.tick >= last_tick) {
        e.slot = e.state = 0;
        e.x = e.y = 0;
        e.page = p + text;
        while (!e.page.empty() && strchr(" \t\r\n", e.page.back())) e.page.pop_back();
        last_tick = e.tick;
        events->push_back(e);
        return 1;
    }
    // Text typed on the computer's keyboard: the rest of the line, from its first non-blank.
    text = 0;
    if (sscanf(p, "%d type %n", &e.tick, &text) == 1 && text > 0 && p[text] && e.tick >= last_tick) {
        e.slot = e.state = 0;
        e.x = e.y = 0;
        e.typed = p + text;
        while (!e.typed.empty() && strchr(" \t\r\n", e.typed.back())) e.typed.pop_back();
        last_tick = e.tick;
        events->push_back(e);
        return 1;
    }
    int w = 0, h = 0, size_end = 0;
    if (sscanf(p, "%d size %dx%d%n", &e.tick, &w, &h, &size_end) == 3 && sscanf(p + size_end, "%1s", rest) != 1 &&
        e.tick >= last_tick && w >= 1 && h >= 1 && w <= 16384 && h <= 16384) {
        e.slot = e.state = 0;
        e.x = e.y = 0;
        e.size_w = w, e.size_h = h;
        last_tick = e.tick;
        events->push_back(e);
        return 1;
    }
    // A file beside the replay: a screenshot or a layout of that tick's frame.
    bool file_line = false;
    for (std::string ReplayEvent::*field : {&ReplayEvent::shot, &ReplayEvent::layout, &ReplayEvent::places}) {
        const char *format = field == &ReplayEvent::shot     ? "%d shot %n"
                             : field == &ReplayEvent::layout ? "%d layout %n"
                                                             : "%d places %n";
        text = 0;
        if (sscanf(p, format, &e.tick, &text) != 1 || text <= 0 || !p[text] || e.tick < last_tick) continue;
        e.slot = e.state = 0;
        e.x = e.y = 0;
        std::string &file = e.*field;
        file = p + text;
        while (!file.empty() && strchr(" \t\r\n", file.back())) file.pop_back();
        if (file.empty()) continue;
        if (file[0] != '/') {
            const char *slash = strrchr(path, '/');
            if (slash) file = std::string(path, slash + 1 - path) + file;
        }
        file_line = true;
        break;
    }
    if (file_line) {
        last_tick = e.tick;
        events->push_back(e);
        return 1;
    }
    e.line = number;
    // The mouse's wheel and its right and middle buttons at a point.
    char verb[8];
    float amount = 0;
    if (sscanf(p, "%d %7[a-z] %f %f %f %1s", &e.tick, verb, &amount, &e.x, &e.y, rest) == 5 && e.tick >= last_tick &&
        std::isfinite(amount) && std::isfinite(e.x) && std::isfinite(e.y)) {
        std::string v = verb;
        e.slot = 0;
        if (v == "wheel" || v == "hwheel") {
            e.mouse = v == "wheel" ? REPLAY_WHEEL : REPLAY_HWHEEL;
            e.notches = amount;
            e.state = 0;
        } else if ((v == "right" || v == "middle" || v == "left") && (amount == 1 || amount == 2 || amount == 3)) {
            e.mouse = v == "right" ? REPLAY_RIGHT : v == "middle" ? REPLAY_MIDDLE : REPLAY_LEFT;
            e.state = (int)amount;
        }
        if (e.mouse) {
            last_tick = e.tick;
            events->push_back(e);
            return 1;
        }
    }
    // A touch on a text: the words between the first quote and the last.
    int quote = 0;
    if (sscanf(p, "%d %d %d \"%n", &e.tick, &e.slot, &e.state, &quote) == 3 && quote > 0) {
        const char *close = strrchr(p + quote, '"');
        const char *after = close ? close + 1 : nullptr;
        while (after && *after && strchr(" \t\r\n", *after)) after++;
        if (close && close > p + quote && !*after && e.tick >= last_tick && e.slot >= 0 && e.slot <= 9 &&
            e.state >= 1 && e.state <= 5) {
            e.text.assign(p + quote, close - (p + quote));
            e.x = e.y = 0;
            last_tick = e.tick;
            events->push_back(e);
            return 1;
        }
    }
    // A touch on a game's box: its id, or PAGE:N.
    char box[33];
    int used = 0;
    if (sscanf(p, "%d %d %d box %32[0-9A-Za-z:]%n", &e.tick, &e.slot, &e.state, box, &used) == 4 &&
        sscanf(p + used, "%1s", rest) != 1 && e.tick >= last_tick && e.slot >= 0 && e.slot <= 9 &&
        e.state >= 1 && e.state <= 5) {
        e.box = box;
        e.x = e.y = 0;
        last_tick = e.tick;
        events->push_back(e);
        return 1;
    }
    int id = -1;
    if (sscanf(p, "%d %d %d @%d %1s", &e.tick, &e.slot, &e.state, &id, rest) == 4 && id >= 1 && id < BUTTON_COUNT &&
        e.tick >= last_tick && e.slot >= 0 && e.slot <= 9 && e.state >= 1 && e.state <= 5) {
        e.button = id;
        e.x = e.y = 0;
        last_tick = e.tick;
        events->push_back(e);
        return 1;
    }
    if (sscanf(p, "%d %d %d %f %f %1s", &e.tick, &e.slot, &e.state, &e.x, &e.y, rest) != 5 ||
        e.tick < last_tick || e.slot < 0 || e.slot > 9 || e.state < 1 || e.state > 5 ||
        !std::isfinite(e.x) || !std::isfinite(e.y)) {
        *error = std::string(path) + ":" + std::to_string(number) +
                 ": expected \"tick slot state x y\" (or @BUTTON, \"TEXT\" or box GAME for x y), \"tick page TEXT\", \"tick shot FILE\", \"tick layout FILE\", \"tick places FILE\", \"tick size WxH\", \"tick wheel|hwheel N x y\", \"tick left|right|middle 1..3 x y\" or \"tick type TEXT\" with ticks in order, slot 0..9, state 1..5 "
                 "and finite coordinates";
        return 0;
    }
    last_tick = e.tick;
    events->push_back(e);
    return 1;
}

int shell_load_replay(const char *path, std::vector<ReplayEvent> *events, std::string *error) {
    FILE *f = fopen(path, "r");
    if (!f) {
        *error = std::string("cannot read ") + path;
        return 0;
    }
    char line[512];
    int number = 0, last_tick = 0;
    while (fgets(line, sizeof line, f))
        if (!shell_parse_replay_line(line, ++number, path, &last_tick, events, error)) {
            fclose(f);
            return 0;
        }
    fclose(f);
    return 1;
}

static void replay_mouse(const ReplayEvent &e) {
    switch (e.mouse) {
    case REPLAY_WHEEL: shell_mouse_wheel(e.x, e.y, e.notches, 0); break;
    case REPLAY_HWHEEL: shell_mouse_wheel(e.x, e.y, 0, e.notches); break;
    case REPLAY_LEFT: shell_mouse_left(e.state, e.x, e.y); break;
    default:
        if (e.state == 1) shell_mouse_drag_begin(e.x, e.y, e.mouse == REPLAY_MIDDLE);
        else if (e.state == 2) shell_mouse_drag_move(e.x, e.y);
        else shell_mouse_drag_end();
        break;
    }
}

int shell_apply_replay(const std::vector<ReplayEvent> &events, size_t *next, std::vector<std::string> *shots,
                       std::vector<std::string> *layouts, const std::vector<LayoutElement> *frame, std::string *error,
                       std::vector<std::string> *places) {
    while (*next < events.size() && events[*next].tick <= tick_count) {
        const ReplayEvent &e = events[*next];
        float x = e.x, y = e.y;
        // A lift or a cancel needs no place: only a press or a move looks for its text.
        if (!e.text.empty() && (e.state == 1 || e.state == 2)) {
            float at[2];
            if (!frame || !layout_find_text(*frame, e.text.c_str(), screen_width, screen_height, at)) {
                if (error)
                    *error = "replay line " + std::to_string(e.line) + " (tick " + std::to_string(e.tick) + "): no \"" +
                             e.text + "\" shown on the frame before";
                return 0;
            }
            x = at[0], y = at[1];
        }
        // A box is placed on this frame's camera: the map or the page may have scrolled it since.
        if (!e.box.empty() && (e.state == 1 || e.state == 2)) {
            float at[2];
            if (!menu_game_box_point(e.box.c_str(), at)) {
                if (error)
                    *error = "replay line " + std::to_string(e.line) + " (tick " + std::to_string(e.tick) + "): no box " +
                             e.box + " in the window";
                return 0;
            }
            x = at[0], y = at[1];
        }
        (*next)++;
        if (!e.shot.empty()) {
            if (shots) shots->push_back(e.shot);
            continue;
        }
        if (!e.layout.empty()) {
            if (layouts) layouts->push_back(e.layout);
            continue;
        }
        if (!e.places.empty()) {
            if (places) places->push_back(e.places);
            continue;
        }
        if (!e.page.empty()) {
            shell_webview_post(e.page.c_str());
            continue;
        }
        if (!e.typed.empty()) {
            keyboard_type_text(e.typed.c_str());
            continue;
        }
        if (e.size_w > 0) {
            shell_request_window_size(e.size_w, e.size_h);
            continue;
        }
        if (e.mouse) {
            replay_mouse(e);
            continue;
        }
        int64_t finger = 1000 + e.slot;
        if (e.button >= 0) {
            const float *r = buttons[e.button].screen_rect;
            x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
        }
        switch (e.state) {
        case 1: shell_touch_began(finger, x, y); break;
        case 2: shell_touch_moved(finger, x, y); break;
        case 3: shell_touch_ended(finger); break;
        case 5: app_request_back(); break;
        default: shell_touch_cancel_all(); break;
        }
    }
    return 1;
}

int shell_replay_wants_text(const std::vector<ReplayEvent> &events, size_t next, int tick) {
    for (size_t i = next; i < events.size() && events[i].tick <= tick; i++)
        if (!events[i].text.empty() && (events[i].state == 1 || events[i].state == 2)) return 1;
    return 0;
}

// Window and GL context ------------------------------------------------------------------------

static SDL_Window *window;
static SDL_GLContext context;

static bool create_window(const ShellOptions &o) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Nobody sees a headless window: its pictures are drawn into a framebuffer of their own
    // (capture_frame), so four samples a pixel would only cost time.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, o.headless ? 0 : 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, o.headless ? 0 : 4);
    window = SDL_CreateWindow("Blorvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                              o.height, flags);
    if (!window) {
        // Some drivers grant no multisampled visual: carry on without antialiasing.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        window = SDL_CreateWindow("Blorvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  o.width, o.height, flags);
    }
    if (!window) {
        fprintf(stderr, "Could not open the window: %s\n", SDL_GetError());
        return false;
    }
    context = SDL_GL_CreateContext(window);
    int samples = 0;
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
    const char *renderer = context ? (const char *)glGetString(GL_RENDERER) : nullptr;
    if (!o.headless && context && samples > 0 && renderer && (strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe"))) {
        // Mesa's software rasteriser shows nothing of a multisampled X11 window (it stays black),
        // and would pay four samples a pixel: a software-drawn window is not multisampled.
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        window = SDL_CreateWindow("Blorvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
        if (!window) {
            fprintf(stderr, "Could not open the window: %s\n", SDL_GetError());
            return false;
        }
        context = SDL_GL_CreateContext(window);
    }
    if (!context) {
        // Nothing could be drawn, and a run without pictures would pass for a run with them.
        fprintf(stderr, "Could not create the GL ES context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(o.headless ? 0 : 1);
    return true;
}

static void drawable_size(int *w, int *h) { SDL_GL_GetDrawableSize(window, w, h); }

// The web view lies exactly over the game's window.
static void update_webview_frame() {
    int x, y, w, h;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    shell_webview_set_frame(x, y, w, h);
}

// Sets the screen metrics from the window and lays the game out again.
static void update_screen() {
    int w, h, dw, dh;
    SDL_GetWindowSize(window, &w, &h);
    drawable_size(&dw, &dh);
    glViewport(0, 0, dw, dh);
    shell_set_window(w, h, dw, dh);
    update_webview_frame();
}

// Pictures and layouts are drawn into a framebuffer of our own and read back (a multisampled
// window reads back unresolved). It and its buffers stay from one picture to the next: made anew
// for each, the driver's aligned blocks of a big window's size went to the top of the heap every
// time and the freed ones were splintered by the frame's small blocks, so a walk's picture a step
// grew the game by tens of megabytes a step until it ran out of memory.
static GLuint picture_fbo, picture_colour, picture_depth;
static int picture_w, picture_h;
static int picture_framebuffers_made;

int shell_picture_framebuffers_made() { return picture_framebuffers_made; }
static std::vector<unsigned char> picture_rows;

void shell_free_picture_framebuffer() {
    if (picture_fbo) {
        glDeleteFramebuffers(1, &picture_fbo);
        glDeleteTextures(1, &picture_colour);
        glDeleteRenderbuffers(1, &picture_depth);
    }
    picture_fbo = picture_colour = picture_depth = 0;
    picture_w = picture_h = 0;
    std::vector<unsigned char>().swap(picture_rows);
}

static bool bind_picture_framebuffer(int w, int h) {
    if (picture_fbo && (picture_w != w || picture_h != h)) shell_free_picture_framebuffer();
    if (!picture_fbo) {
        picture_framebuffers_made++;
        glGenFramebuffers(1, &picture_fbo);
        glGenTextures(1, &picture_colour);
        glGenRenderbuffers(1, &picture_depth);
        glBindTexture(GL_TEXTURE_2D, picture_colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, picture_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, picture_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture_colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, picture_depth);
        picture_w = w, picture_h = h;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, picture_fbo);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    // Made again next time: a window's size the driver refused now may fit later.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shell_free_picture_framebuffer();
    return false;
}

bool shell_draw_picture(int w, int h, std::vector<unsigned char> *image) {
    bool ok = bind_picture_framebuffer(w, h);
    if (ok) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        shell_frame();
        glBindFramebuffer(GL_FRAMEBUFFER, picture_fbo);
        picture_rows.resize((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, picture_rows.data());
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    } else {
        fprintf(stderr, "Screenshot framebuffer incomplete\n");
        shell_frame();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) return false;

    // GL rows run bottom up.
    image->resize(picture_rows.size());
    size_t row = (size_t)w * 4;
    for (int y = 0; y < h; y++)
        memcpy(&(*image)[(size_t)y * row], &picture_rows[(size_t)(h - 1 - y) * row], row);
    for (size_t i = 3; i < image->size(); i += 4) (*image)[i] = 255;
    if (layout_recording) layout_measure_behind(image->data(), w, h, w / screen_width);
    return true;
}

// The window's frame drawn and read back.
static bool draw_frame_pixels(std::vector<unsigned char> *image, int *w, int *h) {
    drawable_size(w, h);
    return shell_draw_picture(*w, *h, image);
}

// The frame read back into one image kept for every picture and layout, for the reason above.
static std::vector<unsigned char> picture_image;

// The frame drawn and saved as a PNG picture.
static bool capture_frame(const char *path) {
    std::vector<unsigned char> &image = picture_image;
    int w, h;
    if (!draw_frame_pixels(&image, &w, &h)) return false;
    unsigned char *png = nullptr;
    size_t png_size = 0;
    if (lodepng_encode32(&png, &png_size, image.data(), (unsigned)w, (unsigned)h)) {
        fprintf(stderr, "Could not encode the screenshot\n");
        return false;
    }
    bool ok = util_write_file(path, png, png_size);
    free(png);
    if (!ok) fprintf(stderr, "Could not write %s\n", path);
    return ok;
}

// Headless frames that no screenshot takes are drawn into a framebuffer of one pixel: the game
// runs and draws them as ever (its pictures drawn to textures included), but the driver colours
// one pixel a triangle instead of the window's. Nor do they draw the shadow map, which only that
// pixel would show; a backdrop taken later draws it as the frame would have.
static GLuint discard_fbo, discard_colour, discard_depth;

static bool bind_discard_framebuffer() {
    if (!discard_fbo) {
        glGenFramebuffers(1, &discard_fbo);
        glGenRenderbuffers(1, &discard_colour);
        glGenRenderbuffers(1, &discard_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, discard_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 1, 1);
        glBindRenderbuffer(GL_RENDERBUFFER, discard_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, 1, 1);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, discard_fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, discard_colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, discard_depth);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, discard_fbo);
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

static void free_discard_framebuffer() {
    if (!discard_fbo) return;
    glDeleteFramebuffers(1, &discard_fbo);
    glDeleteRenderbuffers(1, &discard_colour);
    glDeleteRenderbuffers(1, &discard_depth);
    discard_fbo = discard_colour = discard_depth = 0;
}

// A frame nobody sees: drawn into the one-pixel framebuffer when headless.
static void unseen_frame(bool headless) {
    if (!headless) {
        shell_frame();
        return;
    }
    if (!bind_discard_framebuffer()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        shell_frame();
        return;
    }
    render_frame_unseen = true;
    shell_frame();
    render_frame_unseen = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Sanitizer builds: the GL driver is unloaded by SDL_Quit, and the leak check at exit could then
// not tell its leaks from ours. Keeping every loaded library in memory lets the suppressions
// name the system libraries.
#if defined(UTIL_ASAN)
static int pin_library(struct dl_phdr_info *info, size_t, void *) {
    if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
static void pin_loaded_libraries() { dl_iterate_phdr(pin_library, nullptr); }
#else
static void pin_loaded_libraries() {}
#endif

// Lifecycle ------------------------------------------------------------------------------------

static bool active;  // the application is active (focused and not minimised)
static bool has_focus = true, minimised;

static void update_active() {
    bool want = has_focus && !minimised;
    if (want == active) return;
    active = want;
    if (active) {
        app_did_become_active();
    } else {
        shell_touch_cancel_all();
        app_will_resign_active();
    }
}

// Input ----------------------------------------------------------------------------------------

static SDL_GameController *controller;
static bool controller_sensor;

static void open_controller(int index) {
    if (controller || !SDL_IsGameController(index)) return;
    controller = SDL_GameControllerOpen(index);
    if (controller && SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL))
        controller_sensor =
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE) == 0;
}

static void sample_accelerometer() {
    if (!ios_accelerometer_active()) return;
    if (controller && controller_sensor) {
        float a[3];
        if (SDL_GameControllerGetSensorData(controller, SDL_SENSOR_ACCEL, a, 3) == 0)
            shell_accel_sample(a[0] / 9.81f, a[1] / 9.81f, a[2] / 9.81f);
        return;
    }
    const Uint8 *keys = SDL_GetKeyboardState(nullptr);
    shell_accel_keys(keys[SDL_SCANCODE_RIGHT] - keys[SDL_SCANCODE_LEFT],
                     keys[SDL_SCANCODE_UP] - keys[SDL_SCANCODE_DOWN]);
}

// Returns false when the program should end.
static bool handle_event(const SDL_Event &e) {
    if (shell_webview_game_event(e)) return true;
    switch (e.type) {
    case SDL_QUIT: return false;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: update_screen(); break;
        case SDL_WINDOWEVENT_MOVED: update_webview_frame(); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The button's release may go to another window now.
            shell_mouse_drag_end();
            // An HTML screen lies over the game in a window of its own and takes the keyboard:
            // the game stays active under it, as it does under a page on a phone.
            if (shell_webview_shown()) break;
            has_focus = false;
            update_active();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: has_focus = true; update_active(); break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // X ends the button's grab: its release goes to whatever lies under the pointer.
            shell_mouse_drag_end();
            minimised = true;
            update_active();
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimised = false;
            update_active();
            break;
        case SDL_WINDOWEVENT_CLOSE: return false;
        }
        break;
    case SDL_MOUSEBUTTONDOWN: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        float p[2];
        shell_window_to_points((float)e.button.x, (float)e.button.y, p);
        // The left button is the first finger whatever the others do: the camera's drag gives way.
        if (e.button.button == SDL_BUTTON_LEFT) {
            shell_mouse_drag_end();
            shell_mouse_left(1, p[0], p[1]);
        } else if ((e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE) &&
                   !(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) {
            bool pan = e.button.button == SDL_BUTTON_MIDDLE || (SDL_GetModState() & KMOD_SHIFT);
            shell_mouse_drag_begin(p[0], p[1], pan);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        float p[2];
        shell_window_to_points((float)e.motion.x, (float)e.motion.y, p);
        if (e.motion.state & SDL_BUTTON_LMASK) shell_mouse_left(2, p[0], p[1]);
        // A motion without the button held: its release went elsewhere (let go outside the window).
        if (e.motion.state & (SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) shell_mouse_drag_move(p[0], p[1]);
        else shell_mouse_drag_end();
        break;
    }
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        float p[2];
        shell_window_to_points((float)e.button.x, (float)e.button.y, p);
        if (e.button.button == SDL_BUTTON_LEFT) shell_mouse_left(3, p[0], p[1]);
        else if (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_MIDDLE) shell_mouse_drag_end();
        break;
    }
    case SDL_MOUSEWHEEL:
        if (e.wheel.which != SDL_TOUCH_MOUSEID && (e.wheel.y != 0 || e.wheel.x != 0)) {
            int x, y;
            SDL_GetMouseState(&x, &y);
            float p[2];
            shell_window_to_points((float)x, (float)y, p);
            float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            float up = flip * (float)e.wheel.y, right = flip * (float)e.wheel.x;
            // Shift turns the wheel sideways, as desktops do for a row.
            if (SDL_GetModState() & KMOD_SHIFT) right = -up, up = 0;
            shell_mouse_wheel(p[0], p[1], up, right);
        }
        break;
    case SDL_TEXTINPUT:
        // The physical keyboard types into whatever the on-screen keyboard edits.
        keyboard_type_text(e.text.text);
        break;
    case SDL_KEYDOWN:
        // Escape, or a device's back key, is the platform's back action.
        if ((e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) && !e.key.repeat) {
            app_request_back();
            break;
        }
        if (!keyboard_is_open()) break;
        if (e.key.keysym.sym == SDLK_BACKSPACE) keyboard_press_code(KEY_BACKSPACE);
        else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) keyboard_press_code(KEY_OK);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        float p[2];
        shell_window_to_points(e.tfinger.x * (float)w, e.tfinger.y * (float)h, p);
        // Finger ids are only unique within their device.
        int64_t id = (int64_t)e.tfinger.fingerId * 64 + (int64_t)(e.tfinger.touchId & 63);
        if (e.type == SDL_FINGERDOWN) shell_touch_began(id, p[0], p[1]);
        else if (e.type == SDL_FINGERMOTION) shell_touch_moved(id, p[0], p[1]);
        else shell_touch_ended(id);
        break;
    }
    case SDL_CONTROLLERDEVICEADDED: open_controller(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (controller && e.cdevice.which ==
                              SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller))) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
            controller_sensor = false;
        }
        break;
    }
    return true;
}

// A screen for end-to-end tests: one active OK button in the middle and an app state without a
// handler, so that only the dispatcher and the common tail see the touches.
static void show_test_screen() {
    button_hide_all();
    Button &b = buttons[BUTTON_OK];
    float cx = screen_width / 2, cy = screen_height / 2;
    b.rect[0] = cx - 100, b.rect[1] = cy - 40, b.rect[2] = cx + 100, b.rect[3] = cy + 40;
    b.state = 3;
    b.shape = 0;
    b.depth = -90;
    button_reset_anim(BUTTON_OK);
    app_state = APP_STATE_LAST + 1;
}

// Another game holds the documents folder: it gets the link, if any (it may still be starting
// and not yet listening), and this start ends with the reason.
// A copy of the saved progress that may be whole could not be read (no permission, a disk error,
// no memory or file handles left): the game stops before anything saves over it.
static bool progress_was_read(const ShellOptions &o) {
    if (!db_load_flags.failed[0]) return true;
    std::string text = db_read_refusal_text();
    fprintf(stderr, "blorvex: %s\n", text.c_str());
    if (!o.headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Blorvex", text.c_str(), nullptr);
    return false;
}

static int hand_over_to_running_game(const ShellOptions &o) {
    if (!o.url.empty()) {
        for (int waited = 0; waited < 3000; waited += 50) {
            if (shell_link_handoff(o.url.c_str())) {
                fprintf(stderr, "blorvex: link handed to the running game\n");
                return 0;
            }
            SDL_Delay(50);
        }
    }
    std::string folder = ios_documents_path("");
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string text = "Blorvex is already running with the documents folder " + folder +
                       ". Only one game at a time may use it.";
    fprintf(stderr, "blorvex: %s\n", text.c_str());
    if (!o.headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Blorvex", text.c_str(), nullptr);
    return 1;
}

// Main loop ------------------------------------------------------------------------------------

int shell_run(int argc, char **argv) {
    ShellOptions o;
    std::string error;
    if (!shell_parse_args(argc, argv, &o, &error)) {
        fprintf(stderr, "blorvex: %s (blorvex --help lists the options)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        fputs(shell_usage(), stdout);
        return 0;
    }
    std::vector<ReplayEvent> replay;
    bool stepping = o.replay == "-";  // replay lines read as they come (shell_read_steps)
    int step_line = 0, step_tick = 0;
    if (!o.replay.empty() && !stepping && !shell_load_replay(o.replay.c_str(), &replay, &error)) {
        fprintf(stderr, "blorvex: %s\n", error.c_str());
        return 2;
    }
    if (!o.server.empty() && !rest_set_base_url_override(o.server.c_str())) {
        fprintf(stderr, "blorvex: --server needs an http or https address, not %s\n", o.server.c_str());
        return 2;
    }
    // A file that cannot be played ends the run before the window and the game start.
    if (!play_run_check_file()) return 1;
    if (o.headless) {
        shell_webview_use_standin(1);
        shell_keep_links(1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (!o.resources.empty()) ios_set_bundle_folder(o.resources.c_str());
    std::string documents_error;
    if (!shell_choose_documents(o.documents.c_str(), &documents_error)) {
        fprintf(stderr, "blorvex: %s\n", documents_error.c_str());
        if (!o.headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Blorvex", documents_error.c_str(), nullptr);
        return 1;
    }
    // A game already running for these documents takes the link; this start ends here, with or
    // without a link, so that the two never save over each other.
    std::string lock_error;
    int locked = shell_link_lock_documents(&lock_error);
    if (locked < 0) {
        // Without the lock a second game could save over this one's progress.
        std::string text = "The documents folder cannot be used: " + lock_error;
        fprintf(stderr, "blorvex: %s\n", text.c_str());
        if (!o.headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Blorvex", text.c_str(), nullptr);
        return 1;
    }
    if (!locked) return hand_over_to_running_game(o);
    shell_link_listen();

    // From here on a request to end closes the game as a closed window does (SDL would only
    // queue it, unseen by a start-up that waits).
    shell_watch_quit();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "blorvex: SDL start failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    // Launch: the link first, then the view with its context, then the game.
    if (!o.url.empty()) weblink_parse(o.url.c_str());
    if (!create_window(o)) {
        SDL_Quit();
        return 1;
    }
    if (o.fixed_clock) app_clock_set_manual(o.clock_start);
    shell_reminders_load((double)time(nullptr));
    update_screen();
    app_init();
    bool progress_read = progress_was_read(o);
    int layout = shell_keyboard_layout(shell_preferred_language());
    if (layout) keyboard_set_language(layout);
    active = progress_read;
    if (active) app_did_become_active();
    if (o.test_screen) show_test_screen();
    // A play that cannot start ends the run: the normal game must not stand in for it.
    bool play_ok = progress_read && play_run_begin();

    size_t next_event = 0;
    bool running = play_ok;
    int capture = 0;  // 1 saved, -1 failed, 0 not tried yet
    bool shot_failed = false;  // a screenshot or layout the replay asked for could not be written
    bool layout_written = false;  // the last frame's layout (--layout)
    bool replay_failed = false;   // a replay line could not be followed
    std::vector<LayoutElement> text_frame;  // the last frame's layout, for touches on a text
    for (int frame = 0; running && (o.frames < 0 || frame < o.frames);) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (!handle_event(e)) running = false;
        if (shell_quit_asked()) running = false;
        if (!running) break;
        if (!active) {
            shell_webview_pump();
            SDL_WaitEventTimeout(nullptr, 100);
            continue;
        }
        Uint64 start = SDL_GetTicks64();
        if (o.fixed_clock) {
            app_clock_advance(1.0 / 60);
            // A repeatable run: every cloud and server call made so far has completed before this
            // frame's tick applies the results, whatever the load of the machine.
            if (CloudStore *store = firebase_store()) store->flush();
            rest_wait_workers(20000);
        }
        std::vector<std::string> shots, layouts, places;
        std::string replay_error;
        if (stepping && next_event == replay.size()) {
            const char *bad = shell_non_finite_value();
            // The played file as its folder and name ("games/ID"), so that a walker can look up
            // the level's own winning touches, and the HTML page shown, which it answers.
            std::string file = game_file_path;
            // At a game's detail no file is open: the detail's game stands in its place, so that
            // a walker knows which game the likes shown and the votes belong to.
            if (file.empty() && selected_game >= 0 && selected_game < game_count) {
                const char *detail = library_game_path(game_table[selected_game].kind, game_table[selected_game].id);
                if (detail) file = detail;
            }
            size_t cut = file.rfind('/');
            if (cut != std::string::npos && cut > 0) cut = file.rfind('/', cut - 1);
            if (cut != std::string::npos) file.erase(0, cut + 1);
            const char *page = shell_webview_shown() ? shell_webview_page() : "";
            // Last, the rest of the line: the answer the page shows to its request.
            std::string answer = webview_page_answer();
            for (char &c : answer)
                if ((unsigned char)c < ' ') c = ' ';
            printf("wait %d %d %d %d %d %s %s %d %d %s %s\n", tick_count, app_state, selected_game, msgbox_type.load(),
                   playing, bad ? bad : "finite", file.empty() ? "-" : file.c_str(), current_level, play_tick_count,
                   *page ? page : "-", answer.empty() ? "-" : answer.c_str());
            fflush(stdout);
            if (!shell_read_steps(stdin, &step_line, &step_tick, &replay, &replay_error)) {
                if (!replay_error.empty()) {
                    fprintf(stderr, "blorvex: %s\n", replay_error.c_str());
                    replay_failed = true;
                }
                break;
            }
        }
        if (!shell_apply_replay(replay, &next_event, &shots, &layouts, &text_frame, &replay_error, &places)) {
            fprintf(stderr, "blorvex: %s\n", replay_error.c_str());
            replay_failed = true;
            break;
        }
        int resize_w, resize_h;
        if (shell_take_window_size(&resize_w, &resize_h)) {
            SDL_SetWindowSize(window, resize_w, resize_h);
            update_screen();
        }
        shell_mouse_frame();
        shell_link_poll();
        sample_accelerometer();
        int tick_before = tick_count;
        bool last = o.frames >= 0 && frame == o.frames - 1;
        if (last && !o.layout.empty()) layouts.push_back(o.layout);
        // A touch on a text coming soon: this frame may be the one it is placed on.
        bool texts = shell_replay_wants_text(replay, next_event, tick_count + 2);
        if (!texts) text_frame.clear();
        if (!layouts.empty() || !places.empty() || texts) layout_start();
        if (last && !o.screenshot.empty()) {
            capture = capture_frame(o.screenshot.c_str()) ? 1 : -1;
            if (capture < 0) running = false;
        } else if (!shots.empty()) {
            // One drawing serves every picture asked for this frame.
            if (!capture_frame(shots[0].c_str())) {
                fprintf(stderr, "blorvex: replay screenshot %s failed\n", shots[0].c_str());
                shot_failed = true;
            }
            for (size_t i = 1; i < shots.size(); i++)
                if (!util_copy_file(shots[0].c_str(), shots[i].c_str())) {
                    fprintf(stderr, "blorvex: replay screenshot %s could not be written\n", shots[i].c_str());
                    shot_failed = true;
                }
        } else if (!layouts.empty()) {
            // A layout is read against the frame's pixels.
            int w, h;
            if (!draw_frame_pixels(&picture_image, &w, &h)) shot_failed = true;
        } else {
            unseen_frame(o.headless);
        }
        for (const std::vector<std::string> *paths : {&layouts, &places})
            for (const std::string &path : *paths)
                if (!layout_write(path.c_str())) {
                    fprintf(stderr, "blorvex: layout %s could not be written\n", path.c_str());
                    shot_failed = true;
                }
        if (!layouts.empty() && last && !o.layout.empty()) layout_written = true;
        if (texts) text_frame = layout_elements();
        if (!layouts.empty() || !places.empty() || texts) layout_stop();
        if (o.trace_buttons && tick_count != tick_before && touched_button != -1)
            printf("tick %d button %d\n", tick_count, touched_button);
        SDL_GL_SwapWindow(window);
        // Only a start that came as far as a frame has something the player did to close: one
        // held before it (a wait on a lock, a file) ends within the first grace.
        if (frame++ == 0) shell_quit_started();
        if (play_run_done()) break;
        if (!o.headless) {
            Uint64 spent = SDL_GetTicks64() - start;
            if (spent < 16) SDL_Delay((Uint32)(16 - spent));
        }
    }
    int status = play_ok && !play_run_finish() ? 0 : 1;
    // The loop ended early (window closed, level over) or drew nothing: the last frame is drawn
    // now for the picture and the layout, unless no frame was asked for.
    bool late_layout = play_ok && !o.layout.empty() && !layout_written && o.frames != 0;
    if (late_layout) layout_start();
    if (play_ok && !o.screenshot.empty() && capture == 0) {
        if (o.frames == 0) fprintf(stderr, "blorvex: no screenshot: --frames 0 draws no frame\n");
        else capture = capture_frame(o.screenshot.c_str()) ? 1 : -1;
    } else if (late_layout) {
        int w, h;
        draw_frame_pixels(&picture_image, &w, &h);
    }
    if (late_layout) {
        layout_written = layout_write(o.layout.c_str());
        if (!layout_written) fprintf(stderr, "blorvex: layout %s could not be written\n", o.layout.c_str());
        layout_stop();
    }
    if (!o.layout.empty() && !layout_written) {
        if (play_ok && o.frames == 0) fprintf(stderr, "blorvex: no layout: --frames 0 draws no frame\n");
        status = 1;
    }
    // A picture left at that path by an earlier run is no result.
    if (!o.screenshot.empty() && capture != 1) status = 1;
    if (shot_failed || replay_failed) status = 1;
    fflush(stdout);

    // Closing the window: resign first so that progress is saved, then terminate.
    if (active) {
        active = false;
        app_will_resign_active();
    }
    app_will_terminate();
    // What this close could not save (progress, edits): the player closing the window hears of it
    // now (a request to end may have nobody watching), and the next start tells it again where the
    // note beside the progress took the words.
    if (const char *lost = db_unsaved_at_close()) {
        fprintf(stderr, "blorvex: %s%s\n", db_unsaved_noted() ? "" : "told at the close, as the next start cannot tell: ",
                lost);
        if (!o.headless && !shell_quit_asked()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Blorvex", lost, nullptr);
    }
    free_discard_framebuffer();
    shell_free_picture_framebuffer();
    std::vector<unsigned char>().swap(picture_image);
    shell_webview_free();
    shell_link_close();
    if (controller) SDL_GameControllerClose(controller);
    pin_loaded_libraries();
    if (context) SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    shell_quit_closed();
    return status;
}
