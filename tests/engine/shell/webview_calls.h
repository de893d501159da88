// What messages of the HTML screens caused, for the bridge tests: the sounds queued in the mixer
// and the account requests that reached the cloud store (a recording store of its own behind the
// real cloud glue). What a message changed in the game the tests read from the game's own state.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_probe.h"
#include "engine/shell/ios.h"
#include "online/cloudstore.h"
#include "online/firebase.h"

// "name e-mail|password" of every account request the store received.
inline std::vector<std::string> account_requests;

// Signs in anonymously at once and records the account requests; a request with the password
// "wrong" is refused at once, as the cloud refuses it; everything else never answers.
class AccountRecordingStore : public CloudStore {
public:
    void sign_in_anonymously(CloudDone done) override {
        auto result = std::make_unique<CloudResult>();
        result->session.uid = "u1";
        result->session.id_token = "token";
        result->session.refresh_token = "refresh";
        complete(done, std::move(result));
    }
    void sign_in_email(const std::string &e, const std::string &p, CloudDone done) override {
        account_requests.push_back("sign_in_email " + e + "|" + p);
        refuse_wrong(p, done);
    }
    void link_email(const std::string &, const std::string &e, const std::string &p, CloudDone done) override {
        account_requests.push_back("link_email " + e + "|" + p);
        refuse_wrong(p, done);
    }
    void send_password_reset(const std::string &e, CloudDone) override {
        account_requests.push_back("send_password_reset " + e);
    }
    void delete_account(const std::string &, const std::string &e, const std::string &p, CloudDone done) override {
        account_requests.push_back("delete_account " + e + "|" + p);
        refuse_wrong(p, done);
    }
    void refresh_session(const std::string &, CloudDone) override {}
    void sign_out(const std::string &, CloudDone) override {}
    void get(const std::string &, const std::string &, CloudDone) override {}
    void set(const std::string &, const std::string &, const cJSON *, CloudDone) override {}
    void transact(const std::string &, const std::string &, CloudTransaction, CloudDone) override {}
    void add(const std::string &, const std::string &, int64_t, CloudDone) override {}
    void query(const std::string &, const std::string &, const CloudQuery &, CloudDone) override {}
    void call(const std::string &, const std::string &, const cJSON *, CloudDone) override {}
    void upload(const std::string &, const std::string &, const std::string &, const std::string &,
                CloudDone) override {}
    void download(const std::string &, const std::string &, const std::string &, CloudDone) override {}
    void fetch_config(CloudDone) override {}
    void log_event(const std::string &, const cJSON *) override {}
    void set_user_property(const std::string &, const std::string &) override {}
    void flush() override {}

  private:
    void refuse_wrong(const std::string &password, CloudDone done) {
        if (password != "wrong") return;
        auto result = std::make_unique<CloudResult>();
        result->error = CLOUD_WRONG_PASSWORD;
        result->message = "The password is wrong";
        complete(done, std::move(result));
    }
};

// The cloud glue over the recording store, signed in anonymously (creating an account and
// deleting one need a signed-in user); sounds go to the mixer's queue.
inline void webview_calls_start(const char *documents) {
    ios_set_documents_folder(documents);
    audio_probe_start();
    firebase_start(std::make_unique<AccountRecordingStore>());
    firebase_sign_in_anonymously();
    firebase_drain();
    account_requests.clear();
}

inline void webview_calls_stop() {
    firebase_start(nullptr);
    audio_probe_stop();
}

inline void calls_clear() {
    audio_probe_mix();
    account_requests.clear();
}

// The calls since calls_clear, as "sound N", then the account requests: within each group in
// order.
inline std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const AudioCommand &play : audio_probe_plays()) out.push_back("sound " + std::to_string(play.sound));
    out.insert(out.end(), account_requests.begin(), account_requests.end());
    return out;
}

inline std::string joined(const std::vector<std::string> &list) {
    std::string s;
    for (const std::string &item : list) s += "[" + item + "]";
    return s;
}
