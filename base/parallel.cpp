// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// Below this much work a thread costs more than it saves.
constexpr long long kMinParallelCost = 1 << 16;

// Set on every thread while it runs a slice: work that is itself split
// (a conversion inside a band of a batch) then runs on the thread it is on,
// instead of starting threads for cores that are already busy.
thread_local bool insideSlice = false;

} // namespace

void parallelFor(int count, long long cost, const std::function<void(int, int)> &work)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int slices = cost < kMinParallelCost || insideSlice ? 1 : std::min(cores, count);
    if (slices <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    // A failure in any slice is kept until every thread has finished, then
    // raised on the caller's thread.
    std::exception_ptr failure;
    std::mutex failureLock;
    auto guarded = [&](int from, int to) {
        insideSlice = true;
        try {
            work(from, to);
            insideSlice = false;
        } catch (...) {
            insideSlice = false;
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(slices - 1));
    const auto begin = [&](int s) { return static_cast<int>(static_cast<long long>(count) * s / slices); };
    for (int s = 1; s < slices; ++s) {
        try {
            helpers.emplace_back(guarded, begin(s), begin(s + 1));
        } catch (const std::system_error &) {
            guarded(begin(s), begin(s + 1)); // no thread to be had: this one does it
        }
    }
    guarded(0, begin(1));
    for (auto &t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velmora
