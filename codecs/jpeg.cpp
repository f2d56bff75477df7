// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG codec, on libjpeg-turbo's libjpeg interface. Decoding keeps the
// library's accurate defaults (integer transform, fancy upsampling), so a
// copy holds the pixels every program on the same library decodes. What a
// save needs to come back as it was travels as blobs: each APP1-APP15 and
// COM marker as read, and the coding itself (quantisation tables, sampling
// factors, progressive or not, JFIF density), which the writer applies as a
// transcoder would, to pixels it encodes once.
#include "codecs/codec.h"
#include "codecs/exif.h"
#include "codecs/jpeg_quality.h"

#include "base/errors.h"
#include "base/file.h"
#include "base/memory.h"
#include "base/progress.h"
#include "base/translation.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

// Bounds on what a file's markers can make the reader hold, the same for
// a file and a stream: the first kMaxKeptMarkers APPn and COM markers, of
// kMaxKeptMarkerBytes in all; from the first that passes either bound on,
// none is kept, and the read says so.
constexpr std::size_t kMaxKeptMarkerBytes = std::size_t{1} << 24;
constexpr std::size_t kMaxKeptMarkers = 1000;
// Each scan of a progressive file is a pass over the coefficients of the
// components it codes, in the whole picture, so a read's work is the
// samples of its scans added up. Cameras and web encoders write about 10
// scans, which pass over each sample 5 or 6 times (libjpeg's progression:
// 8 samples a pixel for 4:2:0 colour, 14 for 4:4:4, 6 for grey). 2^33
// samples in all is 10 such passes over the largest 4:2:0 picture a file
// may claim (2^29 pixels), 5 over 4:4:4 and 16 over grey, and 100 over a
// picture of 100 million pixels; no file may have more than kMaxScans.
constexpr int kMaxScans = 1000;
constexpr std::uint64_t kMaxScanWork = std::uint64_t{1} << 33;
// The quality of a JPEG made from a picture of another format.
constexpr int kNewFileQuality = 90;
constexpr const char *kCodingBlob = "tables";

// The library reports an error by a call that must not return: it jumps
// back to the call it came from, which throws. Only plain C frames lie in
// between, and the frame that set the jump holds no object with a
// destructor. Of its warnings, one matters: a scan whose data breaks off
// (at the end of a file cut short, or at a marker), after which the
// library reads zeros.
struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int brokenScan; // the first scan whose data broke off, from 1; 0 for none
    std::uint64_t scanWork; // pixel scans the read may take, for limitScans
};

void exitOnError(j_common_ptr cinfo)
{
    auto *errors = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr)
{
}

void noteMessage(j_common_ptr cinfo, int level)
{
    auto *errors = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER && !errors->brokenScan && cinfo->is_decompressor)
        errors->brokenScan = std::max(1, reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number);
}

// The library's failure as the program's own: running out of memory is
// no fault of the file, and the library meets the ceiling (its memory
// limit, set from it) as a want of backing store.
[[noreturn]] void throwFor(j_common_ptr cinfo, InvalidPicture::Kind otherwise)
{
    const auto *errors = reinterpret_cast<const ErrorManager *>(cinfo->err);
    switch (cinfo->err->msg_code) {
    case JERR_BAD_PRECISION:
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, "JPEG", "12-bit samples");
    case JERR_OUT_OF_MEMORY:
        throw OutOfMemory();
    case JERR_NO_BACKING_STORE: // the library tells only that it needs more than it may take
        throw MemoryCeilingExceeded(memory::ceiling() + 1, memory::ceiling());
    default:
        throw InvalidPicture(otherwise, "JPEG", errors->message);
    }
}

std::uint16_t be16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Bytes from a ByteSource for the library, one buffer at a time. At the
// end of the file it hands over an end-of-image marker, as the library's
// own file reader does, so that a file cut short decodes what it holds.
struct SourceManager {
    jpeg_source_mgr mgr;
    ByteSource *source;
    std::uint64_t offset;
    bool ended;
    std::exception_ptr *caught;
    std::array<std::uint8_t, 65536> buffer;
};

void initSource(j_decompress_ptr)
{
}

boolean fillInput(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<SourceManager *>(cinfo->src);
    std::size_t got = 0;
    try {
        got = src->source->readAt(src->offset, src->buffer.data(), src->buffer.size());
    } catch (...) {
        *src->caught = std::current_exception();
    }
    src->offset += got;
    if (got == 0) {
        if (*src->caught) // the file itself cannot be read
            ERREXIT(cinfo, JERR_INPUT_EOF);
        src->ended = true;
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->mgr.next_input_byte = src->buffer.data();
    src->mgr.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count)
{
    auto *src = reinterpret_cast<SourceManager *>(cinfo->src); // its first member, for any source
    while (count > 0) {
        if (src->mgr.bytes_in_buffer == 0)
            (*src->mgr.fill_input_buffer)(cinfo);
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), src->mgr.bytes_in_buffer);
        src->mgr.next_input_byte += n;
        src->mgr.bytes_in_buffer -= n;
        count -= static_cast<long>(n);
    }
}

void termSource(j_decompress_ptr)
{
}

// A source that fills its buffer with fill.
void setSource(jpeg_source_mgr &mgr, boolean (*fill)(j_decompress_ptr))
{
    mgr.init_source = initSource;
    mgr.fill_input_buffer = fill;
    mgr.skip_input_data = skipInput;
    mgr.resync_to_restart = jpeg_resync_to_restart;
    mgr.term_source = termSource;
    mgr.bytes_in_buffer = 0;
    mgr.next_input_byte = nullptr;
}

// The library may take what the ceiling leaves, its reservation included;
// it meets that bound as a want of backing store. Zero would be no bound
// at all.
void limitMemory(j_common_ptr cinfo, const memory::Reservation &reserved)
{
    cinfo->mem->max_memory_to_use = static_cast<long>(std::clamp<std::uint64_t>(
        memory::available() + reserved.bytes(), 1, std::numeric_limits<long>::max()));
}

int nextByte(j_decompress_ptr cinfo)
{
    jpeg_source_mgr *src = cinfo->src;
    if (src->bytes_in_buffer == 0)
        (*src->fill_input_buffer)(cinfo);
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

struct MarkerStore {
    std::vector<MetadataBlob> *blobs;
    Warnings *warnings;
    std::size_t seen = 0; // APPn and COM markers met
    std::size_t kept = 0; // bytes kept
    bool full = false; // one was left out, and so are all after it
    bool scanning = false; // the first scan has begun: the metadata is settled
};

MarkerStore &storeOf(j_decompress_ptr cinfo)
{
    return *static_cast<MarkerStore *>(cinfo->client_data);
}

// Keeps an APPn or COM marker's bytes as they are, within the bounds; an
// Adobe marker also tells the library how the colours were coded, kept or
// not.
boolean keepMarker(j_decompress_ptr cinfo)
{
    const int high = nextByte(cinfo);
    const int length = ((high << 8) | nextByte(cinfo)) - 2;
    const int code = cinfo->unread_marker;
    MarkerStore &store = storeOf(cinfo);
    ++store.seen;
    if (!store.full && !store.scanning
        && (store.kept + static_cast<std::size_t>(std::max(length, 0)) > kMaxKeptMarkerBytes
            || store.blobs->size() >= kMaxKeptMarkers)) {
        store.full = true;
        store.warnings->add(leftOutWarning(fillIn(
            translate("velmora::Warnings", "%1 番目から先の APPn と COM マーカー (保たれるのは %2 個、合わせて %3 MiB まで)"),
            {std::to_string(store.seen), std::to_string(kMaxKeptMarkers), std::to_string(kMaxKeptMarkerBytes >> 20)})));
    }
    if (store.scanning)
        store.warnings->add(
            leftOutWarning(translate("velmora::Warnings", "スキャンのあいだにある APPn と COM マーカー")));
    const bool keep = !store.full && !store.scanning;
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 12> start{};
    if (keep)
        data.reserve(static_cast<std::size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(nextByte(cinfo));
        if (keep)
            data.push_back(byte);
        if (static_cast<std::size_t>(i) < start.size())
            start[static_cast<std::size_t>(i)] = byte;
    }
    if (code == JPEG_APP0 + 14 && length >= 12 && std::memcmp(start.data(), "Adobe", 5) == 0) {
        cinfo->saw_Adobe_marker = TRUE;
        cinfo->Adobe_transform = start[11];
    }
    if (keep) {
        store.kept += data.size();
        const std::string name = code == JPEG_COM ? "COM" : "APP" + std::to_string(code - JPEG_APP0);
        store.blobs->push_back({name, std::move(data)});
    }
    return TRUE;
}

// The scans a read has taken, and their work: see kMaxScanWork.
struct ScanLimit {
    jpeg_progress_mgr mgr;
    int scan;
    std::uint64_t work;
    bool passed;
};

// Called before every piece of a scan the library reads: a scan's work is
// counted, and refused, before the library does it.
void limitScans(j_common_ptr cinfo)
{
    auto *limit = reinterpret_cast<ScanLimit *>(cinfo->progress);
    const auto d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (!cinfo->is_decompressor || d->input_scan_number == limit->scan)
        return;
    limit->scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i)
        limit->work += std::uint64_t{d->cur_comp_info[i]->width_in_blocks} * d->cur_comp_info[i]->height_in_blocks
            * DCTSIZE2;
    if (limit->scan > kMaxScans || limit->work > kMaxScanWork) {
        limit->passed = true;
        ERREXIT(cinfo, JERR_NOT_COMPILED); // ends the decoding: the reader tells why
    }
}

// The Exif orientation (1-8) in an APP1 marker, or 1.
int exifOrientation(const std::vector<MetadataBlob> &blobs)
{
    for (const MetadataBlob &blob : blobs)
        if (const auto tiff = exifAfterPrefix(blob.bytes); blob.name == "APP1" && !tiff.empty())
            return velmora::exifOrientation(tiff);
    return 1;
}

// The coding a saved file repeats: progressive or not, colour space, the
// JFIF density, each component's sampling and table, the tables, the
// restart interval. Bytes: progressive, colour space, JFIF seen, JFIF
// version (2), density unit, densities (2 x 2, big-endian), components n,
// then n x (horizontal, vertical sampling, table number), then for each of
// 4 tables a presence byte and 64 big-endian values in natural order, then
// the restart interval (2).
std::vector<std::uint8_t> codingOf(const jpeg_decompress_struct &d)
{
    std::vector<std::uint8_t> out;
    out.push_back(d.progressive_mode ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(d.jpeg_color_space));
    out.push_back(d.saw_JFIF_marker ? 1 : 0);
    out.push_back(d.JFIF_major_version);
    out.push_back(d.JFIF_minor_version);
    out.push_back(d.density_unit);
    for (const int v : {d.X_density, d.Y_density}) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    out.push_back(static_cast<std::uint8_t>(d.num_components));
    for (int c = 0; c < d.num_components; ++c) {
        out.push_back(static_cast<std::uint8_t>(d.comp_info[c].h_samp_factor));
        out.push_back(static_cast<std::uint8_t>(d.comp_info[c].v_samp_factor));
        out.push_back(static_cast<std::uint8_t>(d.comp_info[c].quant_tbl_no));
    }
    for (const JQUANT_TBL *table : d.quant_tbl_ptrs) {
        out.push_back(table ? 1 : 0);
        if (table)
            for (const UINT16 q : table->quantval) {
                out.push_back(static_cast<std::uint8_t>(q >> 8));
                out.push_back(static_cast<std::uint8_t>(q));
            }
    }
    out.push_back(static_cast<std::uint8_t>(d.restart_interval >> 8));
    out.push_back(static_cast<std::uint8_t>(d.restart_interval));
    return out;
}

// The library's state, destroyed with its holder even when a constructor
// throws.
struct Decompressor {
    jpeg_decompress_struct d{};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&d);
    }
};

struct Compressor {
    jpeg_compress_struct c{};
    bool created = false;
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&c);
    }
};

// The library's working memory for a read, worked out from the headers
// before it takes any: a file of more than one scan (progressive, or a
// component a scan) holds the coefficients of the whole picture, 2 bytes a
// sample of each component's blocks, until its rows come out; every file
// needs some rows of samples for each component, and as many again to
// upsample and convert them.
std::uint64_t workingMemory(const jpeg_decompress_struct &d, bool multiScan)
{
    std::uint64_t bytes = std::uint64_t{1} << 20;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info &comp = d.comp_info[c];
        const auto roundUp = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
        const std::uint64_t across = roundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor));
        const std::uint64_t down = roundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor));
        if (multiScan)
            bytes += across * down * DCTSIZE2 * sizeof(JCOEF) + down * sizeof(void *);
        bytes += across * DCTSIZE * static_cast<std::uint64_t>(d.max_v_samp_factor) * DCTSIZE * 4;
    }
    return bytes + std::uint64_t{d.image_width} * 3 * static_cast<std::uint64_t>(d.max_v_samp_factor) * DCTSIZE * 2;
}

class JpegReader : public PictureReader {
public:
    explicit JpegReader(std::unique_ptr<ByteSource> source) : source_(std::move(source))
    {
        d_.err = jpeg_std_error(&errors_.mgr);
        errors_.mgr.error_exit = exitOnError;
        errors_.mgr.output_message = ignoreMessage;
        errors_.mgr.emit_message = noteMessage;
        if (setjmp(errors_.jump))
            fail();
        jpeg_create_decompress(&d_);
        holder_.created = true;
        limitMemory(reinterpret_cast<j_common_ptr>(&d_), reserved_);
        setSource(src_.mgr, fillInput);
        src_.source = source_.get();
        src_.offset = 0;
        src_.ended = false;
        src_.caught = &caught_;
        d_.src = &src_.mgr;
        d_.client_data = &store_;
        for (int n = 1; n <= 15; ++n)
            jpeg_set_marker_processor(&d_, JPEG_APP0 + n, keepMarker);
        jpeg_set_marker_processor(&d_, JPEG_COM, keepMarker);
        limit_.mgr.progress_monitor = limitScans;
        d_.progress = &limit_.mgr;
        jpeg_read_header(&d_, TRUE);
        store_.scanning = true;
        checkHeader();
    }

    FileFormat format() const override { return FileFormat::Jpeg; }
    int width() const override { return static_cast<int>(d_.image_width); }
    int height() const override { return static_cast<int>(d_.image_height); }
    // A file of several scans has read them all into the library's
    // coefficients before its first row comes out; its rows then come top
    // first, as a baseline file's do, with no second picture held.
    bool readsRows() const override { return true; }
    bool streamed() const override { return true; }
    bool topDown() const override { return true; }

    std::string compressionName() const override
    {
        if (d_.progressive_mode)
            return d_.arith_code ? "progressive arithmetic" : "progressive";
        return d_.arith_code ? "arithmetic" : "baseline";
    }

    Picture band(int rows, int width) const override
    {
        Picture picture(
            width < 0 ? this->width() : width, rows, grey_ ? PixelLayout::Grey : PixelLayout::Rgb, 8);
        picture.setMetadata(metadata_);
        picture.setResolution(xPerMetre_, yPerMetre_);
        picture.setOrientation(orientation_);
        return picture;
    }

    void read(int first, Picture &band, int) override
    {
        std::uint8_t *bits = band.mutableBits();
        for (int j = 0; j < band.height(); ++j) {
            std::uint8_t *row = bits + static_cast<std::size_t>(j) * band.stride();
            workDone(1);
            if (first + j != static_cast<int>(nextRow_) || !readRow(row))
                std::memset(row, 0, band.stride());
        }
    }

    Picture readWhole() override
    {
        Picture picture = band(height(), width());
        if (!picture.isEmpty()) {
            std::uint8_t *bits = picture.mutableBits();
            for (int y = 0; y < height(); ++y) {
                workDone(1);
                if (!readRow(bits + static_cast<std::size_t>(y) * picture.stride()))
                    break;
            }
        }
        return picture;
    }

private:
    [[noreturn]] void fail()
    {
        if (caught_)
            std::rethrow_exception(caught_);
        if (limit_.passed)
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, "JPEG",
                std::to_string(limit_.scan) + " scans over " + std::to_string(d_.image_width) + " x "
                    + std::to_string(d_.image_height) + " pixels, more passes over the picture than a read may take");
        throwFor(reinterpret_cast<j_common_ptr>(&d_), InvalidPicture::Kind::Damaged);
    }

    void checkHeader()
    {
        switch (d_.jpeg_color_space) {
        case JCS_GRAYSCALE:
            grey_ = true;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            d_.out_color_space = JCS_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, "JPEG", "CMYK colours");
        default:
            throw InvalidPicture(InvalidPicture::Kind::Unsupported, "JPEG", "an unknown colour space");
        }
        const std::uint64_t area = std::uint64_t{d_.image_width} * d_.image_height;
        if (area > kMaxPixelCount)
            throw PictureTooLarge(d_.image_width, d_.image_height);
        multiScan_ = d_.progressive_mode || d_.comps_in_scan < d_.num_components;
        d_.dct_method = JDCT_ISLOW;
        d_.do_fancy_upsampling = TRUE;
        blobs_.push_back({kCodingBlob, codingOf(d_)});
        metadata_.format = "jpeg";
        metadata_.blobs = blobs_;
        orientation_ = exifOrientation(blobs_);
        if (d_.saw_JFIF_marker && d_.density_unit == 1) { // dots per inch
            xPerMetre_ = static_cast<std::int32_t>(d_.X_density * 10000 / 254);
            yPerMetre_ = static_cast<std::int32_t>(d_.Y_density * 10000 / 254);
        } else if (d_.saw_JFIF_marker && d_.density_unit == 2) { // per centimetre
            xPerMetre_ = d_.X_density * 100;
            yPerMetre_ = d_.Y_density * 100;
        }
    }

    // Before the library takes its working memory: counted against the
    // ceiling, which may refuse it.
    void start()
    {
        started_ = true;
        reserved_ = memory::Reservation(workingMemory(d_, multiScan_));
        limitMemory(reinterpret_cast<j_common_ptr>(&d_), reserved_);
        jpeg_start_decompress(&d_);
        // A file of several scans has read them all by now.
        if (multiScan_)
            warnOfBrokenScan();
    }

    // Every row of a file of several scans has some data when a later scan
    // breaks off, and a scan of a baseline file may break off at a marker
    // within the file: the library reads what is missing as zero.
    void warnOfBrokenScan()
    {
        if (errors_.brokenScan)
            warnings_.add(fillIn(translate("velmora::Warnings",
                                     "ファイルが途中で切れているか壊れています: %1 番目のスキャンのデータが途中で途切れ、"
                                     "足りないところは 0 として読みました"),
                {std::to_string(errors_.brokenScan)}));
    }

    // The library's memory given back once the last row is out, or none
    // will come: a conversion's writer may need it next.
    void finish()
    {
        finished_ = true;
        jpeg_abort_decompress(&d_);
        reserved_ = memory::Reservation();
    }

    // The next row into out. False once the rows have ended, or once a
    // file of one scan has: rows decoded from no data are zero, as in a BMP
    // file cut short, and the read says which they are.
    bool readRow(std::uint8_t *out)
    {
        if (setjmp(errors_.jump))
            fail();
        if (finished_)
            return false;
        if (!started_)
            start();
        JSAMPROW row = out;
        jpeg_read_scanlines(&d_, &row, 1);
        ++nextRow_;
        // The library reads ahead of the row it gives, so the file may have
        // ended with its data whole: it is cut only where the data broke off.
        const bool cut = !multiScan_ && src_.ended && errors_.brokenScan;
        if (cut) {
            std::memset(out, 0, static_cast<std::size_t>(d_.output_width) * (grey_ ? 1 : 3));
            warnings_.add(missingRowsWarning(nextRow_ - 1, height() - 1, height()));
        } else if (d_.output_scanline >= d_.output_height && !multiScan_) {
            warnOfBrokenScan();
        }
        if (cut || d_.output_scanline >= d_.output_height)
            finish();
        return !cut;
    }

    std::unique_ptr<ByteSource> source_;
    Decompressor holder_;
    jpeg_decompress_struct &d_ = holder_.d;
    ErrorManager errors_{};
    SourceManager src_{};
    ScanLimit limit_{};
    std::exception_ptr caught_;
    std::vector<MetadataBlob> blobs_;
    MarkerStore store_{&blobs_, &warnings_};
    memory::Reservation reserved_;
    Metadata metadata_;
    bool started_ = false;
    bool finished_ = false;
    bool multiScan_ = false;
    bool grey_ = false;
    int orientation_ = 1;
    std::int32_t xPerMetre_ = 0;
    std::int32_t yPerMetre_ = 0;
    JDIMENSION nextRow_ = 0;
};

bool sniffJpeg(std::span<const std::uint8_t> first)
{
    return first.size() >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF;
}

std::unique_ptr<PictureReader> openJpegReader(std::unique_ptr<ByteSource> source)
{
    return std::make_unique<JpegReader>(std::move(source));
}

// Compressed bytes into the output file, or into memory for a small
// picture, a buffer at a time.
struct DestinationManager {
    jpeg_destination_mgr mgr;
    file::OutputFile *file;
    std::vector<std::uint8_t> *memory;
    std::uint64_t offset;
    std::exception_ptr *caught;
    std::array<std::uint8_t, 65536> buffer;
};

void initDestination(j_compress_ptr)
{
}

void flush(j_compress_ptr cinfo, std::size_t count)
{
    auto *dest = reinterpret_cast<DestinationManager *>(cinfo->dest);
    try {
        const std::span<const std::uint8_t> piece(dest->buffer.data(), count);
        if (dest->memory)
            dest->memory->insert(dest->memory->end(), piece.begin(), piece.end());
        else
            dest->file->write(dest->offset, std::span(&piece, 1));
    } catch (...) {
        *dest->caught = std::current_exception();
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->offset += count;
    dest->mgr.next_output_byte = dest->buffer.data();
    dest->mgr.free_in_buffer = dest->buffer.size();
}

boolean emptyOutput(j_compress_ptr cinfo)
{
    flush(cinfo, reinterpret_cast<DestinationManager *>(cinfo->dest)->buffer.size());
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<DestinationManager *>(cinfo->dest);
    flush(cinfo, dest->buffer.size() - dest->mgr.free_in_buffer);
}

// Sets the compressor to write through dest, which has its file or memory.
void useDestination(jpeg_compress_struct &c, DestinationManager &dest, std::exception_ptr *caught)
{
    dest.mgr.init_destination = initDestination;
    dest.mgr.empty_output_buffer = emptyOutput;
    dest.mgr.term_destination = termDestination;
    dest.mgr.next_output_byte = dest.buffer.data();
    dest.mgr.free_in_buffer = dest.buffer.size();
    dest.offset = 0;
    dest.caught = caught;
    c.dest = &dest.mgr;
}

// A progressive file is coded from the coefficients of the whole picture.
// Rather than hold them beside a reader's own (a progressive file's, while
// its rows come out), the writer codes the rows as a baseline file in
// memory, each piece counted against the ceiling, and turns that into the
// progressive file once the rows are in: the coefficients come back
// unchanged, so the pixels are those a progressive coding gives.
struct StagedBytes {
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    jpeg_destination_mgr mgr;
    std::vector<std::vector<std::uint8_t>> pieces;
    std::vector<memory::Reservation> counted;
    std::exception_ptr *caught;
    std::size_t next; // the piece the source gives next
};

// The library writes a byte before it asks for room: a piece is there
// from the start, and a new one each time the last is full.
boolean nextStagedPiece(j_compress_ptr cinfo)
{
    auto *staged = reinterpret_cast<StagedBytes *>(cinfo->dest);
    try {
        staged->counted.emplace_back(StagedBytes::kPiece);
        staged->pieces.emplace_back(StagedBytes::kPiece);
    } catch (...) {
        *staged->caught = std::current_exception();
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    staged->mgr.next_output_byte = staged->pieces.back().data();
    staged->mgr.free_in_buffer = StagedBytes::kPiece;
    return TRUE;
}

void initStaged(j_compress_ptr cinfo)
{
    nextStagedPiece(cinfo);
}

void endStaged(j_compress_ptr cinfo)
{
    auto *staged = reinterpret_cast<StagedBytes *>(cinfo->dest);
    if (!staged->pieces.empty())
        staged->pieces.back().resize(StagedBytes::kPiece - staged->mgr.free_in_buffer);
}

// The staged pieces back, for the library's reader.
struct StagedSource {
    jpeg_source_mgr mgr;
    StagedBytes *staged;
};

boolean fillFromStaged(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<StagedSource *>(cinfo->src);
    StagedBytes &staged = *src->staged;
    static const std::uint8_t end[] = {0xFF, JPEG_EOI};
    if (staged.next < staged.pieces.size()) {
        src->mgr.next_input_byte = staged.pieces[staged.next].data();
        src->mgr.bytes_in_buffer = staged.pieces[staged.next].size();
        ++staged.next;
    } else {
        src->mgr.next_input_byte = end;
        src->mgr.bytes_in_buffer = sizeof end;
    }
    return TRUE;
}

// The quality whose scaled standard table comes closest to a luminance
// table, for a grey file saved in colour.
int qualityOf(const std::array<std::uint16_t, 64> &table)
{
    static const int standard[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13,
        16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55,
        64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    int best = kNewFileQuality;
    long bestDistance = -1;
    for (int q = 1; q <= 100; ++q) {
        const long scale = jpeg_quality_scaling(q);
        long distance = 0;
        for (int i = 0; i < 64; ++i) {
            const long v = std::clamp((standard[i] * scale + 50) / 100, 1L, 255L);
            distance += std::abs(v - table[static_cast<std::size_t>(i)]);
        }
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = q;
        }
    }
    return best;
}

class JpegWriter : public PictureWriter {
public:
    JpegWriter(const std::string &path, const Picture &format, int height, int quality) : file_(path)
    {
        c_.err = jpeg_std_error(&errors_.mgr);
        errors_.mgr.error_exit = exitOnError;
        errors_.mgr.output_message = ignoreMessage;
        if (setjmp(errors_.jump))
            fail();
        jpeg_create_compress(&c_);
        holder_.created = true;
        dest_.file = &file_;
        useDestination(c_, dest_, &caught_);
        components_ = format.layout() == PixelLayout::Grey ? 1 : 3;
        c_.image_width = static_cast<JDIMENSION>(format.width());
        c_.image_height = static_cast<JDIMENSION>(height);
        c_.input_components = components_;
        c_.in_color_space = components_ == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&c_);
        c_.dct_method = JDCT_ISLOW;
        applyCoding(format, quality);
        if (c_.scan_info) {
            progressive_ = true;
            c_.scan_info = nullptr;
            c_.num_scans = 0;
            staged_.mgr.init_destination = initStaged;
            staged_.mgr.empty_output_buffer = nextStagedPiece;
            staged_.mgr.term_destination = endStaged;
            staged_.caught = &caught_;
            c_.dest = &staged_.mgr;
        }
        jpeg_start_compress(&c_, TRUE);
        const bool shared = keepsSharedBlobNames(format.metadata().format);
        for (const MetadataBlob &blob : format.metadata().blobs) {
            // A PNG's Exif, or the Exif block of a format that keeps it
            // under the shared name (TIFF, JPEG XL...), travels into APP1,
            // as cameras write it; such a format's ICC profile into APP2
            // markers, and its XMP packet into APP1 after the rest (below).
            const bool tiffExif = blob.name == kExifBlobName && shared;
            if (blob.name == kIccBlobName && shared) {
                writeProfile(blob.bytes);
                continue;
            }
            if (blob.name == kXmpBlobName && shared)
                continue;
            if ((blob.name == "eXIf" || tiffExif) && format.metadata().format != "jpeg"
                && blob.bytes.size() <= 65527) {
                writeMarker(JPEG_APP0 + 1, "Exif\0\0", 6, blob.bytes);
                continue;
            }
            if (format.metadata().format == "webp") {
                addWebpMarkers(blob);
                continue;
            }
            int code = -1;
            if (blob.name == "COM")
                code = JPEG_COM;
            else if (blob.name.rfind("APP", 0) == 0 && blob.name.size() <= 5)
                code = JPEG_APP0 + std::atoi(blob.name.c_str() + 3);
            if (code > JPEG_APP0 && code <= JPEG_APP0 + 15 ? true : code == JPEG_COM) {
                if (blob.bytes.size() <= 65533)
                    putMarker(code, blob.bytes);
            }
        }
        if (const MetadataBlob *xmp = format.metadata().find(kXmpBlobName); xmp && shared)
            writeXmp(xmp->bytes);
    }

    bool inOrder() const override { return true; }
    bool topDown() const override { return true; }

    void write(int, const Picture &band, int) override
    {
        if (setjmp(errors_.jump))
            fail();
        for (int y = 0; y < band.height(); ++y) {
            workDone(1);
            JSAMPROW row = const_cast<JSAMPROW>(band.row(y));
            jpeg_write_scanlines(&c_, &row, 1);
        }
    }

    void commit() override
    {
        if (setjmp(errors_.jump))
            fail();
        jpeg_finish_compress(&c_);
        if (progressive_)
            codeProgressive();
        file_.commit();
    }

private:
    [[noreturn]] void fail()
    {
        if (caught_)
            std::rethrow_exception(caught_);
        throwFor(reinterpret_cast<j_common_ptr>(&c_), InvalidPicture::Kind::Unsupported);
    }

    // A marker into the file; held back for a progressive file until its
    // coefficients are in.
    void putMarker(int code, std::span<const std::uint8_t> bytes)
    {
        if (progressive_)
            markers_.push_back({code, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
        else
            jpeg_write_marker(&c_, code, bytes.data(), static_cast<unsigned>(bytes.size()));
    }

    // The staged baseline file as the progressive one, through its
    // coefficients. Only the coefficients are held once the staged bytes
    // are read; the library's memory for them is counted first.
    void codeProgressive()
    {
        jpeg_decompress_struct &d = stagedReader_.d;
        d.err = &errors_.mgr;
        jpeg_create_decompress(&d);
        stagedReader_.created = true;
        setSource(stagedSource_.mgr, fillFromStaged);
        stagedSource_.staged = &staged_;
        d.src = &stagedSource_.mgr;
        jpeg_read_header(&d, TRUE);
        reserved_ = memory::Reservation(workingMemory(d, true));
        limitMemory(reinterpret_cast<j_common_ptr>(&d), reserved_);
        jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&d);
        staged_.pieces.clear();
        staged_.counted.clear();

        jpeg_compress_struct &c = final_.c;
        c.err = &errors_.mgr;
        jpeg_create_compress(&c);
        final_.created = true;
        c.dest = &dest_.mgr;
        jpeg_copy_critical_parameters(&d, &c);
        c.write_JFIF_header = c_.write_JFIF_header;
        c.JFIF_major_version = c_.JFIF_major_version;
        c.JFIF_minor_version = c_.JFIF_minor_version;
        c.density_unit = c_.density_unit;
        c.X_density = c_.X_density;
        c.Y_density = c_.Y_density;
        c.write_Adobe_marker = c_.write_Adobe_marker;
        c.restart_interval = c_.restart_interval;
        jpeg_simple_progression(&c);
        jpeg_write_coefficients(&c, coefficients);
        for (const auto &[code, bytes] : markers_)
            jpeg_write_marker(&c, code, bytes.data(), static_cast<unsigned>(bytes.size()));
        jpeg_finish_compress(&c);
        jpeg_abort_decompress(&d);
        reserved_ = memory::Reservation();
    }

    // The loaded file's coding where the picture still fits it: its
    // tables, sampling and scan order; a grey file saved in colour takes
    // the quality its table implies. A picture from another format gets
    // the standard tables at kNewFileQuality. A quality asked for replaces
    // the tables, and keeps the rest.
    void applyCoding(const Picture &format, int quality)
    {
        const MetadataBlob *blob = format.metadata().find(kCodingBlob);
        if (!blob || blob->bytes.size() < 11) {
            jpeg_set_quality(&c_, quality > 0 ? quality : kNewFileQuality, TRUE);
            setDensity(format);
            return;
        }
        const std::vector<std::uint8_t> &b = blob->bytes;
        const bool progressive = b[0] != 0;
        const auto colourSpace = static_cast<J_COLOR_SPACE>(b[1]);
        c_.write_JFIF_header = b[2] ? TRUE : FALSE;
        c_.JFIF_major_version = b[3];
        c_.JFIF_minor_version = b[4];
        c_.density_unit = b[5];
        c_.X_density = be16(&b[6]);
        c_.Y_density = be16(&b[8]);
        const int n = b[10];
        std::size_t at = 11 + 3 * static_cast<std::size_t>(n);
        std::array<std::array<std::uint16_t, 64>, NUM_QUANT_TBLS> tables{};
        std::array<bool, NUM_QUANT_TBLS> present{};
        for (int t = 0; t < NUM_QUANT_TBLS && at < b.size(); ++t) {
            present[static_cast<std::size_t>(t)] = b[at++] != 0;
            if (present[static_cast<std::size_t>(t)]) {
                if (at + 128 > b.size())
                    return;
                for (std::size_t i = 0; i < 64; ++i, at += 2)
                    tables[static_cast<std::size_t>(t)][i] = be16(&b[at]);
            }
        }
        if (n == components_) {
            if (components_ == 3 && colourSpace == JCS_RGB)
                jpeg_set_colorspace(&c_, JCS_RGB);
            for (int ci = 0; ci < n; ++ci) {
                c_.comp_info[ci].h_samp_factor = b[11 + 3 * ci];
                c_.comp_info[ci].v_samp_factor = b[12 + 3 * ci];
                // The standard tables are two: luminance and chrominance.
                c_.comp_info[ci].quant_tbl_no = quality > 0 ? std::min(b[13 + 3 * ci] % NUM_QUANT_TBLS, 1)
                                                            : b[13 + 3 * ci] % NUM_QUANT_TBLS;
            }
            if (quality > 0)
                jpeg_set_quality(&c_, quality, TRUE);
            for (int t = 0; t < NUM_QUANT_TBLS && quality <= 0; ++t) {
                if (!present[static_cast<std::size_t>(t)])
                    continue;
                if (!c_.quant_tbl_ptrs[t])
                    c_.quant_tbl_ptrs[t] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&c_));
                std::copy(tables[static_cast<std::size_t>(t)].begin(),
                    tables[static_cast<std::size_t>(t)].end(), c_.quant_tbl_ptrs[t]->quantval);
                c_.quant_tbl_ptrs[t]->sent_table = FALSE;
            }
        } else {
            // A grey file converted into colour.
            jpeg_set_quality(&c_, quality > 0 ? quality : qualityOf(tables[0]), TRUE);
        }
        if (at + 2 <= b.size())
            c_.restart_interval = be16(&b[at]);
        if (progressive)
            jpeg_simple_progression(&c_);
    }

    // A WebP's EXIF and XMP chunks as APP1 markers, its ICC profile as APP2
    // markers; what does not fit in one marker stays behind.
    void addWebpMarkers(const MetadataBlob &blob)
    {
        const std::span<const std::uint8_t> data(blob.bytes);
        if (blob.name == "EXIF") {
            const std::span<const std::uint8_t> exif = exifWithoutPrefix(data);
            if (exif.size() <= 65527)
                writeMarker(JPEG_APP0 + 1, "Exif\0\0", 6, exif);
        } else if (blob.name == "XMP ") {
            writeXmp(data);
        } else if (blob.name == "ICCP") {
            writeProfile(blob.bytes);
        }
    }

    // An XMP packet as its APP1 marker; one that does not fit stays behind.
    void writeXmp(std::span<const std::uint8_t> packet)
    {
        static constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/"; // with its NUL
        if (packet.size() + sizeof kXmp <= 65533)
            writeMarker(JPEG_APP0 + 1, kXmp, sizeof kXmp, packet);
    }

    // A marker of a prefix and data.
    void writeMarker(int code, const char *prefix, std::size_t prefixSize, std::span<const std::uint8_t> data)
    {
        // A member, not a local: the library may jump out of here.
        marker_.assign(prefix, prefix + prefixSize);
        marker_.insert(marker_.end(), data.begin(), data.end());
        putMarker(code, marker_);
    }

    // An ICC profile in APP2 markers of at most 65519 bytes of it each,
    // numbered from 1, as the profile's format for JPEG files has it.
    void writeProfile(const std::vector<std::uint8_t> &profile)
    {
        constexpr std::size_t kPiece = 65519;
        const std::size_t pieces = (profile.size() + kPiece - 1) / kPiece;
        for (std::size_t i = 0; i < pieces && pieces <= 255; ++i) {
            // A member, not a local: the library may jump out of here.
            marker_.assign({'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(pieces)});
            const auto from = profile.begin() + static_cast<std::ptrdiff_t>(i * kPiece);
            marker_.insert(marker_.end(), from,
                from + static_cast<std::ptrdiff_t>(std::min(kPiece, profile.size() - i * kPiece)));
            putMarker(JPEG_APP0 + 2, marker_);
        }
    }

    void setDensity(const Picture &format)
    {
        if (format.xPixelsPerMetre() > 0 && format.yPixelsPerMetre() > 0) {
            c_.density_unit = 2; // per centimetre
            c_.X_density = static_cast<UINT16>(std::min(65535, (format.xPixelsPerMetre() + 50) / 100));
            c_.Y_density = static_cast<UINT16>(std::min(65535, (format.yPixelsPerMetre() + 50) / 100));
        }
    }

    file::OutputFile file_;
    Compressor holder_;
    jpeg_compress_struct &c_ = holder_.c;
    ErrorManager errors_{};
    DestinationManager dest_{};
    std::exception_ptr caught_;
    std::vector<std::uint8_t> marker_; // the marker being written
    int components_ = 3;
    // A progressive file's staged baseline, the library's state that turns
    // it into the file, and the markers it then takes.
    bool progressive_ = false;
    StagedBytes staged_{};
    StagedSource stagedSource_{};
    Decompressor stagedReader_;
    Compressor final_;
    memory::Reservation reserved_;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> markers_;
};

std::unique_ptr<PictureWriter> openJpegWriter(
    const std::string &path, const Picture &format, int height, const SaveOptions &options)
{
    return std::make_unique<JpegWriter>(path, format, height, options.quality);
}

// JPEG holds 8-bit grey or colour: tables and other layouts become colour,
// 16-bit channels are narrowed, and alpha has no place.
Picture storableAsJpeg(const Picture &picture)
{
    if (picture.layout() == PixelLayout::Rgb && picture.bitsPerChannel() == 8)
        return picture;
    if (picture.layout() == PixelLayout::Grey && picture.bitsPerChannel() == 8)
        return picture;
    if (picture.isGrey())
        return relaid(picture, PixelLayout::Grey);
    return relaid(picture, PixelLayout::Rgb);
}

} // namespace

int jpegQuality(const std::array<std::uint16_t, 64> &table)
{
    return qualityOf(table);
}

const Codec kJpegCodec{FileFormat::Jpeg, "jpeg", sniffJpeg, openJpegReader, openJpegWriter, storableAsJpeg};

} // namespace velmora

// A small picture coded in memory: an Exif thumbnail made anew.
namespace velmora {

namespace {

struct SmallJpegEncoder {
    Compressor holder;
    ErrorManager errors{};
    DestinationManager dest{};
    std::exception_ptr caught;
    std::vector<std::uint8_t> out;

    // False where the library failed. Exif wants its thumbnails without a
    // JFIF marker, and a baseline file of 2 x 2 subsampled colours is what
    // every program that shows thumbnails reads.
    bool encode(const Picture &rgb, int quality)
    {
        jpeg_compress_struct &c = holder.c;
        c.err = jpeg_std_error(&errors.mgr);
        errors.mgr.error_exit = exitOnError;
        errors.mgr.output_message = ignoreMessage;
        if (setjmp(errors.jump))
            return false;
        jpeg_create_compress(&c);
        holder.created = true;
        dest.memory = &out;
        useDestination(c, dest, &caught);
        c.image_width = static_cast<JDIMENSION>(rgb.width());
        c.image_height = static_cast<JDIMENSION>(rgb.height());
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        c.dct_method = JDCT_ISLOW;
        c.write_JFIF_header = FALSE;
        jpeg_set_quality(&c, quality, TRUE);
        c.comp_info[0].h_samp_factor = 2;
        c.comp_info[0].v_samp_factor = 2;
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < rgb.height(); ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(rgb.row(y));
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        return true;
    }
};

} // namespace

std::vector<std::uint8_t> encodeSmallJpeg(const Picture &picture, int quality)
{
    const Picture rgb = picture.layout() == PixelLayout::Rgb && picture.bitsPerChannel() == 8
        ? picture
        : relaid(picture, PixelLayout::Rgb);
    SmallJpegEncoder encoder;
    if (!encoder.encode(rgb, quality)) {
        if (encoder.caught)
            std::rethrow_exception(encoder.caught);
        throw InvalidPicture(InvalidPicture::Kind::Unsupported, "JPEG", encoder.errors.message);
    }
    return std::move(encoder.out);
}

} // namespace velmora
