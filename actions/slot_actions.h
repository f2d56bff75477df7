// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Moving pictures in and out of the three slots: load, restore, and the
// built-in picture they all hold at start.
#pragma once

#include "actions/slots.h"
#include "base/warnings.h"

#include <string>
#include <vector>

namespace velmora {

// The picture compiled into the program: 1152 x 768, 24 bits per pixel.
const Picture &builtInPicture();

// Every slot holding its own copy of the built-in picture.
PictureSlots startingSlots();

// Reads path in the format its first bytes say; only when that succeeds do all three slots take the new
// picture (working first, then loaded and source). A failure leaves them as
// they were. What the reader warned of goes to warnings where given.
void loadIntoSlots(PictureSlots &slots, const std::string &path, Warnings *warnings = nullptr);
// The same for a picture already read.
void loadIntoSlots(PictureSlots &slots, const Picture &picture);

// Working picture and conversion source become the loaded picture again.
void restoreSlots(PictureSlots &slots);

// Saves the picture to path in the format the name's extension names
// (.bmp, .png, .jpg, .jpeg, .webp, .tif, .tiff, any case), else in the picture's own.
// What the save left out goes to warnings where given.
void savePicture(const Picture &picture, const std::string &path, Warnings *warnings = nullptr);

// True for a format the batch tool may name: "bmp", "png", "jpeg", "jpg", "webp",
// "tiff", "tif".
bool isFormatName(const std::string &name);

// What a file holds, from its headers alone: its format's name, a picture
// of its layout with no rows, its size, and the names of the metadata kept.
struct PictureFileInfo {
    std::string format;
    Picture layout;
    int width = 0;
    int height = 0;
    std::vector<std::string> metadata;
    // How the pixels are coded, as the format names it; empty for a BMP
    // file, whose layout says it.
    std::string compression;
    // What reading the headers warned of (metadata left out).
    Warnings warnings;
};
PictureFileInfo readPictureInfo(const std::string &path);

} // namespace velmora
