// The parameters pages made for the host and not yet destroyed. An object
// argument from the host counts only when it is one of them, so a stale or
// foreign value is never dereferenced.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace grayscale::ui {

class LivePages {
public:
    void Add(const void *page) { pages_.insert(reinterpret_cast<uintptr_t>(page)); }
    void Remove(const void *page) { pages_.erase(reinterpret_cast<uintptr_t>(page)); }
    bool Contains(uintptr_t object) const { return object != 0 && pages_.count(object) != 0; }

private:
    std::unordered_set<uintptr_t> pages_;
};

} // namespace grayscale::ui
