// A host's whole day in one process: over a thousand cycles of initialise, load,
// conversions of every format, the parameters page and unload, with refused
// registrations and failing allocations mixed in. After a warm-up the process
// holds no more of the system than before, and every cycle gives the outputs
// the first cycle of its kind gave. Loading and freeing the DLL itself, and a
// page closed in either order, are measured on their own.
#include "conversion_jobs.h"
#include "plugin_fixture.h"
#include "process_resources.h"
#include "test_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using conversion_jobs::Output;
using process_resources::Counts;
using refhost::Service;

namespace {

constexpr uint32_t kCodec = 0x5EED0001;

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// How a host closes a page: MsgDestroyDialog then the window; the window
// first, after which MsgDestroyDialog finds nothing left to free; or in order,
// after a second MsgCreateDialog for the same window (whose object attaches to
// nothing) and that object's MsgDestroyDialog.
enum class Closing { InOrder, WindowFirst, AfterARefusedSecondPage };

// The page as a host shows it: created from the plug-in's template inside the
// host's window, loaded, stored, then closed. False when the plug-in hands out no page.
bool ShowPage(refhost::Plugin &plugin, uint32_t codec, HWND parent,
              Closing closing = Closing::InOrder) {
    int32_t templateId = 0;
    KX_ParametersDialogProcFn proc = nullptr;
    CompressParams *record = nullptr;
    if (!plugin.CodecGetCompressParametersDialog(codec, &templateId, &proc, &record)) return false;
    HWND page = CreateDialogParamA(plugin.module, MAKEINTRESOURCEA(templateId), parent, PageProc, 0);
    if (!page) return false;
    const auto object = uintptr_t(proc(page, MsgCreateDialog, 0, 0));
    proc(page, MsgLoadParams, object, reinterpret_cast<intptr_t>(&record));
    Pump();
    proc(page, MsgStoreParams, object, reinterpret_cast<intptr_t>(&record));
    if (closing == Closing::AfterARefusedSecondPage)
        proc(page, MsgDestroyDialog, uintptr_t(proc(page, MsgCreateDialog, 0, 0)), 0);
    const bool windowFirst = closing == Closing::WindowFirst;
    if (!windowFirst) proc(page, MsgDestroyDialog, object, 0);
    DestroyWindow(page);
    if (windowFirst) proc(page, MsgDestroyDialog, object, 0);
    Pump();
    return object != 0;
}

// The largest growth over the start of each count, over all samples.
struct Growth {
    Counts start, peak;
    void Sample(const Counts &c) {
        auto up = [](auto &peak, auto value, auto start) {
            if (value - start > peak) peak = value - start;
        };
        up(peak.handles, c.handles, start.handles);
        up(peak.registryKeys, c.registryKeys, start.registryKeys);
        up(peak.semaphores, c.semaphores, start.semaphores);
        up(peak.tlsSlots, c.tlsSlots, start.tlsSlots);
        up(peak.userObjects, c.userObjects, start.userObjects);
        up(peak.gdiObjects, c.gdiObjects, start.gdiObjects);
        up(peak.privateBytes, c.privateBytes, start.privateBytes);
        up(peak.heapBytes, c.heapBytes, start.heapBytes);
    }
};

} // namespace

// Bounds on the growth after warm-up: a leak of one object or a few bytes per
// cycle would exceed them many times over.
TEST(EnduranceTest, HostCyclesLeaveResourcesFlatAndOutputsUnchanged) {
    constexpr int kCycles = 1200, kWarmUp = 200, kSampleEvery = 50;
    constexpr long kHandleBound = 4, kKeyBound = 0, kUserBound = 0, kGdiBound = 4;
    constexpr long long kPrivateBound = 1 << 20, kHeapBound = 64 << 10;

    refhost::ReferenceHost host;
    host.recordCalls = false;
    host.SetRegisterResult(kCodec);
    // Failing cycles refuse every single-row level and every volume.
    bool failing = false;
    host.FailWhen(Service::AllocateLevel, [&](const refhost::Call &c) { return failing && c.args.at(2) == 1; });
    host.FailWhen(Service::AllocatePackedLevel, [&](const refhost::Call &c) { return failing && c.args.at(2) == 1; });
    host.FailWhen(Service::AllocateTextureSet, [&](const refhost::Call &c) { return failing && c.args.at(3) == 2; });
    const HWND window = test_process::MakeHostWindow(false);
    ASSERT_NE(window, nullptr);
    const std::vector<conversion_jobs::Job> jobs = conversion_jobs::EveryFormat(7);

    refhost::Plugin plugin;
    std::map<int, std::vector<Output>> firstOfKind;
    size_t differing = 0, brokenGuards = 0, pagesShown = 0;
    Growth growth;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int kind = cycle % 10 == 3 ? 1 : cycle % 10 == 6 ? 2 : 0; // refused, failing, plain
        ASSERT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()),
                  cycle == 0 ? ResultOk : ResultAlreadyInitialised)
            << "cycle " << cycle;
        host.SetRegisterResult(kind == 1 ? 0 : kCodec);
        ASSERT_EQ(plugin.Load(), kind == 1 ? ResultFailed : ResultOk) << "cycle " << cycle;

        failing = kind == 2;
        std::vector<Output> outputs;
        for (const conversion_jobs::Job &job : jobs)
            outputs.push_back(conversion_jobs::Run(host, plugin, kCodec, job));
        failing = false;
        for (const Output &o : outputs) brokenGuards += !o.guardsIntact;
        auto first = firstOfKind.emplace(kind, outputs).first;
        differing += first->second != outputs;

        pagesShown += ShowPage(plugin, kCodec, window);
        ASSERT_EQ(plugin.Unload(), ResultOk);

        if (cycle + 1 == kWarmUp) growth.start = process_resources::Measure();
        if (cycle + 1 > kWarmUp && (cycle + 1) % kSampleEvery == 0)
            growth.Sample(process_resources::Measure());
    }
    const Counts end = process_resources::Measure();
    DestroyWindow(window);

    std::printf("after %d warm-up cycles: %s\n", kWarmUp, process_resources::Format(growth.start).c_str());
    std::printf("after %d cycles:         %s\n", kCycles, process_resources::Format(end).c_str());
    std::printf("largest growth:          %s\n", process_resources::Format(growth.peak).c_str());
    std::printf("%zu conversions, %zu pages\n", jobs.size() * kCycles, pagesShown);

    EXPECT_EQ(differing, 0u) << "cycles whose outputs differ from the first of their kind";
    EXPECT_EQ(brokenGuards, 0u);
    EXPECT_EQ(pagesShown, size_t(kCycles - kCycles / 10)); // every cycle but the refused ones
    // Refused and failed conversions are part of the day, not all of it.
    size_t failed = 0;
    for (const Output &o : firstOfKind.at(2)) failed += o.result != ResultOk;
    EXPECT_GT(failed, 0u);
    for (const Output &o : firstOfKind.at(0)) EXPECT_EQ(o.result, ResultOk);
    EXPECT_LE(growth.peak.handles, kHandleBound);
    EXPECT_LE(growth.peak.registryKeys, kKeyBound);
    EXPECT_LE(growth.peak.tlsSlots, 0);
    EXPECT_LE(growth.peak.userObjects, kUserBound);
    EXPECT_LE(growth.peak.gdiObjects, kGdiBound);
    EXPECT_LE(growth.peak.privateBytes, kPrivateBound);
    EXPECT_LE(growth.peak.heapBytes, kHeapBound);
}

// A host that loads the plug-in only while it needs it: LoadLibrary,
// initialise, load, every conversion, the page (closed in order, then once
// more with its window destroyed first), unload, FreeLibrary. leak adds what
// a leaking plug-in would leave per cycle, for the negative control.
struct Leaks {
    std::vector<HANDLE> handles;
    std::vector<DWORD> tlsSlots;
    std::vector<void *> heapBlocks, pages;
    void Add() {
        handles.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        handles.push_back(CreateSemaphoreA(nullptr, 0, 1, nullptr));
        tlsSlots.push_back(TlsAlloc());
        heapBlocks.push_back(HeapAlloc(GetProcessHeap(), 0, 16));
        pages.push_back(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~Leaks() {
        for (HANDLE h : handles) CloseHandle(h);
        for (DWORD slot : tlsSlots) TlsFree(slot);
        for (void *p : heapBlocks) HeapFree(GetProcessHeap(), 0, p);
        for (void *p : pages) VirtualFree(p, 0, MEM_RELEASE);
    }
};

// What the cycles left behind, after a warm-up (what the first loads of the
// system DLLs open for good), and whether every cycle gave the first one's outputs.
struct CyclesResult {
    Counts growth;
    size_t differing = 0, pages = 0;
};
CyclesResult RunLoadCycles(int cycles, Leaks *leaks) {
    constexpr int kWarmUp = 10;
    refhost::ReferenceHost host;
    host.recordCalls = false;
    host.SetRegisterResult(kCodec);
    const HWND window = test_process::MakeHostWindow(false);
    const std::vector<conversion_jobs::Job> jobs = conversion_jobs::EveryFormat(11);
    std::vector<Output> first;
    CyclesResult r;
    Counts before;
    for (int cycle = 0; cycle < kWarmUp + cycles; ++cycle) {
        if (cycle == kWarmUp) before = process_resources::Measure();
        {
            refhost::Plugin plugin;
            EXPECT_EQ(host.InitialiseAndLoad(plugin), ResultOk);
            std::vector<Output> outputs;
            for (const conversion_jobs::Job &job : jobs)
                outputs.push_back(conversion_jobs::Run(host, plugin, kCodec, job));
            if (first.empty()) first = outputs;
            r.differing += outputs != first;
            r.pages += ShowPage(plugin, kCodec, window);
            r.pages += ShowPage(plugin, kCodec, window, Closing::WindowFirst);
            EXPECT_EQ(plugin.Unload(), ResultOk);
        }
        if (leaks && cycle >= kWarmUp) leaks->Add();
    }
    r.growth = process_resources::Growth(before, process_resources::Measure());
    DestroyWindow(window);
    return r;
}

// The bounds over all cycles; the names of those the growth exceeds.
constexpr int kLoadCycles = 300;
std::vector<std::string> BoundsExceeded(const Counts &g) {
    std::vector<std::string> exceeded;
    auto check = [&](const char *name, long long value, long long bound) {
        if (value > bound) exceeded.push_back(name);
    };
    check("handles other than semaphores", g.handles - g.semaphores, 0);
    check("semaphores", g.semaphores, 0);
    check("TLS slots", g.tlsSlots, 0);
    check("registry keys", g.registryKeys, 0);
    check("USER objects", g.userObjects, 0);
    check("GDI objects", g.gdiObjects, 0);
    check("heap bytes", g.heapBytes, 4 * 1024 - 1);
    check("private bytes", g.privateBytes, 256 * 1024 - 1);
    return exceeded;
}

TEST(EnduranceTest, LoadUseFreeCyclesOfTheDllLeaveNothingBehind) {
    const CyclesResult r = RunLoadCycles(kLoadCycles, nullptr);
    std::printf("%d load/use/free cycles left: %s\n", kLoadCycles,
                process_resources::Format(r.growth).c_str());
    EXPECT_EQ(r.differing, 0u) << "cycles whose outputs differ from the first cycle's";
    EXPECT_EQ(r.pages, size_t(2 * (kLoadCycles + 10)));
    EXPECT_EQ(BoundsExceeded(r.growth), std::vector<std::string>{});
}

// The same cycles with one event, one semaphore, one TLS slot, 16 heap bytes
// and one committed page left behind per cycle: every bound sees it.
TEST(EnduranceTest, LoadCyclesThatLeakExceedEveryBound) {
    Leaks leaks;
    const CyclesResult r = RunLoadCycles(kLoadCycles, &leaks);
    std::printf("%d cycles leaking on purpose left: %s\n", kLoadCycles,
                process_resources::Format(r.growth).c_str());
    const std::vector<std::string> exceeded = BoundsExceeded(r.growth);
    for (const char *bound : {"handles other than semaphores", "semaphores", "TLS slots", "heap bytes", "private bytes"})
        EXPECT_NE(std::find(exceeded.begin(), exceeded.end(), bound), exceeded.end()) << bound;
}

// A page costs nothing after it is closed, in each way of closing it: the
// window takes its object along, and so does the MsgDestroyDialog of an
// object that attached to nothing.
TEST_F(PluginTest, PageCostsNothingInEveryWayOfClosing) {
    constexpr int kPages = 100;
    const uint32_t codec = Register();
    const HWND window = test_process::MakeHostWindow(false);
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(ShowPage(plugin, codec, window)); // warm-up

    auto run = [&](Closing closing) {
        const Counts before = process_resources::Measure();
        for (int i = 0; i < kPages; ++i) ShowPage(plugin, codec, window, closing);
        const Counts after = process_resources::Measure();
        EXPECT_LE(after.handles - before.handles, 2);
        EXPECT_LE(after.userObjects - before.userObjects, 0);
        EXPECT_LE(after.gdiObjects - before.gdiObjects, 2);
        return (after.heapBytes - before.heapBytes) / kPages;
    };
    const long long inOrder = run(Closing::InOrder);
    const long long windowFirst = run(Closing::WindowFirst);
    const long long refusedSecond = run(Closing::AfterARefusedSecondPage);
    std::printf("heap bytes per page: %lld closed in order, %lld with the window destroyed first, "
                "%lld after a refused second page (%d pages each)\n",
                inOrder, windowFirst, refusedSecond, kPages);
    EXPECT_LE(inOrder, 16);
    EXPECT_LE(windowFirst, 16);
    EXPECT_LE(refusedSecond, 16);
    DestroyWindow(window);
}
