#include "online/firebase.h"

#include "engine/standin.h"

char *user_id;
char *nickname;
int sign_in_kind;
uint8_t user_banned = 255;
uint8_t firebase_ready;

void firebase_init() {
    standin_called("firebase_init");
}
void firebase_shutdown() {
    standin_called("firebase_shutdown");
}
void firebase_remote_config_fetch() {
    standin_called("firebase_remote_config_fetch");
}
void firebase_log_event(const char *name) {
    standin_called_text("firebase_log_event", name);
}
void firebase_refresh_token() {
    standin_called("firebase_refresh_token");
}
void firebase_on_become_active() {
    standin_called("firebase_on_become_active");
}
void firebase_on_resign_active() {
    standin_called("firebase_on_resign_active");
}
void firebase_set_first_launch(int seconds) {
    standin_called_args("firebase_set_first_launch", seconds);
}
