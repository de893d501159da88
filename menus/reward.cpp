/*
 * Keeps the open game's challenges and runs the reward panel shown after a level. Rows added per
 * game become lines of the detail screen's list and, at a level's end, lines of the panel. The
 * panel then walks through its lines one by one: it shakes the ones that pay nothing and flies
 * icons to the counter for the ones that do. Paying a line grants the amount in memory, stores it
 * in the progress database, saves, and marks the row done. panel_state (0 closed, 1 to 5 running,
 * 6 sliding out), current_line and panel_timer carry the panel from frame to frame through
 * reward_update_panel. reward_start_panel belongs after the lines are added, because it starts the
 * balance read that gems lines wait for.
 */
#include "menus/reward.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/render/batch.h"
#include "engine/render/font.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "menus/daily.h"
#include "menus/menu.h"
#include "menus/playmenu.h"
#include "menus/quest.h"
#include "menus/session.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/leaderboard.h"
#include "world/db.h"
#include "world/library.h"

LevelChallenge level_challenges[CHALLENGE_CAPACITY];
// Rows in use at the front of level_challenges; reward_clear_challenges empties the table by
// zeroing this count alone.
static int challenge_rows;

RewardLine reward_lines[REWARD_LINE_CAPACITY];
int reward_line_count;
int panel_state;
int current_line = -1;
// Tick by which the gems balance must arrive; -1 when no read is running.
int gem_deadline = -1;
RewardIcon reward_icons[REWARD_ICON_CAPACITY];
int reward_icon_count;

// Shared clock of the panel states: the shake and the icon flight count it up by fractions, and
// the slide-out counts whole frames.
static float panel_timer;
// The server's answer to the balance read of this panel: 0 none asked, 1 waiting, 2 confirmed,
// 3 lost. Gems are granted only once confirmed.
static int gem_reply;
static int icon_image = -1;
// Screen point the flying icons end at, taken from the reward's button.
static float icon_counter[2];
// Stars held just before a stars line began paying, so the world bar can start from there.
static int stars_before_line;

static const float PI = 3.14159265f;

// Null when no game is selected or the index is out of the table's range.
static const GameEntry *open_game() {
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}
// -1 stands for no game, which matches no game kind.
static int open_game_kind() {
    const GameEntry *g = open_game();
    return g ? g->kind : -1;
}

// ---------------------------------------------------------------------------------------------
// Rows

void reward_clear_challenges() { challenge_rows = 0; }

// Adding to a full table drops the row silently. Key, level, kind and amount are narrowed to the
// field sizes, so values out of those ranges wrap. done and one_decimal are stored as 0 or 1.
void reward_add_challenge(int key, int level, int kind, float target, int amount, int reward_kind, int done,
                          int one_decimal) {
    if (challenge_rows >= CHALLENGE_CAPACITY) return;
    LevelChallenge *c = &level_challenges[challenge_rows++];
    c->key = (int16_t)key;
    c->level = (int8_t)level;
    c->kind = (int8_t)kind;
    c->target = target;
    c->amount = (int8_t)amount;
    c->reward_kind = reward_kind;
    c->done = done ? 1 : 0;
    c->one_decimal = one_decimal ? 1 : 0;
}

int reward_challenge_count() { return challenge_rows; }

// -1 for key or level matches every row. The result is 1 when every matching row is done, and so
// also when the table is empty or no row matches.
int reward_all_done(int key, int level) {
    for (int i = 0; i < challenge_rows; i++) {
        const LevelChallenge *c = &level_challenges[i];
        if (c->done) continue;
        if (key != -1 && c->key != key) continue;
        if (level != -1 && c->level != level) continue;
        return 0;
    }
    return 1;
}

int reward_any_done() {
    for (int i = 0; i < challenge_rows; i++)
        if (level_challenges[i].done) return 1;
    return 0;
}

// A panel line in state 1 means that row is about to be paid, so it counts as taken even before
// done is set.
static int line_waits_for_row(int row) {
    for (int i = 0; i < reward_line_count; i++)
        if (reward_lines[i].row == row && reward_lines[i].state == 1) return 1;
    return 0;
}

// A row applies to a level when it belongs to that level, or when it is a count row (level -1) not
// yet within reach. For level 2 that means a count row with target 3 or more. With check set, done
// rows, rows being paid and kind 1 count rows on an already completed level are passed over. Only
// the first applying row is reported.
int reward_next_open_challenge(int level, int check, int *key_out) {
    for (int i = 0; i < challenge_rows; i++) {
        const LevelChallenge *c = &level_challenges[i];
        bool applies = c->level == level || (c->level == -1 && c->target >= (float)(level + 1));
        if (!applies) continue;
        if (check) {
            if (c->done || line_waits_for_row(i)) continue;
            if (c->kind == 1 && c->level == -1 && level >= 0 && level < level_count && level_list[level].completed)
                continue;
        }
        if (key_out) *key_out = c->key;
        return 1;
    }
    return 0;
}

// Glyph codes the font draws after the amount; an unknown kind shows '?'.
static char reward_glyph(int reward_kind) {
    switch (reward_kind) {
    case REWARD_STARS: return 26;
    case REWARD_CROWNS: return 29;
    case REWARD_GEMS: return 31;
    default: return '?';
    }
}

static void format_target(const LevelChallenge *c, char *out) {
    leaderboard_format_score(c->kind, out, c->one_decimal, c->target);
}

// Writes nothing but an empty string when the row is out of range. A valid last_row turns the text
// into a range: rows of Level 0 and Level 2 read "Complete Level 1-3 to earn ...". Kinds 2 and 3
// are scores and kinds 4 and 5 times; the rest are completions. Level numbers are shown 1-based.
void reward_challenge_text(int row, int last_row, int amount, char *out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (row < 0 || row >= challenge_rows) return;
    const LevelChallenge *r = &level_challenges[row];
    const LevelChallenge *l = last_row >= 0 && last_row < challenge_rows ? &level_challenges[last_row] : nullptr;
    char g = reward_glyph(r->reward_kind);
    // A range needs a different level or target in the last row; with both equal the text is the
    // single-row one.
    bool level_range = l && l->level != r->level;
    bool target_range = l && l->target != r->target;
    bool score = r->kind == 2 || r->kind == 3, time = r->kind == 4 || r->kind == 5;
    char a[48], b[48];
    char text[160];
    if (level_range && (score || time)) {
        snprintf(text, sizeof text, "Score in Level %i-%i to earn %i%c", r->level + 1, l->level + 1, amount, g);
    } else if (level_range) {
        snprintf(text, sizeof text, "Complete Level %i-%i to earn %i%c", r->level + 1, l->level + 1, amount, g);
    } else if (target_range && (score || time)) {
        format_target(r, a);
        format_target(l, b);
        snprintf(text, sizeof text, score ? "Score %s-%s to earn %i%c" : "Beat %s-%s to earn %i%c", a, b, amount, g);
    } else if (r->level == -1) {
        if (r->target == 1)
            snprintf(text, sizeof text, "Complete one level to earn %i%c", amount, g);
        else if (r->target == (float)level_count)
            snprintf(text, sizeof text, "Finish the game to earn %i%c", amount, g);
        else if (row == challenge_rows - 1)
            snprintf(text, sizeof text, "Finish %i levels to earn %i%c", (int)r->target, amount, g);
        else
            snprintf(text, sizeof text, "Complete %i levels to earn %i%c", (int)r->target, amount, g);
    } else if (r->level == current_level || level_count == 1) {
        format_target(r, a);
        if (score) snprintf(text, sizeof text, "Score %s to earn %i%c", a, amount, g);
        else if (time) snprintf(text, sizeof text, "Beat %s to earn %i%c", a, amount, g);
        else snprintf(text, sizeof text, "Complete level to earn %i%c", amount, g);
    } else {
        format_target(r, a);
        if (score) snprintf(text, sizeof text, "Score %s in Level %i to earn %i%c", a, r->level + 1, amount, g);
        else if (time) snprintf(text, sizeof text, "Beat %s in Level %i to earn %i%c", a, r->level + 1, amount, g);
        else snprintf(text, sizeof text, "Complete %s to earn %i%c", library_level_list_title(r->level), amount, g);
    }
    // Rows without a key paying 3 are padded with two spaces on each side, except in fight games.
    if (r->key == -1 && r->amount == 3 && open_game_kind() != GAME_KIND_FIGHT)
        snprintf(out, size, "  %s  ", text);
    else
        snprintf(out, size, "%s", text);
}

// ---------------------------------------------------------------------------------------------
// The game detail's list box

struct ListLine {
    char text[128];
    uint8_t done;
};
// The detail screen's lines, rebuilt by reward_layout_challenges and drawn under the Play button.
static ListLine list_lines[CHALLENGE_CAPACITY];
static int list_count;

static void list_add(int row, int last, int amount, int done) {
    if (list_count >= CHALLENGE_CAPACITY) return;
    reward_challenge_text(row, last, amount, list_lines[list_count].text, sizeof list_lines[0].text);
    list_lines[list_count++].done = done ? 1 : 0;
}

// Three ways to list. With no level and an unkeyed first row, each row gets a line. With a level,
// the lines are that level's rows and the count rows. Otherwise rows sharing a key are merged into
// one line.
void reward_layout_challenges(int level) {
    list_count = 0;
    if (!challenge_rows) return;
    if (level == -1 && level_challenges[0].key == -1) {
        for (int i = 0; i < challenge_rows; i++) list_add(i, -1, level_challenges[i].amount, level_challenges[i].done);
    } else if (level != -1) {
        for (int i = 0; i < challenge_rows; i++)
            if (level_challenges[i].level == level || level_challenges[i].level == -1)
                list_add(i, -1, level_challenges[i].amount, level_challenges[i].done);
    } else {
        // Merging only joins adjacent rows, so rows of one key must be consecutive. Keys 5,5,5
        // with amounts 1,1,2 become one line ranging from the first row to the third, paying 4. It
        // counts as done only if all three are done.
        for (int i = 0; i < challenge_rows;) {
            int j = i, amount = 0, done = 1;
            while (j < challenge_rows && level_challenges[j].key == level_challenges[i].key) {
                amount += level_challenges[j].amount;
                done &= level_challenges[j].done;
                j++;
            }
            // A group of a single row gets last -1 and so the plain wording.
            list_add(i, j - 1 > i ? j - 1 : -1, amount, done);
            i = j;
        }
    }
}

int reward_list_line_count() { return list_count; }

const char *reward_list_line(int i, int *done) {
    if (i < 0 || i >= list_count) return nullptr;
    if (done) *done = list_lines[i].done;
    return list_lines[i].text;
}

float reward_list_height() {
    if (!list_count) return 0;
    // One extra line for the heading, each 1.25 text sizes apart: three lines on a small screen
    // take 4 × 1.25 × 12 = 60.
    return (list_count + 1) * 1.25f * (ui_layout.large_screen ? 16 : 12);
}

void reward_draw_challenges() {
    if (!list_count) return;
    // Hidden while button 249 (Play) is off, except in the zoomed-level state.
    if (buttons[249].state == 0 && app_state != APP_STATE_ZOOM_LEVEL) return;
    static const float WHITE[3] = {1, 1, 1};
    float size = ui_layout.large_screen ? 16 : 12;
    float alpha = buttons[249].alpha;
    float y = buttons[249].screen_rect[3] + CHALLENGES_BELOW_PLAY;
    // Under Play, which stands right of the middle beside the card on a small landscape screen.
    float p[3] = {(buttons[249].screen_rect[0] + buttons[249].screen_rect[2]) / 2, y, -98};
    // Lines fade as they scroll out between the bars, like the buttons around them, and are
    // ringed in the ground's deep shade, which the detail's light backdrop lets through.
    float ring[3];
    menu_ground_outline(ring);
    float a = alpha * button_band_alpha(p[1], p[1] + size);
    font_draw_outline("Challenges", 10, 1, 0, 0, p, ring, size, a);
    font_draw_text("Challenges", 10, 0, 1, 0, 0, p, WHITE, size, a);
    for (int i = 0; i < list_count; i++) {
        p[1] += 1.25f * size;
        int n = (int)strlen(list_lines[i].text);
        a = alpha * button_band_alpha(p[1], p[1] + size);
        font_draw_outline(list_lines[i].text, n, 1, 0, 0, p, ring, size, a);
        font_draw_text(list_lines[i].text, n, 0, 1, 0, 0, p, WHITE, size, a);
        if (list_lines[i].done) {
            // The line through a done challenge is part of its text's ink, no panel over it.
            float w = 0.55f * font_text_width(list_lines[i].text, n, size);
            layout_nested++;
            render_rect(WHITE, p[0] - w, p[1] + size * 0.5f - 1, p[0] + w, p[1] + size * 0.5f + 1, -98, a);
            layout_nested--;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Testing at the level end

static int battle_attempt_wins(const LevelChallenge *c, float value) {
    if (value == c->target) return 1;
    if (!std::isfinite(value) || value == -1) return 0;
    double v = util_round_tenth(value), t = util_round_tenth(c->target);
    return c->kind == 2 || c->kind == 5 ? v >= t : v <= t;
}

static int levels_done() {
    int n = 0;
    for (int i = 0; i < level_count; i++) n += level_list[i].completed ? 1 : 0;
    return n;
}

// Adds one panel line per row tested. With level -1 every row is tested; otherwise only that
// level's rows and the count rows. Rows already done are listed as done and pay nothing again.
void reward_check_challenges(int level, int success, float value) {
    int kind = open_game_kind();
    for (int i = 0; i < challenge_rows; i++) {
        LevelChallenge *c = &level_challenges[i];
        if (level != -1 && c->level != level && c->level != -1) continue;
        char text[64];
        reward_challenge_text(i, -1, c->amount, text, sizeof text);
        if (c->done) {
            reward_add_line(text, c->reward_kind, 0, 1, 0, i);
            continue;
        }
        int achieved = 0;
        // Score and time rows of a fight game are settled by the battle slot, not by the target
        // alone.
        if (c->kind >= 2 && c->kind <= 5 && kind == GAME_KIND_FIGHT) {
            BattleSlot *s = quest_battle_slot();
            // Without a slot the row is listed without paying.
            if (!s) {
                reward_add_line(text, c->reward_kind, 0, 0, 0, i);
                continue;
            }
            if (battle_attempt_wins(c, value)) {
                s->result = 2;
                s->tries = 0;
            }
            // A try that neither wins nor reaches the slot's minimum score (a NaN value included)
            // counts against the slot. The slot is saved before deciding.
            if (s->result != 2 && !(value >= s->minimum_score)) s->tries++;
            battle_save_slot(current_battle_slot);
            // Decided once won or once tries is at or below 0. The crowns are picked by result: 2
            // win, 1 draw, anything else loss. Only a decided row is pending and pays them.
            int decided = s->result == 2 || s->tries <= 0;
            int crowns = s->result == 2 ? s->win_crowns : s->result == 1 ? s->draw_crowns : s->loss_crowns;
            if (decided) battle_claim_prize(s->result == 2 ? value : NAN);
            c->done = (uint8_t)decided;
            reward_add_line(text, c->reward_kind, decided, 0, decided ? crowns : 0, i);
            continue;
        }
        if (c->kind >= 2 && c->kind <= 5) {
            float v = value;
            // Outside quest games the level's stored best is tested instead of this run's value,
            // and an unknown level gives NaN, which never passes.
            if (kind != GAME_KIND_QUEST)
                v = c->level >= 0 && c->level < level_count ? level_list[c->level].best : NAN;
            // Within 0.05 of the target passes: a target of 12.3 is met by 12.25 for kinds 2 and
            // 5, and by 12.35 for the lower-is-better kinds.
            if (c->kind == 2 || c->kind == 5) achieved = v >= c->target - 0.05f;
            else achieved = v <= c->target + 0.05f;
        } else if (c->level != -1) {
            achieved = success;
        } else {
            // Count rows pass when enough levels of the game are completed, whichever level was
            // just played.
            achieved = levels_done() >= c->target;
        }
        // Testing the whole game (level -1) passes every row on success alone, overriding the
        // tests above.
        if (level == -1) achieved = success;
        reward_add_line(text, c->reward_kind, achieved, 0, achieved ? c->amount : 0, i);
    }
}

// Lists the open level's rows and the count rows as unpaid lines, marking those already done.
void reward_list_level_challenges() {
    for (int i = 0; i < challenge_rows; i++) {
        const LevelChallenge *c = &level_challenges[i];
        if (c->level != current_level && c->level != -1) continue;
        char text[64];
        reward_challenge_text(i, -1, c->amount, text, sizeof text);
        reward_add_line(text, c->reward_kind, 0, c->done, 0, i);
    }
}

// ---------------------------------------------------------------------------------------------
// The panel

int reward_add_line(const char *text, int reward_kind, int pending, int done, int amount, int row) {
    if (reward_line_count >= REWARD_LINE_CAPACITY || panel_state > 5) return -1;
    int n = reward_line_count;
    RewardLine *l = &reward_lines[n];
    snprintf(l->text, sizeof l->text, "%s", text ? text : "");
    l->state = pending ? 1 : done ? 2 : 0;
    l->amount = l->amount_left = amount;
    l->reward_kind = reward_kind;
    l->row = row;
    l->target[0] = 0;
    l->target[1] = n == 0 ? 0 : floorf(reward_lines[n - 1].target[1] + (ui_layout.large_screen ? 42.5f : 32.5f));
    l->current[0] = (n * 0.5f + 1) * screen_width;
    l->current[1] = l->target[1];
    reward_line_count++;
    playmenu_layout_result();
    return n;
}

// A read of the gold balance starts only when at least one gems line is pending. It goes out once
// however many such lines there are, and the panel then starts at state 1.
void reward_start_panel() {
    gem_deadline = -1;
    gem_reply = 0;
    for (int i = 0; i < reward_line_count; i++) {
        if (reward_lines[i].reward_kind == REWARD_GEMS && reward_lines[i].state == 1) {
            gem_deadline = tick_count + REWARD_GEM_TICKS;
            gem_reply = 1;
            firebase_read_gold();
            break;
        }
    }
    panel_state = 1;
}

int reward_gems_pending() { return gem_deadline != -1 && tick_count < gem_deadline; }

// Only a read still waiting counts. A reply after the deadline or after a loss is ignored, and the
// server's balance replaces the local count.
void reward_on_gems_reply(int balance) {
    if (gem_deadline == -1 || gem_reply != 1) return;
    if (balance < 0) return;  // a failed read is no confirmation; the deadline runs out
    gems = balance;
    menu_format_gems();
    gem_reply = 2;
    gem_deadline = -1;
    playmenu_layout();
}

// A negative stored count is taken as 0 before adding. Reward kinds double as button indices, so
// the matching counter button pops. An unknown kind grants nothing.
void reward_grant(int reward_kind, int amount) {
    switch (reward_kind) {
    case REWARD_GEMS:
        firebase_log_gem_change(amount, "daily_reward", "", -1, gems, crowns, stars);
        gems = (gems < 0 ? 0 : gems) + amount;
        menu_format_gems();
        break;
    case REWARD_STARS:
        stars = (stars < 0 ? 0 : stars) + amount;
        menu_format_stars();
        break;
    case REWARD_PLAYERS_BEATEN:
        players_beaten = (players_beaten < 0 ? 0 : players_beaten) + amount;
        menu_format_players_beaten();
        break;
    case REWARD_COINS:
        game_coins = (game_coins < 0 ? 0 : game_coins) + amount;
        menu_format_coins();
        break;
    case REWARD_CROWNS:
        crowns = (crowns < 0 ? 0 : crowns) + amount;
        if (crowns < 0) crowns = 0;
        menu_format_crowns();
        break;
    default: return;
    }
    if (reward_kind >= 0 && reward_kind < BUTTON_COUNT) button_pop_in(reward_kind, -4);
}

// A gems line whose balance the server has not confirmed is never granted: it stays listed.
static void drop_unconfirmed_gems(RewardLine *l) {
    l->state = 0;
    l->amount = l->amount_left = 0;
}

// The balance replaces the local count, which reward_grant had raised already; the two agree only
// if the server paid the same amount.
static void challenge_gems_claimed(int balance) {
    // The server's balance, which holds the gems it paid; a refusal is shown and changes nothing.
    if (balance < 0) return;
    gems = balance;
    menu_format_gems();
}

// The gems of a challenge row are the server's to pay: it knows what today's challenge is worth
// and pays it once. The challenge is the row's place among the day's gem challenges.
static void claim_challenge_gems(int row) {
    if (row < 0 || row >= challenge_rows) return;
    int challenge = 0;
    for (int i = 0; i < row; i++)
        if (level_challenges[i].reward_kind == REWARD_GEMS) challenge++;
    cJSON *args = cJSON_CreateObject();
    cJSON_AddStringToObject(args, "day", daily_state.today);
    cJSON_AddNumberToObject(args, "challenge", challenge);
    firebase_claim_gems("claim_daily_reward", args, 1010, challenge_gems_claimed);
    cJSON_Delete(args);
}

// Applies a line's reward in memory and marks the database changed; 1 when it paid (the callers
// save then).
static int apply_line(int i) {
    if (i < 0 || i >= reward_line_count) return 0;
    RewardLine *l = &reward_lines[i];
    if (l->state == 0 && l->reward_kind == REWARD_CROWNS && app_state == APP_STATE_LEAVE_LEVEL) {
        battle_end_attempts();
        BattleSlot *s = quest_battle_slot();
        battle_claim_prize(NAN);
        l->state = 1;
        l->amount = l->amount_left = s ? s->loss_crowns : 0;
    }
    // Only pending lines pay; a line already paid returns 0, so paying twice does nothing.
    if (l->state != 1) return 0;
    // Unconfirmed gems are dropped, and the row stays open.
    if (l->reward_kind == REWARD_GEMS && l->amount_left != 0 && gem_reply != 2) {
        drop_unconfirmed_gems(l);
        return 0;
    }
    if (l->reward_kind != REWARD_NONE) {
        // Only what the flying icons have not granted yet is added here; amount_left is then 0.
        if (l->amount_left) reward_grant(l->reward_kind, l->amount_left);
        l->amount_left = 0;
        if (l->reward_kind == REWARD_GEMS) {
            if (l->amount) claim_challenge_gems(l->row);
        } else if (l->reward_kind == REWARD_CROWNS) {
            // Crowns settle the battle slot as well, and are marked with 1 in db_mark_dirty where
            // stars use 0.
            db_set_number(progress_db, "uc", crowns);
            battle_prize_granted();
            battle_finish_slot(current_battle_slot);
            battle_save_slot(current_battle_slot);
            if (battle_is_won()) battle_add_win();
            db_mark_dirty(1);
        } else if (l->reward_kind == REWARD_STARS) {
            db_set_number(progress_db, "us", stars);
            db_mark_dirty(0);
        }
    }
    // The row is done in memory; outside fight games its stored world item is flagged too, so it
    // stays done after a restart.
    if (l->row >= 0 && l->row < challenge_rows) {
        LevelChallenge *c = &level_challenges[l->row];
        c->done = 1;
        const GameEntry *g = open_game();
        if (g && g->kind != GAME_KIND_FIGHT) {
            cJSON *item = db_find_world_item(c->key, g->id, c->level, (int)c->target);
            if (item) {
                db_set_number(item, "d", 1);
                db_mark_dirty(0);
                if (g->kind == GAME_KIND_DAILY) daily_count_done();
            }
        }
    }
    l->state = 2;
    return 1;
}

// What a line pays is on disk as soon as it is paid: a kill on the panel keeps it.
void reward_apply_line(int i) {
    if (apply_line(i)) db_save_if_dirty();
}

// Pays every pending line in order with one save at the end, then closes the panel at once with no
// slide-out.
void reward_apply_all() {
    int paid = 0;
    for (int i = 0; i < reward_line_count; i++) paid |= apply_line(i);
    if (paid) db_save_if_dirty();
    reward_reset_panel();
}

void reward_reset_panel() {
    reward_line_count = 0;
    current_line = -1;
    reward_icon_count = 0;
    gem_deadline = -1;
    gem_reply = 0;
    // The reward kinds from gems to crowns are button indices whose pop animations are stopped.
    for (int id = REWARD_GEMS; id <= REWARD_CROWNS; id++) button_reset_anim(id);
    panel_state = 0;
}

void reward_close_panel() {
    panel_state = 6;
    panel_timer = 0;
}

// Where the lines stand: their centre from the page's x, and half their width (0: 0.375 of
// the screen's width).
static float line_dx, line_half;

// Set by the page layout; a half width of 0 falls back to 0.375 of the screen, e.g. a 600-wide
// line on an 800-wide screen.
void reward_set_line_column(float dx, float half_width) {
    line_dx = dx;
    line_half = half_width;
}

static float line_half_width() { return line_half > 0 ? line_half : 0.375f * screen_width; }

// One icon per unit paid, up to the capacity. They start at the line's right end and burst out
// evenly around a circle beginning at -45 degrees. The radius is 4% of the shorter screen side and
// the burst is shifted left by half of it. Since speed falls by 0.9 each step, an icon drifts
// about ten times its first step.
static void prepare_icons(const PlayMenuPage *page, const RewardLine *l) {
    int n = l->amount < REWARD_ICON_CAPACITY ? l->amount : REWARD_ICON_CAPACITY;
    reward_icon_count = n;
    icon_image = buttons[l->reward_kind].icon;
    const float *r = buttons[l->reward_kind].screen_rect;
    float h = r[3] - r[1];
    // The icons end left of the counter button's right edge by half its height, at its vertical
    // centre.
    icon_counter[0] = r[2] - h / 2;
    icon_counter[1] = (r[1] + r[3]) / 2;
    float start[2] = {l->target[0] + line_dx + line_half_width() - (ui_layout.large_screen ? 8.5f : 6.5f), l->target[1]};
    float R = 0.04f * (screen_width < screen_height ? screen_width : screen_height);
    for (int i = 0; i < n; i++) {
        float a = 2 * PI * i / n - PI / 4;
        RewardIcon *ic = &reward_icons[i];
        ic->base[0] = start[0];
        ic->base[1] = start[1];
        ic->velocity[0] = sinf(a) * R - R / 2;
        ic->velocity[1] = cosf(a) * R;
        // Drawn where the line stands on its page from the first frame, before the first step.
        ic->drawn[0] = start[0] + (page ? page->x : 0);
        ic->drawn[1] = start[1] + (page ? page->list_offset : 0);
        ic->arrived = 0;
    }
}

static void queue_star_bar(int before, int now) {
    // With the last world unlocked there is no next world to show.
    if (unlocked_world > 73) return;
    // From the price of the world last unlocked (none for the first) to that of the next one.
    int next = quest_stars_needed(unlocked_world);
    int previous = unlocked_world > 0 ? quest_stars_needed(unlocked_world - 1) : 0;
    if (before >= next) {
        // Numbered from 1, the next world is unlocked_world + 2. The text bar is queued only once
        // per level end.
        const char *text = util_format("World %i ready to unlock!", unlocked_world + 2);
        if (!quest_bar_queued(text)) quest_queue_bar(4, text, "", 1, 1, 0, 1, 0);
    } else {
        // From the previous price 30 to the next price 50, going from 40 stars to 45 gives 0.5 to
        // 0.75, filled in 60 ticks. A span of 0 shows the bar full.
        float span = (float)(next - previous);
        float from = span > 0 ? (before - previous) / span : 1, to = span > 0 ? (now - previous) / span : 1;
        if (from > 1) from = 1;
        if (to > 1) to = 1;
        // Every stars line of one level end moves the same bar on.
        if (!quest_extend_bar("Next World: ", to, 60))
            quest_queue_bar(2, "Next World: ", "", from, to, (float)previous, (float)next, (to - from) / 60);
    }
    quest_show_bars();
}

// Half the size of a flying icon.
static float icon_half() { return ui_layout.large_screen ? 20.0f : 16.0f; }

// panel_timer grows 0.015 a frame, and each icon's progress t grows with its square. Lower indices
// are scaled up by up to 1.9: with 10 icons, icon 0 arrives when the timer reaches about 0.73 and
// icon 9 when it reaches 1. So all have landed before the timer passes 1.1.
static void step_icons(const PlayMenuPage *page, RewardLine *l) {
    panel_timer += 0.015f;
    int n = reward_icon_count;
    float px = page ? page->x : 0, py = page ? page->list_offset : 0;
    // A coin sound plays for every ceil(n/10)-th icon: with 25 icons, icons 0, 3, 6 and so on.
    int every = n ? (int)ceilf(0.1f * n) : 1;
    for (int i = 0; i < n; i++) {
        RewardIcon *ic = &reward_icons[i];
        if (ic->arrived) continue;
        float t = (1 + (n - 1 - i) * fminf(1.0f / n, 0.1f)) * panel_timer * panel_timer;
        if (t <= 1) {
            ic->base[0] += ic->velocity[0];
            ic->base[1] += ic->velocity[1];
            ic->velocity[0] *= 0.9f;
            ic->velocity[1] *= 0.9f;
            float s = sinf(PI * t);
            // Each icon blends from its burst point on the page to the counter. On top comes a
            // bump, largest half-way, that pushes it 20 along a direction turning a quarter per
            // index, plus 30 right and 50 up.
            ic->drawn[0] = (1 - t) * (ic->base[0] + px) + t * icon_counter[0] + 20 * s * cosf(i * PI / 2) + s * 30;
            ic->drawn[1] = (1 - t) * (ic->base[1] + py) + t * icon_counter[1] + 20 * s * sinf(i * PI / 2) - s * 50;
            // The burst and the arc would carry a star past the screen's edge: it slides along it.
            float half = icon_half();
            ic->drawn[0] = fminf(fmaxf(ic->drawn[0], half), screen_width - half);
            ic->drawn[1] = fminf(fmaxf(ic->drawn[1], half), screen_height - half);
        } else {
            ic->arrived = 1;
            if (i % every == 0) audio_play(SOUND_COIN, 1, 0.9f + 0.1f * util_random_unit());
            // Each landing icon grants amount / n. When the amount exceeds the icon capacity, the
            // remainder stays in amount_left and apply_line pays it.
            int share = l->amount / n;
            if (share) {
                reward_grant(l->reward_kind, share);
                l->amount_left -= share;
            }
        }
    }
    // After the flight the line is paid and saved, the stars bar is moved on, and the panel looks
    // for the next line.
    if (panel_timer > 1.1f) {
        reward_icon_count = 0;
        int line = (int)(l - reward_lines);
        reward_apply_line(line);
        if (l->reward_kind == REWARD_STARS) queue_star_bar(stars_before_line, stars);
        panel_state = 1;
    }
}

// Runs once per frame. While the panel is open, every line closes 20% of its distance to its
// target column. The states then: 1 choose the next line, 2 shake, 3 start paying, 4 icons flying,
// 5 idle, 6 slide out.
void reward_update_panel(const PlayMenuPage *page) {
    if (!reward_line_count || panel_state == 0) return;
    if (panel_state <= 5)
        for (int i = 0; i < reward_line_count; i++)
            reward_lines[i].current[0] += 0.2f * (reward_lines[i].target[0] - reward_lines[i].current[0]);
    RewardLine *l = current_line >= 0 && current_line < reward_line_count ? &reward_lines[current_line] : nullptr;
    switch (panel_state) {
    case 1: {
        // Past the last line the panel idles in state 5 until another line is added.
        if (current_line >= reward_line_count - 1) {
            panel_state = 5;
            break;
        }
        RewardLine *next = &reward_lines[current_line + 1];
        // The next line is only taken once it has slid within a pixel of its place. Paid lines are
        // passed over, pending ones are paid, and the others are shaken.
        if (fabsf(next->current[0] - next->target[0]) > 1) break;
        current_line++;
        panel_timer = 0;
        if (next->state == 2) break;
        panel_state = next->state == 1 ? 3 : 2;
        break;
    }
    case 2:
        panel_timer += 0.02f;
        // Over 50 frames the line shakes 5 pixels, five times a second of timer. It is gated to
        // the first half, where sin(2πt) is positive.
        l->current[0] = l->target[0] + 5 * sinf(10 * PI * panel_timer) * fmaxf(sinf(2 * PI * panel_timer), 0);
        if (panel_timer >= 1) {
            l->current[0] = l->target[0];
            panel_state = 1;
        }
        break;
    case 3:
        // A gems line waits while the read is still running in time. A running read that ran out
        // shows the loss message once; a reply already lost (3) skips it. Either way the line is
        // dropped and shaken.
        if (l->reward_kind == REWARD_GEMS && l->amount >= 1 && gem_reply != 2) {
            if (gem_reply == 1 && tick_count < gem_deadline) break;
            if (gem_reply == 1) msgbox_show(1, "Connection lost! Could not add gems.");
            gem_reply = 3;
            gem_deadline = -1;
            playmenu_layout();
            drop_unconfirmed_gems(l);
            panel_timer = 0;
            panel_state = 2;
            break;
        }
        // A kind with no button or nothing to pay is settled without icons and shaken with the
        // error sound.
        if (l->reward_kind < 0 || l->reward_kind >= BUTTON_COUNT || l->amount < 1) {
            reward_apply_line(current_line);
            audio_play(SOUND_ERROR, 1, 0.5f);
            panel_timer = 0;
            panel_state = 2;
            break;
        }
        stars_before_line = stars < 0 ? 0 : stars;
        prepare_icons(page, l);
        panel_timer = 0;
        panel_state = 4;
        audio_play(SOUND_SCRAPE, 1, 3);
        audio_play(SOUND_SCRAPE, 1, 4);
        audio_play(SOUND_COIN, 1, 1);
        audio_play(SOUND_COIN, 1, 1.25f);
        audio_play(SOUND_COIN, 1, 0.75f);
        break;
    case 4: step_icons(page, l); break;
    case 5:
        if (current_line < reward_line_count - 1) panel_state = 1;
        break;
    case 6:
        for (int i = 0; i < reward_line_count; i++)
            reward_lines[i].current[0] += fminf(reward_lines[i].current[0], -1);
        panel_timer += 1;
        if (panel_timer >= 45) reward_reset_panel();
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void reward_draw_lines(const PlayMenuPage *page) {
    if (!reward_line_count) return;
    static const float WHITE[3] = {1, 1, 1};
    float half_w = line_half_width();
    float size = ui_layout.large_screen ? 18 : 14;
    float half_h = ui_layout.large_screen ? 17 : 13;
    float px = (page ? page->x : 0) + line_dx, py = page ? page->list_offset : 0;
    for (int i = 0; i < reward_line_count; i++) {
        const RewardLine *l = &reward_lines[i];
        float x = l->current[0] + px, y = l->current[1] + py;
        render_bar(6, 0, x - half_w, y - half_h, x + half_w, y + half_h, -98, 1);
        // A line being granted fills as the quest bars do, so the player sees which ones count.
        float f = 0;
        if ((l->state == 1 || l->state == 2) && l->amount >= 0) {
            // Paid lines and lines already passed are full. The current one fills within 0.2 of
            // timer, i.e. about 10 frames of the shake or 14 of the icon flight.
            f = l->state == 2 || i < current_line ? 1 : i == current_line ? fminf(5 * panel_timer, 1) : 0;
            // A pending line stays empty until its icons fly or its shake starts, so the panel's
            // wait for gems shows no fill.
            if (l->state == 1 && i == current_line && panel_state != 4 && panel_state != 2) f = 0;
            if (f > 0)
                render_progress_bar(20, -1, 0, f, 768, 1472, x - half_w, y - half_h, x + half_w, y + half_h, -98, 1);
        }
        // The text keeps clear of the reward's icon at the right end of the bar.
        int n = (int)strlen(l->text);
        // The text shrinks only if it would overlap the ends: room is the bar's width less two bar
        // heights. A text 40 wide at size 1 in a 548 room is drawn at 13.7 rather than 14.
        float unit = font_text_width(l->text, n, 1), room = 2 * (half_w - 2 * half_h);
        float p[3] = {x, y, -98}, drawn = unit > 0 ? fminf(size, room / unit) : size;
        const float *ink = button_bar_label_ink(l->text, n, drawn, 1, x, x - half_w, x + half_w, f,
                                                palette_pale_label());
        font_draw_text(l->text, n, 0, 1, 1, 0, p, ink, drawn, 1);
        // The icon at the line's end is hidden while its copies fly, and once the line is paid.
        if (l->reward_kind >= 0 && l->reward_kind < BUTTON_COUNT && l->state == 1 &&
            !(i == current_line && panel_state == 4))
            render_icon(buttons[l->reward_kind].icon, WHITE, x + half_w - half_h, y, -98, half_h - 2, half_h - 2, 1);
    }
}

// Icons fade under any overlay. Each icon still flying marks the layout as having something in
// flight.
void reward_draw_icons() {
    static const float WHITE[3] = {1, 1, 1};
    float s = icon_half();
    float alpha = 1 - overlay_alpha();
    for (int i = 0; i < reward_icon_count; i++)
        if (!reward_icons[i].arrived) {
            render_icon(icon_image, WHITE, reward_icons[i].drawn[0], reward_icons[i].drawn[1], -100, s, s, alpha);
            layout_mark_flying();
        }
}
