// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The three pictures the program works on. Each is held by value; handing a
// picture from one slot to another is a copy that shares storage until written.
#pragma once

#include "picture/picture.h"

namespace velmora {

struct PictureSlots {
    Picture working; // shown, converted, picked from and saved
    Picture loaded; // the last file loaded; restore returns to it
    Picture source; // what the next conversion starts from
};

} // namespace velmora
