// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/slot_actions.h"

#include "picture/bmp.h"
#include "picture/builtin_data.h"

namespace velmora {

const Picture &builtInPicture()
{
    static const Picture picture = decodeBmp(builtInPictureFile());
    return picture;
}

PictureSlots startingSlots()
{
    const Picture &builtIn = builtInPicture();
    return PictureSlots{builtIn, builtIn, builtIn};
}

void loadIntoSlots(PictureSlots &slots, const std::string &path)
{
    loadIntoSlots(slots, readBmpFile(path));
}

void loadIntoSlots(PictureSlots &slots, const Picture &picture)
{
    slots.working = picture;
    slots.loaded = slots.working;
    slots.source = slots.working;
}

void restoreSlots(PictureSlots &slots)
{
    slots.working = slots.loaded;
    slots.source = slots.loaded;
}

} // namespace velmora
