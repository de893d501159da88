// The REST modules against the test server: a fresh progress database, the token the server
// expects, and replies applied as the tick would.
#pragma once
#include "list_probe.h"
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud_fixture.h"
#include "rest_server.h"
#include "saved_screen.h"

#include "engine/app.h"
#include "engine/msgbox.h"
#include "engine/shell/ios.h"
#include "engine/webview.h"
#include "menus/menu.h"
#include "online/hints.h"
#include "online/moderation.h"
#include "online/rest.h"
#include "online/weblink.h"
#include "world/db.h"
#include "world/library.h"

class RestTest : public ::testing::Test {
protected:
    RestTestServer server;
    std::string folder;

    void SetUp() override {
        folder = make_temp_folder();
        ios_set_documents_folder(folder.c_str());
        db_close();
        db_open();
        msgbox_reset();
        screen_reset();  // the message box wraps its text to the screen
        library_reset();
        selected_game = -1;
        current_tab = 0;
        app_state = APP_STATE_MENU;
        app_ready = 1;
        tick_count = 0;
        webview_result = -1;
        ASSERT_TRUE(rest_set_base_url(server.url().c_str()));
        rest_reset();
        app_set_auth_token(server.token().c_str());
        moderation_init();
        weblink_reset();
        hints_init();
    }
    void TearDown() override {
        rest_wait_workers(90000);
        rest_reset();
        hints_init();
        moderation_init();
        app_ready = 0;
        db_close();
        remove_folder(folder);
    }

    // Every worker finished and its reply applied. The wait outlasts the HTTP time-out, so only a
    // request the client never ends fails it, however loaded the machine is.
    void settle() {
        ASSERT_TRUE(rest_wait_workers(90000)) << "a request never finished";
        rest_drain();
    }
    int add_game(int kind, const char *id) {
        int entry = library_add_entry(kind, id);
        EXPECT_GE(entry, 0);
        return entry;
    }
    // One listed game: its id, its list, sort value and version.
    static void expect_added(const ListedGame &c, const char *id, int kind, double value, int version) {
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.version, version);
    }
    static std::string shown() { return msgbox_type ? msgbox_text : ""; }
};
