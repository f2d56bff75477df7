// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// hostile_files DIR: writes every hand-made hostile file into DIR, and one
// line a file on standard output: its name, what it must do, and the
// memory its picture takes (for bench/hostile.sh).
#include "hostile/hostile_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_files DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    using Outcome = velmora::test::HostileFile::Outcome;
    for (const velmora::test::HostileFile &file : velmora::test::hostileFiles()) {
        std::ofstream(folder / file.name, std::ios::binary)
            .write(reinterpret_cast<const char *>(file.bytes.data()),
                static_cast<std::streamsize>(file.bytes.size()));
        const char *outcome = file.outcome == Outcome::Loads ? "loads"
            : file.outcome == Outcome::Warns                 ? "warns"
                                                             : "refused";
        std::printf(
            "%s %s %llu\n", file.name.c_str(), outcome, static_cast<unsigned long long>(file.pictureBytes));
    }
    return 0;
}
