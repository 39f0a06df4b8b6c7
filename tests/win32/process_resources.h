// What this process holds of the system: handles (open registry keys and
// semaphores among them), slots of thread-local storage, USER and GDI objects,
// committed private memory and the bytes in use on its heaps.
//
// Windows answers through GetProcessHandleCount, GetGuiResources and
// GetProcessMemoryInfo. Wine (8.0) answers 0 or "not implemented" to those,
// so there the same quantities are counted directly: the process's entries
// in the system handle list, its windows, the used entries of its GDI handle
// table, and its committed private regions.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace process_resources {

struct Counts {
    long handles = 0, registryKeys = 0, semaphores = 0, tlsSlots = 0, userObjects = 0,
         gdiObjects = 0;
    long long privateBytes = 0, heapBytes = 0;
};

namespace detail {

inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// SystemExtendedHandleInformation (64): every handle of every process.
struct HandleEntry {
    void *object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace, typeIndex;
    ULONG attributes, reserved;
};
struct HandleList {
    ULONG_PTR count, reserved;
    HandleEntry entries[1];
};

inline std::vector<HANDLE> OwnHandles() {
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS(64), buffer.data(),
                                              ULONG(buffer.size()), &needed)) ==
           LONG(0xC0000004)) // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    std::vector<HANDLE> own;
    if (status != 0) return own;
    const auto *list = reinterpret_cast<const HandleList *>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].processId == self)
            own.push_back(reinterpret_cast<HANDLE>(list->entries[i].handle));
    return own;
}

inline bool HasType(HANDLE handle, const wchar_t *type) {
    alignas(8) char info[512];
    ULONG length = 0;
    if (NtQueryObject(handle, ObjectTypeInformation, info, sizeof info, &length) != 0) return false;
    const UNICODE_STRING &name = reinterpret_cast<PUBLIC_OBJECT_TYPE_INFORMATION *>(info)->TypeName;
    const size_t n = std::wcslen(type);
    return name.Length == n * sizeof(wchar_t) && std::wcsncmp(name.Buffer, type, n) == 0;
}

// Slots in use: every free one is taken until none is left, then all are given back.
inline long TlsSlotsInUse() {
    constexpr long kSlots = TLS_MINIMUM_AVAILABLE + 1024; // with the expansion slots
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return kSlots - long(taken.size());
}

inline BOOL CALLBACK CountChildren(HWND, LPARAM count) {
    ++*reinterpret_cast<long *>(count);
    return TRUE;
}
inline BOOL CALLBACK CountOwnWindows(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    ++*reinterpret_cast<long *>(count);
    EnumChildWindows(window, CountChildren, count);
    return TRUE;
}
// Top-level and message-only windows of this process, with all their children.
inline long OwnWindows() {
    long count = 0;
    EnumWindows(CountOwnWindows, LPARAM(&count));
    for (HWND w = nullptr; (w = FindWindowExA(HWND_MESSAGE, w, nullptr, nullptr)) != nullptr;)
        CountOwnWindows(w, LPARAM(&count));
    return count;
}

// Wine keeps its GDI handle table in the process, at the PEB's GdiSharedHandleTable.
struct WineGdiEntry {
    uint64_t object;
    uint16_t processId, count;
    uint16_t unique;
    uint8_t type, flags;
    uint64_t userPointer;
};
static_assert(sizeof(WineGdiEntry) == 24);
inline long WineGdiObjects() {
    const auto *peb = reinterpret_cast<const char *>(NtCurrentTeb()->ProcessEnvironmentBlock);
    const auto *table = *reinterpret_cast<const WineGdiEntry *const *>(peb + 0x94);
    long used = 0;
    for (size_t i = 0; table && i < 0x10000; ++i) used += table[i].type != 0;
    return used;
}

inline long long CommittedPrivateBytes() {
    long long bytes = 0;
    MEMORY_BASIC_INFORMATION m;
    for (const char *p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;
         p = static_cast<const char *>(m.BaseAddress) + m.RegionSize) {
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) bytes += (long long)m.RegionSize;
        if (static_cast<const char *>(m.BaseAddress) + m.RegionSize < p) break; // wrapped
    }
    return bytes;
}

inline long long HeapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(DWORD(heaps.size()), heaps.data()));
    long long bytes = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        HeapUnlock(heap);
    }
    return bytes;
}

} // namespace detail

inline Counts Measure() {
    // The first window enumeration opens registry keys of its own: not ours to count.
    static const long primed = detail::OwnWindows();
    (void)primed;
    Counts c;
    const std::vector<HANDLE> handles = detail::OwnHandles();
    for (HANDLE h : handles) {
        c.registryKeys += detail::HasType(h, L"Key");
        c.semaphores += detail::HasType(h, L"Semaphore");
    }
    c.tlsSlots = detail::TlsSlotsInUse();
    c.heapBytes = detail::HeapBytesInUse();
    if (detail::UnderWine()) {
        c.handles = long(handles.size());
        c.userObjects = detail::OwnWindows();
        c.gdiObjects = detail::WineGdiObjects();
        c.privateBytes = detail::CommittedPrivateBytes();
        return c;
    }
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    c.handles = long(count);
    c.userObjects = long(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    c.gdiObjects = long(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory),
                         sizeof memory);
    c.privateBytes = (long long)memory.PrivateUsage;
    return c;
}

// What grew from before to after (negative when it shrank).
inline Counts Growth(const Counts &before, const Counts &after) {
    Counts g;
    g.handles = after.handles - before.handles;
    g.registryKeys = after.registryKeys - before.registryKeys;
    g.semaphores = after.semaphores - before.semaphores;
    g.tlsSlots = after.tlsSlots - before.tlsSlots;
    g.userObjects = after.userObjects - before.userObjects;
    g.gdiObjects = after.gdiObjects - before.gdiObjects;
    g.privateBytes = after.privateBytes - before.privateBytes;
    g.heapBytes = after.heapBytes - before.heapBytes;
    return g;
}

inline std::string Format(const Counts &c) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "handles %ld, registry keys %ld, semaphores %ld, TLS slots %ld, USER %ld, GDI %ld, "
                  "private bytes %lld, heap bytes %lld",
                  c.handles, c.registryKeys, c.semaphores, c.tlsSlots, c.userObjects, c.gdiObjects,
                  c.privateBytes, c.heapBytes);
    return text;
}

} // namespace process_resources
