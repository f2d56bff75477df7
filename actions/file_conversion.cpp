// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "actions/file_conversion.h"

#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "actions/slot_actions.h"
#include "base/parallel.h"
#include "picture/bmp.h"
#include "picture/conversion_pass.h"

#include <algorithm>

namespace velmora {

namespace {

// One file, as the window does it: load, the complement calculation it runs
// on creation, then the conversions, then save. The picture comes from the
// reader that has already opened the input, which may be a stream that
// cannot be read a second time.
Settings convertThroughSlots(
    Settings settings, long long times, BmpRowReader &reader, const std::string &out)
{
    PictureSlots slots;
    loadIntoSlots(slots, reader.readWhole());
    // Nothing here restores, so the loaded picture need not stay in memory.
    slots.loaded = Picture();
    complementCalculation(settings);
    for (long long i = 0; i < times; ++i)
        colourConversion(settings, slots);
    writeBmpFile(slots.working, out);
    return settings;
}

// About this much of the picture at a time: small enough to stay in the
// processor's caches between reading, converting and writing.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

} // namespace

Settings convertFile(const Settings &start, long long times, const std::string &in, const std::string &out)
{
    BmpRowReader reader(in);
    Settings settings = start;
    complementCalculation(settings);
    ConversionFactors factors;
    if (times > 0)
        factors = conversionFactors(settings);
    // Each pixel's result depends on that pixel alone, so converting the
    // picture a band at a time gives the very pixels the window would, with
    // neither a whole picture in memory nor a pass through it cold. That
    // holds for failures too while no pixel can fault midway: a fault is then
    // met at the first pixel, before the output is created. Run-length files
    // and entries outside 0-255 take the window's own path.
    if (!reader.readsRows() || (times > 0 && !factors.inRange()))
        return convertThroughSlots(start, times, reader, out);

    const int height = reader.height();
    const Picture format = reader.band(0);
    const int rowsPerBand = static_cast<int>(std::clamp<std::size_t>(
        kBandBytes / std::max<std::size_t>(format.stride(), 1), 1, std::max(height, 1)));
    const int bands = format.stride() == 0 ? 0 : (height + rowsPerBand - 1) / rowsPerBand;
    if (times > 0) {
        // Within range the only fault is one that every pixel meets: met
        // here, before the output exists, as the window meets it at the
        // first pixel (or, for an empty picture, at the converted opposite
        // colour, which is worked out here too).
        raiseFault(factors.everyColourFault());
        showConvertedOpposite(settings, factors);
    }
    BmpFileWriter writer(out, format, height);
    // Each core takes a run of bands and reads, converts and writes them in
    // turn, in the order the input file holds its rows. A file written in
    // place (a pipe, say) takes them one at a time in its own order instead.
    const bool inputOrder = reader.topDown() && !writer.inOrder();
    const long long cost = writer.inOrder() ? 0 : static_cast<long long>(format.stride()) * height;
    parallelFor(bands, cost, [&](int begin, int end) {
        Picture fullBand = reader.band(rowsPerBand);
        Picture lastBand; // the one band that may be shorter
        for (int n = begin; n < end; ++n) {
            const int first = (inputOrder ? n : bands - 1 - n) * rowsPerBand;
            const int rows = std::min(rowsPerBand, height - first);
            if (rows != rowsPerBand && lastBand.height() != rows)
                lastBand = reader.band(rows);
            Picture &band = rows == rowsPerBand ? fullBand : lastBand;
            reader.read(first, band);
            for (long long i = 0; i < times; ++i)
                convertPixels(band, factors);
            writer.write(first, band);
        }
    });
    writer.commit();
    return settings;
}

} // namespace velmora
