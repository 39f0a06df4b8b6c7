// The process's one pool of threads, shared by a batch's files and the rows of
// each file's filters. A caller always works on its own items and takes only
// the threads idle at the time, so work started inside the pool never waits
// for a thread that is busy elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace grayconv {

using PoolWork = std::function<void(size_t item, size_t worker)>;

// The threads that may work at once, the caller of ParallelFor among them
// (the processors this process may use). The first call sets it, later ones
// only raise it; used before any call, it is the machine's processors.
void SetPoolThreads(size_t threads);
size_t PoolThreads();

// Runs work(i, worker) for every i in [0, count) on the calling thread and on
// the pool's threads idle now, at most maxThreads in all, and returns when all
// are done. worker (below maxThreads, 0 for the caller) is never used by two
// items at once: it can pick scratch memory. The first exception an item
// throws stops the taking of further items and is rethrown here.
void ParallelFor(size_t count, const PoolWork &work, size_t maxThreads = SIZE_MAX);

} // namespace grayconv
