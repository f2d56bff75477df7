// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/slot_actions.h"

#include "codecs/bmp.h"
#include "codecs/formats.h"
#include "base/progress.h"
#include "picture/builtin_data.h"

namespace velmora {

// Fills, resets and saves the three picture slots, and describes a file without loading its rows.
// A path is first decoded into a picture, which then goes to every slot; restoring copies the
// loaded slot back over the other two. The built-in picture seeds all three at start through the
// same kind of copy.
const Picture &builtInPicture()
{
    // Decoded on the first call and kept until the program ends, so the returned reference stays
    // valid; if decoding throws, the next call tries again.
    static const Picture picture = decodeBmp(builtInPictureFile());
    return picture;
}

PictureSlots startingSlots()
{
    const Picture &builtIn = builtInPicture();
    return PictureSlots{builtIn, builtIn, builtIn};
}

void loadIntoSlots(PictureSlots &slots, const std::string &path, Warnings *warnings)
{
    // The read finishes before the other overload touches a slot, so an exception from it leaves
    // all three unchanged.
    loadIntoSlots(slots, readPictureFile(path, warnings));
}

void loadIntoSlots(PictureSlots &slots, const Picture &picture)
{
    slots.working = picture;
    slots.loaded = slots.working;
    slots.source = slots.working;
}

void restoreSlots(PictureSlots &slots)
{
    // One step, and the last point where a stop asked for changes nothing.
    expectWork(1);
    workDone(1);
    slots.working = slots.loaded;
    slots.source = slots.loaded;
}

void savePicture(const Picture &picture, const std::string &path, Warnings *warnings)
{
    writePictureFile(picture, path, {}, {}, warnings);
}

bool isFormatName(const std::string &name)
{
    return codecNamed(name) != nullptr;
}

PictureFileInfo readPictureInfo(const std::string &path)
{
    const std::unique_ptr<PictureReader> reader = openPictureReader(path);
    PictureFileInfo info;
    info.format = codecFor(reader->format()).name;
    // Asking for zero rows gives a picture with the layout and metadata but no pixels.
    info.layout = reader->band(0);
    info.width = reader->width();
    info.height = reader->height();
    for (const MetadataBlob &blob : info.layout.metadata().blobs)
        info.metadata.push_back(blob.name);
    info.warnings = reader->warnings();
    info.compression = reader->compressionName();
    return info;
}

} // namespace velmora
