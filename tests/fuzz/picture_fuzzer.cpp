// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer entry point for every picture reader: the first bytes choose
// the codec, so one target reaches every format.
#include "picture_input_check.h"

#include "fuzz_ceiling.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!velmora::test::checkPictureInput({data, size}))
        std::abort();
    return 0;
}
