// Start-up and shut-down, the lifecycle hooks and the cloud token; the frame driver and the tick
// have headers of their own, included here for the modules that use all three.
#pragma once
#include <cstdint>

#include "engine/app_frame.h"
#include "engine/app_tick.h"

// Start-up and lifecycle
extern uint8_t app_ready;
extern uint8_t in_background;  // read by the script watchdog's thread: written atomically

// Option bytes read from the progress database at start-up.
extern uint8_t music_on, sound_on, show_touches, setting_moderation, setting_advanced;
extern uint8_t setting_notify_unlock, setting_notify_daily, setting_notify_battle;
// Stores one setting byte in the progress database and saves it at once, so a kill keeps it.
void app_store_setting(const char *key, uint8_t value);

// Player counters, -1 until known.
extern int stars, crowns, players_beaten, game_coins, gems;

void app_init();
void app_shutdown();
// Start-up's report of how the progress database was loaded (from the flags db_open leaves).
void app_report_db_load();

void app_will_resign_active();
void app_did_become_active();
void app_will_terminate();

// Cloud ID token for REST requests. Workers take their own copy (free it) so the text stays
// valid while a new token arrives on another thread.
void app_set_auth_token(const char *token);
char *app_copy_auth_token();
double app_auth_token_time();
void app_refresh_auth_token();
void app_refresh_auth_token_if_stale();
void app_request_menu_refresh();

// Platform hooks, empty on this platform.
void app_hook_init_begin();
void app_hook_init_end();
void app_hook_init_done();
void app_hook_tick();
void app_hook_pending_level(int *level);
