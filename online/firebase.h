// Cloud account and data glue (stand-in).
#pragma once
#include <cstdint>

extern char *user_id;   // null when signed out
extern char *nickname;
extern int sign_in_kind; // 0 undetermined, 1 signed out, 2 anonymous, 3 e-mail
extern uint8_t user_banned;
extern uint8_t firebase_ready;

void firebase_init();
void firebase_shutdown();
void firebase_remote_config_fetch();
void firebase_log_event(const char *name);
void firebase_refresh_token();
void firebase_on_become_active();
void firebase_on_resign_active();
void firebase_set_first_launch(int seconds);
