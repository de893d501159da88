// Level challenges of the open game and the reward panel of the level end: challenge rows and
// their texts, testing them against a result, and the panel whose lines count rewards up with
// icons flying to the counters (gems only once the server has confirmed the balance).
#pragma once
#include <cstdint>

struct PlayMenuPage;

enum {
    CHALLENGE_CAPACITY = 100,
    REWARD_LINE_CAPACITY = 100,
    REWARD_ICON_CAPACITY = 100,
    REWARD_GEM_TICKS = 300,
};

// RewardKind: the counter button a reward flies to.
enum {
    REWARD_NONE = -1,
    REWARD_GEMS = 281,
    REWARD_STARS = 282,
    REWARD_PLAYERS_BEATEN = 283,
    REWARD_COINS = 284,
    REWARD_CROWNS = 285,
};

// ChallengeKind: 0, 1 complete; 2 score at least; 3 score at most; 4 time at most; 5 time at least.
struct LevelChallenge {
    int16_t key;  // world or day key, -1 none
    int8_t level; // -1 any level
    int8_t kind;
    float target;
    int8_t amount;
    int32_t reward_kind;
    uint8_t done;
    uint8_t one_decimal;
};

struct RewardLine {
    char text[64];
    int state;  // 0 listed, 1 to be granted, 2 done
    int amount;
    int amount_left;
    int reward_kind;
    int row;
    float target[2];
    float current[2];
};

struct RewardIcon {
    float base[2];
    float velocity[2];
    float drawn[2];
    uint8_t arrived;
};

extern LevelChallenge level_challenges[CHALLENGE_CAPACITY];
extern RewardLine reward_lines[REWARD_LINE_CAPACITY];
extern int reward_line_count;
extern int panel_state;  // 0 idle, 1 next line, 2 wobble, 3 start count-up, 4 count-up, 5 done, 6 slide out
extern int current_line;
extern int gem_deadline;  // tick until which gems wait for the server, -1 none
extern RewardIcon reward_icons[REWARD_ICON_CAPACITY];
extern int reward_icon_count;

// Challenge rows
void reward_clear_challenges();
void reward_add_challenge(int key, int level, int kind, float target, int amount, int reward_kind, int done,
                          int one_decimal);
int reward_challenge_count();
int reward_all_done(int key, int level);
int reward_any_done();
int reward_next_open_challenge(int level, int check, int *key_out);
void reward_challenge_text(int row, int last_row, int amount, char *out, int size);

// The game detail's list box
void reward_layout_challenges(int level);
float reward_list_height();
// Points from the detail's Play button down to the challenge list's title.
const float CHALLENGES_BELOW_PLAY = 16;
int reward_list_line_count();
const char *reward_list_line(int i, int *done);
void reward_draw_challenges();

// Level end and pause
void reward_check_challenges(int level, int success, float value);
void reward_list_level_challenges();

// The panel
int reward_add_line(const char *text, int reward_kind, int pending, int done, int amount, int row);
void reward_start_panel();
void reward_update_panel(const PlayMenuPage *page);
void reward_close_panel();
void reward_apply_line(int i);
void reward_apply_all();
void reward_reset_panel();
void reward_grant(int reward_kind, int amount);
int reward_gems_pending();
void reward_on_gems_reply(int balance);
// The lines' centre from the page's x and half their width (0: the default, 0.375 of the screen).
void reward_set_line_column(float dx, float half_width);
void reward_draw_lines(const PlayMenuPage *page);
void reward_draw_icons();
