#include "menus/play_run.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/app.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/camera.h"
#include "engine/tween.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "menus/session_keep.h"
#include "runtime/script/script.h"
#include "world/block.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"

// Opens FILE as a game of its own, at one of its levels, for play or for editing.
static int open_file_game(const char *path, int level, int edit) {
    if (!progress_db) db_open();
    // Opened past the menu: none of the menu's buttons (counters, pages) stay on screen, and
    // the intro counts as seen, so that leaving the game finds the menu as after it.
    button_hide_all();
    tween_set(menu_banner_tween, 1);
    tween_set(menu_fade_tween, 1);
    tween_set(menu_interface_tween, 1);
    menu_fade = 1;
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    selected_game = library_find_entry(GAME_KIND_CREATED, -1, name);
    if (selected_game < 0) selected_game = library_add_entry(GAME_KIND_CREATED, name);
    play_flags[PLAY_FLAG_FROM_EDITOR] = (uint8_t)edit;
    char full[1100];
    snprintf(full, sizeof full, "%s%s", strchr(path, '/') ? "" : "./", path);
    int result = session_load_game(full, level);
    if (result) return result;
    level_count = 0;
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count && level_count < LEVEL_LIST_CAPACITY; t++) {
        if (block_types[t].kind != BLOCK_KIND_LEVEL) continue;
        LevelEntry *l = &level_list[level_count++];
        memset(l, 0, sizeof *l);
        l->best = -1;
        l->today_best = -1;
    }
    if (level < 0 || level >= level_count) {
        session_close_game();
        return 3;
    }
    current_level = level;
    app_state = 0;
    camera_reset();
    camera_fit_level((int)screen_width, (int)screen_height);
    return 0;
}

int play_run_file(const char *path, int level) {
    int result = open_file_game(path, level, 0);
    if (!result) session_start_play();
    return result;
}

// The game file an --edit run opened, as the session names it.
static char edited_path[sizeof game_file_path];

int play_run_edit_file(const char *path, int level) {
    int result = open_file_game(path, level, 1);
    snprintf(edited_path, sizeof edited_path, "%s", result ? "" : game_file_path);
    return result;
}

static void json_text(FILE *out, const char *text) {
    fputc('"', out);
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == '"' || *p == '\\') fprintf(out, "\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7F) fprintf(out, "\\u%04x", *p);
        else fputc(*p, out);
    }
    fputc('"', out);
}

static void write_outcome(FILE *out) {
    fprintf(out, "{\"ended\": %s, \"result_kind\": %d, \"score\": ", level_finished ? "true" : "false",
            result_kind == SESSION_NO_KIND ? -1 : result_kind);
    if (std::isfinite(level_score)) fprintf(out, "%.9g", level_score);
    else fprintf(out, "null");
    fprintf(out, ", \"success\": %s, \"coins\": %d, \"halted\": %s, \"message\": ",
            play_flags[PLAY_FLAG_SUCCESS] ? "true" : "false", level_coins, script_halted.load() ? "true" : "false");
    json_text(out, msgbox_text);
    fprintf(out, ", \"playing\": %s, \"paused\": %s, \"play_ticks\": %d, \"app_state\": %d",
            playing ? "true" : "false", play_flags[PLAY_FLAG_PAUSED] ? "true" : "false", play_tick_count, app_state);
}

void play_run_print_outcome() {
    write_outcome(stdout);
    printf("}\n");
    fflush(stdout);
}

static const char *requested_file;
static int requested_level;
static int requested_edit;  // --edit: the file is opened in the editor and saved at the end
// "--until-leave": the requested play goes on through the play menu until the player leaves the
// level; the outcome is the one of the level as it was left.
static int requested_until_leave;
static int requested_left;  // the leave state (50 to the menu, 51 on to the next level), 0 not yet
static char *requested_outcome;

void play_run_remember_outcome() {
    if (!requested_file || !requested_until_leave || requested_left) return;
    if (app_state != APP_STATE_LEAVE_LEVEL && app_state != APP_STATE_LEAVE_TO_NEXT) return;
    requested_left = app_state;
    size_t size = 0;
    FILE *out = open_memstream(&requested_outcome, &size);
    if (!out) return;
    write_outcome(out);
    fprintf(out, ", \"left\": \"%s\", \"stars\": %d, \"game_coins\": %d}\n",
            requested_left == APP_STATE_LEAVE_TO_NEXT ? "next" : "menu", stars, game_coins);
    fclose(out);
}

int play_run_take_args(int argc, char **argv) {
    int out = 1;
    bool level_given = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--until-leave")) {
            requested_until_leave = 1;
        } else if (!strcmp(argv[i], "--play") || !strcmp(argv[i], "--edit") || !strcmp(argv[i], "--level")) {
            bool file = argv[i][2] != 'l';
            if (i + 1 >= argc) {
                fprintf(stderr, "blorvex: %s needs a value\n", argv[i]);
                return -1;
            }
            const char *value = argv[++i];
            if (file) {
                int edit = argv[i - 1][2] == 'e';
                if (requested_file && edit != requested_edit) {
                    fprintf(stderr, "blorvex: give only one of --play and --edit\n");
                    return -1;
                }
                requested_file = value;
                requested_edit = edit;
                continue;
            }
            char *end = nullptr;
            long level = strtol(value, &end, 10);
            if (end == value || *end || level < 0 || level > 1000000) {
                fprintf(stderr, "blorvex: --level needs a level number from 0, not %s\n", value);
                return -1;
            }
            requested_level = (int)level;
            level_given = true;
        } else {
            argv[out++] = argv[i];
        }
    }
    if (level_given && !requested_file) {
        fprintf(stderr, "blorvex: --level chooses the level of --play or --edit FILE; there is no --play or --edit\n");
        return -1;
    }
    if (out < argc) argv[out] = nullptr;
    return out;
}

// False with the reason when the file cannot be opened for reading.
static int check_play_file(const char *path, std::string *reason) {
    struct stat st;
    if (stat(path, &st) != 0) {
        *reason = std::string(path) + ": " + strerror(errno);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = std::string(path) + ": not a file";
        return 0;
    }
    FILE *f = fopen(path, "rb");
    if (!f) {
        *reason = std::string(path) + ": " + strerror(errno);
        return 0;
    }
    fclose(f);
    return 1;
}

// The reason for a failed open (play_run_file's result).
static std::string open_failure(int result) {
    if (result == 1) return std::string(requested_file) + ": made by a newer version of the game";
    if (result == 3) return std::string(requested_file) + ": has no level " + std::to_string(requested_level);
    return std::string(requested_file) + ": not a game file that can be " + (requested_edit ? "edited" : "played");
}

static int refuse_requested_file(const std::string &reason) {
    fprintf(stderr, "blorvex: cannot %s %s\n", requested_edit ? "edit" : "play", reason.c_str());
    requested_file = nullptr;
    return 0;
}

int play_run_check_file() {
    if (!requested_file) return 1;
    std::string reason;
    if (!check_play_file(requested_file, &reason)) return refuse_requested_file(reason);
    uint8_t error = GAMEFILE_UNREADABLE;
    GameFile *file = gamefile_read(requested_file, &error);
    if (!file) return refuse_requested_file(open_failure(error == GAMEFILE_TOO_NEW ? 1 : 2));
    gamefile_free(file);
    return 1;
}

int play_run_begin() {
    if (!requested_file) return 1;
    std::string reason;
    if (!check_play_file(requested_file, &reason)) return refuse_requested_file(reason);
    int result = requested_edit ? play_run_edit_file(requested_file, requested_level)
                                : play_run_file(requested_file, requested_level);
    if (result) return refuse_requested_file(open_failure(result));
    return 1;
}

bool play_run_done() {
    if (!requested_file || requested_edit) return false;
    return requested_until_leave ? requested_left && !game_file_path[0] : level_finished;
}

int play_run_finish() {
    if (!requested_file) return 0;
    if (requested_edit) {
        // Still in the editor: a test play ends first; the editor's own commit writes the game,
        // and a write that failed leaves it pending. Left to the menu, the game was written on
        // the way out, and closed: only a write that failed there is still pending.
        bool open = edited_path[0] && !strcmp(game_file_path, edited_path);
        if (open) {
            session_stop_play();
            game_file_changed = 1;
            session_commit();
        }
        if ((open || !game_file_path[0]) && game_file_changed) {
            fprintf(stderr, "blorvex: could not save %s\n", requested_file);
            return 1;
        }
        // The edits went to a copy in the documents folder, or were left unsaved: not into the
        // file asked for.
        if (session_keep_copies || session_keep_dropped) {
            fprintf(stderr, "blorvex: could not save %s%s\n", requested_file,
                    session_keep_copies ? "; the edits are kept as a new game" : "");
            return 1;
        }
        return 0;
    }
    if (requested_outcome) {
        fputs(requested_outcome, stdout);
        fflush(stdout);
        free(requested_outcome);
        requested_outcome = nullptr;
    } else {
        play_run_print_outcome();
    }
    return 0;
}
