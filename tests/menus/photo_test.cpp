// Photo framing: entering from the camera corner, the zoom-in, the two-finger gesture, leaving,
// and taking the game's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/app.h"
#include "engine/audio_music.h"
#include "engine/button.h"
#include "engine/render/camera.h"
#include "engine/render/render_fixture.h"
#include "engine/render/thumb.h"
#include "engine/shell/ios.h"
#include "engine/util.h"
#include "menus/menu.h"
#include "menus/session.h"
#include "world/db.h"
#include "world/library.h"

namespace {

// Each test gets its own temporary documents folder, a reopened database and a library holding one
// created game, "Framed" by "Me". The screen is 320x480. The camera aims at (4,2,4) from distance
// 60, and the game is playing, unpaused, in photo mode at tick 1000.
class PhotoFraming : public ::testing::Test {
  protected:
    std::string docs;
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's path.
        char pattern[] = "/tmp/blorvex-photo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        docs = pattern;
        ios_set_documents_folder(docs.c_str());
        db_close();
        db_open();
        library_reset();
        thumb_init();
        selected_game = library_add_entry(GAME_KIND_CREATED, "00000000000000F1");
        snprintf(game_table[selected_game].title, 17, "Framed");
        snprintf(game_table[selected_game].author, 17, "Me");
        screen_width = 320;
        screen_height = 480;
        screen_aspect = 1.5f;
        camera_init();
        camera.target[0] = 4;
        camera.target[1] = 2;
        camera.target[2] = 4;
        camera.distance = camera.view_distance = 60;
        camera.zoom = 1;
        camera_update_vectors();
        photo_mode = 1;
        playing = 1;
        play_flags[PLAY_FLAG_PAUSED] = 0;
        level_finished = 0;
        app_state = 0;
        tick_count = 1000;
        lift_all();
    }
    void TearDown() override {
        photo_mode = 0;
        playing = 0;
        play_flags[PLAY_FLAG_PAUSED] = 0;
        app_state = 0;
        lift_all();
        game_count = 0;
        selected_game = -1;
        db_close();
        // The folder is removed with rm -rf, and a non-zero exit status fails the test.
        std::string command = "rm -rf '" + docs + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
    }
    void lift_all() {
        for (TouchSlot &t : touch_slots) t = {0, 0, 0, 0};
        touch_released = touch_down = 0;
    }
    // One framing tick with the first touch released at (x, y).
    void release_at(float x, float y) {
        tick_count++;
        // Both state fields are set to 3, the value the drag test's step uses for a lift.
        touch_slots[0] = {x, y, 3, 3};
        touch_x = x;
        touch_y = y;
        touch_released = 1;
        session_tick_camera_gesture();
        lift_all();
    }
    void idle_tick() {
        tick_count++;
        session_tick_camera_gesture();
    }
    void enter() {
        // Entering goes through session_update with a fresh touch (state 1), not through the
        // framing gesture tick.
        touch_slots[0] = {310, 10, 1, 1};  // the camera corner, top right
        session_update();
        lift_all();
    }
};

TEST_F(PhotoFraming, EnteringZoomsInAndTheTopLeftCornerGoesBack) {
    // audio_fade.step starts at 0, so its sign shows which way the fade runs.
    audio_fade.step = 0;
    enter();
    ASSERT_EQ(app_state, APP_STATE_PLAY_CAMERA);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 1);
    EXPECT_LT(audio_fade.step, 0) << "the level's sounds fade out while framing";
    // The ease runs over ticks 0..19 from entering; the first of them ran on entering.
    float expected = 60;
    // Each of the 20 ease ticks multiplies the distance by 1 - cos(t/20·π/2)·0.03. At t=0 that is
    // 0.97; at t=19 it is about 0.9977. The zoom-in steps shrink as the ease goes on.
    for (int t = 0; t < 20; t++) expected *= 1 - cosf(std::min(t / 20.0f, 1.0f) * 3.14159265f / 2) * 0.03f;
    EXPECT_LT(photo_framing_ease, 0.01f);
    EXPECT_LT(session_photo_ease(), 0.01f) << "the HUD's letterbox fades in with the zoom";
    // Running to tick 24 checks that the zoom stops after 20 steps; the distance still matches the
    // 20-step product.
    for (int t = 1; t < 25; t++) idle_tick();
    EXPECT_EQ(session_photo_ease(), 1);
    EXPECT_NEAR(camera.distance, expected, expected * 1e-4f);
    EXPECT_EQ(photo_framing_ease, 1);

    // Moving the target before leaving shows that going back restores the framing's starting
    // target of 4 and distance of 60.
    camera.target[0] = 9;
    release_at(10, 10);
    EXPECT_EQ(app_state, 0);
    EXPECT_EQ(play_flags[PLAY_FLAG_PAUSED], 0);
    EXPECT_GT(audio_fade.step, 0) << "and come back with play";
    EXPECT_EQ(camera.target[0], 4) << "the framing is undone";
    EXPECT_EQ(camera.distance, 60);
}

TEST_F(PhotoFraming, TwoFingersPanAndPinch) {
    enter();
    for (int t = 1; t < 21; t++) idle_tick();
    // The distance is reset to 60 after the zoom so the expected numbers below start from 60.
    camera.distance = camera.view_distance = 60;
    float right[3] = {camera.right[0], camera.right[1], camera.right[2]};
    float start[3] = {camera.target[0], camera.target[1], camera.target[2]};
    touch_slots[0] = {100, 200, 2, 2};
    touch_slots[1] = {200, 200, 2, 2};
    // The first tick with two fingers down only records the start.
    idle_tick();
    EXPECT_EQ(camera.target[0], start[0]) << "the gesture starts without a move";
    touch_slots[0] = {120, 200, 2, 2};  // both 10 to the right on average, 80 apart
    touch_slots[1] = {200, 200, 2, 2};
    idle_tick();
    // The pan scale is distance·0.2/width: 60·0.2/320 = 0.0375 per point. The 10-point move of the
    // midpoint shifts the target 0.375 against camera.right.
    float scale = 60 * 0.2f / 320;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(camera.target[i], start[i] - right[i] * 10 * scale, 1e-4f);
    // The fingers come 20 points closer (100 apart to 80). At (60-10)/145 ≈ 0.345 per point, the
    // distance grows to about 66.9.
    float speed = (60 - 10) / 145.0f;
    EXPECT_NEAR(camera.distance, 60 + 20 * speed, 1e-3f) << "fingers closer: further away";
    // With the second finger at phase 0 the gesture ends. The jump to new positions afterwards
    // then starts a fresh gesture with no move.
    touch_slots[1].phase = 0;
    idle_tick();
    touch_slots[0] = {10, 10, 2, 2};
    touch_slots[1] = {300, 400, 2, 2};
    idle_tick();
    EXPECT_NEAR(camera.distance, 60 + 20 * speed, 1e-3f) << "a new gesture starts from where it is";
}

// A drag of the view that ends in the top-left corner, slid there or moved there only on the tick
// it lifts, is the view's: the framing stays. A tap there still goes back.
TEST_F(PhotoFraming, AViewDragEndingInTheCornerIsNoTapOnIt) {
    enter();
    for (int t = 1; t < 25; t++) idle_tick();
    ASSERT_EQ(app_state, APP_STATE_PLAY_CAMERA);
    app_reset_touches();
    // The first finger as the tick reads it from its slot.
    auto step = [&](uint8_t raw, float x, float y) {
        touch_slots[0].raw = raw;
        touch_slots[0].x = x;
        touch_slots[0].y = y;
        app_read_touches();
        tick_count++;
        session_tick_camera_gesture();
    };
    // This is a drag from the centre that lifts in the corner.
    step(1, 160, 240);
    step(2, 100, 150);
    step(2, 40, 60);
    step(3, 10, 10);
    EXPECT_EQ(app_state, APP_STATE_PLAY_CAMERA) << "a drag ending in the corner left the framing";
    step(0, 10, 10);
    // The finger goes down at (18,18) and lifts at (4,4), which is 14·√2 ≈ 19.8 points.
    step(1, 18, 18);
    step(3, 4, 4);  // 19.8 points, moved on the lift alone
    EXPECT_EQ(app_state, APP_STATE_PLAY_CAMERA) << "a slide lifted in the corner left the framing";
    step(0, 10, 10);
    // Down and up at the same corner point count as a tap.
    step(1, 10, 10);
    step(3, 10, 10);
    EXPECT_EQ(app_state, 0) << "a tap on the corner goes back";
    app_reset_touches();
}

TEST_F(PhotoFraming, TheReleaseThatEnteredTakesNoPictureTheNextOneDoes) {
    RENDERER_REQUIRE();
    // Thumb slot 5 is tied to the game so the test can check that taking a picture drops it.
    thumb_cache[5].game = selected_game;
    game_table[selected_game].thumb_slot = 5;
    std::string file = std::string(library_game_path(GAME_KIND_CREATED, "00000000000000F1")) + ".webp";
    enter();
    // The release of the touch that entered takes no picture and stays in framing.
    release_at(310, 10);
    EXPECT_EQ(app_state, APP_STATE_PLAY_CAMERA);
    EXPECT_FALSE(util_file_exists(file.c_str()));

    // touched_button is cleared so the check at the end sees only the value the picture path sets.
    touched_button = -1;
    release_at(310, 10);
    ASSERT_TRUE(util_file_exists(file.c_str()));
    char title[17], author[17];
    // The written file carries a trailer with the game's title and author.
    ASSERT_EQ(thumb_read_trailer(file.c_str(), title, author), 1);
    EXPECT_STREQ(title, "Framed");
    EXPECT_STREQ(author, "Me");
    size_t length = 0;
    uint8_t *data = util_read_file(file.c_str(), &length);
    ThumbTrailer t;
    ASSERT_EQ(thumb_parse_trailer(data, length, &t), 1);
    // The image part, up to the trailer's image_length, must decode.
    uint8_t *pixels = thumb_decode_image(data, t.image_length);
    EXPECT_NE(pixels, nullptr) << "a 256 square";
    free(pixels);
    free(data);
    EXPECT_EQ(game_table[selected_game].thumb_slot, THUMB_NONE) << "the cached picture is dropped";
    EXPECT_EQ(touched_button, 275) << "leaves as the play menu's Menu button does";
}

}  // namespace
