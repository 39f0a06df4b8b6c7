// Batches: a file that runs out of memory beside the others (-j) is run again
// alone, so the batch ends as a sequential run would; outputs shared by two
// inputs are found without comparing every pair.
#include "commands/batch.h"
#include "commands/outputs.h"
#include "commands/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace grayconv;

namespace {

TEST(GrayconvBatch, AFileOutOfMemoryBesideOthersRunsAgainAlone) {
    Context context([] { return std::unique_ptr<Codec>(); });
    context.quiet = true;
    const Arguments args = ParseArguments({"-j", "4"}, {{Opt::Jobs, 'j', "N", ""}, {Opt::Shard, 0, "K/N", ""}});
    const std::vector<Input> inputs = {{"f0", "", ""}, {"f1", "", ""}, {"f2", "", ""}, {"f3", "", ""}};
    std::atomic<int> entered{0}, running{0}, runs{0};
    std::atomic<bool> retriedAlone{false};
    const int result = RunBatch(context, args, inputs, [&](const Input &input, FileLog &, const ProgressFn &) {
        ++running;
        ++runs;
        // The first four runs wait for each other, so that all four files are converted at once.
        if (++entered <= 4)
            for (int waited = 0; entered < 4 && waited < 5000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool alone = running == 1;
        if (input.path == "f2") {
            if (!alone) {
                --running;
                throw std::bad_alloc();
            }
            retriedAlone = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
    });
    EXPECT_EQ(result, kExitOk);
    EXPECT_TRUE(retriedAlone);
    EXPECT_EQ(runs, 5);
}

// 20000 inputs, of which the last has the output of the first (as "-r *.png" over a large tree may give).
TEST(GrayconvBatch, SharedOutputsOfALargeBatchAreFoundQuickly) {
    const Arguments args = ParseArguments({"--out-dir", "out"}, {{Opt::Out, 'o', "PATH", ""}, {Opt::OutDir, 0, "DIR", ""}});
    std::vector<Input> inputs;
    for (int i = 0; i < 20000; ++i) inputs.push_back({"in/f" + std::to_string(i) + ".png", "", ""});
    inputs.push_back({"other/f0.tga", "", ""});
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Input> checked = RefuseSharedOutputs(inputs, args, ".dds");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << "every pair compared";
    ASSERT_EQ(checked.size(), inputs.size());
    for (size_t i = 0; i + 1 < checked.size(); ++i) ASSERT_EQ(checked[i].problem, "") << checked[i].path;
    EXPECT_EQ(checked.back().problem, "out/f0.dds is already the output of in/f0.png");
}

} // namespace
