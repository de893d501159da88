// Platform operations the game calls. The names stay those of the original platform layer;
// on Linux they are served by the SDL2 shell.
#pragma once
#include <cstddef>
#include <cstdint>

// Folders. Both results live in the util_format ring: callers copy what they keep.
void ios_set_bundle_folder(const char *folder);     // the resource folder (build/assets)
void ios_set_documents_folder(const char *folder);  // created if missing
const char *ios_bundle_path(const char *name);
const char *ios_documents_path(const char *name);

// Web view (HTML screens).
void ios_webview_show(const char *page);
void ios_webview_eval(const char *script);
void ios_webview_close();

// Share: writes the picture and the text into documents "shared/", puts the text on the
// clipboard and reports the sheet closed (menu_on_share_closed) on the next frame.
void ios_share(const char *image_path, const char *text);

// Audio session.
void ios_audio_set_category(int exclusive);
void ios_audio_suspend();
void ios_audio_resume_later();
void ios_audio_resume();
// Audio output: 16-bit mono at the given rate. Opens paused (falling back to the dummy driver
// when no device opens); 0 when there is no output at all. fill runs on the platform's audio
// thread once unpaused and is given the sample count it must write.
int ios_audio_output_open(int rate, int frames, void (*fill)(int16_t *out, int frames));
void ios_audio_output_pause(int paused);
void ios_audio_output_close();

// Blocking GET for worker threads only. Returns a malloc'd, zero-terminated body for status 200,
// otherwise null. The bearer header is sent only for a non-empty token, and only over https or
// plain http to this machine (ios_http_token_allowed); with a token no redirect to plain http is
// followed. A body longer than max_body bytes is refused (null), so a reply is never larger than
// what its call can return. status_out, when given, gets the HTTP status (0 with no reply).
char *ios_http_get(const char *url, const char *token, size_t max_body = 64u << 20, long *status_out = nullptr);
int ios_http_token_allowed(const char *url);
extern int ios_http_timeout_ms;

// Opens an http(s) link in the desktop's browser; links of the game's own scheme go to the
// game's link handler. Anything else is refused.
void ios_open_url(const char *url);
void ios_copy_text(const char *text);
void ios_exit_app();

// Local notifications, kept by the shell's own scheduler. seconds -1 cancels every scheduled
// notification with the same text.
void ios_schedule_notification(int seconds, int identifier, const char *title, const char *body);

void ios_update_safe_area();
void ios_lock_orientation(int force_portrait);
void ios_unlock_orientation();
int ios_orientation_locked();

void ios_accelerometer_start();
void ios_accelerometer_stop();
int ios_accelerometer_active();
extern float accel_vector[3];  // m/s^2 in world axes, written once per frame while running

// Web addresses of published games (configuration): links "<play>/<id>", the bare play address,
// and the older "<old>/games/<id>".
const char *ios_web_play_address();
const char *ios_web_old_address();
