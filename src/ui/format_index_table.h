// The parameters page's radio buttons stand for the encodable formats in
// catalogue order: button i is the i-th encodable format.
#pragma once

#include "codec/catalogue.h"

#include <cstdint>

namespace grayscale::ui {

struct FormatIndexTable {
    static constexpr int kCount = int(codec::kEncodableCount);
    // Where a code the page cannot show lands: the G8 button.
    static constexpr int kFallbackIndex = 3;

    // The button for a FourCC; kFallbackIndex for any code without one (G16, lower case, 0, ...).
    static constexpr int IndexOf(uint32_t fourCC) {
        for (int i = 0; i < kCount; ++i)
            if (codec::EncodableAt(size_t(i))->fourCC == fourCC) return i;
        return kFallbackIndex;
    }

    // The FourCC of a button; false for an index without one (-1: none checked).
    static constexpr bool FourCCAt(int index, uint32_t &fourCC) {
        if (index < 0 || index >= kCount) return false;
        fourCC = codec::EncodableAt(size_t(index))->fourCC;
        return true;
    }
};

static_assert(codec::EncodableAt(FormatIndexTable::kFallbackIndex)->fourCC ==
                  KX_FOURCC('G', '8', ' ', ' '),
              "unknown codes must land on the G8 button");

} // namespace grayscale::ui
