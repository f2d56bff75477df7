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

// Returns false when the property is broken (a crash shows itself). With a
// codec, only that codec reads the bytes, whatever they begin with.
bool checkPictureInput(std::span<const std::uint8_t> bytes, const Codec *codec = nullptr);

} // namespace velmora::test
