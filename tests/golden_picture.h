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

// Pixels whose worst channel differs from the golden picture by more than `tolerance`; -1 (with
// a test failure) when the golden picture is missing or of another size, 0 after an update.
inline long golden_pixels_off(const std::vector<uint8_t> &pixels, unsigned w, unsigned h, const std::string &made_name,
                              const std::string &golden_path, int tolerance, int *worst = nullptr) {
    std::string out_dir = BLORVEX_BUILD_DIR "/test-output";
    mkdir(out_dir.c_str(), 0777);
    EXPECT_EQ(lodepng::encode(out_dir + "/" + made_name, pixels, w, h), 0u);
    const char *update = getenv("BLORVEX_UPDATE_GOLDEN");
    if (update && *update && *update != '0') {
        EXPECT_EQ(lodepng::encode(golden_path, pixels, w, h), 0u);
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
    for (size_t i = 0; i < pixels.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, abs((int)pixels[i + c] - (int)golden[i + c]));
        most = std::max(most, d);
        if (d > tolerance) off++;
    }
    if (worst) *worst = most;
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
