// Actions of the game detail that change the library, a game file or the player's standing with
// the cloud: new ids, copies, adding and moving levels, votes and reports with their replies, the
// statistics and marks the cloud reports, world chests and the bridge repair paid with gems.
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/thumb.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "menus/reward.h"
#include "menus/worldmap.h"
#include "online/firebase.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/library.h"

static int valid_game(int game) { return game >= 0 && game < game_count; }

// ---------------------------------------------------------------------------------------------
// New ids

int menu_game_id_taken(const char *id) {
    for (int i = 0; i < game_count; i++)
        if (strcmp(game_table[i].id, id) == 0) return 1;
    if (db_nodes.gb && db_get_child(db_nodes.gb, id)) return 1;
    const char *path = library_game_path(GAME_KIND_CREATED, id);
    return path && util_file_exists(path);
}

// The time in seconds, then 32 random bits, as 16 upper-case hex digits; drawn again while a game
// present already has the id.
void menu_new_game_id(char out[17]) {
    for (int attempt = 0; attempt < 1000; attempt++) {
        unsigned bits = 0;
        for (int i = 0; i < 4; i++) bits = bits << 8 | ((unsigned)(util_random_unit() * 256) & 255);
        snprintf(out, 17, "%08X%08X", (unsigned)(long long)util_now(), bits);
        if (!menu_game_id_taken(out)) return;
    }
}

// ---------------------------------------------------------------------------------------------
// Copies

static std::string created_path(const char *id) {
    const char *p = library_game_path(GAME_KIND_CREATED, id);
    return p ? p : "";
}

// A created game's title as its thumbnail's trailer carries it; a game without a picture yet
// (a copy of a game that had none) by its library entry, or two such copies would share a title.
static int created_title(const char *id, char title[THUMB_TEXT_MAX + 1]) {
    char author[THUMB_TEXT_MAX + 1] = "";
    if (thumb_read_trailer((created_path(id) + ".webp").c_str(), title, author)) return 1;
    int entry = library_find_entry(GAME_KIND_CREATED, -1, id);
    if (entry < 0) return 0;
    snprintf(title, THUMB_TEXT_MAX + 1, "%s", game_table[entry].title);
    return 1;
}

void menu_copy_game(int game) {
    if (!valid_game(game)) return;
    // The source's fields are kept: adding an entry may move the table's records.
    GameEntry source = game_table[game];
    char fresh[17];
    menu_new_game_id(fresh);
    int own = (user_id && strcmp(user_id, source.uploader_id) == 0) || (nickname && strcmp(nickname, source.author) == 0);
    char copy_id[33];
    if (own && library_find_entry(GAME_KIND_CREATED, -1, source.id) < 0 && library_id_is_safe(source.id) &&
        !util_file_exists(created_path(source.id).c_str()))
        snprintf(copy_id, sizeof copy_id, "%s", source.id);
    else
        snprintf(copy_id, sizeof copy_id, "%s", fresh);
    const char *from_ring = library_game_path(source.kind, source.id);
    std::string to = created_path(copy_id);
    if (!from_ring || to.empty()) return;
    std::string from = from_ring;
    UtilFailure failure;
    if (!library_copy_game_file(from.c_str(), to.c_str(), &failure)) {
        msgbox_show(6, util_format("The game could not be copied. %s", util_failure_reason(failure)));
        return;
    }
    library_copy_game_file((from + ".webp").c_str(), (to + ".webp").c_str());
    if (db_nodes.gb) {
        cJSON *node = db_get_or_add_object(db_nodes.gb, copy_id);
        db_set_number(node, "o", (double)(long long)frame_time);
        db_mark_dirty(1);
    }
    if (own) gamefile_update_header(to.c_str(), nullptr, nullptr, nullptr, -1);
    int entry = library_add_entry(GAME_KIND_CREATED, copy_id);
    if (entry < 0) return;
    GameEntry *e = &game_table[entry];
    char title[17];
    snprintf(title, sizeof title, "%s", source.title);
    snprintf(e->author, sizeof e->author, "%s", nickname && nickname[0] ? nickname : "Unknown Author");
    snprintf(e->description, sizeof e->description, "%s", source.description);
    e->colour = source.colour;
    e->title_scale = source.title_scale;
    e->file_state = 2;
    int changed = 0;
    if (strcmp(copy_id, source.id) != 0) {
        util_next_free_name(title, title, 16);
        changed = 1;
    }
    // The title differs from every other created game's, as their thumbnails carry them.
    int renames = 0;
    for (cJSON *c = db_nodes.gb ? db_nodes.gb->child : nullptr; c && renames < 100;) {
        if (c->string && strcmp(c->string, copy_id) != 0 && library_id_is_safe(c->string)) {
            char other_title[THUMB_TEXT_MAX + 1] = "";
            if (created_title(c->string, other_title) && strcmp(other_title, title) == 0) {
                util_next_free_name(title, title, 16);
                changed = 1;
                renames++;
                c = db_nodes.gb->child;
                continue;
            }
        }
        c = c->next;
    }
    e = &game_table[entry];
    snprintf(e->title, sizeof e->title, "%s", title);
    if (changed) {
        gamefile_update_header(to.c_str(), title, e->author, nullptr, 0);
        thumb_set_trailer((to + ".webp").c_str(), title, e->author);
    }
}

// ---------------------------------------------------------------------------------------------
// Levels

// Swaps what is stored per level (results, today's bests, players beaten) along with the levels.
static void swap_level_records(int game, int a, int b) {
    cJSON *node = db_game_node(game);
    char ka[16], kb[16];
    snprintf(ka, sizeof ka, "%i", a);
    snprintf(kb, sizeof kb, "%i", b);
    for (const char *key : {"s", "sn", "sh"}) {
        cJSON *values = node ? db_get_child(node, key) : nullptr;
        if (!values) continue;
        cJSON *va = cJSON_DetachItemFromObjectCaseSensitive(values, ka);
        cJSON *vb = cJSON_DetachItemFromObjectCaseSensitive(values, kb);
        if (va) cJSON_AddItemToObject(values, kb, va);
        if (vb) cJSON_AddItemToObject(values, ka, vb);
    }
    if (a >= 0 && b >= 0 && a < LEVEL_LIST_CAPACITY && b < LEVEL_LIST_CAPACITY) {
        std::swap(tile_current[a], tile_current[b]);
        std::swap(tile_start[a], tile_start[b]);
        std::swap(tile_end[a], tile_end[b]);
    }
    library_swap_levels(game, a, b);
    db_mark_dirty(0);
}

void menu_swap_levels(int game, int a, int b) { swap_level_records(game, a, b); }

int menu_add_level(int game, int after, int is_new) {
    if (!valid_game(game)) return -1;
    GameEntry *g = &game_table[game];
    const char *p = library_game_path(g->kind, g->id);
    if (!p) return -1;
    std::string path = p;
    UtilFailure failure;
    if (level_count >= LEVEL_LIST_CAPACITY || !gamefile_insert_level(path.c_str(), after, is_new, &failure)) {
        // Without an error the game is full; otherwise its file could not be read or written.
        if (level_count >= LEVEL_LIST_CAPACITY || !failure.error) msgbox_show(6, "No room to add another level!");
        else msgbox_show(1, util_format("Failed to add a level! %s", util_failure_reason(failure)));
        return -1;
    }
    for (int f = level_count; f >= after + 2; f--) swap_level_records(game, f, f - 1);
    LevelEntry *l = &level_list[after + 1];
    if (is_new || after < 0) {
        memset(l, 0, sizeof *l);
        snprintf(l->name, sizeof l->name, "New Level");
        l->best = l->today_best = -1;
        l->colour = 26;
        level_count++;
        l->name_scale = library_fit_level_name_scale(after + 1);
    } else {
        *l = level_list[after];
        level_count++;
    }
    tile_current[after + 1] = after >= 0 ? tile_current[after] : tile_current[after + 1];
    return after + 1;
}

void menu_move_level(int game, int level, int delta) {
    if (!valid_game(game)) return;
    int other = level + delta;
    if (level < 0 || other < 0 || level >= level_count || other >= level_count) return;
    GameEntry *g = &game_table[game];
    const char *p = library_game_path(g->kind, g->id);
    if (!p || !gamefile_move_level(p, level, delta)) return;
    swap_level_records(game, level, other);
    if (level == 0 || other == 0) thumb_delete_file(game);
}

// ---------------------------------------------------------------------------------------------
// Votes and reports

void menu_vote(int up) {
    if (!valid_game(selected_game)) return;
    GameEntry *g = &game_table[selected_game];
    msgbox_hide();
    overlay_dim(10);
    overlay_set_spinner(1);
    detail_wait_deadline = tick_count + DETAIL_WAIT_TICKS;
    app_state = APP_STATE_VOTE_WAIT;
    firebase_write_ledger(g->id, up ? "up" : "down", (up ? g->voted_up : g->voted_down) == 1);
}

void menu_on_vote_reply(const char *game, const char *action, int remove) {
    if (!game || !action) return;
    if (strcmp(action, "up") == 0) menu_set_vote(game, 1, remove);
    else if (strcmp(action, "down") == 0) menu_set_vote(game, 0, remove);
    else if (strcmp(action, "report") == 0) menu_set_reported(game, remove);
}

static void end_wait_to_detail() {
    overlay_clear(10);
    overlay_set_spinner(0);
    if (valid_game(selected_game)) app_state = APP_STATE_GAME;
}

void menu_set_vote(const char *game, int up, int remove) {
    for (int i = 0; i < game_count; i++) {
        GameEntry *g = &game_table[i];
        if (strcmp(g->id, game) != 0) continue;
        (up ? g->voted_up : g->voted_down) = (uint8_t)(1 - remove);
        // The store keeps a like and a dislike apart: the one given takes the other back.
        if (!remove && (up ? g->voted_down : g->voted_up) == 1) (up ? g->voted_down : g->voted_up) = 0;
    }
    detail_relayout_flag = 2;
    audio_play(remove ? SOUND_UI_BUTTON : (up ? SOUND_WIN : SOUND_BLOCK_TRASH), 1, 1);
    if (up && game_stats_text[0] && valid_game(selected_game) && strcmp(game_table[selected_game].id, game) == 0) {
        GameEntry *g = &game_table[selected_game];
        if (g->likes >= 0) g->likes += remove ? -1 : 1;
        if (g->likes < 0 && remove) g->likes = 0;
        menu_format_game_stats();
    }
    if (app_state == APP_STATE_VOTE_WAIT) end_wait_to_detail();
}

void menu_set_reported(const char *game_id, int remove) {
    if (!game_id) return;
    // The id may be a table entry's own, which the removals below move: keep a copy.
    char game[sizeof game_table[0].id];
    snprintf(game, sizeof game, "%s", game_id);
    if (remove) {
        for (int i = 0; i < game_count; i++)
            if (strcmp(game_table[i].id, game) == 0) game_table[i].reported = 0;
        detail_relayout_flag = 2;
        if (db_nodes.gc && library_id_is_safe(game)) db_delete_child(db_get_or_add_object(db_nodes.gc, game), "r");
        db_mark_dirty(1);
        if (app_state == APP_STATE_REPORT_WAIT) end_wait_to_detail();
        return;
    }
    if (valid_game(selected_game)) menu_close_game_detail(1);
    // Only downloaded copies go: the built-in games stay, and so does a project of the player's
    // own that carries the same id.
    for (int i = game_count - 1; i >= 0; i--) {
        int kind = game_table[i].kind;
        if (strcmp(game_table[i].id, game) != 0 || kind == GAME_KIND_QUEST || kind == GAME_KIND_CREATED ||
            kind == GAME_KIND_CREATED_FIXED)
            continue;
        library_remove_entry(i, 1);
    }
    if (db_nodes.gc && library_id_is_safe(game)) db_set_number(db_get_or_add_object(db_nodes.gc, game), "r", 1);
    db_mark_dirty(1);
    menu_build_pages();
    overlay_clear(10);
    overlay_set_spinner(0);
    app_state = APP_STATE_MENU;
}

// ---------------------------------------------------------------------------------------------
// Replies of the cloud

void menu_set_game_stats(int kind, const char *game, int likes, int plays) {
    (void)kind;
    if (!game) return;
    for (int i = 0; i < game_count; i++) {
        GameEntry *g = &game_table[i];
        if (strcmp(g->id, game) != 0) continue;
        g->likes = likes;
        g->plays = plays;
        g->stats_time = (int32_t)(long long)frame_time;
        if (i == selected_game) menu_format_game_stats();
    }
}

void menu_forget_game_marks() {
    for (int i = 0; i < game_count; i++) {
        GameEntry *g = &game_table[i];
        g->bought = g->voted_up = g->voted_down = g->reported = 255;
        g->stats_time = -1;
    }
    if (valid_game(selected_game)) detail_relayout_flag = 2;
}

void menu_set_game_user_marks(int kind, const char *game, int bought, int up, int down, int reported) {
    (void)kind;
    if (!game) return;
    for (int i = 0; i < game_count; i++) {
        GameEntry *g = &game_table[i];
        if (strcmp(g->id, game) != 0) continue;
        g->bought = (uint8_t)(bought != 0);
        g->voted_up = (uint8_t)(up != 0);
        g->voted_down = (uint8_t)(down != 0);
        g->reported = (uint8_t)(reported != 0);
        if (i == selected_game) detail_relayout_flag = 2;
    }
}

// ---------------------------------------------------------------------------------------------
// World chests

void menu_open_chest(int game) {
    if (!valid_game(game)) return;
    selected_game = game;
    menu_prepare_game_tile(game);
    game_table[game].unseen = 0;
    audio_play(SOUND_CAMERA8, 1, 1);
    audio_play(SOUND_SQUEEK, 0.2f, 0.75f);
    tween_start(box_tween, 0, 30, 0, 1);
    app_state = APP_STATE_CHEST;
}

void menu_tick_chest() {
    int game = selected_game;
    if (!valid_game(game)) {
        app_state = APP_STATE_MENU;
        return;
    }
    float t = tween_value(box_tween);
    menu_spin_game_box(game_table[game].scene_objects[0], game_table[game].scene_objects[1], t);
    if (t < 1) return;
    int before = stars;
    reward_clear_challenges();
    quest_build_challenges(game);
    reward_check_challenges(-1, 1, -1);
    reward_apply_all();
    reward_reset_panel();
    db_save_if_dirty();
    quest_world_label(game_table[game].world);
    menu_dirty = 1;
    audio_play(SOUND_CHACHING, 1, 1);
    // The chest lies on the tab's map: its message goes with the tab, as a counter's hint does.
    msgbox_show_for(current_tab, 7, util_format("You found a chest with %i\x1a!", stars - before));
    button_pop_in(MB_STARS, 0);
    selected_game = -1;
    app_state = APP_STATE_MENU;
}

// ---------------------------------------------------------------------------------------------
// Bridge repair with gems

static int repair_deadline = -1;
static int repair_price;

static void end_repair_wait() {
    overlay_clear(-1);
    overlay_set_spinner(0);
    repair_deadline = -1;
    if (app_state == APP_STATE_REPAIR_WAIT) app_state = APP_STATE_MENU;
}

// The server takes the price off the balance in one transaction that refuses a balance too small;
// only a confirmed payment repairs the bridge, even one confirmed after the wait gave up.
static void on_repair_paid(int balance) {
    if (balance < 0) {
        if (app_state == APP_STATE_REPAIR_WAIT) {
            if (msgbox_type == 0) msgbox_show(1, "The bridge repair crew wasn't paid. Nothing was charged.");
            end_repair_wait();
        }
        return;
    }
    firebase_log_gem_change(-repair_price, "unlock_quest", "", -1, balance + repair_price, crowns, stars);
    gems = balance;
    menu_format_gems();
    audio_play(SOUND_CHACHING, 1, 1);
    quest_finish_unlock();
    end_repair_wait();
}

void menu_start_bridge_repair() { menu_pay_bridge_repair(worldmap_repair_price()); }

void menu_pay_bridge_repair(int price) {
    if (price <= 0) {
        quest_finish_unlock();
        app_state = APP_STATE_MENU;
        return;
    }
    // A balance not known yet is left to the server, which refuses what it cannot cover.
    if (gems >= 0 && gems < price) {
        menu_show_need_gems(price - gems);
        return;
    }
    msgbox_hide();
    overlay_dim(-1);
    overlay_set_spinner(1);
    app_state = APP_STATE_REPAIR_WAIT;
    repair_deadline = tick_count + 300;
    repair_price = price;
    firebase_spend_gold(price, nullptr, on_repair_paid);
}

void menu_tick_bridge_repair_wait() {
    if (msgbox_type != 0) {
        end_repair_wait();
    } else if (repair_deadline >= 0 && tick_count >= repair_deadline) {
        msgbox_show(1, "Can't reach the bridge repair crew. No internet connection?");
        end_repair_wait();
    }
}

// A balance read that lands while the repair waits changes nothing: only the payment's own
// confirmation repairs the bridge.
void menu_on_unlock_world_reply(int balance) {
    if (balance >= 0 && repair_deadline < 0) gems = balance;
}
