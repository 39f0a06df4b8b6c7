// The largest single allocation made through operator new since the last
// ResetLargestAllocation(): shows that a reader refuses a file before it allocates for it.
#pragma once

#include <cstddef>

namespace grayconv_test {

void ResetLargestAllocation();
size_t LargestAllocation();

} // namespace grayconv_test
