// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The memory ceiling every fuzzer runs under. Far below a desktop's, so that
// the largest pictures a few header bytes may claim are refused at once,
// and far below the fuzzers' own limits (-rss_limit_mb=2560,
// -malloc_limit_mb=1024 in the test command): memory that a reader takes
// beside its counted pictures, ten times the ceiling, stops the fuzzer as a
// fault. Included by each fuzzer's own file alone, which it gives libFuzzer's
// start-up hook and the leak checker's list of leaks to leave out.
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

// libdav1d, which decodes AV1 for libheif, keeps a few bytes of some broken
// streams that it never gives back: a leak of the library's own, left out
// of the leak checks, which still stop the fuzzer at any leak of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdav1d.so\n";
}
