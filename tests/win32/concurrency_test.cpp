// Conversions on several threads at once, as plugin_api.h allows them: each
// thread encodes and decodes its own textures in its own formats, and every
// result is byte for byte what the same call gives when the calls are made
// one after another, with every guard byte intact. Also when they are the
// very first codec calls of a process (whatever the plug-in sets up once per
// process is then set up under contention).
#include "conversion_jobs.h"
#include "plugin_fixture.h"
#include "test_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using conversion_jobs::Job;
using conversion_jobs::Output;

namespace {

constexpr int kThreads = 8;

// Thread t's jobs: every format, larger than the endurance shapes so that
// calls overlap, each thread's own sizes and pixels, and the list rotated so
// that at any moment the threads are at different formats.
std::vector<Job> JobsOfThread(int t) {
    std::vector<Job> jobs = conversion_jobs::EveryFormat(1000u * uint32_t(t) + 1);
    for (Job &j : jobs) {
        j.width = j.width * 4 + uint32_t(t);
        j.height = j.height * 3 + uint32_t(t % 3);
    }
    std::rotate(jobs.begin(), jobs.begin() + (3 * t) % jobs.size(), jobs.end());
    return jobs;
}

struct Expected {
    std::vector<std::vector<Job>> jobs;
    std::vector<std::vector<Output>> outputs;
};

Expected OneAfterAnother(refhost::ReferenceHost &host, refhost::Plugin &plugin, uint32_t codec) {
    Expected e;
    for (int t = 0; t < kThreads; ++t) {
        e.jobs.push_back(JobsOfThread(t));
        e.outputs.emplace_back();
        for (const Job &j : e.jobs.back()) e.outputs.back().push_back(conversion_jobs::Run(host, plugin, codec, j));
    }
    return e;
}

// Runs every thread's jobs `rounds` times, all threads released at once;
// answers the number of outputs that differ from the expected ones or broke a
// guard. gtest's assertions are not used on the threads.
size_t AllAtOnce(refhost::ReferenceHost &host, refhost::Plugin &plugin, uint32_t codec,
                 const Expected &expected, int rounds) {
    std::atomic<int> waiting{kThreads};
    std::atomic<size_t> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r)
                for (size_t k = 0; k < expected.jobs[t].size(); ++k) {
                    const Output out = conversion_jobs::Run(host, plugin, codec, expected.jobs[t][k]);
                    if (out != expected.outputs[t][k] || !out.guardsIntact) ++wrong;
                }
        });
    for (std::thread &thread : threads) thread.join();
    return wrong.load();
}

size_t CountFailures(const Expected &e) {
    size_t failed = 0;
    for (const auto &outputs : e.outputs)
        for (const Output &o : outputs) failed += o.result != ResultOk || !o.guardsIntact;
    return failed;
}

constexpr char kChildVariable[] = "GRAYSCALE_TEST_FIRST_CALLS_CHILD";

} // namespace

TEST_F(PluginTest, EightThreadsConvertAsTheyWouldOneAfterAnother) {
    constexpr int kRounds = 40;
    const uint32_t codec = Register();
    host.recordCalls = false;
    const Expected expected = OneAfterAnother(host, plugin, codec);
    ASSERT_EQ(CountFailures(expected), 0u);
    const size_t wrong = AllAtOnce(host, plugin, codec, expected, kRounds);
    std::printf("%d threads x %d rounds x %zu conversions: %zu differ from the sequential results\n",
                kThreads, kRounds, expected.jobs[0].size(), wrong);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(host.GuardsIntact());
}

// The test runs itself in a child process, in which the DLL is loaded for the
// first time and its first conversions come from eight threads released at once.
TEST(ConcurrencyTest, FirstCodecCallsOfAProcessComeFromEightThreadsAtOnce) {
    if (std::getenv(kChildVariable)) {
        ASSERT_EQ(GetModuleHandleA("Grayscale.dll"), nullptr) << "not the process's first load";
        constexpr uint32_t codec = 0x5EED0001;
        refhost::ReferenceHost host;
        host.recordCalls = false;
        host.SetRegisterResult(codec);
        refhost::Plugin plugin;
        ASSERT_EQ(host.InitialiseAndLoad(plugin), ResultOk);
        // The jobs and the outputs they must give, computed after the contended start.
        Expected first;
        for (int t = 0; t < kThreads; ++t) first.jobs.push_back(JobsOfThread(t));
        std::vector<std::vector<Output>> seen(kThreads);
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                for (const Job &j : first.jobs[t]) seen[t].push_back(conversion_jobs::Run(host, plugin, codec, j));
            });
        for (std::thread &thread : threads) thread.join();
        const Expected expected = OneAfterAnother(host, plugin, codec);
        ASSERT_EQ(CountFailures(expected), 0u);
        size_t wrong = 0;
        for (int t = 0; t < kThreads; ++t)
            for (size_t k = 0; k < seen[t].size(); ++k)
                wrong += seen[t][k] != expected.outputs[t][k] || !seen[t][k].guardsIntact;
        std::printf("first calls of the process from %d threads: %zu of %zu outputs differ\n",
                    kThreads, wrong, size_t(kThreads) * expected.jobs[0].size());
        EXPECT_EQ(wrong, 0u);
        return;
    }

    EXPECT_TRUE(test_process::RunThisTestInAChild(kChildVariable, "1"))
        << "the child's test failed (its output is above)";
}
