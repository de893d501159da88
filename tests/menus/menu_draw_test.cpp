// The menu frame's layers in pixels: the capture for the blurred backdrop (with_ui 0) leaves out
// the bands and the dialogs that the normal frame draws; a game's tile and box while its picture
// is still missing; the labels lying on a box read against what lies under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <lodepng.h>
#include <vector>

#include "../engine/render/scene_fixture.h"
#include "golden_picture.h"
#include "layout_check.h"
#include "engine/app.h"
#include "engine/app_tick.h"
#include "engine/button.h"
#include "engine/render/blockmesh.h"
#include "engine/render/camera.h"
#include "engine/render/confetti.h"
#include "engine/render/font.h"
#include "engine/render/frame.h"
#include "engine/render/layout.h"
#include "engine/render/palette.h"
#include "engine/render/shading.h"
#include "engine/render/thumb.h"
#include "engine/msgbox.h"
#include "engine/scroll.h"
#include "engine/shell/ios.h"
#include "engine/tween.h"
#include "menus/menu.h"
#include "menus/quest.h"
#include "online/firebase.h"
#include "world/block.h"
#include "world/catalog.h"
#include "world/db.h"
#include "world/library.h"
#include "temp_folder.h"
#include "world/world_fixture.h"

namespace {

const int W = 320, H = 480;

class MenuDraw : public ::testing::Test {
  protected:
    gl_fixture::Target *target = nullptr;
    void SetUp() override {
        ASSERT_TRUE(scene_gl_start()) << "no headless GL context";
        const std::string &documents = temp_folder_fresh_for_program("menudraw");
        ASSERT_FALSE(documents.empty());
        ios_set_documents_folder(documents.c_str());
        db_open();
        library_reset();
        msgbox_reset();
        tween_reset_all();
        scroll_reset_all();
        overlay_init();
        button_init();
        scene_set_screen(W, H);
        ui_layout.large_screen = 0;
        ui_layout.margin_left = ui_layout.margin_right = ui_layout.margin_top = ui_layout.margin_bottom = 0;
        app_state = APP_STATE_MENU;
        menu_init();
        current_tab = MENU_TAB_ARCADE;
        menu_on_resize();
        menu_build_pages();
        menu_update_layout();
        button_animate();
        render_update_menu_matrices();
        target = new gl_fixture::Target(W, H);
    }
    void TearDown() override {
        delete target;
        current_tab = 0;
        db_close();
    }
    std::vector<uint8_t> frame(int with_ui) {
        target->clear(0, 0, 0, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        menu_draw(with_ui);
        glFinish();
        return target->read();
    }
    // The whole frame, scene included, as the app draws it.
    std::vector<uint8_t> render() {
        render_update_menu_matrices();
        target->bind();
        render_reset_batches();
        render_frame();
        glFinish();
        return target->read();
    }
    // The page's buttons drawn in the content band, and what the layout lists of them.
    bool band_layout(float top, float bottom, layout_check::Dump *d) {
        target->clear(0, 0, 0, 1);
        glDisable(GL_DEPTH_TEST);
        render_reset_batches();
        button_set_band(top, bottom);
        layout_start();
        button_draw_group(0);
        std::string json = layout_json(W, H, app_state);
        layout_stop();
        button_clear_band();
        glEnable(GL_DEPTH_TEST);
        std::string error;
        bool parsed = layout_check::parse(json, "profile", d, &error);
        EXPECT_TRUE(parsed) << error;
        return parsed;
    }
    static int diff(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int x, int y) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, abs(a[(y * W + x) * 4 + c] - b[(y * W + x) * 4 + c]));
        return worst;
    }
};

TEST_F(MenuDraw, WithoutTheInterfaceNeitherBandsNorDialogsAreDrawn) {
    current_tab = MENU_TAB_YOU;
    menu_build_pages();
    menu_update_layout();
    for (int i = 0; i < 30; i++) button_animate();
    std::vector<uint8_t> plain = frame(0);
    menu_on_back();  // the You tab with nothing open asks to exit
    ASSERT_EQ(app_state, APP_STATE_EXIT_CONFIRM);
    for (int i = 0; i < 30; i++) button_animate();
    const float *r = buttons[MB_DIALOG_TEXT].screen_rect;
    int dx = (int)((r[0] + r[2]) / 2), dy = (int)((r[1] + r[3]) / 2);
    ASSERT_GT(dx, 0);
    std::vector<uint8_t> capture = frame(0);
    std::vector<uint8_t> full = frame(1);
    EXPECT_LE(diff(capture, plain, dx, dy), 2) << "the dialog is left out";
    EXPECT_GT(diff(full, plain, dx, dy), 20) << "the dialog is drawn";
    // The top band shades the top edge of the screen.
    EXPECT_LE(diff(capture, plain, W / 2, 1), 2);
    EXPECT_GT(diff(full, capture, W / 2, 1), 10);
}

// The ground is laid by the clear and drawn only where a shadow may fall or something lies under
// it: an object sunk below the ground, which the scene pass does draw, leaves the frame as it is
// without the object, on the plain Arcade ground and on the You tab's banded one.
TEST_F(MenuDraw, WhatLiesUnderTheGroundStaysHidden) {
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    confetti_stop();  // a frame moves it on: the three pictures must see the same
    world_clear_registry();  // what an earlier test built is freed, not dropped
    catalog_build();
    menu_load_scene();
    int slot = menu_objects[4].mesh_slot;  // a box's lid
    const Mesh *m = &menu_object_meshes[slot];
    ASSERT_GT(m->lit_count, 0);
    ASSERT_NE(m->depth_copy, nullptr);
    ObjectInstance *o = nullptr;
    // The lowest and highest world height of the object's geometry.
    auto heights = [&](float out[2]) {
        render_update_menu_matrices();
        out[0] = 1e9f, out[1] = -1e9f;
        for (int v = 0; v < m->depth_count; v++) {
            const float *p = &m->depth_copy[v * 3];
            const float *mm = o->matrices[0];
            float y = mm[1] * p[0] + mm[5] * p[1] + mm[9] * p[2] + mm[13];
            out[0] = std::min(out[0], y), out[1] = std::max(out[1], y);
        }
    };
    for (int tab : {MENU_TAB_ARCADE, MENU_TAB_YOU}) {
        current_tab = tab;
        menu_build_pages();
        menu_update_layout();
        for (int i = 0; i < 30; i++) button_animate();
        int n = menu_new_scene_object();  // after the tab's own objects
        ASSERT_GE(n, 0);
        o = &menu_objects[n];
        o->mesh_slot = (int16_t)slot;
        render_update_menu_matrices();
        // Its top half a unit under a ground point in the upper part of the screen, moved along
        // the view so that it stays behind that point.
        const float *f = menu_camera.forward;
        float g[3], y[2];
        menu_unproject_ground(0, 0.4f, g);
        memcpy(o->position, g, sizeof g);
        o->role = OBJECT_ROLE_LEVEL;
        heights(y);
        for (int a = 0; a < 3; a++) o->position[a] += f[a] * (-0.5f - y[1]) / f[1];
        heights(y);
        ASSERT_NEAR(y[1], -0.5f, 1e-3f);
        std::vector<uint8_t> sunk = render();
        // The scene pass alone shows it, inside a box of the screen.
        target->clear(0, 0, 0, 1);
        render_begin_lit(menu_camera.light_dir, 1e9f, 1e9f);
        render_draw_mesh_matrices(m, o->matrices[0], o->matrices[1], o->matrices[3]);
        render_end_lit();
        glFinish();
        std::vector<uint8_t> alone = target->read();
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        for (int py = 0; py < H; py++)
            for (int px = 0; px < W; px++) {
                const uint8_t *q = &alone[((size_t)py * W + px) * 4];
                if (!(q[0] | q[1] | q[2])) continue;
                x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
        ASSERT_GT((x1 - x0) * (y1 - y0), 200) << "tab " << tab << ": the object is in view";
        o->role = 0;
        std::vector<uint8_t> without = render();
        // Raised onto the ground it shows.
        memcpy(o->position, g, sizeof g);
        o->role = OBJECT_ROLE_LEVEL;
        heights(y);
        o->position[1] -= y[0];
        std::vector<uint8_t> raised = render();
        o->role = 0;
        int worst = 0, shown = 0;
        for (int py = std::max(0, y0 - 8); py <= std::min(H - 1, y1 + 8); py++)
            for (int px = std::max(0, x0 - 8); px <= std::min(W - 1, x1 + 8); px++) {
                worst = std::max(worst, diff(sunk, without, px, py));
                shown += diff(raised, without, px, py) > 20;
            }
        EXPECT_LE(worst, 2) << "tab " << tab;
        EXPECT_GT(shown, 200) << "tab " << tab;
    }
}

// Ground cells are drawn with the shadow taps only where a caster's outline in the shadow map
// can reach them: the frame is the one where every cell is drawn so, on each tab, with shadows
// of lids floating about the view.
TEST_F(MenuDraw, EveryShadowFallsWhereTheGroundIsDrawnLit) {
    ios_set_bundle_folder(BLORVEX_BUILD_DIR "/assets");
    confetti_stop();
    world_clear_registry();  // what an earlier test built is freed, not dropped
    catalog_build();
    menu_load_scene();
    int slot = menu_objects[4].mesh_slot;  // a box's lid
    for (int tab : {MENU_TAB_ARCADE, MENU_TAB_YOU, MENU_TAB_BATTLE, MENU_TAB_QUEST}) {
        current_tab = tab;
        menu_build_pages();
        menu_update_layout();
        for (int i = 0; i < 30; i++) button_animate();
        menu_set_tab_camera();
        camera_update_fov();  // the shadow map's extent follows the view's
        render_update_menu_matrices();
        // Lids floating over the ground, turned this way and that, in the middle and at the edges.
        const float spots[5][3] = {{0, 0.4f, 0}, {-0.8f, 0.6f, 30}, {0.7f, -0.2f, 75}, {-0.3f, -0.6f, 140}, {0.9f, 0.9f, 200}};
        std::vector<int> added;
        for (const auto &spot : spots) {
            int n = menu_new_scene_object();
            ASSERT_GE(n, 0);
            ObjectInstance *o = &menu_objects[n];
            o->mesh_slot = (int16_t)slot;
            o->role = OBJECT_ROLE_LEVEL;
            o->casts_shadow = 1;
            menu_unproject_ground(spot[0], spot[1], o->position);
            o->position[1] += 1.5f;  // clear of the ground, so that no face meets it
            float a = spot[2] * 3.14159265f / 360;
            o->rotation[0] = 0, o->rotation[1] = sinf(a), o->rotation[2] = 0, o->rotation[3] = cosf(a);
            added.push_back(n);
        }
        std::vector<uint8_t> culled = render();
        menu_ground_lit_everywhere = 1;
        std::vector<uint8_t> everywhere = render();
        menu_ground_lit_everywhere = 0;
        for (int n : added) menu_objects[n].casts_shadow = 0;
        std::vector<uint8_t> unshadowed = render();
        for (int n : added) menu_objects[n].role = 0;
        int worst = 0, shadowed = 0;
        for (int py = 0; py < H; py++)
            for (int px = 0; px < W; px++) {
                worst = std::max(worst, diff(culled, everywhere, px, py));
                shadowed += diff(everywhere, unshadowed, px, py) > 8;
            }
        EXPECT_EQ(worst, 0) << "tab " << tab;
        EXPECT_GT(shadowed, 500) << "tab " << tab << ": shadows are in view";
    }
}

// The progress summary's column frames (behind the rows, by their depth) leave the rows they
// hold in sight: the rows are drawn over the frame, whatever their ids.
TEST_F(MenuDraw, TheProgressColumnFramesLieBehindTheirRows) {
    current_tab = MENU_TAB_YOU;
    crowns = 50;
    quest_fraction = 0.4f;
    for (int id = 1; id < BUTTON_FIRST_GAME; id++) buttons[id].state = 0;
    float y = 40;
    quest_layout_summary(&y, W - 20.0f);
    static float origin[2] = {W / 2.0f, 0};  // the summary alone, at the top of the screen
    for (int id = 1; id < BUTTON_FIRST_GAME; id++)
        if (buttons[id].state) buttons[id].anchor = origin;
    auto draw = [&]() {
        for (int i = 0; i < 40; i++) button_animate();
        target->clear(0, 0, 0, 1);
        glDisable(GL_DEPTH_TEST);  // as in the menu's frame
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        render_reset_batches();
        button_draw_group(0);
        glEnable(GL_DEPTH_TEST);
        glFinish();
        return target->read();
    };
    std::vector<uint8_t> all = draw();
    // The frames alone.
    const int rows[] = {78, 82, 69, 83, 70, 92, 84, 71, 85, 72};
    uint8_t states[sizeof rows / sizeof rows[0]];
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        states[i] = buttons[rows[i]].state, buttons[rows[i]].state = 0;
    std::vector<uint8_t> frames = draw();
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) buttons[rows[i]].state = states[i];
    for (int id : {69, 70, 71, 72}) {
        const float *r = buttons[id].screen_rect;
        ASSERT_GT(r[2] - r[0], 10) << id;
        int shown = 0;
        for (int py = (int)r[1] + 2; py < (int)r[3] - 2; py++)
            for (int px = (int)r[0] + 2; px < (int)r[2] - 2; px++) shown += diff(all, frames, px, py) > 30;
        EXPECT_GT(shown, (r[2] - r[0] - 4) * (r[3] - r[1] - 4) / 2) << "bar " << id << " shows over its column's frame";
    }
}

// Before the player is signed in, the Profile page's nickname field and "Set Your Nickname" wait
// to become active. Scrolled half under the tab bar each fades there as one, as the buttons around
// it do, instead of keeping its body whole while its label washes out on it.
TEST_F(MenuDraw, TheNicknameButtonsWaitingForTheSignInFadeAsOneAtTheTabBar) {
    sign_in_kind = 0;
    current_tab = MENU_TAB_YOU;
    menu_build_pages();
    float top, bottom;
    menu_content_band(&top, &bottom);
    int column = tab_scroll_views[MENU_TAB_YOU];
    for (int id : {MB_NICKNAME_FIELD, MB_NICKNAME_SET}) {
        // The column scrolled until the button's foot lies half the fade's length under the band.
        bool placed = false;
        float lo = scroll_get_min(column), hi = scroll_get_max(column);
        for (int i = 0; i <= 2000 && !placed; i++) {
            float v = lo + (hi - lo) * i / 2000;
            scroll_set_value(column, 0, v);
            tab_scroll_values[MENU_TAB_YOU] = v;
            menu_update_layout();
            button_animate();
            float foot = buttons[id].screen_rect[3];
            placed = buttons[id].state == 1 && foot > bottom - 5 && foot < bottom - 3;
        }
        ASSERT_TRUE(placed) << id;
        layout_check::Dump d;
        ASSERT_TRUE(band_layout(top, bottom, &d));
        const char *label = buttons[id].label;
        const layout_check::Element *body = nullptr, *ink = nullptr;
        for (const layout_check::Element &e : d.elements) {
            if (e.text != label) continue;
            if (e.kind == "button") body = &e;
            if (e.kind == "text") ink = &e;
        }
        ASSERT_TRUE(body && ink) << label;
        EXPECT_GT(body->colour[3], 0.1f) << label;
        EXPECT_LT(body->colour[3], 0.9f) << label << " keeps its body at the bar";
        EXPECT_NEAR(ink->colour[3], body->colour[3], 0.01f) << label;
    }
    sign_in_kind = 0;
}

// Before the sign-in "Set Your Nickname" and its field take no tap, and are drawn inert so: washed
// and marked so in the layout, where they stood in their live colours. Signed in they are live.
TEST_F(MenuDraw, TheNicknameButtonsLookInertUntilTheSignIn) {
    current_tab = MENU_TAB_YOU;
    int column = tab_scroll_views[MENU_TAB_YOU];
    float top, bottom;
    for (int kind : {0, 2}) {
        sign_in_kind = kind;
        menu_build_pages();
        menu_content_band(&top, &bottom);
        // The column scrolled until "Set Your Nickname" stands whole in the band, well off its edges.
        bool placed = false;
        float lo = scroll_get_min(column), hi = scroll_get_max(column);
        for (int i = 0; i <= 200 && !placed; i++) {
            float v = lo + (hi - lo) * i / 200;
            scroll_set_value(column, 0, v);
            tab_scroll_values[MENU_TAB_YOU] = v;
            menu_update_layout();
            button_animate();
            const float *r = buttons[MB_NICKNAME_SET].screen_rect;
            placed = r[1] > top + 40 && r[3] < bottom - 40 && buttons[MB_NICKNAME_FIELD].screen_rect[1] > top + 40;
        }
        ASSERT_TRUE(placed) << kind;
        for (int i = 0; i < 60; i++) button_animate();
        layout_check::Dump d;
        ASSERT_TRUE(band_layout(top, bottom, &d));
        for (int id : {MB_NICKNAME_FIELD, MB_NICKNAME_SET}) {
            const layout_check::Element *body = nullptr;
            for (const layout_check::Element &e : d.elements)
                if (e.kind == "button" && e.text == buttons[id].label) body = &e;
            ASSERT_TRUE(body) << buttons[id].label;
            EXPECT_EQ(body->inert, kind == 0) << buttons[id].label << " signed in as " << kind;
            // A finger on it presses it only once signed in.
            const float *r = buttons[id].screen_rect;
            touch_x = (r[0] + r[2]) / 2, touch_y = (r[1] + r[3]) / 2;
            touch_down = 1, touch_moved = 0, touch_released = 0;
            button_handle_touch();
            EXPECT_EQ(touched_button, kind == 0 ? 0 : id) << buttons[id].label << " signed in as " << kind;
            touch_down = 0;
            button_handle_touch();
            touched_button = -1;
        }
    }
    sign_in_kind = 0;
    menu_build_pages();
}

// A game's picture, arrived in the thumbnail cache's first slot: one pixel of one colour. The
// caller keeps the slot as it was and puts it back, and deletes the texture.
static GLuint show_one_colour_picture(int game, const uint8_t rgba[4]) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    thumb_cache[0].texture = texture;
    thumb_cache[0].game = game;
    game_table[game].thumb_slot = 0;
    return texture;
}

// A game whose picture has not arrived: its tile shows the atlas's placeholder picture and its box
// lid a white spinner that turns, seen at every turn; once the picture is cached the tile shows it
// and the spinner is gone.
TEST_F(MenuDraw, AGameWithoutItsPictureShowsThePlaceholderAndASpinner) {
    std::vector<uint8_t> atlas;
    unsigned aw = 0, ah = 0;
    ASSERT_EQ(lodepng::decode(atlas, aw, ah, BLORVEX_BUILD_DIR "/assets/atlas.png"), 0u);
    int g = library_add_entry(3, "00000000000000C1");
    ASSERT_GE(g, 0);
    GameEntry *e = &game_table[g];
    e->thumb_slot = -1;
    e->on_screen = 1;
    e->tab = MENU_TAB_ARCADE;
    e->title[0] = e->author[0] = e->badge_text[0] = 0;  // only the spinner on the lid
    int box = menu_new_scene_object(), lid = menu_new_scene_object();
    ASSERT_GE(lid, 0);
    e->scene_objects[0] = (int16_t)box, e->scene_objects[1] = (int16_t)lid;
    float tile[3];
    const float upright[4] = {0, 0, 0, 1};
    memcpy(tile, menu_camera.target, sizeof tile);
    tile[0] -= 5;
    for (int k = 0; k < 3; k++) menu_objects[lid].position[k] = menu_camera.target[k] + (k == 0 ? 5 : 0);
    auto draw = [&]() {
        target->clear(0.55f, 0.75f, 0.95f, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);  // as in the menu's frame
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        render_reset_batches();
        menu_draw_tile_picture(g, -1, tile, upright, 1);
        menu_draw_tile_body(g, -1, tile, upright, 1);
        glEnable(GL_BLEND);
        render_flush_textured(menu_view_projection);
        menu_draw_box_labels();
        glFinish();
        return target->read();
    };
    auto at = [](const std::vector<uint8_t> &p, const float world[3]) {
        float s[2];
        menu_project(world, s);
        int x = (int)s[0], y = (int)s[1];
        return &p[((size_t)y * W + x) * 4];
    };
    // Spinner pixels (whiter than the sky) within a box around the spinner's centre.
    float spinner[3] = {menu_objects[lid].position[0] + 0.25f, menu_objects[lid].position[1] + 0.51f,
                        menu_objects[lid].position[2]};
    auto spinner_pixels = [&](const std::vector<uint8_t> &p) {
        float s[2];
        menu_project(spinner, s);
        int n = 0;
        for (int y = (int)s[1] - 16; y <= (int)s[1] + 16; y++)
            for (int x = (int)s[0] - 16; x <= (int)s[0] + 16; x++) {
                const uint8_t *q = &p[((size_t)y * W + x) * 4];
                n += q[0] > 175 && q[1] > 210;
            }
        return n;
    };

    tick_count = 0;
    std::vector<uint8_t> first = draw();
    // Texel centres of the placeholder picture, 48 x 48 at (1736, 1928) of the atlas, and where they
    // land on the square (its u runs along x, its v against z).
    for (int j : {6, 20, 30, 41})
        for (int i : {5, 17, 34, 44}) {
            float u = (i + 0.5f) / 48, v = (j + 0.5f) / 48;
            float p[3] = {tile[0] - 1.5f + 4 * u, tile[1] + 0.385f, tile[2] + 3.505f - 4 * v};
            const uint8_t *drawn = at(first, p), *texel = &atlas[((size_t)(1928 + j) * aw + 1736 + i) * 4];
            ASSERT_EQ(texel[3], 255) << "the placeholder picture is opaque";
            for (int c = 0; c < 3; c++) EXPECT_NEAR(drawn[c], texel[c], 12) << "texel " << i << ", " << j;
        }
    // The band with the tile and the box's spinner, kept as a golden picture.
    float tile_at[2], spinner_at[2];
    menu_project(tile, tile_at);
    menu_project(spinner, spinner_at);
    ASSERT_GT(tile_at[1], 60);
    ASSERT_LT(tile_at[1], H - 60);
    EXPECT_NEAR(spinner_at[1], tile_at[1], 30);
    const int top = (int)tile_at[1] - 70, rows = 100;
    std::vector<uint8_t> band(first.begin() + (size_t)top * W * 4, first.begin() + (size_t)(top + rows) * W * 4);
    expect_golden_picture(band, W, rows, "menus/golden", "tile_without_picture.png");

    int turned = 0;
    for (int t : {0, 40, 79, 118, 157, 236}) {  // a quarter turn takes about 79 ticks
        tick_count = t;
        std::vector<uint8_t> p = draw();
        EXPECT_GT(spinner_pixels(p), 25) << "tick " << t;
        turned += p != first;
    }
    EXPECT_GE(turned, 4) << "the spinner turns";

    // The picture has arrived: the tile shows it, the lid no spinner.
    const uint8_t red[4] = {230, 20, 20, 255};
    ThumbSlot saved = thumb_cache[0];
    GLuint texture = show_one_colour_picture(g, red);
    tick_count = 0;
    std::vector<uint8_t> cached = draw();
    thumb_cache[0] = saved;
    glDeleteTextures(1, &texture);
    float middle[3] = {tile[0] + 0.5f, tile[1] + 0.385f, tile[2] + 1.505f};
    const uint8_t *m = at(cached, middle);
    EXPECT_NEAR(m[0], 230, 12);
    EXPECT_NEAR(m[1], 20, 12);
    EXPECT_EQ(spinner_pixels(cached), 0);
}

// The labels lying on a box lid (title white, author light grey, badge in its family's colour) read
// against what the frame shows under them, on the lightest picture a game can have: in each
// label's box on the screen the commonest colour (the ground the letters stand on) stands apart
// from the ink. Each badge colour a game can carry is drawn.
TEST_F(MenuDraw, TheLabelsOnABoxReadOnAWhitePicture) {
    font_init();
    menu_set_tab_camera();
    render_update_menu_matrices();
    int g = library_add_entry(3, "00000000000000C2");
    ASSERT_GE(g, 0);
    GameEntry *e = &game_table[g];
    e->on_screen = 1;
    e->tab = MENU_TAB_ARCADE;
    snprintf(e->title, sizeof e->title, "Tilly Towers");
    snprintf(e->author, sizeof e->author, "Tilly");
    int box = menu_new_scene_object(), lid = menu_new_scene_object();
    ASSERT_GE(lid, 0);
    e->scene_objects[0] = (int16_t)box, e->scene_objects[1] = (int16_t)lid;
    menu_objects[lid].scale[0] = menu_objects[lid].scale[1] = menu_objects[lid].scale[2] = 1;
    for (int k = 0; k < 3; k++) menu_objects[lid].position[k] = menu_camera.target[k];
    // The lid faces the camera (turned about x until its up axis points at the eye).
    const float *f = menu_camera.forward;
    menu_quat_axis_angle(1, 0, 0, atan2f(-f[2], -f[1]), menu_objects[lid].rotation);
    const uint8_t white[4] = {255, 255, 255, 255};
    ThumbSlot saved = thumb_cache[0];
    GLuint texture = show_one_colour_picture(g, white);

    struct Badge {
        const char *text;
        int family;
    } badges[] = {{"NEW", 4}, {"42%", 20}, {"Done!", 24}};
    for (const Badge &b : badges) {
        snprintf(e->badge_text, sizeof e->badge_text, "%s", b.text);
        e->badge_colour = (uint8_t)b.family;
        target->clear(0.55f, 0.75f, 0.95f, 1);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_texture);
        render_reset_batches();
        layout_start();
        menu_draw_box_pictures();
        menu_draw_box_labels();
        glFinish();
        std::vector<LayoutElement> drawn = layout_elements();
        layout_stop();
        std::vector<uint8_t> p = target->read();

        int labels = 0;
        for (const LayoutElement &t : drawn) {
            if (t.kind != LAYOUT_TEXT) continue;
            labels++;
            EXPECT_TRUE(t.world) << t.text;
            // The ground: the commonest colour in the label's box other than the ink's, in steps
            // of 16 per channel.
            std::vector<int> count(4096);
            int inked = 0, all = 0;
            int x0 = std::max(0, (int)t.rect[0]), y0 = std::max(0, (int)t.rect[1]);
            int x1 = std::min(W, (int)(t.rect[0] + t.rect[2])), y1 = std::min(H, (int)(t.rect[1] + t.rect[3]));
            ASSERT_LT(x0, x1) << t.text << " lies on the screen";
            ASSERT_LT(y0, y1) << t.text;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    const uint8_t *q = &p[((size_t)y * W + x) * 4];
                    bool ink = true;
                    for (int c = 0; c < 3; c++) ink = ink && abs(q[c] - (int)(t.colour[c] * 255)) < 40;
                    inked += ink, all++;
                    if (ink) continue;
                    count[(q[0] >> 4) << 8 | (q[1] >> 4) << 4 | q[2] >> 4]++;
                }
            int mode = (int)(std::max_element(count.begin(), count.end()) - count.begin());
            float ground[3] = {((mode >> 8) * 16 + 8) / 255.0f, (((mode >> 4) & 15) * 16 + 8) / 255.0f,
                               ((mode & 15) * 16 + 8) / 255.0f};
            // Letters fill at most about half of their box: a box mostly of the ink's colour is
            // a ground of that colour.
            if (inked * 10 > all * 7) memcpy(ground, t.colour, sizeof ground);
            EXPECT_GE(layout_check::contrast(t.colour, ground), 2.4f)
                << "'" << t.text << "' on ground " << ground[0] << " " << ground[1] << " " << ground[2];
        }
        EXPECT_EQ(labels, 3) << "title, author and badge " << b.text;
    }
    thumb_cache[0] = saved;
    glDeleteTextures(1, &texture);
}

}  // namespace
