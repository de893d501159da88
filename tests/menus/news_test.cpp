// News texts: tags, the build condition, ordering, the forced popup, the unread badge and the
// links that may be opened.
#include <gtest/gtest.h>

#include "saved_screen.h"
#include "measured_font.h"

#include "../world/storage_fixture.h"
#include "engine/app.h"
#include "engine/button.h"
#include "engine/render/font.h"
#include "engine/shell/shell.h"
#include "engine/tween.h"
#include "menus/menu.h"
#include "menus/news.h"

namespace {

// Each test starts from a fresh database whose "fl" is 1000; the badge test shows entry times are
// measured against it, with 900 counted as before the first launch and 2000 as after it.
class News : public StorageTest {
  protected:
    SavedScreen saved_screen;
    void SetUp() override {
        StorageTest::SetUp();
        write_db(doc("db"), "{\"v\":6,\"gw\":{},\"gf\":{},\"gd\":{},\"gb\":{},\"gc\":{},\"w\":[],\"c\":{},\"f\":[],"
                            "\"fl\":1000}");
        db_open();
        button_init();
        tween_reset_all();
        overlay_init();
        news_init();
        // news_init is followed by news_clear, so every test begins with no entries and
        // news_parse_entry hands out indexes from 0.
        news_clear();
        // A 400x700 portrait screen that is not a large screen gives the layout and popup tests a
        // fixed size to place buttons against.
        screen_reset(400, 700);
        ui_layout.large_screen = 0;
        app_state = APP_STATE_MENU;
        // Links are handed to a program that does nothing.
        shell_set_url_opener("true");
    }
    void TearDown() override {
        // The news state is shut down before the saved screen is restored. The URL opener is reset
        // to nullptr so later tests don't inherit the do-nothing program.
        news_shutdown();
        saved_screen.restore();
        shell_set_url_opener(nullptr);
        StorageTest::TearDown();
    }
    // Runs one popup tick with a finger lifted over button id. It then clears the release and sets
    // touched_button to -1, so the next tick sees no press.
    void release_on(int id) {
        touch_down = 0;
        touch_released = 1;
        touched_button = id;
        news_tick_popup();
        touch_released = 0;
        touched_button = -1;
    }
};

// Each text is parsed alone into entry 0. Tags are cut from both text and text_copy. When two icon
// tags appear, as in "[icon web]A[icon update]B", the later one wins and gives 583. Unknown tags
// and unknown icon names are dropped and leave the default icon 558. "[time 12abc]" yields 12
// because only the leading digits are read. A tag left open at the end, "[time 5", still sets the
// time and is cut from the body.
TEST_F(News, TagsAreTakenOutOfTheBody) {
    const struct {
        const char *text, *body;
        int icon, time, pinned, forced;
    } cases[] = {
        {"[icon tip][time 900]Hello", "Hello", 582, 900, 0, 0},
        {"[icon web]A[icon update]B", "AB", 583, 0, 0, 0},
        {"[ic web]Short names count", "Short names count", 559, 0, 0, 0},
        {"[icon sparkles]Unknown icon", "Unknown icon", 558, 0, 0, 0},
        {"[pinned][forced]Both", "Both", 558, 0, 1, 1},
        {"[]Empty [ ]names match nothing", "Empty names match nothing", 558, 0, 0, 0},
        {"[mystery tag]Dropped", "Dropped", 558, 0, 0, 0},
        {"[time 12abc]Digits only", "Digits only", 558, 12, 0, 0},
        {"Cut at the end [time 5", "Cut at the end ", 558, 5, 0, 0},
    };
    for (const auto &c : cases) {
        news_clear();
        ASSERT_EQ(news_parse_entry(c.text), 0);
        const NewsEntry &e = news_entries[0];
        EXPECT_STREQ(e.text, c.body) << c.text;
        EXPECT_STREQ(e.text_copy, c.body) << c.text;
        EXPECT_EQ(e.icon, c.icon) << c.text;
        EXPECT_EQ(e.time, c.time) << c.text;
        EXPECT_EQ(e.pinned, c.pinned) << c.text;
        EXPECT_EQ(e.forced, c.forced) << c.text;
    }
}

// The cases pin the build number at 118: lt 119 and eq 118 show, lt 118 and neq 118 hide. The
// unknown operator "about" leaves the entry visible. When there are two conditions both must hold,
// so lt 200 passing does not save a failing gt 118.
TEST_F(News, TheBuildCondition) {
    const struct {
        const char *text;
        int visible;
    } cases[] = {
        {"[version lt 119]a", 1},  {"[version lt 118]a", 0},  {"[version gt 117]a", 1}, {"[version gt 118]a", 0},
        {"[version eq 118]a", 1},  {"[version eq 117]a", 0},  {"[version lte 118]a", 1}, {"[version lte 117]a", 0},
        {"[version gte 118]a", 1}, {"[version gte 119]a", 0}, {"[version neq 118]a", 0}, {"[version neq 1]a", 1},
        {"[version about 1]a", 1}, {"[version lt 200][version gt 118]a", 0},
    };
    for (const auto &c : cases) {
        news_clear();
        news_parse_entry(c.text);
        EXPECT_EQ(news_entries[0].visible, c.visible) << c.text;
    }
}

// Pinned entries lead, with "pin one" ahead of "pin two" despite its older time. The rest run
// newest first: 50, 30, 20, 10. The popup is index 4, "middle", the forced visible entry parsed
// last rather than the newest forced one. "forced but hidden" fails its version check and is
// skipped. news_newest_time takes pinned entries into account too, so it is 99.
TEST_F(News, OrderPinnedFirstThenNewestAndTheLaterForcedPopsUp) {
    news_parse_entry("[time 10]old");
    news_parse_entry("[pinned][time 1]pin one");
    news_parse_entry("[time 50][forced]new");
    news_parse_entry("[pinned][time 99]pin two");
    news_parse_entry("[time 30][forced][version lt 2]forced but hidden");
    news_parse_entry("[time 20][forced]middle");
    news_sort();
    const char *order[] = {"pin one", "pin two", "new", "forced but hidden", "middle", "old"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(news_entries[i].text, order[i]) << i;
    EXPECT_EQ(news_popup, 4);
    EXPECT_TRUE(news_has_popup());
    EXPECT_EQ(news_newest_time, 99);
}

// The list holds nine entries. The tenth returns -1 and leaves news_count at 9.
TEST_F(News, ATenthTextIsDropped) {
    for (int i = 0; i < 9; i++) EXPECT_EQ(news_parse_entry("x"), i);
    EXPECT_EQ(news_parse_entry("ten"), -1);
    EXPECT_EQ(news_count, 9);
}

// Button 253 is the badge, and the test seeds its icon with 620. Only an entry newer than the
// first launch switches it to icon 558 with colour 0. news_mark_read stores frame_time 2500 as
// "nr" in progress_db and restores 620. A later update keeps 620 because no entry is newer than
// 2500.
TEST_F(News, TheBadgeIgnoresNewsOlderThanTheFirstLaunch) {
    buttons[253].icon = 620;
    news_parse_entry("[time 900]before the first launch");
    news_update_badge();
    EXPECT_EQ(buttons[253].icon, 620);
    news_parse_entry("[time 2000]after it");
    news_update_badge();
    EXPECT_EQ(buttons[253].icon, 558);
    EXPECT_EQ(buttons[253].colour, 0);
    frame_time = 2500;
    news_mark_read();
    EXPECT_EQ(buttons[253].icon, 620);
    EXPECT_EQ(db_get_number(progress_db, "nr", 0), 2500);
    news_update_badge();
    EXPECT_EQ(buttons[253].icon, 620);
}

TEST_F(News, LinkButtonsOpenOnlyWebAddresses) {
    news_parse_entry("[button https://example.com/news Read more]Big update");
    news_parse_entry("[button javascript:alert(1) Click]Script");
    news_parse_entry("[button file:///etc/passwd Look]File");
    news_parse_entry("[button blorvex://0123456789abcdef Play]Game");
    news_parse_entry("No link");
    float y = 0;
    // Page 0 is laid out from y 0 at width 300. Entry i's text button is 104+i and its link button
    // is 124+i.
    news_layout_page(0, &y, 300);
    // Only the https link gets a shown button, in state 3, labelled with the words after the
    // address, and placed below its text button's bottom edge.
    EXPECT_EQ(buttons[124].state, 3);
    EXPECT_STREQ(buttons[124].label, "Read more");
    EXPECT_GT(buttons[124].rect[1], buttons[104].rect[3]);
    // The fifth entry has no link, so button 128 stays in state 0. The running y still moves past
    // that entry's text button.
    EXPECT_EQ(buttons[128].state, 0);
    EXPECT_GT(y, buttons[128 - 24].rect[1]);
    // news_open_link returns 1 only for the https address. The javascript, file and custom-scheme
    // links return 0, and so does the entry without a link.
    EXPECT_EQ(news_open_link(124), 1);
    EXPECT_EQ(news_open_link(125), 0);
    EXPECT_EQ(news_open_link(126), 0);
    EXPECT_EQ(news_open_link(127), 0);
    EXPECT_EQ(news_open_link(128), 0);
}

// In the popup, 286 holds the title and 289 the answer. Releasing on 288 does nothing. Releasing
// on 289 returns to the menu, clears the pending popup and hides button 289.
TEST_F(News, AForcedEntryWithoutALinkCanBeClosed) {
    news_parse_entry("[forced]Servers move tonight.");
    news_sort();
    news_show_popup();
    EXPECT_EQ(app_state, APP_STATE_NEWS_POPUP);
    EXPECT_STREQ(buttons[286].label, "Important News");
    EXPECT_STREQ(buttons[289].label, "OK");
    release_on(288);
    EXPECT_EQ(app_state, APP_STATE_NEWS_POPUP);
    release_on(289);
    EXPECT_EQ(app_state, APP_STATE_MENU);
    EXPECT_FALSE(news_has_popup());
    EXPECT_EQ(buttons[289].state, 0);
}

// When a forced entry has a link, the answer button carries the link's label. Releasing it keeps
// the popup open and still pending, so the popup cannot be dismissed.
TEST_F(News, AForcedUpdateOnlyOffersItsLink) {
    news_parse_entry("[forced][version lt 200][button https://example.com/update Update now]Please update.");
    news_sort();
    news_show_popup();
    EXPECT_STREQ(buttons[289].label, "Update now");
    release_on(289);
    EXPECT_EQ(app_state, APP_STATE_NEWS_POPUP);
    EXPECT_TRUE(news_has_popup());
}

// The popup open as the screen turns or is resized is laid out for the new size as if opened there:
// its body broken into lines at the new width and the popup standing on the screen, where it kept
// the old size's lines and place and ran past the turned screen's edge.
TEST_F(News, ThePopupOpenAsTheScreenTurnsIsLaidOutForTheNewSize) {
    MeasuredFont measured;
    news_parse_entry("[forced]Servers move tonight, so the game lists and battles will be away for an hour or two "
                     "while the move goes on.");
    news_sort();
    // Sets the screen size, the orientation flags and the screen class together, the way a real
    // turn changes them.
    auto size = [](float w, float h) {
        screen_reset(w, h);
        landscape = w > h, portrait = w <= h;
        button_set_screen_class();
    };
    struct Popup {
        std::string title, body, answer;
        float rects[3][4];
    };
    // Snapshots the title (286), body (287) and answer (289) buttons' rects and labels.
    auto popup = [] {
        Popup p;
        const int ids[3] = {286, 287, 289};
        for (int i = 0; i < 3; i++) memcpy(p.rects[i], buttons[ids[i]].rect, sizeof p.rects[i]);
        p.title = buttons[286].label, p.body = buttons[287].label, p.answer = buttons[289].label;
        return p;
    };
    // Each row gives a starting width and height, then the size it turns to.
    const float SIZES[][4] = {{480, 320, 320, 480}, {320, 480, 480, 320}, {1024, 768, 480, 320}, {320, 480, 768, 1024}};
    for (const auto &z : SIZES) {
        std::string where = std::to_string((int)z[0]) + "x" + std::to_string((int)z[1]) + " turned to " +
                            std::to_string((int)z[2]) + "x" + std::to_string((int)z[3]);
        // The popup opened directly at the target size is the reference that the refitted one must
        // match.
        size(z[2], z[3]);
        news_show_popup();
        Popup fresh = popup();
        size(z[0], z[1]);
        news_show_popup();
        Popup before = popup();
        size(z[2], z[3]);
        // news_refit_popup must reproduce both the fresh line breaks and the fresh rects exactly.
        news_refit_popup();
        Popup turned = popup();
        ASSERT_EQ(app_state, APP_STATE_NEWS_POPUP) << where;
        EXPECT_EQ(turned.title, "Important News") << where;
        EXPECT_EQ(turned.answer, "OK") << where;
        EXPECT_EQ(turned.body, fresh.body) << where;
        for (int i = 0; i < 3; i++) {
            for (int k = 0; k < 4; k++)
                EXPECT_FLOAT_EQ(turned.rects[i][k], fresh.rects[i][k]) << where << " part " << i << " edge " << k;
            EXPECT_TRUE(turned.rects[i][0] >= 0 && turned.rects[i][2] <= z[2] && turned.rects[i][1] >= 0 &&
                        turned.rects[i][3] <= z[3])
                << where << ": part " << i << " off the screen";
        }
        // This check proves the two sizes really place the body differently, so the equality above
        // cannot pass trivially.
        EXPECT_NE(before.rects[1][0], fresh.rects[1][0]) << where << ": the two sizes place the popup alike";
        // The app state is put back to the menu so the next row's news_show_popup starts from the
        // same state.
        app_state = APP_STATE_MENU;
    }
}

// Tapping a news entry's link button on the You tab opens its address; an entry whose link is
// no web address opens nothing.
TEST_F(News, TappingALinkButtonOpensItsAddress) {
    news_parse_entry("[button https://example.com/news Read more]Big update");
    news_parse_entry("[button javascript:alert(1) Click]Script");
    float y = 0;
    news_layout_page(0, &y, 300);
    // With link keeping on, opened addresses are recorded for shell_links_kept. Only the https one
    // appears; the javascript link opened nothing. Both taps leave the app in the menu.
    shell_keep_links(1);
    for (int id : {124, 125}) {
        touched_button = id;
        menu_on_button();
        EXPECT_EQ(app_state, APP_STATE_MENU) << id;
    }
    touched_button = -1;
    EXPECT_EQ(shell_links_kept(), std::vector<std::string>({"https://example.com/news"}));
    shell_keep_links(0);
}

}  // namespace
