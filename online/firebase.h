// The game's side of the cloud: the account, game data and files, analytics and remote
// configuration, over the cloud store. Every call returns at once; completions run on the main
// thread from firebase_drain at the start of the tick. Failures show numbered messages
// (1000..1038) through the message box.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "online/cloudstore.h"

struct GameEntry;

extern char *user_id;   // null when signed out
extern char *nickname;  // null while none is known
extern int sign_in_kind; // 0 undetermined, 1 signed out, 2 anonymous, 3 e-mail
extern uint8_t user_banned;  // 255 not checked, 1 banned, 0 not banned
extern uint8_t firebase_ready;

// Told whenever the signed-in user changes, and once after start-up with the user remembered
// from an earlier run or none.
class MyAuthStateListener {
public:
    virtual ~MyAuthStateListener();
    virtual void OnAuthStateChanged();
};

// Start-up over the embedded store in the documents folder.
void firebase_init();
// Start-up over a given store (tests); null runs with no cloud at all.
void firebase_start(std::unique_ptr<CloudStore> store);
void firebase_shutdown();
// Main thread, start of every tick: applies what the cloud finished. Returns how many ran.
int firebase_drain();
CloudStore *firebase_store();

void firebase_on_become_active();
void firebase_on_resign_active();

// Account
void firebase_refresh_token();
// The REST token: renewed before it runs out (due: 1 when a request should wait for a new one)
// and once after the REST server refused it. then hears whether a new token came.
int firebase_rest_token_due();
void firebase_renew_rest_token(std::function<void(bool ok)> then);
void firebase_sign_in_anonymously();
// Why the store refused a new account while none is signed in ("" when it did not); another try
// follows on its own after a while.
const char *firebase_sign_in_refusal();
// What the player was told when the game went offline without the store ("" while it has one):
// the game plays offline until the next start.
const char *firebase_offline_reason();
void firebase_sign_in_email(const char *email, const char *password);
void firebase_send_password_reset(const char *email);
void firebase_create_account(const char *email, const char *password);
void firebase_sign_out();
void firebase_delete_current_user(const char *email, const char *password);
const char *firebase_current_email();  // "" for an anonymous account; a util_format buffer
void firebase_write_nick(const char *nick);
void firebase_read_gold();
// The balance moves only by server functions; the client never writes a balance it computed.
// Takes `gems` off the server balance ("spend_gems"), refused when the balance cannot cover it.
// `game`: the published game whose shop takes the gems (null for none); the server records the
// purchase for its creator in the same step. `done` gets the confirmed balance after the spend,
// or -1 when nothing was taken (refused, failed or not signed in; the failure is shown).
void firebase_spend_gold(int gems, const char *game, void (*done)(int balance));
// Gems the server pays: the server function (claim_daily_reward, claim_daily_bonus) with its
// arguments decides what the claim is worth and pays it once. `done` gets the balance after it,
// or -1 when nothing was paid (the failure is shown under `code`).
void firebase_claim_gems(const char *function, const cJSON *args, int code, void (*done)(int balance));
// A battle's prize is the server's to pay too: the battle is recorded when its first attempt
// starts (the game's id and the score to beat), and its crowns are paid once when it ends, by the
// score that decided it (NaN: left without one). Neither shows anything. `done` hears the crowns
// the server holds after the claim and when the slot's wait ends (seconds of the server's clock),
// or -1 and 0 when the claim failed.
void firebase_start_battle(int slot, const char *game, float target);
void firebase_claim_battle_prize(int slot, float score,
                                 std::function<void(int crowns, double ready)> done = nullptr);
// The crowns the server holds: done gets them, or -1 when they cannot be read (nothing shown).
void firebase_read_crowns(std::function<void(int crowns)> done);
// A battle payment, a server function that takes its own price (end_battle_wait, skip_battle):
// done gets the balance after it, the reply's "ready" (0 when absent) and "crowns" (-1 when
// absent), or a balance of -1 when nothing was paid (the failure is shown under 1010).
void firebase_pay_battle(const char *function, const cJSON *args,
                         std::function<void(int balance, double ready, int crowns)> done);

// Runs a call of the store with the signed-in user's ID token: the token is renewed before it
// expires, and once more when the store still answers unauthenticated, then the call is made
// again; so nothing is lost to an expired token. Not signed in: done gets CLOUD_UNAUTHENTICATED.
using FirebaseCloudOp = std::function<void(CloudStore &store, const std::string &id_token, CloudDone done)>;
void firebase_cloud(FirebaseCloudOp op, CloudDone done);
// The store's clock (the trusted time): done gets its seconds, or -1 when it cannot be read.
void firebase_fetch_server_time(void (*done)(double seconds));

// Game data and files
void firebase_query_game_list(int kind, int limit, int more);
const char *firebase_list_path(int kind);  // null for kinds without a cloud list
void firebase_count_play(int kind, const char *game, int count);
void firebase_read_ledger(int kind, const char *game);
void firebase_write_ledger(const char *game, const char *action, int remove);
void firebase_download_file(const char *store_path, const char *local_path, const char *game);
void firebase_publish_game(const char *thumbnail_path, const char *game_path, const GameEntry *entry, const char *sfx);
// A moderator's approval: the game's copies for review become the ones every player gets (the
// server refuses anyone else). A failure is shown.
void firebase_approve_game(const char *game);
void firebase_upload_bug_report(const char *local_path, const char *name);
void firebase_backup_progress(const char *local_path);
void firebase_restore_progress(const char *local_path);

// Analytics and remote configuration
void firebase_log_event(const char *name);
void firebase_log_gem_change(int change, const char *category, const char *guid, int hi, int gems, int crowns,
                             int stars);
void firebase_log_play(int tab, int kind, int world, const char *guid, int version, int level, int result_state,
                       float best, int crowns, uint8_t daily_mask, int seconds);
void firebase_log_unlock(int world, int stars, int gems);
void firebase_set_first_launch(int seconds);
void firebase_remote_config_fetch();

// The signed-in user's ID token ("" when none).
const char *firebase_id_token();
// Value of a cloud number as the game's 32-bit counters hold it: kept within 0..2^31-1.
int firebase_clamp_count(double value);
