// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The extension velmora._velmora: reading, converting and writing pictures
// with the core, for Python. It only translates: each argument is checked
// once here and becomes the core's typed value, the work is the core's and
// runs without the interpreter's lock, and the core's failures become
// Python exceptions carrying the text the batch tool prints. The package's
// __init__.py tells the user what it offers.

#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "actions/settings.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/translation.h"
#include "codecs/formats.h"
#include "language/catalogues.h"
#include "python/batch_binding.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace velmora::python {

namespace {

// The module's exception types, made once at import and alive as long as
// the process.
struct ErrorTypes {
    PyObject *error = nullptr; // velmora.Error, every failure's base
    PyObject *invalidFile = nullptr; // not a picture file the core reads
    PyObject *file = nullptr; // a file that cannot be opened or created
    PyObject *tooLarge = nullptr; // a picture beyond the limits, or memory run out
    PyObject *arithmetic = nullptr; // a floating-point fault of the conversion
};
ErrorTypes errorTypes;

PyObject *addErrorType(py::module_ &m, const char *name, std::vector<PyObject *> bases, const char *doc)
{
    py::tuple baseTuple(bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i)
        baseTuple[i] = py::reinterpret_borrow<py::object>(bases[i]);
    const std::string qualified = std::string("velmora.") + name;
    PyObject *type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, baseTuple.ptr(), nullptr);
    if (!type)
        throw py::error_already_set();
    m.add_object(name, py::handle(type));
    return type;
}

void raise(PyObject *type, const std::exception &failure)
{
    PyErr_SetString(type, withFullStop(failureMessage(failure)).c_str());
}

// The core's failures as the module's exceptions, each with the batch
// tool's text in the language chosen at import.
void translateFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FileOpenError &e) {
        raise(errorTypes.file, e);
    } catch (const FileCreateError &e) {
        raise(errorTypes.file, e);
    } catch (const ArithmeticFault &e) {
        raise(errorTypes.arithmetic, e);
    } catch (const PictureTooLarge &e) {
        raise(errorTypes.tooLarge, e);
    } catch (const MemoryCeilingExceeded &e) {
        raise(errorTypes.tooLarge, e);
    } catch (const InvalidBitmap &e) {
        raise(errorTypes.invalidFile, e);
    } catch (const UnknownFormat &e) {
        raise(errorTypes.invalidFile, e);
    } catch (const InvalidPicture &e) {
        raise(errorTypes.invalidFile, e);
    } catch (const StreamReadError &e) {
        raise(errorTypes.invalidFile, e);
    } catch (const Error &e) {
        raise(isOutOfMemory(e) ? errorTypes.tooLarge : errorTypes.error, e);
    } catch (const std::exception &e) {
        // Memory or threads that could not be had, as the standard library
        // says it; anything else is pybind11's own business.
        if (!isOutOfMemory(e))
            throw;
        raise(errorTypes.tooLarge, e);
    }
}

std::string reprOf(py::handle value)
{
    return py::repr(value).cast<std::string>();
}

[[noreturn]] void wrongType(const std::string &message)
{
    throw py::type_error(message);
}

[[noreturn]] void wrongValue(const std::string &message)
{
    throw py::value_error(message);
}

// A Python integer (or anything that is one, such as numpy's) named name,
// within low-high.
long long integerArgument(const char *name, py::handle value, long long low, long long high)
{
    if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        wrongType(fillIn(translate("velmora::Python", "%1 の値は整数です: %2 は使えません"), {name, reprOf(value)}));
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number)
        throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow == 0 && n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow != 0 || n < low || n > high)
        wrongValue(fillIn(translate("velmora::Python", "%1 の値は %2 から %3 までの整数です: %4 は使えません"),
            {name, std::to_string(low), std::to_string(high), reprOf(value)}));
    return n;
}

std::int32_t entryArgument(const char *name, py::handle value)
{
    // As the window's entries and the batch tool's options: any 32-bit
    // integer, which the arithmetic then takes as it is.
    return static_cast<std::int32_t>(integerArgument(
        name, value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Rgb oppositeArgument(py::handle value)
{
    const bool sequence = py::isinstance<py::sequence>(value) && !py::isinstance<py::str>(value)
        && !py::isinstance<py::bytes>(value);
    if (!sequence || py::len(value) != 3)
        wrongType(fillIn(
            translate("velmora::Python", "opposite には 3 つの整数 (赤、緑、青) を指定します (例: (0, 255, 255)): %1 は使えません"),
            {reprOf(value)}));
    const py::sequence channels = py::reinterpret_borrow<py::sequence>(value);
    return {entryArgument("opposite", channels[0]), entryArgument("opposite", channels[1]),
        entryArgument("opposite", channels[2])};
}

std::optional<FileFormat> formatArgument(const py::object &format)
{
    if (format.is_none())
        return std::nullopt;
    const Codec *codec = py::isinstance<py::str>(format) ? codecNamed(format.cast<std::string>()) : nullptr;
    if (!codec)
        wrongValue(fillIn(translate("velmora::Python",
                              "format の値は bmp、png、jpeg、webp、tiff、heic、avif、gif、jxl のいずれかです: %1 は使えません"),
            {reprOf(format)}));
    return codec->format;
}

SaveOptions saveOptionsArgument(const py::object &quality)
{
    SaveOptions options;
    if (!quality.is_none())
        options.quality = static_cast<int>(integerArgument("quality", quality, 1, 100));
    return options;
}

// An array's rows into a new picture of the given layout: grey (height x
// width), grey and alpha (x 2), red green blue (x 3) or with alpha (x 4),
// at 8 or 16 bits; or indices into palette, an (n x 3) table of red, green
// and blue.
template <typename Sample>
Picture pictureOfSamples(const py::array &array, const py::object &palette)
{
    const auto samples = py::array_t<Sample, py::array::c_style>::ensure(array);
    if (!samples)
        throw py::error_already_set();
    const int channels = samples.ndim() == 2 ? 1 : static_cast<int>(samples.shape(2));
    const auto height = static_cast<long long>(samples.shape(0));
    const auto width = static_cast<long long>(samples.shape(1));
    if (height > INT_MAX || width > INT_MAX || height * width > static_cast<long long>(kMaxPixelCount))
        throw PictureTooLarge(width, height);
    const int bits = 8 * static_cast<int>(sizeof(Sample));
    Picture picture;
    if (!palette.is_none()) {
        const auto table = py::array_t<std::uint8_t, py::array::c_style>::ensure(palette);
        if (channels != 1 || bits != 8)
            wrongValue(translate("velmora::Python", "palette を付ける配列は 高さ × 幅 の uint8 の索引です"));
        if (!table || !py::isinstance<py::array>(palette) || py::array(palette).dtype().kind() != 'u'
            || table.ndim() != 2 || table.shape(1) != 3 || table.shape(0) < 1 || table.shape(0) > 256)
            wrongValue(fillIn(translate("velmora::Python",
                                  "palette は 1 から 256 行、3 列 (赤、緑、青) の uint8 の配列です: %1 は使えません"),
                {reprOf(palette)}));
        picture = Picture(static_cast<int>(width), static_cast<int>(height), 8);
        std::vector<ColourValue> colours;
        for (py::ssize_t i = 0; i < table.shape(0); ++i)
            colours.push_back(composeColour(table.at(i, 0), table.at(i, 1), table.at(i, 2)));
        picture.setPalette(std::move(colours));
    } else {
        static constexpr PixelLayout kLayouts[] = {
            PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb, PixelLayout::Rgba};
        picture = Picture(static_cast<int>(width), static_cast<int>(height), kLayouts[channels - 1], bits);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * sizeof(Sample);
    const auto *rows = reinterpret_cast<const std::uint8_t *>(samples.data());
    if (rowBytes > 0)
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(picture.mutableRow(y), rows + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return picture;
}

Picture pictureOfArray(const py::array &array, const py::object &palette = py::none())
{
    const bool shaped = array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) >= 2 && array.shape(2) <= 4);
    if (!shaped)
        wrongValue(fillIn(translate("velmora::Python",
                              "配列の形は 高さ × 幅 (グレー)、高さ × 幅 × 2 (グレーとアルファ)、× 3 (RGB)、× 4 (RGBA) のいずれかです: %1 は使えません"),
            {reprOf(py::tuple(py::cast(std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim()))))}));
    if (array.dtype().is(py::dtype::of<std::uint8_t>()))
        return pictureOfSamples<std::uint8_t>(array, palette);
    if (array.dtype().is(py::dtype::of<std::uint16_t>()))
        return pictureOfSamples<std::uint16_t>(array, palette);
    wrongType(fillIn(translate("velmora::Python", "配列の要素の型は uint8 か uint16 です: %1 は使えません"),
        {py::str(array.dtype()).cast<std::string>()}));
}

// What convert and write take: a Picture, or an array as pictureOfArray
// reads it.
Picture pictureArgument(const py::object &value)
{
    if (py::isinstance<Picture>(value))
        return value.cast<const Picture &>();
    if (py::isinstance<py::array>(value))
        return pictureOfArray(value.cast<py::array>());
    wrongType(fillIn(translate("velmora::Python", "Picture か numpy の配列を指定します: %1 は使えません"),
        {reprOf(value)}));
}

// What reading and writing warned of, as Python warnings.
void warn(const Warnings &warnings)
{
    for (const std::string &text : warnings.all())
        if (PyErr_WarnEx(PyExc_UserWarning, withFullStop(text).c_str(), 1) != 0)
            throw py::error_already_set();
}

Picture readPicture(const py::object &source)
{
    Picture picture;
    Warnings warnings;
    if (PyObject_CheckBuffer(source.ptr()) && !py::isinstance<py::str>(source)) {
        // The bytes stay the caller's while the lock is released: the buffer
        // view holds them. One run of bytes only: a strided view is refused.
        Py_buffer view;
        if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        const std::unique_ptr<Py_buffer, void (*)(Py_buffer *)> held(&view, PyBuffer_Release);
        const std::span<const std::uint8_t> span(
            static_cast<const std::uint8_t *>(view.buf), static_cast<std::size_t>(view.len));
        py::gil_scoped_release unlocked;
        const std::unique_ptr<PictureReader> reader = openPictureReader(span);
        picture = reader->readWhole();
        warnings.add(reader->warnings());
    } else if (py::isinstance<py::str>(source) || PyObject_HasAttrString(source.ptr(), "__fspath__")) {
        // The name's bytes as the system holds them, whatever their encoding.
        const std::string path = py::module_::import("os").attr("fsencode")(source).cast<std::string>();
        py::gil_scoped_release unlocked;
        picture = readPictureFile(path, &warnings);
    } else {
        wrongType(fillIn(
            translate("velmora::Python", "read には画像ファイルのパスか、画像ファイルのバイト列を指定します: %1 は使えません"),
            {reprOf(source)}));
    }
    warn(warnings);
    return picture;
}

Picture convertPicture(const py::object &source, const py::object &opposite, const py::object &transparency,
    const py::object &times)
{
    ConversionChoice choice;
    choice.opposite = oppositeArgument(opposite);
    choice.transparency = entryArgument("transparency", transparency);
    const long long count = integerArgument("times", times, 0, std::numeric_limits<long long>::max());
    Picture picture = pictureArgument(source);
    py::gil_scoped_release unlocked;
    return convertedPicture(std::move(picture), choice, count);
}

void writePicture(const py::object &source, const std::string &path, const py::object &format,
    const py::object &quality)
{
    const std::optional<FileFormat> target = formatArgument(format);
    const SaveOptions options = saveOptionsArgument(quality);
    const Picture picture = pictureArgument(source);
    Warnings warnings;
    {
        py::gil_scoped_release unlocked;
        writePictureFile(picture, path, target, options, &warnings);
    }
    warn(warnings);
}

// The format's name as the batch tool's info gives it: the format the
// picture was read from, BMP for one made in memory, which the core saves
// and converts as BMP.
const char *formatName(const Picture &picture)
{
    return codecFor(formatOf(picture)).name;
}

// The picture's samples as an array: height x width for grey and indices,
// x channels for the others. Where the stored rows are such an array (8-
// and 16-bit channels, 8-bit indices, BMP's 24- and 32-bit blue green red,
// read back to front), it is a read-only view of them whose base is the
// picture; the other layouts are unpacked into a copy.
py::array arrayOf(const py::object &self)
{
    const Picture &p = self.cast<const Picture &>();
    const auto height = static_cast<py::ssize_t>(p.height());
    const auto width = static_cast<py::ssize_t>(p.width());
    const auto stride = static_cast<py::ssize_t>(p.stride());
    const PixelLayout layout = p.layout();
    const auto view = [&](const py::dtype &type, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                          std::size_t offset) {
        py::array array(type, std::move(shape), std::move(strides), p.bits() + offset, self);
        py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return array;
    };
    const int channels = channelCount(layout);
    if (channels > 0 && p.bitsPerChannel() >= 8) {
        const auto sample = static_cast<py::ssize_t>(p.bitsPerChannel() / 8);
        const py::dtype type = sample == 2 ? py::dtype::of<std::uint16_t>() : py::dtype::of<std::uint8_t>();
        if (channels == 1)
            return view(type, {height, width}, {stride, sample}, 0);
        return view(type, {height, width, channels}, {stride, sample * channels, sample}, 0);
    }
    if (layout == PixelLayout::Indexed && p.bitsPerPixel() == 8)
        return view(py::dtype::of<std::uint8_t>(), {height, width}, {stride, 1}, 0);
    if (layout == PixelLayout::Bgr24 || layout == PixelLayout::Bgrx32) {
        // Red is the third byte: the channels are read from there backwards.
        const py::ssize_t bytes = p.bitsPerPixel() / 8;
        return view(py::dtype::of<std::uint8_t>(), {height, width, 3}, {stride, bytes, -1}, 2);
    }
    // Indices and grey levels under 8 bits, one a byte; BMP's masked
    // pixels as red, green and blue.
    const bool indexed = layout == PixelLayout::Indexed;
    const bool grey = channels == 1;
    py::array_t<std::uint8_t> copy(indexed || grey ? std::vector<py::ssize_t>{height, width}
                                                   : std::vector<py::ssize_t>{height, width, 3});
    std::uint8_t *out = copy.mutable_data();
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            if (indexed) {
                *out++ = static_cast<std::uint8_t>(readIndex(p.row(y), x, p.bitsPerPixel()));
                continue;
            }
            const ColourValue colour = p.pixel(x, y);
            *out++ = static_cast<std::uint8_t>(redOf(colour));
            if (!grey) {
                *out++ = static_cast<std::uint8_t>(greenOf(colour));
                *out++ = static_cast<std::uint8_t>(blueOf(colour));
            }
        }
    return copy;
}

// A palette picture's table as an (n x 3) array of red, green and blue;
// None for the other layouts.
py::object paletteOf(const Picture &p)
{
    if (p.layout() != PixelLayout::Indexed)
        return py::none();
    py::array_t<std::uint8_t> table({static_cast<py::ssize_t>(p.palette().size()), py::ssize_t{3}});
    std::uint8_t *out = table.mutable_data();
    for (const ColourValue colour : p.palette()) {
        *out++ = static_cast<std::uint8_t>(redOf(colour));
        *out++ = static_cast<std::uint8_t>(greenOf(colour));
        *out++ = static_cast<std::uint8_t>(blueOf(colour));
    }
    return table;
}

} // namespace

} // namespace velmora::python

PYBIND11_MODULE(_velmora, m)
{
    using namespace velmora;
    using namespace velmora::python;
    // The messages in the user's language, chosen once as the batch tool
    // chooses them.
    useCatalogue(chooseCatalogue(userLanguages(), builtInCatalogueNames()));

    errorTypes.error = addErrorType(m, "Error", {PyExc_Exception}, "A failure of Velmora's core.");
    errorTypes.invalidFile = addErrorType(m, "InvalidFileError", {errorTypes.error, PyExc_ValueError},
        "Not a picture file Velmora reads: an unknown format, or a damaged or cut file.");
    errorTypes.file = addErrorType(
        m, "FileError", {errorTypes.error, PyExc_OSError}, "A file that cannot be opened or created.");
    errorTypes.tooLarge = addErrorType(m, "TooLargeError", {errorTypes.error, PyExc_MemoryError},
        "A picture larger than Velmora holds, or more memory than can be had or is allowed.");
    errorTypes.arithmetic = addErrorType(m, "ArithmeticFault", {errorTypes.error, PyExc_ArithmeticError},
        "A floating-point fault of the conversion, as the window shows it.");
    py::register_exception_translator(translateFailure);

    py::class_<Picture>(m, "Picture", "A picture as Velmora holds it, in its file's own pixel layout.")
        .def(py::init([](const py::array &array, const py::object &palette) { return pictureOfArray(array, palette); }),
            py::arg("array"), py::arg("palette") = py::none(),
            "A picture of an array's samples (a copy): height x width grey, x 2 grey and alpha, x 3 RGB "
            "or x 4 RGBA, uint8 or uint16; or height x width uint8 indices into palette, an (n x 3) uint8 "
            "table of red, green and blue.")
        .def_property_readonly("width", &Picture::width)
        .def_property_readonly("height", &Picture::height)
        .def_property_readonly("format", &formatName,
            "The format the picture was read from (\"bmp\", \"png\", \"jpeg\", ...); \"bmp\" when made in memory.")
        .def_property_readonly("layout", [](const Picture &p) { return layoutName(p.layout()); },
            "\"palette\", \"grey\", \"grey+alpha\", \"rgb\" or \"rgba\", as velmora-cli info names it.")
        .def_property_readonly("bits_per_channel", &Picture::bitsPerChannel)
        .def_property_readonly("metadata",
            [](const Picture &p) {
                std::vector<std::string> names;
                for (const MetadataBlob &blob : p.metadata().blobs)
                    names.push_back(blob.name);
                return names;
            },
            "The names of the blocks the picture keeps from its file, as velmora-cli info lists them.")
        .def_property_readonly("array", &arrayOf, "The samples; see the module's documentation.")
        .def_property_readonly("palette", &paletteOf,
            "A palette picture's table as an (n x 3) uint8 array of red, green and blue; else None.")
        .def("__repr__", [](const Picture &p) {
            return "<velmora.Picture " + std::to_string(p.width()) + "x" + std::to_string(p.height()) + " "
                + layoutName(p.layout()) + " " + std::to_string(p.bitsPerChannel()) + "-bit " + formatName(p) + ">";
        });

    m.def("read", &readPicture, py::arg("source"),
        "The picture in a file (a path) or in memory (bytes), in the format its first bytes say.");
    m.def("convert", &convertPicture, py::arg("picture"),
        py::arg("opposite") = py::make_tuple(0, 255, 255), py::arg("transparency") = 50, py::arg("times") = 1,
        "A new picture: picture (a Picture or an array) converted times times, as velmora-cli convert does.");
    m.def("complement",
        [](const py::object &opposite) {
            const Rgb c = complementOf(oppositeArgument(opposite));
            return py::make_tuple(c.red, c.green, c.blue);
        },
        py::arg("opposite"), "The transparent colour of an opposite colour: 255 - c for each channel.");
    m.def("_write", &writePicture, py::arg("picture"), py::arg("path"), py::arg("format") = py::none(),
        py::arg("quality") = py::none());
    m.def("_check_save", [](const py::object &format, const py::object &quality) {
        formatArgument(format);
        saveOptionsArgument(quality);
    });

    bindBatch(m);
}
