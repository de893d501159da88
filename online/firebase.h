// The game's side of the cloud: the account, game data and files, analytics and remote
// configuration, over the cloud store. Every call returns at once; completions run on the main
// thread from firebase_drain at the start of the tick. Failures show numbered messages
// (1000..1038) through the message box.
#pragma once
#include <cstdint>
#include <memory>

class CloudStore;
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
void firebase_sign_in_anonymously();
void firebase_sign_in_email(const char *email, const char *password);
void firebase_send_password_reset(const char *email);
void firebase_create_account(const char *email, const char *password);
void firebase_sign_out();
void firebase_delete_current_user(const char *email, const char *password);
const char *firebase_current_email();  // "" for an anonymous account; a util_format buffer
void firebase_write_nick(const char *nick);
void firebase_read_gold();
// Writes the balance the caller computed from the last balance read; the server applies the
// difference as one addition that never takes it below zero.
void firebase_write_gold(int balance);
// Takes `gems` off the server balance in one addition that the server refuses when the balance
// cannot cover it. `done` gets the confirmed balance after the spend, or -1 when nothing was
// taken (refused, failed or not signed in; the failure is shown).
void firebase_spend_gold(int gems, void (*done)(int balance));

// Game data and files
void firebase_query_game_list(int kind, int limit, int more);
const char *firebase_list_path(int kind);  // null for kinds without a cloud list
void firebase_count_play(int kind, const char *game, int count);
void firebase_read_ledger(int kind, const char *game);
void firebase_write_ledger(const char *game, const char *action, int remove);
void firebase_download_file(const char *store_path, const char *local_path, const char *game);
void firebase_publish_game(const char *thumbnail_path, const char *game_path, const GameEntry *entry, const char *sfx);
void firebase_upload_bug_report(const char *local_path, const char *name);
void firebase_backup_progress(const char *local_path);
void firebase_restore_progress(const char *local_path);
// A game id from the cloud: 16 hex digits, the only form that may reach a file path.
int firebase_id_is_valid(const char *id);

// Analytics and remote configuration
void firebase_log_event(const char *name);
void firebase_log_gem_change(int change, const char *category, const char *guid, int hi, int gems, int crowns,
                             int stars);
void firebase_log_play(int tab, int kind, int world, const char *guid, int version, int level, int result_kind,
                       float best, int crowns, uint8_t daily_mask, int seconds);
void firebase_log_unlock(int world, int stars, int gems);
void firebase_set_first_launch(int seconds);
void firebase_remote_config_fetch();

// For the creator-sales calls (sales.cpp): the signed-in user's ID token ("" when none), and the
// balance bookkeeping of firebase_write_gold when the server credits gems on its own.
const char *firebase_id_token();
void firebase_gold_credited(int64_t gems);
// Value of a cloud number as the game's 32-bit counters hold it: kept within 0..2^31-1.
int firebase_clamp_count(double value);
