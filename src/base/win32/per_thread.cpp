/*
 * Backs each PerThreadPointer with one system slot, held from construction to destruction.
 */
#include "base/per_thread.h"

#include <windows.h>

namespace grayscale {

PerThreadPointer::PerThreadPointer() : slot_(TlsAlloc()) {}
PerThreadPointer::~PerThreadPointer() {
    if (slot_ != TLS_OUT_OF_INDEXES) TlsFree(slot_);
}

void *PerThreadPointer::Get() const {
    return slot_ == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slot_);
}
void PerThreadPointer::Set(const void *value) const {
    // Without a slot the value is dropped, so Get stays null.
    if (slot_ != TLS_OUT_OF_INDEXES) TlsSetValue(slot_, const_cast<void *>(value));
}

} // namespace grayscale
