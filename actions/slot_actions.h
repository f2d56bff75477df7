// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Moving pictures in and out of the three slots: load, restore, and the
// built-in picture they all hold at start.
#pragma once

#include "actions/slots.h"

#include <string>

namespace velmora {

// The picture compiled into the program: 1152 x 768, 24 bits per pixel.
const Picture &builtInPicture();

// Every slot holding its own copy of the built-in picture.
PictureSlots startingSlots();

// Reads path as BMP; only when that succeeds do all three slots take the new
// picture (working first, then loaded and source). A failure leaves them as
// they were.
void loadIntoSlots(PictureSlots &slots, const std::string &path);
// The same for a picture already read.
void loadIntoSlots(PictureSlots &slots, const Picture &picture);

// Working picture and conversion source become the loaded picture again.
void restoreSlots(PictureSlots &slots);

} // namespace velmora
