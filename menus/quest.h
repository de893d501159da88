// Quest progress (stand-in).
#pragma once

void quest_init();
void quest_shutdown();
void quest_load_worlds();
void quest_update_bars();

extern int unlocked_world;  // index of the last unlocked quest world
extern int world_unlock_time;  // end of a running world repair in local seconds, 0 none
