// Batches of files converted at once (-j): a file that runs out of memory
// beside the others is run again alone, so the batch ends as a sequential run
// would.
#include "command_support.h"
#include "commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

using namespace grayconv;

namespace {

TEST(GrayconvBatch, AFileOutOfMemoryBesideOthersRunsAgainAlone) {
    Context context([] { return std::unique_ptr<Codec>(); });
    context.quiet = true;
    Arguments args;
    args.values["jobs"] = "4";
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

} // namespace
