// Quest worlds and progress: the chain of 75 worlds kept in the progress database, the challenge
// rows of a quest game, world completion, unlocking the next world with the games chosen from the
// level table, the animated progress bars after play, the progress summary and the player score.
#pragma once
#include <cstdint>
#include <vector>

enum {
    QUEST_WORLD_COUNT = 75,
    QUEST_BAR_CAPACITY = 16,
    QUEST_BAR_BUTTON = 280,
};

// One queued progress animation shown in button 280.
struct ProgressBar {
    int32_t kind;  // 0 whole percent, 1 percent with one decimal, 2 and 3 a count out of max, 4 text only
    char label[33];
    char suffix[33];
    char text[34];
    float from, to;
    float min, max;
    float current;
    float step;
    int32_t state;  // 0..6: slide in, still, filling, still, slide out, next
    int32_t ticks;
};

extern int unlocked_world;         // index of the last unlocked world ("uw")
extern int world_unlock_time;      // end of a running bridge repair in local seconds ("uwu"), 0 none
extern int next_world_stars;       // stars needed to unlock the next world
extern int next_world_percent;     // completion of the current world needed as well: always 0
extern int current_world_percent;  // completion of the current world, -1 until the labels are made
extern uint8_t world_completion[QUEST_WORLD_COUNT];
extern char world_names[QUEST_WORLD_COUNT][12];
extern char world_labels[QUEST_WORLD_COUNT][14];
extern float world_progress[QUEST_WORLD_COUNT];
extern float quest_fraction, worlds_completed_fraction;

struct QuestLevelRow;
// The level table new worlds are chosen from: the built-in one unless a test points it elsewhere.
struct QuestTable {
    const QuestLevelRow *rows;
    int row_count;
    const char *const *game_ids;
    int game_count;
};
extern QuestTable quest_table;

extern ProgressBar quest_bars[QUEST_BAR_CAPACITY];
extern int quest_bar_count, quest_bar_shown;

void quest_init();
void quest_shutdown();
void quest_load_worlds();
void quest_build_challenges(int entry);
void quest_mark_levels();
int quest_stars_needed(int world);
void quest_world_label(int world);
int quest_world_completion(int world);
void quest_explain_lock();
void quest_start_unlock();
int quest_unlock_seconds_left();
void quest_finish_unlock();
// The element of new world w chosen from the level table after the stored worlds: the games in
// the order picked and whether a pick fell back on a random draw (a set that may have been
// played). Touches nothing stored.
struct cJSON;
cJSON *quest_world_element(const cJSON *worlds, int w, std::vector<int> *picked_order, int *drawn);
void quest_after_level();
int quest_compute_progress(int queue);
void quest_queue_bar(int kind, const char *label, const char *suffix, float from, float to, float min, float max,
                     float step);
void quest_format_bar(int bar);
void quest_show_bars();
// Moves a count bar with this label that is still to fill (or filling) on to `to`, to be reached
// in `ticks` more steps; 0 when no such bar waits, so that a new one is queued.
int quest_extend_bar(const char *label, float to, float ticks);
// 1 when a bar with this text waits in the queue or is on screen.
int quest_bar_queued(const char *text);
// Ends the queue at once (a new level starts).
void quest_cut_bars();
void quest_update_bars();
// The bar at rest laid out again for the screen as it is now (a turned device).
void quest_place_bars();
void quest_layout_summary(float *y, float width);
int quest_player_score();
// Worlds stored in the progress database.
int quest_world_count();
// 1 when the next world may be unlocked: enough stars and completion, and a world left.
int quest_next_world_ready();
