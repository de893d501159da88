/*
 * Talks to the moderation and publishing endpoints and feeds the replies into the menus. The
 * review queue and the moderated games fill menu lists, and a reply's publication status for the
 * selected game becomes review_status and review_reasons. moderation_begin_publish records the
 * game by id and kind, and moderation_publish later finds it again and posts it. The review form
 * keeps its choices in moderation_form: the web view's messages set them, moderation_form_script
 * pushes them back, and moderation_post_review sends them. account_serial lets a late status or
 * publish reply see that the account changed since it was asked.
 */
#include "online/moderation.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "engine/util.h"
#include "engine/webview.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "online/firebase.h"
#include "online/rest.h"
#include "world/db.h"
#include "world/library.h"

// -1 while unknown or being fetched; a fetched reply leaves 0 (no JSON, or an unknown status) or
// one of 1..5 from the status table.
int review_status = -1;
// Heap text owned here; only set_reasons replaces it, freeing the old one.
char *review_reasons;
int moderation_list_offset;
// Set while the review queue is being fetched; only the queue's reply clears it.
uint8_t moderation_list_busy = 1;
uint8_t publish_unpublish, publish_unlisted;
// Each field is an index into the value list of its FIELDS row.
ModerationForm moderation_form;

// Counts changes of account: a publication status asked for the previous one is dropped.
static unsigned account_serial;

// The game being published, by id and kind: the entry itself may move while the uploads run.
static char publish_id[33];
// -1 when no game is recorded (publish_id empty).
static int publish_kind = -1;

// Index 0 sends "1" and is the approving choice that moderation_post_review tests for.
static const char *const APPROVE[] = {"1", "0"};
static const char *const REASON[] = {"cursing", "offensive", "spam", "other"};
static const char *const PROBLEM[] = {"title", "description", "level name", "game", "other"};
static const char *const CATEGORY[] = {"none", "game", "script", "demo", "kit"};
static const char *const QUALITY[] = {"1", "2", "3", "4", "5"};
// Indexed by tag slot, matching the eight entries of GameEntry::tags.
static const char *const TAGS[8] = {"any", "puz", "arc", "drv", "phy", "art", "blk", "scr"};

// name is the prefix of the web view's "name|value" messages, and index selects the form field
// that holds the chosen position in values.
struct FormField {
    const char *name;
    const char *const *values;
    int count;
    int ModerationForm::*index;
};
// The order is relied on: moderation_post_review picks fields by position (0 approve, 1 reason, 2
// problem, 3 category, 4 quality).
static const FormField FIELDS[] = {
    {"approve", APPROVE, 2, &ModerationForm::approve},
    {"reason", REASON, 4, &ModerationForm::reason},
    {"problem", PROBLEM, 5, &ModerationForm::problem},
    {"category", CATEGORY, 5, &ModerationForm::category},
    {"quality", QUALITY, 5, &ModerationForm::quality},
};

// An out-of-range index falls back to the first value, so a quality of 7 is sent as "1".
static const char *choice(const FormField &field) {
    int i = moderation_form.*field.index;
    return field.values[i >= 0 && i < field.count ? i : 0];
}

// Takes ownership of text, which may be null.
static void set_reasons(char *text) {
    free(review_reasons);
    review_reasons = text;
}

void moderation_init() {
    moderation_list_offset = 0;
    moderation_list_busy = 1;
    review_status = -1;
    set_reasons(nullptr);
    publish_id[0] = 0;
    publish_kind = -1;
    publish_unpublish = publish_unlisted = 0;
    memset(&moderation_form, 0, sizeof moderation_form);
    // Index 2, so the form starts at quality "3".
    moderation_form.quality = 2;
}

const char *moderation_escape_text(const char *text) { return util_format("%s", rest_escape(text).c_str()); }

// With more, the offset grows by 10 and is sent as "&i=": a first call gives no i, and the next
// paged call gives "&i=10". Without more, the offset goes back to 0. The caller frees the strdup'd
// result.
char *moderation_list_url(const char *endpoint, int more) {
    const char *tail = "";
    if (more) {
        moderation_list_offset += 10;
        if (moderation_list_offset) tail = util_format("&i=%i", moderation_list_offset);
    } else {
        moderation_list_offset = 0;
    }
    return strdup(util_format("%s/%s?av=%i%s", rest_api_base_url(), endpoint, REST_BUILD_NUMBER, tail));
}

// Null when selected_game is out of range.
static const GameEntry *selected_entry() {
    return selected_game >= 0 && selected_game < game_count ? &game_table[selected_game] : nullptr;
}

// Non-numbers give fallback; numbers are converted by db_to_int.
static int whole_number(const cJSON *value, int fallback) {
    return cJSON_IsNumber(value) ? db_to_int(value->valuedouble) : fallback;
}

// ---------------------------------------------------------------------------------------------
// Lists

void moderation_fetch_list() {
    moderation_list_offset = 0;
    moderation_list_busy = 1;
    std::string url = util_format("%s/moderationlist?av=%i", rest_api_base_url(), REST_BUILD_NUMBER);
    // The callback always clears the busy flag and refreshes the lists, even when there is no
    // body. A body that is not JSON, or a reply without "mod", shows the empty-queue message.
    rest_request(url, 1, [](const RestReply &r) {
        moderation_list_busy = 0;
        if (r.body) {
            const cJSON *list = cJSON_GetObjectItemCaseSensitive(r.json, "mod");
            if (!r.json) {
                msgbox_show(1, "Found no games needing moderation");
            } else if (!rest_check_error_reply(r.json, "")) {
                if (!list) msgbox_show(1, "Found no games needing moderation");
                int i = 0;
                const cJSON *items = cJSON_IsArray(list) ? list : nullptr;
                const cJSON *item;
                cJSON_ArrayForEach(item, items) {
                    const cJSON *game = cJSON_GetObjectItemCaseSensitive(item, "g");
                    if (cJSON_IsString(game) && library_is_game_id(game->valuestring))
                        menu_list_add_game(GAME_KIND_MODERATION, game->valuestring,
                                           whole_number(cJSON_GetObjectItemCaseSensitive(item, "tu"), i),
                                           whole_number(cJSON_GetObjectItemCaseSensitive(item, "v"), 0));
                    // Counts skipped items too, so a missing "tu" falls back to the item's
                    // position in the reply.
                    i++;
                }
            }
        }
        menu_lists_changed();
    });
}

void moderation_fetch_moderated(int kind, int count, int more) {
    char *url = moderation_list_url("moderatedgames", more);
    std::string copy = url;
    free(url);
    // Needs three parallel arrays: g holds ids, s and v are read at the same index. A shorter s or
    // v yields 0 through whole_number's fallback.
    rest_request(copy, 1, [](const RestReply &r) {
        const cJSON *g = cJSON_GetObjectItemCaseSensitive(r.json, "g");
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(r.json, "v");
        const cJSON *s = cJSON_GetObjectItemCaseSensitive(r.json, "s");
        if (r.json && !rest_check_error_reply(r.json, "") && cJSON_IsArray(g) && cJSON_IsArray(v) &&
            cJSON_IsArray(s)) {
            int n = cJSON_GetArraySize(g);
            for (int i = 0; i < n; i++) {
                const cJSON *id = cJSON_GetArrayItem(g, i);
                if (!cJSON_IsString(id) || !library_is_game_id(id->valuestring)) continue;
                menu_list_add_game(17, id->valuestring, whole_number(cJSON_GetArrayItem(s, i), 0),
                                   whole_number(cJSON_GetArrayItem(v, i), 0));
            }
        }
        menu_lists_changed();
    });
}

// ---------------------------------------------------------------------------------------------
// Publication status

// Of the array's first six elements the texts, joined with ", "; null when there are none.
static char *join_texts(const cJSON *array) {
    // i counts every element examined, so an array holding only non-strings gives an empty string,
    // not null. For ["a", 3, "b"] the result is "a, b".
    std::string out;
    int i = 0;
    const cJSON *items = cJSON_IsArray(array) ? array : nullptr;
    const cJSON *item;
    cJSON_ArrayForEach(item, items) {
        // Breaks on the seventh element, so at most six are read.
        if (i++ == 6) break;
        if (!cJSON_IsString(item)) continue;
        if (!out.empty()) out += ", ";
        out += item->valuestring;
    }
    return i ? strdup(out.c_str()) : nullptr;
}

void moderation_forget_account() {
    // Any status or publish reply still pending now sees a different serial.
    account_serial++;
    review_status = -1;
    set_reasons(nullptr);
}

void moderation_fetch_review_status() {
    review_status = -1;
    const GameEntry *entry = selected_entry();
    // With nothing selected the id is empty.
    std::string id = entry ? entry->id : "";
    std::string url = util_format("%s/reviewstatus?g=%s&av=%i", rest_api_base_url(), rest_escape(id.c_str()).c_str(),
                                  REST_BUILD_NUMBER);
    unsigned asked = account_serial;
    rest_request(url, 1, [asked](const RestReply &r) {
        if (asked != account_serial) return;  // the previous account's submission
        // No body: the status stays -1.
        if (!r.body) {
            msgbox_show(1, "Unable to get publication status");
            return;
        }
        // A body that is not JSON counts as status 0.
        if (!r.json) {
            review_status = 0;
            return;
        }
        // A non-empty message, or an error reply, leaves the status at -1.
        const cJSON *message = cJSON_GetObjectItemCaseSensitive(r.json, "message");
        if (cJSON_IsString(message) && message->valuestring[0]) {
            msgbox_show(1, message->valuestring);
            return;
        }
        if (rest_check_error_reply(r.json, "publish-access-denied")) return;
        const cJSON *status = cJSON_GetObjectItemCaseSensitive(r.json, "status");
        // A missing status becomes "not-found", which matches no row and so gives 0.
        const char *text = cJSON_IsString(status) ? status->valuestring : "not-found";
        const cJSON *summary = cJSON_GetObjectItemCaseSensitive(r.json, "summary");
        static const struct {
            const char *status;
            int value;
            const char *reasons;
        } table[] = {
            {"published", 4, nullptr},
            {"in-review", 5, nullptr},
            {"approved", 3, "improvements"},
            {"rejected-publish", 1, "rejectionReasons"},
            {"rejected-update", 2, "rejectionReasons"},
        };
        int value = 0;
        for (const auto &row : table) {
            if (strcmp(text, row.status)) continue;
            value = row.value;
            // Only approved and rejected statuses replace the reasons. A missing summary key gives
            // null reasons.
            if (row.reasons) set_reasons(join_texts(cJSON_GetObjectItemCaseSensitive(summary, row.reasons)));
        }
        review_status = value;
    });
}

// ---------------------------------------------------------------------------------------------
// Publishing

void moderation_begin_publish(const GameEntry *entry, int unpublish, int unlisted) {
    if (entry) {
        // Truncated to 32 characters.
        snprintf(publish_id, sizeof publish_id, "%s", entry->id);
        publish_kind = entry->kind;
    } else {
        publish_id[0] = 0;
        publish_kind = -1;
    }
    publish_unpublish = unpublish ? 1 : 0;
    publish_unlisted = unlisted ? 1 : 0;
    msgbox_hide();
    overlay_set_spinner(1);
    // Unlisted publishing keeps the current dialog.
    if (!publish_unlisted) menu_clear_dialog(0);
    review_status = -1;
    app_refresh_auth_token();
}

GameEntry *moderation_publish_entry() {
    // Looked up by kind and id on every call, since the entry's position in game_table may change;
    // null once the record is cleared or the game is gone.
    if (!publish_id[0]) return nullptr;
    for (int i = 0; i < game_count; i++)
        if (game_table[i].kind == publish_kind && !strcmp(game_table[i].id, publish_id)) return &game_table[i];
    return nullptr;
}

static void publish_failed() {
    // In the publish wait the failure is shown and the wait ends; in any other state the
    // share-link handler runs instead.
    if (app_state == APP_STATE_PUBLISH_WAIT) {
        msgbox_show(1, util_format("Unable to %s. Please try again later!", publish_unpublish ? "unpublish" : "publish"));
        menu_end_publish_wait();
    } else {
        menu_on_share_link_ready();
    }
}

void moderation_publish() {
    const GameEntry *entry = moderation_publish_entry();
    if (!entry) {
        // The game left the table while its files went up: nothing to name in the request.
        publish_failed();
        return;
    }
    // Only the first and the last set tags are sent. Tags at slots 1, 4 and 6 give t1=puz and
    // t2=blk, dropping slot 4. With a single tag, last stays -1 and only t1 goes out.
    int first = -1, last = -1;
    for (int i = 0; i < 8; i++) {
        if (!entry->tags[i]) continue;
        if (first < 0) first = i;
        else last = i;
    }
    std::string t1 = first >= 0 ? util_format("&t1=%s", TAGS[first]) : "";
    std::string t2 = last >= 0 ? util_format("&t2=%s", TAGS[last]) : "";
    std::string title = rest_escape(entry->title), description = rest_escape(entry->description);
    // p=0 asks to unpublish and p=1 to publish.
    std::string url = util_format("%s/%s?g=%s&t=%s&d=%s&p=%i%s%s&av=%i", rest_api_base_url(),
                                  publish_unlisted ? "publishunlisted" : "publish2", rest_escape(entry->id).c_str(),
                                  title.c_str(), description.c_str(), publish_unpublish ? 0 : 1, t1.c_str(), t2.c_str(),
                                  REST_BUILD_NUMBER);
    // The id is copied so the reply does not depend on the entry still being in place.
    std::string id = entry->id;
    unsigned asked = account_serial;
    rest_request(url, 1, [id, asked](const RestReply &r) {
        if (!r.body) return publish_failed();
        // Published by the previous account: not marked as the next one's upload.
        if (asked == account_serial && r.json && !rest_check_error_reply(r.json, "awaiting-moderation"))
            menu_on_publish_done(id.c_str());
        // Every reply with a body ends the wait or reaches the share-link handler, error or not.
        if (app_state == APP_STATE_PUBLISH_WAIT) menu_end_publish_wait();
        else menu_on_share_link_ready();
    });
}

// ---------------------------------------------------------------------------------------------
// The review form

void moderation_open_form() {
    app_refresh_auth_token();
    audio_play(SOUND_UI_BUTTON, 1, 1);
    overlay_dim(-1);
    const GameEntry *entry = selected_entry();
    // The game and its version are taken when the form opens, so the review names that game even
    // if the selection changes.
    snprintf(moderation_form.game, sizeof moderation_form.game, "%s", entry ? entry->id : "");
    moderation_form.version = entry ? entry->local_version : 0;
    ios_webview_show("game_moderation.html");
    // Runs after the page is shown, to set its controls to the remembered choices.
    ios_webview_eval(moderation_form_script().c_str());
}

std::string moderation_form_script() {
    const ModerationForm &f = moderation_form;
    return util_format("setApproval(%i); setReason(%i); setProblem(%i); setCategory(%i); setQuality(%i);",
                       f.approve, f.reason, f.problem, f.category, f.quality);
}

// text looks like "quality|4", which sets quality to index 3; the first match wins, and unmatched
// text changes nothing.
void moderation_read_form(const char *text) {
    if (!text) return;
    for (const FormField &field : FIELDS)
        for (int i = 0; i < field.count; i++)
            if (!strcmp(text, util_format("%s|%s", field.name, field.values[i]))) {
                moderation_form.*field.index = i;
                return;
            }
}

void moderation_post_review() {
    const ModerationForm &f = moderation_form;
    // The problem is escaped because its values contain spaces ("level name"). i and li are always
    // sent as "none" and -1.
    std::string url = util_format(
        "%s/review?a=%s&g=%s&v=%i&c=%s&q=%s&i=%s&r=%s&p=%s&li=-1&av=%i", rest_api_base_url(), choice(FIELDS[0]),
        rest_escape(f.game).c_str(), f.version, choice(FIELDS[3]), choice(FIELDS[4]), "none", choice(FIELDS[1]),
        rest_escape(choice(FIELDS[2])).c_str(), REST_BUILD_NUMBER);
    // The game and the approval are captured now, so edits to the form while the request runs do
    // not reach the reply.
    std::string game = f.game;
    bool approved = f.approve == 0;
    rest_request(url, 1, [game, approved](const RestReply &r) {
        if (!r.body) {
            audio_play(SOUND_ERROR, 1, 1);
            msgbox_show(1, "Could not post review");
            return;
        }
        // A body that is not JSON is ignored without feedback.
        if (!r.json) return;
        if (rest_check_error_reply(r.json, "")) {
            audio_play(SOUND_ERROR, 1, 1);
            webview_result = 0;
            return;
        }
        audio_play(SOUND_WIN, 1, 1);
        msgbox_show(7, "Thank You!");
        // An approved game's copies for review become the ones every player downloads.
        if (approved) firebase_approve_game(game.c_str());
        // On success the review's game is dropped from the cache under "mod", and the queue is
        // fetched again from offset 0.
        webview_result = 1;
        menu_close_game_detail(0);
        db_delete_key_in_games("mod");
        moderation_fetch_list();
    });
}
