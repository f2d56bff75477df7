// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Splits a range of rows over the machine's cores and waits for all of them.
#pragma once

#include <functional>

namespace velmora {

// Calls work(begin, end) on disjoint slices covering [0, count), in parallel
// when the job is big enough to pay for the threads (cost is a rough count
// of bytes or pixels touched). Returns when every slice is done; if any
// slice throws, the first failure is thrown again after all have ended.
void parallelFor(int count, long long cost, const std::function<void(int begin, int end)> &work);

} // namespace velmora
