// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How far a long piece of work has gone, and the wish to stop it. The window
// starts the work on a thread of its own and reads the counts from its own
// thread; the loops deep in the core (the codecs' rows, the conversion's
// bands) report to the work the calling thread does now, so no layer between
// them passes it down. parallelFor hands that work on to the threads that
// share it. With no work set (the batch tool) the reports cost one test.
#pragma once

#include <atomic>
#include <limits>

namespace velmora {

class Progress {
public:
    // More units of work to come: a reader that has learnt the height, a
    // pass that starts.
    void expect(long long units) { total_.fetch_add(units, std::memory_order_relaxed); }
    void advance(long long units)
    {
        if (done_.fetch_add(units, std::memory_order_relaxed) + units
            >= stopAt_.load(std::memory_order_relaxed))
            cancel();
    }
    long long done() const { return done_.load(std::memory_order_relaxed); }
    long long total() const { return total_.load(std::memory_order_relaxed); }
    // Asks the work to stop at its next report; from any thread.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    // Cancels the work once this many units are done: a stop at a known
    // point of the work.
    void cancelAt(long long units) { stopAt_.store(units, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<long long> done_{0};
    std::atomic<long long> total_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<long long> stopAt_{std::numeric_limits<long long>::max()};
};

// Makes progress the calling thread's current work for the scope's life,
// and the one before it current again after; none (nullptr) is allowed.
class CurrentWork {
public:
    explicit CurrentWork(Progress *progress);
    ~CurrentWork();
    CurrentWork(const CurrentWork &) = delete;
    CurrentWork &operator=(const CurrentWork &) = delete;

    // The calling thread's current work, or nullptr.
    static Progress *get();

private:
    Progress *previous_;
};

// The reports the loops make, to the current work if there is one.
// expectWork adds to the units to come. workDone counts units done and,
// when the work has been cancelled, throws Cancelled: the loops call it
// between rows or bands, where stopping leaves nothing half-written that
// the caller keeps.
void expectWork(long long units);
void workDone(long long units);

} // namespace velmora
