#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "world/leveltable.h"

TEST(LevelTable, Lookups) {
    EXPECT_EQ(leveltable_game_index("5D01F70D3373F2DD"), 0);
    EXPECT_EQ(leveltable_game_index("5D01F6F45B7C4B73"), 1);
    EXPECT_EQ(leveltable_game_index("61D15622300AB41B"), 117);
    EXPECT_EQ(leveltable_game_index("0000000000000000"), -1);
    EXPECT_EQ(leveltable_game_index("5d01f70d3373f2dd"), -1);  // exact text
    EXPECT_EQ(leveltable_game_index(nullptr), -1);

    EXPECT_EQ(leveltable_level_kind(quest_game_ids[5], 2), 4);
    EXPECT_EQ(leveltable_level_kind(quest_game_ids[109], 0), 1);
    EXPECT_EQ(leveltable_level_kind(quest_game_ids[5], 50), 1);   // no row
    EXPECT_EQ(leveltable_level_kind(quest_game_ids[26], 0), 1);   // a game without rows
    EXPECT_EQ(leveltable_level_kind("FFFFFFFFFFFFFFFF", 0), 1);   // not built in
    EXPECT_EQ(leveltable_level_kind(nullptr, 0), 1);
}

// The quest code builds worlds from these rows: check the shape it relies on.
TEST(LevelTable, RowsAreWellFormed) {
    int kinds[6] = {0};
    std::map<std::pair<int, int>, std::pair<int, int>> sets;
    std::pair<int, int> previous_set = {-1, -1};
    std::map<std::pair<int, int>, bool> closed;
    for (int i = 0; i < leveltable_row_count(); i++) {
        const QuestLevelRow &row = quest_level_rows[i];
        ASSERT_GE(row.game, 0);
        ASSERT_LT(row.game, quest_game_count);
        EXPECT_LT(row.level, 100);
        EXPECT_LE(row.group, 9);
        EXPECT_EQ(row.reserved, 0);
        ASSERT_LT(row.kind, 6);
        kinds[row.kind]++;
        EXPECT_EQ(row.kind == 1, row.value == -1) << "row " << i;
        // Rows of one set stand together (a game's sets may stand apart, in blocks of its own).
        std::pair<int, int> set = {row.game, row.group};
        if (set != previous_set) {
            EXPECT_FALSE(closed[set]) << "row " << i;
            closed[previous_set] = true;
            previous_set = set;
        }
        sets[{row.game, row.group}].first += row.points;
        sets[{row.game, row.group}].second += row.points_five;
    }
    for (int kind : {1, 2, 4, 5}) EXPECT_GT(kinds[kind], 0) << kind;
    for (auto &[key, points] : sets) {
        EXPECT_EQ(points.first, 25) << key.first << "/" << key.second;
        EXPECT_EQ(points.second, 20) << key.first << "/" << key.second;
    }
}
