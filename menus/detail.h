// The open game's detail: its animations, level tiles and their poses, the play buttons and the
// toolbar, the touch states and the dispatcher, the actions and replies, the dialogs and the
// cards. One detail is open at a time; everything here runs on the main thread.
#pragma once
#include <cstdint>

#include "world/library.h"

enum {
    DETAIL_NO_LEVEL = 255,
    DETAIL_LEVEL_LIMIT = 100,      // "New Level" and the level "Copy" stop here
    DETAIL_LIBRARY_LIMIT = 4096,   // "Copy" and the toolbar's "Edit" stop here
    DETAIL_WAIT_TICKS = 1200,      // every wait for a reply gives up after this
};

// Detail buttons.
enum {
    DB_PLAY = 249, DB_RELOAD = 251, DB_NEW_LEVEL = 252, DB_BACK = 258, DB_REMOVE = 259, DB_COPY = 260,
    DB_EDIT = 261, DB_PUBLISH = 262, DB_BUG = 263, DB_LIKE = 264, DB_DISLIKE = 265, DB_SAVE = 266,
    DB_REPORT = 267, DB_SHARE = 268, DB_UP = 269, DB_DOWN = 270, DB_SKIP = 271, DB_REVIEW = 272,
    DB_PUBLISH_GO = 290, DB_UNPUBLISH = 291, DB_PUBLISH_CANCEL = 292, DB_FEEDBACK = 293,
    DB_FEEDBACK_UP = 295, DB_FEEDBACK_DOWN = 296,
    DB_ALLOW_EDITING = 303, DB_OPTION_NONE = 304, DB_OPTION_LEVELS = 305, DB_OPTION_ALL = 306,
};

struct TilePose {
    float position[3];
    float rotation[4];  // x, y, z, w
};

// Tile poses per level: what is drawn (before the scroll), and the ends of the running animation.
extern TilePose tile_current[LEVEL_LIST_CAPACITY], tile_start[LEVEL_LIST_CAPACITY], tile_end[LEVEL_LIST_CAPACITY];
extern float tile_drawn[LEVEL_LIST_CAPACITY][3];  // current position less the list's scroll
extern int box_tween, detail_tween, completion_tween, flag_tween, select_tween, zoom_tween;
extern int flag_game;
extern float detail_opening;      // eased detail tween, kept per tick
extern float detail_title_scale;
extern char game_stats_text[64];  // "" when none
// Why the open game's file could not be read, kept on its card after the message goes ("" when read).
extern char game_file_note[96];
extern int pressed_level;         // 255 none
extern uint8_t play_count_pending;
extern uint8_t detail_relayout_flag;  // 0 nothing, 1 lay out again, 2 the same after the marks changed
extern uint8_t &from_editor;
// Level selection and start.
extern uint8_t play_requested, continue_next;
extern int last_played_level;
extern float zoom_path[2][3];
// Publish and share.
extern int16_t publish_price;
extern uint8_t publish_option;
extern int share_step;  // 0 start, 2 status, 3 unlisted publish, 4 ready, 5 sheet shown, 6 asking
extern const char *share_note;
extern char *publish_feedback;
extern int detail_wait_deadline;

inline int level_listed(int level) { return level_list[level].menu_flags[0]; }
inline int level_placed(int level) { return level_list[level].menu_flags[1]; }

void detail_init();
void detail_free();

// Opening, closing and the buttons.
void menu_download_game(int game);
void menu_open_game_detail(int game, int keep);
void menu_prepare_game_tile(int game);
void menu_tween_pose(const float from_p[3], const float to_p[3], const float from_q[4], const float to_q[4],
                     float out_p[3], float out_q[4], float t);
void menu_layout_play_buttons(int keep);
void menu_pop_out_play_buttons();
int menu_detail_drag_started();
void menu_detail_take_tapped_message();
void menu_on_detail_button();
void menu_format_game_stats();
int menu_game_is_editable(int game);
// The open game takes new levels: "New Level" stands under its last tile.
int menu_detail_offers_new_level();
// The menu's camera terms for the tile column: target, forward (towards the target), up.
void menu_detail_axes(float target[3], float forward[3], float up[3]);

// Level tiles, start and return.
// Every tile at the box's pose, about the camera's current target (the detail opening).
void menu_start_tiles_at(const float position[3], const float rotation[4]);
void menu_layout_level_tiles();
// After the screen's size changed under an open detail at rest: its column laid out again and its
// scroll where the detail opened at this size would rest (the standing tile at the top of the list).
void menu_detail_refit();
int menu_pick_level_tile(float *depth);
// The selected level's standing face on the screen as drawn (x0, y0, x1, y1); 0 when none stands.
int menu_standing_tile_rect(float rect[4]);
void menu_finish_level_select(int immediate);
void menu_set_level_camera(int level);
void menu_begin_level_start(int immediate);
void menu_start_level();
// A back action while a level is on its way in: it pauses the level once it runs (0: no level is).
int menu_pause_level_once_started();
void menu_after_level();
void menu_place_level_tiles();
void menu_detail_draw_tiles();
float menu_points_to_world(float points);

// Actions and replies.
void menu_copy_game(int game);
int menu_add_level(int game, int after, int is_new);
void menu_move_level(int game, int level, int delta);
void menu_vote(int up);
void menu_set_vote(const char *game, int up, int remove);
void menu_set_reported(const char *game, int remove);
void menu_open_chest(int game);
// The repair of the bridge at the given price (the world map's price), paid on the server.
void menu_pay_bridge_repair(int price);
int menu_game_id_taken(const char *id);
// Swaps two levels with everything stored for them (results, poses, the selection).
void menu_swap_levels(int game, int a, int b);
void menu_detail_layout_anchors();

// Dialogs.
void menu_show_dialog(const char *question, int state);
void menu_skip_battle();
void menu_start_rename_game();
void menu_start_edit_description();
void menu_start_rename_level();
void menu_commit_game_title();
void menu_commit_description();
void menu_commit_level_name();
void menu_show_review_status();
void menu_layout_publish_dialog();
void menu_refit_publish_dialog();
// The publish dialog's scroll handles are taken anew after the pool is reset (a menu started afresh).
void menu_publish_dialog_reset();
// New feedback starts at its first line, and the dialog's rows at their start.
void menu_forget_feedback_scroll();
// The publish dialog's feedback lines as a scroll handle, while they scroll and (x, y) lies on
// their box, or its rows' while they scroll and (x, y) lies on them; -1 otherwise.
int menu_feedback_scroll_at(float x, float y);
void menu_set_publish_option(int option);
void menu_publish_game(GameEntry *entry, int publish, int unlisted, int option);
void menu_reload_moderation_list(int ok);
void menu_send_bug_report();
void menu_tick_bug_report_wait();

// Cards.
void menu_draw_game_card();
void menu_draw_versus_card();

// Opening and closing, the touch states and the waits, levels, replies.
void menu_open_game(int game, int animate);
void menu_close_game_detail(int instant);
void menu_tick_open_detail(int arg);
void menu_tick_close_detail();
void menu_tick_detail_idle();
void menu_tick_detail_touch();
void menu_tick_drag_detail();
void menu_tick_chest();
void menu_tick_vote_wait();
void menu_tick_report_confirm();
void menu_tick_report_wait();
void menu_tick_moderation_confirm();
void menu_tick_moderation_wait();
void menu_tick_remove_confirm();
void menu_tick_rename_game();
void menu_tick_edit_description();
void menu_tick_rename_level();
void menu_tick_review_status_wait();
void menu_tick_open_publish();
void menu_tick_publish_dialog();
void menu_tick_publish_wait();
void menu_tick_share();
void menu_tick_unpublish_wait();
void menu_tick_zoom_level();
void menu_tick_level_start();
void menu_tick_return_zoom();
void menu_tick_bridge_repair_wait();
void menu_return_from_play(int continue_next);
// Whether the game detail shows the level's tile (quest and daily levels only while a challenge
// is open on them, a battle only its slot's level); the challenge key goes to `key` when given.
int menu_level_is_listed(int game, int level, int *key);
void menu_select_level(int level, int play, int immediate);  // level -1 clears the selection
void menu_clear_dialog(int to_detail);
void menu_on_publish_done(const char *game);
void menu_end_publish_wait();
void menu_on_share_link_ready();
void menu_on_share_closed(int completed);
void menu_set_game_stats(int kind, const char *game, int likes, int plays);
void menu_set_game_user_marks(int kind, const char *game, int bought, int up, int down, int reported);
// Every game's marks unknown again and its counts due, for an account that has not read them.
void menu_forget_game_marks();
// The signed-in account's marks on the open game, read when they are not known.
void menu_read_open_game_marks();
void menu_on_vote_reply(const char *game, const char *action, int remove);
void menu_on_unlock_world_reply(int balance);
void menu_new_game_id(char out[17]);
// The detail's laid-out state the menu reads.
float menu_detail_open_value();   // the detail-opening tween, 0 closed
float menu_detail_slide_value();
float menu_detail_line_y();       // the detail card's top line (points)
// The game card's width, and its height above the play-button anchor (points).
const float DETAIL_GAP = 8;
float menu_detail_card_width();
float menu_detail_card_above_anchor();
// A small screen's lone play button's width (points).
const float PLAY_ROW_ONE = 150;
// Whether the card stands beside its play row, and how far right of the middle the row then stands.
int menu_detail_card_beside();
float menu_detail_play_row_shift();
float menu_detail_card_reach_under_anchor();
float menu_detail_card_bottom();  // the lower edge of the card's bounds (points)
bool menu_detail_card_left_out();  // the card (title, description) is not drawn now
// Shows the text being typed above the keyboard where the keyboard covers it down to `covered`.
void menu_layout_typing_field(const char *text, float covered);
int menu_detail_relayout_pending();
void menu_detail_relayout();
void menu_detail_update();        // tiles follow the level list; the level preview
void menu_detail_draw_cards();
void menu_start_bridge_repair();
void menu_commit_text_edit();
void menu_close_publish_dialog();
