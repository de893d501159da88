// What the list replies left in the progress database's game lists, read back in arrival order
// (each addition moves a game's node to the end of its parent).
#pragma once
#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "menus/menu.h"
#include "world/db.h"

// One listed game: its id, the list (kind) whose sort key it holds, that sort value and its
// remote version.
struct ListedGame {
    std::string id;
    int kind;
    double value;
    int version;
};

inline std::vector<ListedGame> listed_games() {
    std::vector<ListedGame> out;
    for (cJSON *parent : {db_nodes.gc, db_nodes.gb}) {
        for (cJSON *node = parent ? parent->child : nullptr; node; node = node->next) {
            if (!cJSON_GetObjectItemCaseSensitive(node, "vr")) continue;
            ListedGame c = {node->string, -1, 0, (int)db_get_number(node, "vr", -1)};
            for (int kind = 3; kind <= 25; kind++) {
                const char *key = menu_list_sort_key(kind);
                if (!key || !cJSON_GetObjectItemCaseSensitive(node, key)) continue;
                c.kind = kind;
                c.value = db_get_number(node, key, 0);
                break;
            }
            out.push_back(c);
        }
    }
    return out;
}

// Empties the lists the replies fill and the menu's "lists changed" mark.
inline void forget_listed_games() {
    for (cJSON *parent : {db_nodes.gc, db_nodes.gb}) {
        cJSON *node = parent ? parent->child : nullptr;
        while (node) {
            cJSON *next = node->next;
            if (cJSON_GetObjectItemCaseSensitive(node, "vr")) cJSON_Delete(cJSON_DetachItemViaPointer(parent, node));
            node = next;
        }
    }
    menu_dirty = 0;
}
