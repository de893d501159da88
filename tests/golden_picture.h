// Comparing a picture with its golden PNG in the source tree: BLORVEX_UPDATE_GOLDEN=1 rewrites
// the golden picture instead; every run leaves the picture it made in build/test-output.
#pragma once
#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The rectangle [x0, x1) x [y0, y1) holding every pixel off the golden picture (empty when none).
struct GoldenArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Pixels whose worst channel differs from the golden picture by more than `tolerance`; -1 (with
// a test failure) when the golden picture is missing or of another size, 0 after an update.
// Where pixels are off, a difference picture stands beside the made one in build/test-output:
// the golden picture faded to grey, the pixels off it in red, their area framed in yellow.
inline long golden_pixels_off(const std::vector<uint8_t> &pixels, unsigned w, unsigned h, const std::string &made_name,
                              const std::string &golden_path, int tolerance, int *worst = nullptr,
                              GoldenArea *area = nullptr) {
    std::string out_dir = BLORVEX_BUILD_DIR "/test-output";
    mkdir(out_dir.c_str(), 0777);
    EXPECT_EQ(lodepng::encode(out_dir + "/" + made_name, pixels, w, h), 0u);
    const char *update = getenv("BLORVEX_UPDATE_GOLDEN");
    if (update && *update && *update != '0') {
        // The best compression keeps the full-size pictures of whole screens small in the tree.
        lodepng::State state;
        state.encoder.zlibsettings.windowsize = 32768;
        state.encoder.zlibsettings.nicematch = 258;
        state.encoder.filter_strategy = LFS_BRUTE_FORCE;
        std::vector<uint8_t> png;
        EXPECT_EQ(lodepng::encode(png, pixels, w, h, state), 0u);
        EXPECT_EQ(lodepng::save_file(png, golden_path), 0u);
        return 0;
    }
    std::vector<uint8_t> golden;
    unsigned gw = 0, gh = 0;
    if (lodepng::decode(golden, gw, gh, golden_path) || gw != w || gh != h) {
        ADD_FAILURE() << "missing or resized " << golden_path;
        return -1;
    }
    long off = 0;
    int most = 0;
    GoldenArea box{(int)w, (int)h, 0, 0};
    std::vector<uint8_t> diff(golden.size());
    for (size_t i = 0; i < pixels.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, abs((int)pixels[i + c] - (int)golden[i + c]));
        most = std::max(most, d);
        uint8_t grey = (uint8_t)(160 + (golden[i] + golden[i + 1] + golden[i + 2]) / 12);
        diff[i] = diff[i + 1] = diff[i + 2] = grey;
        diff[i + 3] = 255;
        if (d > tolerance) {
            off++;
            int x = (int)((i / 4) % w), y = (int)((i / 4) / w);
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
            diff[i] = 255, diff[i + 1] = diff[i + 2] = 0;
        }
    }
    if (worst) *worst = most;
    if (!off) box = GoldenArea{};
    if (area) *area = box;
    if (off) {
        for (int x = box.x0; x < box.x1; x++)
            for (int y : {box.y0, box.y1 - 1}) {
                uint8_t *q = &diff[4 * ((size_t)y * w + x)];
                if (q[1]) q[0] = q[1] = 255, q[2] = 0;
            }
        for (int y = box.y0; y < box.y1; y++)
            for (int x : {box.x0, box.x1 - 1}) {
                uint8_t *q = &diff[4 * ((size_t)y * w + x)];
                if (q[1]) q[0] = q[1] = 255, q[2] = 0;
            }
        std::string diff_name = made_name.substr(0, made_name.rfind('.')) + ".diff.png";
        EXPECT_EQ(lodepng::encode(out_dir + "/" + diff_name, diff, w, h), 0u);
    }
    return off;
}

// The usual check of a drawn picture: at most one pixel in 200 differs from the golden picture
// `folder`/`name` (under tests/) by more than 12 in a channel.
inline void expect_golden_picture(const std::vector<uint8_t> &pixels, unsigned w, unsigned h, const std::string &folder,
                                  const std::string &name) {
    long off = golden_pixels_off(pixels, w, h, name, std::string(BLORVEX_SOURCE_DIR "/tests/") + folder + "/" + name, 12);
    EXPECT_GE(off, 0);
    EXPECT_LE(off, (long)(w * h / 200)) << name << ": pixels off the golden picture";
}

// Pixels of the rectangle [x0, x1) x [y0, y1) of an RGBA picture `width` wide within `tol` of the colour.
inline int golden_count_near(const std::vector<uint8_t> &p, int width, int x0, int y0, int x1, int y1, const int rgb[3],
                             int tol) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t *q = &p[4 * ((size_t)y * width + x)];
            if (abs(q[0] - rgb[0]) <= tol && abs(q[1] - rgb[1]) <= tol && abs(q[2] - rgb[2]) <= tol) n++;
        }
    return n;
}

// An RGBA picture w x h averaged down by `scale` in both directions (golden pictures of whole
// screens are kept small).
inline std::vector<uint8_t> golden_shrink(const uint8_t *pixels, int w, int h, int scale) {
    int sw = w / scale, sh = h / scale;
    std::vector<uint8_t> out((size_t)sw * sh * 4);
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++)
            for (int c = 0; c < 4; c++) {
                int sum = 0;
                for (int j = 0; j < scale; j++)
                    for (int i = 0; i < scale; i++) sum += pixels[(((size_t)(y * scale + j) * w) + x * scale + i) * 4 + c];
                out[((size_t)y * sw + x) * 4 + c] = (uint8_t)(sum / (scale * scale));
            }
    return out;
}
