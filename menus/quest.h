// Quest progress (stand-in).
#pragma once

void quest_init();
void quest_shutdown();
void quest_load_worlds();
void quest_update_bars();

extern int unlocked_world;  // index of the last unlocked quest world
extern int world_unlock_time;  // end of a running world repair in local seconds, 0 none
int quest_stars_needed(int world);
void quest_queue_bar(int kind, const char *label, const char *suffix, float from, float to, float min, float max,
                     float step);
void quest_show_bars();

// The menu's calls into quest progress (stand-ins: no summary rows yet).
void quest_layout_summary(float *y, float width);
int quest_player_score();
void quest_explain_lock();
void quest_start_unlock();
void quest_finish_unlock();
int quest_world_count();
