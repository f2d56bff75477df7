// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer entry point for the HEIC and AVIF reader alone (one reader
// serves both, the coding told by the file): every input goes to it,
// whatever its first bytes.
#include "picture_input_check.h"

#include "fuzz_ceiling.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!velmora::test::checkCodecInput(velmora::kHeicCodec, {data, size}))
        std::abort();
    return 0;
}
