#include "pictures/work_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace grayconv {

namespace {

// One ParallelFor: its items, and the idle threads reserved for it.
struct Task {
    const PoolWork *work = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    // Under the pool's lock:
    size_t reserved = 0; // threads reserved that have not come yet
    size_t joined = 0;   // threads that came (their worker numbers)
    size_t active = 0;   // threads that came and have not left
    std::exception_ptr failure;
    std::condition_variable left;
};

// Threads started once and kept: under Wine starting a thread costs about as
// much as filtering a small level.
class Pool {
public:
    static Pool &Get() {
        // Never destroyed: its threads wait until the process ends.
        static Pool *pool = new Pool;
        return *pool;
    }

    void Raise(size_t threads) {
        std::lock_guard<std::mutex> lock(m_);
        threads_ = std::max(threads_, threads);
    }

    size_t Threads() {
        std::lock_guard<std::mutex> lock(m_);
        return Size();
    }

    void Run(size_t count, const PoolWork &work, size_t maxThreads) {
        Task task;
        task.work = &work;
        task.count = count;
        {
            std::lock_guard<std::mutex> lock(m_);
            // Started at the first work, so that a run with nothing to share starts none.
            for (; started_ + 1 < Size(); ++started_, ++idle_) std::thread([this] { Loop(); }).detach();
            task.reserved = std::min({idle_, count - 1, maxThreads - 1});
            idle_ -= task.reserved;
            if (task.reserved) open_.push_back(&task);
            // Under the lock, as every use of the pool's condition variables: mingw's
            // threads runtime sets each up at its first use, which must not race.
            for (size_t i = 0; i < task.reserved; ++i) wake_.notify_one();
        }
        Drain(task, 0);
        std::unique_lock<std::mutex> lock(m_);
        if (task.reserved) { // every item is taken: threads that have not come are not needed
            idle_ += task.reserved;
            task.reserved = 0;
            open_.erase(std::find(open_.begin(), open_.end(), &task));
        }
        task.left.wait(lock, [&] { return task.active == 0; });
        if (task.failure) std::rethrow_exception(task.failure);
    }

private:
    size_t Size() { // under the lock
        if (threads_ == 0) threads_ = std::max(1u, std::thread::hardware_concurrency());
        return threads_;
    }

    void Drain(Task &task, size_t worker) {
        try {
            for (size_t i; (i = task.next.fetch_add(1)) < task.count;) (*task.work)(i, worker);
        } catch (...) {
            task.next = task.count; // the others stop too
            std::lock_guard<std::mutex> lock(m_);
            if (!task.failure) task.failure = std::current_exception();
        }
    }

    void Loop() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [this] { return !open_.empty(); });
            Task &task = *open_.front();
            if (--task.reserved == 0) open_.pop_front();
            const size_t worker = ++task.joined;
            ++task.active;
            lock.unlock();
            Drain(task, worker);
            lock.lock();
            ++idle_;
            // Under the lock: the caller cannot return (and free the task) before it is released.
            if (--task.active == 0) task.left.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::deque<Task *> open_;   // tasks with threads reserved that have not come
    size_t threads_ = 0; // 0 until set or used; the callers count as one
    size_t started_ = 0, idle_ = 0;
};

} // namespace

void SetPoolThreads(size_t threads) {
    Pool::Get().Raise(threads);
}

size_t PoolThreads() {
    return Pool::Get().Threads();
}

void ParallelFor(size_t count, const PoolWork &work, size_t maxThreads) {
    if (count <= 1 || maxThreads <= 1) {
        for (size_t i = 0; i < count; ++i) work(i, 0);
        return;
    }
    Pool::Get().Run(count, work, maxThreads);
}

} // namespace grayconv
