/*
 * Tests the inspect overlay and the script labels. A level of seventeen Number-fed inspect blocks
 * is compiled, and the tests check three things: which instances get the sixteen boxes, how an
 * expanded box writes its values into a wrapping log, and how a tap toggles a box only after a
 * running tick. Before each test the fixture turns on the editor play flag and the advanced
 * setting and resets the overlay. After each test it clears the play and touch state. A last test
 * builds the labels of a level and drives their rotation, truth, object and hide setters.
 */
#include "script_fixture.h"

#include "runtime/script/inspect.h"
#include "runtime/script/scriptlabel.h"

class Inspect : public ::testing::Test {
protected:
    void SetUp() override {
        play_flags[PLAY_FLAG_FROM_EDITOR] = 1;
        setting_advanced = 1;
        inspect_reset();
    }
    void TearDown() override {
        play_flags[PLAY_FLAG_FROM_EDITOR] = 0;
        setting_advanced = 0;
        playing = 0;
        touch_down = touch_released = 0;
    }
};

// Seventeen Number inspect blocks, each fed by its own Number.
static int seventeen_inspects() {
    // Row k puts the inspect block at z = 2k and its Number four cells over in x. The level is 40
    // cells deep, so the last row, at z = 32, still fits.
    fixture_catalog();
    int level = fixture_type(8, 1, 40, BLOCK_KIND_LEVEL);
    for (int k = 0; k < 17; k++) {
        fixture_place(level, SB_EF_INSPECT_E, 0, 0, 2 * k);
        fixture_place(level, SB_NUMBER_F, 4, 0, 2 * k);
        // Output terminal 0 of each Number feeds input terminal 1 of the inspect block in the same
        // row.
        fixture_wire(level, at(4, 0, 2 * k, SB_NUMBER_F, 0), at(0, 0, 2 * k, SB_EF_INSPECT_E, 1));
    }
    fixture_compile(level);
    return level;
}

// Returns the inspect instance whose slot 14 holds box index k, or -1 if none does. An inspect
// block that got no box holds -1 in that slot.
static int instance_of_box(int k) {
    for (int i = 0; i < script_instance_count; i++)
        if (script_instances[i].block == SB_EF_INSPECT_E && script_instances[i].slots[14].object == k) return i;
    return -1;
}

TEST_F(Inspect, SixteenBoxesFromTheHighestInstanceAndTheLogRing) {
    seventeen_inspects();
    ASSERT_EQ(inspect_overlay.box_count, 16);
    int lowest = -1, highest = -1;
    for (int i = 0; i < script_instance_count; i++) {
        if (script_instances[i].block != SB_EF_INSPECT_E) continue;
        if (lowest < 0) lowest = i;
        highest = i;
    }
    EXPECT_EQ(script_instances[lowest].slots[14].object, -1) << "the 17th inspect block gets no box";
    // Boxes are handed out from the highest instance down, so box 0 belongs to the last inspect
    // instance.
    EXPECT_EQ(instance_of_box(0), highest);
    EXPECT_STREQ(inspect_overlay.boxes[0].place, "On floor");

    int box0 = instance_of_box(0), box1 = instance_of_box(1);
    ASSERT_GE(box0, 0);
    ASSERT_GE(box1, 0);
    script_instances[box1].slots[1].number = 9;
    inspect_update_value(box1);
    EXPECT_EQ(inspect_overlay.log_index, -1) << "a box that is off logs nothing";

    inspect_overlay.boxes[0].expanded = 1;
    script_instances[box0].slots[1].number = 1.5f;
    inspect_update_value(box0);
    EXPECT_STREQ(inspect_overlay.log[0], "Blocks: 0%");
    EXPECT_STREQ(inspect_overlay.log[3], "1.5") << "the first value goes to line 3";
    EXPECT_EQ(inspect_overlay.log_index, 4);
    for (int v = 2; v <= 62; v++) {
        script_instances[box0].slots[1].number = (float)v;
        inspect_update_value(box0);
    }
    EXPECT_STREQ(inspect_overlay.log[0], "62") << "the 62nd value overwrites line 0";
    EXPECT_STREQ(inspect_overlay.log[63], "61");
    EXPECT_EQ(inspect_overlay.log_index, 1);
    script_teardown();
}

TEST_F(Inspect, ATapTogglesABoxOnlyAfterARunningTick) {
    seventeen_inspects();
    playing = 1;
    screen_width = 800, screen_height = 600;
    InspectBoxLayout layout;
    inspect_box_layout(&layout);
    // The touch point sits 10 pixels inside the left edge and halfway down box 2, so it must hit
    // box 2 and not its neighbour, box 1.
    touch_x = layout.left + 10;
    touch_y = (layout.top[2] + layout.bottom[2]) / 2;
    ASSERT_TRUE(inspect_box_touched(layout, 2));
    ASSERT_FALSE(inspect_box_touched(layout, 1));
    // A release with no touch down stands for a finished tap.
    touch_down = 0;
    touch_released = 1;
    inspect_draw();  // a paused tick gathered no release
    EXPECT_EQ(inspect_overlay.boxes[2].expanded, 0);
    inspect_mark_changed();  // a running tick
    inspect_draw();
    EXPECT_EQ(inspect_overlay.boxes[2].expanded, 1);
    EXPECT_EQ(inspect_overlay.boxes[1].expanded, 0);
    // The toggle clears the pending release.
    EXPECT_EQ(inspect_overlay.release_pending, 0);
    script_teardown();
}

// Of the four blocks, the Number, the inspect block and the named variable get labels; the
// negation block gets none. The test sets edit_level itself before rebuilding the labels.
TEST(ScriptLabel, LabelsOfTheLevelAndTheirSetters) {
    fixture_catalog();
    int level = fixture_type(8, 1, 8, BLOCK_KIND_LEVEL);
    fixture_place(level, SB_NUMBER_F, 0, 0, 0);
    fixture_number(level, 0, 0, 0, 2.5f);
    fixture_place(level, SB_EF_INSPECT_E, 0, 0, 2);
    fixture_place(level, SB_VAR_Fp, 4, 0, 0);
    fixture_text(level, 4, 0, 0, "speed");
    fixture_place(level, SB_F_NEG_F, 4, 0, 4);  // no label
    edit_level_id = (int16_t)level;
    edit_level = &block_types[level];
    scriptlabel_rebuild();
    ASSERT_EQ(script_label_count, 3);
    int number = scriptlabel_find(level, fixture_cell(level, 0, 0, 0));
    int inspect = scriptlabel_find(level, fixture_cell(level, 0, 0, 2));
    int var = scriptlabel_find(level, fixture_cell(level, 4, 0, 0));
    ASSERT_GE(number, 0);
    ASSERT_GE(inspect, 0);
    ASSERT_GE(var, 0);
    EXPECT_STREQ(script_labels[number].text, "2.5");
    EXPECT_STREQ(script_labels[var].text, "speed");
    // An inspect label starts hidden, with kind 0, until one of the setters gives it a value.
    EXPECT_EQ(script_labels[inspect].kind, 0);
    EXPECT_EQ(scriptlabel_find(level, fixture_cell(level, 4, 0, 4)), -1);

    const float q[4] = {0.70710677f, 0, 0, 0.70710677f};  // |2(yz - xw)| = 1: Y is 0
    // A rotation turns the label into kind 1 with three lines stored 16 characters apart, so text
    // + 16 is its second line.
    scriptlabel_set_rotation(inspect, q);
    EXPECT_EQ(script_labels[inspect].kind, 1);
    EXPECT_EQ(script_labels[inspect].line_count, 3);
    EXPECT_NEAR(atof(script_labels[inspect].text), 90, 0.05);
    EXPECT_STREQ(script_labels[inspect].text + 16, "0");
    // A non-zero truth such as 7 prints as True.
    scriptlabel_set_truth(inspect, 7);
    EXPECT_STREQ(script_labels[inspect].text, "True");
    // Object -1 stands for no object and prints as None.
    scriptlabel_set_object(inspect, -1);
    EXPECT_STREQ(script_labels[inspect].text, "None");
    scriptlabel_hide(inspect);
    EXPECT_EQ(script_labels[inspect].kind, 0);
}
