// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The process's one pool of worker threads: at most as many threads work at
// once as the machine has cores, the caller among them. Work split from
// inside other split work (the bands of a file in a batch, the rows of a
// band) goes to the same pool, so no thread ever starts threads of its own.
#pragma once

#include <functional>

namespace velmora {

// Calls work(begin, end) on disjoint slices covering [0, count), in parallel
// when the job is big enough to pay for the threads (cost is a rough count
// of bytes or pixels touched). Returns when every slice is done; if any
// slice throws, the first failure is thrown again after all have ended.
// Every slice reports to the caller's current work (see base/progress.h).
void parallelFor(int count, long long cost, const std::function<void(int begin, int end)> &work);

// Calls work(i) for every i in [0, count), each taken by whichever thread is
// free next, for items of uneven size such as files. Returns and reports a
// failure as parallelFor does.
void parallelForEach(int count, const std::function<void(int index)> &work);

} // namespace velmora
