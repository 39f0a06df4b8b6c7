// Parameter records for the parameters page tests, native and under Wine.
#pragma once

#include <grayscale/plugin_api.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace ui_test {

inline CompressParams Record(uint32_t fourCC, float red, float green, float blue) {
    return {CompressParamsSize, fourCC, red, green, blue};
}

inline void ExpectRecord(const CompressParams &p, uint32_t fourCC, float red, float green,
                         float blue) {
    EXPECT_EQ(p.dwSize, 20u);
    EXPECT_EQ(p.dwFourCC, fourCC);
    EXPECT_EQ(p.fWeightingRed, red);
    EXPECT_EQ(p.fWeightingGreen, green);
    EXPECT_EQ(p.fWeightingBlue, blue);
}

} // namespace ui_test
