#include "menus/daily.h"

#include <GLES2/gl2.h>
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/msgbox.h"
#include "engine/reminder.h"
#include "engine/render/batch.h"
#include "engine/render/confetti.h"
#include "engine/render/camera.h"
#include "engine/render/font.h"
#include "engine/render/palette.h"
#include "engine/render/panel.h"
#include "engine/render/shading.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/reward.h"
#include "online/firebase.h"
#include "world/db.h"
#include "world/library.h"
#include "world/object.h"

DailyState daily_state;
DailyCounters daily_counters;
const DailyRow *daily_rows = daily_table;

// The table's day 0, and the suffix that ties a day record to this table.
static const char *const TABLE_START = "20220329";

static const float BOX_TILT_DEGREES = 11.25f;
static const float DAILY_BOX_SCALE = 1;  // the size of the boxes of the other pages
// Points between the card and the strip's lines (the title above it, the clock line below it),
// and between the card's own lines, the day's box and its edges.
static const float STRIP_GAP = 6, CARD_PAD = 4;
// The day's box with the labels lying on it reaches this far above and below the point it is
// placed at, in scene units (page points per unit at the page's scale).
static const float BOX_ABOVE = 4.6f, BOX_BELOW = 4.2f;
// ...and this far to either side, swelling and turning as it wobbles.
static const float BOX_HALF_WIDTH = 4.4f;

static void daily_hide_box(int entry);

// The day's box turned by its wobble, whose two turns stand at these sines of their phases.
static void box_turn(float pitch, float roll, float out[4]) {
    const float rad = 3.14159265f / 180;
    float a[4], b[4], tilt[4], ab[4];
    menu_quat_axis_angle(1, 0, 0, (3 * pitch - 11.25f) * rad, a);
    menu_quat_axis_angle(0, 0, 1, (2 * roll - 5) * rad, b);
    menu_quat_axis_angle(1, 0, 0, BOX_TILT_DEGREES * rad, tilt);
    menu_quat_mul(a, b, ab);
    menu_quat_mul(tilt, ab, out);
}

int daily_box_turns(int game, float turns[4][4]) {
    if (game < 0 || game != daily_state.entry || game == selected_game) return 0;
    for (int k = 0; k < 4; k++) box_turn(k & 1 ? 1 : -1, k & 2 ? 1 : -1, turns[k]);
    return 4;
}
// The top of the day's box with its labels, in page points from its tab's origin (none: -1e30).
static float box_top = -1e30f;
static const float *box_origin;

// The wobble of the day's box while it waits on the card.
static void daily_update_scene() {
    int entry = daily_state.entry;
    if (entry < 0 || entry >= game_count || entry == selected_game || !menu_objects) return;
    const GameEntry &e = game_table[entry];
    if (e.scene_objects[0] < 0 || !e.on_screen) return;
    // Scrolled up under the counter bar the box would stand over it, as the card's rows go under
    // it: it is left out until it comes back.
    if (box_origin && box_origin[1] + box_top < menu_content_top()) {
        daily_hide_box(entry);
        return;
    }
    float t = (float)++daily_state.wobble;
    float q[4];
    box_turn(sinf(0.02f * t), sinf(0.03f * t), q);
    // The wobble swells the box by a fortieth of its size about the scale it was placed at: the
    // page's own box scale, not a fixed one, or the box grows into a slab over the whole card.
    float scale = DAILY_BOX_SCALE * (1 + 0.025f * sinf(0.05f * t));
    for (int k = 0; k < 2; k++) {
        int n = e.scene_objects[k];
        if (n < 0 || n >= menu_object_count) continue;
        memcpy(menu_objects[n].rotation, q, sizeof q);
        menu_objects[n].scale[0] = menu_objects[n].scale[1] = menu_objects[n].scale[2] = scale;
    }
}

static void daily_hide_box(int entry) {
    GameEntry &e = game_table[entry];
    for (int k = 0; k < 2; k++)
        if (menu_objects && e.scene_objects[k] >= 0 && e.scene_objects[k] < menu_object_count)
            menu_objects[e.scene_objects[k]].role = OBJECT_ROLE_OTHER;
    e.on_screen = 0;
}

// The day's box stands at the right of the card, at the card's middle (page points), its right
// side inside the card's right edge `right` (page points from the tab's middle): on a narrow
// screen it comes in towards the middle.
static void menu_place_daily_box(int entry, float y, float right) {
    float ppu = screen_height / (menu_view_height > 0 ? menu_view_height : 1);
    // Across the screen a unit takes the screen's width over the tab's.
    float across = tab_width > 0 ? screen_width / tab_width : ppu;
    float x = fminf(0.3f * tab_width, right / across - BOX_HALF_WIDTH);
    // The ground under page point y lies at z = -y / ppu; the camera looks down at the angle
    // whose cotangent is sqrt 2, so a point 2.64 up shows that much times sqrt 2 further up.
    const float height = 2.64f;
    float position[3] = {x, height, -y / ppu - height * 1.4142136f};
    float tilt[4];
    menu_quat_axis_angle(1, 0, 0, BOX_TILT_DEGREES * 3.14159265f / 180, tilt);
    game_table[entry].listed = 1;
    menu_place_game_box(entry, position, tilt, DAILY_BOX_SCALE);
}

int daily_read_counter(const char *key) {
    int value = db_to_int(db_get_number(progress_db, key, 0));
    if (value == 0) db_set_number(progress_db, key, 0);
    return value;
}

void daily_load_counters() {
    daily_counters.challenges = daily_read_counter("dc");
    daily_counters.total_challenges = daily_read_counter("dtc");
    daily_counters.streak_days = daily_read_counter("ds");
    daily_counters.full_days = daily_read_counter("dh");
    daily_counters.total_full_days = daily_read_counter("dhtc");
    daily_state.last_daily_time = daily_read_counter("dct");
    daily_state.last_hard_time = daily_read_counter("dht");
}

void daily_init() {
    daily_state = DailyState{};
    daily_state.entry = -1;
    daily_state.day_index = -1;
    daily_state.bonus_deadline = -1;
    snprintf(daily_state.card_text, sizeof daily_state.card_text, "Connecting...");
    daily_load_counters();
}

// ---- days ----

static double local_midnight(const char *date) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = util_parse_digits(date, 4) - 1900;
    tm.tm_mon = util_parse_digits(date + 4, 2) - 1;
    tm.tm_mday = util_parse_digits(date + 6, 2);
    tm.tm_hour = 0;
    tm.tm_isdst = -1;
    return (double)mktime(&tm);
}

int daily_day_index(const char *date) {
    double days = round((local_midnight(date) - local_midnight(TABLE_START)) / 86400.0);
    long long index = (long long)days % DAILY_DAYS;
    if (index < 0) index += DAILY_DAYS;
    return (int)index;
}

bool daily_days_apart(int now, int earlier) {
    if (earlier >= now) return false;
    if (now - earlier > 86400) return true;
    time_t a = now, b = earlier;
    struct tm ta, tb;
    if (!localtime_r(&a, &ta) || !localtime_r(&b, &tb)) return true;
    return ta.tm_mday != tb.tm_mday;
}

static cJSON *day_record() {
    return cJSON_IsObject(db_nodes.c) && cJSON_IsObject(db_nodes.c->child) ? db_nodes.c->child : nullptr;
}

static cJSON *record_items() {
    cJSON *record = day_record();
    return record && cJSON_IsArray(record->child) ? record->child : nullptr;
}

// Today's date on the trusted clock, never earlier than the day already selected or recorded: a
// clock set back must not bring back a day whose challenges were done.
static void effective_today(char out[9]) {
    char date[16];
    util_format_date(date, trusted_time);
    snprintf(out, 9, "%.8s", date);
    cJSON *record = day_record();
    if (record && record->string && strlen(record->string) >= 8 && strncmp(record->string, out, 8) > 0)
        snprintf(out, 9, "%.8s", record->string);
    if (daily_state.day_index >= 0 && strncmp(daily_state.today, out, 8) > 0) snprintf(out, 9, "%s", daily_state.today);
}

void daily_select_day() {
    char today[9];
    effective_today(today);
    memcpy(daily_state.today, today, sizeof today);
    daily_state.day_index = daily_day_index(today);
    const DailyRow &row = daily_rows[daily_state.day_index];
    char key[24];
    snprintf(key, sizeof key, "%s%s", today, TABLE_START);
    cJSON *record = day_record();
    bool same = record && record->string && !strcmp(record->string, key) && record->child &&
                record->child->string && !strcmp(record->child->string, row.game);
    if (!same) {
        util_mutex_lock(&game_list_mutex);
        if (!cJSON_IsObject(db_nodes.c)) {
            cJSON_DeleteItemFromObjectCaseSensitive(progress_db, "c");
            db_nodes.c = cJSON_AddObjectToObject(progress_db, "c");
        }
        while (db_nodes.c->child) cJSON_Delete(cJSON_DetachItemViaPointer(db_nodes.c, db_nodes.c->child));
        if (db_nodes.gd && db_nodes.gd->child) cJSON_Delete(cJSON_DetachItemViaPointer(db_nodes.gd, db_nodes.gd->child));
        cJSON *day = cJSON_AddObjectToObject(db_nodes.c, key);
        cJSON *items = cJSON_AddArrayToObject(day, row.game);
        for (int i = 0; i < 3; i++) {
            if (row.gems[i] == -1) continue;
            cJSON *item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "l", row.level[i]);
            if (row.target[i] != -1) cJSON_AddNumberToObject(item, "g", row.target[i]);
            cJSON_AddNumberToObject(item, "p", row.gems[i]);
            cJSON_AddItemToArray(items, item);
        }
        util_mutex_unlock(&game_list_mutex);
        db_mark_dirty(0);
    }
    if (!db_get_child(db_nodes.gd, row.game)) menu_list_add_game(GAME_KIND_DAILY, row.game, 0, -1);
    snprintf(daily_state.more_text, sizeof daily_state.more_text, "More by %s", row.author ? row.author : "");
    daily_card_text();
}

int daily_is_new_day() {
    cJSON *record = day_record();
    if (!record || !record->string) return 1;
    char date[16];
    util_format_date(date, frame_time);
    return strncmp(record->string, date, 8) != 0;
}

void daily_card_text() {
    if (daily_state.day_index < 0) return;
    const DailyRow &row = daily_rows[daily_state.day_index];
    uint8_t mask = 0;
    int count = 0, done = 0, i = 0;
    for (cJSON *item = record_items() ? record_items()->child : nullptr; item; item = item->next, i++) {
        count++;
        if (db_get_number(item, "d", 0) != 0) {
            if (i < 8) mask |= (uint8_t)(1 << i);
            done++;
        }
    }
    daily_state.done_mask = mask;
    daily_counters.any_done_today = done > 0;
    daily_counters.all_done_today = count > 0 && done == count;
    int G = 0;
    for (int k = 0; k < 3; k++)
        if (row.gems[k] != -1) G += row.gems[k];
    const char *format = nullptr;
    switch (row.kind[0]) {
    case 1: format = row.level[0] == -1 ? "Complete levels to earn %i" : "Play levels to earn %i"; break;
    case 2: format = "Score points to earn %i"; break;
    case 3: format = "Beat scores to earn %i"; break;
    case 4: format = "Be fast to earn %i"; break;
    case 5: format = "Survive to earn %i"; break;
    default: break;
    }
    if (format) snprintf(daily_state.card_text, sizeof daily_state.card_text, format, G);
}

int daily_done_mask() { return daily_state.done_mask; }


void daily_build_challenges(int entry) {
    if (daily_state.day_index < 0) return;
    const DailyRow &row = daily_rows[daily_state.day_index];
    int i = 0;
    for (cJSON *item = record_items() ? record_items()->child : nullptr; item && i < 3; item = item->next, i++) {
        reward_add_challenge(-1, db_to_int(db_get_number(item, "l", -1)), row.kind[i],
                             (float)db_get_number(item, "g", -1), db_to_int(db_get_number(item, "p", 0)), REWARD_GEMS,
                             db_get_number(item, "d", 0) != 0, 0);
    }
}

static int bit_count(int bits) {
    int n = 0;
    for (int i = 0; i < 3; i++) n += (bits >> i) & 1;
    return n;
}

// Counts the challenges done since the last count: done, streak and full days.
static void count_done() {
    uint8_t mask = daily_state.done_mask, counted = daily_state.counted_mask;
    if (mask != counted && bit_count(mask) > bit_count(counted)) {
        int n = bit_count(mask & ~counted);
        auto add = [](const char *key, int amount) {
            db_set_number(progress_db, key, db_to_int(db_get_number(progress_db, key, 0)) + amount);
        };
        db_set_number(progress_db, "dct", trusted_time);
        add("dc", n);
        add("dtc", n);
        if (daily_days_apart(trusted_time, daily_state.last_daily_time)) {
            daily_state.last_daily_time = trusted_time;
            add("ds", 1);
        }
        if (daily_counters.all_done_today && daily_days_apart(trusted_time, daily_state.last_hard_time)) {
            add("dh", 1);
            add("dhtc", 1);
            db_set_number(progress_db, "dht", trusted_time);
            daily_state.last_hard_time = trusted_time;
        }
        // Counted once per newly done challenge: the count must not be lost to a kill.
        db_mark_dirty(1);
    }
    daily_state.counted_mask = mask;
}

void daily_count_done() {
    daily_card_text();
    count_done();
}

// The 60-tick part of the update: day change, clock text, streak break and counting.
static void update_day() {
    char date[16];
    util_format_date(date, trusted_time);
    char today[9];
    effective_today(today);
    (void)date;
    if ((daily_state.day_index < 0 || strcmp(today, daily_state.today) != 0) && selected_game == -1) {
        daily_select_day();
        if (setting_notify_daily) reminder_daily(1);
        menu_request_rebuild();
        daily_state.counted_mask = daily_state.done_mask;
    }
    if (daily_state.day_index < 0) return;
    time_t t = trusted_time;
    struct tm tm;
    localtime_r(&t, &tm);
    int L = 86399 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    if (L <= 0) {
        snprintf(daily_state.clock_text, sizeof daily_state.clock_text, "Wait for it...");
    } else {
        char duration[32];
        util_format_duration(L, duration);
        snprintf(daily_state.clock_text, sizeof daily_state.clock_text,
                 daily_counters.all_done_today ? "New challenge in %s" : "Ends in %s", duration);
    }
    int dct = db_to_int(db_get_number(progress_db, "dct", 0));
    if ((long long)trusted_time - dct - (86400 - L) > 86400 && db_get_number(progress_db, "ds", 0) != 0) {
        db_set_number(progress_db, "ds", 0);
        db_mark_dirty(0);
    }
    count_done();
}

void daily_update() {
    daily_update_scene();
    // The day and the counts need the trusted clock only: an offline player still gets the day's
    // game, and only the milestone bonus waits for the server.
    if (trusted_time < 0 || tick_count % 60 != 0) return;
    update_day();
}

void daily_on_detail_closed(int entry) {
    if (entry < 0 || entry != daily_state.entry) return;
    daily_card_text();
    if (daily_counters.all_done_today) {
        if (setting_notify_daily) reminder_daily(1);
        if (entry < game_count) daily_hide_box(entry);
        confetti_start();
        audio_play(SOUND_WIN, 1, 1);
        audio_play(SOUND_SCREENSHOT_DONE, 1, 1);
        menu_request_rebuild();
    }
    int dc = daily_read_counter("dc"), ds = daily_read_counter("ds"), dh = daily_read_counter("dh");
    bool changed = false, dh_changed = false;
    if (dc != daily_counters.challenges) {
        daily_counters.challenges = dc;
        button_pop_in(240, 0);
        changed = true;
    }
    bool dc_ds = changed;
    if (ds != daily_counters.streak_days) {
        daily_counters.streak_days = ds;
        button_pop_in(243, 0);
        changed = dc_ds = true;
    }
    if (dh != daily_counters.full_days) {
        daily_counters.full_days = dh;
        button_pop_in(246, 0);
        changed = dh_changed = true;
    }
    daily_counters.total_challenges = daily_read_counter("dtc");
    daily_counters.total_full_days = daily_read_counter("dhtc");
    if (dc_ds && !dh_changed) {
        audio_play(SOUND_SCREENSHOT_DONE, 1, 1);
        audio_play(SOUND_WIN, 1, 1);
    }
    if (changed) menu_request_rebuild();
}

// ---- milestone bonuses ----

static const char *bonus_counter_key(int button);

int daily_bonus_gems(const char *key) {
    if (!key) return 0;
    if (!strcmp(key, "dc")) return 100;
    if (!strcmp(key, "ds")) return 25;
    if (!strcmp(key, "dh")) return 50;
    return 0;
}

static void bonus_claimed(int balance) {
    // Refused or failed: the message shown ends the wait.
    if (balance >= 0) daily_grant_bonus(balance);
}

// The server pays the milestone bonus (once a day) and answers with the balance that holds it.
void daily_request_bonus(int amount, int button) {
    daily_state.bonus_amount = amount;
    daily_state.bonus_button = button;
    daily_state.bonus_deadline = tick_count + DAILY_BONUS_TICKS;
    app_state = APP_STATE_BONUS_WAIT;
    cJSON *args = cJSON_CreateObject();
    const char *key = bonus_counter_key(button);
    cJSON_AddStringToObject(args, "bonus", key ? key : "");
    firebase_claim_gems("claim_daily_bonus", args, 1030, bonus_claimed);
    cJSON_Delete(args);
}

void daily_tick_bonus_wait() {
    bool failed = msgbox_type == 1030;
    bool silent = daily_state.bonus_deadline != -1 && tick_count >= daily_state.bonus_deadline;
    if (!failed && !silent) return;
    msgbox_show(7, "Could not contact servers. Offline?");
    daily_state.bonus_deadline = -1;
    app_state = APP_STATE_MENU;
}

static const char *bonus_counter_key(int button) {
    switch (button) {
    case 242: return "dc";
    case 245: return "ds";
    case 248: return "dh";
    default: return nullptr;
    }
}

void daily_grant_bonus(int balance) {
    if (app_state != APP_STATE_BONUS_WAIT) return;
    daily_state.bonus_deadline = -1;
    gems = balance;
    firebase_log_gem_change(daily_state.bonus_amount, "daily_bonus", "", -1, gems, crowns, stars);
    confetti_start();
    audio_play(SOUND_WIN, 1, 1);
    audio_play(SOUND_SCREENSHOT_DONE, 1, 1);
    menu_on_balance_changed();
    if (const char *key = bonus_counter_key(daily_state.bonus_button)) {
        db_set_number(progress_db, key, 0);
        if (!strcmp(key, "dc")) daily_counters.challenges = 0;
        else if (!strcmp(key, "ds")) daily_counters.streak_days = 0;
        else daily_counters.full_days = 0;
    }
    menu_request_rebuild();
    db_mark_dirty(1);
    app_state = APP_STATE_MENU;
}

void daily_on_games_swapped(int a, int b) {
    if (daily_state.entry == a) daily_state.entry = b;
    else if (daily_state.entry == b) daily_state.entry = a;
}

// ---- the card ----

// The strip's lines lie on the ground: their size in scene units and in points.
static float strip_title_size() { return ui_layout.large_screen ? 2.5f : 2.0f; }
// The clock line is read: where the screen shows it, lying on the ground, shorter than a text of
// the smallest size, it is drawn larger.
static float strip_clock_size() {
    float size = 0.75f * (ui_layout.large_screen ? 1.25f : 1.0f);
    float ground_points = menu_view_height > 0 ? screen_height / menu_view_height : 0;  // per unit of depth
    return ground_points > 0 ? fmaxf(size, MENU_MIN_TEXT / ground_points) : size;
}

static void strip_text_size(const char *text, float size, float *w, float *h) {
    float points = menu_camera.ortho_half > 0 ? screen_width / (2 * menu_camera.ortho_half) : 0;  // no scene yet
    font_text_size(text, -1, size, w, h);
    *w *= points, *h *= points;
}

// The clock line's height in points, the same whichever time it shows.
static float clock_line_height() {
    float w = 0, h = 0;
    strip_text_size("Ends in", strip_clock_size(), &w, &h);
    return h;
}

static void card_button(int id, int state, int colour, const float *anchor, float x0, float y0, float x1, float y1) {
    Button &b = button_place(id, 1, state, colour, anchor, x0, y0, x1, y1, -90);
    b.text_halign = 1;
    b.text_valign = 1;
}

// Gems of today's done challenges and of all of them.
static void gem_counts(int *done, int *all) {
    *done = *all = 0;
    for (cJSON *item = record_items() ? record_items()->child : nullptr; item; item = item->next) {
        int p = db_to_int(db_get_number(item, "p", 0));
        *all += p;
        if (db_get_number(item, "d", 0) != 0) *done += p;
    }
}

void daily_layout_card_buttons(int first, const char *text, int style, float fraction, int page, float x, float y,
                               float width) {
    bool large = ui_layout.large_screen;
    float h = large ? 34 : 26;
    const float *origin = tab_origins[page_tab[page]];
    card_button(first + 1, 2, style, origin, x, y, x + width, y + h);
    buttons[first + 1].shape = 3;
    card_button(first, 3, 6, origin, x, y + h, x + width, y + 2 * h);
    buttons[first].style = 2;
    buttons[first].label = text;
    buttons[first].progress = fraction > 1 ? 1 : fraction < 0 ? 0 : fraction;
    // Until its goal is reached a "Collect" takes no tap, and looks it: drawn as the inert buttons are.
    card_button(first + 2, fraction >= 1 ? 3 : 1, 30, origin, x, y + 2.4f * h, x + width, y + 2.4f * h + 40);
    buttons[first + 2].fades_whole = 1;
}

void daily_layout_card(int page, float *y) {
    bool large = ui_layout.large_screen;
    const float *origin = tab_origins[page_tab[page]];
    float W = screen_width;
    bool selected = daily_state.day_index >= 0;
    bool all_done = selected && daily_counters.all_done_today;
    float ppu = screen_height / menu_view_height;
    float toggle_h = large ? 70 : 56;
    float card_h = !all_done ? 16.8f * ppu : (large ? 160.0f : 120.0f);
    float top = *y;
    // Inset like the milestone rows below it: a card flush with the screen has its corners cut.
    float gap = 10, R = W / 2 - gap;
    card_button(139, 2, 29, origin, -R, top, R, top + card_h);
    buttons[139].text_valign = 0;
    if (!selected) {
        buttons[139].label = "Loading...";
        buttons[139].text_valign = 1;
        for (int id : {238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248}) buttons[id].state = 0;
        // The gap the loaded card leaves under its rows: the next title stands clear of it.
        *y += card_h + gap;
        return;
    }
    // The card's line at its top, the day's box under it and the row of the toggle and the author
    // button at its bottom: where the box and its labels do not fit between them (the box grows
    // with the screen's height, the rest does not) the card grows.
    float line_w = 0, line_h = 0;
    font_text_size(daily_state.card_text, -1, button_text_size(139), &line_w, &line_h);
    float box_h = (BOX_ABOVE + BOX_BELOW) * ppu, box_room = card_h - line_h - toggle_h - 10 - 2 * CARD_PAD;
    if (!all_done && box_room < box_h) {
        card_h += box_h - box_room;
        buttons[139].rect[3] = top + card_h;
    }
    buttons[139].label = daily_state.card_text;
    // On a narrow screen the toggle and the author button share the card's bottom row.
    float half = (2 * R - 30) / 2;
    float toggle_w = fminf(large ? 250.0f : 200.0f, half);
    card_button(238, 3, 29, origin, R - toggle_w - 10, top + card_h - toggle_h - 10, R - 10, top + card_h - 10);
    buttons[238].icon = setting_notify_daily ? 581 : 580;
    buttons[238].label = all_done ? "Notify me" : "Notify next";
    buttons[238].text_scale = fmaxf(large ? 0.6f : 0, MENU_MIN_TEXT / 12);  // a smaller label would not be read
    buttons[238].text_valign = 2;  // the bell above its label
    if (!all_done) {
        float more_w = fminf(large ? 300.0f : 240.0f, half);
        card_button(239, 3, 30, origin, -R + 10, top + card_h - toggle_h - 10, -R + 10 + more_w, top + card_h - 10);
        buttons[239].label = daily_state.more_text;
    } else {
        buttons[239].state = 0;
    }
    // The day's game box.
    const DailyRow &row = daily_rows[daily_state.day_index];
    if (!all_done || daily_state.entry == selected_game) {
        int entry = library_find_entry(GAME_KIND_DAILY, -1, row.game);
        if (entry < 0) entry = library_add_entry(GAME_KIND_DAILY, row.game);
        daily_state.entry = entry;
        if (entry >= 0) {
            GameEntry &e = game_table[entry];
            e.is_new = !all_done;
            int done = 0, all = 0;
            gem_counts(&done, &all);
            snprintf(e.badge_text, sizeof e.badge_text, "%i/%i", done, all);
            e.badge_colour = done < all ? 20 : 24;
            // Between the card's line and its bottom row; the finished card has no box at rest.
            float band_top = top + line_h + CARD_PAD, band_bottom = top + card_h - toggle_h - 10 - CARD_PAD;
            float at = band_top + BOX_ABOVE * ppu + (band_bottom - band_top - box_h) / 2;
            float y_box = all_done ? top + card_h / 2 : at;
            menu_place_daily_box(entry, y_box, R - CARD_PAD);
            box_top = y_box - BOX_ABOVE * ppu, box_origin = origin;
            e.is_new = 0;
            if (all_done && entry != selected_game) {
                // Unlisted too: the boxes' update shows every listed box in the band, and this
                // one would stand on the short card under "Notify me".
                daily_hide_box(entry);
                e.listed = 0;
            }
        }
    }
    // The milestones start under the clock line below the card.
    float row_w = (W - 4 * gap) / 3, row_y = top + card_h + clock_line_height() + 2 * STRIP_GAP;
    snprintf(daily_state.daily_text, sizeof daily_state.daily_text, "%i / %i", daily_counters.challenges, 100);
    snprintf(daily_state.streak_text, sizeof daily_state.streak_text, "%i / %i", daily_counters.streak_days, 7);
    snprintf(daily_state.hard_text, sizeof daily_state.hard_text, "%i / %i", daily_counters.full_days, 10);
    daily_layout_card_buttons(240, daily_state.daily_text, 27, daily_counters.challenges / 100.0f, page,
                              -W / 2 + gap, row_y, row_w);
    daily_layout_card_buttons(243, daily_state.streak_text, 27, daily_counters.streak_days / 7.0f, page,
                              -W / 2 + 2 * gap + row_w, row_y, row_w);
    daily_layout_card_buttons(246, daily_state.hard_text, 27, daily_counters.full_days / 10.0f, page,
                              -W / 2 + 3 * gap + 2 * row_w, row_y, row_w);
    float h = large ? 34 : 26;
    *y = row_y + 2.4f * h + 40 + gap;
}

// Screen points onto the ground plane raised by `lift`: the menu camera is orthographic, so the
// map is affine and three screen corners fix it.
static void screen_to_ground(float lift, float out[16]) {
    float g0[3], gx[3], gy[3];
    menu_unproject_ground(-1, 1, g0);
    menu_unproject_ground(1, 1, gx);
    menu_unproject_ground(-1, -1, gy);
    float a[16] = {0};
    for (int i = 0; i < 3; i += 2) {
        a[i] = (gx[i] - g0[i]) / screen_width;
        a[4 + i] = (gy[i] - g0[i]) / screen_height;
        a[12 + i] = g0[i];
    }
    a[13] = lift;
    a[15] = 1;
    render_mat4_mul(a, menu_view_projection, out);
}

static void ground_under(float x, float y, float lift, float out[3]) {
    menu_unproject_ground(2 * x / screen_width - 1, 1 - 2 * y / screen_height, out);
    out[1] = lift;
}

// A line of the strip lying on the ground, centred on the screen point (x, y). It scrolls with the
// page: it fades as it leaves the band between the bars, and is left out while a dialog or message
// would show it half covered.
static void strip_text(const char *text, float x, float y, float size) {
    static const float WHITE[3] = {1, 1, 1};
    float w = 0, h = 0;
    strip_text_size(text, size, &w, &h);
    const float rect[4] = {x - w / 2, y - h / 2, x + w / 2, y + h / 2};
    if (button_under_dialog(rect)) return;
    // Read or gone at the band's edge: on a large screen that edge lies a little under the counter
    // bar, and a line resting within its fade stood washed out in the open there.
    if (button_band_alpha(rect[1], rect[3]) < 0.5f) return;
    const float alpha = 1;
    float flat[4], at[3];
    menu_quat_axis_angle(1, 0, 0, 3.14159265f / 2, flat);
    ground_under(x, y, 0.05f, at);
    float ring[3];
    menu_ground_outline(ring);
    menu_draw_ringed_text_3d(text, 0, 1, at, flat, size, alpha, alpha, WHITE, ring);
}

void daily_draw_strip() {
    if (!button_is_on_screen(139) || daily_state.day_index < 0) return;
    const Button &card = buttons[139];
    const float *r = card.screen_rect;
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    // The card's body lies on the ground, so that the day's box standing on it stays in sight;
    // the button itself then only writes the card's line (until the next layout).
    float ground[16];
    screen_to_ground(0.02f, ground);
    render_panel(card.colour, card.panel_edges, 0, 0, r[0], r[1], r[2], r[3], 0, card.alpha);
    render_flush_textured(ground);
    buttons[139].shape = 3;
    buttons[139].on_body = 1;
    float cx = (r[0] + r[2]) / 2, w = 0, title_h = 0;
    strip_text_size(" Earn Gems ", strip_title_size(), &w, &title_h);
    strip_text(" Earn Gems ", cx, r[1] - STRIP_GAP - title_h / 2, strip_title_size());
    strip_text(daily_state.clock_text, cx, r[3] + STRIP_GAP + clock_line_height() / 2, strip_clock_size());
    render_flush_textured(menu_view_projection);
    if (daily_counters.all_done_today) {
        // The band across the finished card.
        const float *gold = palette_colours[2 * PALETTE_FAMILIES + 6];
        float mid = (r[1] + r[3]) / 2;
        render_rect(gold, r[0], mid - 6, r[2], mid + 6, -95, 0.8f);
        render_flush_textured(screen_matrix);
    }
    glDepthMask(GL_TRUE);
}
