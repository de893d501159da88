// The shipped quest and daily games: the committed tables agree with the designs they were
// generated from, every row names a level that exists, the first world is pre-filled, and every
// level is won by its replayed touches with a score that reaches every target set on it.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "level_runner.h"
#include "menus/daily.h"
#include "menus/quest.h"
#include "world/db.h"
#include "tools/quest_designs.h"
#include "engine/render/camera.h"
#include "engine/render/palette.h"
#include "engine/util.h"
#include "world/gamefile.h"
#include "online/battle.h"
#include "tools/battle_designs.h"
#include "world/catalog.h"
#include "world/leveltable.h"
#include "world/object.h"

namespace {

// The program started for the plays is shut down once, after the last test.
class RunnerEnvironment : public ::testing::Environment {
    void TearDown() override { level_runner_stop(); }
};
::testing::Environment *const runner_environment = ::testing::AddGlobalTestEnvironment(new RunnerEnvironment);

#if defined(UTIL_ASAN)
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

// The initial database as shipped; null when it cannot be read or parsed.
static cJSON *read_initial_db() {
    size_t length = 0;
    uint8_t *text = util_read_file(BLORVEX_SOURCE_DIR "/assets/db.json", &length);
    if (!text) return nullptr;
    cJSON *db = cJSON_ParseWithLength((const char *)text, length);
    free(text);
    return db;
}

// The first world of the initial database: four quest games whose items are whole sets of the
// table, worth 100 points together, so that stars can be earned from the start.
TEST(QuestContent, FirstWorldIsPrefilled) {
    cJSON *db = read_initial_db();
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

namespace {

// The levels are played in chunks, each a test of its own, so that they spread over the test
// run's processes; a chunk takes every CHUNKS-th level so that the long ones spread too.
const int CHUNKS = 16;

struct PlayedLevel {
    const char *folder;
    int game, level;
};

std::vector<PlayedLevel> levels_of_chunk(int chunk) {
    std::vector<PlayedLevel> out;
    int n = 0;
    for (int i = 0; i < QUEST_GAME_COUNT; i++)
        for (int l = 0; l < quest_game(i).level_count; l++, n++)
            if (n % CHUNKS == chunk && n % SAMPLE_EVERY == 0) out.push_back({"games", i, l});
    for (int i = 0; i < DAILY_GAME_COUNT; i++)
        for (int l = 0; l < 3; l++, n++)
            if (n % CHUNKS == chunk && n % SAMPLE_EVERY == 0) out.push_back({"daily", i, l});
    return out;
}

std::map<std::pair<int, int>, std::vector<Target>> quest_targets() {
    std::map<std::pair<int, int>, std::vector<Target>> targets;
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &r = quest_level_rows[i];
        if (r.kind != 1) targets[{r.game, r.level}].push_back({r.kind, (float)r.value, "row " + std::to_string(i)});
    }
    return targets;
}

std::map<std::pair<int, int>, std::vector<Target>> daily_targets() {
    std::map<std::pair<int, int>, std::vector<Target>> targets;
    for (int day = 0; day < DAILY_DAYS; day++) {
        const DailyRow &r = daily_table[day];
        for (int c = 0; c < 3; c++)
            if (r.kind[c] != 1)
                targets[{daily_index_of(r.game), r.level[c]}].push_back(
                    {r.kind[c], (float)r.target[c], "day " + std::to_string(day)});
    }
    return targets;
}

// Every level, none touched: not one is won. A design with a clock or spikes loses; one that waits
// for the finger is still waiting when the replay's own time is up.
void expect_not_won_idle(const char *folder, const GamePlan &g, int level) {
    const LevelPlan &p = g.levels[level];
    std::string name = std::string(folder) + "/" + g.id + " (" + g.title + ") level " + std::to_string(level);
    LevelOutcome out = level_runner_play(shipped_path(folder, g.id), level, {}, design_tick_limit(p) + 60);
    ASSERT_TRUE(out.loaded) << name;
    EXPECT_FALSE(out.ended && out.success) << name << " is won without a touch";
}

class LevelPlays : public ::testing::TestWithParam<int> {};

}  // namespace

// Every quest and daily level is won by its replayed touches with a score that reaches every
// target set on it, and is not won by a player who never touches the screen.
TEST_P(LevelPlays, WonByTheReplayAndNotWithoutATouch) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    static const auto quest = quest_targets(), daily = daily_targets();
    std::vector<PlayedLevel> levels = levels_of_chunk(GetParam());
    for (const PlayedLevel &l : levels) {
        bool is_quest = !strcmp(l.folder, "games");
        GamePlan g = is_quest ? quest_game(l.game) : daily_game(l.game);
        auto found = (is_quest ? quest : daily).find({l.game, l.level});
        expect_won(l.folder, g, l.level, found == (is_quest ? quest : daily).end() ? std::vector<Target>{} : found->second);
        expect_not_won_idle(l.folder, g, l.level);
    }
}

INSTANTIATE_TEST_SUITE_P(QuestContent, LevelPlays, ::testing::Range(0, CHUNKS));

namespace {

// The clock of the open level: the objects of its plate and of its lamps, found by the cells
// holding them.
struct ClockObjects {
    int plate = -1, lamps = -1;
};

ClockObjects clock_objects() {
    ClockObjects c;
    const BlockType *t = edit_level;
    if (!t || !t->grid) return c;
    int cells = t->grid_size[0] * t->grid_size[1] * t->grid_size[2];
    for (int i = 0; i < cells; i++) {
        if (t->grid[i] < FIRST_OWN_BLOCK_ID) continue;
        const char *name = block_types[t->grid[i]].name;
        if (!strcmp(name, "Clock")) c.plate = object_of_cell(edit_level_id, i, 0);
        if (!strcmp(name, "Clock Lamps 1")) c.lamps = object_of_cell(edit_level_id, i, 0);
    }
    return c;
}

// Where a point of the level is on the screen, in points.
// The block a level object was placed from in the open level's grid, or -1 for an object that
// stands outside it or belongs to another block.
int level_block_of(const ObjectInstance &b) {
    int cell[3];
    for (int a = 0; a < 3; a++) cell[a] = (int)floorf(b.start_position[a]);
    if (b.type_id != edit_level_id || cell[0] < 0 || cell[1] < 0 || cell[2] < 0 || cell[0] >= edit_level->grid_size[0] ||
        cell[1] >= edit_level->grid_size[1] || cell[2] >= edit_level->grid_size[2])
        return -1;
    return edit_level->grid[fixture_cell(edit_level_id, cell[0], cell[1], cell[2])];
}

void screen_point(const float p[3], float *x, float *y) {
    render_update_matrices((int)screen_width, (int)screen_height);
    const float *m = view_projection;
    float c[4];
    for (int r = 0; r < 4; r++) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    *x = screen_width / 2 + c[0] / c[3] * screen_width / 2;
    *y = screen_height / 2 - c[1] / c[3] * screen_height / 2;
}

struct ScreenRect {
    float x0, y0, x1, y1;
};

// The part of the screen the clock's plate covers, shrunk to `width` x `height` cells about its middle.
ScreenRect clock_rect(const ClockObjects &c, float width, float height) {
    const float *p = object_table.objects[c.plate].position;
    ScreenRect r;
    float q[3];
    for (int a = 0; a < 3; a++) q[a] = p[a] - camera.right[a] * width / 2 + camera.up[a] * height / 2;
    screen_point(q, &r.x0, &r.y0);
    for (int a = 0; a < 3; a++) q[a] = p[a] + camera.right[a] * width / 2 - camera.up[a] * height / 2;
    screen_point(q, &r.x1, &r.y1);
    return r;
}

// Pixels of lit lamps in the rectangle of the picture: bright and of a strong colour, unlike the
// plate, and amber ones among them.
void lit_pixels(const std::vector<uint8_t> &picture, const ScreenRect &r, int *lit, int *amber) {
    *lit = *amber = 0;
    for (int y = std::max(0, (int)r.y0); y < std::min((int)screen_height, (int)r.y1); y++)
        for (int x = std::max(0, (int)r.x0); x < std::min((int)screen_width, (int)r.x1); x++) {
            const uint8_t *p = &picture[4 * ((size_t)y * (size_t)screen_width + (size_t)x)];
            int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            if (hi < 150 || hi - lo < 90) continue;
            (*lit)++;
            *amber += p[0] > p[2];
        }
}

}  // namespace

// Every design lost at a deadline shows the time left on a clock: in the camera's view whichever
// way round the screen is, below the score and clear of the ball, its lamps lit at the start and
// going out one share of the time after another, the amber ones last, the last lamp as the level
// is lost. What is lit is counted in the pictures drawn.
TEST(QuestContent, LevelsLostAtADeadlineShowTheTimeLeft) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    // The screen is turned and shrunk here: the runner's own size again afterwards, however it ends.
    struct RunnerScreen {
        ~RunnerScreen() { shell_update_orientation(400, 800); }
    } runner_screen;
    std::set<int> seen;
    for (int i = 0; i < QUEST_GAME_COUNT + DAILY_GAME_COUNT; i++) {
        bool quest = i < QUEST_GAME_COUNT;
        // The design first, to make the plan of only the games played.
        int design = quest ? quest_design_of(i) : daily_design_of(i - QUEST_GAME_COUNT);
        if (!design_has_deadline(design) || seen.count(design)) continue;
        GamePlan g = quest ? quest_game(i) : daily_game(i - QUEST_GAME_COUNT);
        if (g.design != design || !seen.insert(g.design).second || (seen.size() - 1) % SAMPLE_EVERY) continue;
        const LevelPlan &p = g.levels[0];
        std::string name = std::string(g.id) + " (" + g.title + ")", path = shipped_path(quest ? "games" : "daily", g.id);
        // Left alone, the level is lost at its deadline. A few ticks in, the screen is turned, and in
        // each way the whole clock is on the screen below its top band (the score, the title and
        // the progress bar) and clear of the ball.
        const struct {
            int w, h, top;
        } screens[] = {{400, 800, 90}, {640, 360, 56}};
        struct Seen {
            bool clock = false;
            ScreenRect r = {};
            float ball[2] = {-1000, -1000};
        } seen_on[2];
        shell_update_orientation(screens[0].w, screens[0].h);
        LevelOutcome lost = level_runner_play(path, 0, {}, 4 * design_tick_limit(p) + 600, false, [&](int tick) {
            if (tick < 3 || tick > 4) return;
            Seen &on = seen_on[tick - 3];
            ClockObjects c = clock_objects();
            on.clock = c.plate >= 0 && c.lamps >= 0;
            if (c.plate >= 0) on.r = clock_rect(c, 3, 0.75f);
            for (int o = 0; o < object_table.count; o++) {
                const ObjectInstance &b = object_table.objects[o];
                if (level_block_of(b) == design_block("BALL")) screen_point(b.position, &on.ball[0], &on.ball[1]);
            }
            // The second way round for the next tick, then small: nothing more is looked at.
            if (tick == 3) shell_update_orientation(screens[1].w, screens[1].h);
            else shell_update_orientation(200, 400);
        });
        ASSERT_TRUE(lost.ended && !lost.success) << name << " is not lost in " << lost.ticks << " ticks";
        for (int k = 0; k < 2; k++) {
            const Seen &on = seen_on[k];
            const ScreenRect &r = on.r;
            std::string where = name + " on a " + std::to_string(screens[k].w) + "x" + std::to_string(screens[k].h) + " screen";
            ASSERT_TRUE(on.clock) << where << ": no clock";
            EXPECT_TRUE(r.x0 >= 8 && r.x1 <= screens[k].w - 8 && r.y0 >= screens[k].top && r.y1 <= screens[k].h - 8)
                << where << ": the clock at " << r.x0 << ".." << r.x1 << ", " << r.y0 << ".." << r.y1
                << " is off the screen or under the score";
            EXPECT_FALSE(on.ball[0] > r.x0 - 25 && on.ball[0] < r.x1 + 25 && on.ball[1] > r.y0 - 25 && on.ball[1] < r.y1 + 25)
                << where << ": the clock covers the ball at " << on.ball[0] << ", " << on.ball[1];
        }
        // Played again, drawn small a few ticks in, in the middle of each lamp's share of the time and
        // as it is lost: the lamps lit, counted by their pixels (every lamp is the same size).
        std::map<int, int> want = {{3, CLOCK_LAMPS}, {lost.ticks, 0}};
        for (int n = 0; n < CLOCK_LAMPS; n++) want[(int)lroundf((n + 0.5f) * lost.ticks / (float)CLOCK_LAMPS)] = CLOCK_LAMPS - n;
        std::map<int, std::pair<int, int>> seen_lit;
        level_runner_play(path, 0, {}, lost.ticks, false, [&](int tick) {
            if (!want.count(tick)) return;
            ClockObjects c = clock_objects();
            std::vector<uint8_t> picture = level_runner_draw();
            int lit = -1, amber = -1;
            if (c.plate >= 0) lit_pixels(picture, clock_rect(c, 2.9f, 0.6f), &lit, &amber);
            seen_lit[tick] = {lit, amber};
        });
        ASSERT_EQ(seen_lit.size(), want.size()) << name;
        const int whole = seen_lit[3].first;
        ASSERT_GT(whole, CLOCK_LAMPS * 20) << name << ": the lamps show little";
        for (const auto &[tick, lamps] : want) {
            auto [lit, amber] = seen_lit[tick];
            EXPECT_EQ((int)lroundf((float)CLOCK_LAMPS * lit / whole), lamps)
                << name << ": " << lit << " of " << whole << " lamp pixels lit at tick " << tick << " of " << lost.ticks;
            if (lamps > 0) {
                EXPECT_NEAR((float)amber / lit, (float)std::min(lamps, (int)CLOCK_AMBER) / lamps, 0.1f)
                    << name << ": " << amber << " of " << lit << " lamp pixels amber at tick " << tick;
            }
        }
    }
    EXPECT_GE(seen.size(), 24u);
}

namespace {

// The touches that play a battle level: its design's replay, or a fast player's taps by the
// game's rule; and how long they may take.
std::vector<ReplayEvent> battle_touches(const BattleRow &r, int row, int level, int *limit) {
    std::vector<ReplayEvent> touches;
    if (battle_design(r) >= 0) {
        LevelPlan p = battle_plan(r, row, level);
        design_replay(p, &touches);
        *limit = design_tick_limit(p) + 60;
        return touches;
    }
    *limit = (r.seconds[level] + 2) * 60;
    battle_fast_touches(r, *limit, &touches, level);
    return touches;
}

std::vector<BattleRow> battle_rows() {
    std::vector<BattleRow> rows;
    battle_read_rows(BLORVEX_SOURCE_DIR "/assets/fight/battles.txt", &rows);
    return rows;
}

}  // namespace

// Every battle level is won by its touches with a score the battle accepts, and not without them.
class BattlePlays : public ::testing::TestWithParam<int> {};

TEST_P(BattlePlays, WonByPlayAlone) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::vector<BattleRow> rows = battle_rows();
    ASSERT_EQ((int)rows.size(), BATTLE_GAME_COUNT);
    int played = 0;
    for (int row = GetParam(); row < BATTLE_GAME_COUNT; row += 4) {
        const BattleGame &g = battle_games[row];
        for (int level = 0; level < 3; level++) {
            if (played++ % SAMPLE_EVERY) continue;
            std::string name = rows[row].title + " level " + std::to_string(level);
            int limit = 0;
            std::vector<ReplayEvent> touches = battle_touches(rows[row], row, level, &limit);
            LevelOutcome out = level_runner_play(shipped_path("fight", g.id), level, touches, limit);
            ASSERT_TRUE(out.loaded) << name;
            EXPECT_TRUE(out.ended && out.success) << name << " was not won " << out.message;
            EXPECT_EQ(out.result_kind, g.score_kind) << name;
            EXPECT_GE(out.score, g.min_score) << name;
            EXPECT_LE(out.score, g.max_score) << name;
            EXPECT_GE(out.score, battle_top_scores[row][level]) << name << ": the opponents' top is out of reach";
            LevelOutcome idle = level_runner_play(shipped_path("fight", g.id), level, {}, limit);
            EXPECT_FALSE(idle.ended && idle.success) << name << " is won without a touch";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(QuestContent, BattlePlays, ::testing::Range(0, 4));

// The hold game is played by steering against the wind: lifting the finger loses with the time
// held so far, and a finger held down without steering lets the block stray off its line within
// two seconds, far under what the battle accepts.
TEST(QuestContent, HoldTheLineIsLostByLiftingOrByNotSteering) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::vector<BattleRow> rows = battle_rows();
    int row = 0;
    while (row < BATTLE_UNKNOWN && rows[row].game != "hold") row++;
    ASSERT_LT(row, BATTLE_UNKNOWN);
    const std::string path = shipped_path("fight", battle_games[row].id);
    int limit = (rows[row].seconds[0] + 2) * 60;
    std::vector<ReplayEvent> steered, lifted;
    battle_fast_touches(rows[row], limit, &steered, 0);
    for (const ReplayEvent &e : steered)
        if (e.tick < 121) lifted.push_back(e);
    lifted.push_back(ReplayEvent{121, 0, 3, REPLAY_STICK_X, REPLAY_STICK_Y});
    LevelOutcome out = level_runner_play(path, 0, lifted, limit);
    EXPECT_TRUE(out.ended && !out.success) << "lifting the finger loses";
    EXPECT_NEAR(out.score, 2, 0.05f);
    std::vector<ReplayEvent> held = {{1, 0, 1, REPLAY_STICK_X, REPLAY_STICK_Y}, {limit, 0, 3, REPLAY_STICK_X, REPLAY_STICK_Y}};
    out = level_runner_play(path, 0, held, limit);
    EXPECT_TRUE(out.ended && !out.success) << "the block stays on its line unsteered";
    EXPECT_LT(out.score, 2);
    EXPECT_LT(out.score, battle_games[row].min_score);
}

namespace {

// What a shipped game holds, read from its file: each level's name and a digest of everything in
// it but the name, and the game's design: the script blocks its levels use and its own blocks.
struct ShippedGame {
    std::string id, mode;
    bool readable = false;
    std::vector<std::string> names;
    std::vector<uint64_t> levels;
    std::string design;
};

uint64_t digest(uint64_t h, const void *data, size_t n) {
    const uint8_t *b = (const uint8_t *)data;
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

ShippedGame read_shipped(const char *folder, const char *id) {
    ShippedGame s;
    s.id = id, s.mode = folder;
    uint8_t error = 0;
    GameFile *file = gamefile_read(shipped_path(folder, id).c_str(), &error);
    if (!file) return s;
    s.readable = true;
    std::set<int> blocks;
    std::set<std::string> own;
    for (int i = 0; i < file->entry_count; i++) {
        const GameFileEntry &e = file->entries[i];
        if (!(e.has_kind && e.kind == BLOCK_KIND_LEVEL)) {
            if (e.name) own.insert(e.name);
            continue;
        }
        s.names.push_back(e.name ? e.name : "");
        uint64_t h = 1469598103934665603ull;
        size_t cells = e.has_grid ? (size_t)e.grid_size[0] * e.grid_size[1] * e.grid_size[2] : 0;
        h = digest(h, e.grid_size, sizeof e.grid_size);
        if (cells) h = digest(h, e.grid, cells * 2);
        for (size_t c = 0; c < cells; c++)
            if (e.grid[c] > 0 && e.grid[c] < FIRST_OWN_BLOCK_ID && script_block_flags[e.grid[c]]) blocks.insert(e.grid[c]);
        for (int k = 0; k < e.setting_count; k++) h = digest(h, &e.settings[k], sizeof e.settings[k]);
        for (int k = 0; k < e.wire_count; k++) {
            h = digest(h, e.wire_cells_a[k], 6), h = digest(h, e.wire_cells_b[k], 6);
            h = digest(h, e.wire_terminals_a[k], 6), h = digest(h, e.wire_terminals_b[k], 6);
        }
        h = digest(h, &e.colour, 1);
        s.levels.push_back(h);
    }
    for (int b : blocks) s.design += std::to_string(b) + " ";
    for (const std::string &o : own) s.design += "/" + o;
    gamefile_free(file);
    return s;
}

std::vector<ShippedGame> shipped_games() {
    catalog_build_terminals();
    std::vector<ShippedGame> games;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) games.push_back(read_shipped("games", quest_game_ids[i]));
    for (int i = 0; i < DAILY_GAME_COUNT; i++) games.push_back(read_shipped("daily", daily_game(i).id));
    for (int r = 0; r < BATTLE_GAME_COUNT; r++) games.push_back(read_shipped("fight", battle_games[r].id));
    return games;
}

}  // namespace

// The games are many games: no two alike, nearly every level a level of its own, every level named
// for itself, and enough designs in every mode.
TEST(QuestContent, EveryGameIsItsOwn) {
    std::vector<ShippedGame> games = shipped_games();
    std::map<std::vector<uint64_t>, std::string> plans;
    std::map<std::string, std::string> names;
    std::set<uint64_t> distinct;
    std::map<std::string, std::set<std::string>> designs;
    int levels = 0;
    for (const ShippedGame &g : games) {
        ASSERT_TRUE(g.readable) << g.mode << "/" << g.id;
        ASSERT_FALSE(g.levels.empty()) << g.mode << "/" << g.id;
        std::string where = g.mode + "/" + g.id;
        auto plan = plans.emplace(g.levels, where);
        EXPECT_TRUE(plan.second) << where << " plays the same levels as " << plan.first->second;
        for (size_t l = 0; l < g.levels.size(); l++) {
            levels++;
            distinct.insert(g.levels[l]);
            EXPECT_FALSE(g.names[l].empty()) << where << " level " << l;
            auto named = names.emplace(g.names[l], where);
            EXPECT_TRUE(named.second) << "\"" << g.names[l] << "\" names a level of " << where << " and of "
                                      << named.first->second;
        }
        designs[g.mode].insert(g.design);
    }
    printf("content: %zu games, %d levels, %zu distinct (%.1f%%), designs quest %zu daily %zu battle %zu\n", games.size(),
           levels, distinct.size(), 100.0 * distinct.size() / levels, designs["games"].size(), designs["daily"].size(),
           designs["fight"].size());
    EXPECT_GE(distinct.size() * 100, (size_t)levels * 95) << distinct.size() << " distinct levels of " << levels;
    EXPECT_GE(designs["games"].size(), 24u);
    EXPECT_GE(designs["daily"].size(), 12u);
    EXPECT_GE(designs["fight"].size(), 6u);
}

// Each quest game's levels get harder: a later level takes longer to win, or asks for more.
TEST(QuestContent, LevelsRiseInDifficulty) {
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        GamePlan g = quest_game(i);
        for (int l = 1; l < g.level_count; l++) {
            const LevelPlan &a = g.levels[l - 1], &b = g.levels[l];
            if (design_is_lane(g.design)) {
                EXPECT_GE(b.length, a.length) << g.title << " level " << l;
            } else {
                EXPECT_GT(b.difficulty, a.difficulty) << g.title << " level " << l;
            }
        }
    }
    // The table asks more of a later level: its highest target of points or of time held is no
    // lower than an earlier level's, and a level's own targets rise.
    std::map<std::pair<int, int>, std::vector<int>> targets;
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &r = quest_level_rows[i];
        if (r.kind == 2 || r.kind == 5) targets[{r.game, r.level}].push_back(r.value);
    }
    int tiered = 0;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        int highest = 0;
        for (int l = 0; l < quest_game(i).level_count; l++) {
            auto found = targets.find({i, l});
            if (found == targets.end()) continue;
            const std::vector<int> &t = found->second;
            for (size_t k = 1; k < t.size(); k++) EXPECT_GT(t[k], t[k - 1]) << "game " << i << " level " << l;
            tiered += t.size() == 3;
            int top = *std::max_element(t.begin(), t.end());
            EXPECT_GE(top, highest) << "game " << i << " level " << l << " asks less than the level before";
            highest = std::max(highest, top);
        }
    }
    EXPECT_GT(tiered, 100) << "levels of points with three rising targets";
}

// A contact sheet of every shipped game's first level, a few ticks in, for a person to look at
// (contact_sheet.png in the build folder): quest games, then daily games, then battle games, row
// by row. Each picture shows more than a bare floor.
TEST(QuestContent, ContactSheetOfFirstLevels) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    // Drawn at half the runner's screen: the sheet shrinks each picture anyway.
    const int W = 200, H = 400, SCALE = 2, TW = W / SCALE, TH = H / SCALE, COLUMNS = 20;
    shell_update_orientation(W, H);
    std::vector<std::pair<std::string, std::string>> games;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) games.push_back({"games", quest_game_ids[i]});
    for (int i = 0; i < DAILY_GAME_COUNT; i++) games.push_back({"daily", daily_game(i).id});
    for (int r = 0; r < BATTLE_GAME_COUNT; r++) games.push_back({"fight", battle_games[r].id});
    int rows = ((int)games.size() + COLUMNS - 1) / COLUMNS;
    std::vector<uint8_t> sheet((size_t)COLUMNS * TW * rows * TH * 4, 40);
    gl_fixture::Target target(W, H);
    ASSERT_TRUE(target.complete());
    for (size_t n = 0; n < games.size(); n++) {
        const std::string path = shipped_path(games[n].first.c_str(), games[n].second.c_str());
        LevelOutcome out = level_runner_play(path, 0, {}, 30, true);
        ASSERT_TRUE(out.loaded) << path;
        std::vector<uint8_t> pixels = out.picture;
        ASSERT_EQ(pixels.size(), (size_t)W * H * 4) << path;
        std::set<int> colours;
        int x0 = (int)(n % COLUMNS) * TW, y0 = (int)(n / COLUMNS) * TH;
        for (int y = 0; y < TH; y++)
            for (int x = 0; x < TW; x++) {
                int sum[3] = {0, 0, 0};
                for (int dy = 0; dy < SCALE; dy++)
                    for (int dx = 0; dx < SCALE; dx++)
                        for (int c = 0; c < 3; c++) sum[c] += pixels[4 * ((size_t)(y * SCALE + dy) * W + x * SCALE + dx) + c];
                uint8_t *to = &sheet[4 * ((size_t)(y0 + y) * COLUMNS * TW + x0 + x)];
                for (int c = 0; c < 3; c++) to[c] = (uint8_t)(sum[c] / (SCALE * SCALE));
                to[3] = 255;
                colours.insert((to[0] >> 4) << 8 | (to[1] >> 4) << 4 | (to[2] >> 4));
            }
        EXPECT_GE(colours.size(), 12u) << path << " shows little but its background";
    }
    shell_update_orientation(400, 800);
    std::string file = std::string(BLORVEX_BUILD_DIR) + "/contact_sheet.png";
    EXPECT_EQ(lodepng_encode32_file(file.c_str(), sheet.data(), COLUMNS * TW, rows * TH), 0u);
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

namespace {

// Every quest and daily level of the newer designs and the lanes, by design: (folder, game, level).
std::map<int, std::vector<PlayedLevel>> levels_by_design() {
    std::map<int, std::vector<PlayedLevel>> out;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        GamePlan g = quest_game(i);
        for (int l = 0; l < g.level_count; l++) out[g.levels[l].design].push_back({"games", i, l});
    }
    for (int i = 0; i < DAILY_GAME_COUNT; i++) {
        GamePlan g = daily_game(i);
        for (int l = 0; l < g.level_count; l++) out[g.levels[l].design].push_back({"daily", i, l});
    }
    return out;
}

const LevelPlan &plan_of(const PlayedLevel &l, GamePlan *keep) {
    *keep = !strcmp(l.folder, "games") ? quest_game(l.game) : daily_game(l.game);
    return keep->levels[l.level];
}

// Whether a design is played by tapping (else by the stick).
bool design_taps(int design) {
    return design == DESIGN_LIFT || design == DESIGN_TAPS || design_is_run(design) || design == DESIGN_BEAT_LIFT ||
           design == DESIGN_BEAT_POINTS || design == DESIGN_LAUNCH || design == DESIGN_STACK;
}
bool design_beats(int design) { return design == DESIGN_BEAT_LIFT || design == DESIGN_BEAT_POINTS; }

// The ways to play without looking: a steady tap on the screen's centre at a handful of rates, a
// mash at ten taps a second, the stick held one of eight ways, a weave up-right and down-right
// turning at a steady rate, the stick swung left and right, one finger held down throughout, and
// (below) one hold of a fixed length again and again.
enum BlindKind { BLIND_TAPS, BLIND_MASH, BLIND_STICK, BLIND_WEAVE, BLIND_HOLD, BLIND_HOLDS };
struct BlindInput {
    BlindKind kind;
    int rate;      // ticks between taps or turns
    float dx, dy;  // the stick's way on the screen (y down); a weave or swing starts this way
    const char *name;
};
const float D = 0.7071f;
const BlindInput blind_inputs[] = {
    {BLIND_TAPS, 6, 0, 0, "tap every 6 ticks"},     {BLIND_TAPS, 9, 0, 0, "tap every 9 ticks"},
    {BLIND_TAPS, 14, 0, 0, "tap every 14 ticks"},   {BLIND_TAPS, 20, 0, 0, "tap every 20 ticks"},
    {BLIND_TAPS, 30, 0, 0, "tap every 30 ticks"},   {BLIND_TAPS, 45, 0, 0, "tap every 45 ticks"},
    {BLIND_TAPS, 60, 0, 0, "tap every 60 ticks"},   {BLIND_MASH, 6, 0, 0, "mash at 10 taps a second"},
    {BLIND_STICK, 0, 1, 0, "stick held right"},     {BLIND_STICK, 0, D, -D, "stick held up-right"},
    {BLIND_STICK, 0, 0, -1, "stick held up"},       {BLIND_STICK, 0, -D, -D, "stick held up-left"},
    {BLIND_STICK, 0, -1, 0, "stick held left"},     {BLIND_STICK, 0, -D, D, "stick held down-left"},
    {BLIND_STICK, 0, 0, 1, "stick held down"},      {BLIND_STICK, 0, D, D, "stick held down-right"},
    {BLIND_WEAVE, 15, D, -D, "zigzag every 15 ticks"}, {BLIND_WEAVE, 30, D, -D, "zigzag every 30 ticks"},
    {BLIND_WEAVE, 60, D, -D, "zigzag every 60 ticks"}, {BLIND_WEAVE, 30, 1, 0, "left and right every 30 ticks"},
    {BLIND_HOLD, 0, 0, 0, "one long hold"},
};

bool blind_is_stick(const BlindInput &in) { return in.kind == BLIND_STICK || in.kind == BLIND_WEAVE; }

// Holds of every length from 20 to 90 ticks, each lifted for 15 ticks before the next, as long as
// the level lasts: a player who has found one hold that works and keeps to it.
const int FIXED_HOLD_LIFT = 15;
const std::vector<BlindInput> &fixed_holds() {
    static std::vector<std::string> names;
    static std::vector<BlindInput> holds;
    if (holds.empty()) {
        for (int ticks = 20; ticks <= 90; ticks++)
            names.push_back("hold " + std::to_string(ticks) + " ticks, lift " + std::to_string(FIXED_HOLD_LIFT));
        for (int ticks = 20; ticks <= 90; ticks++) holds.push_back({BLIND_HOLDS, ticks, 0, 0, names[ticks - 20].c_str()});
    }
    return holds;
}

// The tutorials whose point is the input: the first lanes are won by holding the stick (or
// weaving it) the one way they ask, and the tap lanes by tapping.
bool blind_tutorial(const LevelPlan &p, const BlindInput &in) {
    bool stick = blind_is_stick(in), taps = in.kind == BLIND_TAPS || in.kind == BLIND_MASH || in.kind == BLIND_HOLDS;
    bool swing = in.kind == BLIND_WEAVE && in.dy == 0;
    switch (p.design) {
    case DESIGN_GOAL: return stick && !swing && in.dx > 0;  // roll right to the gate, over a wall
    case DESIGN_COINS:
    case DESIGN_PUSH: return stick && !swing && in.dx > 0;  // roll right along the lane
    case DESIGN_WIND: return stick && !swing && in.dx < 0;  // hold against the wind
    case DESIGN_LIFT:
    case DESIGN_TAPS: return taps;  // tap the block up, tap for points
    default: return false;
    }
}

// Whether the input (the index-th) is of the design's way of play: the taps or the stick, the
// long hold, and on the beat the mash.
bool blind_of_its_way(int design, const BlindInput &in) {
    if (in.kind == BLIND_HOLD) return true;
    if (in.kind == BLIND_HOLDS) return design_taps(design);
    if (in.kind == BLIND_MASH) return design_beats(design);
    return (in.kind == BLIND_TAPS) == design_taps(design);
}

// Which inputs a level is tried with. The test run's sample: on one level of a design (two of a
// combination) every other input of its way of play, taken in turns by the designs, and the long
// hold. The full run: on every level every input of its way of play, and on the sample's levels
// every input there is. Of the fixed holds the sample takes every fifth length on the launches,
// where the hold is the play, and two lengths elsewhere.
bool blind_tried(int design, int index, const BlindInput &in, bool full, bool sample_level) {
    if (full) return sample_level || blind_of_its_way(design, in);
    if (!sample_level || !blind_of_its_way(design, in)) return false;
    if (in.kind == BLIND_HOLDS) return design == DESIGN_LAUNCH ? in.rate % 5 == 0 : in.rate == 35 || in.rate == 85;
    return in.kind == BLIND_HOLD || in.kind == BLIND_MASH || (index + design) % 2 == 0;
}

void add_tap(std::vector<ReplayEvent> *out, int tick) {
    out->push_back(ReplayEvent{tick, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
    out->push_back(ReplayEvent{tick + 2, 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
}

// The stick goes down at `stick_x`: on the left half where a button takes the right's foot.
std::vector<ReplayEvent> blind_touches(const BlindInput &in, int limit, uint32_t seed, float stick_x = REPLAY_STICK_X) {
    std::vector<ReplayEvent> out;
    const int first = DESIGN_FINGER_TICK;
    const float X = stick_x, Y = REPLAY_STICK_Y, R = REPLAY_REACH;
    switch (in.kind) {
    case BLIND_HOLD:
        out.push_back(ReplayEvent{first, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
        out.push_back(ReplayEvent{limit, 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
        return out;
    case BLIND_HOLDS:
        for (int t = first; t < limit; t += in.rate + FIXED_HOLD_LIFT) {
            out.push_back(ReplayEvent{t, 0, 1, REPLAY_TAP_X, REPLAY_TAP_Y});
            out.push_back(ReplayEvent{std::min(t + in.rate, limit), 0, 3, REPLAY_TAP_X, REPLAY_TAP_Y});
        }
        return out;
    case BLIND_STICK:
    case BLIND_WEAVE: {
        out.push_back(ReplayEvent{first, 0, 1, X, Y});
        out.push_back(ReplayEvent{first + 1, 0, 2, X + 0.3f * R * in.dx, Y + 0.3f * R * in.dy});
        // A weave turns its up and down about; a swing (no up or down) turns left and right.
        bool weave = in.kind == BLIND_WEAVE, flip_x = weave && in.dy == 0;
        int k = 0;
        for (int t = first + 2; t < limit; t += weave ? in.rate : limit, k++) {
            float dx = flip_x && k % 2 ? -in.dx : in.dx, dy = !flip_x && k % 2 ? -in.dy : in.dy;
            out.push_back(ReplayEvent{t, 0, 2, X + R * dx, Y + R * dy});
        }
        out.push_back(ReplayEvent{limit, 0, 3, X, Y});
        return out;
    }
    default: break;
    }
    std::mt19937 rng(seed);
    for (int t = first; t < limit; t += in.rate) add_tap(&out, in.kind == BLIND_MASH ? t + (int)(rng() % 3) - 1 : t);
    return out;
}

std::string level_name(const PlayedLevel &l, const GamePlan &g) {
    return std::string(l.folder) + "/" + g.id + " (" + g.title + ") level " + std::to_string(l.level);
}

// The designs whose replays are timed taps, or a stick timed to the beat.
bool design_stick_timed(int design) { return design == DESIGN_BEAT_GATE || design == DESIGN_BEAT_HOARD; }
bool design_timed(int design) {
    return design_is_run(design) || design_beats(design) || design == DESIGN_LAUNCH || design == DESIGN_STACK ||
           design_stick_timed(design);
}

// The replay played off its time: every input moved the same ticks, or each by its own draw.
enum ShiftKind { SHIFT_STEADY, SHIFT_EITHER_WAY, SHIFT_UP_TO };
struct TimingError {
    ShiftKind kind;
    int ticks;
    const char *name;
};
const TimingError timing_errors[] = {
    {SHIFT_STEADY, -6, "every input 6 ticks early"},     {SHIFT_STEADY, 6, "every input 6 ticks late"},
    {SHIFT_EITHER_WAY, 3, "each input 3 ticks early or late"}, {SHIFT_UP_TO, 3, "each input up to 3 ticks off"},
    {SHIFT_UP_TO, 6, "each input up to 6 ticks off"},
};

// An input is a press with the stick's turns that follow it within two ticks and its release, or
// a later turn of the stick on its own; each moves as one. `whole` moves a press with all its
// turns: the way steered early or late as a whole.
std::vector<ReplayEvent> shifted(const std::vector<ReplayEvent> &replay, const TimingError &e, std::mt19937 &rng,
                                 bool whole = false) {
    std::vector<ReplayEvent> out = replay;
    int shift = 0, last = -100;
    for (ReplayEvent &ev : out) {
        bool starts = ev.state == 1 || (!whole && ev.state == 2 && ev.tick > last + 2);
        last = ev.tick;
        if (starts) {
            if (e.kind == SHIFT_STEADY) shift = e.ticks;
            else if (e.kind == SHIFT_EITHER_WAY) shift = rng() % 2 ? e.ticks : -e.ticks;
            else shift = (int)(rng() % (2 * e.ticks + 1)) - e.ticks;
            shift = std::max(shift, 1 - ev.tick);  // no touch before play starts
        }
        ev.tick += shift;
    }
    std::stable_sort(out.begin(), out.end(), [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
    return out;
}

// A human's timing: the winning touches played JITTER_PLAYS times, each input moved by a draw of
// its own of up to JITTER.ticks either way. A level lost more than JITTER_MOST_LOST times asks for
// timing a player cannot hit. The draws are the level's own, whatever else is played before.
const TimingError JITTER = {SHIFT_UP_TO, 4, "each input up to 4 ticks off"};
const int JITTER_PLAYS = 10, JITTER_MOST_LOST = 3;

uint32_t jitter_seed(const PlayedLevel &l) {
    return (uint32_t)l.game * 131u + (uint32_t)l.level * 7u + (!strcmp(l.folder, "daily") ? 100003u : 0u);
}

// What is known to beat a design blind or to lose it off the beat, and not mended yet: each
// entry a design's title and the input (or the timing error) that does it.
struct KnownFault {
    const char *design, *input;
};
const KnownFault known_faults[] = {
#include "content_known.inc"
    {nullptr, nullptr}};

const KnownFault *known_fault(int design, const char *input) {
    for (const KnownFault &k : known_faults)
        if (k.design && !strcmp(k.design, design_title(design)) && !strcmp(k.input, input)) return &k;
    return nullptr;
}

// The first game of a design as a player meets it: its first quest game in the table's order,
// and its first daily game. Their first level forgives a steady error, and on the timing designs
// every level of them does.
std::set<std::pair<std::string, int>> first_games() {
    std::set<std::pair<std::string, int>> out;
    std::set<int> seen;
    for (int pos = 0; pos < QUEST_GAME_COUNT; pos++) {
        int game = quest_game_at(pos);
        if (seen.insert(quest_game(game).design).second) out.insert({"games", game});
    }
    seen.clear();
    for (int i = 0; i < DAILY_GAME_COUNT; i++)
        if (seen.insert(daily_game(i).design).second) out.insert({"daily", i});
    return out;
}

// The full run (scripts/content-check.sh) plays every level with every input; the test run a
// sample.
bool content_full() {
    const char *v = getenv("BLORVEX_CONTENT_FULL");
    return v && *v && strcmp(v, "0");
}

// The full run's share of this process, BLORVEX_CONTENT_SHARD="i/n": every n-th level from the
// i-th; the script runs the shares side by side and adds up what they print.
bool content_share(int index) {
    int i = 0, n = 1;
    const char *v = getenv("BLORVEX_CONTENT_SHARD");
    if (!v || sscanf(v, "%d/%d", &i, &n) != 2 || n < 1) return true;
    return index % n == i;
}
bool content_sharded() {
    const char *v = getenv("BLORVEX_CONTENT_SHARD");
    return v && *v;
}

// BLORVEX_CONTENT_DESIGN="Title" plays only that design's levels (the battles then none), for a
// designer checking the one design they changed.
bool content_design_chosen(int design) {
    const char *v = getenv("BLORVEX_CONTENT_DESIGN");
    return !v || !*v || (design >= 0 && !strcmp(v, design_title(design)));
}

// Tallies of one design for the closing table.
struct DesignTally {
    int levels = 0, blind_plays = 0, blind_wins = 0, timing_plays = 0, timing_losses = 0;
    int jitter_plays = 0, jitter_losses = 0, jitter_levels_lost = 0;
    std::map<std::string, int> wins_by, losses_by;
};

// One line a design, fields apart by '|' so that the script can add up the shares: title,
// levels, blind plays, blind wins, plays off the beat, losses, "input=count" of the wins and of
// the losses, then the plays of a human's timing, their losses and the levels lost too often so.
void print_tally(const std::map<int, DesignTally> &tallies) {
    for (const auto &[design, t] : tallies) {
        std::string wins, losses;
        for (const auto &[name, n] : t.wins_by) wins += name + "=" + std::to_string(n) + ";";
        for (const auto &[name, n] : t.losses_by) losses += name + "=" + std::to_string(n) + ";";
        printf("content|%s|%d|%d|%d|%d|%d|%s|%s|%d|%d|%d\n", design_title(design), t.levels, t.blind_plays, t.blind_wins,
               t.timing_plays, t.timing_losses, wins.c_str(), losses.c_str(), t.jitter_plays, t.jitter_losses,
               t.jitter_levels_lost);
    }
}

// Every fault the known list names of the designs `ours` takes must still be there: a mended
// design loses its entry. A share of the full run only names what it found, for the script.
void expect_known_faults_seen(const std::set<std::pair<std::string, std::string>> &seen,
                              const std::function<bool(const std::string &)> &ours) {
    for (const auto &[design, input] : seen) printf("seen|%s|%s\n", design.c_str(), input.c_str());
    if (content_sharded()) return;
    for (const KnownFault &k : known_faults)
        if (k.design && ours(k.design) && !seen.count({k.design, k.input}))
            ADD_FAILURE() << k.design << " is no longer beaten by " << k.input << ": remove it from content_known.inc";
}

}  // namespace

// No level is won by playing without looking; the first level of every design's first games
// (every level of them on the timing designs) forgives a steady error of a tenth of a second,
// early or late; and every level played by timed taps, and every spike cave's turns, forgive three
// ticks either way. No level is lost in more than 3 of 10 plays with each input up to 4 ticks off.
// The test run plays a seeded sample: a level of every design (two of the combinations) with half
// the inputs of its way of play, in turns, and the long hold, and on the caves and doors one of
// them with inputs 4 ticks off; those first levels; and every timed level (the spike caves' turns
// are judged in steered_levels_test). BLORVEX_CONTENT_FULL=1 (scripts/content-check.sh) plays every level with
// every input of its way of play and every timing error, the sampled levels with every input there
// is, and checks that each fault the known list names is still found.
TEST(QuestContent, BlindInputsDoNotWinAndTimingForgivesAHuman) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    const bool full = content_full();
    std::mt19937 rng(47);
    const auto firsts = first_games();
    std::map<int, DesignTally> tallies;
    std::set<std::pair<std::string, std::string>> seen;
    int first_tried = 0, timed_tried = 0;
    for (const auto &[design, levels] : levels_by_design()) {
        if (!content_design_chosen(design)) continue;
        DesignTally &tally = tallies[design];
        // Each design's order is a draw of its own, whatever the plays before took from `rng`,
        // so that the shares of the full run split one order between them.
        std::vector<PlayedLevel> sample = levels;
        std::mt19937 order(47u + (unsigned)design);
        std::shuffle(sample.begin(), sample.end(), order);
        size_t blind_count = std::min(sample.size(), (size_t)(design_is_combo(design) ? 2 : 1));
        for (size_t n = 0; n < sample.size(); n++) {
            const PlayedLevel &l = sample[n];
            GamePlan g;
            const LevelPlan &p = plan_of(l, &g);
            const std::string path = shipped_path(l.folder, g.id), name = level_name(l, g);
            const int limit = design_tick_limit(p) + 60;
            bool timed = design_timed(design), first = firsts.count({l.folder, l.game}) && (l.level == 0 || timed);
            bool blind = n < blind_count && n % SAMPLE_EVERY == 0;
            if (!blind && !full && !first && !(timed && n % SAMPLE_EVERY == 0)) continue;
            if (full && !content_share((int)n)) continue;
            tally.levels++;
            std::vector<const BlindInput *> inputs;
            for (const BlindInput &in : blind_inputs) inputs.push_back(&in);
            for (const BlindInput &in : fixed_holds()) inputs.push_back(&in);
            for (size_t index = 0; index < inputs.size(); index++) {
                const BlindInput &in = *inputs[index];
                if (!blind_tried(design, (int)index, in, full, blind)) continue;
                // (A fixed hold draws nothing, so that the sample's later draws stay as they were.)
                uint32_t seed = in.kind == BLIND_HOLDS ? 0 : rng();
                LevelOutcome out = level_runner_play(path, l.level, blind_touches(in, limit, seed, course_stick_x(cave_features(design))), limit);
                ASSERT_TRUE(out.loaded) << name;
                tally.blind_plays++;
                if (!(out.ended && out.success) || blind_tutorial(p, in)) continue;
                tally.blind_wins++, tally.wins_by[in.name]++;
                seen.insert({design_title(design), in.name});
                if (!known_fault(design, in.name)) ADD_FAILURE() << name << " is won by " << in.name;
            }
            std::vector<ReplayEvent> replay;
            design_replay(p, &replay);
            first_tried += first, timed_tried += timed;
            for (const TimingError &e : timing_errors) {
                bool steady = e.kind == SHIFT_STEADY, forgiving = !steady && e.ticks == 3;
                bool spiky = design_is_cave(design) && (cave_features(design) & FEATURE_SPIKES);
                bool must = (first && steady) || (timed && forgiving) || (full && spiky && forgiving);
                // The sample: the first levels' steady errors and the timed levels' three ticks,
                // the random draw on a seeded third of them.
                if (!full && (!must || (e.kind == SHIFT_UP_TO && rng() % 3))) continue;
                // On the caves whose gates open on the beat the whole way is steered early or late.
                bool whole = design_stick_timed(design) && forgiving;
                LevelOutcome out = level_runner_play(path, l.level, shifted(replay, e, rng, whole), limit);
                tally.timing_plays++;
                if (out.ended && out.success) continue;
                tally.timing_losses++, tally.losses_by[e.name]++;
                if (!must) continue;
                seen.insert({design_title(design), e.name});
                if (!known_fault(design, e.name)) ADD_FAILURE() << name << " is lost with " << e.name;
            }
            // A human's timing on every level of the full run. The sample takes its one level of
            // every stick-steered cave and door design (the tap designs' timed levels are played
            // off the beat above) and stops once the verdict is sure.
            bool steered = design_is_cave(design) || design_is_doors(design);
            if (!full && !(n == 0 && steered && design % SAMPLE_EVERY == 0)) continue;
            std::mt19937 draws(jitter_seed(l));
            int lost = 0, played = 0;
            for (; played < JITTER_PLAYS; played++) {
                if (!full && (lost > JITTER_MOST_LOST || played - lost >= JITTER_PLAYS - JITTER_MOST_LOST)) break;
                LevelOutcome out = level_runner_play(path, l.level, shifted(replay, JITTER, draws), limit);
                lost += !(out.ended && out.success);
            }
            tally.jitter_plays += played, tally.jitter_losses += lost;
            if (lost <= JITTER_MOST_LOST) continue;
            tally.jitter_levels_lost++;
            seen.insert({design_title(design), JITTER.name});
            if (!known_fault(design, JITTER.name))
                ADD_FAILURE() << name << " is lost in " << lost << " of " << JITTER_PLAYS << " plays with " << JITTER.name;
        }
    }
    print_tally(tallies);
    printf("content: %d first levels and %d timed levels played off the beat\n", first_tried, timed_tried);
    if (!content_sharded() && content_design_chosen(-1)) {
        EXPECT_GE(first_tried, 40 / SAMPLE_EVERY);
        EXPECT_GT(timed_tried, 150 / SAMPLE_EVERY);
    }
    if (full)
        expect_known_faults_seen(seen, [](const std::string &title) {
            for (int d = 0; d < DESIGN_COUNT; d++)
                if (title == design_title(d)) return content_design_chosen(d);
            return false;
        });
}

namespace {

// The score a level ends with, 0 when it set none.
float ended_score(const LevelOutcome &out) { return std::isfinite(out.score) && out.score > 0 ? out.score : 0; }

// Of `rolls` opponents rolled for the level `arena` arenas above the game's own, how many the
// score beats (a score equal to the opponent's wins, both rounded to one decimal).
int opponents_beaten(int row, int level, int arena, float score, int rolls) {
    battle_slots[0].game = row;
    battle_slots[0].level = (int8_t)level;
    crowns = (battle_games[row].arena + arena) * 100 + 50;
    int beaten = 0;
    for (int k = 0; k < rolls; k++) beaten += roundf(score * 10) >= roundf(battle_roll_opponent_score(0) * 10);
    battle_slots[0].game = BATTLE_UNKNOWN;
    battle_slots[0].level = 0;
    crowns = 0;
    return beaten;
}

// The blind inputs tried on a battle level: a steady tap every 8 ticks (7.5 a second), a slower
// one, one long hold, and on a cave the stick held or weaving. A tempo game is played by tapping
// steadily at its tempo: a tap as often as it lets, or a little slower, is its skill, not blind.
std::vector<const BlindInput *> battle_blind_inputs(const BattleRow &r, bool full) {
    static const BlindInput eight = {BLIND_TAPS, 8, 0, 0, "tap every 8 ticks"};
    std::vector<const BlindInput *> out = {&eight};
    auto its_tempo = [&](int rate) { return r.game == "tempo" && rate >= r.knob && 2 * rate < 3 * r.knob; };
    for (const BlindInput &in : blind_inputs) {
        if (in.kind == BLIND_HOLD) out.push_back(&in);
        else if (full && in.kind == BLIND_TAPS && in.rate >= 14 && battle_design(r) != DESIGN_COIN_CAVE && !its_tempo(in.rate))
            out.push_back(&in);
        else if (full && blind_is_stick(in) && battle_design(r) == DESIGN_COIN_CAVE) out.push_back(&in);
    }
    return out;
}

}  // namespace

// No battle is won blind: a steady tap at 7.5 a second, one long hold or (on a cave) the stick
// held or weaving scores less than some of the opponents rolled forty arenas up, who are drawn
// from what players of the game's own skill score. The test run plays each game's second level;
// BLORVEX_CONTENT_FULL=1 all three with more inputs.
TEST(QuestContent, BlindInputsBeatNoBattleArena) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    const bool full = content_full();
    std::vector<BattleRow> rows = battle_rows();
    ASSERT_EQ((int)rows.size(), BATTLE_GAME_COUNT);
    util_seed_random(56);
    std::set<std::pair<std::string, std::string>> seen;
    const int ROLLS = 400;
    for (int row = 0; row < BATTLE_UNKNOWN && content_design_chosen(-1); row++) {
        const BattleRow &r = rows[row];
        if (full && !content_share(row)) continue;
        for (int level = full ? 0 : 1; level < (full ? 3 : 2); level++) {
            int limit = 0;
            battle_touches(r, row, level, &limit);
            std::string name = r.title + " level " + std::to_string(level);
            for (const BlindInput *in : battle_blind_inputs(r, full)) {
                std::vector<ReplayEvent> touches =
                    in->rate == 8 ? std::vector<ReplayEvent>{} : blind_touches(*in, limit, (uint32_t)row);
                if (in->rate == 8) battle_steady_touches(8, limit, &touches);
                LevelOutcome out = level_runner_play(shipped_path("fight", battle_games[row].id), level, touches, limit);
                ASSERT_TRUE(out.loaded) << name;
                float score = ended_score(out);
                int low = opponents_beaten(row, level, 0, score, ROLLS), mid = opponents_beaten(row, level, 20, score, ROLLS),
                    high = opponents_beaten(row, level, 40, score, ROLLS);
                printf("battle: %-16s level %d %-26s scores %8.1f, beats %3d%% of arena 0, %3d%% of 20, %3d%% of 40\n",
                       r.title.c_str(), level, in->name, score, 100 * low / ROLLS, 100 * mid / ROLLS, 100 * high / ROLLS);
                if (high < ROLLS) continue;
                seen.insert({r.title, in->name});
                bool known = false;
                for (const KnownFault &k : known_faults) known = known || (k.design && r.title == k.design && !strcmp(k.input, in->name));
                if (!known) ADD_FAILURE() << name << ": " << in->name << " beats every opponent forty arenas up";
            }
        }
    }
    if (full)
        expect_known_faults_seen(seen, [&](const std::string &title) {
            for (const BattleRow &r : rows)
                if (title == r.title) return content_design_chosen(-1);
            return false;
        });
}

// A battle's cave ranks by the coins taken, not by a win: its walls leave every turn open (walls
// closing in beyond a corner would hold a ball that never looks on the way), and a zigzag of the
// stick, up-right and down-right turning every 30 ticks, either way first, leaves coins behind on
// every level of every cave battle, where its replay takes them all.
TEST(QuestContent, BattleCavesLeaveCoinsToABlindZigzag) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::vector<BattleRow> rows = battle_rows();
    int caves = 0;
    for (int row = 0; row < (int)rows.size(); row++) {
        const BattleRow &r = rows[row];
        if (battle_design(r) != DESIGN_COIN_CAVE) continue;
        for (int level = 0; level < 3; level++) {
            const LevelPlan p = battle_plan(r, row, level);
            const Course c = course_of(p);
            const CourseWalls w = course_walls(c);
            const std::string name = r.title + " level " + std::to_string(level);
            caves++;
            ASSERT_GE(c.coins, 4) << name;
            // Beyond the corner where a leg turns up or down, on the way's middle.
            for (int i = 2; i < c.points; i++)
                if (c.p[i - 1].x == c.p[i].x)
                    EXPECT_FALSE(w.wall_at(c.p[i - 1].x + 1, c.p[i - 1].y))
                        << name << ": a wall closes the turn at " << c.p[i - 1].x << ", " << c.p[i - 1].y;
            int limit = 0;
            const std::string path = shipped_path("fight", battle_games[row].id);
            // The touches that steer the way take every coin.
            LevelOutcome played = level_runner_play(path, level, battle_touches(r, row, level, &limit), limit);
            ASSERT_TRUE(played.loaded) << name;
            EXPECT_EQ(played.coins, c.coins) << name << ": its replay";
            for (float dy : {-D, D}) {  // up-right first, then down-right (y down on the screen)
                const BlindInput zigzag = {BLIND_WEAVE, 30, D, dy, "zigzag every 30 ticks"};
                LevelOutcome out = level_runner_play(path, level, blind_touches(zigzag, limit, 0), limit);
                ASSERT_TRUE(out.loaded) << name;
                EXPECT_LT(out.coins, c.coins) << name << " gives every coin to a " << zigzag.name << (dy > 0 ? ", down-right first" : "");
            }
        }
    }
    EXPECT_GE(caves, 6);
}

// A run jumps at every press, so one hold of a fixed length lifted for a quarter second and held
// again jumps at a steady pace: no run level is won so, at any length the content check holds, in
// the generator's play, and in the game Switch Run 6's third level, once won by holds of 49 and
// 50 ticks, is lost to them.
TEST(QuestContent, NoRunIsWonByAFixedHold) {
    int runs = 0;
    for (const auto &[design, levels] : levels_by_design()) {
        if (!design_is_run(design)) continue;
        for (const PlayedLevel &l : levels) {
            GamePlan g;
            const LevelPlan &p = plan_of(l, &g);
            const ::Run r = run_of(p);
            const int limit = design_tick_limit(p) + 60;
            runs++;
            for (const BlindInput &in : fixed_holds())
                EXPECT_FALSE(run_play(r, steady_taps(in.rate + FIXED_HOLD_LIFT, DESIGN_FINGER_TICK, limit)).won)
                    << level_name(l, g) << " is won by " << in.name;
        }
    }
    EXPECT_GT(runs, 60);
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    int game = 0;
    while (game < QUEST_GAME_COUNT && strcmp(quest_game(game).title, "Switch Run 6")) game++;
    ASSERT_LT(game, QUEST_GAME_COUNT);
    const GamePlan g = quest_game(game);
    const int limit = design_tick_limit(g.levels[2]) + 60;
    for (int hold : {49, 50}) {
        const BlindInput holds = {BLIND_HOLDS, hold, 0, 0, "a fixed hold"};
        LevelOutcome out = level_runner_play(shipped_path("games", g.id), 2, blind_touches(holds, limit, 0), limit);
        ASSERT_TRUE(out.loaded);
        EXPECT_FALSE(out.ended && out.success) << "Switch Run 6 level 2 is won by holds of " << hold << " ticks";
    }
}

namespace {

// What the player must see of a timing level: its lamps, the crane's hook, the pedestal and the
// crates in play (not those waiting beside the stage), the meter's needle, the lifted block and
// its flag, the hopping box. The launched ball flies out of the picture on purpose.
bool must_be_seen(int design, int block, const float at[3]) {
    const char *name = block_types[block].name;
    if (block >= FIRST_OWN_BLOCK_ID) return !strcmp(name, "Lamp") || !strcmp(name, "Hook");
    if (design == DESIGN_STACK)
        return block == design_block("STEEL") || (block == design_block("BOX") && at[0] < (float)STACK_QUEUE_X - 0.5f);
    if (design == DESIGN_BEAT_LIFT) return block == design_block("STONE_BLOCK") || block == design_block("GOAL");
    return block == design_block("BOX");
}

// Where on the screen an object of about a cell lies: the rectangle round its corners.
ScreenRect object_rect(const float p[3], float half) {
    ScreenRect r = {1e9f, 1e9f, -1e9f, -1e9f};
    for (int k = 0; k < 8; k++) {
        float q[3] = {p[0] + (k & 1 ? half : -half), p[1] + (k & 2 ? half : -half), p[2] + (k & 4 ? half : -half)}, x, y;
        screen_point(q, &x, &y);
        r.x0 = fminf(r.x0, x), r.y0 = fminf(r.y0, y), r.x1 = fmaxf(r.x1, x), r.y1 = fmaxf(r.y1, y);
    }
    return r;
}

bool overlap(const ScreenRect &a, const ScreenRect &b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// The level of the design whose action reaches highest: the tallest tower, the highest band.
PlayedLevel highest_level(int design, const std::vector<PlayedLevel> &levels) {
    PlayedLevel best = levels[0];
    float top = -1;
    for (const PlayedLevel &l : levels) {
        GamePlan g;
        const LevelPlan &p = plan_of(l, &g);
        float h = design == DESIGN_STACK ? stack_of(p).crates : design == DESIGN_LAUNCH ? beat_of(p).hold_high : p.difficulty;
        if (h > top) top = h, best = l;
    }
    return best;
}

}  // namespace

// On a lying phone, a wide screen, a standing phone and a large tablet, the whole action of the
// crane, launch and beat levels stays on the screen below the score while they are played: the
// crane's rail, its hook and the crate it carries, the lamp over the tower, the pedestal and the
// tower as it grows; the meter, its band and the lamp; the lifted block and its flag. The clock is
// clear of them, and of the crane's whole lane under its rail. The first and the highest level of
// each design and a battle game on the beat, played by their replays, looked at every few ticks.
TEST(QuestContent, TheActionOfTimingLevelsIsOnEveryScreen) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    struct RunnerScreen {
        ~RunnerScreen() { shell_set_window(400, 800, 400, 800); }
    } runner_screen;
    // In points, below the score and the title; a large screen's are taller, and the tablet's
    // window is larger than its points, 1.5 pixels each.
    const struct {
        int w, h, top;
        int window[2];
    } screens[] = {{568, 320, 56, {568, 320}}, {1280, 720, 78, {1280, 720}}, {414, 896, 90, {414, 896}},
                   {1365, 1024, 78, {2048, 1536}}};
    // The levels looked at: the file, the level in it, its plan and its name.
    struct Looked {
        std::string path;
        int level;
        LevelPlan plan;
        std::string name;
    };
    std::vector<Looked> looks;
    const auto by_design = levels_by_design();
    for (int design : {DESIGN_STACK, DESIGN_LAUNCH, DESIGN_BEAT_LIFT, DESIGN_BEAT_POINTS}) {
        ASSERT_TRUE(by_design.count(design)) << design;
        const std::vector<PlayedLevel> &levels = by_design.at(design);
        for (const PlayedLevel &l : {levels[0], highest_level(design, levels)}) {
            GamePlan g;
            const LevelPlan &p = plan_of(l, &g);
            looks.push_back({shipped_path(l.folder, g.id), l.level, p, level_name(l, g)});
        }
    }
    // And the last level of the first battle game played on the beat.
    std::vector<BattleRow> rows = battle_rows();
    for (int row = 0; row < (int)rows.size(); row++)
        if (battle_design(rows[row]) == DESIGN_BEAT_POINTS) {
            looks.push_back({shipped_path("fight", battle_games[row].id), 2, battle_plan(rows[row], row, 2), rows[row].title + " level 2"});
            break;
        }
    ASSERT_EQ(looks.size(), 9u);
    int looked = 0;
    for (const Looked &l : looks) {
        const LevelPlan &p = l.plan;
        const int design = p.design;
        std::vector<ReplayEvent> touches;
        design_replay(p, &touches);
        for (const auto &screen : screens) {
            std::string where = l.name + " on a " + std::to_string(screen.w) + "x" + std::to_string(screen.h) + " screen";
            shell_set_window(screen.window[0], screen.window[1], screen.window[0], screen.window[1]);
            ASSERT_EQ((int)screen_width, screen.w) << where;
            std::string fault;
            // The crane's rail: the cells behind the play row that hold it, whole on the screen too.
            std::vector<std::array<float, 3>> rail;
            LevelOutcome out = level_runner_play(l.path, l.level, touches, design_tick_limit(p) + 60, false,
                                                 [&](int tick) {
                if (tick == 1 && design == DESIGN_STACK)
                    for (int y = 0; y < edit_level->grid_size[1]; y++)
                        for (int x = 0; x < edit_level->grid_size[0]; x++)
                            if (edit_level->grid[fixture_cell(edit_level_id, x, y, DESIGN_ROW_Z + 1)] == design_block("WOOD_X"))
                                rail.push_back({x + 0.5f, y + 0.5f, (float)DESIGN_ROW_Z + 1.5f});
                if (tick < 2 || tick % 4 || !fault.empty()) return;
                looked++;
                ClockObjects c = clock_objects();
                ScreenRect clock = c.plate >= 0 ? clock_rect(c, 3, 0.75f) : ScreenRect{0, 0, 0, 0};
                for (const auto &cell : rail) {
                    if (!fault.empty()) break;
                    ScreenRect r = object_rect(cell.data(), 0.5f);
                    if (r.x0 < 4 || r.x1 > screen.w - 4 || r.y0 < screen.top || r.y1 > screen.h - 4)
                        fault = "the rail's cell at " + std::to_string(cell[0]) + ", " + std::to_string(cell[1]) + " is off the screen or under the score";
                }
                if (design == DESIGN_STACK && rail.size() < 5) fault = "no rail";
                // The crane's lane: every cell under the rail, as wide as it, where the crates hang,
                // swing, drop and fall when they miss.
                for (const auto &cell : rail)
                    for (float y = 0.5f; y < cell[1] && fault.empty(); y++) {
                        const float at[3] = {cell[0], y, (float)DESIGN_ROW_Z + 0.5f};
                        if (overlap(object_rect(at, 0.45f), clock))
                            fault = "the crane's lane at " + std::to_string(at[0]) + ", " + std::to_string(y) + " is under the clock";
                    }
                int seen = 0;
                for (int o = 0; o < object_table.count && fault.empty(); o++) {
                    const ObjectInstance &b = object_table.objects[o];
                    int block = level_block_of(b);
                    if (block < 0) continue;
                    if (!must_be_seen(design, block, b.position)) continue;
                    seen++;
                    ScreenRect r = object_rect(b.position, 0.45f);
                    std::string what = std::string(block_types[block].name) + " at " + std::to_string(b.position[0]) + ", " +
                                       std::to_string(b.position[1]) + ", " + std::to_string(b.position[2]) + " on tick " + std::to_string(tick);
                    if (r.x0 < 4 || r.x1 > screen.w - 4 || r.y0 < screen.top || r.y1 > screen.h - 4)
                        fault = what + " is off the screen or under the score: " + std::to_string(r.x0) + ".." + std::to_string(r.x1) +
                                ", " + std::to_string(r.y0) + ".." + std::to_string(r.y1);
                    else if (overlap(object_rect(b.position, 0.3f), clock))
                        fault = what + " is under the clock";
                }
                if (fault.empty() && seen < 2) fault = "nothing to see on tick " + std::to_string(tick);
            });
            EXPECT_TRUE(out.ended && out.success) << where << " is not won";
            EXPECT_EQ(fault, "") << where;
        }
    }
    EXPECT_GT(looked, 500);
}

// A level's picture (its thumbnail: a square drawn in a screenshot run, with no score or title
// over it) frames the stage of the crane, launch and beat levels without the room a screen keeps
// clear for the score at its top: the stage stands higher in the picture than in play on a screen
// of the same shape, and still whole in it. The highest level of each design.
TEST(QuestContent, PicturesOfTimingLevelsKeepNoRoomForTheScore) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    const int S = 512;  // a thumbnail's side as it is drawn, before it is halved
    struct RunnerScreen {
        ~RunnerScreen() {
            screenshot_run = 0;
            shell_set_window(400, 800, 400, 800);
        }
    } runner_screen;
    shell_set_window(S, S, S, S);
    const auto by_design = levels_by_design();
    int looked = 0;
    for (int design : {DESIGN_STACK, DESIGN_LAUNCH, DESIGN_BEAT_LIFT, DESIGN_BEAT_POINTS}) {
        {
            const PlayedLevel l = highest_level(design, by_design.at(design));
            GamePlan g;
            plan_of(l, &g);
            std::string name = level_name(l, g);
            // Where the stage's items and its clock lie on the square: played (0) and pictured (1).
            ScreenRect seen[2];
            for (int picture = 0; picture < 2; picture++) {
                ScreenRect &at = seen[picture];
                at = {1e9f, 1e9f, -1e9f, -1e9f};
                screenshot_run = (uint8_t)picture;
                LevelOutcome out = level_runner_play(shipped_path(l.folder, g.id), l.level, {}, 1, false, [&](int) {
                    auto add = [&](const ScreenRect &r) {
                        at = {fminf(at.x0, r.x0), fminf(at.y0, r.y0), fmaxf(at.x1, r.x1), fmaxf(at.y1, r.y1)};
                    };
                    for (int o = 0; o < object_table.count; o++) {
                        const ObjectInstance &b = object_table.objects[o];
                        int block = level_block_of(b);
                        if (block >= 0 && must_be_seen(design, block, b.position)) add(object_rect(b.position, 0.45f));
                    }
                    ClockObjects c = clock_objects();
                    if (c.plate >= 0) add(clock_rect(c, 3, 0.75f));
                });
                screenshot_run = 0;
                ASSERT_TRUE(out.loaded) << name;
                ASSERT_LT(at.y0, at.y1) << name << ": nothing to see";
            }
            looked++;
            EXPECT_LT(seen[1].y0, seen[0].y0 - 0.03f * S)
                << name << ": the stage's top " << seen[1].y0 << " pixels down the picture, " << seen[0].y0 << " in play";
            EXPECT_TRUE(seen[1].x0 > 0 && seen[1].y0 > 0 && seen[1].x1 < S && seen[1].y1 < S)
                << name << ": the stage is cut in the picture, at " << seen[1].x0 << ".." << seen[1].x1 << ", " << seen[1].y0
                << ".." << seen[1].y1;
        }
    }
    EXPECT_EQ(looked, 4);
}

// A gate on the beat never shuts on the ball: a ball that stops in the last gate's doorway (its
// middle before, at or past the gate's) and waits there till the lamp has gone out goes on and
// wins, neither shut in nor pushed back. A seeded sample of the caves with such gates.
TEST(QuestContent, BeatGatesNeverShutOnTheBall) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::mt19937 rng(4748);
    std::map<int, std::vector<PlayedLevel>> by_design = levels_by_design();
    int plays = 0;
    for (int design : {DESIGN_BEAT_GATE, DESIGN_BEAT_HOARD}) {
        std::vector<PlayedLevel> sample = by_design[design];
        ASSERT_FALSE(sample.empty()) << design_title(design);
        std::shuffle(sample.begin(), sample.end(), rng);
        sample.resize(std::min((int)sample.size(), 3));
        for (const PlayedLevel &l : sample) {
            GamePlan g;
            const LevelPlan &p = plan_of(l, &g);
            Course c = course_of(p);
            ASSERT_GT(c.beat_gates, 0) << level_name(l, g);
            float at = course_tick_at(c, c.beat_gate[c.beat_gates - 1]);
            std::vector<ReplayEvent> replay;
            design_replay(p, &replay);
            for (float off : {-0.6f, 0.0f, 0.6f}) {
                int stop = (int)lroundf(at + off * 60 / c.speed);
                int lit_for = c.beat_open - (stop + c.beat_shift) % c.beat_period;
                ASSERT_GT(lit_for, 0) << level_name(l, g) << ": the replay meets the gate shut";
                // Still from `stop` till 20 ticks after the lamp goes out; the rest as late.
                int wait = lit_for + 20;
                std::vector<ReplayEvent> touches;
                ReplayEvent way = replay[0];
                for (ReplayEvent e : replay) {
                    if (e.tick < stop) {
                        if (e.state == 2) way = e;
                    } else {
                        e.tick += wait;
                    }
                    touches.push_back(e);
                }
                touches.push_back(ReplayEvent{stop, 0, 2, (float)REPLAY_STICK_X, (float)REPLAY_STICK_Y});
                way.tick = stop + wait;
                touches.push_back(way);
                std::stable_sort(touches.begin(), touches.end(),
                                 [](const ReplayEvent &a, const ReplayEvent &b) { return a.tick < b.tick; });
                LevelOutcome out = level_runner_play(shipped_path(l.folder, g.id), l.level, touches,
                                                     design_tick_limit(p) + 60 + wait);
                plays++;
                char where[64];
                snprintf(where, sizeof where, ": a ball stopped %+.1f cells from the last gate's middle", off);
                EXPECT_TRUE(out.ended && out.success) << level_name(l, g) << where << " is held there";
            }
        }
    }
    EXPECT_EQ(plays, 18);
}

// The wall over a gate on the beat is whole: its lamp hangs in front of it, so that no hole shows
// in the wall while the lamp is dark. Every level of the caves with such gates.
TEST(QuestContent, BeatGateLampsLeaveTheWallWhole) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    std::map<int, std::vector<PlayedLevel>> by_design = levels_by_design();
    int gates = 0;
    for (int design : {DESIGN_BEAT_GATE, DESIGN_BEAT_HOARD})
        for (const PlayedLevel &l : by_design[design]) {
            GamePlan g;
            Course c = course_of(plan_of(l, &g));
            level_runner_play(shipped_path(l.folder, g.id), l.level, {}, 1, false, [&](int) {
                for (int k = 0; k < c.beat_gates; k++) {
                    const CourseCell &gate = c.beat_gate[k];
                    int wall = edit_level->grid[fixture_cell(edit_level_id, gate.x, gate.y + 2, DESIGN_ROW_Z)];
                    int lamp = edit_level->grid[fixture_cell(edit_level_id, gate.x, gate.y + 2, DESIGN_ROW_Z - 1)];
                    EXPECT_TRUE(wall > 0 && block_types[wall].collider == COLLIDER_BOX)
                        << level_name(l, g) << ": a hole in the wall over the gate at " << gate.x << ", " << gate.y;
                    EXPECT_TRUE(lamp > 0 && !strcmp(block_types[lamp].name, "Lamp"))
                        << level_name(l, g) << ": no lamp over the gate at " << gate.x << ", " << gate.y;
                    gates++;
                }
            });
        }
    EXPECT_GT(gates, 54);
}

// The pads are the colours the card names: "green" pads are green, "red" ones red, and each
// stands out from the floor of every level it lies on: its hue at least 60 degrees from the
// floor's, lit and shaded (a salmon pad on an orange floor was missed).
TEST(QuestContent, PadsAreTheColoursTheCardSaysApartFromTheFloor) {
    auto family_is = [](uint8_t c, int main_channel) {
        float rgb[3];
        palette_colour(c % PALETTE_FAMILIES, c / PALETTE_FAMILIES, rgb);
        for (int k = 0; k < 3; k++)
            if (k != main_channel && rgb[main_channel] < 1.3f * rgb[k]) return false;
        return true;
    };
    auto hue = [](int family, int shade) {
        float c[3];
        palette_colour(family, shade, c);
        float hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]}), d = hi - lo, h;
        if (d <= 0) return 0.0f;
        if (hi == c[0]) h = fmodf((c[1] - c[2]) / d + 6, 6);
        else if (hi == c[1]) h = (c[2] - c[0]) / d + 2;
        else h = (c[0] - c[1]) / d + 4;
        return 60 * h;
    };
    auto hue_gap = [](float a, float b) {
        float d = fabsf(a - b);
        return std::min(d, 360 - d);
    };
    int green_games = 0, red_games = 0;
    std::vector<std::pair<const char *, std::string>> games;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) games.push_back({"games", quest_game_ids[i]});
    for (int i = 0; i < DAILY_GAME_COUNT; i++) games.push_back({"daily", daily_game(i).id});
    for (const auto &[folder, id] : games) {
        uint8_t error = 0;
        GameFile *file = gamefile_read(shipped_path(folder, id.c_str()).c_str(), &error);
        ASSERT_NE(file, nullptr) << id;
        std::string card = file->description ? file->description : "";
        bool green = card.find("green") != std::string::npos, red = card.find("red ") != std::string::npos ||
                                                                    card.find("Red ") != std::string::npos;
        std::set<int> floors;
        for (int i = 0; i < file->entry_count; i++)
            if (file->entries[i].has_kind && file->entries[i].kind == BLOCK_KIND_LEVEL && file->entries[i].has_colour)
                floors.insert(file->entries[i].colour % PALETTE_FAMILIES);
        for (int i = 0; i < file->entry_count; i++) {
            const GameFileEntry &e = file->entries[i];
            if (!e.name || !e.model) continue;
            bool pad = !strcmp(e.name, "Switch") && green, trap = !strcmp(e.name, "Trap") && red;
            if (!pad && !trap) continue;
            int painted = 0;
            for (int v = 0; v < 3072; v++) {
                if (!e.model[v]) continue;
                painted++;
                uint8_t colour = e.model[v] & ~VOXEL_FACE_FLAG;  // the flag marks a face that does not join
                EXPECT_TRUE(family_is(colour, pad ? 1 : 0))
                    << folder << "/" << id << ": a voxel of colour " << (int)colour << " on a " << (pad ? "green pad" : "red pad");
                for (int floor : floors)
                    for (int shade : {2, 3})
                        EXPECT_GE(hue_gap(hue(colour % PALETTE_FAMILIES, colour / PALETTE_FAMILIES), hue(floor, shade)), 60)
                            << folder << "/" << id << ": a " << (pad ? "green pad" : "red pad") << " of colour " << (int)colour
                            << " on a floor of family " << floor;
                if (::testing::Test::HasFailure()) break;
            }
            EXPECT_GT(painted, 0) << id;
            (pad ? green_games : red_games)++;
        }
        gamefile_free(file);
    }
    printf("pads: %d games with green pads, %d with red ones\n", green_games, red_games);
    EXPECT_GE(green_games, 9);
    EXPECT_GE(red_games, 9);
}

// The pads the ball rolls over (green to press, red to keep off; in runs, caves and the doors'
// tunnels) lie flat, as pads do: one voxel thick on the floor of their cell and wide, not blocks
// standing in the ball's way. In play each is an object of its own, also where it lies on a
// block, so that a pressed pad sinks alone and the floor under it stays.
TEST(QuestContent, PadsLieFlatWhereTheBallRollsOverThem) {
    if (!level_runner_start()) GTEST_SKIP() << "no GL context";
    auto is_pad = [](const char *name) { return name && (!strcmp(name, "Switch") || !strcmp(name, "Trap")); };
    std::map<int, int> games;  // by design
    int played = 0, on_blocks = 0;
    for (int i = 0; i < QUEST_GAME_COUNT + DAILY_GAME_COUNT; i++) {
        bool quest = i < QUEST_GAME_COUNT;
        GamePlan g = quest ? quest_game(i) : daily_game(i - QUEST_GAME_COUNT);
        std::string path = shipped_path(quest ? "games" : "daily", g.id), name = path + " (" + g.title + ")";
        uint8_t error = 0;
        GameFile *file = gamefile_read(path.c_str(), &error);
        ASSERT_NE(file, nullptr) << g.id;
        bool found = false;
        for (int e = 0; e < file->entry_count; e++) {
            const GameFileEntry &entry = file->entries[e];
            if (!is_pad(entry.name) || !entry.model) continue;
            found = true;
            int lo[3] = {8, 8, 8}, hi[3] = {-1, -1, -1};
            for (int v = 0; v < 512; v++) {
                if (!entry.model[v]) continue;
                int at[3] = {v % 8, v / 8 % 8, v / 64};
                for (int a = 0; a < 3; a++) lo[a] = std::min(lo[a], at[a]), hi[a] = std::max(hi[a], at[a]);
            }
            EXPECT_TRUE(lo[1] == 0 && hi[1] == 0) << name << ": a " << entry.name << " pad " << hi[1] - lo[1] + 1
                                                   << " voxels tall, from " << lo[1] << " above its cell's floor";
            EXPECT_GE(hi[0] - lo[0] + 1, 6) << name << ": a " << entry.name << " pad too small to read as one";
            EXPECT_GE(hi[2] - lo[2] + 1, 6) << name << ": a " << entry.name << " pad too small to read as one";
        }
        gamefile_free(file);
        if (!found) continue;
        // Every game's pads are made alike: the first of each design is played, and more until
        // some pads lie on a block (where one does depends on the layout).
        if (++games[g.design] > 1 && on_blocks >= 3) continue;
        int pads = 0;
        LevelOutcome out = level_runner_play(path, 0, {}, 1, false, [&](int) {
            const BlockType *t = &block_types[edit_level_id];
            const int16_t *size = t->grid_size;
            for (int c = 0; c < size[0] * size[1] * size[2]; c++) {
                int id = t->grid[c];
                if (id <= 0 || id >= BLOCK_TYPE_SLOTS || !is_pad(block_types[id].name)) continue;
                pads++;
                int y = c / size[0] % size[1], below = y > 0 ? t->grid[c - size[0]] : 0;
                on_blocks += below > 0;
                int o = object_of_cell(edit_level_id, c, 0);
                ASSERT_GE(o, 0) << name;
                EXPECT_EQ(object_table.objects[o].volume, 1.0f)
                    << name << ": the " << block_types[id].name << " pad in cell " << c % size[0] << ", "
                    << y << " is one object with what it touches";
            }
        });
        EXPECT_TRUE(out.loaded) << name;
        EXPECT_GT(pads, 0) << name << ": no pad in its first level";
        played++;
    }
    printf("pads: %d games played, %d pads lying on a block\n", played, on_blocks);
    for (int design : {DESIGN_KEY_DOOR, DESIGN_SWITCHES, DESIGN_SWITCH_SWEEP, DESIGN_SWITCH_RUN, DESIGN_SWITCH_DOORS})
        EXPECT_GE(games[design], 2) << design_title(design) << ": too few games with pads";
    EXPECT_GE(on_blocks, 3);
}

// The quest's own unlocking, world after world from the first, offers every level of every game it
// may pick, each design's first game where the table puts it, and never falls back on a random
// draw (which may serve a set already played).
namespace {

// The worlds the quest's own unlocking makes, from the shipped first world to the last (or to
// `count`), with the worlds whose choice fell back on a random draw (nothing left in the table's
// order).
cJSON *quest_worlds(std::vector<int> *drawn_worlds, int count = QUEST_WORLD_COUNT) {
    cJSON *db = read_initial_db();
    if (!db) return nullptr;
    cJSON *worlds = cJSON_DetachItemFromObject(db, "w");
    cJSON_Delete(db);
    for (int w = cJSON_GetArraySize(worlds); w < count; w++) {
        int drawn = 0;
        cJSON_AddItemToArray(worlds, quest_world_element(worlds, w, nullptr, &drawn));
        if (drawn && drawn_worlds) drawn_worlds->push_back(w);
    }
    return worlds;
}

}  // namespace

TEST(QuestContent, EveryQuestLevelIsReachable) {
    cJSON *db = read_initial_db();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(db, "w")), 1);
    cJSON_Delete(db);
    std::vector<int> drawn;
    cJSON *worlds = quest_worlds(&drawn);
    ASSERT_NE(worlds, nullptr);
    for (int w : drawn) ADD_FAILURE() << "world " << w + 1 << " ran out of sets in the table's order";
    std::set<std::tuple<int, int, int>> rows_seen;
    std::set<std::pair<int, int>> reached;
    std::map<int, int> debut;  // design: the first world that offers it
    auto take = [&](cJSON *world, int w) {
        for (cJSON *game = world->child; game; game = game->next) {
            int g = leveltable_game_index(game->string);
            ASSERT_GE(g, 0) << game->string;
            int design = quest_game(g).design;
            if (!debut.count(design)) debut[design] = w;
            for (cJSON *item = game->child; item; item = item->next) {
                int level = (int)db_get_number(item, "l", -1), target = (int)db_get_number(item, "g", -1);
                EXPECT_TRUE(rows_seen.insert({g, level, target}).second)
                    << "world " << w + 1 << " offers " << game->string << " level " << level << " again";
                reached.insert({g, level});
            }
        }
    };
    int w = 0;
    for (cJSON *world = worlds->child; world; world = world->next) take(world, w++);
    cJSON_Delete(worlds);
    std::set<int> with_rows;
    for (int i = 0; i < leveltable_row_count(); i++) with_rows.insert(quest_level_rows[i].game);
    int offered = 0, kept_out = 0;
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        GamePlan g = quest_game(i);
        bool pickable = with_rows.count(i) && quest_game_pickable(i);
        for (int l = 0; l < g.level_count; l++) {
            if (!pickable) {
                kept_out++;
                continue;
            }
            offered++;
            EXPECT_TRUE(reached.count({i, l})) << g.title << " level " << l << " is never offered";
        }
        // A game the quest never picks holds no design's first game.
        if (!pickable) {
            EXPECT_TRUE(design_is_lane(g.design)) << g.title << " on a game the quest never picks";
        }
    }
    int reached_offered = 0;
    for (const auto &[g, l] : reached) reached_offered += quest_game_pickable(g) && with_rows.count(g);
    printf("reachable: %d of %d quest levels the quest may offer are offered by world %d; %d levels in %d games it "
           "never picks\n",
           reached_offered, offered, QUEST_WORLD_COUNT, kept_out, QUEST_GAME_COUNT - (int)with_rows.size() + 4);
    std::string debuts;
    int last = -1;
    for (int pos = 0; pos < QUEST_GAME_COUNT; pos++) {
        int design = quest_game(quest_game_at(pos)).design;
        if (!debut.count(design) || debut[design] < 0) continue;
        // In the table's order: a design met later in the table is not met earlier in the quest.
        EXPECT_GE(debut[design], last) << design_title(design) << " first appears before a design placed ahead of it";
        last = std::max(last, debut[design]);
        debuts += std::string(design_title(design)) + " " + std::to_string(debut[design] + 1) + ", ";
        debut[design] = -1;
    }
    printf("first worlds of the designs: %s\n", debuts.c_str());
}

// From world 31 on every world brings levels that combine two designs the worlds before taught,
// and no world before does. The worlds' difficulty (the mean of their levels') climbs in waves:
// each peak is followed within a few worlds by a world of rest well below it, and the later
// worlds still end harder than they began.
TEST(QuestContent, LaterWorldsCombineDesignsAndRestAfterPeaks) {
    const int LATER = 30;  // the first later world, from 0
    cJSON *worlds = quest_worlds(nullptr);
    ASSERT_NE(worlds, nullptr);
    std::vector<float> measure;
    std::vector<int> combos;
    std::map<int, std::set<std::pair<int, int>>> combo_levels;
    for (cJSON *world = worlds->child; world; world = world->next) {
        std::set<std::pair<int, int>> levels;
        for (cJSON *game = world->child; game; game = game->next)
            for (cJSON *item = game->child; item; item = item->next)
                levels.insert({leveltable_game_index(game->string), (int)db_get_number(item, "l", -1)});
        float sum = 0;
        int counted = 0, combined = 0;
        for (const auto &[g, l] : levels) {
            GamePlan plan = quest_game(g);
            if (design_is_lane(plan.design)) continue;
            sum += plan.levels[l].difficulty, counted++;
            if (design_is_combo(plan.design)) combined++, combo_levels[plan.design].insert({g, l});
        }
        measure.push_back(counted ? sum / counted : 0);
        combos.push_back(combined);
    }
    cJSON_Delete(worlds);
    ASSERT_EQ((int)measure.size(), QUEST_WORLD_COUNT);
    std::string curve, mixed;
    for (int w = LATER; w < QUEST_WORLD_COUNT; w++) {
        curve += util_format("%s%.2f", w > LATER ? " " : "", measure[w]);
        mixed += util_format("%s%d", w > LATER ? " " : "", combos[w]);
    }
    printf("later worlds' difficulty, worlds %d-%d: %s\n", LATER + 1, QUEST_WORLD_COUNT, curve.c_str());
    printf("later worlds' combined levels: %s\n", mixed.c_str());
    for (int w = 0; w < QUEST_WORLD_COUNT; w++) {
        if (w < LATER) {
            EXPECT_EQ(combos[w], 0) << "world " << w + 1;
        } else {
            EXPECT_GE(combos[w], 1) << "world " << w + 1 << " brings no combination";
        }
    }
    for (int design = 0; design < DESIGN_COUNT; design++) {
        if (!design_is_combo(design)) continue;
        printf("combination %s: %zu levels\n", design_title(design), combo_levels[design].size());
        EXPECT_GE(combo_levels[design].size(), 4u) << design_title(design);
    }
    // A peak: the hardest world within three on either side. Each is followed by a rest.
    int peaks = 0;
    std::string rests;
    for (int w = LATER + 3; w + 3 < QUEST_WORLD_COUNT; w++) {
        bool peak = true;
        for (int k = w - 3; k <= w + 3; k++) peak &= measure[k] <= measure[w];
        if (!peak) continue;
        peaks++;
        auto rest = std::min_element(measure.begin() + w + 1, measure.begin() + w + 4);
        rests += util_format("%s%d %.2f -> %d %.2f", rests.empty() ? "" : ", ", w + 1, measure[w],
                             (int)(rest - measure.begin()) + 1, *rest);
        EXPECT_LE(*rest, measure[w] - 0.05f) << "no rest after the peak at world " << w + 1;
    }
    printf("peaks and the rests after them: %s\n", rests.c_str());
    EXPECT_GE(peaks, 4) << "the later worlds climb without waves";
    float first = 0, last = 0;
    for (int k = 0; k < 10; k++) first += measure[LATER + k], last += measure[QUEST_WORLD_COUNT - 1 - k];
    EXPECT_GT(last, first + 0.5f) << "the later worlds do not get harder";
}

// A player's stored world keeps the targets of the day it was made. Where the table now sets
// other targets on that level (the later worlds' levels were laid out again), the level still
// counts as played: the next world is the one it would have been, and does not offer it again.
TEST(QuestContent, AStoredWorldWithTargetsTheTableNoLongerSetsIsNotOfferedAgain) {
    const int BEFORE = 40;
    cJSON *worlds = quest_worlds(nullptr, BEFORE);
    ASSERT_NE(worlds, nullptr);
    cJSON *expected = quest_world_element(worlds, BEFORE, nullptr, nullptr);
    // Every target of the last stored world moved out of the table's reach.
    int stale = 0;
    for (cJSON *game = cJSON_GetArrayItem(worlds, BEFORE - 1)->child; game; game = game->next)
        for (cJSON *item = game->child; item; item = item->next)
            if (cJSON *g = cJSON_GetObjectItem(item, "g")) cJSON_SetNumberValue(g, g->valuedouble + 1000), stale++;
    ASSERT_GT(stale, 0) << "world " << BEFORE << " has no targets to change";
    cJSON *element = quest_world_element(worlds, BEFORE, nullptr, nullptr);
    char *want = cJSON_PrintUnformatted(expected), *got = cJSON_PrintUnformatted(element);
    EXPECT_STREQ(got, want);
    free(want);
    free(got);
    cJSON_Delete(element);
    cJSON_Delete(expected);
    cJSON_Delete(worlds);
}

