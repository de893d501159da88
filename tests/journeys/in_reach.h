// A button the player must press next, judged on a layout dump.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../layout_check.h"

namespace journey {

// A button the player must press next: drawn at full strength, wholly on the screen, under
// nothing opaque drawn after it, its icon inside it.
inline void expect_in_reach(const layout_check::Dump &d, const std::string &label) {
    const layout_check::Element *button = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "button" && e.text == label) button = &e;
    ASSERT_TRUE(button) << d.name << ": no button '" << label << "'";
    EXPECT_GE(button->colour[3], 0.9f) << d.name << ": " << layout_check::describe(*button) << " is faded";
    EXPECT_TRUE(button->x >= 0 && button->y >= 0 && button->x + button->w <= d.w && button->y + button->h <= d.h)
        << d.name << ": " << layout_check::describe(*button) << " is cut by the screen edge";
    for (const layout_check::Element &p : d.elements)
        EXPECT_FALSE(layout_check::is_body(p) && p.opaque && p.order > button->order && layout_check::meets(p, *button))
            << d.name << ": " << layout_check::describe(*button) << " lies under " << layout_check::describe(p);
    // Its arrow stays inside it: past its end a white arrow is lost on a light ground.
    for (const layout_check::Element &i : d.elements) {
        float cx = i.x + i.w / 2, cy = i.y + i.h / 2;
        if (i.kind == "icon" && i.order > button->order && cx >= button->x && cx <= button->x + button->w &&
            cy >= button->y && cy <= button->y + button->h)
            EXPECT_TRUE(layout_check::contains(*button, i))
                << d.name << ": " << layout_check::describe(i) << " hangs past " << layout_check::describe(*button);
    }
}

// The bars' inner edges: the counter bar's lower edge and the tab bar's or toolbar's top.
inline void bar_edges(const layout_check::Dump &d, float *top, float *bottom) {
    *top = 0, *bottom = d.h;
    for (const layout_check::Element &e : d.elements) {
        if (!e.fixed || e.kind != "button") continue;
        if (e.y + e.h < d.h / 2) *top = std::max(*top, e.y + e.h);
        else *bottom = std::min(*bottom, e.y);
    }
}

// Play stands whole clear of the game's card (under it, or beside it) and above the toolbar, on
// neither.
inline void expect_play_clear_of_card(const layout_check::Dump &d) {
    const layout_check::Element *play = nullptr;
    for (const layout_check::Element &e : d.elements)
        if (e.kind == "button" && e.text == "Play") play = &e;
    ASSERT_TRUE(play) << d.name << ": no Play";
    float top, bottom;
    bar_edges(d, &top, &bottom);
    EXPECT_LE(play->y + play->h, bottom + layout_check::SLACK) << d.name << ": " << layout_check::describe(*play)
                                                               << " reaches under the toolbar at " << bottom;
    // The card's panels, drawn before it (the blurred backdrop under everything spans the screen).
    for (const layout_check::Element &p : d.elements)
        EXPECT_FALSE(p.kind == "panel" && p.order < play->order && p.w < d.w && layout_check::meets(p, *play))
            << d.name << ": " << layout_check::describe(*play) << " stands on the card " << layout_check::describe(p);
}

}  // namespace journey
