// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The memory ceiling every fuzzer runs under. Far below a desktop's, so that
// the largest pictures a few header bytes may claim are refused at once,
// and far below the fuzzers' own limits (-rss_limit_mb=2560,
// -malloc_limit_mb=1024 in the test command): memory that a reader takes
// beside its counted pictures, ten times the ceiling, stops the fuzzer as a
// fault. Included by each fuzzer's own file alone, which it gives libFuzzer's
// start-up hook.
#pragma once

#include "base/memory.h"

#include <cstdint>

namespace velmora::test {

inline constexpr std::uint64_t kFuzzingCeiling = std::uint64_t{256} << 20;

inline void setFuzzingCeiling()
{
    memory::setCeiling(kFuzzingCeiling);
}

} // namespace velmora::test

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmora::test::setFuzzingCeiling();
    return 0;
}
