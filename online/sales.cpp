/*
 * Lists the signed-in account's creator payouts, read from the cloud store under pays/<user id>,
 * as earnings lines sorted by pay, largest first. It keeps exactly the listed {game: pay} object
 * in shown_payouts. Collecting sends that object to the server's collect_payouts call and replaces
 * the gem balance with the gold the server answers. A read must come before a collect, because
 * collecting consumes the kept object; forgetting the account drops it.
 */
#include "online/sales.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/msgbox.h"
#include "menus/menu.h"
#include "online/cloudstore.h"
#include "online/firebase.h"

// The payouts the last read showed, {game: gems}: exactly these are collected.
static std::shared_ptr<cJSON> shown_payouts;

// Signed in needs a store, a user id and a non-empty id token.
static bool signed_in() { return firebase_store() && user_id && firebase_id_token()[0]; }

void sales_read_payouts() {
    if (!signed_in()) {
        msgbox_show(1026, "Not signed in");
        // Every path of the read ends in menu_finish_earnings: 0 here and on a cloud error, 1
        // after the list is built.
        menu_finish_earnings(0);
        return;
    }
    std::string path = std::string("pays/") + user_id;
    firebase_cloud([path](CloudStore &s, const std::string &t, CloudDone d) { s.get(t, path, std::move(d)); },
                   [](CloudResult &r) {
        if (r.error) {
            msgbox_show(1026, r.message.c_str());
            menu_finish_earnings(0);
            return;
        }
        struct Line {
            std::string game, title;
            double pay;
        };
        std::vector<Line> lines;
        // Each child is one game keyed by its id. Children without a numeric pay or a key are
        // skipped, and a missing value gives an empty list.
        for (const cJSON *child = r.value ? r.value->child : nullptr; child; child = child->next) {
            const cJSON *pay = cJSON_GetObjectItemCaseSensitive(child, "pay");
            const cJSON *title = cJSON_GetObjectItemCaseSensitive(child, "title");
            if (!cJSON_IsNumber(pay) || !child->string) continue;
            lines.push_back({child->string, cJSON_IsString(title) ? title->valuestring : "", pay->valuedouble});
        }
        // The sort is stable, so equal pays keep the server's order: pays 5, 9, 5 list as 9, then
        // the two 5s in the order they came.
        std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.pay > b.pay; });
        // Only listed games go into the kept object, so a collect never claims a payout the user
        // wasn't shown.
        shown_payouts.reset(cJSON_CreateObject(), cJSON_Delete);
        for (const Line &line : lines) {
            cJSON_AddNumberToObject(shown_payouts.get(), line.game.c_str(), line.pay);
            menu_add_sale_line(line.game.c_str(), strdup(line.title.c_str()), firebase_clamp_count(line.pay));
        }
        menu_finish_earnings(1);
    });
}

void sales_forget_account() { shown_payouts.reset(); }

void sales_clear_payouts() {
    if (!signed_in() || !shown_payouts) return;
    // Moving clears shown_payouts, so a second collect before the next read returns early and each
    // read is collected at most once.
    std::shared_ptr<cJSON> shown = std::move(shown_payouts);
    // The server credits the payouts shown (those unchanged since) and clears them in one step;
    // the balance it answers with is the one shown.
    firebase_cloud([shown](CloudStore &s, const std::string &t, CloudDone d) {
        s.call(t, "collect_payouts", shown.get(), std::move(d));
    }, [](CloudResult &r) {
        if (r.error) {
            msgbox_show(1027, r.message.c_str());
            return;
        }
        const cJSON *gold = cJSON_GetObjectItemCaseSensitive(r.value, "gold");
        if (cJSON_IsNumber(gold)) {
            // The server's gold replaces the balance rather than adding to it, clamped like the
            // counts read.
            gems = firebase_clamp_count(gold->valuedouble);
            menu_format_gems();
        }
    });
}
