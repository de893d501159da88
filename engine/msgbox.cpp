#include "engine/msgbox.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/render/font.h"
#include "engine/util.h"

std::atomic<int> msgbox_type;
char msgbox_text[MSGBOX_TEXT_SIZE];
unsigned char msgbox_single_line;

// The box's label: msgbox_text broken into lines at the width the box has now. The text itself
// keeps no breaks of a width it was once shown at, so a turned screen wraps it anew.
static char shown_lines[MSGBOX_TEXT_SIZE];

static float place_x0, place_x1;

static pthread_t main_thread;
static bool main_thread_known;

// Texts handed over by other threads. Showing replaces the previous message, so when the queue
// is full the newest request takes the last place.
enum { QUEUE_CAPACITY = 8 };
struct QueuedMessage {
    int type;
    char text[MSGBOX_TEXT_SIZE];
};
static std::mutex queue_mutex;
static QueuedMessage queue[QUEUE_CAPACITY];
static int queue_length;

// The message waiting for the box to be hidden (main thread), type 0 none.
static QueuedMessage waiting;

static bool on_main_thread() { return !main_thread_known || pthread_equal(pthread_self(), main_thread); }

void msgbox_reset() {
    main_thread = pthread_self();
    main_thread_known = true;
    msgbox_type = 0;
    msgbox_text[0] = 0;
    shown_lines[0] = 0;
    msgbox_single_line = 0;
    waiting.type = 0;
    std::lock_guard<std::mutex> lock(queue_mutex);
    queue_length = 0;
}

// The text as the box keeps it: letters it cannot draw made blanks, a cloud error's code after it.
static void stored_form(int type, const char *text, char out[MSGBOX_TEXT_SIZE]) {
    // Room is kept for the code suffix, so a long cloud error never overflows the buffer.
    char suffix[16] = "";
    if (type >= 1000) snprintf(suffix, sizeof suffix, " (%i)", type);
    size_t room = MSGBOX_TEXT_SIZE - 1 - strlen(suffix);
    size_t length = strnlen(text, room);
    memmove(out, text, length);
    out[length] = 0;
    util_strip_non_ascii(out);
    memcpy(out + length, suffix, strlen(suffix) + 1);
}

static void store_text(int type, const char *text) { stored_form(type, text, msgbox_text); }

int msgbox_shows(const char *text) {
    if (!msgbox_type) return 0;
    static char stored[MSGBOX_TEXT_SIZE];
    stored_form(msgbox_type, text, stored);
    return strcmp(stored, msgbox_text) == 0;
}

static void layout() {
    Button &b = buttons[BUTTON_MESSAGE_BOX];
    place_x0 = ui_layout.margin_left;
    place_x1 = screen_width - ui_layout.margin_right;
    float top = ui_layout.margin_top + ui_layout.bar_height;
    b.rect[0] = place_x0 + screen_width;
    b.rect[2] = place_x1 + screen_width;
    b.rect[1] = top;
    b.depth = -100;
    b.colour = msgbox_type == 7 ? 26 : 14;
    b.state = 3;
    b.text_halign = 0;
    b.text_valign = 2;
    memcpy(shown_lines, msgbox_text, sizeof shown_lines);
    b.label = shown_lines;
    float size = button_text_size(BUTTON_MESSAGE_BOX);
    int lines = font_wrap_text(shown_lines, sizeof shown_lines, size, button_text_width(BUTTON_MESSAGE_BOX));
    b.rect[3] = top + 1.5f * size + lines * size * 1.1f;
    msgbox_single_line = lines < 2;
}

// The screen the shown message belongs to, -1 none (main thread only).
static int owner_of_shown = -1;

void msgbox_show(int type, const char *text) {
    msgbox_type = type;
    if (!text) return;
    if (!on_main_thread()) {
        std::lock_guard<std::mutex> lock(queue_mutex);
        QueuedMessage &q = queue[queue_length < QUEUE_CAPACITY ? queue_length++ : QUEUE_CAPACITY - 1];
        q.type = type;
        snprintf(q.text, sizeof q.text, "%s", text);
        return;
    }
    if (text != msgbox_text) store_text(type, text);
    owner_of_shown = -1;
    layout();
    if (type == 7) audio_play(SOUND_UI_BEEP, 0.5f, 3);
    else audio_play(SOUND_ERROR, 1, 1);
}

void msgbox_poll() {
    QueuedMessage *pending = nullptr;
    int count;
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        count = queue_length;
        if (count == 0) return;
        static QueuedMessage taken[QUEUE_CAPACITY];
        memcpy(taken, queue, sizeof(QueuedMessage) * count);
        queue_length = 0;
        pending = taken;
    }
    for (int i = 0; i < count; i++) msgbox_show(pending[i].type, pending[i].text);
}

void msgbox_hide() {
    if (msgbox_type != 0) audio_play(SOUND_UI_BEEP, 0.75f, 0.5f);
    msgbox_type = 0;
    msgbox_text[0] = 0;
    shown_lines[0] = 0;
    owner_of_shown = -1;
    buttons[BUTTON_MESSAGE_BOX].state = 0;
    if (waiting.type && on_main_thread()) {
        int type = waiting.type;
        waiting.type = 0;
        msgbox_show(type, waiting.text);
    }
}

void msgbox_show_next(int type, const char *text) {
    if (!text) return;
    if (msgbox_type == 0) return msgbox_show(type, text);
    // The same words twice in a row tell nothing more.
    if (!strcmp(text, msgbox_text)) return;
    waiting.type = type;
    snprintf(waiting.text, sizeof waiting.text, "%s", text);
}

void msgbox_show_for(int owner, int type, const char *text) {
    msgbox_show(type, text);
    if (on_main_thread()) owner_of_shown = owner;
}

void msgbox_hide_for(int owner) {
    if (msgbox_type != 0 && owner_of_shown == owner && on_main_thread()) msgbox_hide();
}

void msgbox_show_notification(const char *title, const char *body) {
    char text[MSGBOX_TEXT_SIZE];
    if (title) snprintf(text, sizeof text, "%s %s", title, body ? body : "");
    else snprintf(text, sizeof text, "%s", body ? body : "");
    msgbox_show(7, text);
}

void msgbox_show_server_error(const cJSON *reply) {
    const cJSON *message = cJSON_GetObjectItemCaseSensitive(reply, "message");
    if (!cJSON_IsString(message)) {
        const cJSON *error = cJSON_GetObjectItemCaseSensitive(reply, "error");
        message = cJSON_GetObjectItemCaseSensitive(error, "message");
    }
    msgbox_show(1, cJSON_IsString(message) && message->valuestring ? message->valuestring : "Please Update the App!");
}

void msgbox_on_resize() {
    // A message whose box a screen hid (a level started over the detail's message) stays hidden:
    // shown again here it would lie over a screen that takes no tap on it.
    if (msgbox_type != 0 && buttons[BUTTON_MESSAGE_BOX].state != 0) layout();
}

void msgbox_lay_out_again() {
    if (msgbox_type != 0) layout();
}

void msgbox_slide_step() {
    Button &b = buttons[BUTTON_MESSAGE_BOX];
    if (b.state == 0) return;
    b.rect[0] += (place_x0 - b.rect[0]) * 0.25f;
    b.rect[2] += (place_x1 - b.rect[2]) * 0.25f;
}
