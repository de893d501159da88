// The embedded cloud store: accounts and tokens, the JSON tree, ordered queries, transactions
// racing from two connections, files, and every rule tried by a hostile caller.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <functional>

#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cloud_fixture.h"
#include "file_faults.h"
#include "sqlite_faults.h"
#include "engine/util.h"
#include "online/cloudstore_sqlite.h"
#include "menus/daily.h"
#include "online/battle.h"
#include "world/leveltable.h"
#include "world/score_game_fixture.h"

class CloudStoreTest : public ::testing::Test {
protected:
    std::string folder;
    std::unique_ptr<CloudStore> store;

    void SetUp() override {
        cloud_test_now = 1000000;
        folder = make_temp_folder();
        store = cloudstore_open_sqlite(test_options(folder));
        ASSERT_NE(store, nullptr);
    }
    void TearDown() override {
        store.reset();
        remove_folder(folder);
    }

    template <class Start> Outcome run(Start start) {
        Outcome out;
        start(keep(&out));
        store->flush();
        store->drain();
        return out;
    }
    CloudSession anonymous() {
        Outcome out = run([&](CloudDone d) { store->sign_in_anonymously(d); });
        EXPECT_EQ(out.error, CLOUD_OK);
        return out.session;
    }
    Outcome get(const CloudSession &s, const std::string &path) {
        return run([&](CloudDone d) { store->get(s.id_token, path, d); });
    }
    Outcome set(const CloudSession &s, const std::string &path, const char *value) {
        auto v = value ? json(value) : nullptr;
        return run([&](CloudDone d) { store->set(s.id_token, path, v.get(), d); });
    }
    Outcome add(const CloudSession &s, const std::string &path, int64_t delta) {
        return run([&](CloudDone d) { store->add(s.id_token, path, delta, d); });
    }
    Outcome query(const CloudSession &s, const std::string &path, const CloudQuery &q) {
        return run([&](CloudDone d) { store->query(s.id_token, path, q, d); });
    }
    Outcome call(const CloudSession &s, const char *name, const char *args) {
        auto a = args ? json(args) : nullptr;
        return run([&](CloudDone d) { store->call(s.id_token, name, a.get(), d); });
    }
    Outcome claim_name(const CloudSession &s, const std::string &name) {
        return call(s, "claim_name", ("{\"name\":\"" + name + "\"}").c_str());
    }
    void give_gold(const CloudSession &s, int gold) {
        server_sql(db(), "INSERT OR REPLACE INTO nodes(parent, key, kind, num) VALUES('users/" + s.uid + "', 'gold', 1, " +
                             std::to_string(gold) + ");");
    }
    Outcome upload(const CloudSession &s, const std::string &remote, const std::string &local) {
        return run([&](CloudDone d) { store->upload(s.id_token, remote, local, s.uid, d); });
    }
    // The creator sends a game of `levels` levels that each score points for review, as the game
    // does; with `approved` a moderator approves it.
    void publish(const CloudSession &creator, const std::string &game, int levels, bool approved = true) {
        std::vector<ScoreGameEntry> entries(levels, ScoreGameEntry{BLOCK_KIND_LEVEL, {CATALOG_SET_SCORE_ID}, {}});
        std::string path = folder + "/published-" + game;
        ASSERT_TRUE(write_score_game(path, entries));
        ASSERT_EQ(upload(creator, "games4review/" + game, path).error, CLOUD_OK);
        if (!approved) return;
        if (reviewer.uid.empty()) reviewer = moderator();
        else reviewer = run([&](CloudDone d) { store->refresh_session(reviewer.refresh_token, d); }).session;
        ASSERT_EQ(approve(reviewer, game).error, CLOUD_OK);
    }
    CloudSession reviewer;
    // An account the server made a moderator.
    CloudSession moderator() {
        CloudSession m = anonymous();
        server_sql(db(), "INSERT INTO nodes(parent, key, kind) VALUES('mods', '" + m.uid + "', 4);");
        return m;
    }
    // An approval of the copies for review as the moderator downloads them just before, as the
    // game's review does.
    Outcome approve(const CloudSession &s, const std::string &game) {
        download(s, "games4review/" + game);
        download(s, "images4review/" + game + ".webp");
        return approve_as_is(s, game);
    }
    Outcome approve_as_is(const CloudSession &s, const std::string &game) {
        return call(s, "approve_game", ("{\"game\":\"" + game + "\"}").c_str());
    }
    Outcome download(const CloudSession &s, const std::string &remote) {
        return run([&](CloudDone d) { store->download(s.id_token, remote, folder + "/downloaded", d); });
    }
    std::string thumbnail_file(const std::string &name, uint8_t grey) {
        std::string path = folder + "/" + name;
        write_thumbnail_file(path, grey);
        return path;
    }
    std::string db() const { return folder + "/cloud.sqlite"; }
    // The SQL that fills a board with `count` other players' entries {s: i, n: "player<i>", t: 1}.
    static std::string board_rows(const std::string &board, int count) {
        std::string rows;
        for (int i = 0; i < count; i++)
            rows += util_format("%s('%s/P%05d', 's', 2, %d, NULL),('%s/P%05d', 'n', 3, NULL, 'player%d'),"
                                "('%s/P%05d', 't', 1, 1, NULL)", i ? "," : "", board.c_str(), i, i, board.c_str(), i, i,
                                board.c_str(), i);
        return "INSERT INTO nodes(parent, key, kind, num, text) VALUES" + rows + ";";
    }
    std::string file(const std::string &name, const std::string &bytes) {
        std::string path = folder + "/" + name;
        EXPECT_EQ(util_write_file(path.c_str(), bytes.data(), bytes.size()), 1);
        return path;
    }
};

TEST_F(CloudStoreTest, TokensAreCheckedOnEveryCallAndExpire) {
    CloudSession s = anonymous();
    EXPECT_EQ(s.uid.size(), 28u);
    EXPECT_TRUE(s.anonymous);
    publish(s, "0123456789ABCDEF", 1);
    const std::string mark = "ledgers/" + s.uid + "/0123456789ABCDEF/up";
    ASSERT_EQ(set(s, mark, "5").error, CLOUD_OK);

    CloudSession forged = s;
    forged.id_token = s.refresh_token;  // a refresh token is no ID token
    EXPECT_EQ(get(forged, mark).error, CLOUD_UNAUTHENTICATED);
    forged.id_token = "";
    EXPECT_EQ(get(forged, mark).error, CLOUD_UNAUTHENTICATED);

    cloud_test_now += 3601;  // past the ID token's hour
    EXPECT_EQ(get(s, mark).error, CLOUD_UNAUTHENTICATED);
    EXPECT_EQ(set(s, mark, "6").error, CLOUD_UNAUTHENTICATED);
    Outcome refreshed = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); });
    ASSERT_EQ(refreshed.error, CLOUD_OK);
    EXPECT_EQ(refreshed.session.uid, s.uid);
    EXPECT_EQ(get(refreshed.session, mark).json(), "5");

    // Signing out ends the refresh token and every ID token drawn from it.
    EXPECT_EQ(run([&](CloudDone d) { store->sign_out(s.refresh_token, d); }).error, CLOUD_OK);
    EXPECT_EQ(get(refreshed.session, mark).error, CLOUD_UNAUTHENTICATED);
    EXPECT_EQ(run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); }).error, CLOUD_UNAUTHENTICATED);
}

// A refresh token kept on the device and damaged there (a bit flipped, cut short) is told apart from
// one the store no longer knows, so the game tells the player which. One from an earlier build, 32
// random bytes alone, still signs in.
TEST_F(CloudStoreTest, ADamagedRefreshTokenIsToldApartFromAnEndedOne) {
    CloudSession s = anonymous();
    auto refreshed = [&](const std::string &token) { return run([&](CloudDone d) { store->refresh_session(token, d); }); };
    // A letter's case: still made of the characters a token is made of.
    std::string flipped = s.refresh_token;
    flipped[flipped.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 2)] ^= 0x20;
    const std::string damaged[] = {flipped, s.refresh_token.substr(0, s.refresh_token.size() - 1),
                                   s.refresh_token.substr(1), s.refresh_token + "A"};
    for (const std::string &token : damaged) {
        Outcome out = refreshed(token);
        EXPECT_EQ(out.error, CLOUD_INVALID_ARGUMENT) << token;
        EXPECT_EQ(out.message, "The sign-in is damaged") << token;
    }
    unsigned char random[32], hash[32];
    randombytes_buf(random, sizeof random);
    char earlier[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(earlier, sizeof earlier, random, sizeof random, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    EXPECT_EQ(refreshed(earlier).error, CLOUD_UNAUTHENTICATED) << "not known: it may have ended";
    crypto_generichash(hash, sizeof hash, (const unsigned char *)earlier, strlen(earlier), nullptr, 0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    server_sql(db(), util_format("INSERT INTO tokens(hash, uid, kind, family, expires) VALUES(X'%s', '%s', 2, X'%s', 1e300)",
                                 hex, s.uid.c_str(), hex));
    Outcome out = refreshed(earlier);
    EXPECT_EQ(out.error, CLOUD_OK) << out.message;
    EXPECT_EQ(out.session.uid, s.uid);
    EXPECT_EQ(refreshed(s.refresh_token).session.uid, s.uid);
}

// Renewals keep a few live tokens a session: each retires the ones before it after a minute's
// grace (calls made just before it still pass), and past the newest three they go at once, so a
// session renewed hundreds of times holds the rows of one renewed twice. REST tokens alike; the
// account's other session keeps its own.
TEST_F(CloudStoreTest, RenewalsKeepAFewTokensASession) {
    CloudSession s = anonymous();
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(s.id_token, "ren@example.com", "renewals", d); }).error, CLOUD_OK);
    Outcome other = run([&](CloudDone d) { store->sign_in_email("ren@example.com", "renewals", d); });
    ASSERT_EQ(other.error, CLOUD_OK);
    std::vector<std::string> ids = {s.id_token}, rests;
    for (int i = 0; i < 300; i++) {
        Outcome renewed = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); });
        ASSERT_EQ(renewed.error, CLOUD_OK);
        ids.push_back(renewed.session.id_token);
        Outcome rest = run([&](CloudDone d) { store->rest_token(ids.back(), d); });
        ASSERT_EQ(rest.error, CLOUD_OK);
        rests.push_back(cJSON_GetObjectItemCaseSensitive(rest.get(), "token")->valuestring);
    }
    auto rows = [&](int kind) {
        return server_count(db(), util_format("SELECT count(*) FROM tokens WHERE uid = '%s' AND kind = %d", s.uid.c_str(), kind));
    };
    EXPECT_EQ(rows(1), 3 + 1) << "ID tokens: three of the renewed session, one of the other";
    EXPECT_EQ(rows(2), 2) << "refresh tokens, one a session";
    EXPECT_EQ(rows(3), 3) << "REST tokens";

    auto opens = [&](const std::string &token) {
        CloudSession caller = s;
        caller.id_token = token;
        return get(caller, "users/" + s.uid).error;
    };
    auto verifies = [&](const std::string &token) {
        return run([&](CloudDone d) { store->verify_rest_token(token, d); }).error;
    };
    size_t last = ids.size() - 1;
    EXPECT_EQ(opens(ids[last]), CLOUD_OK);
    EXPECT_EQ(opens(ids[last - 1]), CLOUD_OK) << "the one before, within its grace";
    EXPECT_EQ(opens(ids[last - 3]), CLOUD_UNAUTHENTICATED) << "past the newest three";
    EXPECT_EQ(verifies(rests[last - 1]), CLOUD_OK);
    EXPECT_EQ(verifies(rests[last - 2]), CLOUD_OK);
    EXPECT_EQ(verifies(rests[last - 4]), CLOUD_UNAUTHENTICATED);
    cloud_test_now += 61;
    EXPECT_EQ(opens(ids[last - 1]), CLOUD_UNAUTHENTICATED) << "its grace over";
    EXPECT_EQ(verifies(rests[last - 2]), CLOUD_UNAUTHENTICATED);
    EXPECT_EQ(opens(ids[last]), CLOUD_OK);
    EXPECT_EQ(verifies(rests[last - 1]), CLOUD_OK);
    EXPECT_EQ(opens(other.session.id_token), CLOUD_OK) << "the other session's";
}

TEST_F(CloudStoreTest, EmailAccountsLinkKeepTheUidAndStoreNoSecretInTheClear) {
    CloudSession a = anonymous();
    const char *password = "correct horse battery";
    EXPECT_EQ(run([&](CloudDone d) { store->link_email(a.id_token, "Ann@Example.com", "short", d); }).error,
              CLOUD_WEAK_PASSWORD);
    Outcome linked = run([&](CloudDone d) { store->link_email(a.id_token, "Ann@Example.com", password, d); });
    ASSERT_EQ(linked.error, CLOUD_OK);
    EXPECT_EQ(linked.session.uid, a.uid);
    EXPECT_FALSE(linked.session.anonymous);

    // Another account cannot take the address, and stays as it was.
    CloudSession b = anonymous();
    EXPECT_EQ(run([&](CloudDone d) { store->link_email(b.id_token, "ann@example.com", "anything else", d); }).error,
              CLOUD_EMAIL_IN_USE);
    EXPECT_EQ(run([&](CloudDone d) { store->link_email(b.id_token, "not-an-email", password, d); }).error,
              CLOUD_INVALID_ARGUMENT);

    EXPECT_EQ(run([&](CloudDone d) { store->sign_in_email("ann@example.com", "wrong one", d); }).error,
              CLOUD_WRONG_PASSWORD);
    EXPECT_EQ(run([&](CloudDone d) { store->sign_in_email("bob@example.com", password, d); }).error, CLOUD_NOT_FOUND);
    Outcome in = run([&](CloudDone d) { store->sign_in_email("ANN@example.com", password, d); });
    ASSERT_EQ(in.error, CLOUD_OK);
    EXPECT_EQ(in.session.uid, a.uid);
    EXPECT_EQ(in.session.email, "ann@example.com");

    // No reset mail can leave this machine: said so, not reported as sent.
    EXPECT_EQ(run([&](CloudDone d) { store->send_password_reset("ann@example.com", d); }).error, CLOUD_UNAVAILABLE);

    store.reset();  // everything on disk
    size_t length = 0;
    uint8_t *bytes = util_read_file(db().c_str(), &length);
    std::string all(bytes ? (const char *)bytes : "", length);
    free(bytes);
    std::string wal;
    if (uint8_t *w = util_read_file((db() + "-wal").c_str(), &length)) {
        wal.assign((const char *)w, length);
        free(w);
    }
    for (const std::string &secret : {std::string(password), in.session.id_token, in.session.refresh_token}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        EXPECT_EQ(wal.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(all.find("$argon2id$"), std::string::npos);
}

TEST_F(CloudStoreTest, SetNullEmptyObjectsAndLeavesReplaceWholeNodes) {
    CloudSession s = anonymous();
    publish(s, "0123456789ABCDEF", 1);
    publish(s, "FEDCBA9876543210", 1);
    std::string base = "ledgers/" + s.uid + "/0123456789ABCDEF", other = "ledgers/" + s.uid + "/FEDCBA9876543210";
    ASSERT_EQ(set(s, base, R"({"down":2,"report":1})").error, CLOUD_OK);
    EXPECT_EQ(get(s, base + "/down").json(), "2");
    EXPECT_EQ(get(s, base).json(), R"({"down":2,"report":1})");

    EXPECT_EQ(set(s, base + "/report", nullptr).error, CLOUD_OK);  // null deletes
    EXPECT_EQ(get(s, base).json(), R"({"down":2})");
    ASSERT_EQ(set(s, other, R"({"report":1})").error, CLOUD_OK);
    EXPECT_EQ(set(s, other, "{}").error, CLOUD_OK);  // an empty object is no object
    EXPECT_EQ(get(s, other).json(), "null");
    // A leaf on the way gives way to the object written under it.
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES('ledgers/" + s.uid + "', 'FEDCBA9876543210', 1, 7);");
    EXPECT_EQ(get(s, other).json(), "7");
    EXPECT_EQ(set(s, other + "/up", "3").error, CLOUD_OK);
    EXPECT_EQ(get(s, other).json(), R"({"up":3})");
    EXPECT_EQ(set(s, base + "/report", "9007199254740992").error, CLOUD_OK);
    EXPECT_EQ(cJSON_GetNumberValue(get(s, base + "/report").get()), 9007199254740992.0);
    EXPECT_EQ(set(s, base + "/report", "null").error, CLOUD_OK);

    // Malformed paths and keys change nothing.
    for (const char *bad : {"/x", "x//y", "x/./y", "a.b", "a#", "a$", "a[1]"})
        EXPECT_EQ(set(s, base + "/" + bad, "1").error, CLOUD_INVALID_ARGUMENT) << bad;
    EXPECT_NE(set(s, base, R"({"a/b":1})").error, CLOUD_OK);
    EXPECT_NE(set(s, base, R"({"up":1,"bad.key":2})").error, CLOUD_OK);
    EXPECT_EQ(get(s, base).json(), R"({"down":2})");
}

TEST_F(CloudStoreTest, OrderedQueriesByValueChildAndKey) {
    CloudSession s = anonymous();
    // The list the server fills: values with ties; the order is value, then key.
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES"
                     "('picks/ino','a',2,1.5),('picks/ino','b',1,3),('picks/ino','c',1,3),('picks/ino','d',1,3),"
                     "('picks/ino','e',2,7.25),('picks/ino','f',1,-2);"
                     "INSERT INTO nodes(parent, key, kind, text) VALUES('picks/ino','t',3,'text has no order');");
    auto keys = [](const Outcome &o) {
        std::string out;
        for (const cJSON *c = o.get() ? o.get()->child : nullptr; c; c = c->next) out += c->string;
        return out;
    };
    struct Case {
        const char *name;
        CloudQuery q;
        const char *expected;
    };
    auto q = [](auto setup) {
        CloudQuery query;
        setup(query);
        return query;
    };
    std::vector<Case> cases = {
        {"all ascending", q([](CloudQuery &) {}), "fabcde"},
        {"last 2", q([](CloudQuery &x) { x.limit_last = 2; }), "de"},
        {"first 2", q([](CloudQuery &x) { x.limit_first = 2; }), "fa"},
        {"start at 3", q([](CloudQuery &x) { x.has_start = true, x.start = 3; }), "bcde"},
        {"end at 3", q([](CloudQuery &x) { x.has_end = true, x.end = 3; }), "fabcd"},
        {"end at 3 key c", q([](CloudQuery &x) { x.has_end = true, x.end = 3, x.end_key = "c"; }), "fabc"},
        {"end before 3 key c, last 2",
         q([](CloudQuery &x) { x.has_end = true, x.end = 3, x.end_key = "c", x.end_before = true, x.limit_last = 2; }), "ab"},
        {"start at 3 key c", q([](CloudQuery &x) { x.has_start = true, x.start = 3, x.start_key = "c"; }), "cde"},
        {"between", q([](CloudQuery &x) { x.has_start = true, x.start = 0, x.has_end = true, x.end = 3, x.limit_first = 2; }), "ab"},
        {"empty range", q([](CloudQuery &x) { x.has_start = true, x.start = 8; }), ""},
        {"by key, last 3", q([](CloudQuery &x) { x.order = CloudQuery::BY_KEY, x.limit_last = 3; }), "eft"},
    };
    for (const Case &c : cases) {
        Outcome out = query(s, "picks/ino", c.q);
        EXPECT_EQ(out.error, CLOUD_OK) << c.name;
        EXPECT_EQ(keys(out), c.expected) << c.name;
    }
    Outcome values = query(s, "picks/ino", q([](CloudQuery &x) { x.limit_last = 1; }));
    EXPECT_EQ(values.json(), R"({"e":7.25})");
    CloudQuery both;
    both.limit_first = 1, both.limit_last = 1;
    EXPECT_EQ(query(s, "picks/ino", both).error, CLOUD_INVALID_ARGUMENT);

    // Ordered by a child: a leaderboard's entries by "s", whole entries delivered.
    std::string level = "score/all/g/0";
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES('" + level + "/" + s.uid + "','s',1,20);"
                     "INSERT INTO nodes(parent, key, kind, text) VALUES('" + level + "/" + s.uid + "','n',3,'me');"
                     "INSERT INTO nodes(parent, key, kind, num) VALUES"
                     "('score/all/g/0/u1','s',1,10),('score/all/g/0/u2','s',1,30),('score/all/g/0/u2/deep','s',1,1);");
    CloudQuery top;
    top.order = CloudQuery::BY_CHILD, top.child = "s", top.limit_last = 2;
    Outcome best = query(s, level, top);
    EXPECT_EQ(best.json(), "{\"" + s.uid + R"(":{"n":"me","s":20},"u2":{"s":30,"deep":{"s":1}}})");
}

// A node's children by key, leaves and objects alike, in byte order of their keys (some sort
// below '/'), a page at a time from either end and within key bounds.
TEST_F(CloudStoreTest, ChildrenByKeyComeInKeyOrderFromEitherEnd) {
    CloudSession s = anonymous();
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES"
                     "('n','a',1,1),('n','a b',1,2),('n','c',1,3),"
                     "('n/a!','v',1,4),('n/b/deep','x',1,5),('n/b!','v',1,6),('n/z','v',1,7),('n/\xC3\xA9','v',1,8),"
                     "('n0','q',1,9),('m/x','v',1,10);");
    const std::vector<std::string> all = {"a", "a b", "a!", "b", "b!", "c", "z", "\xC3\xA9"};
    struct Case {
        const char *name;
        const char *start, *end;  // null: no bound
        bool end_before;
        int first, last;
    };
    const Case cases[] = {
        {"all", nullptr, nullptr, false, 0, 0},         {"first 3", nullptr, nullptr, false, 3, 0},
        {"last 3", nullptr, nullptr, false, 0, 3},      {"from a! first 2", "a!", nullptr, false, 2, 0},
        {"to b! last 2", nullptr, "b!", false, 0, 2},   {"before b! last 2", nullptr, "b!", true, 0, 2},
        {"from a  (absent)", "a ", nullptr, false, 0, 0}, {"to c", nullptr, "c", false, 0, 0},
        {"from b to z last 9", "b", "z", false, 0, 9},  {"from d to a", "d", "a", false, 0, 0},
    };
    for (const Case &c : cases) {
        CloudQuery q;
        q.order = CloudQuery::BY_KEY;
        q.has_start = c.start != nullptr, q.start_key = c.start ? c.start : "";
        q.has_end = c.end != nullptr, q.end_key = c.end ? c.end : "", q.end_before = c.end_before;
        q.limit_first = c.first, q.limit_last = c.last;
        std::vector<std::string> expected;
        for (const std::string &k : all)
            if ((!c.start || k >= c.start) && (!c.end || (c.end_before ? k < c.end : k <= c.end))) expected.push_back(k);
        if (c.first && (int)expected.size() > c.first) expected.resize(c.first);
        if (c.last && (int)expected.size() > c.last) expected.erase(expected.begin(), expected.end() - c.last);
        Outcome out = query(s, "n", q);
        ASSERT_EQ(out.error, CLOUD_OK) << c.name;
        std::vector<std::string> got;
        for (const cJSON *child = out.get() ? out.get()->child : nullptr; child; child = child->next) got.push_back(child->string);
        EXPECT_EQ(got, expected) << c.name;
    }
}

TEST_F(CloudStoreTest, TransactionsFromTwoConnectionsRacingLoseNothing) {
    CloudSession s = anonymous();
    auto other = cloudstore_open_sqlite(test_options(folder));  // a second process on the same file
    ASSERT_NE(other, nullptr);
    publish(s, "0123456789ABCDEF", 1);
    std::string counter = "ledgers/" + s.uid + "/0123456789ABCDEF/report";
    give_gold(s, 1000);
    const int rounds = 150;
    auto increment = [](const cJSON *current, cJSON **next) {
        *next = cJSON_CreateNumber((cJSON_IsNumber(current) ? current->valuedouble : 0) + 1);
        return 1;
    };
    int failures = 0;
    auto spend = json(R"({"gems":1})");
    auto hammer = [&](CloudStore *target) {
        for (int i = 0; i < rounds; i++) {
            target->transact(s.id_token, counter, increment, [&failures](CloudResult &r) { failures += r.error != 0; });
            target->call(s.id_token, "spend_gems", spend.get(), [&failures](CloudResult &r) { failures += r.error != 0; });
        }
        target->flush();
    };
    std::thread one(hammer, store.get());
    std::thread two(hammer, other.get());
    one.join();
    two.join();
    store->drain();
    other->drain();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(get(s, counter).json(), std::to_string(2 * rounds));
    EXPECT_EQ(get(s, "users/" + s.uid + "/gold").json(), std::to_string(1000 - 2 * rounds));

    // A handler that gives up leaves the value alone.
    Outcome aborted = run([&](CloudDone d) {
        store->transact(s.id_token, counter, [](const cJSON *, cJSON **) { return 0; }, d);
    });
    EXPECT_EQ(aborted.error, CLOUD_ABORTED);
    EXPECT_EQ(get(s, counter).json(), std::to_string(2 * rounds));
}

TEST_F(CloudStoreTest, HostileCallersAreRefusedAndChangeNothing) {
    CloudSession alice = anonymous(), mallory = anonymous();
    ASSERT_EQ(claim_name(alice, "Alice").error, CLOUD_OK);
    publish(alice, "0123456789ABCDEF", 1);
    give_gold(alice, 50);
    ASSERT_EQ(set(alice, "ledgers/" + alice.uid + "/0123456789ABCDEF/up", "1").error, CLOUD_OK);
    std::string before = get(alice, "users/" + alice.uid).json();
    ASSERT_EQ(before, R"({"gold":50,"nick":"Alice"})");

    std::string claim_as_mallory = "\"" + mallory.uid + "\"";
    struct Attempt {
        const char *what;
        Outcome out;
        int expected;
    };
    std::vector<Attempt> attempts = {
        {"read another user's record", get(mallory, "users/" + alice.uid), CLOUD_DENIED},
        {"read all users", get(mallory, "users"), CLOUD_DENIED},
        {"write another user's nick", set(mallory, "users/" + alice.uid + "/nick", "\"Mal\""), CLOUD_DENIED},
        {"write another user's ledger", set(mallory, "ledgers/" + alice.uid + "/0123456789ABCDEF/up", nullptr), CLOUD_DENIED},
        {"take a claimed name", set(mallory, "names/alice", claim_as_mallory.c_str()), CLOUD_DENIED},
        {"take a claimed name by the server function", claim_name(mallory, "ALICE"), CLOUD_DENIED},
        {"release another's name", set(mallory, "names/alice", nullptr), CLOUD_DENIED},
        {"claim a name for another", set(mallory, "names/free", ("\"" + alice.uid + "\"").c_str()), CLOUD_DENIED},
        {"claim a name not in lower case", set(mallory, "names/Mal", claim_as_mallory.c_str()), CLOUD_DENIED},
        {"nick without its name", set(mallory, "users/" + mallory.uid + "/nick", "\"Alice\""), CLOUD_DENIED},
        {"own nick without the server function", set(mallory, "users/" + mallory.uid + "/nick", "\"Mal\""), CLOUD_DENIED},
        {"set own gold", set(mallory, "users/" + mallory.uid + "/gold", "1000000"), CLOUD_DENIED},
        {"set own record whole", set(mallory, "users/" + mallory.uid, R"({"gold":5})"), CLOUD_DENIED},
        {"add to another's gold", add(mallory, "users/" + alice.uid + "/gold", -50), CLOUD_DENIED},
        {"add to own gold", add(mallory, "users/" + mallory.uid + "/gold", 50), CLOUD_DENIED},
        {"spend more than held", call(alice, "spend_gems", R"({"gems":51})"), CLOUD_INSUFFICIENT},
        {"spend a negative amount", call(mallory, "spend_gems", R"({"gems":-50})"), CLOUD_INVALID_ARGUMENT},
        {"fill own payouts", set(mallory, "pays/" + mallory.uid + "/g", R"({"pay":100})"), CLOUD_DENIED},
        {"write a game list", set(mallory, "picks/ino/0123456789ABCDEF", "99"), CLOUD_DENIED},
        {"set a like count", set(mallory, "counts/0123456789ABCDEF/up", "1000"), CLOUD_DENIED},
        {"count plays backwards", add(mallory, "counts/0123456789ABCDEF/play", -5), CLOUD_DENIED},
        {"count a million plays", add(mallory, "counts/0123456789ABCDEF/play", 1000000), CLOUD_DENIED},
        {"ban someone", set(mallory, "bans/" + alice.uid, "\"no\""), CLOUD_DENIED},
        {"another's score entry", set(mallory, "score/all/0123456789ABCDEF/0/" + alice.uid, R"({"s":1})"), CLOUD_DENIED},
        {"a ledger under a lower-case id", set(mallory, "ledgers/" + mallory.uid + "/0123456789abcdef/up", "1"), CLOUD_DENIED},
        {"a purchase mark of its own", set(mallory, "ledgers/" + mallory.uid + "/0123456789ABCDEF/buy", "1"), CLOUD_DENIED},
    };
    for (const Attempt &a : attempts) EXPECT_EQ(a.out.error, a.expected) << a.what;

    EXPECT_EQ(get(alice, "users/" + alice.uid).json(), before);
    EXPECT_EQ(get(alice, "names/alice").json(), "\"" + alice.uid + "\"");
    EXPECT_EQ(get(alice, "names/free").json(), "null");
    EXPECT_EQ(get(alice, "ledgers/" + alice.uid + "/0123456789ABCDEF").json(), R"({"up":1})");
    EXPECT_EQ(get(alice, "counts/0123456789ABCDEF").json(), R"({"up":1})");  // counted once, by the like
    EXPECT_EQ(get(alice, "picks/ino").json(), "null");

    // Moving to a new name releases the old one for others.
    ASSERT_EQ(claim_name(alice, "Ally").error, CLOUD_OK);
    EXPECT_EQ(get(alice, "names/alice").json(), "null");
    EXPECT_EQ(get(alice, "users/" + alice.uid + "/nick").json(), "\"Ally\"");
    EXPECT_EQ(claim_name(mallory, "alice").error, CLOUD_OK);

    // Taking back the like takes back its count, and never below zero.
    ASSERT_EQ(set(alice, "ledgers/" + alice.uid + "/0123456789ABCDEF/up", nullptr).error, CLOUD_OK);
    EXPECT_EQ(get(alice, "counts/0123456789ABCDEF/up").json(), "0");
}

// An account likes a game or dislikes it, never both: the one given takes the other back in the
// same transaction, with the like's count, and a record holding both is refused. A ledger of an
// earlier build holding both is put right mark by mark.
TEST_F(CloudStoreTest, ALikeAndADislikeTakeEachOtherBack) {
    CloudSession s = anonymous();
    const std::string game = "0123456789ABCDEF", ledger = "ledgers/" + s.uid + "/" + game, likes = "counts/" + game + "/up";
    publish(s, game.c_str(), 1);
    struct Step {
        const char *path, *value;  // value null: taken back
        int error;
        const char *ledger, *likes;
    };
    const Step steps[] = {
        {"/up", "1", CLOUD_OK, R"({"up":1})", "1"},
        {"/down", "2", CLOUD_OK, R"({"down":2})", "0"},
        {"/up", "3", CLOUD_OK, R"({"up":3})", "1"},
        {"/report", "4", CLOUD_OK, R"({"report":4,"up":3})", "1"},
        {"", R"({"up":5,"down":5})", CLOUD_DENIED, R"({"report":4,"up":3})", "1"},
        {"/down", nullptr, CLOUD_OK, R"({"report":4,"up":3})", "1"},
        {"/down", "6", CLOUD_OK, R"({"down":6,"report":4})", "0"},
    };
    for (const Step &st : steps) {
        EXPECT_EQ(set(s, ledger + st.path, st.value).error, st.error) << st.path << " " << (st.value ? st.value : "null");
        EXPECT_EQ(get(s, ledger).json(), st.ledger) << st.path << " " << (st.value ? st.value : "null");
        EXPECT_EQ(get(s, likes).json(), st.likes) << st.path << " " << (st.value ? st.value : "null");
    }
    // Both, as an earlier build could leave them: the like taken back leaves the dislike.
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES('" + ledger + "', 'up', 1, 7);"
                     "UPDATE nodes SET num = 1 WHERE parent = 'counts/" + game + "' AND key = 'up';");
    ASSERT_EQ(get(s, ledger).json(), R"({"down":6,"report":4,"up":7})");
    EXPECT_EQ(set(s, ledger + "/up", nullptr).error, CLOUD_OK);
    EXPECT_EQ(get(s, ledger).json(), R"({"down":6,"report":4})");
    EXPECT_EQ(get(s, likes).json(), "0");
}

// Leaderboard entries: written whole, by their owner, under the nickname it claimed, with a best
// a level can have; a level's player count grows by one addition per new player.
TEST_F(CloudStoreTest, ScoreEntriesAndPlayerCountsFollowTheBoardRules) {
    CloudSession zed = anonymous(), mallory = anonymous();
    ASSERT_EQ(claim_name(zed, "Zed").error, CLOUD_OK);
    ASSERT_EQ(claim_name(mallory, "Mal").error, CLOUD_OK);
    std::string level = "score/all/0123456789ABCDEF/3", count = "scores/all/0123456789ABCDEF/3";
    std::string mine = level + "/" + zed.uid;
    // No entry or count for a game that was never published.
    EXPECT_EQ(set(zed, mine, R"({"s":5,"n":"Zed","t":1})").error, CLOUD_DENIED);
    EXPECT_EQ(add(zed, count, 1).error, CLOUD_DENIED);
    publish(mallory, "0123456789ABCDEF", 4);

    struct Attempt {
        const char *what;
        std::string path;
        const char *value;
    };
    std::vector<Attempt> refused = {
        {"another's entry", level + "/" + mallory.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"another's nickname", mine, R"({"s":5,"n":"Mal","t":1})"},
        {"a name never claimed", mine, R"({"s":5,"n":"Nobody","t":1})"},
        {"the nickname in another case", mine, R"({"s":5,"n":"ZED","t":1})"},
        {"a negative best", mine, R"({"s":-1,"n":"Zed","t":1})"},
        {"a best beyond single precision", mine, R"({"s":1e39,"n":"Zed","t":1})"},
        {"a best no level allows", mine, R"({"s":3e38,"n":"Zed","t":1})"},
        {"a game id in lower case", "score/all/0123456789abcdef/3/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a best that is text", mine, R"({"s":"5","n":"Zed","t":1})"},
        {"no time", mine, R"({"s":5,"n":"Zed"})"},
        {"a field more", mine, R"({"s":5,"n":"Zed","t":1,"x":1})"},
        {"a part of the entry", mine + "/s", "5"},
        {"a level past the last", "score/all/0123456789ABCDEF/100/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a level key with a leading zero", "score/all/0123456789ABCDEF/03/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a level key that is no number", "score/all/0123456789ABCDEF/x/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a count set outright", count, "1000"},
        {"a time before 1970", mine, R"({"s":5,"n":"Zed","t":-9e18})"},
        {"a time past 32 bits", mine, R"({"s":5,"n":"Zed","t":4294967296})"},
    };
    for (const Attempt &a : refused) EXPECT_EQ(set(zed, a.path, a.value).error, CLOUD_DENIED) << a.what;
    EXPECT_EQ(add(zed, count, 2).error, CLOUD_DENIED) << "counting twice at once";
    EXPECT_EQ(get(zed, level).json(), "null");

    // A new player is counted once, then writes its entry; counting again is refused.
    Outcome counted = add(zed, count, 1);
    ASSERT_EQ(counted.error, CLOUD_OK);
    EXPECT_EQ(counted.json(), "1");
    ASSERT_EQ(set(zed, mine, R"({"s":12.5,"n":"Zed","t":100})").error, CLOUD_OK);
    EXPECT_EQ(add(zed, count, 1).error, CLOUD_DENIED);
    EXPECT_EQ(set(zed, mine, nullptr).error, CLOUD_DENIED) << "an entry stays once counted";
    ASSERT_EQ(set(zed, mine, R"({"s":0,"n":"Zed","t":101})").error, CLOUD_OK) << "zero is a best";
    EXPECT_EQ(add(mallory, count, 1).json(), "2");
    EXPECT_EQ(get(zed, count).json(), "2");
    EXPECT_EQ(get(zed, mine).json(), R"({"n":"Zed","s":0,"t":101})");
}

// A second account drives the same interface as a hostile client: every way to mint gems, squat
// names, inflate counts, post impossible scores, store huge values, touch another's records, use a
// stale or foreign token, or act while banned is refused, while the honest paths beside them pass.
TEST_F(CloudStoreTest, ASecondAccountsHostileCallsAreRefusedAndHonestPathsSucceed) {
    CloudSession alice = anonymous(), mallory = anonymous(), banned = anonymous(), player = anonymous();
    ASSERT_EQ(claim_name(alice, "Alice").error, CLOUD_OK);
    ASSERT_EQ(claim_name(mallory, "Mal").error, CLOUD_OK);
    ASSERT_EQ(claim_name(banned, "Ban").error, CLOUD_OK);
    const std::string game = "0123456789ABCDEF", own = "FEDCBA9876543210", banned_game = "00000000000000B1";
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('bans', '" + banned.uid + "', 3, 'cheating');");
    const size_t IMAGE_LIMIT = 1 << 20;  // a thumbnail's bound
    std::string small = thumbnail_file("small", 90), big = file("big", std::string(IMAGE_LIMIT + 1, 'x'));
    std::string no_picture = file("no_picture", std::string(IMAGE_LIMIT, 'x'));
    // Alice's game: level 0 scores points, level 1 is a fastest time, level 2 sets no score.
    const uint16_t SET = CATALOG_SET_SCORE_ID;
    std::string published = folder + "/published";
    ASSERT_TRUE(write_score_game(published, {{BLOCK_KIND_LEVEL, {SET}, {}}, {BLOCK_KIND_LEVEL, {SET}, {{0, 4}}},
                                             {BLOCK_KIND_LEVEL, {1}, {}}}));
    CloudSession mod = moderator(), banned_mod = moderator();
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('bans', '" + banned_mod.uid + "', 3, 'abuse');");
    // A built-in game's id someone took before ids were reserved: sent for review, and approved,
    // a game whose levels score.
    const std::string quest = quest_game_ids[0], daily = daily_table[0].game, other_quest = quest_game_ids[1];
    std::string squatted;
    {
        size_t n = 0;
        uint8_t *bytes = util_read_file(published.c_str(), &n);
        ASSERT_NE(bytes, nullptr);
        for (size_t i = 0; i < n; i++) squatted += util_format("%02X", bytes[i]);
        free(bytes);
    }
    server_sql(db(), "INSERT INTO files(path, data, owner, updated) VALUES('games/" + quest + "', X'" + squatted + "', '" +
                         mallory.uid + "', 0), ('games4review/" + quest + "', X'00', '" + mallory.uid + "', 0);"
                         "INSERT INTO creators(game, uid) VALUES('" + quest + "', '" + mallory.uid + "');");
    ASSERT_EQ(upload(alice, "games4review/" + game, published).error, CLOUD_OK);
    ASSERT_EQ(approve(mod, game).error, CLOUD_OK);
    std::string megabytes(5 << 20, 'x');
    const std::string review = "00000000000000A5";
    std::string junk = file("junk", std::string(16, 'J')), unscored = folder + "/unscored";
    ASSERT_TRUE(write_score_game(unscored, {{BLOCK_KIND_LEVEL, {1}, {}}, {BLOCK_KIND_LEVEL, {SET}, {{0, 4}}}}));

    char date[16];
    util_format_date(date, cloud_test_now);
    std::string today(date, 8);
    util_format_date(date, cloud_test_now + 3 * 86400);
    std::string later(date, 8);
    util_format_date(date, cloud_test_now - 86400);
    std::string yesterday(date, 8);
    util_format_date(date, cloud_test_now + 86400);
    std::string tomorrow(date, 8);
    const DailyRow &row = daily_rows[daily_day_index(today.c_str())];
    int worth = -1, listed = 0;
    for (int k = 0; k < 3; k++)
        if (row.gems[k] != -1 && listed++ == 0) worth = row.gems[k];
    ASSERT_GT(worth, 0);
    auto reward = [](const std::string &day, int challenge) {
        return R"({"day":")" + day + R"(","challenge":)" + std::to_string(challenge) + "}";
    };
    auto entry = [](double best, const char *name) {
        return std::string(R"({"s":)") + util_format("%.17g", best) + R"(,"n":")" + name + R"(","t":1})";
    };
    give_gold(mallory, 25);
    std::string board = "score/all/" + game + "/", players = "scores/all/" + game + "/";
    Outcome rest = run([&](CloudDone d) { store->rest_token(mallory.id_token, d); });
    ASSERT_EQ(rest.error, CLOUD_OK);
    CloudSession as_rest = mallory;
    as_rest.id_token = cJSON_GetObjectItemCaseSensitive(rest.get(), "token")->valuestring;
    const char *fight = battle_games[0].id;  // scores 15 to 1,100
    auto battle = [](int slot, const char *id, double target, int win, int loss) -> std::string {
        return util_format(R"({"slot":%i,"game":"%s","target":%g,"win":%i,"loss":%i})", slot, id, target, win, loss);
    };
    std::string many = "{";
    for (int i = 0; i < 100; i++) many += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\":1";
    many += "}";

    struct Call {
        const char *what;
        std::function<Outcome()> make;
        int expected;
    };
    const int OK = CLOUD_OK, DENIED = CLOUD_DENIED, INVALID = CLOUD_INVALID_ARGUMENT, UNAUTH = CLOUD_UNAUTHENTICATED;
    std::vector<Call> calls = {
        // Minting gems
        {"add to its own balance", [&] { return add(mallory, "users/" + mallory.uid + "/gold", 1000); }, DENIED},
        {"set its own balance", [&] { return set(mallory, "users/" + mallory.uid + "/gold", "1000"); }, DENIED},
        {"earn today's first challenge (honest)", [&] { return call(mallory, "claim_daily_reward", reward(today, 0).c_str()); }, OK},
        {"the same challenge again", [&] { return call(mallory, "claim_daily_reward", reward(today, 0).c_str()); }, DENIED},
        {"a challenge the day lacks", [&] { return call(mallory, "claim_daily_reward", reward(today, 3).c_str()); }, DENIED},
        {"a challenge of a day to come", [&] { return call(mallory, "claim_daily_reward", reward(later, 0).c_str()); }, DENIED},
        {"a challenge of yesterday", [&] { return call(mallory, "claim_daily_reward", reward(yesterday, 0).c_str()); }, DENIED},
        {"a challenge of tomorrow", [&] { return call(mallory, "claim_daily_reward", reward(tomorrow, 0).c_str()); }, DENIED},
        {"a streak bonus after one day", [&] { return call(mallory, "claim_daily_bonus", R"({"bonus":"ds"})"); }, DENIED},
        {"a bonus for 100 challenges after one", [&] { return call(mallory, "claim_daily_bonus", R"({"bonus":"dc"})"); }, DENIED},
        {"a bonus for 10 full days after none", [&] { return call(mallory, "claim_daily_bonus", R"({"bonus":"dh"})"); }, DENIED},
        {"a bonus of no kind", [&] { return call(mallory, "claim_daily_bonus", R"({"bonus":"xx"})"); }, DENIED},
        {"a negative spend", [&] { return call(mallory, "spend_gems", R"({"gems":-1000})"); }, INVALID},
        {"a purchase it never paid for", [&] { return set(mallory, "buys/" + mallory.uid + "/" + game + "/1", "5"); }, DENIED},
        {"a purchase paid in a game's shop (honest)", [&] { return call(mallory, "spend_gems", (R"({"gems":2,"game":")" + game + "\"}").c_str()); }, OK},
        {"a second one within the same second (honest)", [&] { return call(mallory, "spend_gems", (R"({"gems":1,"game":")" + game + "\"}").c_str()); }, OK},
        {"a purchase in a game never published (paid, no sale)", [&] { return call(mallory, "spend_gems", (R"({"gems":1,"game":")" + own + "\"}").c_str()); }, OK},
        {"a purchase in a game of no id", [&] { return call(mallory, "spend_gems", R"({"gems":1,"game":"0123456789abcdef"})"); }, INVALID},
        {"a purchase removed", [&] { return set(mallory, "buys/" + mallory.uid + "/" + game + "/" + std::to_string((long long)cloud_test_now), nullptr); }, DENIED},
        {"payouts never made", [&] { return set(mallory, "pays/" + mallory.uid + "/" + game, R"({"pay":999})"); }, DENIED},
        {"an unknown server function", [&] { return call(mallory, "grant_gems", R"({"gems":999})"); }, CLOUD_NOT_FOUND},
        // Battle prizes
        {"a prize of no battle", [&] { return call(mallory, "claim_battle_prize", R"({"slot":0,"score":50})"); }, DENIED},
        {"a battle in a game of no battle", [&] { return call(mallory, "start_battle", battle(0, game.c_str(), 40, 30, 5).c_str()); }, INVALID},
        {"a battle offering a thousand crowns, and 100 for a loss", [&] { return call(mallory, "start_battle", battle(0, fight, 40, 1000, 100).c_str()); }, OK},
        {"an easy battle in place of the open one", [&] { return call(mallory, "start_battle", battle(0, fight, 15, 1000, 100).c_str()); }, DENIED},
        {"a claim without a score", [&] { return call(mallory, "claim_battle_prize", R"({"slot":0})"); }, INVALID},
        {"a win by a score the game cannot give", [&] { return call(mallory, "claim_battle_prize", R"({"slot":0,"score":2000000})"); }, DENIED},
        {"a win by more than any finger taps", [&] { return call(mallory, "claim_battle_prize", R"({"slot":0,"score":5000})"); }, DENIED},
        {"the battle won, for the server's crowns (honest)", [&] { return call(mallory, "claim_battle_prize", R"({"slot":0,"score":40.04})"); }, OK},
        {"the same prize again", [&] { return call(mallory, "claim_battle_prize", R"({"slot":0,"score":40.04})"); }, DENIED},
        {"a battle lost (honest)", [&] { return call(mallory, "start_battle", battle(1, fight, 100, 30, 5).c_str()); }, OK},
        {"lost by a lower score, for the server's loss (honest)", [&] { return call(mallory, "claim_battle_prize", R"({"slot":1,"score":99.9})"); }, OK},
        {"an opponent under the game's least score", [&] { return call(mallory, "start_battle", battle(3, fight, 1, 30, 5).c_str()); }, INVALID},
        {"an opponent past the game's most", [&] { return call(mallory, "start_battle", battle(3, fight, 5000, 30, 5).c_str()); }, INVALID},
        {"alice's battle (honest)", [&] { return call(alice, "start_battle", battle(2, fight, 40, 30, 5).c_str()); }, OK},
        {"alice's prize claimed by another", [&] { return call(mallory, "claim_battle_prize", R"({"slot":2,"score":50})"); }, DENIED},
        // Crowns at will: a slot waits after its battle (600 s for 30 crowns), and its wait ends
        // only for the server's price
        {"a new battle at once in the slot just paid", [&] { return call(mallory, "start_battle", battle(0, fight, 40, 30, 5).c_str()); }, DENIED},
        {"the wait ended for nothing", [&] { return call(mallory, "end_battle_wait", R"({"slot":0,"price":0})"); }, DENIED},
        {"the wait ended for less than its price", [&] { return call(mallory, "end_battle_wait", R"({"slot":0,"price":-1})"); }, INVALID},
        {"the wait ended for its price (honest)", [&] { return call(mallory, "end_battle_wait", R"({"slot":0,"price":1})"); }, OK},
        {"a battle in the slot after paying (honest)", [&] { return call(mallory, "start_battle", battle(0, fight, 40, 30, 5).c_str()); }, OK},
        {"an opponent skipped in a game of no battle", [&] { return call(mallory, "skip_battle", (R"({"slot":4,"game":")" + game + "\"}").c_str()); }, INVALID},
        {"an opponent skipped for the server's price (honest)", [&] { return call(mallory, "skip_battle", (R"({"slot":4,"game":")" + std::string(fight) + "\"}").c_str()); }, OK},
        {"a battle at once in the skipped slot", [&] { return call(mallory, "start_battle", battle(4, fight, 40, 30, 5).c_str()); }, DENIED},
        {"a second skip of the waiting slot", [&] { return call(mallory, "skip_battle", (R"({"slot":4,"game":")" + std::string(fight) + "\"}").c_str()); }, DENIED},
        {"a wait ended in no slot", [&] { return call(mallory, "end_battle_wait", R"({"slot":8,"price":100})"); }, INVALID},
        {"crowns set outright", [&] { return set(mallory, "users/" + mallory.uid + "/crowns", "1000"); }, DENIED},
        // Squatting names
        {"a name another holds", [&] { return claim_name(mallory, "alice"); }, DENIED},
        {"a second name written directly", [&] { return set(mallory, "names/second", ("\"" + mallory.uid + "\"").c_str()); }, DENIED},
        {"a name longer than a nickname", [&] { return claim_name(mallory, "abcdefghijklmnopq"); }, INVALID},
        // Inflating counts
        {"a million plays at once", [&] { return add(mallory, "counts/" + game + "/play", 1000000); }, DENIED},
        {"a play (honest)", [&] { return call(mallory, "count_play", ("{\"game\":\"" + game + "\"}").c_str()); }, OK},
        {"the same play again", [&] { return call(mallory, "count_play", ("{\"game\":\"" + game + "\"}").c_str()); }, DENIED},
        {"a play of a lower-case id", [&] { return call(mallory, "count_play", R"({"game":"0123456789abcdef"})"); }, INVALID},
        {"counted as a player (honest)", [&] { return add(mallory, players + "0", 1); }, OK},
        {"counted as a player again before its entry", [&] { return add(mallory, players + "0", 1); }, DENIED},
        {"likes set outright", [&] { return set(mallory, "counts/" + game + "/up", "1000"); }, DENIED},
        // Impossible scores
        {"a best of 3e38", [&] { return set(mallory, board + "0/" + mallory.uid, entry(3e38, "Mal").c_str()); }, DENIED},
        {"a best past what Set Score takes", [&] { return set(mallory, board + "0/" + mallory.uid, entry(4294967296.0, "Mal").c_str()); }, DENIED},
        {"a best of two billion (honest)", [&] { return set(mallory, board + "0/" + mallory.uid, entry(2e9, "Mal").c_str()); }, OK},
        {"a 0 s time on a fastest-time board", [&] { return set(mallory, board + "1/" + mallory.uid, entry(0, "Mal").c_str()); }, DENIED},
        {"a time that is 0 in single precision", [&] { return set(mallory, board + "1/" + mallory.uid, entry(1e-46, "Mal").c_str()); }, DENIED},
        {"a score for a game never published", [&] { return set(mallory, "score/all/" + own + "/0/" + mallory.uid, entry(5, "Mal").c_str()); }, DENIED},
        {"a level of a game never published counted", [&] { return add(mallory, "scores/all/" + own + "/0", 1); }, DENIED},
        {"a time the level allows (honest)", [&] { return set(mallory, board + "1/" + mallory.uid, entry(3, "Mal").c_str()); }, OK},
        {"a score on a level that sets none", [&] { return set(mallory, board + "2/" + mallory.uid, entry(5, "Mal").c_str()); }, DENIED},
        {"a score on a level the game lacks", [&] { return set(mallory, board + "3/" + mallory.uid, entry(5, "Mal").c_str()); }, DENIED},
        // Huge values
        {"5 MB under its user record", [&] { return set(mallory, "users/" + mallory.uid + "/bio", ("\"" + megabytes + "\"").c_str()); }, DENIED},
        {"5 MB as its own entry", [&] { return set(mallory, board + "1/" + mallory.uid, ("\"" + megabytes + "\"").c_str()); }, INVALID},
        {"a long text as a like", [&] { return set(mallory, "ledgers/" + mallory.uid + "/" + game + "/up", ("\"" + std::string(300, 'x') + "\"").c_str()); }, INVALID},
        {"a hundred leaves at once", [&] { return set(mallory, "ledgers/" + mallory.uid + "/" + game, many.c_str()); }, INVALID},
        {"a thumbnail past its bound", [&] { return upload(mallory, "images4review/" + own + ".webp", big); }, INVALID},
        {"a megabyte that is no picture as a thumbnail", [&] { return upload(mallory, "images4review/" + own + ".webp", no_picture); }, INVALID},
        {"a trailer alone as a thumbnail", [&] { return upload(mallory, "images4review/" + own + ".webp", file("trailer", std::string("\0\0", 2))); }, INVALID},
        // Another's records
        {"alice publishes an update for review (honest)", [&] { return upload(alice, "games4review/" + game, published); }, OK},
        {"alice's image for review (honest)", [&] { return upload(alice, "images4review/" + game + ".webp", small); }, OK},
        {"over the creator's game", [&] { return upload(mallory, "games/" + game, small); }, DENIED},
        {"over the creator's image", [&] { return upload(mallory, "images/" + game + ".webp", small); }, DENIED},
        {"over the creator's copy for review", [&] { return upload(mallory, "games4review/" + game, small); }, DENIED},
        {"the creator writing the approved copy", [&] { return upload(alice, "games/" + game, small); }, DENIED},
        {"the creator writing the approved image", [&] { return upload(alice, "images/" + game + ".webp", small); }, DENIED},
        {"a new game straight to the approved copy", [&] { return upload(mallory, "games/" + own, small); }, DENIED},
        {"another's copy for review downloaded", [&] { return download(mallory, "games4review/" + game); }, DENIED},
        {"another's image for review downloaded", [&] { return download(mallory, "images4review/" + game + ".webp"); }, DENIED},
        {"the creator's copy for review downloaded (honest)", [&] { return download(alice, "games4review/" + game); }, OK},
        {"a moderator downloads a copy for review (honest)", [&] { return download(mod, "images4review/" + game + ".webp"); }, OK},
        {"an approval by a player", [&] { return approve(mallory, game); }, DENIED},
        {"an approval by the creator", [&] { return approve(alice, game); }, DENIED},
        {"made a moderator by itself", [&] { return set(mallory, "mods/" + mallory.uid, "true"); }, DENIED},
        {"a banned moderator's approval", [&] { return approve(banned_mod, game); }, DENIED},
        {"a moderator's approval (honest)", [&] { return approve(mod, game); }, OK},
        {"an approval of a game never sent for review", [&] { return approve(mod, own); }, CLOUD_NOT_FOUND},
        {"the approved copy downloaded by anyone (honest)", [&] { return download(mallory, "images/" + game + ".webp"); }, OK},
        // A game in review is no published game; an update in review changes nothing live
        {"alice sends a new game for review (honest)", [&] { return upload(alice, "games4review/" + review, published); }, OK},
        {"a score on a game in review", [&] { return set(mallory, "score/all/" + review + "/0/" + mallory.uid, entry(5, "Mal").c_str()); }, DENIED},
        {"counted as a player of a game in review", [&] { return add(mallory, "scores/all/" + review + "/0", 1); }, DENIED},
        {"a like of a game in review", [&] { return set(mallory, "ledgers/" + mallory.uid + "/" + review + "/up", "1"); }, DENIED},
        {"a play of a game in review", [&] { return call(mallory, "count_play", ("{\"game\":\"" + review + "\"}").c_str()); }, DENIED},
        {"gems spent in a game in review's shop (paid, no sale)", [&] { return call(mallory, "spend_gems", (R"({"gems":1,"game":")" + review + "\"}").c_str()); }, OK},
        {"16 bytes as a new game for review", [&] { return upload(mallory, "games4review/" + own, junk); }, INVALID},
        {"a bug report of a game in review it cannot download", [&] { return upload(mallory, "bugs/" + review + "/" + mallory.uid, small); }, DENIED},
        {"the creator's bug report of its game in review (honest)", [&] { return upload(alice, "bugs/" + review + "/" + alice.uid, small); }, OK},
        {"a moderator's bug report of a game in review (honest)", [&] { return upload(mod, "bugs/" + review + "/" + mod.uid, small); }, OK},
        // Built-in games' ids
        {"a quest game's id sent for review", [&] { return upload(mallory, "games4review/" + quest, published); }, DENIED},
        {"a battle game's picture sent for review", [&] { return upload(mallory, "images4review/" + std::string(battle_games[0].id) + ".webp", small); }, DENIED},
        {"a daily game's id sent for review", [&] { return upload(mallory, "games4review/" + daily, published); }, DENIED},
        {"a built-in game's id taken before, approved", [&] { return approve(mod, quest); }, DENIED},
        {"gems spent in the built-in game taken before (paid, no sale)", [&] { return call(mallory, "spend_gems", (R"({"gems":1,"game":")" + quest + "\"}").c_str()); }, OK},
        // Built-in games are games the store knows: marks and plays count as on a published game,
        // and the account that took an id before is no creator of it
        {"a like of a quest game (honest)", [&] { return set(player, "ledgers/" + player.uid + "/" + other_quest + "/up", "1"); }, OK},
        {"the same like again, counted once (honest)", [&] { return set(player, "ledgers/" + player.uid + "/" + other_quest + "/up", "2"); }, OK},
        {"a dislike of a daily game (honest)", [&] { return set(player, "ledgers/" + player.uid + "/" + daily + "/down", "1"); }, OK},
        {"a like of a battle game (honest)", [&] { return set(player, "ledgers/" + player.uid + "/" + fight + "/up", "1"); }, OK},
        {"the battle game's like removed (honest)", [&] { return set(player, "ledgers/" + player.uid + "/" + fight + "/up", nullptr); }, OK},
        {"a like of the built-in game taken before (honest)", [&] { return set(player, "ledgers/" + player.uid + "/" + quest + "/up", "1"); }, OK},
        {"its taker's like of it, as any player's (honest)", [&] { return set(mallory, "ledgers/" + mallory.uid + "/" + quest + "/up", "1"); }, OK},
        {"a play of a quest game (honest)", [&] { return call(player, "count_play", ("{\"game\":\"" + other_quest + "\"}").c_str()); }, OK},
        {"the same quest game's play again", [&] { return call(player, "count_play", ("{\"game\":\"" + other_quest + "\"}").c_str()); }, DENIED},
        {"a play of a daily game (honest)", [&] { return call(player, "count_play", ("{\"game\":\"" + daily + "\"}").c_str()); }, OK},
        {"a play of the built-in game taken before (honest)", [&] { return call(player, "count_play", ("{\"game\":\"" + quest + "\"}").c_str()); }, OK},
        {"its taker's play of it, as any player's (honest)", [&] { return call(mallory, "count_play", ("{\"game\":\"" + quest + "\"}").c_str()); }, OK},
        {"a quest game's likes set outright", [&] { return set(player, "counts/" + other_quest + "/up", "1000"); }, DENIED},
        {"a quest game's plays added outright", [&] { return add(player, "counts/" + other_quest + "/play", 1); }, DENIED},
        {"a bug report of a quest game (honest)", [&] { return upload(player, "bugs/" + other_quest + "/" + player.uid, small); }, OK},
        {"a score on the built-in game taken before", [&] { return set(mallory, "score/all/" + quest + "/0/" + mallory.uid, entry(5, "Mal").c_str()); }, DENIED},
        {"counted as a player of the built-in game taken before", [&] { return add(mallory, "scores/all/" + quest + "/0", 1); }, DENIED},
        {"a banned account's report of a quest game", [&] { return set(banned, "ledgers/" + banned.uid + "/" + other_quest + "/report", "1"); }, DENIED},
        {"a score on level 99 of the refused upload", [&] { return set(mallory, "score/all/" + own + "/99/" + mallory.uid, entry(2e9, "Mal").c_str()); }, DENIED},
        {"counted on level 77 of the refused upload", [&] { return add(mallory, "scores/all/" + own + "/77", 1); }, DENIED},
        {"alice's update for review in which level 0 scores nothing (honest)", [&] { return upload(alice, "games4review/" + game, unscored); }, OK},
        {"16 bytes as alice's update", [&] { return upload(alice, "games4review/" + game, junk); }, INVALID},
        {"a best on level 0 while the update waits (honest)", [&] { return set(mallory, board + "0/" + mallory.uid, entry(2e9, "Mal").c_str()); }, OK},
        {"a score on a level that sets none, the junk update sent", [&] { return set(mallory, board + "2/" + mallory.uid, entry(5, "Mal").c_str()); }, DENIED},
        {"counted on a level the game lacks, the junk update sent", [&] { return add(mallory, players + "77", 1); }, DENIED},
        {"the creator counts a play of its own game", [&] { return call(alice, "count_play", ("{\"game\":\"" + game + "\"}").c_str()); }, DENIED},
        {"a bug report (honest)", [&] { return upload(alice, "bugs/" + game + "/" + alice.uid, small); }, OK},
        {"a second reporter of the same game (honest)", [&] { return upload(mallory, "bugs/" + game + "/" + mallory.uid, small); }, OK},
        {"another reporter's report", [&] { return upload(mallory, "bugs/" + game + "/" + alice.uid, small); }, DENIED},
        {"a report under a bare name", [&] { return upload(mallory, "bugs/" + game, small); }, DENIED},
        {"another's ledger", [&] { return set(mallory, "ledgers/" + alice.uid + "/" + game + "/up", "1"); }, DENIED},
        {"another's purchases", [&] { return set(mallory, "buys/" + alice.uid + "/" + game + "/1", "5"); }, DENIED},
        {"another's score entry", [&] { return set(mallory, board + "0/" + alice.uid, entry(5, "Mal").c_str()); }, DENIED},
        // Foreign tokens
        {"a REST token on the cloud", [&] { return get(as_rest, "users/" + mallory.uid); }, UNAUTH},
        {"a REST token at the REST server (honest)", [&] { return run([&](CloudDone d) { store->verify_rest_token(as_rest.id_token, d); }); }, OK},
        {"an ID token at the REST server", [&] { return run([&](CloudDone d) { store->verify_rest_token(mallory.id_token, d); }); }, UNAUTH},
        // A banned account
        {"a banned account's score", [&] { return set(banned, board + "0/" + banned.uid, entry(5, "Ban").c_str()); }, DENIED},
        {"a banned account counted as a player", [&] { return add(banned, players + "0", 1); }, DENIED},
        {"a banned account's game", [&] { return upload(banned, "games4review/" + banned_game, small); }, DENIED},
        {"a banned account's battle", [&] { return call(banned, "start_battle", battle(0, fight, 40, 30, 5).c_str()); }, DENIED},
        {"a banned account's bug report", [&] { return upload(banned, "bugs/" + game + "/" + banned.uid, small); }, DENIED},
    };
    for (const Call &c : calls) EXPECT_EQ(c.make().error, c.expected) << c.what;

    // What the hostile calls left: the gems earned honestly less the purchases paid for, each
    // recorded under its own second, one play, one player, no names.
    // The crowns of one battle won and one lost, as the server's table has them; a wait ended
    // (1 gem) and an opponent skipped (5).
    EXPECT_EQ(get(mallory, "users/" + mallory.uid).json(),
              "{\"crowns\":20,\"gold\":" + std::to_string(25 + worth - 6 - 1 - 5) + ",\"nick\":\"Mal\"}");
    const std::string second = std::to_string((long long)cloud_test_now);
    EXPECT_EQ(get(mallory, "buys/" + mallory.uid + "/" + game).json(),
              "{\"" + second + "\":2,\"" + std::to_string((long long)cloud_test_now + 1) + "\":1}");
    EXPECT_EQ(get(mallory, "buys/" + mallory.uid + "/" + own).json(), "null");
    EXPECT_EQ(get(mallory, "buys/" + mallory.uid + "/" + review).json(), "null");
    EXPECT_EQ(get(mallory, "buys/" + mallory.uid + "/" + quest).json(), "null");
    // Built-in games: one like and one play each account; no board of the game once taken.
    EXPECT_EQ(get(alice, "counts/" + other_quest).json(), R"({"play":1,"up":1})");
    EXPECT_EQ(get(alice, "counts/" + quest).json(), R"({"play":2,"up":2})");
    EXPECT_EQ(get(alice, "counts/" + daily).json(), R"({"play":1})");
    EXPECT_EQ(get(alice, "counts/" + std::string(fight)).json(), R"({"up":0})");
    EXPECT_EQ(get(alice, "score/all/" + quest).json(), "null");
    EXPECT_EQ(get(alice, "scores/all/" + quest).json(), "null");
    EXPECT_EQ(get(alice, "counts/" + review).json(), "null");
    for (const std::string &id : {review, own}) {
        EXPECT_EQ(get(alice, "score/all/" + id).json(), "null") << id;
        EXPECT_EQ(get(alice, "scores/all/" + id).json(), "null") << id;
    }
    EXPECT_EQ(get(alice, "counts/" + game).json(), R"({"play":1})");
    EXPECT_EQ(get(alice, players + "0").json(), "1");
    EXPECT_EQ(get(alice, "names/second").json(), "null");
    EXPECT_EQ(get(alice, "names/alice").json(), "\"" + alice.uid + "\"");
    EXPECT_EQ(get(alice, board + "0").json(), "{\"" + mallory.uid + R"(":{"n":"Mal","s":2000000000,"t":1}})");
    EXPECT_EQ(get(alice, board + "2").json(), "null");
    EXPECT_EQ(get(alice, "ledgers/" + alice.uid).json(), "null");

    // An hour on: the old ID token is stale, a renewed one works, and the play counts again.
    cloud_test_now += 3700;
    EXPECT_EQ(get(mallory, "users/" + mallory.uid).error, UNAUTH) << "a stale token";
    EXPECT_EQ(get(as_rest, "users/" + mallory.uid).error, UNAUTH);
    Outcome renewed = run([&](CloudDone d) { store->refresh_session(mallory.refresh_token, d); });
    ASSERT_EQ(renewed.error, OK);
    EXPECT_EQ(renewed.session.uid, mallory.uid);
    EXPECT_EQ(call(renewed.session, "count_play", ("{\"game\":\"" + game + "\"}").c_str()).error, OK);
    EXPECT_EQ(get(renewed.session, "counts/" + game + "/play").json(), "2");
    EXPECT_EQ(call(renewed.session, "count_play", ("{\"game\":\"" + quest + "\"}").c_str()).error, OK);
    EXPECT_EQ(get(renewed.session, "counts/" + quest + "/play").json(), "3");
    // Signed out, the refresh token renews nothing.
    run([&](CloudDone d) { store->sign_out(mallory.refresh_token, d); });
    EXPECT_EQ(run([&](CloudDone d) { store->refresh_session(mallory.refresh_token, d); }).error, UNAUTH);
    EXPECT_EQ(get(renewed.session, "users/" + mallory.uid).error, UNAUTH);
}

// A value holding an object with a key twice (as parsed text keeps it) is refused whole by every
// call that takes a value, before a rule reads it: the rules read the first of the two and the
// tree stores the last, so a like held uncounted would take others' likes off as it went.
TEST_F(CloudStoreTest, AValueThatRepeatsAKeyIsRefusedWholeByEveryCall) {
    CloudSession ann = anonymous(), cre = anonymous(), bob = anonymous(), banned = anonymous();
    ASSERT_EQ(claim_name(bob, "Bob").error, CLOUD_OK);
    const std::string game = "0123456789ABCDEF", ledger = "ledgers/" + bob.uid + "/" + game;
    publish(cre, game, 1);
    for (const CloudSession *s : {&ann, &cre})
        ASSERT_EQ(set(*s, "ledgers/" + s->uid + "/" + game + "/up", "1").error, CLOUD_OK);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('bans', '" + banned.uid + "', 3, 'cheating');"
                     "INSERT INTO nodes(parent, key, kind, num) VALUES('pays/" + bob.uid + "/" + game + "', 'pay', 1, 5);");
    give_gold(bob, 20);
    auto transact = [&](const CloudSession &s, const std::string &path, const char *text) {
        auto value = json(text);
        return run([&](CloudDone d) {
            store->transact(s.id_token, path, [value](const cJSON *, cJSON **next) {
                *next = cJSON_Duplicate(value.get(), 1);
                return 1;
            }, d);
        });
    };
    const std::string g = "\"" + game + "\"", fight = battle_games[0].id;
    struct Call {
        const char *what;  // and what it did when the rules read the first of the two
        std::function<Outcome()> make;
    };
    const std::vector<Call> calls = {
        {"a like under a dislike taken back (a like uncounted)", [&] { return set(bob, ledger, R"({"down":null,"up":5,"down":7})"); }},
        {"the same by a transaction", [&] { return transact(bob, ledger, R"({"down":null,"up":5,"down":7})"); }},
        {"a like under an empty one (held uncounted)", [&] { return set(bob, ledger, R"({"up":{},"up":5})"); }},
        {"a like under a null one", [&] { return set(bob, ledger, R"({"up":null,"up":5})"); }},
        {"a like under an empty one by a transaction", [&] { return transact(bob, ledger, R"({"up":{},"up":5})"); }},
        {"a banned account's report under a null one", [&] { return set(banned, "ledgers/" + banned.uid + "/" + game, R"({"report":null,"report":1})"); }},
        {"a key repeated deeper, as a mark", [&] { return set(bob, ledger + "/up", R"({"a":1,"a":2})"); }},
        {"a score entry's name twice", [&] { return set(bob, "score/all/" + game + "/0/" + bob.uid, R"({"s":5,"n":"Bob","n":"Ann"})"); }},
        {"payouts cleared with a key twice", [&] { return set(bob, "pays/" + bob.uid, ("{" + g + ":null," + g + ":null}").c_str()); }},
        {"a spend's gems twice (paid)", [&] { return call(bob, "spend_gems", ("{\"gems\":1,\"game\":" + g + ",\"gems\":1}").c_str()); }},
        {"a name claimed with a second (claimed)", [&] { return call(bob, "claim_name", R"({"name":"Bobby","name":"Ann"})"); }},
        {"payouts collected with a game twice (paid)", [&] { return call(bob, "collect_payouts", ("{" + g + ":5," + g + ":5}").c_str()); }},
        {"a play with a key twice deeper (counted)", [&] { return call(bob, "count_play", ("{\"game\":" + g + ",\"at\":{\"h\":1,\"h\":2}}").c_str()); }},
        {"a battle's slot twice (started)", [&] { return call(bob, "start_battle", ("{\"slot\":0,\"game\":\"" + fight + "\",\"target\":40,\"slot\":1}").c_str()); }},
    };
    for (const Call &c : calls) EXPECT_EQ(c.make().error, CLOUD_INVALID_ARGUMENT) << c.what;
    // An event whose parameters repeat a key is dropped, the one beside it kept.
    store->log_event("gem_change", json(R"({"change":-5,"change":500})").get());
    store->log_event("unlock", json(R"({"world":1})").get());
    store->flush();

    EXPECT_EQ(get(bob, ledger).json(), "null");
    EXPECT_EQ(get(banned, "ledgers/" + banned.uid).json(), "null");
    EXPECT_EQ(get(bob, "counts/" + game).json(), R"({"up":2})");
    EXPECT_EQ(get(bob, "users/" + bob.uid).json(), R"({"gold":20,"nick":"Bob"})");
    EXPECT_EQ(get(bob, "pays/" + bob.uid).json(), "{" + g + R"(:{"pay":5}})");
    EXPECT_EQ(get(bob, "buys/" + bob.uid).json(), "null");
    EXPECT_EQ(get(bob, "names/bobby").json(), "null");
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM battles WHERE uid = '" + bob.uid + "'"), 0);
    size_t length = 0;
    uint8_t *bytes = util_read_file((folder + "/analytics.jsonl").c_str(), &length);
    std::string lines(bytes ? (const char *)bytes : "", length);
    free(bytes);
    EXPECT_EQ(lines, "{\"time\":1000000,\"event\":\"unlock\",\"params\":{\"world\":1}}\n");
    // Taking back a like it does not hold takes no one else's.
    EXPECT_EQ(set(bob, ledger + "/up", nullptr).error, CLOUD_OK);
    EXPECT_EQ(get(bob, "counts/" + game + "/up").json(), "2");
}

// A value nested far deeper than any path holds keys (as only a program builds one: parsed text
// stops at a thousand levels) is refused by every call that takes a value, and the store lives
// on: nothing walks it, copies it or frees it a frame per level.
TEST_F(CloudStoreTest, AValueNestedTooDeepIsRefusedByEveryCall) {
    CloudSession bob = anonymous();
    ASSERT_EQ(claim_name(bob, "Bob").error, CLOUD_OK);
    const std::string ledger = "ledgers/" + bob.uid + "/0123456789ABCDEF";
    // `depth` objects or arrays, each in the one before, the last holding a number.
    auto nested = [](int depth, bool arrays) {
        cJSON *root = arrays ? cJSON_CreateArray() : cJSON_CreateObject(), *at = root;
        for (int level = 1; level <= depth; level++) {
            cJSON *inner = level == depth ? cJSON_CreateNumber(1) : arrays ? cJSON_CreateArray() : cJSON_CreateObject();
            if (arrays) cJSON_AddItemToArray(at, inner);
            else cJSON_AddItemToObject(at, "a", inner);
            at = inner;
        }
        return root;
    };
    for (bool arrays : {false, true}) {
        SCOPED_TRACE(arrays ? "arrays" : "objects");
        for (auto [depth, deep] : {std::pair<int, bool>{VALUE_DEPTH_LIMIT, false}, {VALUE_DEPTH_LIMIT + 1, true}}) {
            cJSON *value = nested(depth, arrays);
            EXPECT_EQ(value_too_deep(value), deep) << depth;
            value_delete(value);
        }
        cJSON *deep = nested(1000000, arrays);
        EXPECT_EQ(run([&](CloudDone d) { store->set(bob.id_token, ledger, deep, d); }).error,
                  CLOUD_INVALID_ARGUMENT);
        EXPECT_EQ(run([&](CloudDone d) { store->call(bob.id_token, "claim_name", deep, d); }).error, CLOUD_INVALID_ARGUMENT);
        store->log_event("deep", deep);
        // The transaction's value passes to the store, which frees it.
        EXPECT_EQ(run([&](CloudDone d) {
                      store->transact(bob.id_token, ledger, [&](const cJSON *, cJSON **next) {
                          *next = nested(1000000, arrays);
                          return 1;
                      }, d);
                  }).error,
                  CLOUD_INVALID_ARGUMENT);
        value_delete(deep);
    }
    store->flush();
    EXPECT_EQ(get(bob, "users/" + bob.uid).json(), R"({"nick":"Bob"})");
    EXPECT_EQ(get(bob, ledger).json(), "null");
    EXPECT_FALSE(util_file_exists((folder + "/analytics.jsonl").c_str())) << "the event was logged";
}

// A milestone bonus pays for play the server paid: a week of days in a row, ten days with every
// challenge done, a hundred challenges; each bonus uses up what it counted.
TEST_F(CloudStoreTest, MilestoneBonusesPayOnlyForTheChallengesThatReachedThem) {
    CloudSession s = anonymous();
    auto today = [] {
        char date[16];
        util_format_date(date, cloud_test_now);
        return std::string(date, 8);
    };
    auto bonus = [&](const char *kind) {
        return call(s, "claim_daily_bonus", (std::string(R"({"bonus":")") + kind + "\"}").c_str()).error;
    };
    // Every challenge of the day, or only the first; counts the days with all done.
    int full_days = 0;
    auto play = [&](bool all) {
        const DailyRow &row = daily_rows[daily_day_index(today().c_str())];
        int paying = 0, claimed = 0;
        for (int k = 0, listed = 0; k < 3; k++) {
            if (row.gems[k] == -1) continue;
            int challenge = listed++;
            if (row.gems[k] <= 0) continue;
            paying++;
            if (!all && claimed) continue;
            claimed++;
            std::string args = util_format(R"({"day":"%s","challenge":%i})", today().c_str(), challenge);
            EXPECT_EQ(call(s, "claim_daily_reward", args.c_str()).error, CLOUD_OK);
        }
        full_days += claimed == paying;
    };
    // Days on, signed in again each day as the game does.
    auto next_day = [&](int days) {
        cloud_test_now += days * 86400;
        Outcome renewed = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); });
        ASSERT_EQ(renewed.error, CLOUD_OK);
        s = renewed.session;
    };
    for (int day = 0; day < 6; day++) {
        play(day == 0);
        EXPECT_EQ(bonus("ds"), CLOUD_DENIED) << "day " << day + 1;
        next_day(1);
    }
    play(false);
    EXPECT_EQ(bonus("ds"), CLOUD_OK) << "the seventh day in a row";
    EXPECT_EQ(bonus("ds"), CLOUD_DENIED) << "once";
    // The next day the week is used up: a new one starts with the days after the bonus.
    next_day(1);
    play(true);
    EXPECT_EQ(bonus("ds"), CLOUD_DENIED);
    // A day missed breaks the run: six days, a gap, then one.
    for (int day = 0; day < 5; day++) {
        next_day(1);
        play(true);
    }
    next_day(2);
    play(true);
    EXPECT_EQ(bonus("ds"), CLOUD_DENIED) << "a gap in the week";

    // Ten days with every challenge done.
    ASSERT_LT(full_days, 10);
    while (full_days < 10) {
        EXPECT_EQ(bonus("dh"), CLOUD_DENIED) << full_days << " full days";
        next_day(1);
        play(true);
    }
    EXPECT_EQ(bonus("dh"), CLOUD_OK) << "ten full days";
    next_day(1);
    EXPECT_EQ(bonus("dh"), CLOUD_DENIED) << "used up";

    // A hundred challenges, counted from the server's records of what it paid.
    EXPECT_EQ(bonus("dc"), CLOUD_DENIED);
    long long paid = server_count(db(), "SELECT count(*) FROM grants WHERE uid = '" + s.uid + "' AND what LIKE 'daily/%'");
    std::string rows;
    for (long long i = paid; i < 99; i++) {
        char date[16];
        util_format_date(date, (double)i * 86400);
        rows += util_format("%s('%s', 'daily/%.8s/0', 1)", i > paid ? "," : "", s.uid.c_str(), date);
    }
    server_sql(db(), "INSERT INTO grants(uid, what, at) VALUES" + rows + ";");
    EXPECT_EQ(bonus("dc"), CLOUD_DENIED) << "99 challenges";
    play(false);
    EXPECT_EQ(bonus("dc"), CLOUD_OK) << "the hundredth";
    next_day(1);
    play(false);
    EXPECT_EQ(bonus("dc"), CLOUD_DENIED) << "used up";
}

// An approval publishes the bytes its moderator downloaded: a game or picture the creator sent
// since, or one the moderator never downloaded, ends it, and the next download reviews afresh.
TEST_F(CloudStoreTest, AnApprovalPublishesOnlyTheBytesItsModeratorDownloaded) {
    CloudSession maker = anonymous(), mod = moderator(), other = moderator();
    const std::string game = "00000000000000E3", copy = "games4review/" + game, image = "images4review/" + game + ".webp";
    std::string reviewed = folder + "/reviewed", swapped = folder + "/swapped";
    ASSERT_TRUE(write_score_game(reviewed, {{BLOCK_KIND_LEVEL, {CATALOG_SET_SCORE_ID}, {}}}));
    ASSERT_TRUE(write_score_game(swapped, {{BLOCK_KIND_LEVEL, {CATALOG_SET_SCORE_ID}, {}}, {BLOCK_KIND_LEVEL, {1}, {}}}));
    std::string picture = thumbnail_file("picture", 40), other_picture = thumbnail_file("other", 200);
    auto bytes = [](const std::string &path) {
        size_t n = 0;
        uint8_t *data = util_read_file(path.c_str(), &n);
        std::string out = data ? std::string((const char *)data, n) : "";
        free(data);
        return out;
    };
    auto published = [&](const std::string &path) {
        sqlite3 *conn = nullptr;
        std::string out;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_open(db().c_str(), &conn) == SQLITE_OK &&
            sqlite3_prepare_v2(conn, "SELECT data FROM files WHERE path = ?", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, path.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                out.assign((const char *)sqlite3_column_blob(s, 0), (size_t)sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        sqlite3_close(conn);
        return out;
    };
    auto send = [&](const std::string &remote, const std::string &local) { ASSERT_EQ(upload(maker, remote, local).error, CLOUD_OK); };
    send(copy, reviewed);
    send(image, picture);
    struct Case {
        const char *what;
        std::function<void()> between;  // after the moderator's downloads, before its approval
        int expected;
    };
    const Case cases[] = {
        {"another game sent under the id", [&] { send(copy, swapped); }, CLOUD_DENIED},
        {"another picture sent", [&] { send(image, other_picture); }, CLOUD_DENIED},
        {"the same bytes sent again", [&] { send(copy, reviewed); send(image, picture); }, CLOUD_OK},
    };
    for (const Case &c : cases) {
        send(copy, reviewed);
        send(image, picture);
        ASSERT_EQ(download(mod, copy).error, CLOUD_OK);
        ASSERT_EQ(download(mod, image).error, CLOUD_OK);
        c.between();
        EXPECT_EQ(approve_as_is(mod, game).error, c.expected) << c.what;
        if (c.expected != CLOUD_OK) {
            EXPECT_EQ(published("games/" + game), "") << c.what;
            EXPECT_EQ(published("images/" + game + ".webp"), "") << c.what;
        }
    }
    EXPECT_EQ(published("games/" + game), bytes(reviewed));
    EXPECT_EQ(published("images/" + game + ".webp"), bytes(picture));
    // The swapped game reviewed in turn is approved; a moderator that never downloaded it, or
    // downloaded only the game, approves nothing.
    send(copy, swapped);
    send(image, other_picture);
    EXPECT_EQ(approve_as_is(other, game).error, CLOUD_DENIED) << "never downloaded";
    ASSERT_EQ(download(other, copy).error, CLOUD_OK);
    EXPECT_EQ(approve_as_is(other, game).error, CLOUD_DENIED) << "the picture never downloaded";
    ASSERT_EQ(download(other, image).error, CLOUD_OK);
    EXPECT_EQ(approve_as_is(other, game).error, CLOUD_OK);
    EXPECT_EQ(published("games/" + game), bytes(swapped));
    EXPECT_EQ(published("images/" + game + ".webp"), bytes(other_picture));
}

// A game's boards follow the file a moderator approved last: an update sent for review changes
// nothing live; once approved, it takes the entries its levels no longer allow (a level dropped, or
// made a fastest time). A copy for review that is no game file is refused.
TEST_F(CloudStoreTest, AnApprovedUpdateBoundsTheBoardsAndOneInReviewNothing) {
    CloudSession maker = anonymous(), zed = anonymous(), mod = moderator();
    ASSERT_EQ(claim_name(zed, "Zed").error, CLOUD_OK);
    const std::string game = "00000000000000E1", board = "score/all/" + game + "/";
    publish(maker, game, 3);
    for (const char *level : {"0", "1", "2"}) {
        ASSERT_EQ(add(zed, "scores/all/" + game + "/" + level, 1).error, CLOUD_OK);
        ASSERT_EQ(set(zed, board + level + "/" + zed.uid, R"({"s":0,"n":"Zed","t":1})").error, CLOUD_OK) << level;
    }
    const std::string live = get(zed, board.substr(0, board.size() - 1)).json();
    const uint16_t SET = CATALOG_SET_SCORE_ID;
    std::string update = folder + "/update";
    ASSERT_TRUE(write_score_game(update, {{BLOCK_KIND_LEVEL, {SET}, {}}, {BLOCK_KIND_LEVEL, {SET}, {{0, 4}}}}));
    ASSERT_EQ(upload(maker, "games4review/" + game, update).error, CLOUD_OK);
    EXPECT_EQ(get(zed, board.substr(0, board.size() - 1)).json(), live) << "an update in review";
    EXPECT_EQ(set(zed, board + "2/" + zed.uid, R"({"s":1,"n":"Zed","t":2})").error, CLOUD_OK) << "the live file's level";
    for (const std::string &junk : {std::string(16, 'x'), std::string("GAME"), std::string()})
        EXPECT_EQ(upload(maker, "games4review/" + game, file("junk", junk)).error, CLOUD_INVALID_ARGUMENT) << junk.size();
    EXPECT_EQ(set(zed, board + "77/" + zed.uid, R"({"s":1,"n":"Zed","t":2})").error, CLOUD_DENIED);
    ASSERT_EQ(approve(mod, game).error, CLOUD_OK);
    EXPECT_EQ(get(zed, board + "0").json(), "{\"" + zed.uid + R"(":{"n":"Zed","s":0,"t":1}})");
    EXPECT_EQ(get(zed, board + "1").json(), "null") << "a time of 0";
    EXPECT_EQ(get(zed, "scores/all/" + game + "/1").json(), "0");
    EXPECT_EQ(get(zed, board + "2").json(), "null") << "a level the game no longer has";
    EXPECT_EQ(get(zed, "scores/all/" + game + "/2").json(), "null");
    EXPECT_EQ(set(zed, board + "1/" + zed.uid, R"({"s":2.5,"n":"Zed","t":2})").error, CLOUD_OK);
}

// A board an approved update takes away, whole or its times of 0, takes its player counts with
// it: the players count afresh and post again once the level scores again.
TEST_F(CloudStoreTest, PlayersOfABoardAnUpdateTookCountAgainWhenTheLevelScoresAgain) {
    CloudSession maker = anonymous(), zed = anonymous(), amy = anonymous(), mod = moderator();
    ASSERT_EQ(claim_name(zed, "Zed").error, CLOUD_OK);
    const std::string game = "00000000000000E2", board = "score/all/" + game + "/", players = "scores/all/" + game + "/";
    publish(maker, game, 2);
    ASSERT_EQ(add(zed, players + "0", 1).error, CLOUD_OK);
    ASSERT_EQ(set(zed, board + "0/" + zed.uid, R"({"s":5,"n":"Zed","t":1})").error, CLOUD_OK);
    ASSERT_EQ(add(amy, players + "0", 1).error, CLOUD_OK);  // counted, no entry yet
    ASSERT_EQ(add(zed, players + "1", 1).error, CLOUD_OK);
    ASSERT_EQ(set(zed, board + "1/" + zed.uid, R"({"s":0,"n":"Zed","t":1})").error, CLOUD_OK);
    const uint16_t SET = CATALOG_SET_SCORE_ID;
    auto update = [&](const std::vector<ScoreGameEntry> &levels) {
        std::string path = folder + "/update";
        ASSERT_TRUE(write_score_game(path, levels));
        ASSERT_EQ(upload(maker, "games4review/" + game, path).error, CLOUD_OK);
        ASSERT_EQ(approve(mod, game).error, CLOUD_OK);
    };
    // Level 0 scores nothing, level 1 only times.
    update({{BLOCK_KIND_LEVEL, {1}, {}}, {BLOCK_KIND_LEVEL, {SET}, {{0, 4}}}});
    ASSERT_EQ(get(zed, board + "1").json(), "null");
    EXPECT_EQ(add(zed, players + "1", 1).error, CLOUD_OK) << "a time of 0 taken away";
    EXPECT_EQ(set(zed, board + "1/" + zed.uid, R"({"s":3,"n":"Zed","t":2})").error, CLOUD_OK);
    // Both score points again.
    update({{BLOCK_KIND_LEVEL, {SET}, {}}, {BLOCK_KIND_LEVEL, {SET}, {}}});
    EXPECT_EQ(add(zed, players + "0", 1).error, CLOUD_OK) << "a board taken away";
    EXPECT_EQ(set(zed, board + "0/" + zed.uid, R"({"s":7,"n":"Zed","t":3})").error, CLOUD_OK);
    EXPECT_EQ(add(amy, players + "0", 1).error, CLOUD_OK) << "counted on a board taken away";
    EXPECT_EQ(get(zed, players + "0").json(), "2");
    EXPECT_EQ(add(zed, players + "1", 1).error, CLOUD_DENIED) << "an entry that stayed counts once";
}

// A nickname is kept in one form: names that read alike are one name, invisible and control
// characters make none, and a board shows the name an entry's account holds now.
TEST_F(CloudStoreTest, NamesThatReadAlikeAreOneAndBoardsShowTheCurrentName) {
    CloudSession alice = anonymous(), mallory = anonymous(), banned = anonymous();
    ASSERT_EQ(claim_name(alice, "Alice").error, CLOUD_OK);
    for (const char *held : {"Pepe", "KAI", "Rob", "Tom"}) ASSERT_EQ(claim_name(anonymous(), held).error, CLOUD_OK) << held;
    struct Case {
        const char *what;
        const char *name;
        int expected;
    };
    const Case cases[] = {
        {"a space after", "Alice ", CLOUD_DENIED},
        {"a space before", " Alice", CLOUD_DENIED},
        {"full-width letters", "\uFF21lice", CLOUD_DENIED},
        {"another case", "ALICE", CLOUD_DENIED},
        {"a Cyrillic e among Latin letters", "Alic\u0435", CLOUD_INVALID_ARGUMENT},
        {"a Greek omicron among Latin letters", "B\u03BFb", CLOUD_INVALID_ARGUMENT},
        {"a zero-width space", "Al\u200Bice", CLOUD_INVALID_ARGUMENT},
        {"only a no-break space", "\u00A0", CLOUD_INVALID_ARGUMENT},
        {"a control character", "Ali\\u0007ce", CLOUD_INVALID_ARGUMENT},  // JSON escapes
        {"a right-to-left mark", "\u200FAlice", CLOUD_INVALID_ARGUMENT},
        {"a tab inside", "Ali\\tce", CLOUD_INVALID_ARGUMENT},
        {"nothing", "", CLOUD_INVALID_ARGUMENT},
        {"all Cyrillic, read as a held Latin name", "\u0420\u0435\u0440\u0435", CLOUD_DENIED},
        {"all Greek, read as a held Latin name", "\u039A\u0391\u0399", CLOUD_DENIED},
        {"an Armenian o", "R\u0585b", CLOUD_DENIED},
        {"an i with a combining dot", "Ali\u0307ce", CLOUD_DENIED},
        {"a capital I for the l", "AIice", CLOUD_DENIED},
        {"r and n for the m", "Torn", CLOUD_DENIED},
        {"a digit 0 for the o", "R0B", CLOUD_DENIED},
        {"combining marks only", "\u0301\u0308", CLOUD_INVALID_ARGUMENT},
        {"a braille blank", "\u2800", CLOUD_INVALID_ARGUMENT},
        {"a braille blank before a name", "\u2800Rex", CLOUD_INVALID_ARGUMENT},
        {"symbols alone", "\u2605\u2605", CLOUD_INVALID_ARGUMENT},
        {"digits alone (honest)", "007", CLOUD_OK},
        {"a name like a held one in no font (honest)", "Rab", CLOUD_OK},
        {"all Cyrillic (honest)", "\u0410\u043B\u0438\u0441\u0430", CLOUD_OK},
        {"a space inside (honest)", "Rival Rex", CLOUD_OK},
    };
    for (const Case &c : cases) EXPECT_EQ(claim_name(mallory, c.name).error, c.expected) << c.what;
    Outcome kept = claim_name(mallory, "  \uFF22ob  ");
    ASSERT_EQ(kept.error, CLOUD_OK);
    EXPECT_EQ(kept.json(), R"({"nick":"Bob"})");
    EXPECT_EQ(get(mallory, "users/" + mallory.uid + "/nick").json(), "\"Bob\"");
    EXPECT_EQ(get(mallory, "names/bob").json(), "\"" + mallory.uid + "\"");

    // A banned account claims no name and files no report.
    publish(mallory, "0123456789ABCDEF", 2);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('bans', '" + banned.uid + "', 3, 'cheating');");
    EXPECT_EQ(claim_name(banned, "Ban").error, CLOUD_DENIED);
    EXPECT_EQ(set(banned, "ledgers/" + banned.uid + "/0123456789ABCDEF/report", "1").error, CLOUD_DENIED);
    EXPECT_EQ(set(banned, "ledgers/" + banned.uid + "/0123456789ABCDEF", R"({"report":1})").error, CLOUD_DENIED);
    EXPECT_EQ(set(mallory, "ledgers/" + mallory.uid + "/0123456789ABCDEF/report", "1").error, CLOUD_OK) << "honest";

    // Renamed, the account's entries show its new name; the old name is another's to take.
    std::string board = "score/all/0123456789ABCDEF/";
    for (const char *level : {"0", "1"})
        ASSERT_EQ(set(alice, board + level + "/" + alice.uid, R"({"s":5,"n":"Alice","t":1})").error, CLOUD_OK);
    ASSERT_EQ(claim_name(alice, "Champion").error, CLOUD_OK);
    ASSERT_EQ(claim_name(mallory, "Alice").error, CLOUD_OK);
    for (const char *level : {"0", "1"})
        EXPECT_EQ(get(alice, board + level).json(), "{\"" + alice.uid + R"(":{"n":"Champion","s":5,"t":1}})");

    // A name held under the key names had before (its case folded) is still its holder's: on the
    // boards, and against another's claim.
    CloudSession old = anonymous();
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES('names', 'mom', 3, '" + old.uid + "');"
                     "INSERT INTO nodes(parent, key, kind, text) VALUES('users/" + old.uid + "', 'nick', 3, 'Mom');");
    EXPECT_EQ(set(old, board + "0/" + old.uid, R"({"s":5,"n":"Mom","t":1})").error, CLOUD_OK);
    EXPECT_EQ(claim_name(mallory, "MOM").error, CLOUD_DENIED);
}

// Guessing a password gets nowhere: after a few wrong ones each try waits longer than the last,
// right or wrong, and the right one afterwards starts the count afresh.
TEST_F(CloudStoreTest, WrongPasswordsForAnEmailWaitLongerEachTime) {
    CloudSession a = anonymous();
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(a.id_token, "ann@example.com", "the right one", d); }).error, CLOUD_OK);
    auto sign_in = [&](const char *password) {
        return run([&](CloudDone d) { store->sign_in_email("Ann@example.com", password, d); }).error;
    };
    for (int i = 0; i < 3; i++) EXPECT_EQ(sign_in("guess"), CLOUD_WRONG_PASSWORD) << i;
    EXPECT_EQ(sign_in("guess"), CLOUD_DENIED);
    EXPECT_EQ(sign_in("the right one"), CLOUD_DENIED) << "the wait holds for the right one too";
    EXPECT_EQ(run([&](CloudDone d) { store->delete_account(a.id_token, "ann@example.com", "guess", d); }).error, CLOUD_DENIED);
    cloud_test_now += 5;
    EXPECT_EQ(sign_in("guess"), CLOUD_WRONG_PASSWORD);
    cloud_test_now += 5;
    EXPECT_EQ(sign_in("guess"), CLOUD_DENIED) << "the second wait is longer";
    cloud_test_now += 5;
    EXPECT_EQ(sign_in("the right one"), CLOUD_OK);
    // Another address is not held up, and the right password started the count again.
    EXPECT_EQ(sign_in("guess"), CLOUD_WRONG_PASSWORD);
    EXPECT_EQ(run([&](CloudDone d) { store->sign_in_email("bob@example.com", "guess", d); }).error, CLOUD_NOT_FOUND);
}

// A password check runs beside the store's worker: a read made while one is under way is answered
// without waiting for it.
static std::atomic<bool> hash_gate_open{false};
static void hash_gate() {
    for (int waited = 0; !hash_gate_open && waited < 10000; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(CloudStoreTest, APasswordCheckHoldsNoOtherCall) {
    CloudStoreOptions gated = test_options(folder);
    gated.hash_gate = hash_gate;
    store.reset();
    store = cloudstore_open_sqlite(gated);
    ASSERT_NE(store, nullptr);
    hash_gate_open = true;
    CloudSession a = anonymous();
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(a.id_token, "ann@example.com", "the right one", d); }).error, CLOUD_OK);
    hash_gate_open = false;
    Outcome guessed, read;
    store->sign_in_email("ann@example.com", "guess", keep(&guessed));
    store->get(a.id_token, "users/" + a.uid, keep(&read));
    for (int waited = 0; read.error == -1 && waited < 5000; waited++) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(read.error, CLOUD_OK) << "the read waited for the password check";
    EXPECT_EQ(guessed.error, -1);
    hash_gate_open = true;
    store->flush();
    store->drain();
    EXPECT_EQ(guessed.error, CLOUD_WRONG_PASSWORD);
}

// A link is refused on every cheap check before its password is hashed, and an account has one
// hash under way at a time: another account's sign-in is hashed beside that one, not after a
// queue of them.
static std::atomic<int> hashes_begun{0};
static void counting_hash_gate() {
    hashes_begun++;
    hash_gate();
}

TEST_F(CloudStoreTest, ALinkHashesAfterEveryCheckAndOneAccountHashesOneAtATime) {
    CloudStoreOptions gated = test_options(folder);
    gated.hash_gate = counting_hash_gate;
    store.reset();
    store = cloudstore_open_sqlite(gated);
    ASSERT_NE(store, nullptr);
    hash_gate_open = true;
    CloudSession ann = anonymous(), linked = anonymous(), mallory = anonymous();
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(ann.id_token, "ann@example.com", "the right one", d); }).error, CLOUD_OK);
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(linked.id_token, "mal@example.com", "password", d); }).error, CLOUD_OK);
    hash_gate_open = false;
    hashes_begun = 0;

    // Calls that can only be refused finish without a hash, while the hasher is held.
    struct Link {
        const char *what;
        const CloudSession *account;
        std::string email, password;
        int expected;
    };
    const std::vector<Link> refused = {
        {"an account that has an e-mail", &linked, "new@example.com", "password", CLOUD_DENIED},
        {"an e-mail another account holds", &mallory, "ann@example.com", "password", CLOUD_EMAIL_IN_USE},
        {"a badly formed e-mail", &mallory, "not-an-email", "password", CLOUD_INVALID_ARGUMENT},
        {"a short password", &mallory, "new@example.com", "short", CLOUD_WEAK_PASSWORD},
        {"a stale token", nullptr, "new@example.com", "password", CLOUD_UNAUTHENTICATED},
    };
    std::vector<Outcome> outs(refused.size() * 20);
    for (size_t i = 0; i < outs.size(); i++) {
        const Link &l = refused[i % refused.size()];
        store->link_email(l.account ? l.account->id_token : "stale", l.email, l.password, keep(&outs[i]));
    }
    // The account's first link hashes; its next ones wait for none.
    Outcome first, honest;
    std::vector<Outcome> again(20);
    store->link_email(mallory.id_token, "mallory@example.com", "password", keep(&first));
    for (size_t i = 0; i < again.size(); i++)
        store->link_email(mallory.id_token, util_format("m%zu@example.com", i), "password", keep(&again[i]));
    store->sign_in_email("ann@example.com", "the right one", keep(&honest));
    for (int waited = 0; again.back().error == -1 && waited < 5000; waited++) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (size_t i = 0; i < outs.size(); i++) EXPECT_EQ(outs[i].error, refused[i % refused.size()].expected) << refused[i % refused.size()].what;
    for (const Outcome &o : again) EXPECT_EQ(o.error, CLOUD_DENIED) << "a second hash of one account";
    EXPECT_EQ(first.error, -1);
    EXPECT_EQ(honest.error, -1);
    for (int waited = 0; hashes_begun < 2 && waited < 5000; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(hashes_begun, 2) << "the honest sign-in's hash waited for another account's";
    hash_gate_open = true;
    store->flush();
    store->drain();
    EXPECT_EQ(first.error, CLOUD_OK);
    EXPECT_EQ(honest.error, CLOUD_OK);
    EXPECT_EQ(hashes_begun, 2);
    // Its turn given back, the account hashes again (and its e-mail is held now).
    EXPECT_EQ(run([&](CloudDone d) { store->link_email(mallory.id_token, "x@example.com", "password", d); }).error, CLOUD_DENIED);
    EXPECT_EQ(run([&](CloudDone d) { store->sign_in_email("mallory@example.com", "password", d); }).error, CLOUD_OK);
}

// One account's file transfers go one after another and their copies off the store's worker:
// another account's read and sign-in are answered while the first account's big backups and
// downloads wait, not after them.
static std::atomic<bool> file_gate_open{true};
static std::atomic<int> copies_begun{0};
static void file_gate() {
    copies_begun++;
    for (int waited = 0; !file_gate_open && waited < 10000; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(CloudStoreTest, OneAccountsBigTransfersHoldNoOtherAccountsCalls) {
    CloudStoreOptions gated = test_options(folder);
    gated.file_gate = file_gate;
    store.reset();
    store = cloudstore_open_sqlite(gated);
    ASSERT_NE(store, nullptr);
    CloudSession mallory = anonymous(), alice = anonymous();
    const std::string bytes((16 << 20) - 7, 'b');
    std::string big = file("big", bytes);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass ? "downloads" : "uploads");
        file_gate_open = false;
        copies_begun = 0;
        std::vector<Outcome> transfers(10);
        for (size_t i = 0; i < transfers.size(); i++) {
            if (pass) store->download(mallory.id_token, "dbs/" + mallory.uid, folder + "/back" + std::to_string(i), keep(&transfers[i]));
            else store->upload(mallory.id_token, "dbs/" + mallory.uid, big, "", keep(&transfers[i]));
        }
        Outcome read, signed_in;
        store->get(alice.id_token, "users/" + alice.uid, keep(&read));
        store->sign_in_anonymously(keep(&signed_in));
        // The first copy may begin after the other account's calls are answered on a slow machine.
        for (int waited = 0; (read.error == -1 || signed_in.error == -1 || copies_begun == 0) && waited < 5000;
             waited++) {
            store->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(read.error, CLOUD_OK);
        EXPECT_EQ(signed_in.error, CLOUD_OK);
        int done = 0;
        for (const Outcome &t : transfers) done += t.error != -1;
        EXPECT_EQ(done, 0) << "the other account's calls waited for the transfers";
        EXPECT_EQ(copies_begun, 1) << "one copy of the account at a time";
        file_gate_open = true;
        store->flush();
        store->drain();
        for (const Outcome &t : transfers) EXPECT_EQ(t.error, CLOUD_OK);
    }
    size_t length = 0;
    uint8_t *back = util_read_file((folder + "/back9").c_str(), &length);
    EXPECT_TRUE(back && std::string((const char *)back, length) == bytes);
    free(back);
}

// A big file's commit leaves copying the log into the database (and its sync) to the file thread:
// the upload is answered, and another account's read too, while that copy waits.
static void gate_after_first_copy() {
    if (copies_begun++ > 0) file_gate();
}

TEST_F(CloudStoreTest, ABigFilesCheckpointHoldsNoCall) {
    CloudStoreOptions gated = test_options(folder);
    gated.file_gate = gate_after_first_copy;
    store.reset();
    store = cloudstore_open_sqlite(gated);
    ASSERT_NE(store, nullptr);
    CloudSession mallory = anonymous(), alice = anonymous();
    std::string big = file("big", std::string((16 << 20) - 7, 'b'));
    file_gate_open = false;
    copies_begun = 0;
    Outcome uploaded;
    store->upload(mallory.id_token, "dbs/" + mallory.uid, big, "", keep(&uploaded));
    for (int waited = 0; uploaded.error == -1 && waited < 5000; waited++) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(uploaded.error, CLOUD_OK);
    Outcome read;
    store->get(alice.id_token, "users/" + alice.uid, keep(&read));
    for (int waited = 0; read.error == -1 && waited < 5000; waited++) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(read.error, CLOUD_OK);
    struct stat info;
    ASSERT_EQ(stat((folder + "/cloud.sqlite").c_str(), &info), 0);
    EXPECT_LT(info.st_size, 8 << 20) << "the worker copied the log into the database itself";
    file_gate_open = true;
    store->flush();
    ASSERT_EQ(stat((folder + "/cloud.sqlite").c_str(), &info), 0);
    EXPECT_GE(info.st_size, 16 << 20) << "the file thread's checkpoint";
}

// A device makes a few accounts a day (the first start, a sign-out, a deletion each make one), not
// hundreds, each with every bound an account has.
TEST_F(CloudStoreTest, ADeviceMakesAFewAccountsADay) {
    int made = 1;
    anonymous();
    while (made < 100 && run([&](CloudDone d) { store->sign_in_anonymously(d); }).error == CLOUD_OK) made++;
    EXPECT_EQ(made, 20);
    cloud_test_now += 86401;
    EXPECT_EQ(run([&](CloudDone d) { store->sign_in_anonymously(d); }).error, CLOUD_OK) << "a day on";
}

// What one account may keep on the server: bug reports of published games only, within a count
// and a size; games waiting for review, within a count; marks, likes and plays of published games
// only.
TEST_F(CloudStoreTest, OneAccountStoresWithinItsBounds) {
    CloudSession mallory = anonymous(), mod = moderator();
    auto id = [](int i) { return util_format("%016X", 0xB000 + i); };
    std::string rows;
    for (int i = 0; i < 21; i++)
        rows += util_format("%s('games/%s', X'00', 'maker', 0)", i ? "," : "", id(i));
    server_sql(db(), "INSERT INTO files(path, data, owner, updated) VALUES" + rows + ";");
    std::string small = file("small", "REPORT"), big = file("big", std::string((16 << 20) - 1, 'x'));
    const std::string never = "00000000000000C9";

    EXPECT_EQ(upload(mallory, "bugs/" + never + "/" + mallory.uid, small).error, CLOUD_DENIED) << "a game never published";
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(upload(mallory, "bugs/" + std::string(id(i)) + "/" + mallory.uid, small).error, CLOUD_OK) << i;
    EXPECT_EQ(upload(mallory, "bugs/" + std::string(id(20)) + "/" + mallory.uid, small).error, CLOUD_DENIED) << "a 21st report";
    EXPECT_EQ(upload(mallory, "bugs/" + std::string(id(3)) + "/" + mallory.uid, small).error, CLOUD_OK) << "a report sent again";
    server_sql(db(), "DELETE FROM files WHERE path LIKE 'bugs/%';");
    // Two reports of 16 MiB - 1 leave room for 2 bytes: the new file's bytes count.
    ASSERT_EQ(upload(mallory, "bugs/" + std::string(id(0)) + "/" + mallory.uid, big).error, CLOUD_OK);
    ASSERT_EQ(upload(mallory, "bugs/" + std::string(id(1)) + "/" + mallory.uid, big).error, CLOUD_OK);
    EXPECT_EQ(upload(mallory, "bugs/" + std::string(id(2)) + "/" + mallory.uid, big).error, CLOUD_DENIED) << "a third";
    EXPECT_EQ(upload(mallory, "bugs/" + std::string(id(2)) + "/" + mallory.uid, small).error, CLOUD_DENIED) << "past 32 MiB";
    EXPECT_EQ(upload(mallory, "bugs/" + std::string(id(1)) + "/" + mallory.uid, big).error, CLOUD_OK) << "one replaced";
    ASSERT_EQ(upload(mallory, "bugs/" + std::string(id(2)) + "/" + mallory.uid, file("two", "ok")).error, CLOUD_OK) << "32 MiB";
    EXPECT_EQ(upload(mallory, "bugs/" + std::string(id(3)) + "/" + mallory.uid, file("one", "!")).error, CLOUD_DENIED);

    // Games waiting for review: twenty, and one more once a moderator approved one.
    std::string thumb = thumbnail_file("thumb", 60);
    auto waiting = [&](int i) { return util_format("%016X", 0xD000 + i); };
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(upload(mallory, "images4review/" + std::string(waiting(i)) + ".webp", thumb).error, CLOUD_OK) << i;
    EXPECT_EQ(upload(mallory, "images4review/" + std::string(waiting(20)) + ".webp", thumb).error, CLOUD_DENIED);
    publish(mallory, waiting(0), 1, false);
    ASSERT_EQ(approve(mod, waiting(0)).error, CLOUD_OK);
    EXPECT_EQ(upload(mallory, "images4review/" + std::string(waiting(20)) + ".webp", thumb).error, CLOUD_OK);

    // Likes and plays of made-up ids count nowhere, and no ledger keeps them.
    EXPECT_EQ(set(mallory, "ledgers/" + mallory.uid + "/" + never + "/up", "1").error, CLOUD_DENIED);
    EXPECT_EQ(get(mallory, "counts/" + never).json(), "null");
    EXPECT_EQ(call(mallory, "count_play", ("{\"game\":\"" + never + "\"}").c_str()).error, CLOUD_DENIED);
    EXPECT_EQ(set(mallory, "ledgers/" + mallory.uid + "/" + std::string(id(0)) + "/up", "1").error, CLOUD_OK);
    EXPECT_EQ(get(mallory, "counts/" + std::string(id(0))).json(), R"({"up":1})") << "honest";
}

// Every battle game's prize is claimed by any score up to the game's maximum (which the battle
// games' test keeps above the best a player reaches), and refused one past it; the refused claim
// leaves the battle open for the honest one.
TEST_F(CloudStoreTest, ABattleIsClaimedByScoresUpToItsGamesMaximumAndNoHigher) {
    CloudSession s = anonymous();
    auto claim = [](double score) -> std::string { return util_format(R"({"slot":0,"score":%.17g})", score); };
    for (int row = 0; row < BATTLE_ARENA_COUNT; row++) {
        const BattleGame &g = battle_games[row];
        std::string start = util_format(R"({"slot":0,"game":"%s","target":%.17g})", g.id, (double)g.max_score);
        ASSERT_EQ(call(s, "start_battle", start.c_str()).error, CLOUD_OK) << g.id;
        EXPECT_EQ(call(s, "claim_battle_prize", claim(g.max_score + 0.5).c_str()).error, CLOUD_DENIED) << g.id;
        EXPECT_EQ(call(s, "claim_battle_prize", claim(2 * g.max_score).c_str()).error, CLOUD_DENIED) << g.id;
        Outcome won = call(s, "claim_battle_prize", claim(g.max_score).c_str());
        ASSERT_EQ(won.error, CLOUD_OK) << g.id;
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(won.get(), "won"))) << g.id;
        server_sql(db(), "DELETE FROM battle_waits;");  // the slot's wait over
    }
}

// A battle left open for a day counts as lost when its slot takes a new one.
TEST_F(CloudStoreTest, ABattleLeftForADayIsLostWhenItsSlotStartsAnother) {
    CloudSession s = anonymous();
    std::string start = std::string(R"({"slot":2,"game":")") + battle_games[0].id + R"(","target":40})";
    ASSERT_EQ(call(s, "start_battle", start.c_str()).error, CLOUD_OK);
    ASSERT_EQ(call(s, "claim_battle_prize", R"({"slot":2,"score":50})").error, CLOUD_OK);
    cloud_test_now += 600;  // the slot's wait after a battle won at 30 crowns
    ASSERT_EQ(call(s, "start_battle", start.c_str()).error, CLOUD_OK);
    cloud_test_now += 86000;
    s = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); }).session;
    EXPECT_EQ(call(s, "start_battle", start.c_str()).error, CLOUD_DENIED) << "not a day yet";
    cloud_test_now += 401;
    EXPECT_EQ(call(s, "start_battle", start.c_str()).error, CLOUD_OK);
    EXPECT_EQ(get(s, "users/" + s.uid + "/crowns").json(), "20");
    ASSERT_EQ(call(s, "claim_battle_prize", R"({"slot":2,"score":50})").error, CLOUD_OK);
    EXPECT_EQ(get(s, "users/" + s.uid + "/crowns").json(), "50");
}

// A battle left a day is lost, whether its slot starts another or its win is claimed late; a
// skipped battle that had started is lost too, and its slot waits as after that battle's game,
// whatever game the skip names.
TEST_F(CloudStoreTest, ABattleLeftADayOrSkippedOnceStartedIsLost) {
    CloudSession s = anonymous();
    give_gold(s, 100);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES('users/" + s.uid + "', 'crowns', 1, 1000);");
    auto start = [&](int slot, int row) {
        std::string args = util_format(R"({"slot":%i,"game":"%s","target":%.17g})", slot, battle_games[row].id,
                                       (double)battle_games[row].min_score);
        return call(s, "start_battle", args.c_str());
    };
    auto number = [](const Outcome &o, const char *key) {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(o.get(), key);
        return cJSON_IsNumber(v) ? v->valuedouble : -1e9;
    };
    // Rows 5 and 6 wait 10,800 s and 3,600 s after a battle at 1,000 crowns.
    ASSERT_EQ(battle_games[5].wait_factor, 5);
    ASSERT_EQ(battle_games[6].wait_factor, 1);
    ASSERT_EQ(start(0, 5).error, CLOUD_OK);
    Outcome skipped = call(s, "skip_battle", (std::string(R"({"slot":0,"game":")") + battle_games[6].id + "\"}").c_str());
    ASSERT_EQ(skipped.error, CLOUD_OK) << skipped.message;
    EXPECT_EQ(number(skipped, "crowns"), 990) << "the started battle is lost";
    EXPECT_EQ(number(skipped, "price"), 14);
    EXPECT_EQ(number(skipped, "ready"), cloud_test_now + 10800) << "the wait of the battle's own game";
    // An opponent never started is dropped for its price alone, the named game's wait.
    skipped = call(s, "skip_battle", (std::string(R"({"slot":1,"game":")") + battle_games[6].id + "\"}").c_str());
    ASSERT_EQ(skipped.error, CLOUD_OK) << skipped.message;
    EXPECT_EQ(number(skipped, "crowns"), 990);
    EXPECT_EQ(number(skipped, "ready"), cloud_test_now + 3600);

    // A win claimed two days after its battle began pays the loss.
    ASSERT_EQ(start(2, 0).error, CLOUD_OK);
    cloud_test_now += 2 * 86400;
    s = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); }).session;
    Outcome late = call(s, "claim_battle_prize", R"({"slot":2,"score":500})");
    ASSERT_EQ(late.error, CLOUD_OK) << late.message;
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(late.get(), "won")));
    EXPECT_EQ(number(late, "granted"), -10);
    EXPECT_EQ(get(s, "users/" + s.uid + "/crowns").json(), "980");
    // One claimed within the day is won.
    ASSERT_EQ(start(3, 0).error, CLOUD_OK);
    cloud_test_now += 86399;
    s = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); }).session;
    Outcome in_time = call(s, "claim_battle_prize", R"({"slot":3,"score":500})");
    ASSERT_EQ(in_time.error, CLOUD_OK) << in_time.message;
    EXPECT_EQ(number(in_time, "granted"), 30);
    EXPECT_EQ(get(s, "users/" + s.uid + "/crowns").json(), "1010");
}

// The store's clock is the trusted time: it never goes back, across a restart too.
TEST_F(CloudStoreTest, TheServerClockNeverGoesBack) {
    Outcome first = run([&](CloudDone d) { store->server_time(d); });
    ASSERT_EQ(first.error, CLOUD_OK);
    EXPECT_EQ(first.json(), "1000000");
    cloud_test_now = 999000;  // the computer's clock set back
    EXPECT_EQ(run([&](CloudDone d) { store->server_time(d); }).json(), "1000000");
    store.reset();
    store = cloudstore_open_sqlite(test_options(folder));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(run([&](CloudDone d) { store->server_time(d); }).json(), "1000000");
    cloud_test_now = 1000500;
    EXPECT_EQ(run([&](CloudDone d) { store->server_time(d); }).json(), "1000500");
}

// Whatever call moved the clock, a restart with the computer's clock set back 1.5 h finds it where
// it was: a token that had expired stays expired, after a shut-down or a crash alike (the crash is
// a second store opening the file while the first still runs).
TEST_F(CloudStoreTest, ARestartWithTheClockBackKeepsExpiredTokensExpired) {
    for (bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "a crash" : "a shut-down");
        cloud_test_now = crash ? 2000000 : 1000000;
        CloudSession s = anonymous();
        cloud_test_now += 3700;
        ASSERT_EQ(get(s, "users/" + s.uid).error, CLOUD_UNAUTHENTICATED) << "expired";
        double expired_at = cloud_test_now;
        cloud_test_now -= 5400;
        std::unique_ptr<CloudStore> restarted;
        if (crash) {
            restarted = cloudstore_open_sqlite(test_options(folder));
        } else {
            store.reset();
            store = cloudstore_open_sqlite(test_options(folder));
        }
        CloudStore *after = crash ? restarted.get() : store.get();
        ASSERT_NE(after, nullptr);
        Outcome read, time;
        after->get(s.id_token, "users/" + s.uid, keep(&read));
        after->server_time(keep(&time));
        after->flush();
        after->drain();
        EXPECT_EQ(read.error, CLOUD_UNAUTHENTICATED);
        ASSERT_TRUE(cJSON_IsNumber(time.get()));
        EXPECT_GE(time.get()->valuedouble, expired_at);
        if (!crash) EXPECT_EQ(time.get()->valuedouble, expired_at) << "a clean shut-down keeps the exact time";
    }
}

// Deleting an account takes every record it owns, and what those records counted.
TEST_F(CloudStoreTest, DeletingAnAccountLeavesNothingOfItBehind) {
    CloudSession zed = anonymous(), other = anonymous();
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(zed.id_token, "zed@example.com", "password", d); }).error, CLOUD_OK);
    ASSERT_EQ(claim_name(zed, "Zed").error, CLOUD_OK);
    ASSERT_EQ(claim_name(other, "Other").error, CLOUD_OK);
    const std::string game = "0123456789ABCDEF";
    give_gold(zed, 20);
    publish(other, game, 1);
    ASSERT_EQ(set(zed, "ledgers/" + zed.uid + "/" + game + "/up", "1").error, CLOUD_OK);
    ASSERT_EQ(call(zed, "spend_gems", ("{\"gems\":5,\"game\":\"" + game + "\"}").c_str()).error, CLOUD_OK);
    ASSERT_EQ(get(zed, "buys/" + zed.uid).json(), "{\"" + game + R"(":{"1000000":5}})");
    ASSERT_EQ(add(zed, "scores/all/" + game + "/0", 1).error, CLOUD_OK);
    ASSERT_EQ(set(zed, "score/all/" + game + "/0/" + zed.uid, R"({"s":5,"n":"Zed","t":1})").error, CLOUD_OK);
    ASSERT_EQ(add(other, "scores/all/" + game + "/0", 1).error, CLOUD_OK);
    ASSERT_EQ(set(other, "score/all/" + game + "/0/" + other.uid, R"({"s":7,"n":"Other","t":1})").error, CLOUD_OK);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES('pays/" + zed.uid + "/" + game + "', 'pay', 1, 3);");
    std::string report = file("report", "GAME"), zeds = "00000000000000F1";
    ASSERT_EQ(upload(zed, "bugs/" + game + "/" + zed.uid, report).error, CLOUD_OK);
    ASSERT_EQ(upload(other, "bugs/" + game + "/" + other.uid, report).error, CLOUD_OK);
    publish(zed, zeds, 1);
    ASSERT_EQ(set(other, "ledgers/" + other.uid + "/" + zeds + "/up", "1").error, CLOUD_OK);
    ASSERT_EQ(upload(zed, "images4review/" + zeds + ".webp", thumbnail_file("thumb", 70)).error, CLOUD_OK);
    // Zed moderates too, and has a game in review downloaded.
    server_sql(db(), "INSERT INTO nodes(parent, key, kind) VALUES('mods', '" + zed.uid + "', 4);");
    ASSERT_EQ(download(zed, "games4review/" + game).error, CLOUD_OK);
    ASSERT_EQ(server_count(db(), "SELECT count(*) FROM reviews WHERE uid = '" + zed.uid + "'"), 1);
    std::string open_battle = std::string(R"({"slot":3,"game":")") + battle_games[0].id + R"(","target":40,"win":30,"loss":5})";
    ASSERT_EQ(call(zed, "start_battle", open_battle.c_str()).error, CLOUD_OK);
    ASSERT_EQ(run([&](CloudDone d) { store->delete_account(zed.id_token, "zed@example.com", "password", d); }).error,
              CLOUD_OK);

    for (const char *root : {"users/", "ledgers/", "buys/", "pays/"})
        EXPECT_EQ(server_count(db(), std::string("SELECT count(*) FROM nodes WHERE parent LIKE '") + root + zed.uid + "%'"), 0) << root;
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM nodes WHERE parent LIKE 'score/all/%/" + zed.uid + "'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM nodes WHERE parent = 'names' AND text = '" + zed.uid + "'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM grants WHERE uid = '" + zed.uid + "'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM battles WHERE uid = '" + zed.uid + "'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM reviews WHERE uid = '" + zed.uid + "'"), 0);
    EXPECT_EQ(get(other, "counts/" + game).json(), R"({"up":0})");
    EXPECT_EQ(get(other, "scores/all/" + game + "/0").json(), "1");
    EXPECT_EQ(get(other, "score/all/" + game + "/0").json(), "{\"" + other.uid + R"(":{"n":"Other","s":7,"t":1}})");
    EXPECT_EQ(claim_name(other, "zed").error, CLOUD_OK) << "the name is free again";
    // Its bug report and its game's files are gone; another reporter's stays, and nobody else
    // publishes under its game's id.
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM files WHERE path LIKE '%" + zed.uid + "%'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM files WHERE path LIKE '%" + zeds + "%'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM creators WHERE uid = '" + zed.uid + "'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM files WHERE path = 'bugs/" + game + "/" + other.uid + "'"), 1);
    EXPECT_EQ(upload(other, "games4review/" + zeds, report).error, CLOUD_DENIED);
    // A like of its game taken back comes off the count, as the likes of a deleted account do;
    // none is given anew.
    std::string like = "ledgers/" + other.uid + "/" + zeds + "/up";
    ASSERT_EQ(get(other, "counts/" + zeds).json(), R"({"up":1})");
    EXPECT_EQ(set(other, like, nullptr).error, CLOUD_OK);
    EXPECT_EQ(set(other, like, "2").error, CLOUD_DENIED);
    EXPECT_EQ(get(other, "counts/" + zeds).json(), R"({"up":0})");
}

// Uploads still on their way when their account is deleted store nothing: the backup, the bug
// report and the game for review each find the account gone in the write that would store them.
TEST_F(CloudStoreTest, UploadsInFlightWhenTheirAccountIsDeletedStoreNothing) {
    CloudStoreOptions gated = test_options(folder);
    gated.file_gate = file_gate;
    store.reset();
    store = cloudstore_open_sqlite(gated);
    ASSERT_NE(store, nullptr);
    CloudSession zed = anonymous(), other = anonymous();
    ASSERT_EQ(run([&](CloudDone d) { store->link_email(zed.id_token, "zed@example.com", "password", d); }).error, CLOUD_OK);
    const std::string game = "0123456789ABCDEF", zeds = "00000000000000F2";
    publish(other, game, 1);
    std::string backup = file("backup", std::string(1 << 20, 'b')), report = file("report", "GAME");
    std::string made = folder + "/made";
    ASSERT_TRUE(write_score_game(made, {{BLOCK_KIND_LEVEL, {CATALOG_SET_SCORE_ID}, {}}}));
    file_gate_open = false;
    copies_begun = 0;
    std::vector<Outcome> sent(3);
    store->upload(zed.id_token, "dbs/" + zed.uid, backup, "", keep(&sent[0]));
    store->upload(zed.id_token, "bugs/" + game + "/" + zed.uid, report, zed.uid, keep(&sent[1]));
    store->upload(zed.id_token, "games4review/" + zeds, made, zed.uid, keep(&sent[2]));
    for (int waited = 0; copies_begun == 0 && waited < 5000; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Outcome deleted;
    store->delete_account(zed.id_token, "zed@example.com", "password", keep(&deleted));
    for (int waited = 0; deleted.error == -1 && waited < 5000; waited++) {
        store->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(deleted.error, CLOUD_OK);
    file_gate_open = true;
    store->flush();
    store->drain();
    for (const Outcome &o : sent) EXPECT_EQ(o.error, CLOUD_UNAUTHENTICATED) << o.message;
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM files WHERE path LIKE '%" + zed.uid + "%' OR path LIKE '%" + zeds + "%'"), 0);
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM creators WHERE uid = '" + zed.uid + "'"), 0);
}

// A call racing its account's deletion on another connection (a second process on the file) finds
// the account gone once it holds the write, and stores nothing: no name, user record, mark, count
// or grant of the deleted account.
TEST_F(CloudStoreTest, ACallRacingItsAccountsDeletionOnAnotherConnectionStoresNothing) {
    const std::string game = "0123456789ABCDEF";
    publish(anonymous(), game, 1);
    struct Case {
        const char *what;
        std::function<void(const CloudSession &, CloudDone)> start;
    };
    auto name = json(R"({"name":"Racer"})");
    const Case cases[] = {
        {"a name claimed", [&](const CloudSession &s, CloudDone d) { store->call(s.id_token, "claim_name", name.get(), d); }},
        {"a like set", [&](const CloudSession &s, CloudDone d) {
             auto one = json("1");
             store->set(s.id_token, "ledgers/" + s.uid + "/" + game + "/up", one.get(), d);
         }},
        {"counted as a player", [&](const CloudSession &s, CloudDone d) { store->add(s.id_token, "scores/all/" + game + "/0", 1, d); }},
    };
    for (const Case &c : cases) {
        CloudSession s = anonymous();
        // The other connection holds the write while it deletes the account, as a deletion does.
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        Outcome out;
        c.start(s, keep(&out));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the call's token checked, its write waits
        std::string gone = "DELETE FROM tokens WHERE uid = '" + s.uid + "'; DELETE FROM accounts WHERE uid = '" + s.uid + "'; COMMIT;";
        EXPECT_EQ(sqlite3_exec(other, gone.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        store->flush();
        store->drain();
        EXPECT_EQ(out.error, CLOUD_UNAUTHENTICATED) << c.what;
        EXPECT_EQ(server_count(db(), "SELECT count(*) FROM nodes WHERE parent LIKE '%" + s.uid + "%' OR text = '" + s.uid + "'"), 0) << c.what;
        EXPECT_EQ(server_count(db(), "SELECT count(*) FROM grants WHERE uid = '" + s.uid + "'"), 0) << c.what;
    }
    EXPECT_EQ(get(anonymous(), "counts/" + game).json(), "null");
    EXPECT_EQ(get(anonymous(), "scores/all/" + game + "/0").json(), "null");
}

// Past 10,000 plays the server moves the counter by 100 with probability 1/100, so it grows by
// one a play on average; the client has no say in the step.
TEST_F(CloudStoreTest, ThePlayCounterSamplesItsStepOnTheServer) {
    CloudSession s = anonymous();
    publish(anonymous(), "0123456789ABCDEF", 1);
    int added = 0, draws = 1000;
    for (int i = 0; i < draws; i++) {
        server_sql(db(), "DELETE FROM grants; INSERT OR REPLACE INTO nodes(parent, key, kind, num) "
                         "VALUES('counts/0123456789ABCDEF', 'play', 1, 10000);");
        Outcome counted = call(s, "count_play", R"({"game":"0123456789ABCDEF"})");
        ASSERT_EQ(counted.error, CLOUD_OK);
        std::string after = counted.json();
        ASSERT_TRUE(after == R"({"play":10000})" || after == R"({"play":10100})") << after;
        added += after == R"({"play":10100})";
    }
    EXPECT_GT(added, 0);
    EXPECT_LT(added, 40);
}

// A reply holds what its call can return: a record, or a page of a list; a whole list of
// thousands is refused, never cut short in silence.
TEST_F(CloudStoreTest, RepliesAreCappedByWhatTheirCallReturns) {
    CloudSession s = anonymous();
    std::string rows;
    for (int i = 0; i < 1200; i++)
        rows += util_format("%s('picks/ino', 'G%04d', 1, %d)", i ? "," : "", i, i);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES" + rows + ";");
    EXPECT_EQ(get(s, "picks/ino").error, CLOUD_INVALID_ARGUMENT);
    EXPECT_EQ(get(s, "picks/ino/G0007").json(), "7");
    CloudQuery all;
    EXPECT_EQ(query(s, "picks/ino", all).error, CLOUD_INVALID_ARGUMENT);
    all.order = CloudQuery::BY_KEY;
    EXPECT_EQ(query(s, "picks/ino", all).error, CLOUD_INVALID_ARGUMENT);
    CloudQuery page;
    page.limit_last = 101;
    EXPECT_EQ(query(s, "picks/ino", page).error, CLOUD_INVALID_ARGUMENT);
    page.limit_last = 100;
    Outcome top = query(s, "picks/ino", page);
    ASSERT_EQ(top.error, CLOUD_OK);
    EXPECT_EQ(cJSON_GetArraySize(top.get()), 100);
    EXPECT_EQ(cJSON_GetNumberValue(top.get()->child), 1100);
}

// What a call costs the store follows what it asks for, never what other players keep: a write
// its path refuses reads nothing of the node it would replace (its step never sees it), and a
// rename rewrites the renamer's own entries and names alone. Counted in SQL steps, on a board that
// grows by 3,000 entries (of players with names) between the two rounds.
TEST_F(CloudStoreTest, ACallCostsWhatItAsksNotWhatOthersKeep) {
    long long steps = 0;
    store.reset();
    CloudStoreOptions options = test_options(folder);
    options.sql_steps = &steps;
    store = cloudstore_open_sqlite(options);
    ASSERT_NE(store, nullptr);
    CloudSession alice = anonymous(), mallory = anonymous();
    ASSERT_EQ(claim_name(alice, "Alice").error, CLOUD_OK);
    ASSERT_EQ(claim_name(mallory, "Mal").error, CLOUD_OK);
    const std::string board = "score/all/0123456789ABCDEF/";
    publish(mallory, "0123456789ABCDEF", 2);
    for (const char *level : {"0", "1"}) {
        ASSERT_EQ(set(alice, board + level + "/" + alice.uid, R"({"s":5,"n":"Alice","t":1})").error, CLOUD_OK);
        ASSERT_EQ(set(mallory, board + level + "/" + mallory.uid, R"({"s":6,"n":"Mal","t":1})").error, CLOUD_OK);
    }
    int seen = 0;
    auto write_over = [&](const std::string &path) {
        return run([&](CloudDone d) {
            store->transact(mallory.id_token, path, [&seen](const cJSON *, cJSON **next) {
                seen++;
                *next = cJSON_CreateNumber(1);
                return 1;
            }, d);
        });
    };
    struct Call {
        const char *what;
        std::function<Outcome()> make;
        int expected;
    };
    int renames = 0;
    const Call calls[] = {
        {"a write over every board", [&] { return write_over("score"); }, CLOUD_DENIED},
        {"a write over all boards", [&] { return write_over("score/all"); }, CLOUD_DENIED},
        {"a write over a game's boards", [&] { return write_over(board.substr(0, board.size() - 1)); }, CLOUD_DENIED},
        {"a write over a level's board", [&] { return write_over(board + "0"); }, CLOUD_DENIED},
        {"a write over another's entry", [&] { return write_over(board + "0/" + alice.uid); }, CLOUD_DENIED},
        {"a rename (honest)", [&] { return claim_name(mallory, util_format("Mal%d", ++renames)); }, CLOUD_OK},
    };
    auto costs = [&] {
        std::vector<long long> cost;
        for (const Call &c : calls) {
            long long before = steps;
            EXPECT_EQ(c.make().error, c.expected) << c.what;
            cost.push_back(steps - before);
        }
        return cost;
    };
    std::vector<long long> small = costs();
    server_sql(db(), board_rows(board + "0", 3000));
    std::string names;
    for (int i = 0; i < 3000; i++) names += util_format("%s('names', 'player%d', 3, 'P%05d')", i ? "," : "", i, i);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, text) VALUES" + names + ";");
    std::vector<long long> big = costs();
    for (size_t i = 0; i < small.size(); i++) EXPECT_LT(big[i], small[i] + 100) << calls[i].what;
    EXPECT_EQ(seen, 0) << "a refused write's step saw the node";

    // The rename changed the renamer's entries and no one else's.
    EXPECT_EQ(get(alice, board + "0/" + alice.uid).json(), R"({"n":"Alice","s":5,"t":1})");
    EXPECT_EQ(get(alice, board + "1/" + mallory.uid).json(), R"({"n":"Mal2","s":6,"t":1})");
    EXPECT_EQ(server_count(db(), "SELECT count(*) FROM nodes WHERE key = 'n' AND text LIKE 'player%'"), 3000);
}

// A rename follows the boards the server noted an account's entries on; a store from before the
// notes has them noted once when it opens.
TEST_F(CloudStoreTest, AStoreFromBeforeHasItsEntriesNotedForRenames) {
    CloudSession old = anonymous();
    ASSERT_EQ(claim_name(old, "Oldie").error, CLOUD_OK);
    store.reset();
    const std::string entry = "score/all/0123456789ABCDEF/4/" + old.uid;
    server_sql(db(), "DELETE FROM server WHERE key = 'entries_noted';"
                     "INSERT INTO nodes(parent, key, kind, text) VALUES('" + entry + "', 'n', 3, 'Oldie');");
    store = cloudstore_open_sqlite(test_options(folder));
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(claim_name(old, "Newer").error, CLOUD_OK);
    EXPECT_EQ(get(old, entry).json(), R"({"n":"Newer"})");
}

// A page holds what it asked for and no more than a read may: children that together hold more
// than 1,000 leaves are refused, whichever order picked them; honest pages of a board pass.
TEST_F(CloudStoreTest, AQueryPageHoldsNoMoreThanARead) {
    CloudSession s = anonymous();
    server_sql(db(), board_rows("score/all/0123456789ABCDEF/0", 1200));
    // A child of 1,001 leaves that a number of its own orders, beside a small one.
    std::string rows = "('big/a', 'v', 1, 1, NULL),('big/b', 'v', 1, 2, NULL)";
    for (int i = 0; i < 1000; i++) rows += util_format(",('big/a/x', 'k%04d', 1, %d, NULL)", i, i);
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num, text) VALUES" + rows + ";");
    auto by_key = [](int first, int last) {
        CloudQuery q;
        q.order = CloudQuery::BY_KEY;
        q.limit_first = first;
        q.limit_last = last;
        return q;
    };
    auto by_child = [](const char *child, int first, int last) {
        CloudQuery q;
        q.order = CloudQuery::BY_CHILD;
        q.child = child;
        q.limit_first = first;
        q.limit_last = last;
        return q;
    };
    struct Case {
        const char *what;
        std::string path;
        CloudQuery query;
        int expected, children;
    };
    const Case cases[] = {
        {"the first game of all boards, by key", "score/all", by_key(1, 0), CLOUD_INVALID_ARGUMENT, 0},
        {"the last level of a game, by key", "score/all/0123456789ABCDEF", by_key(0, 1), CLOUD_INVALID_ARGUMENT, 0},
        {"a child too large, by a child's value", "big", by_child("v", 1, 0), CLOUD_INVALID_ARGUMENT, 0},
        {"a page of a board by key (honest)", "score/all/0123456789ABCDEF/0", by_key(100, 0), CLOUD_OK, 100},
        {"the top of a board by best (honest)", "score/all/0123456789ABCDEF/0", by_child("s", 0, 100), CLOUD_OK, 100},
        {"a small child by a child's value (honest)", "big", by_child("v", 0, 1), CLOUD_OK, 1},
    };
    for (const Case &c : cases) {
        Outcome page = query(s, c.path, c.query);
        EXPECT_EQ(page.error, c.expected) << c.what;
        if (page.error == CLOUD_OK) EXPECT_EQ(cJSON_GetArraySize(page.get()), c.children) << c.what;
    }
    Outcome two = query(s, "score/all/0123456789ABCDEF/0", by_key(2, 0));
    EXPECT_EQ(two.json(), R"({"P00000":{"n":"player0","s":0,"t":1},"P00001":{"n":"player1","s":1,"t":1}})");
}

// A name changes ten times in a row, then once each six minutes; a refused claim counts none.
TEST_F(CloudStoreTest, NameChangesAreLimited) {
    CloudSession changer = anonymous(), holder = anonymous();
    ASSERT_EQ(claim_name(holder, "Held").error, CLOUD_OK);
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(claim_name(changer, util_format("Name%c", 'A' + i)).error, CLOUD_OK) << i;
        EXPECT_EQ(claim_name(changer, "Held").error, CLOUD_DENIED) << "taken";
    }
    Outcome eleventh = claim_name(changer, "Eleven");
    EXPECT_EQ(eleventh.error, CLOUD_DENIED);
    EXPECT_EQ(eleventh.message, "Too many name changes: try again in 360 seconds");
    EXPECT_EQ(get(changer, "users/" + changer.uid + "/nick").json(), "\"NameJ\"");
    cloud_test_now += 359;
    EXPECT_EQ(claim_name(changer, "Eleven").error, CLOUD_DENIED);
    cloud_test_now += 1;
    EXPECT_EQ(claim_name(changer, "Eleven").error, CLOUD_OK);
    EXPECT_EQ(claim_name(changer, "Twelve").error, CLOUD_DENIED);
    EXPECT_EQ(claim_name(holder, "Holder").error, CLOUD_OK) << "another account's changes are its own";
    cloud_test_now += 360;
    EXPECT_EQ(claim_name(changer, "Twelve").error, CLOUD_OK);
    EXPECT_EQ(claim_name(changer, "Thirteen").error, CLOUD_DENIED);
}

TEST_F(CloudStoreTest, FilesKeepTheirOwnerAndReportStorageErrors) {
    CloudSession alice = anonymous(), mallory = anonymous();
    publish(alice, "0123456789ABCDEF", 1);
    size_t length = 0;
    uint8_t *bytes = util_read_file((folder + "/published-0123456789ABCDEF").c_str(), &length);
    const std::string sent(bytes ? (const char *)bytes : "", length);
    free(bytes);
    std::string game = file("game", "GAME BYTES");
    ASSERT_EQ(run([&](CloudDone d) { store->upload(alice.id_token, "dbs/" + alice.uid, game, "", d); }).error, CLOUD_OK);

    std::string forged = file("forged", "MALLORY");
    struct Attempt {
        const char *what;
        std::string remote;
        std::string uid;
        int expected;
    };
    std::vector<Attempt> uploads = {
        {"overwrite another's game", "games4review/0123456789ABCDEF", mallory.uid, CLOUD_DENIED},
        {"claim another as uploader", "games4review/FEDCBA9876543210", alice.uid, CLOUD_DENIED},
        {"upload without the uploader", "images4review/FEDCBA9876543210.webp", "", CLOUD_DENIED},
        {"another's backup", "dbs/" + alice.uid, "", CLOUD_DENIED},
        {"a path outside the store's folders", "etc/passwd", mallory.uid, CLOUD_DENIED},
        {"a path that climbs", "games/../dbs", mallory.uid, CLOUD_INVALID_ARGUMENT},
    };
    for (const Attempt &a : uploads) {
        EXPECT_EQ(run([&](CloudDone d) { store->upload(mallory.id_token, a.remote, forged, a.uid, d); }).error, a.expected)
            << a.what;
    }
    std::string out = folder + "/out";
    EXPECT_EQ(run([&](CloudDone d) { store->download(mallory.id_token, "dbs/" + alice.uid, out, d); }).error, CLOUD_DENIED);
    EXPECT_FALSE(util_file_exists(out.c_str()));
    EXPECT_EQ(run([&](CloudDone d) { store->download(mallory.id_token, "games/0123456789ABCDEF", out, d); }).error, CLOUD_OK);
    bytes = util_read_file(out.c_str(), &length);
    EXPECT_EQ(std::string(bytes ? (const char *)bytes : "", length), sent);
    free(bytes);
    // A download into a game's file takes another temporary name than a save kept beside it for
    // a later start, as every write of a game's file does.
    std::string own = folder + "/0123456789ABCDEF";
    ASSERT_EQ(util_write_file_in_place((own + ".tmp").c_str(), "KEPT", 4), 1);
    EXPECT_EQ(run([&](CloudDone d) { store->download(alice.id_token, "games/0123456789ABCDEF", own, d); }).error, CLOUD_OK);
    bytes = util_read_file((own + ".tmp").c_str(), &length);
    EXPECT_EQ(std::string(bytes ? (const char *)bytes : "", length), "KEPT") << "the kept save is gone";
    free(bytes);
    bytes = util_read_file(own.c_str(), &length);
    EXPECT_EQ(std::string(bytes ? (const char *)bytes : "", length), sent);
    free(bytes);

    EXPECT_EQ(run([&](CloudDone d) { store->download(alice.id_token, "games/AAAAAAAAAAAAAAAA", out, d); }).error,
              CLOUD_NOT_FOUND);
    EXPECT_EQ(run([&](CloudDone d) {
        store->upload(alice.id_token, "bugs/0123456789ABCDEF/" + alice.uid, folder + "/missing", alice.uid, d);
    }).error, CLOUD_INVALID_ARGUMENT);
    EXPECT_EQ(run([&](CloudDone d) {
        store->download(alice.id_token, "games/0123456789ABCDEF", folder + "/no/such/folder/file", d);
    }).error, CLOUD_INTERNAL);

    // Another process holding the write lock past the store's patience: the retry limit.
    CloudStoreOptions impatient = test_options(folder);
    impatient.busy_timeout_ms = 50;
    auto hurried = cloudstore_open_sqlite(impatient);
    ASSERT_NE(hurried, nullptr);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Outcome busy;
    hurried->upload(alice.id_token, "bugs/0123456789ABCDEF/" + alice.uid, game, alice.uid, keep(&busy));
    hurried->flush();
    hurried->drain();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(busy.error, CLOUD_RETRY_LIMIT);
}

TEST_F(CloudStoreTest, PayoutsAreCollectedOnceAndOnlyAsShown) {
    CloudSession s = anonymous();
    server_sql(db(), "INSERT INTO nodes(parent, key, kind, num) VALUES"
                     "('pays/" + s.uid + "/g1','pay',1,5),('pays/" + s.uid + "/g2','pay',1,30);");
    auto shown = json(R"({"g1":5,"g2":30})");
    // A new sale on g1 lands between showing and collecting: it waits for the next collection.
    server_sql(db(), "UPDATE nodes SET num = 7 WHERE parent = 'pays/" + s.uid + "/g1';");
    Outcome collected = run([&](CloudDone d) { store->call(s.id_token, "collect_payouts", shown.get(), d); });
    ASSERT_EQ(collected.error, CLOUD_OK);
    EXPECT_EQ(collected.json(), R"({"total":30,"gold":30})");
    EXPECT_EQ(get(s, "pays/" + s.uid).json(), R"({"g1":{"pay":7}})");
    // Collecting the same payouts again pays nothing.
    Outcome again = run([&](CloudDone d) { store->call(s.id_token, "collect_payouts", shown.get(), d); });
    EXPECT_EQ(again.json(), R"({"total":0,"gold":30})");
    EXPECT_EQ(get(s, "users/" + s.uid + "/gold").json(), "30");
}

TEST_F(CloudStoreTest, ConfigurationMergesTheDeviceOverrideAndAnalyticsKeepNoSecrets) {
    file("config.json", R"({"fight_timer_seconds":1800,"news00":"a"})");
    file("config_override.json", R"({"fight_timer_seconds":60})");
    Outcome config = run([&](CloudDone d) { store->fetch_config(d); });
    ASSERT_EQ(config.error, CLOUD_OK);
    EXPECT_EQ(config.json(), R"({"news00":"a","fight_timer_seconds":60})");

    auto params = json(R"({"change":-5,"category":"buy_coins","password":"hunter2","id_token":"abc","nested":{"x":1}})");
    store->log_event("gem_change", params.get());
    store->set_user_property("first_launch", "1000000");
    store->flush();
    size_t length = 0;
    uint8_t *bytes = util_read_file((folder + "/analytics.jsonl").c_str(), &length);
    std::string lines(bytes ? (const char *)bytes : "", length);
    free(bytes);
    EXPECT_EQ(lines, "{\"time\":1000000,\"event\":\"gem_change\",\"params\":{\"change\":-5,\"category\":\"buy_coins\"}}\n"
                     "{\"time\":1000000,\"property\":\"first_launch\",\"value\":\"1000000\"}\n");
}

// A damaged file goes aside whole (a second one beside the first) and a fresh store opens; a file
// that cannot be reached opens none, and the report says why.
TEST(CloudStoreOpen, ADamagedFileGoesAsideAndAnUnreachableOneOpensNoStore) {
    std::string folder = make_temp_folder();
    CloudStoreOptions options = test_options(folder);
    const char junk[] = "not a database at all, not even close....";
    for (const char *aside : {"/cloud.damaged1.sqlite", "/cloud.damaged2.sqlite"}) {
        ASSERT_EQ(util_write_file(options.database_path.c_str(), junk, sizeof junk), 1);
        CloudOpenReport report;
        std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(options, &report);
        EXPECT_NE(store, nullptr);
        EXPECT_EQ(report.moved_aside, folder + aside);
        EXPECT_FALSE(report.foreign);
        EXPECT_EQ(report.failure, "");
        size_t length = 0;
        uint8_t *kept = util_read_file((folder + aside).c_str(), &length);
        EXPECT_EQ(std::string(kept ? (const char *)kept : "", length), std::string(junk, sizeof junk));
        free(kept);
        store.reset();
        EXPECT_NE(server_count(options.database_path, "PRAGMA application_id"), 0) << "the fresh store is marked";
        util_remove_file(options.database_path.c_str());
    }
    options.database_path = folder + "/missing/folder/cloud.sqlite";
    CloudOpenReport report;
    EXPECT_EQ(cloudstore_open_sqlite(options, &report), nullptr);
    EXPECT_EQ(report.failure, "it cannot be opened");
    remove_folder(folder);
}

namespace {

std::string bytes_of(const std::string &path) {
    size_t length = 0;
    uint8_t *data = util_read_file(path.c_str(), &length);
    std::string bytes = data ? std::string((const char *)data, length) : "(none)";
    free(data);
    return bytes;
}

// A store with one account on disk, closed: the account's session.
CloudSession store_with_an_account(const CloudStoreOptions &options) {
    std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(options);
    Outcome out;
    store->sign_in_anonymously(keep(&out));
    store->flush();
    store->drain();
    EXPECT_EQ(out.error, CLOUD_OK);
    return out.session;
}

// Leaves the store's log and index behind with a write in the log, as a game killed while
// playing leaves them.
void leave_log(const std::string &path) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(db, "INSERT OR REPLACE INTO server(key, num) VALUES('left', 1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(util_file_exists((path + "-wal").c_str()));
    EXPECT_TRUE(util_file_exists((path + "-shm").c_str()));
}

Outcome refresh(CloudStore *store, const CloudSession &s) {
    Outcome out;
    store->refresh_session(s.refresh_token, keep(&out));
    store->flush();
    store->drain();
    return out;
}

}  // namespace

// A link in the store's place that leads to no file, or to a folder, opens no store and says why;
// the link stays as it was and nothing is made where it leads (a missing file would be a fresh
// store with a new account, outside the documents folder). A link to a store opens it.
TEST(CloudStoreOpen, ALinkThatLeadsToNoStoreOpensNoneAndMakesNothingWhereItLeads) {
    struct Case {
        const char *name;
        const char *target;  // "@" stands for a folder outside the documents folder
        const char *failure;
    };
    const Case cases[] = {
        {"into a missing folder", "@/gone/cloud.sqlite", "a link in its place leads to a missing folder"},
        {"through a file as if a folder", "@/a file/cloud.sqlite", "a link in its place leads to a missing folder"},
        {"to a missing file", "@/cloud.sqlite", "a link in its place leads to a missing file"},
        {"to a link to a missing file", "@/next", "a link in its place leads to a missing file"},
        {"to a missing file beside it", "other.sqlite", "a link in its place leads to a missing file"},
        {"to itself", "cloud.sqlite", "a link in its place leads round in a loop"},
        {"round two links", "@/loop", "a link in its place leads round in a loop"},
        {"to a folder", "@", "a link in its place leads to a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = make_temp_folder(), elsewhere = make_temp_folder();
        CloudStoreOptions options = test_options(folder);
        ASSERT_EQ(util_write_file((elsewhere + "/a file").c_str(), "x", 1), 1);
        ASSERT_EQ(symlink((elsewhere + "/cloud.sqlite").c_str(), (elsewhere + "/next").c_str()), 0);
        ASSERT_EQ(symlink(options.database_path.c_str(), (elsewhere + "/loop").c_str()), 0);
        std::string target = c.target[0] == '@' ? elsewhere + (c.target + 1) : c.target;
        ASSERT_EQ(symlink(target.c_str(), options.database_path.c_str()), 0);
        CloudOpenReport report;
        EXPECT_EQ(cloudstore_open_sqlite(options, &report), nullptr);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_EQ(report.moved_aside, "");
        char kept[4096] = "";
        ssize_t length = readlink(options.database_path.c_str(), kept, sizeof kept - 1);
        EXPECT_EQ(std::string(kept, length > 0 ? length : 0), target) << "the link was changed";
        for (const std::string &made : {elsewhere + "/cloud.sqlite", elsewhere + "/cloud.sqlite-wal",
                                        elsewhere + "/cloud.sqlite-journal", folder + "/other.sqlite"})
            EXPECT_FALSE(util_file_exists(made.c_str())) << made << " was made";
        remove_folder(folder);
        remove_folder(elsewhere);
    }
    // A store kept elsewhere through a link is the player's choice: it opens there.
    std::string folder = make_temp_folder(), elsewhere = make_temp_folder();
    CloudStoreOptions options = test_options(folder), there = test_options(elsewhere);
    store_with_an_account(there);
    ASSERT_EQ(symlink(there.database_path.c_str(), options.database_path.c_str()), 0);
    CloudOpenReport report;
    EXPECT_NE(cloudstore_open_sqlite(options, &report), nullptr);
    EXPECT_EQ(report.failure, "");
    remove_folder(folder);
    remove_folder(elsewhere);
}

// A store whose first change was cut short by a kill: marked (the change before it whole), then
// a table half made, its journal left beside it as a killed process leaves it.
static void leave_half_made_change(const std::string &path) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        sqlite3 *db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(1);
        std::string sql = util_format("PRAGMA application_id = %d; PRAGMA cache_size = 1; BEGIN;"
                                      " CREATE TABLE half(x); INSERT INTO half WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL"
                                      " SELECT i + 1 FROM n WHERE i < 2000) SELECT randomblob(200) FROM n;",
                                      0x426c7663);
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(2);
        _exit(0);  // killed: no commit, no close
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(util_file_exists((path + "-journal").c_str()));
    sqlite3 *look = nullptr;
    sqlite3_open_v2(path.c_str(), &look, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_extended_result_codes(look, 1);
    EXPECT_EQ(sqlite3_exec(look, "PRAGMA schema_version", nullptr, nullptr, nullptr), SQLITE_READONLY_ROLLBACK)
        << "the journal is not hot";
    sqlite3_close(look);
}

// A kill in a store's first change leaves a journal that only a connection that may write can
// play back: the next opening does, and the store opens as it was before the change (neither
// refused nor moved aside), with a new account. Where this user may not write, it is refused
// with that cause, and file and journal stay as they were.
TEST(CloudStoreOpen, AChangeAKillLeftHalfMadeIsUndone) {
    std::string folder = make_temp_folder();
    CloudStoreOptions options = test_options(folder);
    leave_half_made_change(options.database_path);
    {
        NoPermissionOverride no_override;
        ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
        CloudOpenReport report;
        EXPECT_EQ(cloudstore_open_sqlite(options, &report), nullptr);
        EXPECT_EQ(report.failure,
                  "no permission to write its folder, and a change left half made in it by a close cut short cannot be undone");
        chmod(folder.c_str(), 0700);
    }
    EXPECT_TRUE(util_file_exists((options.database_path + "-journal").c_str()));
    CloudOpenReport report;
    std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(options, &report);
    ASSERT_NE(store, nullptr) << report.failure;
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(report.moved_aside, "");
    EXPECT_FALSE(util_file_exists((options.database_path + "-journal").c_str()));
    Outcome out;
    store->sign_in_anonymously(keep(&out));
    store->flush();
    store->drain();
    EXPECT_EQ(out.error, CLOUD_OK);
    store.reset();
    EXPECT_EQ(server_count(options.database_path, "SELECT count(*) FROM sqlite_master WHERE name = 'half'"), 0);
    EXPECT_EQ(server_count(options.database_path, "SELECT count(*) FROM accounts"), 1);
    remove_folder(folder);
}

// A read or an open that fails, once or for good, is not damage: the store is never moved aside
// for it. Once, it opens as it was (with the account, and writable, also where SQLite went on
// read-only after the failed open); for good, it stays where it is and the report names the cause.
TEST(CloudStoreOpen, AFailedReadOrOpenIsNotDamage) {
    struct Case {
        const char *name;
        const char *file;  // null: the reads (of every file) fail; else the opens of this file
        int error;         // an open's (negative: of the opens for writing only)
        int first, last;   // the reads or opens that fail
        bool log;          // the store left with its log and index, as by a game that was killed
        const char *failure;  // "" when it opens
    };
    const char *const DISK = "the disk failed", *const NO_JOURNAL = "no permission to open its journal";
    const Case cases[] = {
        {"the first read, once", nullptr, 0, 1, 1, false, DISK},
        {"the second read, once", nullptr, 0, 2, 2, false, ""},
        {"the third read, once", nullptr, 0, 3, 3, false, ""},
        {"the fifth read, once", nullptr, 0, 5, 5, false, DISK},
        {"every read from the second", nullptr, 0, 2, -1, false, DISK},
        {"every read from the third", nullptr, 0, 3, -1, false, DISK},
        {"every open failing", "cloud.sqlite", EIO, 1, -1, false, DISK},
        {"every open but the first look failing", "cloud.sqlite", EIO, 2, -1, false, DISK},
        {"the store's own open failing once", "cloud.sqlite", EIO, 2, 2, false, ""},
        {"every open refused", "cloud.sqlite", EACCES, 1, -1, false, "no permission to open it"},
        {"every open but the first look refused", "cloud.sqlite", EACCES, 2, -1, false, "no permission to open it"},
        {"the store's own open refused once", "cloud.sqlite", EACCES, 2, 2, false, ""},
        // SQLite opens it read-only then, and keeps why to itself.
        {"every open for writing refused", "cloud.sqlite", -EACCES, 1, -1, false, "it cannot be opened for writing"},
        {"every open of its log failing", "cloud.sqlite-wal", EIO, 1, -1, false, DISK},
        {"the open of its log failing once", "cloud.sqlite-wal", EIO, 1, 1, false, ""},
        {"the store's own open of its log failing", "cloud.sqlite-wal", EIO, 2, -1, false, DISK},
        {"every open of its log refused", "cloud.sqlite-wal", EACCES, 1, -1, false, NO_JOURNAL},
        {"every open of the log left refused", "cloud.sqlite-wal", EACCES, 1, -1, true, NO_JOURNAL},
        {"the store's own open of the log left refused once", "cloud.sqlite-wal", EACCES, 2, 2, true, ""},
        {"every open of its index failing", "cloud.sqlite-shm", EIO, 1, -1, false, DISK},
        {"the store's own open of the index left failing once", "cloud.sqlite-shm", EIO, 2, 2, true, ""},
        {"every open of its index refused", "cloud.sqlite-shm", EACCES, 1, -1, false, NO_JOURNAL},
        {"the store's own open of its index refused", "cloud.sqlite-shm", EACCES, 2, -1, false, NO_JOURNAL},
        {"the open of its index refused once", "cloud.sqlite-shm", EACCES, 1, 1, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = make_temp_folder();
        CloudStoreOptions options = test_options(folder);
        CloudSession me = store_with_an_account(options);
        if (c.log) leave_log(options.database_path);
        std::string before = bytes_of(options.database_path);
        CloudOpenReport report;
        std::unique_ptr<CloudStore> store;
        {
            std::unique_ptr<SqliteReadFault> reads(c.file ? nullptr : new SqliteReadFault(c.first, c.last));
            std::unique_ptr<SqliteOpenFault> opens(
                c.file ? new SqliteOpenFault(c.file, c.first, c.last, abs(c.error), c.error < 0) : nullptr);
            store = cloudstore_open_sqlite(options, &report);
        }
        EXPECT_EQ(report.moved_aside, "");
        EXPECT_FALSE(util_file_exists((folder + "/cloud.damaged1.sqlite").c_str()));
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_EQ(store != nullptr, !c.failure[0]);
        if (store) {
            // A refresh writes its new token: the store takes writes.
            Outcome out = refresh(store.get(), me);
            EXPECT_EQ(out.error, CLOUD_OK) << out.message;
            EXPECT_EQ(out.session.uid, me.uid) << "the account is the same";
        } else {
            EXPECT_EQ(bytes_of(options.database_path), before) << "the store was changed";
        }
        store.reset();
        remove_folder(folder);
    }
}

// A store whose first page is sound and whose later pages are damaged opens; the first statement
// that meets the damage marks the store damaged for good, and the next opening moves it aside whole
// for a fresh one. A read failing while in use marks nothing.
TEST(CloudStoreOpen, DamagePastTheFirstPageIsDamageAndAFailedReadIsNot) {
    std::string folder = make_temp_folder();
    CloudStoreOptions options = test_options(folder);
    CloudSession me = store_with_an_account(options);
    for (int lasting : {0, 1}) {
        SCOPED_TRACE(lasting ? "reads failing for good" : "one read failing");
        std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(options);
        ASSERT_NE(store, nullptr);
        Outcome out;
        {
            SqliteReadFault fault(1, lasting ? -1 : 1);
            out = refresh(store.get(), me);
        }
        if (out.error) EXPECT_EQ(out.message, "The cloud data cannot be read or written: the disk failed");
        EXPECT_FALSE(store->damaged());
        EXPECT_EQ(refresh(store.get(), me).session.uid, me.uid);
    }
    sqlite_overwrite_tables(options.database_path, {"accounts", "tokens"});
    std::string damaged = bytes_of(options.database_path);
    std::unique_ptr<CloudStore> store = cloudstore_open_sqlite(options);
    ASSERT_NE(store, nullptr) << "the first page is sound";
    EXPECT_FALSE(store->damaged());
    Outcome out = refresh(store.get(), me);
    EXPECT_EQ(out.error, CLOUD_INTERNAL);
    EXPECT_EQ(out.message, "The cloud data cannot be read or written: it is damaged");
    EXPECT_TRUE(store->damaged());
    store.reset();

    options.known_damaged = true;
    CloudOpenReport report;
    store = cloudstore_open_sqlite(options, &report);
    ASSERT_NE(store, nullptr) << report.failure;
    EXPECT_EQ(report.moved_aside, folder + "/cloud.damaged1.sqlite");
    EXPECT_EQ(bytes_of(folder + "/cloud.damaged1.sqlite"), damaged) << "kept whole";
    EXPECT_EQ(refresh(store.get(), me).error, CLOUD_UNAUTHENTICATED) << "a fresh store";
    Outcome fresh;
    store->sign_in_anonymously(keep(&fresh));
    store->flush();
    store->drain();
    EXPECT_EQ(fresh.error, CLOUD_OK);
    EXPECT_FALSE(store->damaged());
    store.reset();
    remove_folder(folder);
}
