// The shipped quest and daily games: the committed tables agree with the designs they were
// generated from, every row names a level that exists, the first world is pre-filled, and every
// level is won by its replayed touches with a score that reaches every target set on it.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <lodepng.h>
#include <unistd.h>

#include <map>
#include <set>

#include "level_runner.h"
#include "menus/daily.h"
#include "tools/quest_designs.h"
#include "engine/util.h"
#include "world/gamefile.h"
#include "world/leveltable.h"

namespace {

// The program started for the plays is shut down once, after the last test.
class RunnerEnvironment : public ::testing::Environment {
    void TearDown() override { level_runner_stop(); }
};
::testing::Environment *const runner_environment = ::testing::AddGlobalTestEnvironment(new RunnerEnvironment);

#if defined(__SANITIZE_ADDRESS__)
#define PLAY_A_SAMPLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAY_A_SAMPLE 1
#endif
#endif
#if defined(PLAY_A_SAMPLE)
const int SAMPLE_EVERY = 12;  // the sanitizer build plays a sample only
#else
const int SAMPLE_EVERY = 1;
#endif

// Levels of a game file, and whether they all come before its blocks.
struct FileLevels {
    bool readable = false, levels_first = true;
    int count = 0;
};

FileLevels read_levels(const std::string &path) {
    FileLevels f;
    uint8_t error = 0;
    GameFile *file = gamefile_read(path.c_str(), &error);
    if (!file) return f;
    f.readable = true;
    bool block_seen = false;
    for (int i = 0; i < file->entry_count; i++) {
        bool level = file->entries[i].has_kind && file->entries[i].kind == BLOCK_KIND_LEVEL;
        if (level) {
            f.count++;
            if (block_seen) f.levels_first = false;
        } else {
            block_seen = true;
        }
    }
    gamefile_free(file);
    return f;
}

int daily_index_of(const char *id) {
    for (int i = 0; i < DAILY_GAME_COUNT; i++)
        if (!strcmp(daily_game(i).id, id)) return i;
    return -1;
}

}  // namespace

TEST(QuestContent, CommittedTablesMatchTheDesigns) {
    ASSERT_EQ(quest_game_count, QUEST_GAME_COUNT);
    for (int i = 0; i < QUEST_GAME_COUNT; i++) EXPECT_STREQ(quest_game_ids[i], quest_game(i).id) << i;
    std::vector<DesignRow> rows = quest_rows();
    ASSERT_EQ(leveltable_row_count(), (int)rows.size()) << "run gen_quest --tables";
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &r = quest_level_rows[i];
        const DesignRow &d = rows[i];
        EXPECT_TRUE(r.game == d.game && r.level == d.level && r.kind == d.kind && r.value == d.value &&
                    r.points == d.points && r.points_five == d.points_five && r.group == d.group)
            << "row " << i << ": run gen_quest --tables";
    }
    for (int day = 0; day < DAILY_DAYS; day++) {
        DesignDay d = daily_day(day);
        const DailyRow &r = daily_table[day];
        EXPECT_STREQ(r.game, daily_game(d.game).id) << day;
        EXPECT_STREQ(r.author, d.author) << day;
        for (int c = 0; c < 3; c++)
            EXPECT_TRUE(r.kind[c] == d.kind[c] && r.level[c] == d.level[c] && r.target[c] == d.target[c] &&
                        r.gems[c] == d.gems[c])
                << "day " << day << " challenge " << c;
    }
}

// What the shipped content adds to the table's form: the first row, the one "fast" row, a game
// without rows, and one challenge kind per level (a level's challenges all take its first row's).
TEST(QuestContent, LevelTableRowsOfTheContent) {
    const QuestLevelRow &first = quest_level_rows[0];
    EXPECT_TRUE(first.game == 109 && first.level == 0 && first.kind == 1 && first.value == -1);
    std::map<std::pair<int, int>, int> level_kind;
    std::set<int> games;
    int fast = 0;
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &r = quest_level_rows[i];
        games.insert(r.game);
        auto key = std::make_pair((int)r.game, (int)r.level);
        if (level_kind.count(key)) {
            EXPECT_EQ(level_kind[key], r.kind) << "row " << i;
        }
        level_kind[key] = r.kind;
        if (r.kind == 4) {
            fast++;
            EXPECT_TRUE(r.game == 5 && r.level == 2 && r.value == 600 && r.points == 25 && r.group == 2);
        }
    }
    EXPECT_EQ(fast, 1);
    std::set<std::string> ids(quest_game_ids, quest_game_ids + quest_game_count);
    EXPECT_EQ((int)ids.size(), QUEST_GAME_COUNT) << "every quest game has an id of its own";
    for (const std::string &id : ids) EXPECT_EQ(id.size(), 16u) << id;
    EXPECT_FALSE(games.count(26));
    EXPECT_EQ((int)games.size(), QUEST_GAME_COUNT - 1);
}

// Every row names a level of a shipped file, and the files hold their levels before their blocks
// (a block listed first would take a level's type id and the objects would be built wrongly).
TEST(QuestContent, RowsNameLevelsThatExist) {
    std::map<std::string, FileLevels> files;
    auto levels_of = [&](const char *folder, const char *id) -> const FileLevels & {
        std::string path = shipped_path(folder, id);
        if (!files.count(path)) files[path] = read_levels(path);
        return files[path];
    };
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        const FileLevels &f = levels_of("games", quest_game_ids[i]);
        ASSERT_TRUE(f.readable) << quest_game_ids[i];
        EXPECT_TRUE(f.levels_first) << quest_game_ids[i];
        EXPECT_EQ(f.count, quest_game(i).level_count) << quest_game_ids[i];
    }
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &r = quest_level_rows[i];
        EXPECT_LT(r.level, levels_of("games", quest_game_ids[r.game]).count) << "row " << i;
    }
    std::set<std::string> daily_games;
    for (int day = 0; day < DAILY_DAYS; day++) {
        const DailyRow &r = daily_table[day];
        const FileLevels &f = levels_of("daily", r.game);
        ASSERT_TRUE(f.readable) << r.game;
        EXPECT_TRUE(f.levels_first) << r.game;
        daily_games.insert(r.game);
        EXPECT_EQ(r.kind[0], 1) << day;
        EXPECT_EQ(r.gems[0], 1) << day;
        EXPECT_TRUE(r.gems[1] == 1 || r.gems[1] == 2) << day;
        EXPECT_TRUE(r.gems[2] == 2 || r.gems[2] == 3) << day;
        EXPECT_GT(strlen(r.author), 0u);
        for (int c = 0; c < 3; c++) {
            EXPECT_LT(r.level[c], f.count) << "day " << day;
            if (r.kind[c] == 1 && r.level[c] == -1) {
                EXPECT_TRUE(r.target[c] >= 1 && r.target[c] <= f.count) << day;
            }
        }
    }
    EXPECT_EQ((int)daily_games.size(), DAILY_GAME_COUNT);
}

// The first world of the initial database: four quest games whose items are whole sets of the
// table, worth 100 points together, so that stars can be earned from the start.
TEST(QuestContent, FirstWorldIsPrefilled) {
    size_t length = 0;
    uint8_t *text = util_read_file(BLORVEX_SOURCE_DIR "/assets/db.json", &length);
    ASSERT_NE(text, nullptr);
    cJSON *db = cJSON_ParseWithLength((const char *)text, length);
    free(text);
    ASSERT_NE(db, nullptr);
    cJSON *worlds = cJSON_GetObjectItem(db, "w");
    ASSERT_EQ(cJSON_GetArraySize(worlds), 1);
    cJSON *world = cJSON_GetArrayItem(worlds, 0);
    EXPECT_EQ(cJSON_GetArraySize(world), 4);
    int total = 0;
    for (cJSON *game = world->child; game; game = game->next) {
        int index = leveltable_game_index(game->string);
        ASSERT_GE(index, 0) << game->string;
        std::set<int> groups;
        for (cJSON *item = game->child; item; item = item->next) {
            int level = cJSON_GetObjectItem(item, "l")->valueint;
            cJSON *g = cJSON_GetObjectItem(item, "g");
            int value = g ? g->valueint : -1;
            int points = cJSON_GetObjectItem(item, "p")->valueint;
            EXPECT_FALSE(cJSON_GetObjectItem(item, "d"));
            total += points;
            bool found = false;
            for (int i = 0; i < leveltable_row_count() && !found; i++) {
                const QuestLevelRow &r = quest_level_rows[i];
                if (r.game == index && r.level == level && r.value == value && r.points == points) {
                    found = true;
                    groups.insert(r.group);
                }
            }
            EXPECT_TRUE(found) << game->string << " level " << level;
        }
        EXPECT_EQ(groups.size(), 1u) << game->string;
    }
    EXPECT_EQ(total, 100);
    cJSON_Delete(db);
}

namespace {

struct Target {
    int kind;
    float value;
    std::string where;
};

void expect_won(const char *folder, const GamePlan &g, int level, const std::vector<Target> &targets) {
    const LevelPlan &p = g.levels[level];
    std::vector<ReplayEvent> touches;
    design_replay(p, &touches);
    std::string name = std::string(folder) + "/" + g.id + " (" + g.title + ") level " + std::to_string(level);
    LevelOutcome out = level_runner_play(shipped_path(folder, g.id), level, touches, design_tick_limit(p) + 60);
    ASSERT_TRUE(out.loaded) << name;
    EXPECT_TRUE(out.ended) << name << " did not end in " << out.ticks << " ticks";
    EXPECT_TRUE(out.success) << name << " was lost";
    EXPECT_FALSE(out.halted) << name;
    EXPECT_EQ(out.message, "") << name;
    EXPECT_EQ(out.result_kind, design_score_kind(p.design) ? design_score_kind(p.design) : -1) << name;
    for (const Target &t : targets) {
        bool reached = t.kind == 4 ? out.score <= t.value + 0.05f : out.score >= t.value - 0.05f;
        EXPECT_TRUE(reached) << name << ": score " << out.score << " misses " << t.value << " of " << t.where;
    }
    if (p.design == DESIGN_COINS) {
        EXPECT_EQ(out.coins, p.length) << name;
    }
}

}  // namespace

TEST(QuestContent, EveryLevelIsWonByItsReplay) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::map<std::pair<int, int>, std::vector<Target>> quest_targets;
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &r = quest_level_rows[i];
        if (r.kind != 1) quest_targets[{r.game, r.level}].push_back({r.kind, (float)r.value, "row " + std::to_string(i)});
    }
    int played = 0;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        GamePlan g = quest_game(i);
        for (int l = 0; l < g.level_count; l++)
            if (played++ % SAMPLE_EVERY == 0) expect_won("games", g, l, quest_targets[{i, l}]);
    }
    std::map<std::pair<int, int>, std::vector<Target>> daily_targets;
    for (int day = 0; day < DAILY_DAYS; day++) {
        const DailyRow &r = daily_table[day];
        for (int c = 0; c < 3; c++)
            if (r.kind[c] != 1)
                daily_targets[{daily_index_of(r.game), r.level[c]}].push_back(
                    {r.kind[c], (float)r.target[c], "day " + std::to_string(day)});
    }
    for (int i = 0; i < DAILY_GAME_COUNT; i++) {
        GamePlan g = daily_game(i);
        for (int l = 0; l < g.level_count; l++)
            if (played++ % SAMPLE_EVERY == 0) expect_won("daily", g, l, daily_targets[{i, l}]);
    }
}

// Without a finger nothing is won: the ball games wait for the stick, the wind blows the ball onto
// the rocks and the lift runs out of time; tapping for points ends by itself, with no points.
TEST(QuestContent, NoTouchWinsNothing) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::set<int> seen;
    for (int i = 0; i < QUEST_GAME_COUNT && (int)seen.size() < DESIGN_COUNT; i++) {
        GamePlan g = quest_game(i);
        if (!seen.insert(g.design).second) continue;
        const LevelPlan &p = g.levels[0];
        LevelOutcome out = level_runner_play(shipped_path("games", g.id), 0, {}, design_tick_limit(p) + 60);
        ASSERT_TRUE(out.loaded);
        switch (g.design) {
        case DESIGN_WIND:
        case DESIGN_LIFT:
            EXPECT_TRUE(out.ended && !out.success) << g.title;
            break;
        case DESIGN_TAPS:
            EXPECT_TRUE(out.ended && out.success) << g.title;
            EXPECT_EQ(out.score, 0) << g.title;
            break;
        default:
            EXPECT_FALSE(out.ended) << g.title;
        }
    }
}

// What the player sees of a quest level: the camera follows the ball, so the ball stands in the
// middle of the screen, large, and the level's scripts, far behind the play, stay out of view.
TEST(QuestContent, TheCameraFramesTheBall) {
    std::string picture = std::string(BLORVEX_BUILD_DIR) + "/test_tmp_" + std::to_string(getpid()) + "_frame.png";
    std::string docs = picture + ".docs";
    std::string command = std::string(BLORVEX_BUILD_DIR) + "/blorvex --headless --fixed-clock --size 400x800 --play " +
                          shipped_path("games", quest_game_ids[109]) + " --level 0 --frames 20 --documents " + docs +
                          " --screenshot " + picture + " >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&pixels, &w, &h, picture.c_str()), 0u);
    remove(picture.c_str());
    std::string rm = "rm -rf " + docs;
    if (system(rm.c_str())) {}
    // The ball's red top, counted in the middle of the screen and elsewhere below the top bar.
    int middle = 0, elsewhere = 0;
    for (unsigned y = h / 10; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            const unsigned char *p = pixels + 4 * (y * w + x);
            if (!(p[0] > 150 && p[1] < 100 && p[2] < 110)) continue;
            bool centre = x > w * 3 / 8 && x < w * 5 / 8 && y > h * 2 / 5 && y < h * 3 / 5;
            (centre ? middle : elsewhere)++;
        }
    free(pixels);
    EXPECT_GT(middle, (int)(w * h / 1000)) << "the ball is not large in the middle";
    EXPECT_LT(elsewhere, middle / 10) << "red beside the ball: scripts in view?";
}
