#include "menus/session_keep.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"

// The progress database's word for the next start about edits a close could not save.
static const char *LOST_KEY = "lost";

static bool asking;
// The word about edits at this close that the progress database could not keep for the next start.
static std::string untold;
// The word shown on leaving about where the edits went.
static std::string told;
int session_keep_copies, session_keep_dropped;

// The copy's title: read as a copy of the game's own, made free among the Build tab's titles.
static void copy_title(char title[17]) {
    util_next_copy_name(game_title[0] ? game_title : "New Game", title, 16);
    for (int tries = 0; tries < 100 && menu_build_title_taken(title); tries++) util_next_copy_name(title, title, 16);
}

int session_keep_copy(char title[17], char id[17], UtilFailure *failure) {
    menu_new_game_id(id);
    const char *ring = library_game_path(GAME_KIND_CREATED, id);
    if (!ring) {
        if (failure) *failure = util_failure(EINVAL);
        return 0;
    }
    std::string path = ring;
    char kept[17];
    memcpy(kept, game_title, sizeof kept);
    copy_title(title);
    // The file carries the copy's title; the open game keeps its own.
    memcpy(game_title, title, sizeof game_title);
    int saved = gamefile_save_editor(path.c_str(), failure) > 0;
    memcpy(game_title, kept, sizeof game_title);
    if (!saved) return 0;
    menu_list_new_game(id, title, game_author[0] ? game_author : "Unknown Author");
    session_keep_copies++;
    return 1;
}

// The two answers, under the message that asks.
static void place_answers() {
    menu_layout_dialog();
    const Button &message = buttons[BUTTON_MESSAGE_BOX];
    float width = ui_layout.large_screen ? 400.0f : 300.0f, x0 = (screen_width - width) * 0.5f;
    float top = message.state ? message.rect[3] + 10 : (screen_height - 70) * 0.5f;
    float rows[2][4] = {{x0, top, x0 + width * 0.5f, top + 70}, {x0 + width * 0.5f, top, x0 + width, top + 70}};
    int ids[2] = {BUTTON_CANCEL, BUTTON_OK};
    for (int i = 0; i < 2; i++) {
        Button &b = buttons[ids[i]];
        memcpy(b.rect, rows[i], sizeof b.rect);
        b.state = 3;
    }
    buttons[BUTTON_CANCEL].label = "Keep Editing";
    buttons[BUTTON_OK].label = "Leave";
}

int session_keep_failed_leave() {
    std::string why = util_failure_reason(session_save_failure);
    char title[17], id[17];
    UtilFailure copy_failure = util_failure(EIO);
    if (session_keep_copy(title, id, &copy_failure)) {
        game_file_changed = 0;
        // The player goes on with the copy: its detail, its Edit, so later rounds add to it.
        int copy = library_find_entry(GAME_KIND_CREATED, -1, id);
        if (copy >= 0 && selected_game >= 0) selected_game = copy;
        told = util_format("Failed to save the game! %s Your edits are kept as a new game on the Build tab: %s.",
                           why.c_str(), title);
        msgbox_show(1, told.c_str());
        return 1;
    }
    told.clear();
    const char *copy_why = util_failure_reason(copy_failure);
    std::string text = "Failed to save the game! " + why + " No copy of your edits could be kept either";
    text += why != copy_why ? std::string(": ") + copy_why : std::string(".");
    text += " Leave without saving, or keep editing?";
    msgbox_show(1, text.c_str());
    place_answers();
    asking = true;
    return 0;
}

int session_keep_asking() { return asking; }

static void close_question() {
    asking = false;
    buttons[BUTTON_CANCEL].state = 0;
    buttons[BUTTON_OK].state = 0;
    msgbox_hide();
}

int session_keep_answer() {
    if (!asking) return 0;
    // A turned screen moved the message: the answers follow it.
    place_answers();
    if (touch_down || !touch_released) return 0;
    if (touched_button == BUTTON_OK) {
        close_question();
        game_file_changed = 0;
        session_keep_dropped++;
        return 1;
    }
    if (touched_button == BUTTON_CANCEL) {
        close_question();
        return 2;
    }
    return 0;
}

void session_keep_tell_again() {
    std::string word;
    word.swap(told);
    if (word.empty() || !msgbox_type || msgbox_shows(word.c_str())) return;
    // Something said later (a progress save that failed on the way out) took the word's place.
    std::string later = msgbox_text;
    msgbox_show(1, (word + " " + later).c_str());
}

int session_keep_on_close() {
    asking = false;
    if (!play_flags[PLAY_FLAG_FROM_EDITOR] || !game_file_path[0] || !game_file_changed) return 0;
    std::string why = util_failure_reason(session_save_failure), text;
    const char *name = game_title[0] ? game_title : "New Game";
    char title[17], id[17];
    if (session_keep_copy(title, id)) {
        fprintf(stderr, "blorvex: the game could not be saved (%s); the edits are kept as the new game \"%s\"\n",
                why.c_str(), title);
        text = util_format("Your last edits of the game %s could not be saved into it when Blorvex closed. %s They are "
                           "kept as a new game on the Build tab: %s.",
                           name, why.c_str(), title);
    } else {
        text = util_format("Your last edits of the game %s were lost when Blorvex closed: they could not be saved. %s",
                           name, why.c_str());
        fprintf(stderr, "blorvex: %s\n", text.c_str());
    }
    db_set_string(progress_db, LOST_KEY, text.c_str());
    // A disk that took neither the edits nor their copy may not take this word either: then
    // the next start cannot tell, and the player must hear of it now.
    db_mark_dirty(1);
    if (db_dirty) untold = text;
    game_file_changed = 0;
    return 1;
}

const char *session_keep_untold() { return untold.empty() ? nullptr : untold.c_str(); }

void session_keep_report() {
    const char *text = db_get_string(progress_db, LOST_KEY, nullptr);
    if (!text) return;
    msgbox_show_next(1, text);
    db_delete_child(progress_db, LOST_KEY);
    db_mark_dirty(1);
}
