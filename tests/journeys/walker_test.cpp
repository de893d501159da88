// The walker's seeds: a few short walks on every test run, and the long walk scripts/walk.sh asks
// for (BLORVEX_WALK_SECONDS of walks, one seed after another, with what they reached at the end).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "journeys/walker.h"

namespace {

walker::Options options(uint64_t seed, int steps) {
    walker::Options o;
    o.seed = seed;
    o.steps = steps;
    o.known = walker::KNOWN_FAULTS;
    const char *verbose = getenv("BLORVEX_WALK_VERBOSE");
    o.verbose = verbose && *verbose && *verbose != '0';
    return o;
}

// BLORVEX_WALK_WINDOW=WxH walks every seed in a window of that size, WxH~P in one drawn by the seed
// within P percent of it on each side (the sizes near one where a fault was found).
void window(uint64_t seed, int *w, int *h) {
    const char *v = getenv("BLORVEX_WALK_WINDOW");
    int width = 0, height = 0, percent = 0;
    if (!v || sscanf(v, "%dx%d~%d", &width, &height, &percent) < 2 || width <= 0 || height <= 0) return;
    uint64_t x = seed * 0x9E3779B97F4A7C15ull;
    auto near = [&](int side) {
        x ^= x >> 29, x *= 0xBF58476D1CE4E5B9ull, x ^= x >> 32;
        int spread = side * percent / 100;
        return spread > 0 ? side - spread + (int)(x % (uint64_t)(2 * spread + 1)) : side;
    };
    *w = near(width), *h = near(height);
}

// The walk's own folder (options() never names one), once nothing in it is needed.
void remove_dir(const std::string &dir) { temp_folder_remove(dir); }

// Short walks at sizes and starts of their own: a small landscape phone from a new profile that
// turns again and again, a portrait phone late in the quest against the server that makes a game
// and builds in it (the painter, the inventory), a tablet signed in with an e-mail that opens the
// chest on its island, and a desktop window with games of the player's own that reaches the editor.
TEST(Walker, ShortWalksFindNoFault) {
    const struct {
        uint64_t seed;
        int w, h, profile, online;
        std::vector<int> reach;  // app states the walk comes to
        int turn_percent = -1;   // -1: the walker's own
    } WALKS[] = {
        {1, 480, 320, walker::PROFILE_NEW, 0, {}, 25},
        // This seed's path reaches the painter and the inventory as the window stands; the first walk turns.
        {28, 390, 844, walker::PROFILE_WORLD_40, 1, {APP_STATE_BLOCK_IDLE, APP_STATE_INVENTORY}, 0},
        {3, 1180, 820, walker::PROFILE_EMAIL, 0, {APP_STATE_CHEST}},
        {104, 1920, 1200, walker::PROFILE_GAMES, 0, {APP_STATE_EDITOR_IDLE}},
    };
    for (const auto &w : WALKS) {
        walker::Options o = options(w.seed, 30);
        o.w = w.w, o.h = w.h, o.profile = w.profile, o.online = w.online;
        if (w.turn_percent >= 0) o.turn_percent = w.turn_percent;
        walker::Result r = walker::walk(o);
        EXPECT_FALSE(r.fault) << walker::report(r);
        EXPECT_EQ(r.steps, 30);
        if (w.turn_percent > 0) EXPECT_GT(r.turns, 1) << "seed " << w.seed << " never turned and back";
        for (int state : w.reach)
            EXPECT_GT(r.states[state], 0) << "seed " << w.seed << " never reached " << walker::state_name(state);
        if (!r.fault) remove_dir(r.dir);
    }
}

// Each step's layout is read from a picture of the whole window. Every picture grew the game by
// tens of megabytes, so that a long walk on a large portrait screen (this seed's own: 1562x2554,
// signed in with an e-mail, online) was killed for want of memory some eight thousand ticks into a
// level of its own game. The walker looks at the game's peak every step; this walk's passed 1 GB
// by its twentieth step, and stays near 330 MB now.
TEST(Walker, TheGamesMemoryStaysBoundedPictureAfterPicture) {
    walker::Options o = options(99763, 20);
    o.memory_mb = 500;
    walker::Result r = walker::walk(o);
    EXPECT_EQ(r.size, "portrait 1562x2554");
    EXPECT_FALSE(r.fault) << walker::report(r);
    EXPECT_EQ(r.steps, 20);
    EXPECT_GT(r.peak_mb, 0);
    if (!r.fault) remove_dir(r.dir);
}

// A walk that means to win goes where the quest goes on: into a level by its play row, through
// the level with its own winning touches, to the level's end, and on from there to the next
// level, paused and back to the menu, where the detail after a second level offers its Play.
TEST(Walker, WinningTouchesReachALevelsEndAndTheNextLevel) {
    walker::Options o = options(89, 60);
    o.w = 1280, o.h = 720, o.profile = walker::PROFILE_NEW, o.online = 0;
    o.turn_percent = 0;  // the seed's path goes on to the next level as the window stands
    o.mouse_percent = 0;  // and as the walk before the mouse's steps took it
    o.short_drag_percent = 0;  // and before its short drags
    walker::Result r = walker::walk(o);
    EXPECT_FALSE(r.fault) << walker::report(r);
    EXPECT_GT(r.wins_tried, 0);
    EXPECT_GT(r.plan_ends, 0) << "no level played to win reached its end";
    EXPECT_GT(r.errands["next level, pause, menu done"], 0) << "the walk never went on to the next level and back";
    if (!r.fault) remove_dir(r.dir);
}

// When the walk asks a detail for its play row: a detail opened or come back to shows it, unless
// the player's drag scrolled it away; a question answered over a dragged detail leaves it as it
// stood (seed 83008 at 1997x912: a level selected, the column pulled down, Remove and Cancel).
TEST(Walker, AsksForThePlayRowOnlyWhereNoDragScrolledItAway) {
    const struct {
        int entered;
        bool drag_step, dragged_before, message, asks;
    } CASES[] = {
        {APP_STATE_OPEN_DETAIL, false, false, false, true},    // just opened
        {APP_STATE_ZOOM_LEVEL, false, true, false, true},      // a level selected glides to its row
        {APP_STATE_REMOVE_CONFIRM, false, false, false, true}, // a question over the standing row
        {APP_STATE_REMOVE_CONFIRM, false, true, false, false}, // a question after a drag
        {APP_STATE_REPORT_CONFIRM, false, true, false, false},
        {APP_STATE_GAME_DRAG, true, false, false, false},      // the drag itself
        {APP_STATE_OPEN_DETAIL, false, false, true, false},    // a message over it first
        {APP_STATE_GAME, false, false, false, false},          // the detail already stood
    };
    for (const auto &c : CASES)
        EXPECT_EQ(walker::asks_for_play_row(c.entered, c.drag_step, c.dragged_before, c.message), c.asks)
            << walker::state_name(c.entered) << (c.drag_step ? " drag" : "") << (c.dragged_before ? " dragged" : "")
            << (c.message ? " message" : "");
}

// A level's clock runs every tick, so the screen around it never stood still for the walker and a
// level's places went unjudged (its title coming to rest over the clock on a narrow phone). A
// screen whose only change is its figures is still for its places; one where anything moved, or
// a text's words changed, is not. Nor is the world map's slow end of a glide, its labels moving
// less than a point a look and one of them fading out: its fading letters are no label at rest.
TEST(Walker, AScreenWhoseOnlyChangeIsItsFiguresIsStillForItsPlaces) {
    auto text = [](const char *words, float x, float y, float w, float alpha = 1) {
        layout_check::Element e{};
        e.kind = "text", e.text = words, e.x = x, e.y = y, e.w = w, e.h = 16, e.colour[3] = alpha;
        return e;
    };
    // The map's label beside them: where it stands and how strongly it shows.
    const float LABEL_Y = 434.36f, LABEL_ALPHA = 0.6f;
    auto label = [&](float y, float alpha) { return text("World 43", 228.8f, y, 91, alpha); };
    const std::vector<layout_check::Element> rest = {text("Tiny Jumps", 150, 40, 90), text("0:01.28", 300, 10, 60),
                                                      text("12", 330, 36, 20)};
    layout_check::Dump before;
    before.elements = rest;
    before.elements.push_back(label(LABEL_Y, LABEL_ALPHA));
    const struct {
        const char *what;
        std::vector<layout_check::Element> after;
        float label_y, label_alpha;
        bool still, places_still, glide_still;
    } CASES[] = {
        {"nothing changed", rest, LABEL_Y, LABEL_ALPHA, true, true, true},
        {"the clock and the coins ran", {text("Tiny Jumps", 150, 40, 90), text("0:01.31", 298, 10, 62), text("13", 330, 36, 20)},
         LABEL_Y, LABEL_ALPHA, false, true, true},
        {"the title moved down", {text("Tiny Jumps", 150, 44, 90), text("0:01.31", 298, 10, 62), text("12", 330, 36, 20)},
         LABEL_Y, LABEL_ALPHA, false, false, false},
        {"the clock moved down", {text("Tiny Jumps", 150, 40, 90), text("0:01.31", 298, 14, 62), text("12", 330, 36, 20)},
         LABEL_Y, LABEL_ALPHA, false, false, false},
        {"a text's words changed", {text("Tiny Jump!", 150, 40, 90), text("0:01.28", 300, 10, 60), text("12", 330, 36, 20)},
         LABEL_Y, LABEL_ALPHA, false, false, false},
        {"the map's label fading out as its glide ends", rest, 434.38f, 0.3f, true, true, false},
        {"the map's label a quarter of a point on", rest, 434.11f, LABEL_ALPHA, true, true, false},
    };
    for (const auto &c : CASES) {
        layout_check::Dump after = before;
        after.elements = c.after;
        after.elements.push_back(label(c.label_y, c.label_alpha));
        EXPECT_EQ(walker::still_key(before) == walker::still_key(after), c.still) << c.what;
        EXPECT_EQ(walker::still_key(before, true) == walker::still_key(after, true), c.places_still) << c.what;
        EXPECT_EQ(walker::glide_key(before) == walker::glide_key(after), c.glide_still) << c.what;
    }
    EXPECT_TRUE(walker::place_fault("walk 414x896: text 'Tiny Jumps' [..] overlaps text '0:01.28' [..]"));
    EXPECT_TRUE(walker::place_fault("walk 414x896: text '0:01.28' [..] is partly covered by panel [..]"));
    EXPECT_FALSE(walker::place_fault("walk 414x896: text '0:01.28' [..] has a contrast of 2.10: ink"));
}

// The counters on the bar stand in a row of one size at rest: one grown past the others (the stars'
// bouncing in as a detail opens, at 222x43 beside the crowns' 180x34 for a few ticks) pops, and the
// screen is not still for the layout check, however alike two looks find it; a counter of another
// size alone on its bar, or the row grown alike (a larger screen), is at rest.
TEST(Walker, ACounterPoppingOnTheBarIsNoStillScreen) {
    auto counter = [](const char *figure, float x, float w, float h) {
        layout_check::Element e{};
        e.kind = "button", e.text = figure, e.x = x, e.y = 40 - h / 2, e.w = w, e.h = h, e.fixed = true, e.colour[3] = 1;
        return e;
    };
    layout_check::Element title{};
    title.kind = "button", title.text = "Play", title.x = 500, title.y = 600, title.w = 300, title.h = 80, title.colour[3] = 1;
    const struct {
        const char *what;
        std::vector<layout_check::Element> bar;
        bool popping;
    } CASES[] = {
        {"the row at rest", {counter("12", 256, 180, 34), counter("3", 593, 180, 34), counter("40", 926, 180, 34)}, false},
        {"the stars popping", {counter("12", 235, 222, 43), counter("3", 593, 180, 34), counter("40", 926, 180, 34)}, true},
        {"thousands apart, the gems a point wider", {counter("1,204", 256, 180, 34), counter("3", 593, 181, 34)}, false},
        {"one counter alone, of its own size", {counter("12", 235, 222, 43)}, false},
        {"the row grown alike", {counter("12", 256, 222, 43), counter("3", 593, 222, 43)}, false},
    };
    for (const auto &c : CASES) {
        layout_check::Dump d;
        d.w = 1366, d.h = 853;
        d.elements = c.bar;
        d.elements.push_back(title);
        EXPECT_EQ(walker::counter_popping(d), c.popping) << c.what;
    }
}

// The walk's taps where nothing shows: a point inside a button laid out but faded out, clear of all
// that shows, and at the bars (in the band the menu's 3D boxes are out of the dump); none where no
// such point is. What shows is read by its words and icons, figures left out.
TEST(Walker, FindsAPointWhereOnlyAFadedButtonIsLaidOut) {
    auto el = [](const char *kind, const char *words, float x, float y, float w, float h, bool fixed, float alpha = 1) {
        layout_check::Element e{};
        e.kind = kind, e.text = words, e.x = x, e.y = y, e.w = w, e.h = h, e.fixed = fixed, e.colour[3] = alpha;
        return e;
    };
    const layout_check::Element counter = el("button", "12", 10, 10, 160, 26, true);
    const layout_check::Element tab = el("button", "You", 8, 872, 106, 80, true);
    const layout_check::Element sign_in = el("button", "Sign In", 272, 400, 227, 64, false);
    const struct {
        const char *what;
        std::vector<layout_check::Element> elements;
        bool found;
    } CASES[] = {
        {"Music faded out over the tab bar", {counter, sign_in, tab, el("button", "Music", 41, 851, 227, 84, false, 0)}, true},
        {"the faded button wholly under a shown one", {counter, tab, el("button", "Music", 10, 880, 90, 60, false, 0)}, false},
        {"a faded button in the middle of the band", {counter, tab, el("button", "Music", 41, 500, 227, 84, false, 0)}, false},
        {"every button shows", {counter, sign_in, tab}, false},
    };
    for (const auto &c : CASES) {
        layout_check::Dump d;
        d.w = 540, d.h = 960;
        d.elements = c.elements;
        walker::Rng rng{7};
        float p[2];
        std::string under;
        bool found = walker::unseen_point(d, rng, p, &under);
        ASSERT_EQ(found, c.found) << c.what;
        if (!found) continue;
        EXPECT_EQ(under, "Music") << c.what;
        EXPECT_TRUE(p[0] >= 41 && p[0] <= 268 && p[1] >= 851 && p[1] <= 935) << c.what << " " << p[0] << "," << p[1];
        for (const layout_check::Element &e : d.elements)
            if (e.colour[3] > 0)
                EXPECT_FALSE(p[0] >= e.x && p[0] <= e.x + e.w && p[1] >= e.y && p[1] <= e.y + e.h)
                    << c.what << ": on '" << e.text << "'";
    }
    layout_check::Dump a, b;
    a.elements = {el("icon", "icon 576", 171, 874, 32, 32, false), el("text", "3:21:05", 10, 10, 60, 16, false)};
    b.elements = {el("icon", "icon 576", 171, 874, 32, 32, false), el("text", "3:21:04", 12, 10, 60, 16, false)};
    EXPECT_EQ(walker::shown_words(a), walker::shown_words(b)) << "a clock running on a still screen";
    b.elements[0].text = "icon 577";
    EXPECT_NE(walker::shown_words(a), walker::shown_words(b)) << "the music turned off";
}

// A tap on a message over a button drawn under it lands on both, clear of each one's drawn rim,
// which the layout takes and the button's touch does not: a tap on the message's bottom rim over
// a faded 'Now!' (seed 20305 at 2516x1737) was no tap on the message.
TEST(Walker, ATapOnAMessageOverAButtonLandsWithinBoth) {
    auto el = [](const char *words, float x, float y, float w, float h) {
        layout_check::Element e{};
        e.kind = "button", e.text = words, e.x = x, e.y = y, e.w = w, e.h = h, e.colour[3] = 1;
        return e;
    };
    const layout_check::Element message = el("You have 15 coins to spend", 209.5f, 98, 947, 56);
    const struct {
        const char *what;
        layout_check::Element under;
        bool found;
    } CASES[] = {
        {"a button reaching past the message's bottom", el("Now!", 568.5f, 102.5f, 89.5f, 79), true},
        {"a button reaching past its top and side", el("12", 150, 60, 100, 60), true},
        {"a button wholly under it", el("OK", 400, 110, 120, 30), true},
        {"a button meeting only its rim", el("Back", 300, 153, 100, 60), false},
    };
    for (const auto &c : CASES) {
        float a[4];
        bool found = walker::message_over_button(message, c.under, a);
        ASSERT_EQ(found, c.found) << c.what;
        if (!found) continue;
        for (const layout_check::Element *e : {&message, &c.under}) {
            EXPECT_GT(a[0], e->x + walker::BUTTON_RIM) << c.what << ": " << e->text;
            EXPECT_GT(a[1], e->y + walker::BUTTON_RIM) << c.what << ": " << e->text;
            EXPECT_LT(a[2], e->x + e->w - walker::BUTTON_RIM) << c.what << ": " << e->text;
            EXPECT_LT(a[3], e->y + e->h - walker::BUTTON_RIM) << c.what << ": " << e->text;
        }
    }
}

// What the walk reads off the screen to compare with what the game holds: the figure of the
// counter an icon stands in (a plain number, its thousands apart; none for "..." or a counter
// still fading in), and the label of the field right above Set Your Nickname.
TEST(Walker, ReadsACountersFigureAndTheNicknameField) {
    auto el = [](const char *kind, const char *words, float x, float y, float w, float h, bool fixed, float alpha = 1) {
        layout_check::Element e{};
        e.kind = kind, e.text = words, e.x = x, e.y = y, e.w = w, e.h = h, e.fixed = fixed, e.colour[3] = alpha;
        return e;
    };
    const struct {
        const char *what;
        std::vector<layout_check::Element> elements;
        long stars;
        std::string field;
    } CASES[] = {
        {"a star counter and the Profile's nickname row",
         {el("button", "1 234", 10, 10, 109, 26, true), el("icon", "icon 516", 95, 8, 30, 30, true),
          el("button", "0", 140, 10, 109, 26, true), el("icon", "icon 621", 225, 8, 30, 30, true),
          el("button", "Ann", 29, 400, 330, 60, false), el("button", "Set Your Nickname", 29, 468, 330, 60, false)},
         1234, "Ann"},
        {"the gems' counter waiting for its figure beside the stars' icon, the field elsewhere",
         {el("button", "...", 10, 10, 109, 26, true), el("icon", "icon 516", 95, 8, 30, 30, true),
          el("button", "Ann", 29, 200, 330, 60, false), el("button", "Set Your Nickname", 29, 468, 330, 60, false)},
         -1, ""},
        {"a star counter fading in, no nickname row",
         {el("button", "12", 10, 10, 109, 26, true, 0.5f), el("icon", "icon 516", 95, 8, 30, 30, true, 0.5f)}, -1, ""},
    };
    for (const auto &c : CASES) {
        layout_check::Dump d;
        d.elements = c.elements;
        EXPECT_EQ(walker::shown_counter(d, "icon 516"), c.stars) << c.what;
        EXPECT_EQ(walker::nickname_field(d), c.field) << c.what;
    }
}

// A game renamed: its detail's title (where the title stood as the keyboard opened) and its box on
// the Build tab read the name its file holds; the old name left on either is a fault.
TEST(Walker, ARenamedGamesTitleAndBoxReadTheSavedName) {
    auto text = [](const char *words, float x, float y, float w, float h, bool world) {
        layout_check::Element e{};
        e.kind = "text", e.text = words, e.x = x, e.y = y, e.w = w, e.h = h, e.world = world, e.colour[3] = 1;
        return e;
    };
    // As the keyboard opened: the card's title (centred on 252, 450) over the box's label behind.
    const layout_check::Element title = text("Box Pusher 1", 159, 434, 187, 32, false);
    const struct {
        const char *what;
        std::vector<layout_check::Element> elements;
        const char *saved;
        bool fault;
    } DETAILS[] = {
        {"the new name, wider, about the same centre",
         {text("Box Pusher 1xy", 113, 168, 66, 59, true), text("Box Pusher 1xy", 140, 435, 223, 32, false)},
         "Box Pusher 1xy", false},
        {"the old name left on the card", {text("Box Pusher 1xy", 113, 168, 66, 59, true), title}, "Box Pusher 1xy", true},
        {"the typed name shown, the file not written", {text("Box Pusher 1xy", 140, 435, 223, 32, false)}, "Box Pusher 1",
         true},
        {"the typed name from the same left edge, the file not written",
         {text("Box Pusher 1xy", 159, 435, 223, 32, false)}, "Box Pusher 1", true},
        {"no title where it stood (the card moved away)", {text("Box Pusher 1", 159, 134, 187, 32, false)},
         "Box Pusher 1xy", false},
    };
    for (const auto &c : DETAILS) {
        layout_check::Dump d;
        d.w = 480, d.h = 800, d.elements = c.elements;
        EXPECT_EQ(!walker::renamed_title_fault(d, title, c.saved).empty(), c.fault) << c.what;
    }
    const std::map<std::string, std::string> saved = {{"created/00000000000000D1", "Box Pusher 1xy"},
                                                      {"created/00000000000000D2", "Coin Trail 1"}};
    const struct {
        const char *what;
        std::vector<layout_check::Element> elements;
        const char *old;
        bool fault;
    } BOXES[] = {
        {"the box reads the new name", {text("Coin Trail 1", 69, 265, 60, 8, true), text("Box Pusher 1xy", 280, 265, 82, 10, true)},
         "Box Pusher 1", false},
        {"the box reads the old one", {text("Coin Trail 1", 69, 265, 60, 8, true), text("Box Pusher 1", 280, 265, 69, 8, true)},
         "Box Pusher 1", true},
        {"the old name is another game's", {text("Coin Trail 1", 69, 265, 60, 8, true)}, "Coin Trail 1", false},
        {"a page's text, not a box", {text("Box Pusher 1", 280, 265, 69, 8, false)}, "Box Pusher 1", false},
    };
    for (const auto &c : BOXES) {
        layout_check::Dump d;
        d.w = 480, d.h = 800, d.elements = c.elements;
        EXPECT_EQ(!walker::renamed_box_fault(d, c.old, "Box Pusher 1xy", saved).empty(), c.fault) << c.what;
    }
}

// A tap on Like: the likes the detail reads under its plays (thousands apart; none while they are
// "..."), and a like given counted up by one, one taken back down by one; any other change, or
// none, is a fault.
TEST(Walker, ATapOnLikeMovesTheLikesShownByOne) {
    auto stats = [](const char *words) {
        layout_check::Dump d;
        d.w = 480, d.h = 800;
        layout_check::Element e{};
        e.kind = "text", e.text = words, e.x = 101, e.y = 366, e.w = 64, e.h = 37, e.colour[3] = 1;
        d.elements = {e};
        return d;
    };
    EXPECT_EQ(walker::likes_shown(stats("1,234,567 Plays\n1,204 Likes")), 1204);
    EXPECT_EQ(walker::likes_shown(stats("... Plays\n... Likes")), -1);
    EXPECT_EQ(walker::likes_shown(stats("12 Plays")), -1);
    const struct {
        long before, after;
        bool liked, fault;
    } CASES[] = {
        {4, 5, false, false}, {4, 3, true, false}, {4, 4, false, true},  {4, 3, false, true},
        {4, 5, true, true},   {0, 2, false, true}, {-1, 1, false, false},
    };
    for (const auto &c : CASES)
        EXPECT_EQ(!walker::like_count_fault(c.before, c.after, c.liked).empty(), c.fault)
            << c.before << " -> " << c.after << (c.liked ? ", given" : ", not given");
}

// What the walk reads from the store the game's worker writes: a game's likes (none counted is
// 0; a store that cannot be read tells nothing), the ledgers that hold both a like and a dislike of
// their game, an account's nickname and the e-mail accounts. A vote settled shows the likes the
// store counts; a detail that shows another count, or none yet, is judged as such.
TEST(Walker, AVoteIsJudgedAgainstTheStoresCountsAndLedgers) {
    std::string dir = temp_folder_make("walker-store");
    ASSERT_FALSE(dir.empty());
    {
        CloudStoreOptions options;
        options.database_path = dir + "/cloud.sqlite";
        options.clock = [] { return journey::CLOCK; };
        ASSERT_NE(cloudstore_open_sqlite(options), nullptr) << "the store's own tables";
    }
    journey::server_sql(dir, "INSERT INTO nodes(parent, key, kind, num, text) VALUES"
                             "('counts/5D4864543C28F567', 'up', 1, 1, NULL), ('counts/5D4864543C28F567', 'play', 1, 7, NULL),"
                             "('counts/5D03E972F47AE146', 'play', 1, 3, NULL),"
                             "('ledgers/ann/5D4864543C28F567', 'up', 1, 1797488624, NULL),"
                             "('ledgers/bo/5D4864543C28F567', 'up', 1, 1797488624, NULL),"
                             "('ledgers/bo/5D4864543C28F567', 'down', 1, 1797488630, NULL),"
                             "('ledgers/bo/5D03E972F47AE146', 'down', 1, 1797488630, NULL),"
                             "('ledgers/bo/5D03E972F47AE146', 'report', 1, 1797488630, NULL),"
                             "('ledgers/cy/5D03E972F47AE146', 'up', 1, 1797488630, NULL),"
                             "('ledgers/cy/5D03E972F47AE146', 'buy', 1, 1797488630, NULL),"
                             "('users/ann', 'nick', 3, NULL, 'Ann'), ('users/bo', 'gold', 1, 40, NULL)");
    journey::server_sql(dir, "INSERT INTO accounts(uid, email, pwhash, created) VALUES"
                             "('bo', 'bo@example.com', '', 2), ('ann', 'ann@example.com', '', 1), ('cy', NULL, NULL, 3)");
    const std::string db = dir + "/cloud.sqlite";
    const struct {
        const char *game;
        long likes;
    } LIKES[] = {{"5D4864543C28F567", 1}, {"5D03E972F47AE146", 0}, {"5D0D830C8E147AD3", 0}};
    for (const auto &l : LIKES) EXPECT_EQ(walker::store_likes(db, l.game), l.likes) << l.game;
    EXPECT_EQ(walker::store_likes(dir + "/none.sqlite", "5D4864543C28F567"), -1) << "no store to read";
    EXPECT_EQ(walker::ledgers_liked_and_disliked(db), std::vector<std::string>{"ledgers/bo/5D4864543C28F567"});
    EXPECT_EQ(walker::store_nick(db, "ann"), "Ann");
    EXPECT_EQ(walker::store_nick(db, "bo"), "") << "a record without a nickname";
    EXPECT_EQ(walker::store_emails(db), (std::vector<std::string>{"ann@example.com", "bo@example.com"}));
    EXPECT_EQ(walker::store_emails(db, "bo"), std::vector<std::string>{"bo@example.com"});
    EXPECT_TRUE(walker::store_emails(db, "cy").empty()) << "an anonymous account";
    temp_folder_remove(dir);

    const struct {
        long shown, stored;
        bool fault;
    } VOTES[] = {
        {1, 1, false}, {0, 0, false},
        {0, 1, true},   // a like taken back that the account before gave, still counted
        {2, 1, true},   // a like counted twice
        {-1, 1, false}, // the detail shows none yet
        {1, -1, false}, // the store not read
    };
    for (const auto &v : VOTES)
        EXPECT_EQ(!walker::stored_likes_fault(v.shown, v.stored, "5D4864543C28F567").empty(), v.fault)
            << v.shown << " shown, " << v.stored << " stored";
}

// The Profile's line about the account welcomes it back by the nickname the store holds for it
// ("Welcome back Ann!", its e-mail under it once signed in with one, its lines as the column
// wraps them), and by none where it holds none: the name of the account before is a fault.
TEST(Walker, TheProfileWelcomesTheAccountByItsOwnNickname) {
    auto line = [](const char *words, float alpha = 1) {
        layout_check::Element e{};
        e.kind = "text", e.text = words, e.x = 20, e.y = 300, e.w = 350, e.h = 50, e.colour[3] = alpha;
        return e;
    };
    const struct {
        const char *what;
        layout_check::Element shown;
        const char *stored;
        bool fault;
    } CASES[] = {
        {"signed in, welcomed by its name", line("Welcome back Ann!\n(ann@example.com)"), "Ann", false},
        {"signed in to an account with none, welcomed by the one before", line("Welcome back Ann!\n(bo@example.com)"), "", true},
        {"welcomed by another's name", line("Welcome back Ann!\n(bo@example.com)"), "Bo", true},
        {"welcomed by a longer name", line("Welcome back Annie!\n(ann@example.com)"), "Ann", true},
        {"signed in without a name", line("Signed in as bo@example.com"), "", false},
        {"its name not shown", line("Signed in as ann@example.com"), "Ann", true},
        {"anonymous, welcomed, its lines wrapped",
         line("Welcome back Ann\nLee!\nCreate or sign in to an account to sync your Quest and\nBattle progress"), "Ann Lee", false},
        {"anonymous without a name", line("Create or sign in to an account to sync your Quest and\nBattle progress"), "", false},
        {"no account yet", line("Connecting..."), "Ann", false},
        {"the Profile faded out", line("Welcome back Ann!", 0), "", false},
    };
    for (const auto &c : CASES) {
        layout_check::Dump d;
        d.w = 390, d.h = 844, d.elements = {c.shown};
        EXPECT_EQ(!walker::profile_nickname_fault(d, c.stored).empty(), c.fault) << c.what;
    }
}

// An account page's request, once it had its time: the page gone, or still there showing its answer
// with nothing under it. A message under the page, or the page left without an answer, is a fault.
TEST(Walker, AnAccountPageEndsItsRequestClosedOrShowingTheAnswer) {
    const char *const PAGE = "sign_in.html";
    auto stop = [](const char *page, int msgbox, const char *answer) {
        walker::Stop s;
        s.state = APP_STATE_SIGN_IN_WAIT, s.page = page, s.msgbox = msgbox, s.answer = answer;
        return s;
    };
    const struct {
        const char *what;
        walker::Stop at;
        bool fault;
    } CASES[] = {
        {"closed, the game's message shown", stop("-", 7, "-"), false},
        {"closed, nothing to tell", stop("-", 0, "-"), false},
        {"stays, the answer in it", stop(PAGE, 0, "The password is wrong (1007)"), false},
        {"another page over it", stop("messagebox.html", 0, "-"), false},
        {"stays, the answer under it", stop(PAGE, 1007, "-"), true},
        {"stays, good news under it", stop(PAGE, 7, "-"), true},
        {"stays, an answer in it and another under it", stop(PAGE, 1, "Not a valid email"), true},
        {"stays without an answer", stop(PAGE, 0, "-"), true},
    };
    for (const auto &c : CASES) EXPECT_EQ(!walker::account_page_fault(c.at, PAGE).empty(), c.fault) << c.what;
}

// A level's end: the reward panel's lines on their bars, a line still to be granted showing its
// counter's icon at the bar's end, a granted one filled (its bar drawn twice over). Coins and stars
// lines say what they grant; once the panel is through their counters read what they read before
// and those amounts, where a line left ungranted, granted twice or short of its rest is a fault.
TEST(Walker, TheRewardPanelsCountersEndAtWhatTheyReadAndTheLinesGrant) {
    auto element = [](const char *kind, const char *words, float x, float y, float w, float h) {
        layout_check::Element e{};
        e.kind = kind, e.text = words, e.x = x, e.y = y, e.w = w, e.h = h, e.colour[3] = 1;
        return e;
    };
    layout_check::Dump d;
    d.w = 1280, d.h = 720;
    d.elements = {
        element("text", "Gooooal!", 320, 475, 130, 47),                      // the card's title, on no bar
        element("panel", "", 648, 82, 576, 34), element("text", "Collected 12 coins", 850, 91, 160, 16),
        element("icon", "icon 546", 1192, 84, 30, 30),                        // still to be granted
        element("panel", "", 648, 124, 576, 34), element("panel", "", 648, 124, 576, 34),
        element("text", "Complete level to earn 3\x1a", 832, 133, 211, 16),   // granted, or done before
        element("panel", "", 355, 630, 647, 52), element("text", "Background color", 381, 646, 127, 15),  // a shop's row
        element("icon", "icon 546", 900, 640, 30, 30),
    };
    std::vector<walker::RewardBar> bars = walker::reward_bars(d);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].words->text, "Collected 12 coins");
    EXPECT_EQ(bars[0].waiting, "icon 546");
    EXPECT_FALSE(bars[0].filled);
    EXPECT_EQ(bars[1].waiting, "");
    EXPECT_TRUE(bars[1].filled);

    const struct {
        const char *words, *counter;
        long amount;
    } LINES[] = {
        {"Collected 12 coins", "icon 546", 12},
        {"Complete level to earn 3\x1a", "icon 516", 3},
        {"  Complete one level to earn 3\x1a  ", "icon 516", 3},  // a daily row of three, set apart
        {"Score 1,250 in Level 2 to earn 10\x1a", "icon 516", 10},
        {"Complete one level to earn 1\x1f", "", 0},  // gems: the cloud's balance
        {"Score 12.5 to earn 5\x1d", "", 0},          // a battle's crowns: its outcome's
        {"Beat 3 more players!", "", 0},
        {"Set a new high score!", "", 0},
    };
    for (const auto &l : LINES) {
        std::pair<std::string, long> g = walker::reward_line_grant(l.words);
        EXPECT_EQ(g.first, l.counter) << l.words;
        EXPECT_EQ(g.second, l.amount) << l.words;
    }

    const struct {
        long before, granted, after;
        bool fault;
    } COUNTS[] = {
        {40, 12, 52, false}, {40, 0, 40, false}, {-1, 12, 12, false},  // a counter not read before
        {40, 12, 40, true},                                            // the line never granted
        {40, 12, 64, true},                                            // granted twice
        {40, 250, 240, true},                                          // the rest after the icons' shares lost
    };
    for (const auto &c : COUNTS)
        EXPECT_EQ(!walker::reward_count_fault("coins", c.before, c.granted, c.after).empty(), c.fault)
            << c.before << " + " << c.granted << " -> " << c.after;
}

// Whether a fault's report holds one of the texts of BLORVEX_WALK_UNTIL.
bool sought(const std::string &reason) { return walker::holds_one_of(reason, "BLORVEX_WALK_UNTIL"); }

// What the walks reached over a whole run: steps per app state, taps per label, page answers.
struct Coverage {
    std::map<int, long> states;
    std::map<int, std::map<std::string, long>> states_by_size;  // app state -> size kind -> steps
    std::map<std::string, long> taps, pages, sizes, profiles, errands;
    long wins_tried = 0, plan_ends = 0, intro_frames = 0, checked = 0, moving = 0, details = 0, played = 0, turns = 0;
    long figures_run = 0;
    long reward_panels = 0;
    void add(const walker::Result &r) {
        reward_panels += r.reward_panels;
        for (auto &s : r.states) states[s.first] += s.second;
        for (auto &t : r.taps) taps[t.first] += t.second;
        for (auto &p : r.pages) pages[p.first] += p.second;
        for (auto &e : r.errands) errands[e.first] += e.second;
        std::string kind = r.size.substr(0, r.size.find(' '));
        for (auto &s : r.states) states_by_size[s.first][kind] += s.second;
        sizes[kind]++;
        profiles[r.profile + (r.online ? " online" : " offline")]++;
        wins_tried += r.wins_tried, plan_ends += r.plan_ends, intro_frames += r.intro_frames;
        checked += r.checked, moving += r.moving, figures_run += r.figures_run, details += r.details, played += r.played, turns += r.turns;
    }
    void print() const {
        printf("coverage: app states (steps that ended in each):\n");
        for (auto &s : states) printf("  %-28s %ld\n", walker::state_name(s.first).c_str(), s.second);
        printf("coverage: app states by the walks' size kind:\n");
        std::vector<std::string> kinds;
        for (auto &s : sizes) kinds.push_back(s.first);
        walker::print_states_by_size(states_by_size, kinds);
        printf("never reached:");
        for (int s = 0; s <= APP_STATE_LAST; s++)
            if (!states.count(s) && walker::state_name(s).find('?') == std::string::npos)
                printf(" %s;", walker::state_name(s).c_str());
        printf("\ncoverage: taps by label:\n");
        std::vector<std::pair<long, std::string>> sorted;
        for (auto &t : taps) sorted.push_back({t.second, t.first});
        std::sort(sorted.rbegin(), sorted.rend());
        for (auto &t : sorted) printf("  %-40s %ld\n", t.second.c_str(), t.first);
        printf("coverage: pages answered:\n");
        for (auto &p : pages) printf("  %-40s %ld\n", p.first.c_str(), p.second);
        printf("coverage: errands begun and done:\n");
        for (auto &e : errands) printf("  %-40s %ld\n", e.first.c_str(), e.second);
        printf("walks by size kind:");
        for (auto &s : sizes) printf(" %s %ld;", s.first.c_str(), s.second);
        printf("\nwalks by start:");
        for (auto &p : profiles) printf(" %s %ld;", p.first.c_str(), p.second);
        printf("\nlevels played to win %ld, of them ended %ld; intro frames checked %ld; still screens checked %ld, "
               "moving %ld, with only their figures running %ld; details checked %ld; steps in levels %ld; turns of the "
               "device %ld\n",
               wins_tried, plan_ends, intro_frames, checked, moving, figures_run, details, played, turns);
        printf("reward panels whose counters were checked once through %ld\n", reward_panels);
    }
};

// The world's progress bars run on the Quest map (and a won level's end) and go when a game's
// detail opens or another tab shows: one left there is a fault, on the map it is not.
TEST(Walker, TheWorldsBarsLeftOverADetailOrAnotherTabAreAFault) {
    layout_check::Element bar{};
    bar.kind = "button", bar.text = "World 1:  4%", bar.x = 40, bar.y = 80, bar.w = 300, bar.h = 30, bar.colour[3] = 1;
    layout_check::Element label = bar;
    label.kind = "text", label.text = "World 1", label.y = 200;
    layout_check::Dump with_bar, without;
    with_bar.w = without.w = 390, with_bar.h = without.h = 844;
    with_bar.elements = {bar, label};
    without.elements = {label};
    const struct {
        const char *what;
        const layout_check::Dump *dump;
        int state;
        const char *tab;
        bool fault;
    } CASES[] = {
        {"the detail opened as the bars run", &with_bar, APP_STATE_GAME, "", true},
        {"the You tab shown as they run", &with_bar, APP_STATE_MENU, "You", true},
        {"the Quest map they run on", &with_bar, APP_STATE_MENU, "Quest", false},
        {"a won level's end", &with_bar, APP_STATE_PLAY_MENU, "", false},
        {"the detail once they went", &without, APP_STATE_GAME, "", false},
    };
    for (const auto &c : CASES)
        EXPECT_EQ(walker::bar_left_behind(*c.dump, c.state, c.tab) != nullptr, c.fault) << c.what;
}

// A counter's tap shows its hint over the tab it opens, and the hint goes with that tab; a message
// that stood before the tap (an arena's lock read on the Battle tab, kept over every tab until
// tapped) is not the counter's, and may stay (seed 7408: the gems' counter tapped under it, then
// the Build tab).
TEST(Walker, ACountersHintIsWhatItsTapShowed) {
    auto message = [](const char *words) {
        layout_check::Element e{};
        e.kind = "button", e.text = words, e.w = 300, e.h = 60, e.colour[3] = 1;
        return e;
    };
    const layout_check::Element arena = message("Earn 100 more crowns to unlock Arena|2!"),
                                stars = message("Earn stars to unlock new worlds!");
    const struct {
        const char *what, *before;
        const layout_check::Element *after;
        const char *hint;
    } CASES[] = {
        {"the hint shown over no message", "", &stars, "Earn stars to unlock new worlds!"},
        {"the hint shown over another message", arena.text.c_str(), &stars, "Earn stars to unlock new worlds!"},
        {"a message that stood before the tap", arena.text.c_str(), &arena, ""},
        {"no message after the tap", "", nullptr, ""},
    };
    for (const auto &c : CASES) EXPECT_EQ(walker::counters_hint(c.before, c.after), c.hint) << c.what;
}

// A question dims the screen under it and takes the taps: a button it dims answers none (seed
// 8300: the detail's Edit below the publish dialog, on a phone turned to 1752x828), its own do.
TEST(Walker, AButtonBehindAQuestionsDimIsNotAskedToAnswer) {
    auto element = [](const char *kind, const char *text, float x, float y, float w, float h, int order, float alpha) {
        layout_check::Element e{};
        e.kind = kind, e.text = text, e.x = x, e.y = y, e.w = w, e.h = h, e.order = order, e.colour[3] = alpha;
        return e;
    };
    const layout_check::Element edit = element("button", "Edit", 583, 429, 200, 84, 19, 1),
                                cancel = element("button", "Cancel", 686, 365, 404, 64, 51, 1);
    layout_check::Dump d;
    d.w = 1366, d.h = 645;
    const struct {
        const char *what;
        layout_check::Element dim;
        const layout_check::Element *button;
        bool behind;
    } CASES[] = {
        {"the detail's Edit under the dialog's dim", element("panel", "dim", 0, 0, 1366, 645, 46, 0.75f), &edit, true},
        {"the dialog's Cancel over it", element("panel", "dim", 0, 0, 1366, 645, 46, 0.75f), &cancel, false},
        {"a dim faded out", element("panel", "dim", 0, 0, 1366, 645, 46, 0), &edit, false},
        {"a dim over the screen's top alone", element("panel", "dim", 0, 0, 1366, 300, 46, 0.75f), &edit, false},
        {"a dim drawn before the button", element("panel", "dim", 0, 0, 1366, 645, 10, 0.75f), &edit, false},
    };
    for (const auto &c : CASES) {
        d.elements = {*c.button, c.dim};
        EXPECT_EQ(walker::behind_a_dim(d, *c.button), c.behind) << c.what;
    }
}

// A button whose whole answer is a note, tapped again while its note stands, is no fault: also
// where the window was turned between the two taps and the note's lines broke anew (seed 70062,
// "Now!" at 1093x2403 and again at 1752x828).
TEST(Walker, ANoteStandingIsKnownWhereverItsLinesBreak) {
    const struct {
        const char *noted, *shown;
        bool same;
    } CASES[] = {
        {"Use gems to complete bridge\nrepairs instantly!", "Use gems to complete bridge\nrepairs instantly!", true},
        {"Use gems to complete bridge\nrepairs instantly!", "Use gems to complete bridge repairs\ninstantly!", true},
        {"Use gems to complete bridge\nrepairs instantly!", "You'll need 18 more gems! Earn some in\nthe shop", false},
        {"Use gems to complete bridge\nrepairs instantly!", "Use gems to complete bridge\nrepairs", false},
    };
    for (const auto &c : CASES) EXPECT_EQ(walker::same_note(c.noted, c.shown), c.same) << c.shown;
}

// scripts/walk.sh: walks seed after seed for BLORVEX_WALK_SECONDS, from BLORVEX_WALK_SEED (each
// next seed BLORVEX_WALK_STRIDE on, so that streams side by side walk seeds of their own), each
// BLORVEX_WALK_STEPS long, at the seed's size (or at BLORVEX_WALK_SIZE, an index into the known
// sizes), from the seed's start (or BLORVEX_WALK_PROFILE's, a walker::Profile, offline or online as
// BLORVEX_WALK_ONLINE says). BLORVEX_WALK_VERBOSE=1 logs every step of every walk;
// BLORVEX_WALK_UNTIL_FAULT=1 ends the run at the first fault, BLORVEX_WALK_UNTIL=TEXT|TEXT... at the
// first whose report holds one of the texts (to time how soon a fault is found);
// BLORVEX_WALK_PASS=TEXT|TEXT... passes over the layout faults whose report holds one of them;
// BLORVEX_WALK_SHOTS=1 keeps a picture of every step, and each walk's folder with them;
// BLORVEX_WALK_WINDOW (above) fixes the window or the sizes near one; BLORVEX_WALK_FAULT_SIZES is
// the share in a hundred of walks taken at a size where faults were found, and of the device's
// turns that resize the window to one (40; 0 never). The run
// ends with what the walks reached.
TEST(Walker, DISABLED_WalkAsLongAsAsked) {
    auto env = [](const char *name, long fallback) {
        const char *v = getenv(name);
        return v && *v ? atol(v) : fallback;
    };
    long seconds = env("BLORVEX_WALK_SECONDS", 60), steps = env("BLORVEX_WALK_STEPS", 300);
    uint64_t seed = (uint64_t)env("BLORVEX_WALK_SEED", 1), stride = (uint64_t)env("BLORVEX_WALK_STRIDE", 1);
    int size = (int)env("BLORVEX_WALK_SIZE", -1), profile = (int)env("BLORVEX_WALK_PROFILE", -1);
    int online = (int)env("BLORVEX_WALK_ONLINE", -1), mouse = (int)env("BLORVEX_WALK_MOUSE", -1);
    long fault_sizes = env("BLORVEX_WALK_FAULT_SIZES", 40);
    auto start = std::chrono::steady_clock::now();
    int walks = 0, faults = 0;
    std::vector<std::string> known;
    long total_steps = 0;
    Coverage coverage;
    for (;; seed += stride) {
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent >= seconds) break;
        walker::Options o = options(seed, (int)steps);
        o.size = size, o.profile = profile, o.online = online;
        if (mouse >= 0) o.mouse_percent = mouse;
        o.fault_size_percent = (int)fault_sizes;
        window(seed, &o.w, &o.h);
        auto walk_start = std::chrono::steady_clock::now();
        walker::Result r = walker::walk(o);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - walk_start).count();
        walks++;
        total_steps += r.steps;
        coverage.add(r);
        double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("walk seed %llu size %s start %s%s steps %d ticks %d starts %d turns %d checked %d moving %d details %d "
               "played %d wins %d/%d unseen taps %d known %d peak %d MB seconds %.0f (%.0f into the run; game %.0f in %d frames, "
               "starts %.0f, documents %.1f; the game's processor time %.0f): %s\n",
               (unsigned long long)seed, r.size.c_str(), r.profile.c_str(), r.online ? " online" : "", r.steps, r.ticks,
               r.starts, r.turns, r.checked, r.moving, r.details, r.played, r.plan_ends, r.wins_tried, r.unseen_taps, r.known_seen,
               r.peak_mb, took, at, r.game_seconds, r.sends, r.start_seconds, r.documents_seconds,
               r.game_cpu_seconds, r.fault ? "FAULT" : "clean");
        for (const std::string &k : r.known_lines)
            if (std::find(known.begin(), known.end(), k) == known.end()) known.push_back(k);
        if (r.fault) {
            faults++;
            printf("%s\n", walker::report(r).c_str());
            if (env("BLORVEX_WALK_UNTIL_FAULT", 0) || sought(r.reason)) break;
        } else if (env("BLORVEX_WALK_SHOTS", 0)) {
            printf("its pictures are kept in %s\n", r.dir.c_str());
        } else {
            remove_dir(r.dir);
        }
        fflush(stdout);
    }
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("walked %d walks, %ld steps, %d faults; %.1f steps a minute\n", walks, total_steps, faults,
           spent > 0 ? total_steps * 60 / spent : 0);
    coverage.print();
    printf("known faults met (%zu):\n", known.size());
    for (const std::string &k : known) printf("  %s\n", k.c_str());
    EXPECT_EQ(faults, 0);
}

}  // namespace
