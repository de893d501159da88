// The menu's input side: touch classification, column, strip and tab drags, the tap dispatcher
// for every menu button, the back action, tab switching, the intro with its showcase, the hidden
// interface of the You tab, the exit dialog, the moderator disclaimer and the download wait.
#include <cerrno>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/keyboard.h"
#include "engine/msgbox.h"
#include "engine/reminder.h"
#include "engine/render/thumb.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/daily.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "menus/quest.h"
#include "menus/worldmap.h"
#include "online/battle.h"
#include "online/firebase.h"
#include "online/weblink.h"
#include "world/db.h"
#include "world/gamefile.h"
#include "world/object.h"

// Turns menu touches into drags or taps and sends each tap through menu_on_button to tab switches,
// settings toggles, page toggles, milestone hints and account actions. Touch handling runs as a
// state machine on app_state. menu_tick_drag_start sorts a press into a column drag, a strip or
// wheel drag, a tab drag or a tap once it passes TOUCH_DRAG_DISTANCE. Each drag tick then moves
// its scroll handle until release and puts app_state back to APP_STATE_MENU. menu_on_back maps the
// back action onto the current app_state, and the intro, hidden interface, exit question,
// moderator disclaimer and download wait each have a tick function that runs while app_state holds
// their state.
int you_tab_taps;
// Set by the first tap in the You tab's upper band and cleared by the second, which hides the
// interface; a tap anywhere else leaves it set.
uint8_t you_tab_tapped;
// hide_ui_mode steps 0 (fading out), 1 (hidden, waiting for a tap), 2 (waiting for a second tap),
// then any higher value fades back in; hide_ui_ticks counts ticks in that state and restarts at
// mode 2.
int hide_ui_mode, hide_ui_ticks;
// Three intro lines of at most 63 characters each, filled by menu_start_intro; the first is left
// empty when none of its cases applies.
char intro_lines[3][64];
// Tick on which the intro plays its sound; it stays -1 until menu_start_intro sets it.
int intro_sound_tick = -1;
// Index of the game whose file menu_tick_download_wait waits for; a negative or out-of-range index
// opens nothing.
int download_game = -1;
// Indexes the Reset Quest labels and colours, so it must stay 0, 1 or 2; being static, it keeps
// its step for the life of the process.
static int reset_quest_step;
// Set once by start_showcase; menu_is_starting reports it negated.
static uint8_t intro_started;

// Web addresses left to configuration.
static const char HELP_URL[] = "https://blorvex.example/help";
static const char CHAT_URL[] = "https://blorvex.example/chat";
static const char TERMS_URL[] = "https://blorvex.example/terms";
static const char PRIVACY_URL[] = "https://blorvex.example/privacy";

static void notify(const char *text) { msgbox_show(7, text); }

// Scroll handle of the current tab's vertical column, read fresh on each call so it follows tab
// switches.
static int column_handle() { return tab_scroll_views[current_tab]; }

// ---------------------------------------------------------------------------------------------
// Tabs

void menu_switch_tab(int tab) {
    // An out-of-range tab is ignored before any state changes.
    if (tab < 0 || tab >= MENU_TAB_COUNT) return;
    float strip = scroll_get_value(tab_strip_scroll);
    // The fade is set full unless the target is tab 0 while the strip sits below zero.
    if (tab > 0 || strip >= 0) menu_fade = 1;
    // The strip's range collapses to zero even when the tab stays the same, so a tab drag that
    // ends on its starting tab still ends with a fixed strip.
    scroll_set_range(tab_strip_scroll, 0, 0, 0, 0);
    if (tab == current_tab) return;
    quest_cut_bars();  // the progress bars go with the tab they were earned on, as its message does
    // Every page strip is sent back to offset 0 before the tab changes.
    for (int h : page_strip_scrolls) scroll_set_value(h, 1, 0);
    int old = current_tab;
    current_tab = tab;
    msgbox_hide_for(old);  // a tab's message goes with it
    // Entering You with unread news scrolls the column to the news title once; marking it read
    // stops a repeat on the next visit.
    if (tab == MENU_TAB_YOU && news_has_unread()) {
        const Button &title = buttons[menu_page_title_button(PAGE_NEWS)];
        // The title's screen y is scaled to the view's span: with rect[1] at half the screen
        // height, the target is -0.4 - 0.5 = -0.9 spans.
        scroll_snap_to(tab_scroll_views[MENU_TAB_YOU], 1,
                       -0.4f * menu_view_span - title.rect[1] * menu_view_span / screen_height);
        news_mark_read();
    }
    // The strip starts a fifth of a tab width away per tab moved, in the travel's direction: going
    // from tab 0 to tab 2 sets -0.4 * tab_width.
    scroll_set_value(tab_strip_scroll, 0, (tab - old) * -0.2f * tab_width);
    audio_play(SOUND_UI_BUTTON, 1, 0.5f);
    menu_build_pages();
}

// menu_on_button reads touched_button, so it is set first; -1 switches the tab without a press.
void menu_open_tab_and_press(int tab, int button) {
    menu_switch_tab(tab);
    if (button != -1) {
        touched_button = button;
        menu_on_button();
    }
    // The fade is forced full here whatever menu_switch_tab chose, and app_state ends on the menu
    // even if the press set another state.
    tween_set(menu_fade_tween, 1);
    menu_fade = 1;
    menu_build_pages();
    app_state = APP_STATE_MENU;
}

// Tapping the shown tab's button: its column glides to the top, or its opened page closes.
static void to_column_top() {
    // An open page takes priority: the tap closes it and the column is left where it is.
    if (tab_open_page[current_tab] >= 0) {
        menu_toggle_page(-1);
        return;
    }
    scroll_snap_to_max(column_handle());
}

// Repeated taps on the You tab are counted and any other tab's tap resets the count; the pages are
// rebuilt exactly at the 4th and 19th tap.
static void tap_tab(int tab) {
    if (tab == MENU_TAB_YOU) {
        if (current_tab != MENU_TAB_YOU) {
            menu_switch_tab(MENU_TAB_YOU);
            return;
        }
        to_column_top();
        you_tab_taps++;
        if (you_tab_taps == 4 || you_tab_taps == 19) menu_build_pages();
        return;
    }
    you_tab_taps = 0;
    if (current_tab != tab) {
        menu_switch_tab(tab);
        return;
    }
    // Tapping the Quest tab again scrolls the world map to the current world instead of moving the
    // column.
    if (tab == MENU_TAB_QUEST) worldmap_scroll_to_current(1);
    else to_column_top();
}

// ---------------------------------------------------------------------------------------------
// Settings toggles

static void toggle_setting(const char *key, uint8_t *value) {
    *value = !*value;
    app_store_setting(key, *value);
}

// which is 0 for world unlocks, 1 for battles and anything else for the daily reminder; each
// setting's icon is set on two buttons, and both ids reach here from the dispatcher.
static void toggle_reminder(int which) {
    switch (which) {
    case 0:
        toggle_setting("onu", &setting_notify_unlock);
        reminder_worlds(setting_notify_unlock);
        buttons[5].icon = buttons[MB_NOTIFY_UNLOCK].icon = setting_notify_unlock ? 581 : 580;
        break;
    case 1:
        toggle_setting("onf", &setting_notify_battle);
        reminder_battles(setting_notify_battle);
        buttons[25].icon = buttons[MB_NOTIFY_BATTLE].icon = setting_notify_battle ? 581 : 580;
        break;
    default:
        toggle_setting("onc", &setting_notify_daily);
        reminder_daily(setting_notify_daily);
        buttons[238].icon = buttons[MB_NOTIFY_DAILY].icon = setting_notify_daily ? 581 : 580;
        break;
    }
}

static void toggle_music() {
    toggle_setting("om", &music_on);
    if (music_on) audio_music_start(0);
    else audio_music_stop(1);
    // The iOS audio category follows the music setting on every toggle.
    ios_audio_set_category(music_on);
    buttons[MB_MUSIC].icon = music_on ? 576 : 577;
}

static void toggle_sound() {
    toggle_setting("os", &sound_on);
    buttons[MB_SOUND].icon = sound_on ? 578 : 579;
}

// Switching moderation off is immediate; switching it on waits for the disclaimer, answered in
// menu_tick_moderator_disclaimer.
static void toggle_moderation() {
    if (setting_moderation) {
        setting_moderation = 0;
        app_store_setting("obm", 0);
        buttons[MB_MODERATE].icon = 580;
        menu_dirty = 1;
        return;
    }
    // The question's page lies over the screen: a message under it could not be tapped away.
    msgbox_hide();
    overlay_dim(-1);
    app_state = APP_STATE_MODERATOR_DISCLAIMER;
    // The result goes back to -1 before the page shows, so the tick waits for a fresh answer
    // rather than reading an old one.
    webview_result = -1;
    ios_webview_show("messagebox.html");
    ios_webview_eval(menu_disclaimer_script().c_str());
}

// Builds the script that fills the message page's header and text through two webview_js_call
// calls.
std::string menu_disclaimer_script() {
    // The wiki opens in the browser through the page's bridge, never inside the view.
    return webview_js_call("setHeader", "Disclaimer") +
           webview_js_call("setMessage",
                           "As a moderator you will see games that other players have not yet reviewed. Some of "
                           "them may offend you or break the terms of use. Read the <a href=\"#\" onclick=\""
                           "webViewPostMessage('webview|open|https://blorvex.example/wiki/moderation'); return "
                           "false;\">moderation wiki</a> before you start.");
}

// ---------------------------------------------------------------------------------------------
// Reset Quest (three taps)

void menu_restore_reset_label(Button *b) {
    // Labels and colours both have three entries indexed by reset_quest_step, so the step may
    // never pass 2.
    static const char *const labels[] = {"Reset Quest", "Really???", "Restart!"};
    static const uint8_t colours[] = {27, 14, 3};
    b->label = labels[reset_quest_step];
    b->colour = colours[reset_quest_step];
}

// Three taps: the first warns, the second resets the quest data, the third exits the app; the
// label is refreshed after the first two, while the exit returns first.
static void tap_reset_quest() {
    if (reset_quest_step == 0) {
        msgbox_show(1, "WARNING! This will remove all your stars, completed challenges, and unlocked worlds. There "
                       "is no undo. Tap the button again to confirm.");
        reset_quest_step = 1;
    } else if (reset_quest_step == 1) {
        db_reset_quest();
        notify("Quest reset! Please tap again to restart the app before doing anything else!");
        reset_quest_step = 2;
    } else {
        ios_exit_app();
        return;
    }
    menu_restore_reset_label(&buttons[MB_RESET_QUEST]);
}

// ---------------------------------------------------------------------------------------------
// Milestones

static int daily_counter(const char *key) { return db_to_int(db_get_number(progress_db, key, 0)); }

// missing_more picks the counting message on the current tab; otherwise the Collect message on the
// Arcade tab, switching there first so the message shows on that tab.
static void milestone(int missing_more, int count_left, const char *text_more, int gems) {
    if (missing_more) {
        // A count on the tab's page: its word goes with the tab.
        msgbox_show_for(current_tab, 7, util_format(text_more, count_left, gems));
    } else {
        // The Collect button is on the Arcade tab: the word is shown there, after the switch.
        if (current_tab != MENU_TAB_ARCADE) menu_switch_tab(MENU_TAB_ARCADE);
        msgbox_show_for(MENU_TAB_ARCADE, 7, util_format("Press the 'Collect' button to get %i gems!", gems));
    }
}

// With dc at 37 the message asks for 63 more daily challenges for 100 gems; from 100 on it points
// to Collect.
void menu_daily_milestone_info() {
    int dc = daily_counter("dc");
    milestone(dc < 100, 100 - dc, "Complete %i more daily challenges and get %i gems!", 100);
}

void menu_hard_milestone_info() {
    int dh = daily_counter("dh");
    // dh <= 9 is the same test as dh < 10: with dh at 4, six more hard challenges are asked for,
    // for 50 gems.
    milestone(dh <= 9, 10 - dh, "Complete %i more \x1b (hard) daily challenges and get %i gems!", 50);
}

void menu_streak_milestone_info() {
    int ds = daily_counter("ds");
    // With ds at 4 the message asks for 3 more days in a row for 25 gems; from 7 on it points to
    // Collect.
    milestone(ds <= 6, 7 - ds, "Complete daily challenges %i more days in a row and get %i gems!", 25);
}

// ---------------------------------------------------------------------------------------------
// New game (the title words are made from assets/menu/title_words.txt)

int menu_build_title_taken(const char *title) {
    // Compares only the candidate's length, so a Build-tab title that starts with the candidate
    // also counts as taken: "Red Fox" is taken by "Red Foxes".
    size_t n = strlen(title);
    for (int i = 0; i < game_count; i++)
        if (game_table[i].tab == MENU_TAB_BUILD && !strncmp(game_table[i].title, title, n)) return 1;
    return 0;
}

void menu_new_game_title(char *out) {
    // Tries up to 10000 random word pairs and falls back to "New Game"; both picks may land on the
    // same word.
    for (int tries = 0; tries < 10000; tries++) {
        // The modulo below keeps an index equal to the word count inside the table.
        int a = (int)(util_random_unit() * menu_title_word_count);
        int b = (int)(util_random_unit() * menu_title_word_count);
        char title[64];
        snprintf(title, sizeof title, "%s %s", menu_title_words[a % menu_title_word_count],
                 menu_title_words[b % menu_title_word_count]);
        // Titles over 16 characters are skipped so they fit the 17 bytes written to out.
        if (strlen(title) > 16 || menu_build_title_taken(title)) continue;
        snprintf(out, 17, "%s", title);
        return;
    }
    snprintf(out, 17, "New Game");
}

// The id comes first, then a title not yet used on the Build tab; a null or empty nickname gives
// the fallback author.
void menu_new_game() {
    char id[17], title[17];
    menu_new_game_id(id);
    menu_new_game_title(title);
    const char *author = nickname && nickname[0] ? nickname : "Unknown Author";
    const char *path = library_game_path(GAME_KIND_CREATED, id);
    UtilFailure failure;
    // If no path is found or the file cannot be created, the reason is shown and nothing is
    // listed.
    if (!path || !gamefile_create_new(path, title, author, &failure)) {
        msgbox_show(1, util_format("Could not create the game file! %s", util_failure_reason(failure)));
        return;
    }
    menu_list_new_game(id, title, author);
    menu_build_pages();
}

int menu_list_new_game(const char *id, const char *title, const char *author) {
    // The game's record gets the current frame_time under "o" before the library entry is added.
    cJSON *node = db_get_or_add_object(db_nodes.gb, id);
    // The app's clock, as a game played is stamped: the new game leads the games built lately.
    db_set_number(node, "o", (double)(int64_t)frame_time);
    db_mark_dirty(1);
    int entry = library_add_entry(GAME_KIND_CREATED, id);
    if (entry < 0) return -1;
    GameEntry *g = &game_table[entry];
    g->price = 0;
    snprintf(g->title, sizeof g->title, "%s", title);
    snprintf(g->author, sizeof g->author, "%s", author);
    library_fit_title_scale(entry);
    // Adjacent swaps carry the new entry down to index 0, pushing every earlier entry up one
    // index, so the new game heads the table.
    for (int i = entry; i > 0; i--) library_swap_entries(i, i - 1);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The tap dispatcher

// Empty space: on the You tab the upper area hides the interface in two taps; everywhere a box
// under the finger opens its game.
static void empty_space() {
    // Only the band between 20 below the gems counter and 20 above the You tab's top section
    // counts; the first tap there still falls through to the game-box check.
    if (current_tab == MENU_TAB_YOU) {
        float top = buttons[MB_GEMS].screen_rect[3] + 20;
        float first = tab_origins[MENU_TAB_YOU][1] + menu_you_top_section() - 20;
        if (touch_y > top && touch_y < first) {
            if (!you_tab_tapped) {
                you_tab_tapped = 1;
            } else {
                you_tab_tapped = 0;
                hide_ui_mode = 0;
                hide_ui_ticks = 0;
                app_state = APP_STATE_HIDE_UI;
                return;
            }
        }
    }
    // A game box under the finger opens its game; elsewhere the tap does nothing.
    int game = menu_pick_game_box(0);
    if (game >= 0) menu_open_game(game, 1);
}

// The button's label holds the figure quoted; ids 71 and 78 also quote a second button's label,
// and a missing label becomes an empty string.
static void progress_message(int id) {
    const char *label = buttons[id].label ? buttons[id].label : "";
    switch (id) {
    case 69: notify(util_format("You have completed %s of Quest!", label)); break;
    case 70: notify(util_format("You have completed %s worlds in Quest!", label)); break;
    case 72: notify(util_format("You have completed %s of Battle!", label)); break;
    case 71:
        notify(util_format("You have completed %s of %s in Battle!", label, buttons[84].label ? buttons[84].label : ""));
        break;
    case 78:
        notify(util_format("You have completed %s of %s in Quest!", label, buttons[92].label ? buttons[92].label : ""));
        break;
    }
}

// Two colours of button 4 pick finishing or starting the unlock; otherwise a still-running unlock
// timer gets the reminder hint, and anything else the lock explanation.
static void bridge_button() {
    uint8_t c = buttons[4].colour;
    if (c == 23) quest_finish_unlock();
    else if (c == 26) quest_start_unlock();
    else if (world_unlock_time > 0 && world_unlock_time > (int)util_now())
        notify("Tick the box to get a notification when bridge repairs are completed!");
    else quest_explain_lock();
}

// Crowns needed are level * 100 + 100 less the crowns, with negative crowns counted as 0: level 2
// with 250 crowns asks for 50 more for Arena 4.
static void arena_button() {
    int level = battle_arena_level();
    if (level >= battle_max_arena_level()) notify("You have reached the final Arena!");
    else notify(util_format("Earn %i more crowns to unlock Arena %i!", level * 100 - (crowns < 0 ? 0 : crowns) + 100,
                            level + 2));
}

// Drops the "lnk" key through db_delete_key_in_games, marks the database dirty and closes the open
// page.
static void clear_linked() {
    db_delete_key_in_games("lnk");
    db_mark_dirty(0);
    menu_toggle_page(-1);
}

// A touch landing on the open keyboard is the keyboard's and gets nothing here.
void menu_on_button() {
    if (keyboard_is_open() && keyboard_touch_on_keyboard()) return;
    int id = touched_button;
    // app_state is set to the menu before dispatch, so a handler that opens a dialog or drag can
    // still set its own state after it.
    app_state = APP_STATE_MENU;
    // Every third id from 142 to 208 toggles a page, worked out before the switch: 142 opens page
    // 3 and 208 page 25.
    if (id >= 142 && id <= 208 && (id - 133) % 3 == 0) {
        menu_toggle_page((id - 133) / 3);
        return;
    }
    switch (id) {
    case 1: menu_switch_tab(MENU_TAB_QUEST); break;
    case 2: menu_switch_tab(MENU_TAB_BATTLE); break;
    case 3: menu_switch_tab(MENU_TAB_ARCADE); break;
    case 4: bridge_button(); break;
    case 5: case 100: toggle_reminder(0); break;
    case 6: notify("Use gems to complete bridge repairs instantly!"); break;
    case 7:
        if (buttons[7].colour == 26) menu_start_bridge_repair();
        else quest_explain_lock();
        break;
    case 8: arena_button(); break;
    // Slot and unlock buttons map onto indexes 0 to 7.
    case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: battle_tap_slot(id - 9); break;
    case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: battle_tap_unlock(id - 17); break;
    case 25: case 102: toggle_reminder(1); break;
    case 26:
        if (sign_in_kind == 3) menu_toggle_page(PAGE_INFLUENCE);
        else notify("Sign in to a Blorvex account to moderate games");
        break;
    case 27: ios_open_url(HELP_URL); break;
    case 29: ios_open_url(CHAT_URL); break;
    case 31:
        menu_new_game();
        scroll_snap_to_max(tab_scroll_views[MENU_TAB_BUILD]);
        break;
    case 33: menu_open_earnings(); break;
    case 58: case 59: case 60: case 61: case 62: case 63: case 67: case 68: menu_account_on_button(id); break;
    case 64: ios_open_url(TERMS_URL); break;
    case 65: ios_open_url(PRIVACY_URL); break;
    case 69: case 70: case 71: case 72: case 78: progress_message(id); break;
    case 73: menu_daily_milestone_info(); break;
    case 74: menu_hard_milestone_info(); break;
    case 75: menu_streak_milestone_info(); break;
    case 96: toggle_music(); break;
    case 97: toggle_sound(); break;
    case 98:
        toggle_setting("ost", &show_touches);
        buttons[98].icon = show_touches ? 581 : 580;
        break;
    case 99: toggle_moderation(); break;
    case 101: case 238: toggle_reminder(2); break;
    case 124: case 125: case 126: case 127: case 128: case 129: case 130: case 131: case 132: case 133:
        news_on_button(id);
        break;
    case MB_USER_ID:
        ios_copy_text(user_id ? user_id : "");
        notify("Copied!");
        break;
    case MB_RESET_QUEST: tap_reset_quest(); break;
    // These ids take no action and so never reach empty_space.
    case 136: case 137: case 138: break;
    case MB_ARCADE_BACK: case MB_BUILD_BACK: case MB_BUILD_CLOSE: menu_toggle_page(-1); break;
    case MB_ARCADE_CLOSE:
        if (tab_open_page[current_tab] == PAGE_LINKED) clear_linked();
        else menu_toggle_page(-1);
        break;
    case MB_SEARCH_FIELD: case MB_SEARCH: weblink_search_begin_input(); break;
    case MB_SEARCH_AUTHOR:
        // The author search is filled only for a valid selected game; otherwise the input opens
        // with its previous text.
        if (selected_game >= 0 && selected_game < game_count) {
            snprintf(search_text, sizeof search_text, "by %s", game_table[selected_game].author);
            search_text_length = (int)strlen(search_text);
        }
        weblink_search_begin_input();
        break;
    // After the milestone hint the tap also counts as empty space, so a game box under it still
    // opens.
    case 240: menu_daily_milestone_info(); empty_space(); break;
    case 243: menu_streak_milestone_info(); empty_space(); break;
    case 246: menu_hard_milestone_info(); empty_space(); break;
    case 242: daily_request_bonus(100, 242); break;
    case 245: daily_request_bonus(25, 245); break;
    case 248: daily_request_bonus(50, 248); break;
    case 253: tap_tab(MENU_TAB_YOU); break;
    // The tab index is the id's distance from MB_TAB_FIRST.
    case 254: case 255: case 256: case 257: tap_tab(id - MB_TAB_FIRST); break;
    case MB_GEMS: menu_switch_tab(MENU_TAB_YOU); break;
    // The counter's hint belongs to the tab it opens and goes with it.
    case MB_STARS:
        menu_switch_tab(MENU_TAB_QUEST);
        msgbox_show_for(MENU_TAB_QUEST, 7, "Earn stars to unlock new worlds!");
        break;
    case MB_CROWNS:
        menu_switch_tab(MENU_TAB_BATTLE);
        msgbox_show_for(MENU_TAB_BATTLE, 7, "Compete with other players to earn crowns and unlock games!");
        break;
    case BUTTON_MESSAGE_BOX: msgbox_hide(); break;
    // Any id not listed is a tap on empty space.
    default: empty_space(); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Back

static void close_exit_dialog();

// Returns 1 when the back action is done; a detail still opening returns 0, and a starting level
// returns what menu_pause_level_once_started gives.
int menu_on_back() {
    switch (app_state) {
    case APP_STATE_MENU:
        // On the menu, back first closes an open page, then returns to the You tab, and only on
        // You asks to exit.
        if (tab_open_page[current_tab] >= 0) {
            menu_toggle_page(-1);
        } else if (current_tab != MENU_TAB_YOU) {
            menu_switch_tab(MENU_TAB_YOU);
        } else {
            // The question is shown by setting the states of its text and both buttons;
            // close_exit_dialog sets all three back to 0.
            buttons[MB_DIALOG_TEXT].label = "Exit Blorvex for now?";
            buttons[MB_DIALOG_TEXT].state = 2;
            buttons[BUTTON_CANCEL].state = 3;
            buttons[BUTTON_OK].state = 3;
            buttons[BUTTON_OK].colour = 14;
            overlay_dim(-1);
            app_state = APP_STATE_EXIT_CONFIRM;
        }
        break;
    case APP_STATE_DOWNLOAD_WAIT:
        overlay_clear(-1);
        app_state = APP_STATE_MENU;
        break;
    case APP_STATE_GAME: menu_close_game_detail(0); break;
    case APP_STATE_REPORT_CONFIRM: case APP_STATE_REMOVE_CONFIRM: menu_clear_dialog(1); break;
    case APP_STATE_RENAME_GAME: case APP_STATE_EDIT_DESCRIPTION: case APP_STATE_RENAME_LEVEL:
        menu_commit_text_edit();
        break;
    case APP_STATE_PUBLISH: menu_close_publish_dialog(); break;
    case APP_STATE_NICKNAME_EDIT: menu_close_nickname_edit(); break;
    case APP_STATE_EXIT_CONFIRM: close_exit_dialog(); break;
    case APP_STATE_NEWS_POPUP: news_close_popup(); break;
    case APP_STATE_SEARCH_INPUT: weblink_search_close_input(); break;
    case APP_STATE_EARNINGS_COLLECT: menu_close_earnings(); break;
    case APP_STATE_HIDE_UI: hide_ui_mode = 3; break;  // the interface comes back as at its second tap
    // A detail still opening or choosing a level is closed once it stands; a level on its way in
    // is paused once it runs.
    case APP_STATE_OPEN_DETAIL: return 0;
    case APP_STATE_ZOOM_LEVEL: case APP_STATE_LEVEL_START: return menu_pause_level_once_started();
    default: break;
    }
    return 1;
}

// Maps a state to the one the back action waits for: opening a detail or zooming a level waits for
// APP_STATE_GAME; other states map to themselves.
int menu_back_waits_for(int state) {
    // A detail opening or standing a level's tile closes once it stands; a failed open (back on
    // the menu) takes the back action with it.
    if (state == APP_STATE_OPEN_DETAIL || state == APP_STATE_ZOOM_LEVEL) return APP_STATE_GAME;
    return state;
}

// ---------------------------------------------------------------------------------------------
// Touches

int menu_tick_drag_start() {
    // Distances from the press point on each axis decide the drag.
    float dx = fabsf(touch_x - press_x), dy = fabsf(touch_y - press_y);
    int column = column_handle();
    // A finger down on the flung column catches it; one on the message over it is the message's.
    // A click on a column the wheel glides is a click on what it shows.
    bool catches = touch_down && touch_y < tab_bar_origin[1] && touched_button != BUTTON_MESSAGE_BOX &&
                   fabsf(scroll_get_velocity(column)) > 0.05f && !scroll_wheel_gliding(column);
    // The vertical test comes first, so a press past the slop on both axes drags the column.
    if (dy > TOUCH_DRAG_DISTANCE || catches) {
        scroll_begin_drag(column, touch_y);
        app_state = APP_STATE_MENU_DRAG_PAGES;
    } else if (dx > TOUCH_DRAG_DISTANCE) {
        // On the Battle tab a sideways drag in the upper half turns the wheel instead of a strip
        // or the tabs.
        if (current_tab == MENU_TAB_BATTLE && touch_y < screen_height * 0.5f) {
            touched_page = -1;
            menu_start_strip_drag(-1);
        } else {
            // Elsewhere a sideways drag on a page header moves that page's strip, and anywhere
            // else moves the tabs.
            touched_page = menu_hit_page_header();
            if (touched_page >= 0) {
                menu_start_strip_drag(touched_page);
            } else {
                menu_start_tab_drag();
            }
        }
    } else if (!touch_down && moved_on_release) {
        app_state = APP_STATE_MENU;  // it went past the slop as it lifted: a drag, no tap
    } else if (!touch_down) {
        menu_on_button();
    }
    // Nonzero while the finger stays down.
    return touch_down;
}

int menu_tick_drag_pages() {
    int column = column_handle();
    if (touch_down && !touch_cancelled) {
        scroll_drag(column, touch_y);
        return 1;
    }
    // A cancelled touch lets go of the column and a normal lift releases it.
    if (touch_cancelled) scroll_let_go(column);
    else scroll_release(column, 0);
    app_state = APP_STATE_MENU;
    return 0;
}

void menu_start_tab_drag() {
    // The strip may move one tab either way; the finger's x is negated, so moving left raises the
    // value towards the next tab.
    scroll_set_range(tab_strip_scroll, -tab_width, tab_width, 0, 0);
    scroll_begin_drag(tab_strip_scroll, -touch_x);
    app_state = APP_STATE_MENU_DRAG_TABS;
}

int menu_tick_tab_drag() {
    if (touch_down && !touch_cancelled) {
        scroll_drag(tab_strip_scroll, -touch_x);
        // On the You tab the strip is held at 0 or above while dragging.
        if (current_tab == MENU_TAB_YOU && scroll_get_value(tab_strip_scroll) < 0)
            scroll_set_value(tab_strip_scroll, 0, 0);
        return 1;
    }
    float offset = scroll_get_value(tab_strip_scroll);
    int step = 0;
    if (touch_cancelled) {
        // A swipe cut short changes no tab: the strip goes back to the one it began on.
        scroll_let_go(tab_strip_scroll);
    } else {
        scroll_release(tab_strip_scroll, 0);
        float velocity = scroll_get_velocity(tab_strip_scroll);
        // The release offset plus 20 ticks of velocity is measured in tab widths and rounded: with
        // tab_width 100, offset 30 and velocity 2, (30 + 40) / 100 = 0.7 gives one step; offset
        // -20 at rest gives 0.
        step = (int)lroundf((offset + velocity * 20) / tab_width);
        if (step > 1) step = 1;
        if (step < -1) step = -1;
    }
    int target = current_tab + step;
    // The target is clamped into the tab range.
    if (target < 0) target = 0;
    if (target >= MENU_TAB_COUNT) target = MENU_TAB_COUNT - 1;
    // menu_switch_tab is called even when the target equals the current tab, because it also
    // collapses the strip's range.
    if (!(current_tab == MENU_TAB_YOU && offset <= 0 && target <= 0)) {
        menu_switch_tab(target);
    } else {
        // A drag to the right on the You tab changes nothing: the strip stays on the tab instead
        // of drifting off to its left with the finger's speed.
        scroll_set_range(tab_strip_scroll, 0, 0, 0, 0);
        scroll_set_value(tab_strip_scroll, 0, 0);
        scroll_stop(tab_strip_scroll);
    }
    app_state = APP_STATE_MENU;
    return 0;
}

// The page's strip reaches as far as the boxes it shows.
static void set_page_strip_range(int page) {
    // Counts the on-screen games on this page.
    int n = 0;
    for (int i = 0; i < game_count; i++) n += game_table[i].on_screen && menu_game_page(i) == page;
    // Two boxes or fewer leave no room to scroll; five boxes give a range from -26.4 to 0.
    float low = n <= 2 ? 0 : -(n - 2) * 8.8f;
    scroll_set_range(page_strip_scrolls[page], low, 0, 0, 0);
}

void menu_start_page_strip_drag() {
    int page = touched_page;
    // A page outside the table begins no drag.
    if (page < 0 || page >= MENU_PAGE_COUNT) return;
    set_page_strip_range(page);
    scroll_begin_drag(page_strip_scrolls[page], touch_x);
}

// Returns the scroll handle of the page strip under y, or -1 when a page is open or no header lies
// there.
int menu_wheel_page_strip(float y) {
    if (tab_open_page[current_tab] >= 0) return -1;
    int page = menu_page_header_at(y);
    if (page < 0) return -1;
    touched_page = page;  // the strip the menu's update moves and its boxes follow
    set_page_strip_range(page);
    return page_strip_scrolls[page];
}

void menu_start_strip_drag(int page) {
    touched_page = page;
    // Battle turns the wheel; other tabs move a page strip only while no page is open, but the
    // drag state is set either way so the tick takes the touch.
    if (current_tab == MENU_TAB_BATTLE) battle_wheel_drag_begin();
    else if (tab_open_page[current_tab] < 0) menu_start_page_strip_drag();
    app_state = APP_STATE_MENU_DRAG_STRIP;
}

int menu_tick_strip_drag() {
    int wheel = current_tab == MENU_TAB_BATTLE;
    // Worked out again each tick from the current tab and open page.
    int strip = !wheel && touched_page >= 0 && tab_open_page[current_tab] < 0;
    if (touch_down && !touch_cancelled) {
        if (wheel) battle_wheel_drag_move();
        else if (strip) scroll_drag(page_strip_scrolls[touched_page], touch_x);
        return 1;
    }
    if (wheel && touch_cancelled) battle_wheel_drag_cancel();
    else if (wheel) battle_wheel_drag_end();
    else if (strip && touch_cancelled) scroll_let_go(page_strip_scrolls[touched_page]);
    else if (strip) scroll_release(page_strip_scrolls[touched_page], 0);
    app_state = APP_STATE_MENU;
    return 0;
}

int menu_hit_page_header() { return menu_page_header_at(touch_y); }

int menu_page_header_at(float y) {
    // Pages with headers are checked in this order and the first band hit wins; pages on other
    // tabs are skipped.
    static const int pages[] = {3, 4, 7, 5, 6, 17, 18, 19, 21, 22, 23, 24, 25, 26};
    for (int page : pages) {
        if (page_tab[page] != current_tab) continue;
        const Button &title = buttons[menu_page_title_button(page)];
        const Button &more = buttons[menu_page_more_button(page)];
        // The search page counts even when its title is hidden or has no anchor.
        if (page != PAGE_SEARCH && (title.state == 0 || title.anchor == nullptr)) continue;
        const float *o = tab_origins[current_tab];
        // The band runs from the title's rect[3] to the more button's rect[1], both shifted by the
        // tab's origin y.
        float top = o[1] + title.rect[3], bottom = o[1] + more.rect[1];
        if (y > top && y < bottom) return page;
    }
    return -1;
}

void menu_tick_idle() {}

// ---------------------------------------------------------------------------------------------
// Waits and dialogs

void menu_tick_download_wait() {
    int game = download_game;
    // A file_state of 1 on a valid game means its file is still coming; a shown message or a
    // lifted finger ends the wait without opening it.
    int waiting = game >= 0 && game < game_count && game_table[game].file_state == 1;
    if (waiting) {
        if (msgbox_type != 0 || touch_released) {
            overlay_clear(-1);
            app_state = APP_STATE_MENU;
        }
        return;
    }
    // Once the file is no longer waiting, the overlay clears and a valid game opens.
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
    if (game >= 0 && game < game_count) menu_open_game(game, 1);
}

void menu_tick_hide_ui() {
    // Counts every tick in this state, message taps included.
    hide_ui_ticks++;
    // A message over the hidden interface goes at a tap on it, as over the menu; the tap is the
    // message's own and counts for nothing beneath.
    if (touch_released && touched_button == BUTTON_MESSAGE_BOX) {
        msgbox_hide();
        return;
    }
    switch (hide_ui_mode) {
    case 0:
        // At 0.03 per tick a full fade takes 34 ticks.
        menu_fade -= 0.03f;
        if (menu_fade <= 0) {
            menu_fade = 0;
            hide_ui_mode = 1;
        }
        break;
    case 1:
        // Two taps after the fade-out bring the interface back.
        if (touch_released) {
            hide_ui_mode = 2;
            hide_ui_ticks = 0;
        }
        break;
    case 2:
        if (touch_released) hide_ui_mode = 3;
        break;
    default:
        menu_fade += 0.03f;
        if (menu_fade >= 1) {
            menu_fade = 1;
            app_state = APP_STATE_MENU;
        }
        break;
    }
}

// Hides the question's three buttons and clears the overlay; it is declared early for
// menu_on_back.
static void close_exit_dialog() {
    buttons[MB_DIALOG_TEXT].state = 0;
    buttons[BUTTON_CANCEL].state = 0;
    buttons[BUTTON_OK].state = 0;
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
}

void menu_tick_exit_confirm() {
    // Acts only on the tick the finger lifts.
    if (touch_down || !touch_released) return;
    if (touched_button == BUTTON_CANCEL) {
        close_exit_dialog();
    } else if (touched_button == BUTTON_OK) {
        // The dialog is closed before the exit call, so its buttons are cleared first.
        close_exit_dialog();
        ios_exit_app();
    } else if (touched_button == BUTTON_MESSAGE_BOX) {
        msgbox_hide();  // a message over the question goes as it does over the menu
    }
}

void menu_tick_moderator_disclaimer() {
    int answer = webview_result;
    // A question closed without an answer is declined.
    if (answer == -1 && shell_webview_shown()) return;
    // Only an answer of 1 turns moderation on; any other answer, and a view closed with -1, leaves
    // it off.
    if (answer == 1) {
        setting_moderation = 1;
        app_store_setting("obm", 1);
        buttons[MB_MODERATE].icon = 581;
        notify("Find new content to review in the 'Arcade' tab!");
        menu_dirty = 1;
    }
    // The result goes back to -1 for the next question.
    webview_result = -1;
    overlay_clear(-1);
    app_state = APP_STATE_MENU;
}

// ---------------------------------------------------------------------------------------------
// Intro

int menu_is_showcase_game(int game) {
    // Negative games are refused, since empty showcase slots hold -1.
    return game >= 0 && (showcase_games[0] == game || showcase_games[1] == game || showcase_games[2] == game);
}

int menu_is_starting() { return !intro_started; }

// Slot 0 stays -1; slots 1 and 2 take the last two Quest games in the table that are not world
// chests, making their thumbnails, and stay -1 when fewer are found.
static void start_showcase() {
    showcase_active = 1;
    intro_started = 1;
    showcase_games[0] = showcase_games[1] = showcase_games[2] = -1;
    int slot = 1;
    for (int i = game_count - 1; i >= 0 && slot < 3; i--) {
        if (game_table[i].kind != GAME_KIND_QUEST || menu_is_world_chest(i)) continue;
        showcase_games[slot++] = i;
        thumb_make(i, -1, 0);
    }
}

void menu_start_intro() {
    start_showcase();
    int level = -1;
    // A level reported by the hook is passed on as the tab to open, skipping the intro; the
    // showcase has already started.
    app_hook_pending_level(&level);
    if (level >= 0) {
        menu_open_tab_and_press(level, -1);
        return;
    }
    app_state = APP_STATE_INTRO;
    int now = (int)util_now();
    // The first line picks no stars, then an unlock time already passed, then a next world without
    // a timer, shown as unlocked_world + 2: with unlocked_world 0 it reads "Continue World 2".
    if (stars <= 0) snprintf(intro_lines[0], sizeof intro_lines[0], "Start your Quest!");
    else if (world_unlock_time > 0 && world_unlock_time <= now)
        snprintf(intro_lines[0], sizeof intro_lines[0], "New world unlocked!");
    else if (world_unlock_time <= 0 && unlocked_world + 1 < quest_world_count())
        snprintf(intro_lines[0], sizeof intro_lines[0], "Continue World %i", unlocked_world + 2);
    else intro_lines[0][0] = 0;
    snprintf(intro_lines[1], sizeof intro_lines[1], "Battle other players!");
    static const char *const tips[] = {"Try the arcade!", "Discover games", "Play new games!", "Get high scores"};
    if (daily_is_new_day()) snprintf(intro_lines[2], sizeof intro_lines[2], "Daily challenge!");
    else snprintf(intro_lines[2], sizeof intro_lines[2], "%s", tips[(int)(util_random_unit() * 4) & 3]);
    menu_build_pages();
    // Every column starts at its top.
    for (int h : tab_scroll_views) scroll_set_value(h, 0, scroll_get_max(h));
    overlay_clear(60);
    tween_start(menu_banner_tween, 0, 45, 0, 1);
    // The fade and interface tweens start at 0, so the menu shows only after the intro tick starts
    // them.
    tween_set(menu_fade_tween, 0);
    tween_set(menu_interface_tween, 0);
    menu_fade = 0;
    // The intro sound is set for 15 ticks after this call.
    intro_sound_tick = tick_count + 15;
}

void menu_tick_intro() {
    if (tick_count == intro_sound_tick) audio_play(SOUND_DISK_INSERT, 1, 1);
    // The intro ends only when firebase_ready is set and the banner tween is done, so it waits for
    // both.
    if (firebase_ready && tween_done(menu_banner_tween)) {
        tween_start(menu_fade_tween, 0, 60, 0, 1);
        audio_music_start(0);
        tween_set(menu_interface_tween, 1);
        app_state = APP_STATE_MENU;
    }
}
