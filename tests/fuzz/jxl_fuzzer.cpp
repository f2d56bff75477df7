// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer entry point for the JPEG XL reader alone: every input goes to it,
// whatever its first bytes, so no time is spent on inputs another reader
// would take.
#include "picture_input_check.h"

#include "fuzz_ceiling.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!velmora::test::checkCodecInput(velmora::kJxlCodec, {data, size}))
        std::abort();
    return 0;
}
