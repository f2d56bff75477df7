// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Small hand-made files of every class that once took too much memory or
// time, or said the wrong thing: made here, byte by byte or through the
// formats' own libraries, never copied from anywhere. The hostile-file test
// runs each through info, convert and copy under an address-space limit;
// bench/hostile.sh times them (through the hostile_files program, which
// writes them all into a folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct HostileFile {
    enum class Outcome {
        Loads, // status 0, no warning
        Warns, // status 0 and a warning that holds reason
        Refused, // status 1 and a message that holds reason
    };

    // A name that says the class, ending in the format's extension.
    std::string name;
    std::vector<std::uint8_t> bytes;
    // What convert and copy do, and what info does, which reads the headers
    // alone and so meets no fault that lies in the pixels.
    Outcome outcome = Outcome::Refused;
    Outcome infoOutcome = Outcome::Refused;
    // Text the message or the warning must hold (the same in both
    // languages: a library's or a codec's reason); empty for any.
    std::string reason;
    // What the decoded picture takes in memory, 0 where nothing is
    // decoded: the peak of any command may be 1.5 times this and 96 MiB.
    std::uint64_t pictureBytes = 0;
};

// One list a format, each kept in the file of its name in this folder.
std::vector<HostileFile> bmpHostileFiles();
std::vector<HostileFile> pngHostileFiles();
std::vector<HostileFile> jpegHostileFiles();
std::vector<HostileFile> webpHostileFiles();
std::vector<HostileFile> tiffHostileFiles();
std::vector<HostileFile> gifHostileFiles();

// All of them.
std::vector<HostileFile> hostileFiles();

// Byte writers for building files by hand.
void putBe16(std::vector<std::uint8_t> &out, std::uint32_t v);
void putBe32(std::vector<std::uint8_t> &out, std::uint32_t v);
void putLe16(std::vector<std::uint8_t> &out, std::uint32_t v);
void putLe32(std::vector<std::uint8_t> &out, std::uint32_t v);

} // namespace velmora::test
