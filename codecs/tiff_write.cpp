// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The TIFF codec's writer: the coding a copy keeps where it fits the
// picture's layout, the samples as the file stores them, the kept tags, and
// the Exif and GPS directories placed after the header, where the library
// has written nothing yet.
#include "codecs/colour_profile.h"
#include "codecs/exif.h"
#include "codecs/tiff_parts.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/parallel.h"
#include "base/progress.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <span>

namespace velmora::tiff {

namespace {

// About this much of the picture is coded at once, a strip a core, where
// strips code apart.
constexpr std::size_t kBatchBytes = std::size_t{1} << 23;

// Where the library's bytes go: the output file at any offset, gathered
// into runs; or memory, for a file that must be written in order (a pipe,
// standard output), written out whole on commit as the library goes back to
// the header at its end, and for strips coded apart.
class Sink {
public:
    Sink() = default;
    explicit Sink(const std::string &path) : file_(std::in_place, path), inMemory_(file_->inOrder()) { }

    void write(const std::uint8_t *bytes, std::size_t count)
    {
        if (inMemory_) {
            if (whole_.size() < position_ + count)
                whole_.resize(static_cast<std::size_t>(position_ + count));
            std::memcpy(whole_.data() + position_, bytes, count);
        } else {
            if (position_ != runStart_ + run_.size() || run_.size() + count > kRunBytes)
                flush();
            if (run_.empty())
                runStart_ = position_;
            run_.insert(run_.end(), bytes, bytes + count);
        }
        position_ += count;
        size_ = std::max(size_, position_);
    }
    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return size_; }
    void seek(std::uint64_t offset) { position_ = offset; }
    // Bytes written to memory.
    std::span<const std::uint8_t> held(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= whole_.size() && count <= whole_.size() - offset
            ? std::span(whole_).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count))
            : std::span<const std::uint8_t>();
    }

    void commit()
    {
        if (inMemory_) {
            const std::span<const std::uint8_t> all(whole_);
            file_->write(0, std::span(&all, 1));
        } else {
            flush();
        }
        file_->commit();
    }

    // A failure of our own in a call from the library, thrown again once
    // the library has returned.
    std::exception_ptr caught;

    // The library's calls on a sink.
    static tmsize_t read(thandle_t, void *, tmsize_t) { return -1; }
    static tmsize_t write(thandle_t user, void *bytes, tmsize_t count)
    {
        auto *self = static_cast<Sink *>(user);
        try {
            self->write(static_cast<const std::uint8_t *>(bytes), static_cast<std::size_t>(count));
            return count;
        } catch (...) {
            if (!self->caught)
                self->caught = std::current_exception();
            return -1;
        }
    }
    static toff_t seek(thandle_t user, toff_t offset, int whence)
    {
        auto *self = static_cast<Sink *>(user);
        if (whence == SEEK_CUR)
            offset += self->position();
        else if (whence == SEEK_END)
            offset += self->size();
        self->seek(offset);
        return offset;
    }
    static toff_t size(thandle_t user) { return static_cast<Sink *>(user)->size(); }

private:
    static constexpr std::size_t kRunBytes = std::size_t{1} << 20;

    void flush()
    {
        if (run_.empty())
            return;
        const std::span<const std::uint8_t> piece(run_);
        file_->write(runStart_, std::span(&piece, 1));
        run_.clear();
    }

    std::optional<file::OutputFile> file_;
    bool inMemory_ = true;
    std::vector<std::uint8_t> whole_;
    std::vector<std::uint8_t> run_;
    std::uint64_t runStart_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
};

// A handle writing to a sink, and what stops it.
struct SinkHandle {
    Sink &sink;
    LibraryMessages messages;
    // A save that failed or was given up writes nothing more.
    Handle handle;

    explicit SinkHandle(Sink &to)
        // Little-endian whatever the machine, so that every build writes
        // the same bytes.
        : sink(to), handle(openHandle("wl", &to, messages, Sink::read, Sink::write, Sink::seek, Sink::size),
                        HandleCloser{true})
    {
        if (!handle)
            fail();
    }

    [[noreturn]] void fail() const
    {
        if (sink.caught)
            std::rethrow_exception(sink.caught);
        unsupported(messages.error.empty() ? "the library cannot write this picture" : messages.error);
    }

    void set(ttag_t tag, auto... values)
    {
        if (!TIFFSetField(handle.get(), tag, values...))
            fail();
    }
};

bool isBilevel(const Picture &p, bool &minIsWhite)
{
    if (p.layout() == PixelLayout::Grey && p.bitsPerChannel() == 1) {
        minIsWhite = false;
        return true;
    }
    if (p.layout() != PixelLayout::Indexed || p.bitsPerPixel() != 1 || p.palette().size() != 2)
        return false;
    const ColourValue black = composeColour(0, 0, 0), white = composeColour(255, 255, 255);
    minIsWhite = p.palette()[0] == white && p.palette()[1] == black;
    return minIsWhite || (p.palette()[0] == black && p.palette()[1] == white);
}

bool isCcitt(int compression)
{
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3
        || compression == COMPRESSION_CCITTFAX4;
}

// How a picture of this layout is saved: its file's own coding where it
// fits the layout (a conversion may have made grey colour), else LZW.
Coding codingFor(const Picture &format, const SaveOptions &options)
{
    const MetadataBlob *blob
        = format.metadata().format == "tiff" ? format.metadata().find(kCodingBlob) : nullptr;
    Coding c = blob ? parseCoding(blob->bytes) : Coding{};
    const PixelLayout layout = format.layout();
    const int bits = layout == PixelLayout::Indexed ? format.bitsPerPixel() : format.bitsPerChannel();
    bool minIsWhite = false;
    const bool bilevel = isBilevel(format, minIsWhite);
    const bool alpha = layout == PixelLayout::GreyAlpha || layout == PixelLayout::Rgba;
    const bool greyLayout = layout == PixelLayout::Grey || layout == PixelLayout::GreyAlpha;
    if (bilevel)
        c.photometric = minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    else if (layout == PixelLayout::Indexed)
        c.photometric = PHOTOMETRIC_PALETTE;
    else if (greyLayout)
        c.photometric
            = c.photometric == PHOTOMETRIC_MINISWHITE ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    else
        c.photometric = PHOTOMETRIC_RGB;

    const bool known = c.compression == COMPRESSION_NONE || c.compression == COMPRESSION_LZW
        || c.compression == COMPRESSION_ADOBE_DEFLATE || c.compression == COMPRESSION_DEFLATE
        || c.compression == COMPRESSION_PACKBITS || c.compression == COMPRESSION_JPEG
        || isCcitt(c.compression);
    const bool jpegFits = c.compression == COMPRESSION_JPEG && bits == 8 && !alpha
        && (layout == PixelLayout::Grey || layout == PixelLayout::Rgb);
    if (!known || (isCcitt(c.compression) && !bilevel) || (c.compression == COMPRESSION_JPEG && !jpegFits)) {
        c.compression = COMPRESSION_LZW;
        c.predictor = PREDICTOR_NONE;
    }
    if (!blob && bits >= 8 && layout != PixelLayout::Indexed)
        c.predictor = PREDICTOR_HORIZONTAL;
    const bool differencing = c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE
        || c.compression == COMPRESSION_DEFLATE;
    if (c.predictor != PREDICTOR_HORIZONTAL || !differencing || bits < 8)
        c.predictor = PREDICTOR_NONE;
    if (c.compression == COMPRESSION_JPEG) {
        c.photometric = layout == PixelLayout::Rgb ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK;
        c.planar = PLANARCONFIG_CONTIG;
        c.jpegQuality = options.quality > 0 ? options.quality
            : c.jpegQuality > 0             ? c.jpegQuality
                                            : kDefaultJpegQuality;
    }
    if (channelCount(layout) < 2 || layout == PixelLayout::Indexed || c.planar != PLANARCONFIG_SEPARATE)
        c.planar = PLANARCONFIG_CONTIG;
    if (c.extraSample != EXTRASAMPLE_ASSOCALPHA && c.extraSample != EXTRASAMPLE_UNSPECIFIED)
        c.extraSample = EXTRASAMPLE_UNASSALPHA;
    return c;
}

class TiffWriter : public PictureWriter {
public:
    TiffWriter(const std::string &path, const Picture &format, int height, const SaveOptions &options)
        : sink_(path), coding_(codingFor(format, options)), width_(format.width()), height_(height),
          alpha_(hasAlpha(format.layout()))
    {
        const PixelLayout layout = format.layout();
        indexed_ = layout == PixelLayout::Indexed;
        bits_ = indexed_ ? format.bitsPerPixel() : format.bitsPerChannel();
        samples_ = indexed_ ? 1 : channelCount(layout);
        planes_ = coding_.planar == PLANARCONFIG_SEPARATE ? samples_ : 1;
        rowBytes_
            = (static_cast<std::size_t>(width_) * static_cast<std::size_t>(samples_ / planes_ * bits_) + 7)
            / 8;
        invert_ = coding_.photometric == PHOTOMETRIC_MINISWHITE && !indexed_;
        premultiply_ = hasAlpha(layout) && coding_.extraSample == EXTRASAMPLE_ASSOCALPHA;
        const std::size_t pictureRow
            = std::max<std::size_t>(rowBytes_ * static_cast<std::size_t>(planes_), 1);
        // Whole JPEG blocks of the most subsampled chroma (16 rows) in
        // every strip but the last.
        const std::size_t rows = std::max<std::size_t>(kStripBytes / pictureRow / 16 * 16, 16);
        rowsPerStrip_
            = static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(std::max(height, 1))));

        stripsPerPlane_ = static_cast<std::uint32_t>((height_ + rowsPerStrip_ - 1) / rowsPerStrip_);
        out_.emplace(sink_);
        tif_ = out_->handle.get();
        setFields(format);
        planeBytes_ = rowBytes_ * static_cast<std::size_t>(rowsPerStrip_);
        // Strips that code apart take a band's worth at a time, one a core.
        const bool apart = coding_.compression == COMPRESSION_LZW
            || coding_.compression == COMPRESSION_ADOBE_DEFLATE || coding_.compression == COMPRESSION_DEFLATE;
        batch_
            = apart ? static_cast<int>(std::max<std::size_t>(kBatchBytes / (planeBytes_ * planes_), 1)) : 1;
        strips_.resize(planeBytes_ * static_cast<std::size_t>(planes_) * static_cast<std::size_t>(batch_));
    }

    bool inOrder() const override { return true; }
    bool topDown() const override { return true; }

    void write(int, const Picture &band, int) override
    {
        for (int y = 0; y < band.height(); ++y) {
            workDone(1);
            putRow(band.row(y), band);
            if (++rowsHeld_ == rowsPerStrip_) {
                rowsHeld_ = 0;
                if (++stripsHeld_ == batch_)
                    writeStrips(rowsPerStrip_);
            }
        }
    }

    void commit() override
    {
        if (rowsHeld_ > 0)
            ++stripsHeld_;
        if (stripsHeld_ > 0)
            writeStrips(rowsHeld_ > 0 ? rowsHeld_ : rowsPerStrip_);
        if (!TIFFWriteDirectory(tif_))
            out_->fail();
        out_.reset();
        tif_ = nullptr;
        if (sink_.caught)
            std::rethrow_exception(sink_.caught);
        sink_.commit();
    }

private:
    // The fields the samples' coding depends on, the same in a handle that
    // codes strips apart.
    void setCoding(SinkHandle &out) const
    {
        out.set(TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width_));
        out.set(TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height_));
        out.set(TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits_));
        out.set(TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(samples_));
        out.set(TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(coding_.photometric));
        out.set(TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(coding_.planar));
        out.set(TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip_));
        out.set(TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(coding_.compression));
        if (alpha_) {
            const std::uint16_t kind = static_cast<std::uint16_t>(coding_.extraSample);
            out.set(TIFFTAG_EXTRASAMPLES, std::uint16_t{1}, &kind);
        }
        if (coding_.predictor != PREDICTOR_NONE)
            out.set(TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(coding_.predictor));
        switch (coding_.compression) {
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            // zlib at its default level, never libdeflate (which not every
            // build has): the same bytes from every build.
            out.set(TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
            out.set(TIFFTAG_ZIPQUALITY, 6);
            break;
        case COMPRESSION_JPEG:
            if (coding_.photometric == PHOTOMETRIC_YCBCR) {
                out.set(TIFFTAG_YCBCRSUBSAMPLING, static_cast<std::uint16_t>(coding_.subsampleX),
                    static_cast<std::uint16_t>(coding_.subsampleY));
                out.set(TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
            out.set(TIFFTAG_JPEGQUALITY, coding_.jpegQuality);
            break;
        case COMPRESSION_CCITTFAX3:
            out.set(TIFFTAG_GROUP3OPTIONS, std::uint32_t{0});
            break;
        default:
            break;
        }
    }

    void set(ttag_t tag, auto... values) { out_->set(tag, values...); }

    void setFields(const Picture &format)
    {
        setCoding(*out_);
        if (coding_.photometric == PHOTOMETRIC_PALETTE) {
            const std::size_t entries = std::size_t{1} << bits_;
            std::vector<std::uint16_t> red(entries), green(entries), blue(entries);
            for (std::size_t i = 0; i < entries && i < format.palette().size(); ++i) {
                const ColourValue c = format.palette()[i];
                red[i] = static_cast<std::uint16_t>(redOf(c) * 257);
                green[i] = static_cast<std::uint16_t>(greenOf(c) * 257);
                blue[i] = static_cast<std::uint16_t>(blueOf(c) * 257);
            }
            set(TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        if (format.orientation() != 1)
            set(TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(format.orientation()));
        setTags(format);
    }

    void setTags(const Picture &format)
    {
        const Metadata &metadata = format.metadata();
        const bool own = metadata.format == "tiff";
        const MetadataBlob *resolution = own ? metadata.find(kResolutionBlob) : nullptr;
        if (resolution && resolution->bytes.size() == 10) {
            float x = 0, y = 0;
            std::uint16_t unit = 0;
            std::memcpy(&x, resolution->bytes.data(), 4);
            std::memcpy(&y, resolution->bytes.data() + 4, 4);
            std::memcpy(&unit, resolution->bytes.data() + 8, 2);
            set(TIFFTAG_XRESOLUTION, static_cast<double>(x));
            set(TIFFTAG_YRESOLUTION, static_cast<double>(y));
            set(TIFFTAG_RESOLUTIONUNIT, unit);
        } else if (format.xPixelsPerMetre() > 0 && format.yPixelsPerMetre() > 0) {
            set(TIFFTAG_XRESOLUTION, format.xPixelsPerMetre() / 100.0);
            set(TIFFTAG_YRESOLUTION, format.yPixelsPerMetre() / 100.0);
            set(TIFFTAG_RESOLUTIONUNIT, std::uint16_t{RESUNIT_CENTIMETER});
        }
        if (own) {
            for (const TextTag &text : kTextTags)
                if (const MetadataBlob *blob = metadata.find(text.name))
                    set(text.tag, std::string(blob->bytes.begin(), blob->bytes.end()).c_str());
        }
        // The XMP packet of any format.
        const std::vector<std::uint8_t> xmp = portableXmp(metadata);
        if (!xmp.empty() && xmp.size() <= kMaxTagBytes)
            set(TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
        const std::vector<std::uint8_t> icc = colourProfileOf(metadata);
        if (!icc.empty() && icc.size() <= kMaxTagBytes)
            set(TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
        // The Exif and GPS directories go right after the header, where the
        // library has written nothing yet, and the main directory points to
        // them.
        std::vector<IfdEntry> pointers = exifPointers(portableExif(metadata), warnings_);
        if (!pointers.empty()) {
            const std::uint64_t base = sink_.size();
            std::vector<std::uint8_t> bytes;
            std::vector<std::uint32_t> offsets;
            for (const IfdEntry &pointer : pointers)
                offsets.push_back(appendIfd(bytes, base, pointer.directory));
            sink_.seek(base);
            sink_.write(bytes.data(), bytes.size());
            for (std::size_t i = 0; i < pointers.size(); ++i)
                set(pointers[i].tag, std::uint64_t{offsets[i]});
        }
    }

    // One row of the band into the strip, as the file holds it.
    void putRow(const std::uint8_t *row, const Picture &band)
    {
        const int sampleBytes = bits_ / 8;
        const std::size_t planeBytes = planeBytes_;
        std::uint8_t *out = strips_.data() + planeBytes_ * static_cast<std::size_t>(planes_ * stripsHeld_)
            + rowBytes_ * static_cast<std::size_t>(rowsHeld_);
        if (!premultiply_ && !invert_ && planes_ == 1) {
            std::memcpy(out, row, rowBytes_);
            return;
        }
        row_.assign(row, row + band.stride());
        if (invert_)
            invertGreyRow(row_.data(), static_cast<std::uint32_t>(width_), samples_, bits_);
        if (premultiply_) {
            if (bits_ == 16)
                premultiplyRow(reinterpret_cast<std::uint16_t *>(row_.data()), 65535u);
            else
                premultiplyRow(row_.data(), 255u);
        }
        if (planes_ == 1) {
            std::memcpy(out, row_.data(), rowBytes_);
            return;
        }
        for (int p = 0; p < planes_; ++p) {
            std::uint8_t *plane = out + planeBytes * static_cast<std::size_t>(p);
            for (int x = 0; x < width_; ++x)
                std::memcpy(plane + static_cast<std::size_t>(x) * sampleBytes,
                    row_.data() + (static_cast<std::size_t>(x) * samples_ + p) * sampleBytes,
                    static_cast<std::size_t>(sampleBytes));
        }
    }

    template <class T> void premultiplyRow(T *row, std::uint32_t full) const
    {
        for (int x = 0; x < width_; ++x) {
            T *pixel = row + static_cast<std::size_t>(x) * samples_;
            const std::uint64_t alpha = pixel[samples_ - 1];
            for (int c = 0; c < samples_ - 1; ++c)
                pixel[c] = static_cast<T>((pixel[c] * alpha + full / 2) / full);
        }
    }

    // The strips held, the last of rows rows: coded one a core where they
    // code apart, by handles of their own into memory, then written in
    // order. Each strip is coded alone, so the bytes are those one handle
    // coding them in turn would write.
    void writeStrips(int rows)
    {
        const int units = stripsHeld_ * planes_;
        const auto bytesOf = [&](int unit) {
            return static_cast<tmsize_t>(rowBytes_
                * static_cast<std::size_t>(unit / planes_ == stripsHeld_ - 1 ? rows : rowsPerStrip_));
        };
        const auto stripOf = [&](int unit) {
            return nextStrip_ + static_cast<std::uint32_t>(unit / planes_)
                + static_cast<std::uint32_t>(unit % planes_) * stripsPerPlane_;
        };
        const auto data
            = [&](int unit) { return strips_.data() + planeBytes_ * static_cast<std::size_t>(unit); };
        if (batch_ == 1) {
            for (int unit = 0; unit < units; ++unit)
                if (TIFFWriteEncodedStrip(tif_, stripOf(unit), data(unit), bytesOf(unit)) < 0)
                    out_->fail();
        } else {
            std::vector<std::vector<std::uint8_t>> coded(static_cast<std::size_t>(units));
            parallelFor(units, static_cast<long long>(planeBytes_) * units, [&](int begin, int end) {
                Sink memory;
                SinkHandle apart(memory);
                setCoding(apart);
                for (int unit = begin; unit < end; ++unit) {
                    const std::uint32_t strip = stripOf(unit);
                    if (TIFFWriteEncodedStrip(apart.handle.get(), strip, data(unit), bytesOf(unit)) < 0)
                        apart.fail();
                    const std::span<const std::uint8_t> bytes
                        = memory.held(TIFFGetStrileOffset(apart.handle.get(), strip),
                            TIFFGetStrileByteCount(apart.handle.get(), strip));
                    coded[static_cast<std::size_t>(unit)].assign(bytes.begin(), bytes.end());
                }
            });
            for (int unit = 0; unit < units; ++unit) {
                std::vector<std::uint8_t> &bytes = coded[static_cast<std::size_t>(unit)];
                if (TIFFWriteRawStrip(tif_, stripOf(unit), bytes.data(), static_cast<tmsize_t>(bytes.size()))
                    < 0)
                    out_->fail();
            }
        }
        nextStrip_ += static_cast<std::uint32_t>(stripsHeld_);
        stripsHeld_ = 0;
    }

    Sink sink_;
    Coding coding_;
    int width_;
    int height_;
    bool alpha_;
    bool indexed_ = false;
    int bits_ = 8;
    int samples_ = 1;
    int planes_ = 1;
    std::size_t rowBytes_ = 0; // one row of one plane in the file
    bool invert_ = false;
    bool premultiply_ = false;
    int rowsPerStrip_ = 1;
    std::uint32_t stripsPerPlane_ = 0;
    std::size_t planeBytes_ = 0; // one plane of one strip
    int batch_ = 1; // strips held before they are coded
    int rowsHeld_ = 0; // in the strip being filled
    int stripsHeld_ = 0; // filled
    std::uint32_t nextStrip_ = 0; // the first strip held
    std::vector<std::uint8_t> strips_;
    std::vector<std::uint8_t> row_;
    std::optional<SinkHandle> out_;
    TIFF *tif_ = nullptr;
};

} // namespace

std::unique_ptr<PictureWriter> openTiffWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &options)
{
    // A TIFF file holds at least one strip, so at least one pixel.
    if (format.width() == 0 || height == 0)
        unsupported("a picture of no width or no height");
    return std::make_unique<TiffWriter>(path, format, height, options);
}

// TIFF holds what PNG holds: tables of 1 to 8 bits (a colour map of as
// many entries as the depth gives, of which a smaller table uses the first)
// and every channel layout; BMP's other pixels become 8-bit red, green and
// blue.
Picture storableAsTiff(const Picture &picture)
{
    return kPngCodec.storable(picture);
}

} // namespace velmora::tiff
