#include "base/per_thread.h"

#include <atomic>
#include <cstdlib>

namespace grayscale {
namespace {
// Natively no module is unloaded: a few thread_local pointers serve.
constexpr unsigned long kSlots = 4;
std::atomic<unsigned long> nextSlot{0};
thread_local void *t_values[kSlots];
} // namespace

PerThreadPointer::PerThreadPointer() : slot_(nextSlot++) {
    if (slot_ >= kSlots) std::abort(); // a new PerThreadPointer needs a larger kSlots
}
PerThreadPointer::~PerThreadPointer() = default;

void *PerThreadPointer::Get() const { return t_values[slot_]; }
void PerThreadPointer::Set(const void *value) const { t_values[slot_] = const_cast<void *>(value); }

} // namespace grayscale
