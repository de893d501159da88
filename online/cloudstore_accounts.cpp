// Accounts and tokens. Only hashes of tokens and passwords are stored.
#include <cjson/cJSON.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/util.h"
#include "online/cloudstore_sqlite.h"
#include "world/library.h"

// Unkeyed BLAKE2b (crypto_generichash) of the token text to 32 bytes. Rows in tokens are stored
// and looked up by this hash. The hash of a refresh token also serves as the family key for every
// token issued under it.
static void token_hash(const std::string &token, unsigned char out[32]) {
    crypto_generichash(out, 32, (const unsigned char *)token.data(), token.size(), nullptr, 0);
}

std::string SqliteStore::new_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // ENCODED_LEN counts the terminating NUL. So text holds the 43 characters plus NUL, and the
    // return copies up to the NUL.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

// A refresh token lives in a file on the device, where a flipped bit or a cut can reach it: it
// carries a check of itself, so a damaged one is told apart from one the store no longer knows.
// "r." and 32 random bytes with the first 4 bytes of their hash, in URL-safe Base64. Earlier
// builds gave the 32 bytes alone (43 characters), which still sign in.
static const size_t REFRESH_RANDOM = 32, REFRESH_CHECK = 4;

// The check covers only the 32 random bytes, not the "r." prefix. It is the first 4 of the 16
// bytes of a crypto_generichash_BYTES_MIN hash.
static void refresh_check(const unsigned char *random, unsigned char check[REFRESH_CHECK]) {
    unsigned char hash[crypto_generichash_BYTES_MIN];
    crypto_generichash(hash, sizeof hash, random, REFRESH_RANDOM, nullptr, 0);
    memcpy(check, hash, REFRESH_CHECK);
}

static std::string new_refresh_token() {
    // Layout: bytes 0–31 are random and bytes 32–35 are their check. The 36 bytes encode to
    // exactly 48 Base64 characters, so a new token is 50 characters with the prefix.
    unsigned char bytes[REFRESH_RANDOM + REFRESH_CHECK];
    randombytes_buf(bytes, REFRESH_RANDOM);
    refresh_check(bytes, bytes + REFRESH_RANDOM);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return std::string("r.") + text;
}

// Whether the text is a refresh token as this store or an earlier build gave it.
static bool refresh_token_is_whole(const std::string &token) {
    // The buffer is sized for the 36-byte form, so the 32-byte earlier form also decodes into it.
    unsigned char bytes[REFRESH_RANDOM + REFRESH_CHECK];
    size_t length = 0;
    const char *end = nullptr;
    // Accepts only when decoding succeeds, every character is consumed (end reaches text + size,
    // so nothing trails), and the decoded length is exactly want.
    auto decodes_to = [&](const char *text, size_t size, size_t want) {
        return sodium_base642bin(bytes, sizeof bytes, text, size, nullptr, &length, &end,
                                 sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0 &&
               end == text + size && length == want;
    };
    // Text without the prefix is judged as an earlier-build token, which has no check to verify.
    // Text shorter than 2 characters cannot equal "r.", so it always takes this path and the
    // size() - 2 below never underflows.
    if (token.compare(0, 2, "r.") != 0) return decodes_to(token.data(), token.size(), REFRESH_RANDOM);
    unsigned char check[REFRESH_CHECK];
    if (!decodes_to(token.data() + 2, token.size() - 2, sizeof bytes)) return false;
    // Recomputes the check from the decoded random bytes. A flipped bit in either part then makes
    // the two 4-byte checks differ, barring a chance match.
    refresh_check(bytes, check);
    return memcmp(check, bytes + REFRESH_RANDOM, REFRESH_CHECK) == 0;
}

static std::string new_uid() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string uid;
    // randombytes_uniform draws without modulo bias. The result is 28 letters and digits, with no
    // % or _ for the LIKE patterns in delete_user_data to misread.
    for (int i = 0; i < 28; i++) uid += alphabet[randombytes_uniform(62)];
    return uid;
}

static bool email_is_valid(const std::string &email) {
    if (email.size() < 3 || email.size() > 254) return false;
    size_t at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) return false;
    size_t dot = email.find('.', at);
    if (dot == std::string::npos || dot == at + 1 || dot + 1 >= email.size()) return false;
    for (unsigned char c : email)
        if (c <= ' ' || c == 127) return false;
    return true;
}

// Issues an ID token (and a refresh token when refresh is empty) and fills r.session.
bool SqliteStore::issue_session(CloudResult &r, const std::string &uid, const std::string &refresh) {
    // The same read both proves the account still exists and tells an anonymous account (NULL
    // email) from a linked one.
    sqlite3_stmt *s = statement("SELECT email FROM accounts WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "The account no longer exists")
                                                   : sql_failed(r, rc);
    // The column text is copied into r.session before any other statement runs.
    const char *email = (const char *)sqlite3_column_text(s, 0);
    r.session.uid = uid;
    r.session.email = email ? email : "";
    r.session.anonymous = email == nullptr;
    // An empty refresh means a new session. On renewal the device's existing refresh token is
    // kept, so the file holding it stays valid.
    r.session.refresh_token = refresh.empty() ? new_refresh_token() : refresh;
    r.session.id_token = new_token();
    double t = now();
    r.session.id_token_issued = t;
    // Example: t = 1000 and id_token_seconds = 3600 give 4600. authenticate accepts the token only
    // while now() is below 4600.
    r.session.id_token_expires = t + options_.id_token_seconds;

    unsigned char family[32], hash[32];
    // For the refresh row itself, hash and family are the same 32 bytes. That is how sign_out
    // reaches the whole session from the refresh token.
    token_hash(r.session.refresh_token, family);
    sqlite3_stmt *insert = statement("INSERT INTO tokens(hash, uid, kind, family, expires) VALUES(?, ?, ?, ?, ?)");
    if (!insert) return sql_failed(r, SQLITE_ERROR);
    // Only a new session inserts a refresh row. A renewal adds just the ID row below.
    if (refresh.empty()) {
        sqlite3_bind_blob(insert, 1, family, 32, SQLITE_TRANSIENT);
        bind_text(insert, 2, uid);
        sqlite3_bind_int(insert, 3, TOKEN_REFRESH);
        sqlite3_bind_blob(insert, 4, family, 32, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 5, REFRESH_NEVER_EXPIRES);
        if ((rc = sqlite3_step(insert)) != SQLITE_DONE) return sql_failed(r, rc);
        // Resetting lets the same prepared insert run again for the ID token. All five parameters
        // are rebound below.
        sqlite3_reset(insert);
    }
    token_hash(r.session.id_token, hash);
    sqlite3_bind_blob(insert, 1, hash, 32, SQLITE_TRANSIENT);
    bind_text(insert, 2, uid);
    sqlite3_bind_int(insert, 3, TOKEN_ID);
    sqlite3_bind_blob(insert, 4, family, 32, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, r.session.id_token_expires);
    if ((rc = sqlite3_step(insert)) != SQLITE_DONE) return sql_failed(r, rc);
    // Caps and prunes the family's older ID tokens, sparing the one just inserted.
    return retire_tokens(r, uid, family, TOKEN_ID, hash);
}

// A session keeps a few live tokens of a kind: a new one retires those before it, which still
// open calls for a short grace (calls made just before the renewal arrive after it), and past the
// newest few they go at once; the account's expired tokens go too. Each step is a range of an
// index, so renewals leave no trail of rows and prune only what they remove.
enum { SESSION_TOKENS_KEPT = 3 };
const double TOKEN_GRACE = 60;

bool SqliteStore::retire_tokens(CloudResult &r, const std::string &uid, const unsigned char family[32], int kind,
                                const unsigned char newest[32]) {
    double t = now();
    // Step 1: every other token of the family and kind has its expiry pulled in to now + 60.
    // "expires > ?4" leaves those already ending sooner alone, so a renewal never lengthens one.
    // Example at t=1000: expiry 4600 becomes 1060; expiry 1030 stays.
    sqlite3_stmt *s = statement("UPDATE tokens SET expires = ?4 WHERE family = ?1 AND kind = ?2 AND expires > ?4"
                                " AND hash <> ?3");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, family, 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, kind);
    sqlite3_bind_blob(s, 3, newest, 32, SQLITE_TRANSIENT);
    sqlite3_bind_double(s, 4, t + TOKEN_GRACE);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    // Step 2: keeps the 3 with the latest expiry, ties broken by newest rowid, and deletes the
    // rest. The new token survives whenever its lifetime exceeds the 60-second grace.
    s = statement("DELETE FROM tokens WHERE family = ?1 AND kind = ?2 AND hash NOT IN"
                  " (SELECT hash FROM tokens WHERE family = ?1 AND kind = ?2 ORDER BY expires DESC, rowid DESC LIMIT ?3)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, family, 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, kind);
    sqlite3_bind_int(s, 3, SESSION_TOKENS_KEPT);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    // Step 3: removes every expired token of the account, of any kind or family. This matches
    // authenticate, which treats expires <= now as ended.
    s = statement("DELETE FROM tokens WHERE uid = ? AND expires <= ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    sqlite3_bind_double(s, 2, t);
    rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? true : sql_failed(r, rc);
}

// A token of the given kind: an ID token opens this interface, a REST token only the REST server.
bool SqliteStore::authenticate(CloudResult &r, const std::string &id_token, std::string *uid, int kind) {
    // An empty token is refused before any hashing or query.
    if (id_token.empty()) return fail(r, CLOUD_UNAUTHENTICATED, "Not signed in");
    unsigned char hash[32];
    token_hash(id_token, hash);
    // Filtering on kind as well as hash means a token of another kind reads as unknown here.
    sqlite3_stmt *s = statement("SELECT uid, expires FROM tokens WHERE hash = ? AND kind = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, kind);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        // Strictly later than now: a token whose expiry equals now() is already expired.
        if (sqlite3_column_double(s, 1) > now()) {
            *uid = (const char *)sqlite3_column_text(s, 0);
            return true;
        }
        // Expired and unknown tokens share the error code and differ only in message.
        return fail(r, CLOUD_UNAUTHENTICATED, "The sign-in has expired");
    }
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    return fail(r, CLOUD_UNAUTHENTICATED, "The sign-in is not valid");
}

bool SqliteStore::hash_password(CloudResult &r, const std::string &password, std::string *hash) {
    // The hook runs before the slow work, once per hash.
    if (options_.hash_gate) options_.hash_gate();
    char text[crypto_pwhash_STRBYTES];
    unsigned long long ops = options_.fast_password_hash ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = options_.fast_password_hash ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // The output string embeds the algorithm, limits and salt, so check_password needs nothing
    // else stored. Any failure is reported as memory exhaustion.
    if (crypto_pwhash_str(text, password.data(), password.size(), ops, mem) != 0)
        return fail(r, CLOUD_INTERNAL, "Out of memory while securing the password");
    *hash = text;
    return true;
}

// The stored e-mail and password hash of the account of uid; false (with r failed) when it has
// none or the account is gone.
bool SqliteStore::account_secret(CloudResult &r, const std::string &uid, std::string *email, std::string *hash) {
    sqlite3_stmt *s = statement("SELECT email, pwhash FROM accounts WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "The account no longer exists")
                                                   : sql_failed(r, rc);
    const char *stored_email = (const char *)sqlite3_column_text(s, 0);
    // NULL columns come back as empty strings with a true result. Callers test emptiness
    // themselves, as link_email and delete_account do.
    const char *stored_hash = (const char *)sqlite3_column_text(s, 1);
    *email = stored_email ? stored_email : "";
    *hash = stored_hash ? stored_hash : "";
    // Resetting after the copies releases the statement's read. The strings no longer depend on
    // the column pointers.
    sqlite3_reset(s);
    return true;
}

// The hashing thread's check of a password against its stored hash.
void SqliteStore::check_password(CloudResult &r, const std::string &hash, const std::string &password) {
    if (options_.hash_gate) options_.hash_gate();
    // Any nonzero result, including from an empty or malformed stored hash, is reported as a wrong
    // password.
    if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0)
        fail(r, CLOUD_WRONG_PASSWORD, "The password is wrong");
}

// A few wrong passwords for an e-mail are free; after them each try waits longer than the last
// (5 s, 10 s, 20 s ... up to an hour), right or wrong, so guessing gets nowhere.
enum { FREE_SIGN_IN_FAILURES = 3 };
// wait = min(3600, 5 × 2^(count − 3)). count 3 gives 5 s, 4 gives 10 s, 5 gives 20 s, and 13 would
// give 5120 s, capped to 3600. The exponent is also capped at 20.
const double SIGN_IN_WAIT = 5, SIGN_IN_WAIT_LIMIT = 3600;

// Counts live in failures_, keyed by the lowercased e-mail, not in the database. Example: count 4,
// last failure at 1000, now 1003: wait 10, left 7, refused with "7 seconds". A refused try does
// not change the count.
bool SqliteStore::sign_in_allowed(CloudResult &r, const std::string &email) {
    auto found = failures_.find(email);
    if (found == failures_.end() || found->second.count < FREE_SIGN_IN_FAILURES) return true;
    double wait = std::min(SIGN_IN_WAIT_LIMIT, SIGN_IN_WAIT * std::ldexp(1.0, std::min(found->second.count - FREE_SIGN_IN_FAILURES, 20)));
    double left = found->second.at + wait - now();
    if (left <= 0) return true;
    r.error = CLOUD_DENIED;
    r.message = util_format("Too many wrong passwords: try again in %.0f seconds", std::ceil(left));
    return false;
}

// A success forgets the e-mail entirely. A failure bumps the count and restarts the wait from now.
void SqliteStore::note_sign_in(const std::string &email, bool failed) {
    if (!failed) {
        failures_.erase(email);
        return;
    }
    Failures &f = failures_[email];
    f.count++;
    f.at = now();
}

// The account's one hash under way; the call's last step gives it back (hashing_accounts_.erase).
bool SqliteStore::take_hash_turn(CloudResult &r, const std::string &uid) {
    // The insert reports false when the uid is already present. A second concurrent check of one
    // account is then refused rather than queued.
    if (hashing_accounts_.insert(uid).second) return true;
    return fail(r, CLOUD_DENIED, "A password check of this account is already under way");
}

void SqliteStore::sign_in_anonymously(CloudDone done) {
    run(std::move(done), [this](CloudResult &r) {
        if (!begin(r)) return;
        // Limits account creation to NEW_ACCOUNTS_PER_DAY within the last 86400 seconds, counted
        // inside the same transaction as the insert.
        sqlite3_stmt *made = statement("SELECT count(*) FROM accounts WHERE created > ?");
        // The comma expression records the error, rolls back, and returns from the void lambda in
        // one statement.
        if (!made) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
        sqlite3_bind_double(made, 1, now() - 86400);
        int rc = sqlite3_step(made);
        if (rc != SQLITE_ROW) return (void)(sql_failed(r, rc), rollback());
        int64_t count = sqlite3_column_int64(made, 0);
        // Resetting releases the read before the insert below.
        sqlite3_reset(made);
        if (count >= NEW_ACCOUNTS_PER_DAY) {
            fail(r, CLOUD_DENIED, "Too many new accounts on this device today");
            return rollback();
        }
        std::string uid = new_uid();
        // email and pwhash stay NULL, which issue_session reads as an anonymous account.
        sqlite3_stmt *s = statement("INSERT INTO accounts(uid, created) VALUES(?, ?)");
        if (!s) {
            sql_failed(r, SQLITE_ERROR);
            return rollback();
        }
        bind_text(s, 1, uid);
        sqlite3_bind_double(s, 2, now());
        rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            sql_failed(r, rc);
            return rollback();
        }
        // An empty refresh argument makes issue_session create both a refresh and an ID token.
        if (!issue_session(r, uid, "")) return rollback();
        commit(r);
    });
}

void SqliteStore::sign_in_email(const std::string &email_in, const std::string &password, CloudDone done) {
    struct Account {
        std::string uid, email, hash;
    };
    // Shared so the three steps of run_hashing see the same uid and hash. The first step fills
    // them; the slow check and the finish read them.
    auto account = std::make_shared<Account>();
    // Lowercased once, so the limiter, the lookup and note_sign_in all use one key.
    std::string email = ascii_lower(email_in);
    run_hashing(std::move(done),
        [this, email, account](CloudResult &r) {
            if (!email_is_valid(email)) return fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
            // The limiter runs before the lookup, so even an unknown e-mail is refused while its
            // wait lasts.
            if (!sign_in_allowed(r, email)) return false;
            sqlite3_stmt *s = statement("SELECT uid FROM accounts WHERE email = ?");
            if (!s) return sql_failed(r, SQLITE_ERROR);
            bind_text(s, 1, email);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW)
                return rc == SQLITE_DONE ? fail(r, CLOUD_NOT_FOUND, "There is no account with this email") : sql_failed(r, rc);
            account->uid = (const char *)sqlite3_column_text(s, 0);
            sqlite3_reset(s);
            // The && short-circuits, so a turn is taken only after the account's hash has been
            // read.
            return account_secret(r, account->uid, &account->email, &account->hash) && take_hash_turn(r, account->uid);
        },
        [this, account, password](CloudResult &r) { check_password(r, account->hash, password); },
        [this, email, account](CloudResult &r) {
            // Gives the turn back first, before any outcome can return early.
            hashing_accounts_.erase(account->uid);
            // Only CLOUD_WRONG_PASSWORD counts as a failed try.
            note_sign_in(email, r.error == CLOUD_WRONG_PASSWORD);
            // A failed check leaves r's error in place, and no session is issued.
            if (r.error || !begin(r)) return;
            if (!issue_session(r, account->uid, "")) return rollback();
            commit(r);
        });
}

void SqliteStore::link_email(const std::string &id_token, const std::string &email_in, const std::string &password,
                             CloudDone done) {
    struct Link {
        std::string uid, hash;
    };
    auto link = std::make_shared<Link>();
    std::string email = ascii_lower(email_in);
    run_hashing(std::move(done),
        [this, id_token, email, password, link](CloudResult &r) {
            if (!authenticate(r, id_token, &link->uid)) return false;
            if (!email_is_valid(email)) return fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
            // size() counts bytes, so the minimum of 6 is in bytes of the encoded password.
            if (password.size() < 6) return fail(r, CLOUD_WEAK_PASSWORD, "The password must be 6 characters long or more");
            // Whatever refuses the link is known before the slow hash (and checked again after it).
            std::string held, hash;
            // Only the current e-mail matters here. An anonymous account reads as empty.
            if (!account_secret(r, link->uid, &held, &hash)) return false;
            if (!held.empty()) return fail(r, CLOUD_DENIED, "This account already has an email");
            sqlite3_stmt *s = statement("SELECT 1 FROM accounts WHERE email = ?");
            if (!s) return sql_failed(r, SQLITE_ERROR);
            bind_text(s, 1, email);
            int rc = sqlite3_step(s);
            // Reset straight after stepping, since only rc is needed.
            sqlite3_reset(s);
            if (rc == SQLITE_ROW) return fail(r, CLOUD_EMAIL_IN_USE, "The email address is already in use by another account");
            if (rc != SQLITE_DONE) return sql_failed(r, rc);
            return take_hash_turn(r, link->uid);
        },
        [this, password, link](CloudResult &r) { hash_password(r, password, &link->hash); },
        [this, email, link](CloudResult &r) {
            hashing_accounts_.erase(link->uid);
            // The slow hash ran outside any transaction. The state may have changed meanwhile, so
            // both refusals are checked again inside one.
            if (r.error || !begin(r)) return;
            const std::string &uid = link->uid;
            sqlite3_stmt *s = statement("SELECT email FROM accounts WHERE uid = ?");
            if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
            bind_text(s, 1, uid);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW) {
                if (rc == SQLITE_DONE) fail(r, CLOUD_NOT_FOUND, "The account no longer exists");
                else sql_failed(r, rc);
                return rollback();
            }
            // Tests for a NULL column, the anonymous mark, rather than for empty text.
            if (sqlite3_column_type(s, 0) != SQLITE_NULL) {
                fail(r, CLOUD_DENIED, "This account already has an email");
                return rollback();
            }
            s = statement("SELECT 1 FROM accounts WHERE email = ?");
            if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
            bind_text(s, 1, email);
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                fail(r, CLOUD_EMAIL_IN_USE, "The email address is already in use by another account");
                return rollback();
            }
            if (rc != SQLITE_DONE) return (void)(sql_failed(r, rc), rollback());
            // E-mail and password hash are written together, so an account never has one without
            // the other.
            s = statement("UPDATE accounts SET email = ?, pwhash = ? WHERE uid = ?");
            if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
            bind_text(s, 1, email);
            bind_text(s, 2, link->hash);
            bind_text(s, 3, uid);
            if ((rc = sqlite3_step(s)) != SQLITE_DONE) return (void)(sql_failed(r, rc), rollback());
            // Session fields are filled only after a successful commit. No tokens are issued, and
            // the existing ones keep working because the uid is unchanged.
            if (!commit(r)) return;
            r.session.uid = uid;
            r.session.email = email;
            r.session.anonymous = false;
        });
}

void SqliteStore::send_password_reset(const std::string &email, CloudDone done) {
    run(std::move(done), [email](CloudResult &r) {
        // A badly formed address gets INVALID_ARGUMENT ahead of the unavailability error.
        if (!email_is_valid(email)) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "The email address is badly formatted");
        // The embedded store has no mail transport; saying the mail went out would be untrue.
        fail(r, CLOUD_UNAVAILABLE, "Password reset emails cannot be sent from this device's cloud store");
    });
}

void SqliteStore::refresh_session(const std::string &refresh_token, CloudDone done) {
    run(std::move(done), [this, refresh_token](CloudResult &r) {
        // An empty token is refused before hashing or opening a transaction.
        if (refresh_token.empty()) return (void)fail(r, CLOUD_UNAUTHENTICATED, "Not signed in");
        unsigned char hash[32];
        token_hash(refresh_token, hash);
        // Lookup and issue share one transaction, so the token cannot vanish between them.
        if (!begin(r)) return;
        sqlite3_stmt *s = statement("SELECT uid, expires FROM tokens WHERE hash = ? AND kind = 2");
        if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
        sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        // Short-circuit: the expiry is read only when a row came back. Cases: no row and a
        // malformed text gives "damaged"; no row but well formed, or a row past expiry, gives
        // "expired"; any other rc is an SQL error.
        if (rc != SQLITE_ROW || sqlite3_column_double(s, 1) <= now()) {
            // Only a token that was given once can have ended.
            if (rc == SQLITE_DONE && !refresh_token_is_whole(refresh_token))
                fail(r, CLOUD_INVALID_ARGUMENT, "The sign-in is damaged");
            else if (rc == SQLITE_ROW || rc == SQLITE_DONE) fail(r, CLOUD_UNAUTHENTICATED, "The sign-in has expired");
            else sql_failed(r, rc);
            return rollback();
        }
        std::string uid = (const char *)sqlite3_column_text(s, 0);
        // Passing the token back makes issue_session reuse it and add only a new ID token.
        if (!issue_session(r, uid, refresh_token)) return rollback();
        commit(r);
    });
}

void SqliteStore::sign_out(const std::string &refresh_token, CloudDone done) {
    run(std::move(done), [this, refresh_token](CloudResult &r) {
        unsigned char family[32];
        token_hash(refresh_token, family);
        // One statement removes the refresh row (its family is its own hash) and every ID and REST
        // token issued under it. An unknown token removes no rows and is not an error.
        sqlite3_stmt *s = statement("DELETE FROM tokens WHERE family = ?");
        if (!s) return (void)sql_failed(r, SQLITE_ERROR);
        sqlite3_bind_blob(s, 1, family, 32, SQLITE_TRANSIENT);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) sql_failed(r, rc);
    });
}

// Everything the account owns goes with it: its record, name, ledgers (and the likes they gave),
// purchases, payouts, score entries (and the player counts they made), backup, bug reports,
// games, the server's records of what it was paid, and its tokens.
bool SqliteStore::delete_user_data(CloudResult &r, const std::string &uid) {
    // The caller owns the returned tree. It is freed on both the error path and after the loop.
    cJSON *ledgers = read_node("ledgers/" + uid);
    for (const cJSON *game = ledgers ? ledgers->child : nullptr; game; game = game->next) {
        int64_t count;
        CloudResult scratch;
        // For each valid game id whose ledger has an "up" entry, lowers counts/<game>/up by 1. A
        // CLOUD_INSUFFICIENT result is passed over; any other error ends the deletion. scratch
        // keeps passed-over errors out of r.
        if (exists(child_of(game, "up")) && game->string && library_is_game_id(game->string) &&
            !apply_add(scratch, "", std::string("counts/") + game->string + "/up", -1, &count) &&
            scratch.error != CLOUD_INSUFFICIENT) {
            cJSON_Delete(ledgers);
            return fail(r, scratch.error, scratch.message.c_str());
        }
    }
    cJSON_Delete(ledgers);
    // score/all/<game>/<level>/<uid>: uids are letters and digits, so LIKE sees no wildcard.
    std::vector<std::string> boards;
    // '0' is the character after '/', so the range is exactly the parents starting "score/all/"
    // and an index can serve it. LIKE then keeps those ending "/<uid>".
    sqlite3_stmt *s = statement("SELECT DISTINCT parent FROM nodes WHERE parent >= 'score/all/' AND"
                                " parent < 'score/all0' AND parent LIKE '%/' || ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) boards.push_back((const char *)sqlite3_column_text(s, 0));
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    for (const std::string &entry : boards) {
        // SQLite's LIKE ignores ASCII case, so the exact last_key test is needed. The depth of 5
        // (score, all, game, level, uid) rejects other shapes.
        if (last_key(entry) != uid || split_path(entry).size() != 5) continue;
        // Example: entry "score/all/g1/3/abc" gives board "score/all/g1/3" and the count path
        // "scores/all/g1/3".
        std::string board = parent_of(entry);
        if (!delete_node(r, entry)) return false;
        int64_t count;
        CloudResult scratch;
        if (!apply_add(scratch, "", "scores/all/" + board.substr(strlen("score/all/")), -1, &count) &&
            scratch.error != CLOUD_INSUFFICIENT)
            return fail(r, scratch.error, scratch.message.c_str());
    }
    // Removes the four subtrees keyed directly by the uid.
    for (const char *root : {"users/", "ledgers/", "buys/", "pays/"})
        if (!delete_node(r, root + uid)) return false;
    if (!release_names(r, uid)) return false;
    s = statement("DELETE FROM files WHERE path = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    // The account's backup file.
    bind_text(s, 1, "dbs/" + uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    // Its bug reports (bugs/<game>/<uid>; a uid holds no LIKE wildcard), and its games: their files
    // go, and each id stays taken by no one, so no other account can publish under it.
    s = statement("DELETE FROM files WHERE path LIKE 'bugs/%/' || ?1 AND path >= 'bugs/' AND path < 'bugs0'");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    std::vector<std::string> games;
    s = statement("SELECT game FROM creators WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) games.push_back((const char *)sqlite3_column_text(s, 0));
    if (rc != SQLITE_DONE) return sql_failed(r, rc);
    s = statement("DELETE FROM files WHERE path IN (?1, ?2, ?3, ?4)");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    for (const std::string &game : games) {
        // Reset before rebinding, so the one prepared delete serves every game.
        sqlite3_reset(s);
        bind_text(s, 1, "games/" + game);
        bind_text(s, 2, "games4review/" + game);
        bind_text(s, 3, "images/" + game + ".webp");
        bind_text(s, 4, "images4review/" + game + ".webp");
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    s = statement("UPDATE creators SET uid = '' WHERE uid = ?");
    if (!s) return sql_failed(r, SQLITE_ERROR);
    bind_text(s, 1, uid);
    if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    const char *const deletes[] = {"DELETE FROM grants WHERE uid = ?", "DELETE FROM battles WHERE uid = ?",
                                   "DELETE FROM reviews WHERE uid = ?",
                                   "DELETE FROM tokens WHERE uid = ?", "DELETE FROM accounts WHERE uid = ?"};
    for (const char *sql : deletes) {
        s = statement(sql);
        if (!s) return sql_failed(r, SQLITE_ERROR);
        bind_text(s, 1, uid);
        if ((rc = sqlite3_step(s)) != SQLITE_DONE) return sql_failed(r, rc);
    }
    return true;
}

void SqliteStore::delete_account(const std::string &id_token, const std::string &email_in, const std::string &password,
                                 CloudDone done) {
    struct Account {
        std::string uid, email, hash;
    };
    auto account = std::make_shared<Account>();
    std::string email = ascii_lower(email_in);
    run_hashing(std::move(done),
        [this, id_token, email, account](CloudResult &r) {
            // Both an ID token and the account's own e-mail and password are required.
            if (!authenticate(r, id_token, &account->uid)) return false;
            if (!sign_in_allowed(r, email)) return false;
            if (!account_secret(r, account->uid, &account->email, &account->hash)) return false;
            // An empty hash marks an anonymous account, which this path refuses. The stored e-mail
            // must equal the lowercased one given.
            if (account->hash.empty() || account->email != email)
                return fail(r, CLOUD_DENIED, "The email does not belong to the signed-in account");
            return take_hash_turn(r, account->uid);
        },
        [this, account, password](CloudResult &r) { check_password(r, account->hash, password); },
        [this, email, account](CloudResult &r) {
            hashing_accounts_.erase(account->uid);
            // Wrong passwords here count toward the same limiter as sign-ins.
            note_sign_in(email, r.error == CLOUD_WRONG_PASSWORD);
            if (r.error || !begin(r)) return;
            // All deletions share one transaction; any failure rolls every one of them back.
            if (!delete_user_data(r, account->uid)) return rollback();
            // Reports which account went, only once the commit succeeded.
            if (commit(r)) r.session.uid = account->uid;
        });
}

// ---------------------------------------------------------------------------------------------
// Tokens for the REST server

void SqliteStore::rest_token(const std::string &id_token, CloudDone done) {
    run(std::move(done), [this, id_token](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        std::string token = new_token();
        unsigned char hash[32];
        token_hash(token, hash);
        // The ID token's family: signing out ends both.
        unsigned char family[32];
        // family first holds the ID token's hash as a lookup key, then is overwritten with that
        // row's stored family.
        token_hash(id_token, family);
        sqlite3_stmt *f = statement("SELECT family FROM tokens WHERE hash = ?");
        if (!f) return (void)sql_failed(r, SQLITE_ERROR);
        sqlite3_bind_blob(f, 1, family, 32, SQLITE_TRANSIENT);
        int found = sqlite3_step(f);
        // A row gone since authenticate, or a family blob not 32 bytes long, reads as not signed
        // in.
        if (found != SQLITE_ROW || sqlite3_column_bytes(f, 0) != 32)
            return (void)(found == SQLITE_ROW || found == SQLITE_DONE ? fail(r, CLOUD_UNAUTHENTICATED, "Not signed in")
                                                                      : sql_failed(r, found));
        memcpy(family, sqlite3_column_blob(f, 0), 32);
        sqlite3_reset(f);
        // A REST token lives as long as an ID token.
        double issued = now(), expires = issued + options_.id_token_seconds;
        if (!begin(r)) return;
        sqlite3_stmt *s = statement("INSERT INTO tokens(hash, uid, kind, family, expires) VALUES(?, ?, ?, ?, ?)");
        if (!s) return (void)(sql_failed(r, SQLITE_ERROR), rollback());
        sqlite3_bind_blob(s, 1, hash, 32, SQLITE_TRANSIENT);
        bind_text(s, 2, uid);
        sqlite3_bind_int(s, 3, TOKEN_REST);
        sqlite3_bind_blob(s, 4, family, 32, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 5, expires);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return (void)(sql_failed(r, rc), rollback());
        // Keeps at most 3 live REST tokens per session family.
        if (!retire_tokens(r, uid, family, TOKEN_REST, hash)) return rollback();
        if (!commit(r)) return;
        // The token text is returned only here, after the commit; only its hash is kept.
        r.value = cJSON_CreateObject();
        cJSON_AddStringToObject(r.value, "token", token.c_str());
        cJSON_AddNumberToObject(r.value, "issued", issued);
        cJSON_AddNumberToObject(r.value, "expires", expires);
    });
}

void SqliteStore::verify_rest_token(const std::string &token, CloudDone done) {
    run(std::move(done), [this, token](CloudResult &r) {
        std::string uid;
        // Passing TOKEN_REST means an ID token is refused here as unknown. Success only fills
        // r.session.uid.
        if (authenticate(r, token, &uid, TOKEN_REST)) r.session.uid = uid;
    });
}
