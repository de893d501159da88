// The server functions, by name: whatever pays, counts or checks more than one record.
#include <cjson/cJSON.h>

#include "online/cloudstore_sqlite.h"

// Authenticates the caller, looks the name up in the fixed table of server functions and runs the
// match inside its own transaction, all within the work passed to run with done.
void SqliteStore::call(const std::string &id_token, const std::string &name, const cJSON *args, CloudDone done) {
    if (value_too_deep(args))
        return run(std::move(done), [](CloudResult &r) { fail(r, CLOUD_INVALID_ARGUMENT, "The arguments are nested too deep"); });
    // The work holds its own deep copy of the arguments, deleted by cJSON_Delete when the last
    // shared_ptr holder goes; null arguments stay null.
    auto owned = std::shared_ptr<cJSON>(args ? cJSON_Duplicate(args, 1) : nullptr, cJSON_Delete);
    run(std::move(done), [this, id_token, name, owned](CloudResult &r) {
        std::string uid;
        if (!authenticate(r, id_token, &uid)) return;
        // The functions read their arguments by name.
        if (value_repeats_a_key(owned.get())) return (void)fail(r, CLOUD_INVALID_ARGUMENT, "A key of the arguments is repeated");
        using Function = bool (SqliteStore::*)(CloudResult &, const std::string &, const cJSON *);
        // Names match exactly; a name not in the table gets CLOUD_NOT_FOUND before any transaction
        // begins.
        static const std::pair<const char *, Function> functions[] = {
            {"spend_gems", &SqliteStore::spend_gems},
            {"claim_daily_reward", &SqliteStore::claim_daily_reward},
            {"claim_daily_bonus", &SqliteStore::claim_daily_bonus},
            {"collect_payouts", &SqliteStore::collect_payouts},
            {"claim_name", &SqliteStore::claim_name},
            {"count_play", &SqliteStore::count_play},
            {"start_battle", &SqliteStore::start_battle},
            {"claim_battle_prize", &SqliteStore::claim_battle_prize},
            {"end_battle_wait", &SqliteStore::end_battle_wait},
            {"skip_battle", &SqliteStore::skip_battle},
            {"approve_game", &SqliteStore::approve_game},
        };
        Function function = nullptr;
        for (const auto &entry : functions)
            if (name == entry.first) function = entry.second;
        if (!function) return (void)fail(r, CLOUD_NOT_FOUND, "No such server function");
        // Each function is one transaction: it commits whole or changes nothing.
        if (!begin_as(r, uid)) return;
        // A failing function's writes are rolled back and any value it had built is freed, so the
        // caller gets only the error set in r.
        if (!(this->*function)(r, uid, owned.get())) {
            rollback();
            cJSON_Delete(r.value);
            r.value = nullptr;
            return;
        }
        // A failed commit drops the value too, since the changes it reports did not land.
        if (!commit(r)) {
            cJSON_Delete(r.value);
            r.value = nullptr;
        }
    });
}
