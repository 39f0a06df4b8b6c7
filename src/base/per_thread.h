// One pointer of each thread's own. In the DLL it lives in a slot of the
// system's thread-local storage, taken when the module loads and given back
// when it unloads: the compiler's thread_local would make its runtime take a
// slot and a lock at every load and never give them back.
#pragma once

namespace grayscale {

class PerThreadPointer {
public:
    PerThreadPointer();
    ~PerThreadPointer();
    PerThreadPointer(const PerThreadPointer &) = delete;
    PerThreadPointer &operator=(const PerThreadPointer &) = delete;

    // Null on a thread that never set it (and everywhere when no slot was left).
    void *Get() const;
    void Set(const void *value) const;

private:
    unsigned long slot_;
};

} // namespace grayscale
