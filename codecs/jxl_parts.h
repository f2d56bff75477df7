// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the JPEG XL reader (jxl.cpp) and writer (jxl_write.cpp) share: the
// format's name in messages, the blob that carries a file's coding from
// the one to the other, the library's thread count, and the writer's
// entry points for the format table.
#pragma once

#include "codecs/codec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora::jxl {

inline constexpr const char *kFormat = "JPEG XL";
// "lossless" or "lossy": how the file read was coded, for a save in the
// same format to code again.
inline constexpr const char *kCodingBlob = "coding";

[[noreturn]] void unsupported(const std::string &reason);
std::vector<std::uint8_t> bytesOf(const char *text);
// Threads for the library's runner: as many as it suggests for the size,
// never more than the machine has.
std::size_t threadsFor(std::uint64_t width, std::uint64_t height);

std::unique_ptr<PictureWriter> openWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &options);
Picture storable(const Picture &picture);

} // namespace velmora::jxl
