/*
 * Quest progress: it reads the player's stars, unlocked world, repair time and per-world game
 * lists from the progress database, and it picks the games of each newly unlocked world from the
 * level table. It turns completion into world names and labels and into overall fractions. It
 * queues animated progress bars, which quest_update_bars plays one at a time on a single button.
 * It also lays out the progress summary page. quest_init must run first: its
 * quest_compute_progress(0) stores baseline fractions, so later calls with queueing on animate
 * only gains over what was last stored.
 */
#include "menus/quest.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/layout.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "world/db.h"
#include "world/leveltable.h"
#include "world/library.h"

int unlocked_world;
int world_unlock_time;
// Starts at quest_stars_needed(0), which is 50, until quest_load_worlds recomputes it.
int next_world_stars = 50;
int next_world_percent;
// Stays -1 until quest_world_label runs for the unlocked world; quest_load_worlds sets it back to
// -1 before relabelling.
int current_world_percent = -1;
uint8_t world_completion[QUEST_WORLD_COUNT];
char world_names[QUEST_WORLD_COUNT][12];
char world_labels[QUEST_WORLD_COUNT][14];
// The completion last seen for each world, 0..1; quest_compute_progress queues a bar only when a
// world rises above it.
float world_progress[QUEST_WORLD_COUNT];
float quest_fraction, worlds_completed_fraction;

ProgressBar quest_bars[QUEST_BAR_CAPACITY];
int quest_bar_count, quest_bar_shown;

QuestTable quest_table = {quest_level_rows, leveltable_row_count(), quest_game_ids, quest_game_count};

// -1 until quest_init allocates the tween that slides the bar in and out.
static int bar_tween = -1;

// The font's glyph that marks every fifth world.
static const char FIFTH_WORLD_GLYPH = 28;
// Repairs are never stored longer than a day ahead: a clock set back must not lock a world for weeks.
static const int MAX_REPAIR_SECONDS = 86400;

// Row height in points; the bar's band and every summary row are multiples of it.
static float row_height() { return ui_layout.large_screen ? 34.0f : 26.0f; }

// Games that may be chosen for new worlds: every listed game but four that serve elsewhere.
static bool game_allowed(int game) {
    // Rejects the -1 that game_index returns for an unknown id, as well as any index past the
    // table.
    if (game < 0 || game >= quest_table.game_count) return false;
    return game != 17 && game != 18 && game != 19 && game != 80;
}

// Linear search by string compare; a null or unlisted id gives -1.
static int game_index(const char *id) {
    if (!id) return -1;
    for (int i = 0; i < quest_table.game_count; i++)
        if (!strcmp(quest_table.game_ids[i], id)) return i;
    return -1;
}

static bool id_allowed(const char *id) { return game_allowed(game_index(id)); }

// The first row with this game and level gives the kind; an unknown id or level falls back to kind
// 1.
static int level_kind(const char *id, int level) {
    int game = game_index(id);
    for (int r = 0; game >= 0 && r < quest_table.row_count; r++)
        if (quest_table.rows[r].game == game && quest_table.rows[r].level == level) return quest_table.rows[r].kind;
    return 1;
}

// ---- loading, names and labels ----

// The progress bar stands on the screen, below the counters: a bar of its own that the scrolled
// content fades under, not part of it.
static const float BAR_ORIGIN[2] = {0, 0};

void quest_init() {
    // The bar's anchor is registered before any button points at it.
    layout_add_fixed_anchor(BAR_ORIGIN);
    bar_tween = tween_alloc();
    quest_bar_count = quest_bar_shown = 0;
    // With queueing off, this only records the current fractions as the baseline.
    quest_compute_progress(0);
}

void quest_shutdown() {}

void quest_load_worlds() {
    stars = db_to_int(db_get_number(progress_db, "us", 0));
    menu_format_stars();
    unlocked_world = db_to_int(db_get_number(progress_db, "uw", 0));
    // Clamps the stored world into 0..QUEST_WORLD_COUNT-1, so a damaged value cannot index past
    // the per-world arrays.
    if (unlocked_world < 0) unlocked_world = 0;
    if (unlocked_world > QUEST_WORLD_COUNT - 1) unlocked_world = QUEST_WORLD_COUNT - 1;
    world_unlock_time = db_to_int(db_get_number(progress_db, "uwu", 0));
    int now = (int)frame_time;
    // Example: now 1000 and a stored 100000 exceed 1000 + 86400, so 87400 is kept and written
    // back.
    if (world_unlock_time > now + MAX_REPAIR_SECONDS) {
        world_unlock_time = now + MAX_REPAIR_SECONDS;
        db_set_number(progress_db, "uwu", world_unlock_time);
        db_mark_dirty(0);
    }
    current_world_percent = -1;
    int w = 0;
    // w advances with each element, so the array position is the world number.
    for (cJSON *world = cJSON_IsArray(db_nodes.w) ? db_nodes.w->child : nullptr; world; world = world->next, w++) {
        for (cJSON *game = world->child; game; game = game->next) {
            if (!game->string) continue;
            int entry = library_find_entry(GAME_KIND_QUEST, w, game->string);
            // A game listed in this world that the library lacks for it gets a new entry.
            if (entry < 0) entry = library_add_entry(GAME_KIND_QUEST, game->string);
            if (entry < 0) continue;
            GameEntry *e = &game_table[entry];
            e->world = w;
            cJSON *node = db_get_or_add_object(db_nodes.gw, game->string);
            // The entry's price is zeroed when its game is not allowed for new worlds, or when its
            // "vl" value is -1.
            if (!id_allowed(game->string) || db_get_number(node, "vl", 0) == -1) e->price = 0;
            uint8_t open = 0;
            // The entry counts as new when any of its items still has "d" at 0.
            for (cJSON *item = game->child; item; item = item->next)
                if (db_get_number(item, "d", 0) == 0) open = 1;
            e->is_new = open;
        }
    }
    next_world_stars = quest_stars_needed(unlocked_world);
    // Right after loading, the completion condition of quest_next_world_ready is met; only stars
    // can block.
    next_world_percent = 0;
    // Relabelling every world also refreshes current_world_percent from the unlocked world.
    for (int i = 0; i < QUEST_WORLD_COUNT; i++) quest_world_label(i);
    menu_request_rebuild();
}

int quest_world_count() { return cJSON_IsArray(db_nodes.w) ? cJSON_GetArraySize(db_nodes.w) : 0; }

// Example: world 0 needs 50, world 3 needs 200, and world 4, a fifth world, needs 50*4+50+25 =
// 275.
int quest_stars_needed(int world) { return 50 * world + 50 + (world % 5 == 4 ? 25 : 0); }

// Sums "p" over the items marked done ("d" nonzero), clamped to 0..100. A non-object element or a
// non-array game adds nothing.
int quest_world_completion(int world) {
    cJSON *element = db_world_entry(world);
    int sum = 0;
    for (cJSON *game = cJSON_IsObject(element) ? element->child : nullptr; game; game = game->next)
        for (cJSON *item = cJSON_IsArray(game) ? game->child : nullptr; item; item = item->next)
            if (db_get_number(item, "d", 0) != 0) sum += db_to_int(db_get_number(item, "p", 0));
    return sum < 0 ? 0 : sum > 100 ? 100 : sum;
}

void quest_world_label(int world) {
    if (world < 0 || world >= QUEST_WORLD_COUNT) return;
    // Worlds at index 4, 9, 14 and so on get the glyph after their number; the others get an empty
    // suffix.
    char suffix[2] = {world % 5 == 4 ? FIFTH_WORLD_GLYPH : '\0', 0};
    snprintf(world_names[world], sizeof world_names[world], "World %i%s", world + 1, suffix);
    // A world past the unlocked one keeps its old world_completion byte and shows no percentage.
    if (world > unlocked_world) {
        snprintf(world_labels[world], sizeof world_labels[world], "Unexplored");
        return;
    }
    int c = quest_world_completion(world);
    world_completion[world] = (uint8_t)c;
    snprintf(world_labels[world], sizeof world_labels[world], "%i%% Complete", c);
    if (world == unlocked_world) current_world_percent = c;
}

// ---- challenges of an opened quest game ----

void quest_build_challenges(int entry) {
    if (entry < 0 || entry >= game_count) return;
    const char *id = game_table[entry].id;
    // Every world up to the unlocked one is read, so a game listed in several worlds adds
    // challenges from each.
    for (int w = 0; w <= unlocked_world; w++) {
        cJSON *items = db_world_game_items(w, id);
        for (cJSON *item = cJSON_IsArray(items) ? items->child : nullptr; item; item = item->next) {
            int level = db_to_int(db_get_number(item, "l", 0));
            // A missing goal reads as -1, and an item counts as done when "d" is nonzero.
            reward_add_challenge(w, level, level_kind(id, level), (float)db_get_number(item, "g", -1),
                                 db_to_int(db_get_number(item, "p", 0)), REWARD_STARS,
                                 db_get_number(item, "d", 0) != 0, 0);
        }
    }
    quest_mark_levels();
}

void quest_mark_levels() {
    // A level counts as completed when reward_all_done says so for it with a first argument of -1.
    for (int level = 0; level < level_count; level++) level_list[level].completed = (uint8_t)reward_all_done(-1, level);
}

// ---- unlocking ----

int quest_next_world_ready() {
    // The last world is never ready, and both the stars and the unlocked world's completion must
    // reach their marks.
    return unlocked_world < QUEST_WORLD_COUNT - 1 && stars >= next_world_stars &&
           current_world_percent >= next_world_percent;
}

void quest_explain_lock() {
    // Only a shortfall in stars is explained; a shortfall in completion shows nothing here.
    if (stars >= next_world_stars) return;
    button_pop_in(REWARD_STARS, 0);
    // Example: 275 needed with 200 held reads "Collect 75 more stars!".
    msgbox_show(7, util_format("Collect %i more stars!", next_world_stars - stars));
    worldmap_stamp_card_message();
}

void quest_start_unlock() {
    if (unlocked_world >= QUEST_WORLD_COUNT - 1) return;
    // Logged before the unlock with -1; quest_finish_unlock logs again with the repair price.
    firebase_log_unlock(unlocked_world + 1, stars, -1);
    quest_finish_unlock();
    audio_play(SOUND_CHACHING, 1, 1);
}

// Rounded up; it goes negative once the time has passed, and becomes that way at once after
// quest_finish_unlock stores 0.
int quest_unlock_seconds_left() { return (int)ceil((double)world_unlock_time - frame_time); }

// Builds a new cJSON object for world w from level-table rows that no world in worlds has used
// yet, and hands it to the caller. The games come out in the order they were picked into
// picked_order. drawn is set to 1 when an in-order scan found no row and a fallback had to choose.
cJSON *quest_world_element(const cJSON *worlds, int w, std::vector<int> *picked_order, int *drawn) {
    const int R = quest_table.row_count, G = quest_table.game_count;
    const QuestLevelRow *rows = quest_table.rows;
    std::vector<uint8_t> game_used(G, 0), row_used(R, 0), picked(G, 0), selected(R, 0);
    if (drawn) *drawn = 0;
    for (cJSON *world = cJSON_IsArray(worlds) ? worlds->child : nullptr; world; world = world->next) {
        for (cJSON *game = world->child; game; game = game->next) {
            int g = game_index(game->string);
            if (g < 0) continue;
            game_used[g] = 1;
            for (cJSON *item = cJSON_IsArray(game) ? game->child : nullptr; item; item = item->next) {
                // Cast to uint8_t so it compares with the row's level field the same way when rows
                // are matched.
                uint8_t level = (uint8_t)db_to_int(db_get_number(item, "l", 0));
                int target = db_to_int(db_get_number(item, "g", -1)), found = -1;
                for (int r = 0; r < R && found < 0; r++) {
                    const QuestLevelRow &row = rows[r];
                    // A row is matched exactly by game, level and stored target.
                    if (row.game == g && row.level == level && row.value == target) found = r;
                }
                if (found >= 0) row_used[found] = 1;
                // A target the table no longer sets (the level was laid out again since): the
                // level was played all the same, so none of its rows comes back.
                for (int r = 0; r < R && found < 0; r++)
                    if (rows[r].game == g && rows[r].level == level) row_used[r] = 1;
            }
        }
    }
    // N is the number of games new to the quest that the world should bring: 2 before world 15 and
    // 1 after. For the first M picks a game already used in earlier worlds may be taken. Example:
    // w = 3 gives N = 2 and M = 3, so picks 0..2 take any fitting row and picks 3 and 4 only games
    // never used.
    const int N = w < 15 ? 2 : 1, M = 5 - N;
    // The middle half of the table; with R = 200 the band is rows 50..150.
    const int band_lo = (int)(R * 0.25), band_hi = (int)(R * 0.75);
    int picks = 0, new_games = 0;
    for (int j = 0; j < 5; j++) {
        int chosen = -1;
        for (int r = 0; r < R && chosen < 0; r++) {
            int g = rows[r].game;
            if (g < 0 || g >= G || row_used[r] || picked[g] || !game_allowed(g)) continue;
            // Rows are scanned in table order, so the first eligible row wins each pick.
            if (!game_used[g] || j < M) chosen = r;
        }
        if (chosen < 0 && drawn) *drawn = 1;
        // Nothing left in order: a random row from the middle of the table. The draws are bounded,
        // so a small table whose band holds too few games cannot hang the menu.
        for (int tries = 0; chosen < 0 && tries < 10000 && band_hi >= band_lo && R > 0; tries++) {
            // k can reach band_hi + 1 when the random unit is at its top, hence the clamp below.
            int k = (int)(util_random_unit() * (band_hi - band_lo + 1) + band_lo);
            if (k >= R) k = R - 1;
            int g = rows[k].game;
            // The random fallback ignores row_used and game_allowed; it only needs a game not yet
            // picked for this world.
            if (g >= 0 && g < G && !picked[g]) chosen = k;
        }
        // A last in-order scan takes any row whose game is still unpicked.
        for (int r = 0; r < R && chosen < 0; r++) {
            int g = rows[r].game;
            if (g >= 0 && g < G && !picked[g]) chosen = r;
        }
        // Stops early when every game in the table has been picked.
        if (chosen < 0) break;
        const QuestLevelRow &c = rows[chosen];
        // A chosen row brings in every row of the same game and group.
        for (int r = 0; r < R; r++)
            if (rows[r].game == c.game && rows[r].group == c.group) selected[r] = 1;
        if (picked_order) picked_order->push_back(c.game);
        if (!game_used[c.game]) {
            new_games++;
            game_used[c.game] = 1;
        }
        picked[c.game] = 1;
        picks++;
        // After the fourth pick, enough new games end the world at four games; those then score
        // row.points, not points_five.
        if (j == 3 && new_games >= N) break;
    }
    cJSON *element = cJSON_CreateObject();
    // Games are added in game-index order, not pick order; picked_order keeps the pick order.
    for (int g = 0; g < G; g++) {
        if (!picked[g]) continue;
        cJSON *items = cJSON_AddArrayToObject(element, quest_table.game_ids[g]);
        for (int r = 0; r < R; r++) {
            const QuestLevelRow &row = rows[r];
            if (!selected[r] || row.game != g) continue;
            cJSON *item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "l", row.level);
            // A target of -1 is left out, and reading back "g" with a default of -1 gives the same
            // value.
            if (row.value != -1) cJSON_AddNumberToObject(item, "g", row.value);
            cJSON_AddNumberToObject(item, "p", picks == 5 ? row.points_five : row.points);
            cJSON_AddItemToArray(items, item);
        }
    }
    return element;
}

// Picks the games of the new world w and appends its element to "w".
static void choose_world_games(int w) {
    std::vector<int> picked;
    cJSON *element = quest_world_element(db_nodes.w, w, &picked, nullptr);
    for (int g : picked) {
        const char *id = quest_table.game_ids[g];
        // A game that already has an entry for this world is skipped, so calling again does not
        // duplicate it.
        if (library_find_entry(GAME_KIND_QUEST, w, id) >= 0) continue;
        int entry = library_add_entry(GAME_KIND_QUEST, id);
        if (entry >= 0) {
            game_table[entry].world = w;
            game_table[entry].is_new = 1;
        }
    }
    util_mutex_lock(&game_list_mutex);
    // A "w" that is missing or not an array is replaced by a new empty array.
    if (!cJSON_IsArray(db_nodes.w)) {
        cJSON_DeleteItemFromObjectCaseSensitive(progress_db, "w");
        db_nodes.w = cJSON_AddArrayToObject(progress_db, "w");
    }
    // The world element sits at index w, whatever shorter history the file held.
    while (cJSON_GetArraySize(db_nodes.w) < w) cJSON_AddItemToArray(db_nodes.w, cJSON_CreateObject());
    // The element is appended when the array ends exactly at w; otherwise it replaces the element
    // already at w.
    if (cJSON_GetArraySize(db_nodes.w) == w) cJSON_AddItemToArray(db_nodes.w, element);
    else cJSON_ReplaceItemInArray(db_nodes.w, w, element);
    util_mutex_unlock(&game_list_mutex);
}

void quest_finish_unlock() {
    if (unlocked_world >= QUEST_WORLD_COUNT - 1) return;
    unlocked_world++;
    db_set_number(progress_db, "uw", unlocked_world);
    // A cleared time makes quest_unlock_seconds_left negative, so no repair wait remains.
    world_unlock_time = 0;
    db_set_number(progress_db, "uwu", 0);
    choose_world_games(unlocked_world);
    db_mark_dirty(1);
    firebase_log_unlock(unlocked_world, stars, worldmap_repair_price());
    quest_world_label(unlocked_world);
    next_world_stars = quest_stars_needed(unlocked_world);
    // The new world needs its stars again; completion is not required until this value changes.
    next_world_percent = 0;
    worldmap_start_repair_animation(unlocked_world);
    // The first unlocks point the player at the next tabs to try.
    if (unlocked_world == 1) menu_start_unlock_hint1();
    else if (unlocked_world == 2) menu_start_unlock_hint2();
}

// ---- progress and the bars ----

int quest_compute_progress(int queue) {
    // Walks the stored worlds. With queue set, it queues one bar for each world that gained, then
    // one for worlds completed and one for total progress. It stores every new fraction even when
    // queue is 0, and returns 1 when any bar was queued.
    int queued = 0, completed = 0, sum = 0, w = 0;
    for (cJSON *world = cJSON_IsArray(db_nodes.w) ? db_nodes.w->child : nullptr; world && w < QUEST_WORLD_COUNT;
         world = world->next, w++) {
        int completion = quest_world_completion(w);
        float c = completion / 100.0f;
        if (queue && c > world_progress[w]) {
            // step is the gain over 60. quest_update_bars adds it every third tick, so a fill
            // takes about 60 steps. Example: 0.2 to 0.5 gives a step of 0.005.
            quest_queue_bar(0, util_format("World %i:  ", w + 1), "", world_progress[w], c, 0, 1,
                            (c - world_progress[w]) / 60);
            queued = 1;
        }
        world_progress[w] = c;
        if (completion >= 100) completed++;
        sum += completion;
    }
    float f = completed / (float)QUEST_WORLD_COUNT;
    if (queue && f > worlds_completed_fraction) {
        // A count bar: its 0..1 value maps to 0..QUEST_WORLD_COUNT when formatted.
        quest_queue_bar(2, "Worlds Completed:  ", "", worlds_completed_fraction, f, 0, QUEST_WORLD_COUNT,
                        (f - worlds_completed_fraction) / 60);
        queued = 1;
    }
    worlds_completed_fraction = f;
    // Example: completions that sum to 150 give a q of 0.02.
    float q = sum / 7500.0f;
    // Compared in whole thousandths, so a change under 0.1% queues no bar. Example: a stored
    // 0.0199 (19) against 0.02 (20) does queue one.
    int q_milli = (int)floorf(q * 1000), stored_milli = (int)floorf(quest_fraction * 1000);
    if (queue && q_milli > stored_milli) {
        quest_queue_bar(1, "Quest Progress:  ", "", quest_fraction, q, 0, 1, (q_milli - stored_milli) * 0.001f / 60);
        queued = 1;
    }
    quest_fraction = q;
    return queued;
}

void quest_queue_bar(int kind, const char *label, const char *suffix, float from, float to, float min, float max,
                     float step) {
    // When the queue is full, the new bar is dropped without notice.
    if (quest_bar_count >= QUEST_BAR_CAPACITY) return;
    int i = quest_bar_count++;
    ProgressBar &b = quest_bars[i];
    // Every field is reset, so state and ticks start at 0 and the bar begins its fly-in.
    b = ProgressBar{};
    b.kind = kind;
    snprintf(b.label, sizeof b.label, "%s", label ? label : "");
    snprintf(b.suffix, sizeof b.suffix, "%s", suffix ? suffix : "");
    b.from = from;
    b.to = to;
    b.min = min;
    b.max = max;
    b.current = from;
    b.step = step;
    quest_format_bar(i);
}

// Text by kind: 0 is a floored whole percent, 1 a percent to one decimal, 2 and 3 a count with
// current mapped from 0..1 onto min..max, and 4 only the label and suffix. Example for kind 2: min
// 0, max 10 and current 0.34 give "3 / 10". An unknown kind leaves the old text.
void quest_format_bar(int bar) {
    if (bar < 0 || bar >= QUEST_BAR_CAPACITY) return;
    ProgressBar &b = quest_bars[bar];
    char text[sizeof b.text];
    switch (b.kind) {
    case 0: snprintf(text, sizeof text, "%s%i%%%s", b.label, (int)floorf(b.current * 100), b.suffix); break;
    case 1: snprintf(text, sizeof text, "%s%.1f%%%s", b.label, b.current * 100, b.suffix); break;
    case 2:
    case 3:
        snprintf(text, sizeof text, "%s%i / %i%s", b.label, (int)lroundf((b.max - b.min) * b.current + b.min),
                 (int)b.max, b.suffix);
        break;
    case 4: snprintf(text, sizeof text, "%s%s", b.label, b.suffix); break;
    default: return;
    }
    memcpy(b.text, text, sizeof text);
}

// v = 0 spans 50 points in from each screen edge, v = -1 lies a screen width to the left, and v =
// 1 a screen width to the right. The height is always the third row below the top margin.
static void place_bar(float v) {
    Button &b = buttons[QUEST_BAR_BUTTON];
    float h = row_height();
    b.rect[0] = v * screen_width + 50;
    b.rect[2] = v * screen_width + screen_width - 50;
    b.rect[1] = ui_layout.margin_top + 2 * h;
    b.rect[3] = ui_layout.margin_top + 3 * h;
}

void quest_show_bars() {
    // A queue already on screen runs on: bars queued since come after the one shown.
    if (quest_bar_shown < quest_bar_count && quest_bars[quest_bar_shown].state > 0) return;
    quest_bar_shown = 0;
    Button &b = buttons[QUEST_BAR_BUTTON];
    b.state = 3;
    b.style = 2;
    b.colour = 6;
    b.depth = -100;
    b.anchor = BAR_ORIGIN;
    b.label = "";
    b.progress = 0;
    b.icon = -1;
    float h = row_height();
    b.rect[0] = -screen_width;
    b.rect[2] = 0;
    b.rect[1] = ui_layout.margin_top + 2 * h;
    b.rect[3] = ui_layout.margin_top + 3 * h;
}

static void set_bar_state(ProgressBar &b, int state) {
    b.state = state;
    b.ticks = 0;
}

// Plays the shown bar, one call per tick. State 0 starts the slide in, 1 slides until the tween
// ends, 2 holds for 61 ticks, 3 fills, 4 holds for 61 ticks, and 5 slides out and moves to the
// next bar. The tween gets -1 and 0 going in and 0 and 1 going out, which place_bar maps from off
// the left through centred to off the right.
void quest_update_bars() {
    if (quest_bar_shown >= quest_bar_count) return;
    ProgressBar &b = quest_bars[quest_bar_shown];
    Button &button = buttons[QUEST_BAR_BUTTON];
    switch (b.state) {
    case 0:
        tween_start(bar_tween, 0, 20, -1, 0);
        button.progress = b.from;
        button.label = b.text;
        button.state = 3;
        button.style = 2;
        set_bar_state(b, 1);
        break;
    case 1:
        place_bar(tween_value(bar_tween));
        if (tween_done(bar_tween)) {
            button_pop_in(QUEST_BAR_BUTTON, -10);
            set_bar_state(b, 2);
        }
        break;
    case 2:
        if (b.ticks >= 61) set_bar_state(b, 3);
        break;
    case 3:
        // A text-only bar skips the fill and goes straight to its second hold.
        if (b.kind == 4) {
            button_pop_in(QUEST_BAR_BUTTON, -10);
            set_bar_state(b, 4);
            break;
        }
        if (b.ticks % 3 == 0) {
            // The pitch doubles across the fill: 1 at empty, 2 at full.
            audio_play(SOUND_SCREENSHOT_DONE, 0.2f, powf(2, b.current));
            b.current += b.step;
            // A step of zero or below would never reach the target, so it ends the fill at once.
            if (b.current >= b.to || b.step <= 0) {
                b.current = b.to;
                // The win sound plays only for a target of exactly 1, such as a world reaching
                // 100%.
                if (b.to == 1) audio_play(SOUND_WIN, 0.5f, 1);
                button_pop_in(QUEST_BAR_BUTTON, -10);
                set_bar_state(b, 4);
            }
            button.progress = b.current;
            quest_format_bar(quest_bar_shown);
        }
        break;
    case 4:
        if (b.ticks >= 61) {
            tween_start(bar_tween, 0, 20, 0, 1);
            set_bar_state(b, 5);
        }
        break;
    case 5:
        place_bar(tween_value(bar_tween));
        if (tween_done(bar_tween)) {
            set_bar_state(b, 6);
            quest_bar_shown++;
            if (quest_bar_shown >= quest_bar_count) {
                // With the queue played out, the queue empties and the button is hidden.
                quest_bar_count = quest_bar_shown = 0;
                button.state = 0;
            }
            // Returning skips the tick count for the finished bar; the next bar begins at state 0
            // on the next call.
            return;
        }
        break;
    default: break;
    }
    // ticks counts calls made in the current state, because set_bar_state zeroes it on every
    // change.
    b.ticks++;
}

// Finds a count bar (kind 2) with this label that has not finished filling. It raises the bar's
// target, never lowers it, and reworks the step so the rest fills in about `ticks` steps. Example:
// current 0.2, target 0.5 and 30 ticks give a step of 0.01. With ticks at 0 or below, the step of
// 0 ends the fill at the next step.
int quest_extend_bar(const char *label, float to, float ticks) {
    for (int i = quest_bar_shown; i < quest_bar_count; i++) {
        ProgressBar &b = quest_bars[i];
        if (b.kind != 2 || strcmp(b.label, label) != 0 || b.state > 3) continue;
        if (to > b.to) b.to = to;
        b.step = ticks > 0 ? (b.to - b.current) / ticks : 0;
        return 1;
    }
    return 0;
}

// Looks only at bars not yet played out, by exact text match.
int quest_bar_queued(const char *text) {
    for (int i = quest_bar_shown; i < quest_bar_count; i++)
        if (strcmp(quest_bars[i].text, text) == 0) return 1;
    return 0;
}

void quest_place_bars() {
    // Flying in or out, the bar is placed every tick; at rest it keeps the place it flew to.
    if (quest_bar_shown >= quest_bar_count || !buttons[QUEST_BAR_BUTTON].state) return;
    int state = quest_bars[quest_bar_shown].state;
    // At rest in states 2 to 4, the bar is pinned centred again on each call, so it follows the
    // screen's current size.
    if (state >= 2 && state <= 4) place_bar(0);
}

void quest_cut_bars() {
    quest_bar_count = quest_bar_shown = 0;
    buttons[QUEST_BAR_BUTTON].state = 0;
}

void quest_after_level() {
    // Bars still queued are dropped, so only the gains from this level show.
    quest_bar_count = quest_bar_shown = 0;
    // The bars run on the map: a detail closed on another tab takes the progress in without them,
    // where they ran over that tab's page.
    if (quest_compute_progress(current_tab == MENU_TAB_QUEST)) quest_show_bars();
}

// ---- the progress summary and the player score ----

static void summary_button(int id, const char *label, int state, int colour, float x0, float y0, float x1, float y1) {
    Button &b = buttons[id];
    // Buttons hang from the current tab's origin, or from tab 0 when current_tab is outside the
    // range.
    b.anchor = tab_origins[current_tab >= 0 && current_tab < MENU_TAB_COUNT ? current_tab : 0];
    b.state = (uint8_t)state;
    b.style = 0;
    b.colour = (uint8_t)colour;
    b.label = label;
    b.icon = -1;
    b.depth = -90;
    b.text_scale = 1;
    // A caption over its bar fades with it at the bars, as one row, and stands in the middle of
    // what the bar leaves of it.
    b.fades_whole = 1;
    b.flat_label = state == 2;
    b.rect[0] = x0;
    b.rect[1] = y0;
    b.rect[2] = x1;
    b.rect[3] = y1;
}

static void summary_bar(int id, const char *text, float value, float x0, float y0, float x1, float y1) {
    summary_button(id, text, 2, 6, x0, y0, x1, y1);
    buttons[id].style = 2;
    // The bar fill is clamped to 0..1; the caption text is passed through unchanged.
    buttons[id].progress = value < 0 ? 0 : value > 1 ? 1 : value;
}

// A column's frame, behind its rows. It keeps its body at the bars and has no name of its own:
// drawn at its middle, under the rows, the name would show through them as they fade there.
static void summary_frame(int id, float x0, float y0, float x1, float y1) {
    summary_button(id, nullptr, 2, 27, x0, y0, x1, y1);
    buttons[id].fades_whole = 0;
    buttons[id].depth = -89;
}

// Texts of the summary bars live as long as the page.
static char summary_texts[8][40];

// Lays out from *y and moves *y past what it placed. Before any progress there is one start
// button. After that come two or three columns, for quest, battle when crowns exist, and
// challenges. Each column has rows of a label two thirds of h high, a bar h high and a 0.3h gap,
// then a button and a frame.
void quest_layout_summary(float *y, float width) {
    float h = row_height(), label_h = h * 2 / 3, row = h + label_h + 0.3f * h;
    bool started = crowns > 0 || quest_fraction > 0;
    if (!started) {
        summary_button(1, "Start your Quest!", 3, 26, -width / 2, *y, width / 2, *y + h);
        *y += h + 0.3f * h;  // the next page's title keeps clear of the button
        return;
    }
    float top = *y;
    // Before the first crown the intro's battle line invites the player to the Battle tab.
    if (crowns <= 0 && quest_fraction > 0 && intro_lines[1][0]) {
        float half = ui_layout.large_screen ? 125.0f : 100.0f;
        summary_button(2, intro_lines[1], 3, 26, -half, top, half, top + h);
        top += h + 0.6f * h;
    }
    *y = top;
    // Two columns without crowns, three with them.
    int columns = 1 + (crowns > 0) + 1;
    float gap = 0.3f * h, column_w = width / columns;
    int column = 0;
    // Example: width 300, three columns and h 26 (gap 7.8) put column 0 at -150..-53.9, column 1
    // at -46.1..46.1 and column 2 at 53.9..150.
    auto column_x = [&](int c, float *x0, float *x1) {
        *x0 = -width / 2 + c * column_w + (c ? gap / 2 : 0);
        *x1 = -width / 2 + (c + 1) * column_w - (c + 1 < columns ? gap / 2 : 0);
    };
    float x0, x1;
    // Quest column.
    int last = -1;
    // The last world with any progress is shown, or World 1 when none has progress.
    for (int w = 0; w < QUEST_WORLD_COUNT; w++)
        if (world_progress[w] > 0) last = w;
    if (last < 0) last = 0;
    column_x(column++, &x0, &x1);
    snprintf(summary_texts[0], sizeof summary_texts[0], "World %i", last + 1);
    summary_button(92, summary_texts[0], 2, 27, x0, top, x1, top + label_h);
    snprintf(summary_texts[1], sizeof summary_texts[1], "%i%%", (int)world_completion[last]);
    summary_bar(78, summary_texts[1], world_completion[last] / 100.0f, x0, top + label_h, x1, top + label_h + h);
    summary_button(82, "Total", 2, 27, x0, top + row, x1, top + row + label_h);
    snprintf(summary_texts[2], sizeof summary_texts[2], "%.1f%%", quest_fraction * 100);
    summary_bar(69, summary_texts[2], quest_fraction, x0, top + row + label_h, x1, top + row + label_h + h);
    summary_button(83, "Completed", 2, 27, x0, top + 2 * row, x1, top + 2 * row + label_h);
    snprintf(summary_texts[3], sizeof summary_texts[3], "%i / %i", (int)lroundf(worlds_completed_fraction * 75),
             QUEST_WORLD_COUNT);
    summary_bar(70, summary_texts[3], worlds_completed_fraction, x0, top + 2 * row + label_h, x1,
                top + 2 * row + label_h + h);
    summary_button(1, "Quest", 3, 26, x0, top + 3 * row, x1, top + 3 * row + h);
    // The frame reaches 0.3h above the first label and below the button.
    summary_frame(93, x0, top - 0.3f * h, x1, top + 3 * row + h + 0.3f * h);
    // Battle column.
    if (crowns > 0) {
        column_x(column++, &x0, &x1);
        snprintf(summary_texts[4], sizeof summary_texts[4], "Arena %i", quest_arena_of(crowns) + 1);
        summary_button(84, summary_texts[4], 2, 27, x0, top, x1, top + label_h);
        float arena = quest_arena_progress(crowns);
        snprintf(summary_texts[5], sizeof summary_texts[5], "%i%%", (int)floorf(arena));
        summary_bar(71, summary_texts[5], arena / 100, x0, top + label_h, x1, top + label_h + h);
        summary_button(85, "Battle Total", 2, 27, x0, top + row, x1, top + row + label_h);
        int top_crowns = quest_top_arena_crowns();
        // The total is crowns over the top arena's crowns, and 1 when that count is 0 or less.
        float total = top_crowns > 0 ? (float)crowns / top_crowns : 1;
        snprintf(summary_texts[6], sizeof summary_texts[6], "%.1f%%", total * 100);
        summary_bar(72, summary_texts[6], total, x0, top + row + label_h, x1, top + row + label_h + h);
        summary_button(2, "Battle", 3, 26, x0, top + 3 * row, x1, top + 3 * row + h);
        summary_frame(94, x0, top - 0.3f * h, x1, top + 3 * row + h + 0.3f * h);
    }
    // Challenge column.
    column_x(column++, &x0, &x1);
    summary_button(88, "Streak", 2, 27, x0, top, x1, top + label_h);
    // The streak bar is filled over 7 days and has no caption.
    summary_bar(75, "", daily_counters.streak_days / 7.0f, x0, top + label_h, x1, top + label_h + h);
    summary_button(86, "Daily", 2, 27, x0, top + row, x1, top + row + label_h);
    snprintf(summary_texts[7], sizeof summary_texts[7], "%i / %i", daily_counters.challenges, 100);
    summary_bar(73, summary_texts[7], daily_counters.challenges / 100.0f, x0, top + row + label_h, x1,
                top + row + label_h + h);
    summary_button(87, "Hard", 2, 27, x0, top + 2 * row, x1, top + 2 * row + label_h);
    // Static, like summary_texts, because the button keeps the pointer to its label after this
    // returns.
    static char hard[24];
    snprintf(hard, sizeof hard, "%i / %i", daily_counters.full_days, 10);
    summary_bar(74, hard, daily_counters.full_days / 10.0f, x0, top + 2 * row + label_h, x1,
                top + 2 * row + label_h + h);
    summary_button(3, "Challenge", 3, 26, x0, top + 3 * row, x1, top + 3 * row + h);
    summary_frame(95, x0, top - 0.3f * h, x1, top + 3 * row + h + 0.3f * h);
    *y += 4.5f * row;
}

int quest_player_score() {
    int dtc = db_to_int(db_get_number(progress_db, "dtc", 0));
    int dhtc = db_to_int(db_get_number(progress_db, "dhtc", 0));
    // Example: 100 stars, 20 crowns, a "dtc" of 5, a "dhtc" of 2, 10 battles played and 4 won give
    // 100+20+15+20+10+4 = 169.
    return stars + crowns + 3 * dtc + 10 * dhtc + menu_battles_played() + menu_battles_won();
}

