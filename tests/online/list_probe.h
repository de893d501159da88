// What the list replies left in the progress database's game lists, read back in arrival order
// (each addition moves a game's node to the end of its parent), in the shape of the call records
// the tests compare: text = the game's id, args = {kind, sort value, remote version}.
#pragma once
#include <cjson/cJSON.h>

#include <cstdio>

#include <vector>

#include "engine/standin.h"
#include "menus/menu.h"
#include "world/db.h"

inline std::vector<StandinCall> listed_games() {
    std::vector<StandinCall> out;
    for (cJSON *parent : {db_nodes.gc, db_nodes.gb}) {
        for (cJSON *node = parent ? parent->child : nullptr; node; node = node->next) {
            if (!cJSON_GetObjectItemCaseSensitive(node, "vr")) continue;
            StandinCall c = {"menu_list_add_game", {-1, 0, db_get_number(node, "vr", -1)}, {}};
            snprintf(c.text, sizeof c.text, "%s", node->string);
            for (int kind = 3; kind <= 25; kind++) {
                const char *key = menu_list_sort_key(kind);
                if (!key || !cJSON_GetObjectItemCaseSensitive(node, key)) continue;
                c.args[0] = kind;
                c.args[1] = db_get_number(node, key, 0);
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
