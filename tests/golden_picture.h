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
