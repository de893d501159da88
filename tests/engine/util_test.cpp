#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/util.h"

TEST(UtilInflate, RoundTripAndRefusals) {
    std::string text(200000, 'a');
    for (size_t i = 0; i < text.size(); i += 7) text[i] = (char)('a' + i % 26);
    size_t packed_len = 0;
    uint8_t *packed = util_deflate(text.data(), text.size(), 9, &packed_len);
    ASSERT_NE(packed, nullptr);

    size_t out_len = 0;
    uint8_t *out = util_inflate(packed, packed_len, &out_len, 1 << 20);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_len, text.size());
    EXPECT_EQ(0, memcmp(out, text.data(), text.size()));
    free(out);

    // Truncated stream, over the cap, and junk are all refused rather than returned in part.
    EXPECT_EQ(util_inflate(packed, packed_len / 2, &out_len, 1 << 20), nullptr);
    EXPECT_EQ(util_inflate(packed, packed_len, &out_len, text.size() - 1), nullptr);
    const char junk[] = "not a zlib stream at all";
    EXPECT_EQ(util_inflate(junk, sizeof junk, &out_len, 1 << 20), nullptr);
    free(packed);
}
