#include "online/firebase.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/app.h"
#include "engine/app_frame.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/detail.h"
#include "menus/menu.h"
#include "menus/news.h"
#include "online/battle.h"
#include "online/cloudstore.h"
#include "online/moderation.h"
#include "world/db.h"
#include "world/library.h"

char *user_id;
char *nickname;
int sign_in_kind;
uint8_t user_banned = 255;
uint8_t firebase_ready;

static std::unique_ptr<CloudStore> store;
static MyAuthStateListener auth_state_listener;
static MyAuthStateListener *listener;  // registered listener, null when none

// The authentication client's view: the signed-in user and its tokens.
static CloudSession session;
static bool has_user;

// Work for the next drain that comes from no store call (the listener's first report, sign-out).
static std::vector<std::function<void()>> deferred;

// The ID token is renewed before this time of app_clock(), ahead of its expiry.
static double token_renew_at;
static bool renewing;
static std::vector<std::function<void(bool ok)>> renew_waiters;

// The REST token is renewed before this time of app_clock(); one renewal at a time.
static double rest_renew_at;
static bool rest_renewing;
static std::vector<std::function<void(bool ok)>> rest_waiters;

// A remembered session the store could not renew yet (see resume_session).
static std::string held_refresh;
static double held_retry_at;
static int held_tries;
// The store was made afresh at this start (the old file moved aside) and the player told so.
static bool store_renewal_told;
// How firebase_init opened the store, to open a fresh one when a statement finds it damaged.
static std::unique_ptr<CloudStoreOptions> store_options;
// Set while the store's completions run: the store must outlive its own drain, so a completion
// that takes the game offline leaves the reason here for the end of the drain.
static bool draining;
static std::string offline_reason;
// What the player was told when the game went offline without a store, for the Profile page.
static std::string offline_told;
// Why the last new account was refused (too many on this device today, a busy store), and when
// the next try goes; empty and never while none was refused.
static std::string anonymous_refusal;
static double anonymous_retry_at = INFINITY;
// A new account's sign-in under way: a second at the same time would make a second account.
static bool anonymous_asked;
// An account with an email asked for while no account is signed in (Create User just after Sign
// Out): it is made once the new account that follows is there.
static bool create_waits;
static std::string create_email, create_password;
const double ANONYMOUS_RETRY_SECONDS = 600;

// ---------------------------------------------------------------------------------------------
// Helpers

int firebase_clamp_count(double value) {
    if (!(value > 0)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    return (int)value;
}

static bool session_is_gone(const CloudResult &r);
static bool session_gone(const char *told);
static const char *const ACCOUNT_GONE =
    "Your account is no longer in this device's cloud data, so you have a new one. Sign in on the Profile page to "
    "use an account with an email.";
// The account may be whole in the store, but without its sign-in this device cannot reach it.
static const char *const SIGN_IN_DAMAGED =
    "The sign-in saved on this device was damaged, so you have a new account. An account with an email can be "
    "signed in again on the Profile page.";

static double number_or(const cJSON *value, double fallback) {
    return cJSON_IsNumber(value) ? value->valuedouble : fallback;
}

// A script can leave any float as the best score: kept within the 32-bit range, NaN as 0.
static int round_score(float best) {
    double v = std::round((double)best);  // halves away from zero
    if (!(v == v)) return 0;
    return v >= 2147483647.0 ? INT_MAX : v <= -2147483648.0 ? INT_MIN : (int)v;
}

const char *firebase_id_token() { return has_user ? session.id_token.c_str() : ""; }

// Whether the account `uid` is still the one signed in: a reply for another says nothing of this one.
static bool still_signed_in(const std::string &uid) { return has_user && session.uid == uid; }

// ---------------------------------------------------------------------------------------------
// Calls with a live ID token

// The renewal time of a token just received: a tenth of its life, at most five minutes, early.
// A token whose life is not told is renewed only when the store refuses it.
static void note_token_times() {
    double life = session.id_token_expires - session.id_token_issued;
    token_renew_at = life > 0 ? app_clock() + life - std::min(300.0, life / 10) : INFINITY;
}

// One refresh of the ID token at a time; everyone waiting hears how it went.
static void renew_id_token(std::function<void(bool ok)> then) {
    renew_waiters.push_back(std::move(then));
    if (renewing) return;
    renewing = true;
    std::string uid = session.uid;
    store->refresh_session(session.refresh_token, [uid](CloudResult &r) {
        renewing = false;
        bool ok = r.error == CLOUD_OK && has_user && session.uid == uid;
        if (ok) {
            session.id_token = r.session.id_token;
            session.id_token_issued = r.session.id_token_issued;
            session.id_token_expires = r.session.id_token_expires;
            note_token_times();
        }
        // An account gone meanwhile (deleted on another device) goes before the waiters hear, so
        // that they fail at once rather than try their calls with its token.
        bool new_account = !ok && session_is_gone(r) && has_user && session.uid == uid && session_gone(nullptr);
        std::vector<std::function<void(bool)>> waiters;
        waiters.swap(renew_waiters);
        for (auto &waiter : waiters) waiter(ok);
        // Told after the waiters' own failures, so this is what the player reads.
        if (new_account) msgbox_show(1, ACCOUNT_GONE);
    });
}

static void fail_call(const CloudDone &done, int error, const std::string &message) {
    CloudResult failed;
    failed.error = error;
    failed.message = message;
    if (done) done(failed);
}

static void run_with_token(const FirebaseCloudOp &op, const CloudDone &done, bool retried) {
    std::string uid = session.uid;
    op(*store, session.id_token, [op, done, uid, retried](CloudResult &r) {
        if (r.error == CLOUD_UNAUTHENTICATED && !retried && store && has_user && session.uid == uid) {
            // The token ran out on the way: renewed and tried once more, so nothing is lost to it.
            std::string message = r.message;
            renew_id_token([op, done, uid, message](bool ok) {
                if (ok && store && has_user && session.uid == uid) return run_with_token(op, done, true);
                fail_call(done, CLOUD_UNAUTHENTICATED, message);
            });
            return;
        }
        if (done) done(r);
    });
}

void firebase_cloud(FirebaseCloudOp op, CloudDone done) {
    if (!store || !has_user) return fail_call(done, CLOUD_UNAUTHENTICATED, "Not signed in");
    if (app_clock() < token_renew_at) return run_with_token(op, done, false);
    std::string uid = session.uid;
    renew_id_token([op, done, uid](bool ok) {
        if (!store || !has_user || session.uid != uid) return fail_call(done, CLOUD_UNAUTHENTICATED, "Not signed in");
        // A failed renewal still tries the call: the token may have time left.
        run_with_token(op, done, !ok);
    });
}

static void cloud_get(const std::string &path, CloudDone done) {
    firebase_cloud([path](CloudStore &s, const std::string &t, CloudDone d) { s.get(t, path, std::move(d)); },
                   std::move(done));
}

static void cloud_upload(const std::string &remote, const std::string &local, const std::string &uid_metadata,
                         CloudDone done) {
    firebase_cloud([remote, local, uid_metadata](CloudStore &s, const std::string &t, CloudDone d) {
        s.upload(t, remote, local, uid_metadata, std::move(d));
    }, std::move(done));
}

static void cloud_call(const std::string &name, const cJSON *args, CloudDone done) {
    auto owned = std::shared_ptr<cJSON>(args ? cJSON_Duplicate(args, 1) : nullptr, cJSON_Delete);
    firebase_cloud([name, owned](CloudStore &s, const std::string &t, CloudDone d) { s.call(t, name, owned.get(), std::move(d)); },
                   std::move(done));
}

static std::string user_path(const char *root, const char *rest = nullptr) {
    std::string path = std::string(root) + "/" + session.uid;
    if (rest) path += std::string("/") + rest;
    return path;
}

// The token keeper forgets the previous user's token: no request may carry it.
static void forget_auth_token() {
    app_set_auth_token("");
    app_set_auth_token(nullptr);
}

static const char *session_file() { return ios_documents_path("cloud_session"); }

// The refresh token stays on the device so a player comes back signed in; only the owner may
// read it, from its first byte on. A save that fails is told: the next start would not find
// this account.
static void save_session() {
    std::string path = session_file();
    if (!has_user) {
        util_remove_file(path.c_str());
        return;
    }
    char tmp[4096];
    UtilFailure failure;
    int fd = util_create_temporary(path.c_str(), 0600, tmp, sizeof tmp, &failure);
    if (fd >= 0) {
        const std::string &text = session.refresh_token;
        int error = 0;
        ssize_t written = write(fd, text.data(), text.size());
        if (written != (ssize_t)text.size()) error = written < 0 ? errno : ENOSPC;
        if (fsync(fd) != 0 && !error) error = errno;
        if (close(fd) != 0 && !error) error = errno;
        if (error) failure = util_failure(error);
        else util_rename_file(tmp, path.c_str(), &failure);
        if (failure.error) unlink(tmp);
        else util_sync_folder(path.c_str());
    }
    if (!failure.error) return;
    fprintf(stderr, "cloud: the sign-in could not be saved in %s (%s)\n", path.c_str(), strerror(failure.error));
    msgbox_show_next(1, util_format("Failed to save the sign-in! %s The next start may not find this account.",
                                    util_failure_reason(failure)));
}

static void forget_waiting_create() {
    create_waits = false;
    std::fill(create_password.begin(), create_password.end(), '\0');
    create_password.clear();
    create_email.clear();
}

static void set_user(const CloudSession &signed_in) {
    bool changed = !has_user || signed_in.uid != session.uid;
    std::string old_refresh = session.refresh_token;
    if (changed && has_user && store && !old_refresh.empty() && old_refresh != signed_in.refresh_token)
        store->sign_out(old_refresh, nullptr);
    session = signed_in;
    has_user = true;
    held_refresh.clear();
    anonymous_refusal.clear();
    anonymous_retry_at = INFINITY;
    note_token_times();
    save_session();
    if (changed) {
        forget_auth_token();
        if (listener) listener->OnAuthStateChanged();
    }
    // An account with an email signed in meanwhile needs none made.
    if (create_waits && session.anonymous) firebase_create_account(create_email.c_str(), create_password.c_str());
    forget_waiting_create();
}

static void clear_user() {
    bool had = has_user;
    session = CloudSession();
    has_user = false;
    save_session();
    forget_auth_token();
    if (had && listener) listener->OnAuthStateChanged();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

// The session file of an account that cannot be resumed goes aside under the first free name,
// for a store that may come back; the next sign-in writes a new one. False (the failure says why)
// when it could not go: it stays where it is, and nothing may write over it.
static bool keep_session_aside(UtilFailure *failure) {
    std::string path = session_file();
    char aside[4096];
    if (!util_first_free_name(aside, sizeof aside, (path + ".old").c_str(), "", 999, 0, nullptr, failure)) return false;
    if (util_rename_file(path.c_str(), aside, failure) != 0) return errno == ENOENT;  // no file: nothing to keep
    util_sync_folder(aside);
    return true;
}

// The game goes on without the store (closed at once, or at the end of the drain under way),
// and the player reads why.
static void stay_offline(const std::string &reason) {
    if (draining) {
        if (offline_reason.empty()) offline_reason = reason;
        return;
    }
    fprintf(stderr, "cloud: playing offline: %s\n", reason.c_str());
    msgbox_show_next(1, reason.c_str());
    offline_told = reason;
    bool had = has_user;
    session = CloudSession();
    has_user = false;
    held_refresh.clear();
    forget_auth_token();
    if (had && listener) listener->OnAuthStateChanged();
    listener = nullptr;
    store.reset();
}

// The store answers that it knows no such session or account: its file was replaced, or the
// account deleted on another device. Waiting cannot bring it back.
static bool session_is_gone(const CloudResult &r) {
    return r.error == CLOUD_UNAUTHENTICATED || r.error == CLOUD_NOT_FOUND;
}

// The player is told and gets a new account (the idle menu signs one in), the old sign-in kept
// aside; one that cannot be kept aside is not replaced, and the game plays offline.
static bool make_way_for_new_account() {
    UtilFailure failure;
    if (keep_session_aside(&failure)) return true;
    stay_offline(util_format("Failed to keep the old sign-in aside for a new account! %s Playing offline.",
                             util_failure_reason(failure)));
    return false;
}

static bool session_gone(const char *told) {
    held_refresh.clear();
    held_tries = 0;
    if (!make_way_for_new_account()) return false;
    if (told) msgbox_show(1, told);
    session = CloudSession();
    has_user = false;
    forget_auth_token();
    if (listener) listener->OnAuthStateChanged();
    return true;
}

// The session remembered from an earlier run, while the store has not renewed it. While the store
// fails (busy, a disk error) it is kept (with its file) and tried again with a growing wait: a new
// account in its place would leave the old one's gems, name and backups behind for good. When the
// store answers that it knows no such session or account (its file was replaced, or the account
// deleted on another device) or that the sign-in itself is damaged, waiting cannot bring it back:
// the player gets a new account.
static void resume_session() {
    std::string refresh = held_refresh;
    held_retry_at = INFINITY;  // one try at a time
    store->refresh_session(refresh, [refresh](CloudResult &r) {
        if (held_refresh != refresh || has_user) return;  // signed in otherwise meanwhile
        if (r.error == CLOUD_OK) {
            held_refresh.clear();
            held_tries = 0;
            session = r.session;
            has_user = true;
            note_token_times();
            if (listener) listener->OnAuthStateChanged();
            return;
        }
        if (session_is_gone(r)) {
            session_gone(store_renewal_told ? nullptr : ACCOUNT_GONE);
            return;
        }
        // A sign-in that reads as one but is not whole (a bit flipped, cut short): the store can
        // tell it from one it no longer knows.
        if (r.error == CLOUD_INVALID_ARGUMENT) {
            session_gone(store_renewal_told ? nullptr : SIGN_IN_DAMAGED);
            return;
        }
        // A damaged store is replaced at the end of this drain, and that is what the player reads.
        if (store && store->damaged()) return;
        held_tries++;
        held_retry_at = app_clock() + std::min(600.0, 15.0 * (1 << std::min(held_tries, 6)));
        if (held_tries == 1)
            msgbox_show(1, util_format("Your account could not be reached (%s). Your progress is kept and the game "
                                       "keeps trying to sign you in.", r.message.c_str()));
    });
}

MyAuthStateListener::~MyAuthStateListener() {}

// Opens the store and starts the cloud layer on it, telling the player what became of the file.
static void open_store(const CloudStoreOptions &options) {
    CloudOpenReport report;
    std::unique_ptr<CloudStore> embedded = cloudstore_open_sqlite(options, &report);
    std::string told;
    if (!embedded) {
        // Busy, unreadable, or no room for its journal: the game goes on offline and the file
        // stays where it is for a later start.
        fprintf(stderr, "cloud: the store in %s cannot be opened (%s); playing offline\n",
                options.database_path.c_str(), report.failure.c_str());
        told = util_format("Failed to open cloud data: %s. Playing offline.", report.failure.c_str());
        msgbox_show(1, told.c_str());
    } else if (!report.moved_aside.empty()) {
        const char *name = strrchr(report.moved_aside.c_str(), '/');
        name = name ? name + 1 : report.moved_aside.c_str();
        fprintf(stderr, "cloud: the store in %s was %s; moved to %s\n", options.database_path.c_str(),
                report.foreign ? "another program's file" : "damaged", report.moved_aside.c_str());
        msgbox_show(1, util_format("%s, so it was kept as %s and new cloud data was started, with a new account.",
                                   report.foreign ? "The cloud data file belonged to another program"
                                                  : "The cloud data was damaged",
                                   name));
    }
    firebase_start(std::move(embedded));
    if (!told.empty()) offline_told = told;
    store_renewal_told = !report.moved_aside.empty();
    store_options = std::make_unique<CloudStoreOptions>(options);
    store_options->known_damaged = false;
}

void firebase_init() {
    CloudStoreOptions options;
    options.database_path = ios_documents_path("cloud.sqlite");
    options.config_path = ios_bundle_path("remote_config.json");
    options.config_override_path = ios_documents_path("remote_config.json");
    options.analytics_path = ios_documents_path("analytics.jsonl");
    // The embedded store runs on this device: its clock is the game's (stepped in a fixed-clock run).
    options.clock = app_clock;
    open_store(options);
}

// A statement found the store damaged past what the look at its start saw: nothing in it can be
// trusted any more, so it goes aside whole and a fresh store (with a new account) takes its
// place, as at a start that finds it damaged.
static void renew_damaged_store() {
    fprintf(stderr, "cloud: the store was found damaged while in use\n");
    store.reset();  // its threads end and its file is closed before it moves
    if (!store_options) return stay_offline("Failed to open cloud data: it is damaged. Playing offline.");
    CloudStoreOptions options = *store_options;
    options.known_damaged = true;
    bool had_user = has_user;
    open_store(options);
    // No fresh store either: the old account goes too, as at a start that could not open one.
    if (!store && had_user) auth_state_listener.OnAuthStateChanged();
}

// A sign-in saved by this game is one line of printable text; anything else in the file is
// damage (an empty file included: a sign-in is never saved empty).
static const size_t SESSION_MAX = 4096;
static bool session_is_whole(const std::string &text) {
    if (text.empty() || text.size() > SESSION_MAX) return false;
    for (unsigned char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// The last start-up step runs whether or not the store came up: the intro waits for it.
static void start_up_ready() {
    firebase_ready = 1;
    db_stamp_first_launch();
}

void firebase_start(std::unique_ptr<CloudStore> opened) {
    // A second start-up (tests) replaces the first.
    listener = nullptr;
    store.reset();
    deferred.clear();
    session = CloudSession();
    has_user = false;
    token_renew_at = 0;
    renewing = false;
    renew_waiters.clear();
    held_refresh.clear();
    held_tries = 0;
    store_renewal_told = false;
    store_options.reset();
    offline_reason.clear();
    offline_told.clear();
    anonymous_refusal.clear();
    anonymous_retry_at = INFINITY;
    anonymous_asked = false;
    forget_waiting_create();
    rest_renew_at = 0;
    rest_renewing = false;
    rest_waiters.clear();
    store = std::move(opened);
    if (!store) return start_up_ready();
    listener = &auth_state_listener;
    // The listener hears once about the user of an earlier run, or that there is none.
    size_t length = 0;
    errno = 0;
    uint8_t *saved = util_read_file(session_file(), &length, SESSION_MAX);
    int read_error = saved ? 0 : errno ? errno : EIO;
    // Longer than any sign-in: damaged, as one a little too long would be, and kept aside whole.
    bool too_long = read_error == EFBIG;
    if (too_long) read_error = 0;
    std::string refresh = saved ? std::string((const char *)saved, length) : std::string();
    free(saved);
    if (read_error && read_error != ENOENT) {
        // Only a missing file means no account (a link in its place that leads to nothing may lead
        // to a disk not there now). One that cannot be read now may read at the next start; a new account in its place would leave the old one's gems, name and backups
        // behind for good.
        stay_offline(util_format("Failed to read the cloud sign-in: %s. Playing offline.", util_read_reason(read_error)));
        return start_up_ready();
    }
    if (too_long || (saved && !session_is_whole(refresh))) {
        if (!make_way_for_new_account()) return start_up_ready();
        msgbox_show_next(1, SIGN_IN_DAMAGED);
        refresh.clear();
    }
    if (refresh.empty()) {
        deferred.push_back([] {
            if (listener) listener->OnAuthStateChanged();
        });
    } else {
        held_refresh = refresh;
        resume_session();
    }
    start_up_ready();
}

void firebase_shutdown() {
    listener = nullptr;
    deferred.clear();
    if (store) store->flush();
    store.reset();
}

int firebase_drain() {
    if (!store) return 0;
    draining = true;
    int count = store->drain();
    draining = false;
    if (!offline_reason.empty()) {
        std::string reason;
        reason.swap(offline_reason);
        stay_offline(reason);
        return count + 1;
    }
    if (store->damaged()) {
        renew_damaged_store();
        return count + 1;
    }
    if (!held_refresh.empty() && !has_user && app_clock() >= held_retry_at) {
        resume_session();
        count++;
    }
    if (held_refresh.empty() && !has_user && app_clock() >= anonymous_retry_at) {
        anonymous_retry_at = INFINITY;
        firebase_sign_in_anonymously();
        count++;
    }
    std::vector<std::function<void()>> work;
    work.swap(deferred);
    for (auto &job : work) job();
    return count + (int)work.size();
}

CloudStore *firebase_store() { return store.get(); }

void firebase_on_resign_active() {}

void firebase_on_become_active() { firebase_remote_config_fetch(); }

// ---------------------------------------------------------------------------------------------
// Account

static void show_failure(int code, const CloudResult &r) { msgbox_show(code, r.message.c_str()); }

// What the game holds of one account is never the next one's: its name, balance, ban and marks
// are forgotten at every change, and read again for the account now signed in.
static void forget_account() {
    free(user_id);
    free(nickname);
    user_id = nullptr;
    nickname = nullptr;
    gems = -1;
    user_banned = 255;
    menu_forget_account();
    menu_on_balance_changed();
}

void MyAuthStateListener::OnAuthStateChanged() {
    forget_account();
    if (!has_user) {
        sign_in_kind = 1;
        app_request_menu_refresh();
        return;
    }
    std::string uid = session.uid;
    cloud_get("users/" + uid, [uid](CloudResult &r) {
        if (r.error) return show_failure(1000, r);
        if (!has_user || session.uid != uid) {
            msgbox_show(1, "Auto sign in error: User doesn't exist!");
            return;
        }
        // An account without a name has none, whatever the account before it was called.
        const cJSON *nick = cJSON_GetObjectItemCaseSensitive(r.value, "nick");
        free(nickname);
        nickname = cJSON_IsString(nick) ? strdup(nick->valuestring) : nullptr;
        gems = firebase_clamp_count(number_or(cJSON_GetObjectItemCaseSensitive(r.value, "gold"), 0));
        // The crowns are the server's count, which arenas unlock from.
        battle_take_server_crowns(firebase_clamp_count(number_or(cJSON_GetObjectItemCaseSensitive(r.value, "crowns"), 0)), 1);
        battle_settle_abandoned();
        sign_in_kind = session.anonymous ? 2 : 3;
        free(user_id);
        user_id = strdup(uid.c_str());
        menu_on_balance_changed();
        menu_read_open_game_marks();
        firebase_refresh_token();
    });
}

// The REST server gets a token of its own audience, never the ID token that opens the cloud. One
// request at a time; everyone waiting hears whether a token came.
void firebase_renew_rest_token(std::function<void(bool ok)> then) {
    if (!store || !has_user) {
        app_set_auth_token(nullptr);
        if (then) then(false);
        return;
    }
    if (then) rest_waiters.push_back(std::move(then));
    if (rest_renewing) return;
    rest_renewing = true;
    std::string uid = session.uid;
    firebase_cloud([](CloudStore &s, const std::string &t, CloudDone d) { s.rest_token(t, std::move(d)); },
                   [uid](CloudResult &r) {
                       rest_renewing = false;
                       // A token for a user who has gone since is never handed out.
                       const cJSON *token = cJSON_GetObjectItemCaseSensitive(r.value, "token");
                       bool ok = !r.error && cJSON_IsString(token) && has_user && session.uid == uid;
                       if (ok) {
                           app_set_auth_token(token->valuestring);
                           // Renewed ahead of its expiry, as the ID token is.
                           double life = number_or(cJSON_GetObjectItemCaseSensitive(r.value, "expires"), 0) -
                                         number_or(cJSON_GetObjectItemCaseSensitive(r.value, "issued"), 0);
                           rest_renew_at = life > 0 ? app_clock() + life - std::min(300.0, life / 10) : INFINITY;
                       } else {
                           app_set_auth_token(nullptr);
                       }
                       std::vector<std::function<void(bool)>> waiters;
                       waiters.swap(rest_waiters);
                       for (auto &waiter : waiters) waiter(ok);
                   });
}

void firebase_refresh_token() { firebase_renew_rest_token(nullptr); }

int firebase_rest_token_due() { return store && has_user && !(app_clock() < rest_renew_at); }

void firebase_sign_in_anonymously() {
    // One new account at a time.
    if (!store || anonymous_asked) return;
    anonymous_asked = true;
    store->sign_in_anonymously([](CloudResult &r) {
        anonymous_asked = false;
        if (r.error) {
            // The Profile page offers what is possible meanwhile (an account with an email), and
            // a new try follows on its own; a refusal told once is not told at every try, but
            // always to a player waiting for an account with an email.
            if (create_waits) msgbox_show(1003, util_format("Account not created: %s", r.message.c_str()));
            else if (anonymous_refusal.empty()) show_failure(1001, r);
            forget_waiting_create();
            anonymous_refusal = r.message;
            anonymous_retry_at = app_clock() + ANONYMOUS_RETRY_SECONDS;
            app_request_menu_refresh();
            return;
        }
        set_user(r.session);
    });
}

const char *firebase_sign_in_refusal() { return has_user ? "" : anonymous_refusal.c_str(); }

const char *firebase_offline_reason() { return store ? "" : offline_told.c_str(); }

void firebase_sign_in_email(const char *email, const char *password) {
    if (!store) return;
    store->sign_in_email(email, password, [](CloudResult &r) {
        if (r.error) return show_failure(1007, r);
        sign_in_kind = 3;
        menu_on_balance_changed();
        set_user(r.session);
    });
}

void firebase_send_password_reset(const char *email) {
    if (!store) return;
    store->send_password_reset(email, [](CloudResult &r) {
        if (r.error) return show_failure(1002, r);
        menu_on_email_sent();
    });
}

void firebase_create_account(const char *email, const char *password) {
    if (!store) {
        msgbox_show(1003, "Unexpected error, account not created");
        return;
    }
    if (!has_user) {
        // The account made after a sign-out comes first: the email joins it once it is there.
        if (!anonymous_asked && !anonymous_refusal.empty()) {
            msgbox_show(1003, util_format("Account not created: %s. Try again later.", anonymous_refusal.c_str()));
            return;
        }
        forget_waiting_create();
        create_waits = true;
        create_email = email;
        create_password = password;
        // The menu's own start of it (for a player signed out) is this one.
        if (sign_in_kind == 1) sign_in_kind = 0;
        firebase_sign_in_anonymously();
        return;
    }
    std::string uid = session.uid;
    std::string e = email, p = password;
    firebase_cloud([e, p](CloudStore &s, const std::string &t, CloudDone d) { s.link_email(t, e, p, std::move(d)); },
                   [uid](CloudResult &r) {
        switch (r.error) {
        case CLOUD_OK: break;
        case CLOUD_EMAIL_IN_USE: return msgbox_show(1035, "An account with this email already exists");
        case CLOUD_WRONG_PASSWORD: return msgbox_show(1036, "An account with this email already exists");
        case CLOUD_WEAK_PASSWORD: return msgbox_show(1037, "Password too weak, please try a stronger password");
        default: return msgbox_show(1003, "Unexpected error, account not created");
        }
        if (has_user && session.uid == uid) {
            session.email = r.session.email;
            session.anonymous = false;
        }
        sign_in_kind = 3;
        menu_on_balance_changed();
    });
}

void firebase_sign_out() {
    if (!store || !has_user) return;
    store->sign_out(session.refresh_token, nullptr);
    session = CloudSession();
    has_user = false;
    save_session();
    forget_auth_token();
    // The auth-state change reaches the game like every other, on the next drain.
    deferred.push_back([] {
        if (listener && !has_user) listener->OnAuthStateChanged();
    });
}

void firebase_delete_current_user(const char *email, const char *password) {
    if (!store || !has_user) return;
    std::string uid = session.uid;
    std::string e = email, p = password;
    firebase_cloud([e, p](CloudStore &s, const std::string &t, CloudDone d) { s.delete_account(t, e, p, std::move(d)); },
                   [uid](CloudResult &r) {
        if (r.error) return show_failure(1006, r);
        // Shown as good news: with type 0 (none) the box would show while the game takes no
        // message for shown, and a turned screen would leave it laid out for the old size.
        msgbox_show(7, "Your account has been deleted");
        if (has_user && session.uid == uid) clear_user();
    });
}

const char *firebase_current_email() {
    if (!has_user || session.anonymous) return "";
    return util_format("%s", session.email.c_str());
}

// The server claims the name and sets it in the user record in one step, releasing the name the
// account held before; it refuses a name another account holds, or one that reads like it.
void firebase_write_nick(const char *nick) {
    if (!store || !has_user || !nick) {
        msgbox_show(1008, "Not signed in");
        return;
    }
    std::string typed = nick;
    std::string uid = session.uid;
    cJSON *args = cJSON_CreateObject();
    cJSON_AddStringToObject(args, "name", nick);
    cloud_call("claim_name", args, [typed, uid](CloudResult &r) {
        if (r.error) return show_failure(1008, r);
        if (!has_user || session.uid != uid) return;
        // The name as the server keeps it (trimmed, in its one form).
        const cJSON *kept = cJSON_GetObjectItemCaseSensitive(r.value, "nick");
        free(nickname);
        nickname = strdup(cJSON_IsString(kept) ? kept->valuestring : typed.c_str());
    });
    cJSON_Delete(args);
}

void firebase_read_gold() {
    if (!store || !has_user) {
        msgbox_show(1030, "Not signed in");
        return;
    }
    std::string uid = session.uid;
    cloud_get(user_path("users", "gold"), [uid](CloudResult &r) {
        if (r.error) return show_failure(1030, r);
        if (!still_signed_in(uid)) return;  // another account's balance
        menu_on_gems_reply(firebase_clamp_count(number_or(r.value, 0)));
    });
}

static int reply_gold(const CloudResult &r) {
    return firebase_clamp_count(number_or(cJSON_GetObjectItemCaseSensitive(r.value, "gold"), 0));
}

void firebase_spend_gold(int gems, const char *game, void (*done)(int balance)) {
    if (gems < 0 || !store || !has_user) {
        if (gems >= 0) msgbox_show(1010, "Not signed in");
        if (done) done(-1);
        return;
    }
    cJSON *args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "gems", gems);
    if (game) cJSON_AddStringToObject(args, "game", game);
    std::string uid = session.uid;
    cloud_call("spend_gems", args, [done, uid](CloudResult &r) {
        if (r.error) {
            // Refused (a payment the balance cannot cover): the server balance stays as it was.
            show_failure(1010, r);
            if (done) done(-1);
            return;
        }
        // Taken from an account signed in no more: nothing of the one signed in now.
        if (done) done(still_signed_in(uid) ? reply_gold(r) : -1);
    });
    cJSON_Delete(args);
}

void firebase_fetch_server_time(void (*done)(double seconds)) {
    if (!store) {
        if (done) done(-1);
        return;
    }
    store->server_time([done](CloudResult &r) {
        if (done) done(r.error == CLOUD_OK && cJSON_IsNumber(r.value) ? r.value->valuedouble : -1);
    });
    // A stepped clock gets its answer on the next drain, so a repeated run settles on the same tick.
    if (app_clock_is_manual()) store->flush();
}

void firebase_claim_gems(const char *function, const cJSON *args, int code, void (*done)(int balance)) {
    if (!function || !store || !has_user) {
        msgbox_show(code, "Not signed in");
        if (done) done(-1);
        return;
    }
    std::string uid = session.uid;
    cloud_call(function, args, [code, done, uid](CloudResult &r) {
        if (r.error) {
            show_failure(code, r);
            if (done) done(-1);
            return;
        }
        // Paid to an account signed in no more: nothing for the one signed in now.
        if (done) done(still_signed_in(uid) ? reply_gold(r) : -1);
    });
}

void firebase_start_battle(int slot, const char *game, float target) {
    if (!game || !store || !has_user) return;
    cJSON *args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "slot", slot);
    cJSON_AddStringToObject(args, "game", game);
    cJSON_AddNumberToObject(args, "target", target);
    cloud_call("start_battle", args, nullptr);
    cJSON_Delete(args);
}

void firebase_claim_battle_prize(int slot, float score, std::function<void(int crowns, double ready)> done) {
    if (!store || !has_user || slot < 0 || slot >= BATTLE_SLOT_COUNT) return;
    // The server decides by a score the game can give: a battle left without one is lost by the
    // game's lowest, and a result past either end is taken at that end.
    int row = battle_slots[slot].game;
    if (row >= 0 && row < BATTLE_ARENA_COUNT) {
        const BattleGame &g = battle_games[row];
        score = std::isnan(score) ? g.min_score : std::min(std::max(score, g.min_score), g.max_score);
    }
    cJSON *args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "slot", slot);
    if (std::isfinite(score)) cJSON_AddNumberToObject(args, "score", score);
    std::string uid = session.uid;
    cloud_call("claim_battle_prize", args, [done, uid](CloudResult &r) {
        if (!done) return;
        // Another account's crowns and wait are not the ones signed in now.
        if (r.error || !still_signed_in(uid)) return done(-1, 0);
        done(firebase_clamp_count(number_or(cJSON_GetObjectItemCaseSensitive(r.value, "crowns"), 0)),
             number_or(cJSON_GetObjectItemCaseSensitive(r.value, "ready"), 0));
    });
    cJSON_Delete(args);
}

void firebase_read_crowns(std::function<void(int crowns)> done) {
    if (!store || !has_user) return;
    std::string uid = session.uid;
    cloud_get(user_path("users", "crowns"), [done, uid](CloudResult &r) {
        if (done) done(r.error || !still_signed_in(uid) ? -1 : firebase_clamp_count(number_or(r.value, 0)));
    });
}

void firebase_pay_battle(const char *function, const cJSON *args,
                         std::function<void(int balance, double ready, int crowns)> done) {
    if (!function || !store || !has_user) {
        msgbox_show(1010, "Not signed in");
        if (done) done(-1, 0, -1);
        return;
    }
    std::string uid = session.uid;
    cloud_call(function, args, [done, uid](CloudResult &r) {
        if (r.error) {
            show_failure(1010, r);
            if (done) done(-1, 0, -1);
            return;
        }
        // Paid by an account signed in no more: nothing of the one signed in now.
        if (!still_signed_in(uid)) {
            if (done) done(-1, 0, -1);
            return;
        }
        const cJSON *held = cJSON_GetObjectItemCaseSensitive(r.value, "crowns");
        if (done)
            done(reply_gold(r), number_or(cJSON_GetObjectItemCaseSensitive(r.value, "ready"), 0),
                 held ? firebase_clamp_count(number_or(held, 0)) : -1);
    });
}

// ---------------------------------------------------------------------------------------------
// Game lists

struct ListKindPath {
    int kind;
    const char *path;
};
static const ListKindPath LIST_PATHS[] = {
    {3, "picks/ino"},  {4, "picks/tmp"},  {5, "picks/phy"},  {6, "ranks/any"},  {8, "picks/arc"},
    {9, "picks/puz"},  {10, "picks/end"}, {11, "picks/drv"}, {12, "picks/plt"}, {13, "picks/sho"},
    {14, "picks/mul"}, {15, "picks/rts"}, {16, "picks/vfx"}, {17, "times"},     {23, "picks/bld"},
    {24, "picks/ess"}, {25, "ranks/blk"},
};

const char *firebase_list_path(int kind) {
    for (const ListKindPath &entry : LIST_PATHS)
        if (entry.kind == kind) return entry.path;
    return nullptr;
}

// Each list pages on its own: the lowest entry delivered so far, by value and then by key, so
// entries with equal values on both sides of a page boundary all arrive.
struct PageFloor {
    bool set = false;
    double value = 0;
    std::string key;
};
static PageFloor page_floors[32];

void firebase_query_game_list(int kind, int limit, int more) {
    const char *path = firebase_list_path(kind);
    if (!path || !store || !has_user || limit <= 0) return;
    PageFloor &floor = page_floors[kind];
    if (!more) floor = PageFloor();
    CloudQuery q;
    q.order = CloudQuery::BY_VALUE;
    q.limit_last = limit;
    if (more && floor.set) {
        q.has_end = true;
        q.end = floor.value;
        q.end_key = floor.key;
        q.end_before = true;
    }
    firebase_cloud([path, q](CloudStore &s, const std::string &t, CloudDone d) { s.query(t, path, q, std::move(d)); },
                   [kind](CloudResult &r) {
        if (r.error) return show_failure(1012, r);
        PageFloor &floor = page_floors[kind];
        for (const cJSON *child = r.value ? r.value->child : nullptr; child; child = child->next) {
            double value = child->valuedouble;
            if (!floor.set || value < floor.value || (value == floor.value && child->string < floor.key)) {
                floor.set = true;
                floor.value = value;
                floor.key = child->string;
            }
            if (!library_is_game_id(child->string)) continue;
            int version = (int)std::lround((value - std::floor(value)) * 100000);
            menu_list_add_game(kind, child->string, value, version);
        }
        menu_list_answered(kind);
        menu_lists_changed();
    });
}

// ---------------------------------------------------------------------------------------------
// Counts and the ledger

// The game's likes and plays as the store holds them; `count` also counts this account's play.
// Quiet: a failed read shows nothing (the action it follows told the player already).
static void read_counts(int kind, const std::string &id, int count, bool quiet) {
    std::string counts = std::string("counts/") + id;
    std::string uid = session.uid;
    cloud_get(counts + "/up", [kind, id, counts, count, quiet, uid](CloudResult &r) {
        if (r.error) return quiet ? (void)0 : show_failure(1014, r);
        int likes = firebase_clamp_count(number_or(r.value, 0));
        if (!has_user) return;
        cloud_get(counts + "/play", [kind, id, count, likes, quiet, uid](CloudResult &p) {
            if (p.error) return quiet ? (void)0 : show_failure(1015, p);
            int plays = firebase_clamp_count(number_or(p.value, 0));
            menu_set_game_stats(kind, id.c_str(), likes, plays);
            if (!count || !still_signed_in(uid)) return;
            // The server counts the play and samples the counter's step itself; a play it does
            // not count (one already counted this hour) is not the player's concern.
            cJSON *args = cJSON_CreateObject();
            cJSON_AddStringToObject(args, "game", id.c_str());
            cloud_call("count_play", args, nullptr);
            cJSON_Delete(args);
        });
    });
}

void firebase_count_play(int kind, const char *game, int count) {
    if (!store || !has_user || !library_is_game_id(game)) return;
    read_counts(kind, game, count, false);
}

static void read_ledger(int kind, const std::string &id, bool quiet) {
    std::string uid = session.uid;
    cloud_get(user_path("ledgers", id.c_str()), [kind, id, quiet, uid](CloudResult &r) {
        if (r.error) return quiet ? (void)0 : show_failure(1016, r);
        if (!still_signed_in(uid)) return;  // another account's marks
        auto has = [&r](const char *mark) { return cJSON_GetObjectItemCaseSensitive(r.value, mark) ? 1 : 0; };
        menu_set_game_user_marks(kind, id.c_str(), has("buy"), has("up"), has("down"), has("report"));
    });
}

void firebase_read_ledger(int kind, const char *game) {
    if (!store || !has_user || !library_is_game_id(game)) return;
    read_ledger(kind, game, false);
}

void firebase_write_ledger(const char *game, const char *action, int remove) {
    static const char *const ACTIONS[] = {"up", "down", "report"};
    const char *literal = nullptr;
    for (const char *a : ACTIONS)
        if (action && !strcmp(action, a)) literal = a;
    if (!literal || !store || !has_user || !library_is_game_id(game)) return;
    auto value = std::shared_ptr<cJSON>(remove ? nullptr : cJSON_CreateNumber(std::floor(util_now())), cJSON_Delete);
    std::string path = user_path("ledgers", game) + "/" + literal;
    std::string id = game, uid = session.uid;
    firebase_cloud([path, value](CloudStore &s, const std::string &t, CloudDone d) { s.set(t, path, value.get(), std::move(d)); },
                   [id, uid](CloudResult &r) {
                       if (r.error) show_failure(1017, r);
                       // What the player sees follows the store: the marks it kept (a like it
                       // refused is not shown as given) and the likes it counts.
                       if (!still_signed_in(uid)) return;
                       read_ledger(-1, id, true);
                       read_counts(-1, id, 0, true);
                   });
    // The menu shows the mark at once; the store's answer follows.
    menu_on_vote_reply(game, literal, remove);
}

// ---------------------------------------------------------------------------------------------
// Files

void firebase_download_file(const char *store_path, const char *local_path, const char *game) {
    if (!store_path || !local_path || !game) return;
    std::string local = local_path, id = game;
    if (!store || !has_user) {
        library_download_finished(local.c_str(), id.c_str(), 0);
        return;
    }
    std::string remote = store_path;
    firebase_cloud([remote, local](CloudStore &s, const std::string &t, CloudDone d) { s.download(t, remote, local, std::move(d)); },
                   [local, id](CloudResult &r) {
        switch (r.error) {
        case CLOUD_OK: return library_download_finished(local.c_str(), id.c_str(), 1);
        // A busy store ends the wait too, as a failed download.
        case CLOUD_NOT_FOUND:
        case CLOUD_RETRY_LIMIT: return library_download_finished(local.c_str(), id.c_str(), 0);
        default: return show_failure(1018, r);
        }
    });
}

void firebase_publish_game(const char *thumbnail_path, const char *game_path, const GameEntry *entry, const char *sfx) {
    if (!entry || !thumbnail_path || !game_path) return;
    if (!store || !has_user) {
        msgbox_show(1019, "Not signed in");
        return;
    }
    if (!sfx) sfx = "";
    struct Publish {
        std::string thumbnail, game, image_path, game_remote, id;
    };
    auto p = std::make_shared<Publish>();
    p->thumbnail = thumbnail_path;
    p->game = game_path;
    p->image_path = std::string("images") + sfx + "/" + entry->id + ".webp";
    p->game_remote = std::string("games") + sfx + "/" + entry->id;
    p->id = entry->id;
    std::string uid = session.uid;
    cloud_get("bans/" + uid, [p, uid](CloudResult &r) {
        if (r.error) return show_failure(1019, r);
        // The ban of an account signed in no more is not the one signed in now.
        if (!still_signed_in(uid)) return;
        if (r.value) {
            user_banned = 1;
            msgbox_show(1, cJSON_IsString(r.value) ? r.value->valuestring : "");
            return;
        }
        user_banned = 0;
        cloud_upload(p->image_path, p->thumbnail, uid, [p, uid](CloudResult &t) {
            if (t.error) return show_failure(1020, t);
            if (!has_user || session.uid != uid) return;
            cloud_upload(p->game_remote, p->game, uid, [uid](CloudResult &g) {
                if (g.error) return show_failure(1021, g);
                // Published under the account that uploaded it, never the next one's.
                if (!still_signed_in(uid)) return;
                moderation_publish();
            });
        });
    });
}

void firebase_approve_game(const char *game) {
    if (!store || !has_user || !library_is_game_id(game)) return;
    cJSON *args = cJSON_CreateObject();
    cJSON_AddStringToObject(args, "game", game);
    cloud_call("approve_game", args, [](CloudResult &r) {
        if (r.error) msgbox_show(1, r.message.c_str());
    });
    cJSON_Delete(args);
}

void firebase_upload_bug_report(const char *local_path, const char *name) {
    if (!local_path || !name) return;
    if (!store || !has_user) {
        msgbox_show(1023, "Not signed in");
        return;
    }
    // One report per game and reporter: a second player's report of the same game is its own.
    cloud_upload(std::string("bugs/") + name + "/" + session.uid, local_path, session.uid, [](CloudResult &r) {
        if (r.error) return show_failure(1023, r);
        msgbox_show(7, "Thanks!! Bug report received. Please do let me (Tevrun) know what the bug was, via "
                       "Discord or email, so I know what to look for! :)");
    });
}

void firebase_backup_progress(const char *local_path) {
    if (!local_path) return;
    if (!store || !has_user) {
        msgbox_show(1024, "Not signed in");
        return;
    }
    cloud_upload(user_path("dbs"), local_path, "", [](CloudResult &r) {
        if (r.error) return show_failure(1024, r);
        menu_on_worlds_uploaded();
    });
}

void firebase_restore_progress(const char *local_path) {
    if (!local_path) return;
    if (!store || !has_user) {
        msgbox_show(1025, "Not signed in");
        return;
    }
    std::string remote = user_path("dbs"), local = local_path, uid = session.uid;
    firebase_cloud([remote, local](CloudStore &s, const std::string &t, CloudDone d) { s.download(t, remote, local, std::move(d)); },
                   [uid](CloudResult &r) {
        // The progress an account saved is loaded only while it is the one signed in.
        if (!still_signed_in(uid)) return;
        if (r.error == CLOUD_NOT_FOUND) return msgbox_show(1, "You have no saved progress");
        if (r.error) return show_failure(1025, r);
        menu_on_worlds_downloaded();
    });
}

// ---------------------------------------------------------------------------------------------
// Analytics

void firebase_log_event(const char *name) {
    if (store && name) store->log_event(name, nullptr);
}

static void log_with(const char *name, cJSON *params) {
    if (store) store->log_event(name, params);
    cJSON_Delete(params);
}

void firebase_log_gem_change(int change, const char *category, const char *guid, int hi, int gems_now, int crowns_now,
                             int stars_now) {
    cJSON *p = cJSON_CreateObject();
    cJSON_AddNumberToObject(p, "change", change);
    cJSON_AddStringToObject(p, "category", category ? category : "");
    cJSON_AddStringToObject(p, "guid", guid ? guid : "");
    cJSON_AddNumberToObject(p, "hi", hi);
    cJSON_AddNumberToObject(p, "gems", gems_now);
    cJSON_AddNumberToObject(p, "crowns", crowns_now);
    cJSON_AddNumberToObject(p, "stars", stars_now);
    log_with("gem_change", p);
}

void firebase_log_play(int tab, int kind, int world, const char *guid, int version, int level, int result_state,
                       float best, int crowns_now, uint8_t daily_mask, int seconds) {
    cJSON *p = cJSON_CreateObject();
    int page = -1;
    if (kind == GAME_KIND_DAILY) page = 5;
    else if (kind == GAME_KIND_CREATED) page = 3;
    else if (tab == 1) page = 1;
    else if (tab == 3) page = 2;
    else if (tab == 4) page = 4;
    else if (tab == 2) page = 6;
    if (page != -1) cJSON_AddNumberToObject(p, "page", page);
    if (world != -1) cJSON_AddNumberToObject(p, "world", world);
    cJSON_AddStringToObject(p, "guid", guid ? guid : "");
    if (version != -1) cJSON_AddNumberToObject(p, "version", version);
    cJSON_AddNumberToObject(p, "level", level);
    if (result_state == 1) cJSON_AddNumberToObject(p, "score", -1);
    else if (result_state != 0) cJSON_AddNumberToObject(p, "score", (double)round_score(best));
    if (tab == 2) cJSON_AddNumberToObject(p, "crowns", crowns_now);
    if (kind == GAME_KIND_DAILY) cJSON_AddNumberToObject(p, "daily", daily_mask);
    if (seconds != -1) cJSON_AddNumberToObject(p, "time", seconds / 60);
    log_with("play", p);
}

void firebase_log_unlock(int world, int stars_now, int gems_now) {
    cJSON *p = cJSON_CreateObject();
    cJSON_AddNumberToObject(p, "world", world);
    cJSON_AddNumberToObject(p, "stars", stars_now);
    if (gems_now != -1) cJSON_AddNumberToObject(p, "gems", gems_now);
    log_with("unlock", p);
}

void firebase_set_first_launch(int seconds) {
    if (store) store->set_user_property("first_launch", util_format("%i", seconds));
}

// ---------------------------------------------------------------------------------------------
// Remote configuration

static void apply_setting(const cJSON *config, const char *key, int *setting) {
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(config, key);
    if (!cJSON_IsNumber(value)) return;
    double v = value->valuedouble;
    int taken = v >= 2147483647.0 ? INT_MAX : v <= -2147483648.0 ? INT_MIN : (int)v;
    if (taken != 0) *setting = taken;
}

void firebase_remote_config_fetch() {
    if (!firebase_ready || !store) return;
    store->fetch_config([](CloudResult &r) {
        if (r.error) return;
        apply_setting(r.value, "fight_timer_seconds", &fight_timer_seconds);
        apply_setting(r.value, "fight_timer_game_specific_seconds", &fight_timer_game_specific_seconds);
        apply_setting(r.value, "fight_timer_crown_limit_min", &fight_timer_crown_limit_min);
        apply_setting(r.value, "fight_timer_crown_limit_max", &fight_timer_crown_limit_max);
        news_clear();
        for (int i = 0; i < 10; i++) {
            const cJSON *text = cJSON_GetObjectItemCaseSensitive(r.value, util_format("news%02i", i));
            if (cJSON_IsString(text) && text->valuestring[0]) news_parse_entry(text->valuestring);
        }
        news_sort();
    });
}
