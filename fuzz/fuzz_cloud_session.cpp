// The cloud session file in the documents folder (the refresh token kept between runs; a player
// can edit it): only the token the store issued signs anyone in. A line the store does not know
// leaves the game signed out with the file kept aside whole; a file that is no line of printable
// text is damage, kept aside whole too, and a new account (never the issued one) takes its place.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "online/cloudstore.h"
#include "online/firebase.h"
#include "world/db.h"

static std::string folder, session_file, issued, issued_uid;

static CloudStoreOptions options() {
    CloudStoreOptions o;
    o.database_path = folder + "/cloud.sqlite";
    o.fast_password_hash = true;
    return o;
}

static void pump() {
    for (int i = 0; i < 100; i++) {
        firebase_store()->flush();
        if (firebase_drain() == 0) return;
    }
    abort();  // the cloud never went quiet
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/blorvex-fuzz-session-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) abort();
    folder = dir;
    session_file = folder + "/cloud_session";
    msgbox_reset();
    ios_set_documents_folder(dir);
    db_open();
    firebase_start(cloudstore_open_sqlite(options()));
    pump();
    firebase_sign_in_anonymously();
    pump();
    if (!user_id) abort();
    issued_uid = user_id;
    size_t length = 0;
    char *saved = (char *)util_read_file(session_file.c_str(), &length);
    if (!saved || !length) abort();
    issued.assign(saved, length);
    free(saved);
    return 0;
}

// What the game saves: one line of printable text, never empty.
static bool one_printable_line(const std::string &text) {
    if (text.empty() || text.size() > 4096) return false;
    for (unsigned char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

static void expect_kept_aside(const std::string &text) {
    std::string aside = session_file + ".old1";
    size_t length = 0;
    char *kept = (char *)util_read_file(aside.c_str(), &length);
    bool same = kept && std::string(kept, length) == text;
    free(kept);
    if (!same) abort();
    util_remove_file(aside.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    // Now and then the real token, whole or with the fuzzer's bytes around it.
    if (size && data[0] == 0xFF) text = issued + text.substr(1);
    if (!util_write_file(session_file.c_str(), text.data(), text.size())) abort();
    // Each input is a new run of the game: nobody is known before the store answers.
    free(user_id);
    user_id = nullptr;
    firebase_start(cloudstore_open_sqlite(options()));
    pump();

    if (text == issued) {
        if (!user_id || issued_uid != user_id) abort();
    } else if (!one_printable_line(text)) {
        if (user_id && issued_uid == user_id) abort();
        expect_kept_aside(text);
    } else {
        // A line the store does not know: nobody is signed in.
        if (user_id || firebase_id_token()[0] || util_file_exists(session_file.c_str())) abort();
        expect_kept_aside(text);
    }
    msgbox_hide();
    return 0;
}
