// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What must hold for any bytes at all given to the picture readers, each
// chosen by the bytes themselves: they are refused with one of the
// program's errors, or give a picture that reads everywhere (upright too)
// and converts. Shared by the fuzzer and by the test that replays saved
// inputs.
#pragma once

#include "codecs/codec.h"

#include <cstdint>
#include <span>

namespace velmora::test {

// Returns false when the property is broken (a crash shows itself).
bool checkPictureInput(std::span<const std::uint8_t> bytes);
// The same for one codec's reader, whatever the first bytes say.
bool checkCodecInput(const Codec &codec, std::span<const std::uint8_t> bytes);

} // namespace velmora::test
