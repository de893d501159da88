// A cloud store in a fresh folder, a stepped clock, calls run to completion, and a store that
// forwards to another while counting calls and failing the ones a test picks.
#pragma once
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/render/thumb.h"
#include "engine/util.h"
#include "online/cloudstore.h"

// One clock shared by every translation unit; tests step it directly, and test_options hands
// cloud_test_clock to each store, so a store opened later reads the same stepped time.
inline double cloud_test_now = 1000000;
inline double cloud_test_clock() { return cloud_test_now; }

// What a finished call left, kept after its result is gone.
struct Outcome {
    // -1 means the completion has not run yet; waiting loops compare against it, so a real error
    // code must never be -1.
    int error = -1;
    std::string message;
    // Owns a deep copy made with cJSON_Duplicate and freed with cJSON_Delete, so the tree outlives
    // the CloudResult it came from.
    std::shared_ptr<cJSON> value;
    CloudSession session;

    const cJSON *get() const { return value.get(); }
    std::string json() const {
        // An absent value prints as "null", the same text the store's JSON would give for a
        // deleted node.
        if (!value) return "null";
        char *text = cJSON_PrintUnformatted(value.get());
        std::string out = text;
        cJSON_free(text);
        return out;
    }
};

// The completion keeps only a raw pointer, so the Outcome must stay alive until the store delivers
// the completion, normally through flush then drain.
inline CloudDone keep(Outcome *out) {
    return [out](CloudResult &r) {
        out->error = r.error;
        out->message = r.message;
        out->session = r.session;
        // The recursive duplicate copies every child; reset with a null pointer leaves the Outcome
        // empty when the call returned no value.
        out->value.reset(r.value ? cJSON_Duplicate(r.value, 1) : nullptr, cJSON_Delete);
    };
}

inline std::shared_ptr<cJSON> json(const char *text) {
    cJSON *value = cJSON_Parse(text);
    // A parse failure is a nonfatal test failure that names the text, and the caller still
    // receives an empty pointer.
    EXPECT_NE(value, nullptr) << text;
    return std::shared_ptr<cJSON>(value, cJSON_Delete);
}

inline std::string make_temp_folder() {
    char pattern[64];
    // Uses /dev/shm when this process can write it, else /tmp; mkdtemp replaces the six X's in
    // place, and the longest result fits the 64 bytes.
    snprintf(pattern, sizeof pattern, "%s/blorvex-cloud-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    // The failure is only recorded, and the pattern is still returned, so later steps fail on
    // their own.
    if (!mkdtemp(pattern)) ADD_FAILURE() << "no temporary folder";
    return pattern;
}

inline void remove_folder(const std::string &folder) {
    // The folder is quoted for the shell, which holds only while the path has no single quote, as
    // names from make_temp_folder do not.
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
}

inline CloudStoreOptions test_options(const std::string &folder) {
    CloudStoreOptions options;
    // Each file sits in the test's own folder, so TearDown's removal takes every file a store
    // made.
    options.database_path = folder + "/cloud.sqlite";
    options.analytics_path = folder + "/analytics.jsonl";
    options.config_path = folder + "/config.json";
    options.config_override_path = folder + "/config_override.json";
    options.clock = cloud_test_clock;
    options.fast_password_hash = true;
    return options;
}

// Writes rows the way the server's own jobs would (lists, counts, bans, payouts).
inline void server_sql(const std::string &database, const std::string &sql) {
    sqlite3 *db = nullptr;
    // ASSERT inside a void helper returns from this function only; the calling test goes on.
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock a live store holds, instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// One number read straight from the database, past the store's rules.
inline long long server_count(const std::string &database, const std::string &sql) {
    sqlite3 *db = nullptr;
    // -1 is the answer when the open fails or the query yields no row.
    long long n = -1;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return n;
    sqlite3_stmt *s = nullptr;
    // Reads column 0 of the first row only; any later rows are ignored.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    else
        ADD_FAILURE() << sqlite3_errmsg(db) << " " << sql;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// Forwards every call; counts them by name and fails those named in `fail_with`.
class ForwardingStore : public CloudStore {
public:
    explicit ForwardingStore(std::unique_ptr<CloudStore> inner) : inner_(std::move(inner)) {}
    // Counted per name before any injected failure, so a failed call still counts; logging, flush
    // and drain are never counted.
    std::map<std::string, int> calls;
    std::map<std::string, int> fail_with;  // call name -> CloudError

    CloudStore *inner() { return inner_.get(); }

    void sign_in_anonymously(CloudDone done) override {
        if (intercept("sign_in_anonymously", done)) return;
        inner_->sign_in_anonymously(done);
    }
    void sign_in_email(const std::string &e, const std::string &p, CloudDone done) override {
        if (intercept("sign_in_email", done)) return;
        inner_->sign_in_email(e, p, done);
    }
    void link_email(const std::string &t, const std::string &e, const std::string &p, CloudDone done) override {
        if (intercept("link_email", done)) return;
        inner_->link_email(t, e, p, done);
    }
    void send_password_reset(const std::string &e, CloudDone done) override {
        if (intercept("send_password_reset", done)) return;
        inner_->send_password_reset(e, done);
    }
    void refresh_session(const std::string &t, CloudDone done) override {
        if (intercept("refresh_session", done)) return;
        inner_->refresh_session(t, done);
    }
    void sign_out(const std::string &t, CloudDone done) override {
        if (intercept("sign_out", done)) return;
        inner_->sign_out(t, done);
    }
    void delete_account(const std::string &t, const std::string &e, const std::string &p, CloudDone done) override {
        if (intercept("delete_account", done)) return;
        inner_->delete_account(t, e, p, done);
    }
    void rest_token(const std::string &t, CloudDone done) override {
        if (intercept("rest_token", done)) return;
        inner_->rest_token(t, done);
    }
    void verify_rest_token(const std::string &t, CloudDone done) override {
        if (intercept("verify_rest_token", done)) return;
        inner_->verify_rest_token(t, done);
    }
    void server_time(CloudDone done) override {
        if (intercept("server_time", done)) return;
        inner_->server_time(done);
    }
    void get(const std::string &t, const std::string &path, CloudDone done) override {
        if (intercept("get", done)) return;
        inner_->get(t, path, done);
    }
    void set(const std::string &t, const std::string &path, const cJSON *v, CloudDone done) override {
        if (intercept("set", done)) return;
        inner_->set(t, path, v, done);
    }
    void transact(const std::string &t, const std::string &path, CloudTransaction step, CloudDone done) override {
        if (intercept("transact", done)) return;
        inner_->transact(t, path, step, done);
    }
    void add(const std::string &t, const std::string &path, int64_t delta, CloudDone done) override {
        if (intercept("add", done)) return;
        inner_->add(t, path, delta, done);
    }
    void query(const std::string &t, const std::string &path, const CloudQuery &q, CloudDone done) override {
        if (intercept("query", done)) return;
        inner_->query(t, path, q, done);
    }
    void call(const std::string &t, const std::string &name, const cJSON *args, CloudDone done) override {
        if (intercept("call", done)) return;
        inner_->call(t, name, args, done);
    }
    void upload(const std::string &t, const std::string &remote, const std::string &local, const std::string &uid,
                CloudDone done) override {
        if (intercept("upload", done)) return;
        inner_->upload(t, remote, local, uid, done);
    }
    void download(const std::string &t, const std::string &remote, const std::string &local, CloudDone done) override {
        if (intercept("download", done)) return;
        inner_->download(t, remote, local, done);
    }
    void fetch_config(CloudDone done) override {
        if (intercept("fetch_config", done)) return;
        inner_->fetch_config(done);
    }
    // Analytics calls go straight through: they take no completion, so they cannot be counted or
    // failed here.
    void log_event(const std::string &name, const cJSON *params) override { inner_->log_event(name, params); }
    void set_user_property(const std::string &name, const std::string &value) override {
        inner_->set_user_property(name, value);
    }
    // The sum covers completions delivered by the inner store plus this store's own queue, which
    // holds the injected failures that intercept completes.
    int drain() override { return inner_->drain() + CloudStore::drain(); }
    void flush() override { inner_->flush(); }
    bool damaged() const override { return inner_->damaged(); }

private:
    std::unique_ptr<CloudStore> inner_;

    // Counts the call, then either returns false so the caller forwards it, or completes done with
    // the injected error so the inner store never sees the call.
    bool intercept(const char *name, CloudDone &done) {
        calls[name]++;
        auto failing = fail_with.find(name);
        if (failing == fail_with.end()) return false;
        auto result = std::make_unique<CloudResult>();
        result->error = failing->second;
        result->message = "Injected failure";
        // The result goes to this store's own completion queue, so the failure reaches the caller
        // on drain like a real one.
        complete(done, std::move(result));
        return true;
    }
};

// Reads a path at once through a store of the test's own, so the game's queued completions stay
// queued; the value as compact JSON ("null" when absent), or "error N".
inline std::string cloud_read_now(CloudStore *store, const std::string &id_token, const std::string &path) {
    Outcome out;
    // The order matters: flush lets the queued call finish, then drain runs its completion, so out
    // is filled before it is read.
    store->get(id_token, path, keep(&out));
    store->flush();
    store->drain();
    // For example, a CLOUD_DENIED read returns "error " followed by that constant's value, not the
    // JSON text.
    if (out.error != CLOUD_OK) return "error " + std::to_string(out.error);
    return out.json();
}

// A thumbnail file as the game writes it: a 256 x 256 WebP picture of one grey, then its trailer.
inline void write_thumbnail_file(const std::string &path, uint8_t grey) {
    // Every byte, alpha included, is set to grey, giving THUMB_SIZE × THUMB_SIZE pixels of four
    // bytes each.
    std::vector<uint8_t> rgba((size_t)THUMB_SIZE * THUMB_SIZE * 4, grey);
    size_t image_length = 0, length = 0;
    uint8_t *image = thumb_encode_image(rgba.data(), 80, &image_length);
    uint8_t *bytes = thumb_build_file(image, image_length, "Title", "Author", &length);
    // util_write_file is expected to return 1 on success; a failure names the path.
    EXPECT_EQ(util_write_file(path.c_str(), bytes, length), 1) << path;
    // Both encoder buffers are released with free after the write, whatever its outcome.
    free(image);
    free(bytes);
}
