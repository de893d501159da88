// The swipe sensor, Menu Item, and the voice blocks Volume/Pitch and Sound Stop.
#include "blocks_fixture.h"

#include "engine/levelview.h"
#include "runtime/script/shop.h"

static const float UNWIRED = 1e30f;

// A swipe fires Swiped, which counts into "n" and stores the Direction in "d"; "e" reads the
// Direction every tick from outside the chain.
TEST_F(BlocksTest, ASwipeFiresWithItsDirectionOnTheGround) {
    auto swipe = put(SB_E_SWIPE_EVE), inc = put(SB_EFp_INC_VAR_E), n = named(SB_VAR_Fp, "n");
    auto d = named(SB_EV_SET_VAR_E, "d"), e = named(SB_EV_SET_VAR_E, "e");
    wire(swipe, 1, inc, 0);
    wire(n, 0, inc, 1);
    wire(inc, 2, d, 0);
    wire(swipe, 2, d, 1);
    wire(swipe, 2, e, 1);
    play();
    auto vector_var = [](const char *name) {
        int v = variable_named(name, WIRE_TYPE_VECTOR);
        const float *f = v >= 0 && script_variables[v].capacity > 0 ? (const float *)script_variables[v].list : nullptr;
        return f ? std::vector<float>(f, f + 3) : std::vector<float>();
    };
    swipe_pending = 0;
    script_run(0);
    EXPECT_EQ(fixture_number_var("n"), 0) << "no swipe this tick";

    swipe_pending = 1;
    swipe_direction[0] = 0.6f, swipe_direction[1] = 0.5f, swipe_direction[2] = -0.8f;
    script_run(0);
    EXPECT_EQ(fixture_number_var("n"), 1);
    EXPECT_EQ(vector_var("d"), std::vector<float>({0.6f, 0, -0.8f})) << "on the ground: no y";
    script_run(0);
    EXPECT_EQ(fixture_number_var("n"), 2) << "the block leaves the swipe for the tick to clear";

    swipe_pending = 0;
    swipe_direction[0] = 0, swipe_direction[2] = 1;
    script_run(0);
    EXPECT_EQ(fixture_number_var("n"), 2);
    EXPECT_EQ(vector_var("e"), std::vector<float>({0.6f, 0, -0.8f})) << "the last swipe's direction stays";

    // A level that is ending takes no more swipes.
    swipe_pending = 1;
    pending_end = 1;
    script_run(0);
    EXPECT_EQ(fixture_number_var("n"), 2);
    EXPECT_EQ(vector_var("d"), std::vector<float>({0.6f, 0, -0.8f}));
    pending_end = SESSION_NO_END;
    swipe_pending = 0;
    swipe_direction[2] = 0;
}

// Menu Item adds a shop item of its name, count limit and price rule, bought into the number its
// Variable points at, shown with its Picture; without them a heading. A full shop halts.
TEST_F(BlocksTest, AMenuItemAddsItsShopItem) {
    struct Case {
        bool variable, list, picture;
        int want_element;
    } cases[] = {{true, false, true, 0}, {true, true, false, 2}, {false, false, false, -1}};
    for (const Case &c : cases) {
        SetUp();
        auto start = put(SB_ET_IF_EEE), item = named(SB_EFpO_MENU_ITEM_E, "Speed");
        byte(item, 1, 5);  // at most 5
        byte(item, 2, 1);  // price rule 1
        wire(start, 4, item, 0);
        if (c.variable) {
            auto var = named(SB_VAR_Fp, "speed");
            if (c.list) {
                auto element = put(SB_FpF_LIST_ELEMENT_Fp);
                wire(var, 0, element, 0);
                wire(number(2), 0, element, 1);
                wire(element, 2, item, 1);
            } else {
                wire(var, 0, item, 1);
            }
        }
        if (c.picture) wire(named(SB_VAR_Op, "pic"), 0, item, 2);
        solid(30, 20);
        play();
        int o = object_at(30, 20);
        if (c.picture) set_object_var("pic", o);
        int speed = variable_named("speed", WIRE_TYPE_NUMBER);
        if (c.variable) {
            ASSERT_GE(speed, 0);
            ASSERT_EQ(script_list_reserve(speed, 2), 1);
            script_set_number(speed, c.want_element, 3);
        }
        shop_clear();
        script_run(0);
        ASSERT_EQ(shop_count, 1);
        const ShopItem &s = shop_items[0];
        EXPECT_STREQ(s.label, "Speed");
        EXPECT_EQ(s.max_count, 5);
        EXPECT_EQ(s.price_rule, 1);
        EXPECT_EQ(s.variable, c.variable ? speed : -1);
        EXPECT_EQ(s.element, c.want_element);
        EXPECT_EQ(s.picture, c.picture ? o : -1);
        EXPECT_EQ(s.bought, c.variable ? 3 : 0) << "the count already bought is the variable's";
        EXPECT_EQ(shop_item_is_heading(0), !c.variable);
        TearDown();
    }
    // A shop with no room: "Too many menu items!", silent in a screenshot run; the scripts halt.
    for (int shot : {0, 1}) {
        SetUp();
        auto start = put(SB_ET_IF_EEE), item = named(SB_EFpO_MENU_ITEM_E, "More");
        wire(start, 4, item, 0);
        play();
        screenshot_run = (uint8_t)shot;
        shop_count = SHOP_CAPACITY;
        script_run(0);
        EXPECT_TRUE(script_halted.load()) << shot;
        EXPECT_EQ(msgbox_type.load(), shot ? 0 : 6);
        if (!shot) EXPECT_STREQ(msgbox_text, "Too many menu items!");
        screenshot_run = 0;
        shop_clear();
        TearDown();
    }
}

struct VoiceCommand {
    int code, voice;
    float value;
    bool operator==(const VoiceCommand &o) const { return code == o.code && voice == o.voice && value == o.value; }
};
static std::ostream &operator<<(std::ostream &s, const VoiceCommand &c) {
    return s << "{" << c.code << ", voice " << c.voice << ", " << c.value << "}";
}

// What the voice blocks queued for the mixer since the last mix.
static std::vector<VoiceCommand> voice_commands() {
    std::vector<VoiceCommand> out;
    for (int i = 0; i < audio_command_count; i++) {
        const AudioCommand &c = audio_command_queue[i];
        if (c.code == AUDIO_STOP || c.code == AUDIO_SET_VOLUME || c.code == AUDIO_SET_PITCH)
            out.push_back({c.code, c.voice, c.code == AUDIO_STOP ? 0 : c.value});
    }
    return out;
}

// Volume/Pitch on a channel: the channel truncated toward zero, values clamped (volume to 0..1,
// pitch to 0.001..4); a channel outside 0..15, an unwired channel and a screenshot run do nothing.
// Voices above 9 reach the mixer, which has none of them.
TEST_F(BlocksTest, VolumeAndPitchReachTheirVoiceWithinBounds) {
    struct Case {
        float channel, volume, pitch;
        std::vector<VoiceCommand> want;
    } cases[] = {
        {3, 0.5f, 2, {{AUDIO_SET_VOLUME, 3, 0.5f}, {AUDIO_SET_PITCH, 3, 2}}},
        {3.9f, 2, 10, {{AUDIO_SET_VOLUME, 3, 1}, {AUDIO_SET_PITCH, 3, 4}}},
        {2, -1, 0, {{AUDIO_SET_VOLUME, 2, 0}, {AUDIO_SET_PITCH, 2, 0.001f}}},
        {-0.5f, 0.25f, 1, {{AUDIO_SET_VOLUME, 0, 0.25f}, {AUDIO_SET_PITCH, 0, 1}}},
        {5, UNWIRED, 0.5f, {{AUDIO_SET_PITCH, 5, 0.5f}}},
        {5, 0.75f, UNWIRED, {{AUDIO_SET_VOLUME, 5, 0.75f}}},
        {-1, 0.5f, 1, {}},
        {16, 0.5f, 1, {}},
        {12, 0.5f, 1, {}},
        {UNWIRED, 0.5f, 1, {}},
    };
    audio_probe_start();
    for (const Case &c : cases) {
        for (int shot : {0, 1}) {
            SetUp();
            auto start = put(SB_ET_IF_EEE), block = put(SB_EFFF_VOLUME_PITCH_E);
            wire(start, 4, block, 0);
            const float values[3] = {c.channel, c.volume, c.pitch};
            for (int k = 0; k < 3; k++)
                if (values[k] != UNWIRED) wire(number(values[k]), 0, block, 1 + k);
            play();
            screenshot_run = (uint8_t)shot;
            audio_probe_mix();
            script_run(0);
            EXPECT_EQ(voice_commands(), shot ? std::vector<VoiceCommand>() : c.want)
                << "channel " << c.channel << " volume " << c.volume << " pitch " << c.pitch << (shot ? " screenshot" : "");
            EXPECT_FALSE(script_halted.load());
            screenshot_run = 0;
            TearDown();
        }
    }
    audio_probe_stop();
}

// Sound Stop ends the voice its channel names: a looping sound the script started stops.
TEST_F(BlocksTest, SoundStopEndsTheVoiceOfItsChannel) {
    struct Case {
        float channel;
        int want_voice;  // -1: nothing is stopped
    } cases[] = {{4, 4}, {4.7f, 4}, {-0.5f, 0}, {-1, -1}, {16, -1}, {UNWIRED, -1}};
    audio_probe_start();
    for (const Case &c : cases) {
        for (int shot : {0, 1}) {
            SetUp();
            auto start = put(SB_ET_IF_EEE), stop = put(SB_EF_SFX_STOP_E);
            wire(start, 4, stop, 0);
            if (c.channel != UNWIRED) wire(number(c.channel), 0, stop, 1);
            play();
            screenshot_run = (uint8_t)shot;
            audio_probe_mix();
            script_run(0);
            std::vector<VoiceCommand> want;
            if (c.want_voice >= 0 && !shot) want.push_back({AUDIO_STOP, c.want_voice, 0});
            EXPECT_EQ(voice_commands(), want) << "channel " << c.channel << (shot ? " screenshot" : "");
            screenshot_run = 0;
            TearDown();
        }
    }

    // A looping sound played while "on" holds, its channel stopped once "on" is false.
    SetUp();
    auto iff = put(SB_ET_IF_EEE), on = named(SB_VAR_Tp, "on"), play_block = put(SB_EFF_SFX_PLAY_FE);
    auto keep = named(SB_EF_SET_VAR_E, "ch"), stop = put(SB_EF_SFX_STOP_E), ch = named(SB_VAR_Fp, "ch");
    byte(play_block, 0, 1);  // looping
    wire(on, 0, iff, 1);
    wire(iff, 2, play_block, 0);
    wire(play_block, 4, keep, 0);
    wire(play_block, 3, keep, 1);
    wire(iff, 3, stop, 0);
    wire(ch, 0, stop, 1);
    play();
    int flag = variable_named("on", WIRE_TYPE_TRUTH);
    ASSERT_GE(flag, 0);
    ASSERT_EQ(script_list_reserve(flag, 0), 1);
    ((uint8_t *)script_variables[flag].list)[0] = 1;
    audio_probe_mix();
    script_run(0);
    audio_probe_mix();
    int voice = (int)fixture_number_var("ch");
    ASSERT_GE(voice, 0);
    ASSERT_LT(voice, AUDIO_VOICES);
    EXPECT_EQ(audio_voices[voice].state.load(), 3) << "looping";
    ((uint8_t *)script_variables[flag].list)[0] = 0;
    script_run(0);
    audio_probe_mix();
    EXPECT_EQ(audio_voices[voice].state.load(), 0) << "stopped";
    TearDown();
    audio_probe_stop();
}
