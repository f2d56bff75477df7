// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/parallel.h"

#include "base/progress.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// Below this much work a thread costs more than it saves.
constexpr long long kMinParallelCost = 1 << 16;

int cores()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// A split piece of work waiting for threads. It lives on its caller's stack:
// slices are claimed under the pool's lock, and the job leaves the queue as
// its last slice is claimed, so no thread touches it once the caller returns.
struct Job {
    std::function<void(int slice)> runSlice;
    int slices = 0;
    int claimed = 0;
    int finished = 0;
    std::exception_ptr failure;
};

class Pool {
public:
    Pool() : workers_(static_cast<std::size_t>(cores() - 1)) {}

    ~Pool()
    {
        {
            const std::lock_guard hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : workers_)
            if (t.joinable())
                t.join();
    }

    // Queues the job, works on its slices alongside any free workers, and
    // returns once every slice has ended.
    void run(Job &job)
    {
        std::unique_lock hold(lock_);
        startWorkers();
        queue_.push_back(&job);
        hold.unlock();
        for (int i = 1; i < job.slices; ++i)
            wake_.notify_one();
        hold.lock();
        while (job.claimed < job.slices) {
            const int slice = claim(job);
            hold.unlock();
            runSlice(job, slice);
            hold.lock();
            ++job.finished;
        }
        done_.wait(hold, [&] { return job.finished == job.slices; });
        if (job.failure)
            std::rethrow_exception(job.failure);
    }

private:
    // The pool's threads start with its first job, not with the program.
    // A thread that cannot be had now is tried again with the next job; the
    // callers do every slice that no worker takes.
    void startWorkers()
    {
        for (std::thread &t : workers_) {
            if (t.joinable())
                continue;
            try {
                t = std::thread([this] { work(); });
            } catch (const std::system_error &) {
                return;
            }
        }
    }

    void work()
    {
        std::unique_lock hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Job &job = *queue_.front();
            const int slice = claim(job);
            hold.unlock();
            runSlice(job, slice);
            hold.lock();
            if (++job.finished == job.slices)
                done_.notify_all();
        }
    }

    // With the lock held.
    int claim(Job &job)
    {
        const int slice = job.claimed++;
        if (job.claimed == job.slices)
            queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
        return slice;
    }

    void runSlice(Job &job, int slice)
    {
        try {
            job.runSlice(slice);
        } catch (...) {
            const std::lock_guard hold(lock_);
            if (!job.failure)
                job.failure = std::current_exception();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job *> queue_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

Pool &pool()
{
    static Pool instance;
    return instance;
}

} // namespace

void parallelFor(int count, long long cost, const std::function<void(int, int)> &work)
{
    const int slices = cost < kMinParallelCost ? 1 : std::min(cores(), count);
    if (slices <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    const auto begin = [&](int s) { return static_cast<int>(static_cast<long long>(count) * s / slices); };
    Job job;
    job.slices = slices;
    // The slices report to the caller's work, whichever thread runs them.
    Progress *const current = CurrentWork::get();
    job.runSlice = [&](int s) {
        const CurrentWork scope(current);
        work(begin(s), begin(s + 1));
    };
    pool().run(job);
}

void parallelForEach(int count, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    Job job;
    job.slices = count;
    Progress *const current = CurrentWork::get();
    job.runSlice = [&](int index) {
        const CurrentWork scope(current);
        work(index);
    };
    pool().run(job);
}

} // namespace velmora
