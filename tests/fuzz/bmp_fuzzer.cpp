// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer entry point for the BMP reader.
#include "bmp_input_check.h"

#include "fuzz_ceiling.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!velmora::test::checkBmpInput({data, size}))
        std::abort();
    return 0;
}
