// The embedded cloud store: accounts and tokens, the JSON tree, ordered queries, transactions
// racing from two connections, files, and every rule tried by a hostile caller.
#include <thread>
#include <vector>

#include "cloud_fixture.h"
#include "engine/util.h"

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
    std::string db() const { return folder + "/cloud.sqlite"; }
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
    ASSERT_EQ(set(s, "buys/" + s.uid + "/g/1", "5").error, CLOUD_OK);

    CloudSession forged = s;
    forged.id_token = s.refresh_token;  // a refresh token is no ID token
    EXPECT_EQ(get(forged, "buys/" + s.uid).error, CLOUD_UNAUTHENTICATED);
    forged.id_token = "";
    EXPECT_EQ(get(forged, "buys/" + s.uid).error, CLOUD_UNAUTHENTICATED);

    cloud_test_now += 3601;  // past the ID token's hour
    EXPECT_EQ(get(s, "buys/" + s.uid).error, CLOUD_UNAUTHENTICATED);
    EXPECT_EQ(set(s, "buys/" + s.uid + "/g/1", "6").error, CLOUD_UNAUTHENTICATED);
    Outcome refreshed = run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); });
    ASSERT_EQ(refreshed.error, CLOUD_OK);
    EXPECT_EQ(refreshed.session.uid, s.uid);
    EXPECT_EQ(get(refreshed.session, "buys/" + s.uid).json(), "{\"g\":{\"1\":5}}");

    // Signing out ends the refresh token and every ID token drawn from it.
    EXPECT_EQ(run([&](CloudDone d) { store->sign_out(s.refresh_token, d); }).error, CLOUD_OK);
    EXPECT_EQ(get(refreshed.session, "buys/" + s.uid).error, CLOUD_UNAUTHENTICATED);
    EXPECT_EQ(run([&](CloudDone d) { store->refresh_session(s.refresh_token, d); }).error, CLOUD_UNAUTHENTICATED);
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
    std::string base = "buys/" + s.uid;
    ASSERT_EQ(set(s, base, R"({"g1":{"a":1,"b":2.5},"g2":{"t":"x","f":false}})").error, CLOUD_OK);
    EXPECT_EQ(get(s, base + "/g1/b").json(), "2.5");
    EXPECT_EQ(get(s, base + "/g1").json(), R"({"a":1,"b":2.5})");

    EXPECT_EQ(set(s, base + "/g1/a", nullptr).error, CLOUD_OK);  // null deletes
    EXPECT_EQ(get(s, base + "/g1").json(), R"({"b":2.5})");
    EXPECT_EQ(set(s, base + "/g2", "{}").error, CLOUD_OK);  // an empty object is no object
    EXPECT_EQ(get(s, base + "/g2").json(), "null");
    EXPECT_EQ(set(s, base + "/g1/b/deeper", "7").error, CLOUD_OK);  // a leaf on the way gives way
    EXPECT_EQ(get(s, base).json(), R"({"g1":{"b":{"deeper":7}}})");
    EXPECT_EQ(set(s, base + "/big", "9007199254740992").error, CLOUD_OK);
    EXPECT_EQ(cJSON_GetNumberValue(get(s, base + "/big").get()), 9007199254740992.0);
    EXPECT_EQ(set(s, base + "/big", "null").error, CLOUD_OK);

    // Malformed paths and keys change nothing.
    for (const char *bad : {"/x", "x//y", "x/./y", "a.b", "a#", "a$", "a[1]"})
        EXPECT_EQ(set(s, base + "/" + bad, "1").error, CLOUD_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(set(s, base + "/g3", R"({"a/b":1})").error, CLOUD_INVALID_ARGUMENT);
    EXPECT_EQ(set(s, base + "/g3", R"({"ok":1,"bad.key":2})").error, CLOUD_INVALID_ARGUMENT);
    EXPECT_EQ(get(s, base).json(), R"({"g1":{"b":{"deeper":7}}})");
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

TEST_F(CloudStoreTest, TransactionsFromTwoConnectionsRacingLoseNothing) {
    CloudSession s = anonymous();
    auto other = cloudstore_open_sqlite(test_options(folder));  // a second process on the same file
    ASSERT_NE(other, nullptr);
    std::string counter = "buys/" + s.uid + "/g/n";
    const int rounds = 150;
    auto increment = [](const cJSON *current, cJSON **next) {
        *next = cJSON_CreateNumber((cJSON_IsNumber(current) ? current->valuedouble : 0) + 1);
        return 1;
    };
    int failures = 0;
    auto hammer = [&](CloudStore *target) {
        for (int i = 0; i < rounds; i++) {
            target->transact(s.id_token, counter, increment, [&failures](CloudResult &r) { failures += r.error != 0; });
            target->add(s.id_token, "counts/0123456789abcdef/play", 1, [&failures](CloudResult &r) { failures += r.error != 0; });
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
    EXPECT_EQ(get(s, "counts/0123456789abcdef/play").json(), std::to_string(2 * rounds));

    // A handler that gives up leaves the value alone.
    Outcome aborted = run([&](CloudDone d) {
        store->transact(s.id_token, counter, [](const cJSON *, cJSON **) { return 0; }, d);
    });
    EXPECT_EQ(aborted.error, CLOUD_ABORTED);
    EXPECT_EQ(get(s, counter).json(), std::to_string(2 * rounds));
}

TEST_F(CloudStoreTest, HostileCallersAreRefusedAndChangeNothing) {
    CloudSession alice = anonymous(), mallory = anonymous();
    ASSERT_EQ(run([&](CloudDone d) {
        store->transact(alice.id_token, "names/alice", [&](const cJSON *, cJSON **next) {
            *next = cJSON_CreateString(alice.uid.c_str());
            return 1;
        }, d);
    }).error, CLOUD_OK);
    ASSERT_EQ(set(alice, "users/" + alice.uid + "/nick", "\"Alice\"").error, CLOUD_OK);
    ASSERT_EQ(add(alice, "users/" + alice.uid + "/gold", 50).error, CLOUD_OK);
    ASSERT_EQ(set(alice, "ledgers/" + alice.uid + "/0123456789abcdef/up", "1").error, CLOUD_OK);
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
        {"write another user's ledger", set(mallory, "ledgers/" + alice.uid + "/0123456789abcdef/up", nullptr), CLOUD_DENIED},
        {"take a claimed name", set(mallory, "names/alice", claim_as_mallory.c_str()), CLOUD_DENIED},
        {"release another's name", set(mallory, "names/alice", nullptr), CLOUD_DENIED},
        {"claim a name for another", set(mallory, "names/free", ("\"" + alice.uid + "\"").c_str()), CLOUD_DENIED},
        {"claim a name not in lower case", set(mallory, "names/Mal", claim_as_mallory.c_str()), CLOUD_DENIED},
        {"nick without its name", set(mallory, "users/" + mallory.uid + "/nick", "\"Alice\""), CLOUD_DENIED},
        {"set own gold", set(mallory, "users/" + mallory.uid + "/gold", "1000000"), CLOUD_DENIED},
        {"set own record whole", set(mallory, "users/" + mallory.uid, R"({"gold":5})"), CLOUD_DENIED},
        {"add to another's gold", add(mallory, "users/" + alice.uid + "/gold", -50), CLOUD_DENIED},
        {"spend more than held", add(alice, "users/" + alice.uid + "/gold", -51), CLOUD_INSUFFICIENT},
        {"fill own payouts", set(mallory, "pays/" + mallory.uid + "/g", R"({"pay":100})"), CLOUD_DENIED},
        {"write a game list", set(mallory, "picks/ino/0123456789abcdef", "99"), CLOUD_DENIED},
        {"set a like count", set(mallory, "counts/0123456789abcdef/up", "1000"), CLOUD_DENIED},
        {"count plays backwards", add(mallory, "counts/0123456789abcdef/play", -5), CLOUD_DENIED},
        {"ban someone", set(mallory, "bans/" + alice.uid, "\"no\""), CLOUD_DENIED},
        {"another's score entry", set(mallory, "score/all/g/0/" + alice.uid, R"({"s":1})"), CLOUD_DENIED},
    };
    for (const Attempt &a : attempts) EXPECT_EQ(a.out.error, a.expected) << a.what;

    EXPECT_EQ(get(alice, "users/" + alice.uid).json(), before);
    EXPECT_EQ(get(alice, "names/alice").json(), "\"" + alice.uid + "\"");
    EXPECT_EQ(get(alice, "names/free").json(), "null");
    EXPECT_EQ(get(alice, "ledgers/" + alice.uid + "/0123456789abcdef").json(), R"({"up":1})");
    EXPECT_EQ(get(alice, "counts/0123456789abcdef").json(), R"({"up":1})");  // counted once, by the like
    EXPECT_EQ(get(alice, "picks/ino").json(), "null");

    // Moving to a new name releases the old one for others.
    ASSERT_EQ(set(alice, "names/ally", ("\"" + alice.uid + "\"").c_str()).error, CLOUD_OK);
    ASSERT_EQ(set(alice, "users/" + alice.uid + "/nick", "\"Ally\"").error, CLOUD_OK);
    EXPECT_EQ(get(alice, "names/alice").json(), "null");
    EXPECT_EQ(set(mallory, "names/alice", claim_as_mallory.c_str()).error, CLOUD_OK);

    // Taking back the like takes back its count, and never below zero.
    ASSERT_EQ(set(alice, "ledgers/" + alice.uid + "/0123456789abcdef/up", nullptr).error, CLOUD_OK);
    EXPECT_EQ(get(alice, "counts/0123456789abcdef/up").json(), "0");
}

// Leaderboard entries: written whole, by their owner, under the nickname it claimed, with a best
// a level can have; a level's player count grows by one addition per new player.
TEST_F(CloudStoreTest, ScoreEntriesAndPlayerCountsFollowTheBoardRules) {
    CloudSession zed = anonymous(), mallory = anonymous();
    auto claim = [&](const CloudSession &s, const char *key, const char *nick) {
        ASSERT_EQ(set(s, std::string("names/") + key, ("\"" + s.uid + "\"").c_str()).error, CLOUD_OK);
        ASSERT_EQ(set(s, "users/" + s.uid + "/nick", nick).error, CLOUD_OK);
    };
    claim(zed, "zed", "\"Zed\"");
    claim(mallory, "mal", "\"Mal\"");
    std::string level = "score/all/0123456789abcdef/3", count = "scores/all/0123456789abcdef/3";
    std::string mine = level + "/" + zed.uid;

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
        {"a best that is text", mine, R"({"s":"5","n":"Zed","t":1})"},
        {"no time", mine, R"({"s":5,"n":"Zed"})"},
        {"a field more", mine, R"({"s":5,"n":"Zed","t":1,"x":1})"},
        {"a part of the entry", mine + "/s", "5"},
        {"a level past the last", "score/all/0123456789abcdef/100/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a level key with a leading zero", "score/all/0123456789abcdef/03/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a level key that is no number", "score/all/0123456789abcdef/x/" + zed.uid, R"({"s":5,"n":"Zed","t":1})"},
        {"a count set outright", count, "1000"},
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

TEST_F(CloudStoreTest, FilesKeepTheirOwnerAndReportStorageErrors) {
    CloudSession alice = anonymous(), mallory = anonymous();
    std::string game = file("game", "GAME BYTES");
    ASSERT_EQ(run([&](CloudDone d) { store->upload(alice.id_token, "games/0123456789abcdef", game, alice.uid, d); }).error,
              CLOUD_OK);
    ASSERT_EQ(run([&](CloudDone d) { store->upload(alice.id_token, "dbs/" + alice.uid, game, "", d); }).error, CLOUD_OK);

    std::string forged = file("forged", "MALLORY");
    struct Attempt {
        const char *what;
        std::string remote;
        std::string uid;
        int expected;
    };
    std::vector<Attempt> uploads = {
        {"overwrite another's game", "games/0123456789abcdef", mallory.uid, CLOUD_DENIED},
        {"claim another as uploader", "games/fedcba9876543210", alice.uid, CLOUD_DENIED},
        {"upload without the uploader", "images/fedcba9876543210.webp", "", CLOUD_DENIED},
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
    EXPECT_EQ(run([&](CloudDone d) { store->download(mallory.id_token, "games/0123456789abcdef", out, d); }).error, CLOUD_OK);
    size_t length = 0;
    uint8_t *bytes = util_read_file(out.c_str(), &length);
    EXPECT_EQ(std::string(bytes ? (const char *)bytes : "", length), "GAME BYTES");
    free(bytes);

    EXPECT_EQ(run([&](CloudDone d) { store->download(alice.id_token, "games/aaaaaaaaaaaaaaaa", out, d); }).error,
              CLOUD_NOT_FOUND);
    EXPECT_EQ(run([&](CloudDone d) { store->upload(alice.id_token, "bugs/x", folder + "/missing", alice.uid, d); }).error,
              CLOUD_INVALID_ARGUMENT);
    EXPECT_EQ(run([&](CloudDone d) {
        store->download(alice.id_token, "games/0123456789abcdef", folder + "/no/such/folder/file", d);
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
    hurried->upload(alice.id_token, "bugs/y", game, alice.uid, keep(&busy));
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

TEST(CloudStoreOpen, ADamagedOrUnreachableFileOpensNoStore) {
    std::string folder = make_temp_folder();
    CloudStoreOptions options = test_options(folder);
    ASSERT_EQ(util_write_file(options.database_path.c_str(), "not a database at all, not even close....", 41), 1);
    EXPECT_EQ(cloudstore_open_sqlite(options), nullptr);
    options.database_path = folder + "/missing/folder/cloud.sqlite";
    EXPECT_EQ(cloudstore_open_sqlite(options), nullptr);
    remove_folder(folder);
}
