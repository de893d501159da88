// Lays out the built-in quest games ("games/<id>") and daily games ("daily/<id>") from the designs
// in tools/quest_designs.h.
//   gen_quest OUTPUT_ASSETS SOURCE_ASSETS   writes the game files (run at build time)
//   gen_quest --tables SOURCE_ROOT          rewrites the committed tables that name those games:
//                                           world/leveltable.cpp, menus/daily_table.cpp, the
//                                           first world of assets/db.json and the layouts the
//                                           caves and swing doors keep (tools/design_picks.h)
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <tuple>
#include <string>

#include "engine/util.h"
#include "menus/session.h"
#include "tools/quest_designs.h"
#include "world/gamefile.h"

namespace {

[[noreturn]] void die(const std::string &message) {
    fprintf(stderr, "gen_quest: %s\n", message.c_str());
    exit(1);
}

void write_game(const GamePlan &g, const std::string &path, const char *author, const char *description) {
    for (int l = 0; l < g.level_count; l++)
        if (const char *problem = course_problem(g.levels[l]))
            die(std::string(g.title) + " level " + std::to_string(l) + ": " + problem);
    for (int t = block_type_count - 1; t >= FIRST_OWN_BLOCK_ID; t--) block_free_type(t);
    design_build_game(g);
    // Shipped games are played, not edited.
    for (int t = FIRST_OWN_BLOCK_ID; t < block_type_count; t++) block_types[t].edit_state = EDIT_LOCKED;
    snprintf(game_title, sizeof game_title, "%s", g.title);
    snprintf(game_author, sizeof game_author, "%s", author);
    snprintf(game_description, sizeof game_description, "%s", description);
    if (gamefile_save_editor(path.c_str()) <= 0) die("cannot write " + path);
}

void write_games(const std::string &out) {
    level_stock_catalog();
    mkdir(out.c_str(), 0755);
    for (const char *folder : {"games", "daily"}) {
        std::string dir = out + "/" + folder;
        mkdir(dir.c_str(), 0755);
    }
    for (int i = 0; i < QUEST_GAME_COUNT; i++) {
        GamePlan g = quest_game(i);
        write_game(g, out + "/games/" + g.id, "Blorvex", design_description(g.design));
    }
    std::set<int> written;
    for (int day = 0; day < DAILY_DAY_COUNT; day++) {
        DesignDay d = daily_day(day);
        if (!written.insert(d.game).second) continue;
        GamePlan g = daily_game(d.game);
        write_game(g, out + "/daily/" + g.id, d.author, design_description(g.design));
    }
    if ((int)written.size() != DAILY_GAME_COUNT) die("the daily table does not name every daily game");
    level_registry_clear();
}

// ---------------------------------------------------------------------------------------------
// Committed tables

void write_text(const std::string &path, const std::string &text) {
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) die("cannot write " + path);
    if (rename(tmp.c_str(), path.c_str()) != 0) die("cannot replace " + path);
}

std::string level_table_source(const std::vector<DesignRow> &rows) {
    std::string s =
        "// Built-in quest level table: the quest games that ship and the level challenges each can\n"
        "// give a world. Written by `gen_quest --tables` from tools/quest_designs.h; do not edit.\n"
        "#include \"world/leveltable.h\"\n\n#include <cstring>\n\nconst char *const quest_game_ids[] = {\n";
    for (int i = 0; i < QUEST_GAME_COUNT; i++) s += util_format("    \"%s\",\n", quest_game(i).id);
    s += "};\nconst int quest_game_count = sizeof quest_game_ids / sizeof quest_game_ids[0];\n\n"
         "// Rows of one game stand together. Each (game, group) set pays 25 points in a world of four\n"
         "// games and 20 in a world of five, so a world adds up to 100.\n"
         "const QuestLevelRow quest_level_rows[] = {\n";
    for (const DesignRow &r : rows)
        s += util_format("    {%d, %d, %d, %d, %d, %d, %d, 0},\n", r.game, r.level, r.kind, r.value, r.points,
                         r.points_five, r.group);
    s += "};\n\n"
         "static const int row_count = sizeof quest_level_rows / sizeof quest_level_rows[0];\n\n"
         "int leveltable_row_count() { return row_count; }\n\n"
         "int leveltable_game_index(const char *id) {\n"
         "    if (!id) return -1;\n"
         "    for (int i = 0; i < quest_game_count; i++)\n"
         "        if (!strcmp(quest_game_ids[i], id)) return i;\n"
         "    return -1;\n"
         "}\n\n"
         "int leveltable_level_kind(const char *id, int level) {\n"
         "    int game = leveltable_game_index(id);\n"
         "    if (game < 0) return 1;\n"
         "    for (int i = 0; i < row_count; i++) {\n"
         "        const QuestLevelRow &row = quest_level_rows[i];\n"
         "        if (row.game == game && row.level == level) return row.kind;\n"
         "    }\n"
         "    return 1;\n"
         "}\n";
    return s;
}

std::string daily_table_source() {
    std::string s =
        "// The daily table: one row per day of the 365-day cycle that starts on 2022-03-29, naming the\n"
        "// day's game (\"daily/<id>\"), its three challenges and the game's author. Written by\n"
        "// `gen_quest --tables` from tools/quest_designs.h; do not edit.\n"
        "#include \"menus/daily.h\"\n\nconst DailyRow daily_table[DAILY_DAYS] = {\n";
    for (int day = 0; day < DAILY_DAY_COUNT; day++) {
        DesignDay d = daily_day(day);
        s += util_format("    {\"%s\", {%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}, \"%s\"},\n",
                         daily_game(d.game).id, d.kind[0], d.kind[1], d.kind[2], d.level[0], d.level[1],
                         d.level[2], d.target[0], d.target[1], d.target[2], d.gems[0], d.gems[1], d.gems[2],
                         d.author);
    }
    return s + "};\n";
}

// The first world as a new world is chosen: the first rows' sets, at least two new games.
cJSON *first_world(const std::vector<DesignRow> &rows) {
    std::vector<int> picked_games;
    std::vector<const DesignRow *> chosen;
    for (const DesignRow &r : rows) {
        if ((int)picked_games.size() == 4) break;
        bool taken = false;
        for (int g : picked_games) taken |= g == r.game;
        if (taken) continue;
        picked_games.push_back(r.game);
        for (const DesignRow &s : rows)
            if (s.game == r.game && s.group == r.group) chosen.push_back(&s);
    }
    cJSON *world = cJSON_CreateObject();
    for (int game = 0; game < QUEST_GAME_COUNT; game++) {
        cJSON *items = nullptr;
        for (const DesignRow *r : chosen) {
            if (r->game != game) continue;
            if (!items) items = cJSON_AddArrayToObject(world, quest_game(game).id);
            cJSON *item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "l", r->level);
            if (r->value != -1) cJSON_AddNumberToObject(item, "g", r->value);
            cJSON_AddNumberToObject(item, "p", r->points);
            cJSON_AddItemToArray(items, item);
        }
    }
    return world;
}

// Judges every checked layout afresh (as the tables are written) and writes down the choices.
std::string design_picks_source() {
    std::vector<DesignPick> &found = design_picks_found();
    std::sort(found.begin(), found.end(), [](const DesignPick &a, const DesignPick &b) {
        return std::make_tuple(a.seed, a.design, a.difficulty) < std::make_tuple(b.seed, b.design, b.difficulty);
    });
    std::string s =
        "// The layout each checked cave and swing-door level keeps: the attempt the generator's blind and\n"
        "// misplayed plays chose. Written by `gen_quest --tables` from tools/quest_designs.h; do not edit.\n"
        "#pragma once\n\nstatic const DesignPick design_picks[] = {\n";
    int count = 0;
    for (size_t k = 0; k < found.size(); k++) {
        const DesignPick &d = found[k];
        if (k && d.seed == found[k - 1].seed && d.design == found[k - 1].design && d.difficulty == found[k - 1].difficulty) continue;
        s += util_format("    {%uu, %d, %.9gf, %d},\n", d.seed, d.design, d.difficulty, d.attempt);
        count++;
    }
    if (!count) s += "    {0, 0, 0, 0},\n";
    return s + util_format("};\nstatic const int design_pick_count = %d;\n", count);
}

void write_tables(const std::string &root) {
    design_picks_search() = true;
    for (int i = 0; i < QUEST_GAME_COUNT + DAILY_GAME_COUNT; i++) {
        GamePlan g = i < QUEST_GAME_COUNT ? quest_game(i) : daily_game(i - QUEST_GAME_COUNT);
        for (int l = 0; l < g.level_count; l++) {
            if (design_is_cave(g.levels[l].design)) course_of(g.levels[l]);
            if (design_is_doors(g.levels[l].design)) doors_of(g.levels[l]);
        }
    }
    std::vector<DesignRow> rows = quest_rows();
    write_text(root + "/world/leveltable.cpp", level_table_source(rows));
    write_text(root + "/menus/daily_table.cpp", daily_table_source());
    std::string db_path = root + "/assets/db.json";
    size_t length = 0;
    uint8_t *text = util_read_file(db_path.c_str(), &length);
    if (!text) die("cannot read " + db_path);
    cJSON *db = cJSON_ParseWithLength((const char *)text, length);
    free(text);
    if (!db) die(db_path + " is not JSON");
    cJSON *worlds = cJSON_CreateArray();
    cJSON_AddItemToArray(worlds, first_world(rows));
    if (cJSON_GetObjectItem(db, "w")) cJSON_ReplaceItemInObject(db, "w", worlds);
    else cJSON_AddItemToObject(db, "w", worlds);
    // One root key a line, each world's games a line of their own.
    std::string out = "{\n";
    for (cJSON *item = db->child; item; item = item->next) {
        out += util_format("  \"%s\": ", item->string);
        if (item == worlds) {
            out += "[\n";
            for (cJSON *w = worlds->child; w; w = w->next) {
                out += "    {\n";
                for (cJSON *g = w->child; g; g = g->next) {
                    char *items = cJSON_PrintUnformatted(g);
                    out += util_format("      \"%s\": %s%s\n", g->string, items, g->next ? "," : "");
                    free(items);
                }
                out += w->next ? "    },\n" : "    }\n";
            }
            out += "  ]";
        } else {
            char *value = cJSON_PrintUnformatted(item);
            out += value;
            free(value);
        }
        out += item->next ? ",\n" : "\n";
    }
    write_text(db_path, out + "}\n");
    cJSON_Delete(db);
    write_text(root + "/tools/design_picks.h", design_picks_source());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && !strcmp(argv[1], "--tables")) {
        write_tables(argv[2]);
        return 0;
    }
    if (argc != 3 || argv[1][0] == '-') {
        fprintf(stderr, "usage: gen_quest OUTPUT_ASSETS SOURCE_ASSETS\n       gen_quest --tables SOURCE_ROOT\n");
        return 2;
    }
    write_games(argv[1]);
    return 0;
}
