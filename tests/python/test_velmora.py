# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module against the batch tool: the same files from the same
conversions, the arrays as views of the pictures, the round trips, the
errors and their texts in two languages, and the lock released while the
core works. Run by ctest with PYTHONPATH at build/python, VELMORA_CLI naming
the batch tool and the language fixed to Japanese."""

import os
import struct
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import velmora

CLI = os.environ.get("VELMORA_CLI", "velmora-cli")
PNGSUITE = os.environ.get("VELMORA_PNGSUITE", "")
BMPSUITE = os.environ.get("VELMORA_BMPSUITE", "")

FORMATS = ["bmp", "png", "jpeg", "webp", "tiff", "heic", "avif", "gif", "jxl"]
LOSSLESS = ["bmp", "png", "tiff"]


# Small pictures of every layout, with every kind of sample value in them:
# a gradient across, noise down, and alpha that is neither none nor full.
def samples(height, width, channels, dtype):
    top = np.iinfo(dtype).max
    y, x = np.mgrid[0:height, 0:width]
    noise = np.random.default_rng(height * width + channels).integers(0, top // 8, (height, width))
    planes = [(x * top // max(width - 1, 1) + noise) % (top + 1) for _ in range(channels)]
    for c in range(1, channels):
        planes[c] = (planes[c] + c * y * top // max(height - 1, 1)) % (top + 1)
    array = np.stack(planes, axis=-1).astype(dtype)
    return array[:, :, 0] if channels == 1 else array


def palette_picture():
    palette = np.array([[i * 16, 255 - i * 16, (i * 97) % 256] for i in range(16)], dtype=np.uint8)
    indices = (np.add.outer(np.arange(24), np.arange(32)) % 16).astype(np.uint8)
    return velmora.Picture(indices, palette=palette)


LAYOUTS = {
    "palette": palette_picture,
    "grey": lambda: samples(24, 32, 1, np.uint8),
    "grey+alpha": lambda: samples(24, 32, 2, np.uint8),
    "rgb": lambda: samples(24, 32, 3, np.uint8),
    "rgba": lambda: samples(24, 32, 4, np.uint8),
    "grey16": lambda: samples(24, 32, 1, np.uint16),
    "rgb16": lambda: samples(24, 32, 3, np.uint16),
    "rgba16": lambda: samples(24, 32, 4, np.uint16),
}


def run_cli(*args):
    return subprocess.run([CLI, *map(str, args)], capture_output=True, text=True)


def cli_convert(source, out, opposite, transparency, times):
    result = run_cli("convert", "--opposite", ",".join(map(str, opposite)), "--transparency", transparency,
                     "--times", times, source, out)
    assert result.returncode == 0, result.stderr
    return out.read_bytes()


def python_convert(source, out, fmt, opposite, transparency, times):
    converted = velmora.convert(velmora.read(source), opposite=opposite, transparency=transparency, times=times)
    velmora.write(converted, out, format=fmt)
    return out.read_bytes()


def same_conversion(source, tmp_path, fmt, opposite=(30, 200, 90), transparency=40, times=1):
    by_cli = cli_convert(source, tmp_path / f"cli.{fmt}", opposite, transparency, times)
    by_python = python_convert(source, tmp_path / "python", fmt, opposite, transparency, times)
    assert by_python == by_cli


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("fmt", FORMATS)
def test_convert_writes_what_the_batch_tool_writes(tmp_path, fmt, layout):
    source = tmp_path / f"in.{fmt}"
    velmora.write(LAYOUTS[layout](), source, format=fmt)
    same_conversion(source, tmp_path, fmt)


# The conversion's settings: none, several, and channels outside 0-255,
# which take the whole-picture path through the batch tool.
@pytest.mark.parametrize("opposite, transparency, times", [
    ((0, 255, 255), 50, 0),
    ((0, 255, 255), 50, 3),
    ((300, -5, 255), 50, 1),
    ((12, 34, 56), 150, 2),
    ((12, 34, 56), -20, 1),
])
@pytest.mark.parametrize("fmt, layout", [("png", "palette"), ("bmp", "palette"), ("png", "rgba16"), ("jpeg", "rgb")])
def test_convert_follows_the_settings_as_the_batch_tool_does(tmp_path, fmt, layout, opposite, transparency, times):
    source = tmp_path / f"in.{fmt}"
    velmora.write(LAYOUTS[layout](), source, format=fmt)
    same_conversion(source, tmp_path, fmt, opposite, transparency, times)


def jpeg_with_exif_thumbnail(tmp_path):
    """A JPEG file whose Exif carries a JPEG thumbnail in its second directory."""
    thumbnail = velmora.write(samples(12, 16, 3, np.uint8), None, format="jpeg")
    main = velmora.write(samples(48, 64, 3, np.uint8), None, format="jpeg")
    # Little-endian TIFF: IFD0 with no entry, IFD1 pointing at the thumbnail.
    ifd1 = 8 + 6
    thumbnail_offset = ifd1 + 2 + 2 * 12 + 4
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<HI", 0, ifd1)
    tiff += struct.pack("<H", 2)
    tiff += struct.pack("<HHII", 0x0201, 4, 1, thumbnail_offset)
    tiff += struct.pack("<HHII", 0x0202, 4, 1, len(thumbnail))
    tiff += struct.pack("<I", 0) + thumbnail
    app1 = b"Exif\0\0" + tiff
    data = main[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + main[2:]
    path = tmp_path / "exif.jpg"
    path.write_bytes(data)
    return path


def app1(jpeg):
    start = jpeg.index(b"\xff\xe1")
    return jpeg[start:start + 2 + struct.unpack(">H", jpeg[start + 2:start + 4])[0]]


def test_convert_converts_the_exif_thumbnail_as_the_batch_tool_does(tmp_path):
    source = jpeg_with_exif_thumbnail(tmp_path)
    picture = velmora.read(source)
    assert "APP1" in picture.metadata
    same_conversion(source, tmp_path, "jpeg")
    # The thumbnail was remade: the Exif block differs from the one kept
    # as it came.
    kept = app1(velmora.write(picture, None, format="jpeg"))
    converted = app1(velmora.write(velmora.convert(picture, opposite=(30, 200, 90)), None, format="jpeg"))
    assert kept == app1(source.read_bytes())
    assert converted != kept


@pytest.mark.skipif(not os.path.isdir(PNGSUITE), reason="the PNG suite is not here")
@pytest.mark.parametrize("name", ["basn3p01", "basn3p04", "tbbn3p08", "basn0g02", "basn0g16", "tbrn2c08", "basn6a16",
                                  "exif2c08"])
def test_convert_of_the_png_suite_writes_what_the_batch_tool_writes(tmp_path, name):
    same_conversion(os.path.join(PNGSUITE, name + ".png"), tmp_path, "png")


def test_metadata_names_what_info_lists(tmp_path):
    source = jpeg_with_exif_thumbnail(tmp_path)
    info = run_cli("info", source)
    assert info.returncode == 0, info.stderr
    import json
    assert velmora.read(source).metadata == json.loads(info.stdout)["metadata"]


# The arrays.

def test_array_is_a_read_only_view_that_keeps_the_picture_alive():
    picture = velmora.read(velmora.write(samples(24, 32, 3, np.uint8), None, format="png"))
    array = picture.array
    assert array.base is picture
    assert np.shares_memory(array, picture.array)
    assert not array.flags.writeable
    with pytest.raises(ValueError):
        array[0, 0, 0] = 1
    expected = array.copy()
    del picture
    assert np.array_equal(array, expected)


@pytest.mark.parametrize("layout, shape, dtype", [
    ("grey", (24, 32), np.uint8),
    ("grey+alpha", (24, 32, 2), np.uint8),
    ("rgb", (24, 32, 3), np.uint8),
    ("rgba", (24, 32, 4), np.uint8),
    ("grey16", (24, 32), np.uint16),
    ("rgb16", (24, 32, 3), np.uint16),
    ("rgba16", (24, 32, 4), np.uint16),
])
def test_array_of_channels_is_the_picture_s_samples(layout, shape, dtype):
    made = LAYOUTS[layout]()
    picture = velmora.read(velmora.write(made, None, format="png"))
    assert picture.array.shape == shape and picture.array.dtype == dtype
    assert np.array_equal(picture.array, made)
    assert np.shares_memory(picture.array, picture.array)


def test_array_of_a_palette_picture_is_its_indices_and_palette_its_table():
    made = palette_picture()
    picture = velmora.read(velmora.write(made, None, format="png"))
    assert picture.layout == "palette"
    assert np.array_equal(picture.array, made.array)
    assert np.array_equal(picture.palette, made.palette)
    assert np.shares_memory(picture.array, picture.array)
    assert velmora.read(velmora.write(samples(8, 8, 3, np.uint8), None, format="png")).palette is None


def bmp24(array):
    height, width, _ = array.shape
    row = (width * 3 + 3) // 4 * 4
    rows = b"".join(array[y, :, ::-1].tobytes().ljust(row, b"\0") for y in range(height))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return header + rows


def test_array_of_a_24_bit_bmp_is_a_view_of_its_blue_green_red_bytes():
    made = samples(5, 7, 3, np.uint8)  # rows padded to a multiple of four bytes
    picture = velmora.read(bmp24(made))
    assert np.array_equal(picture.array, made)
    assert np.shares_memory(picture.array, picture.array)


# Layouts with no array form of their own give an unpacked copy: the same
# colours as the core shows, which a PNG save of the picture stores.
@pytest.mark.parametrize("path", [
    pytest.param(os.path.join(BMPSUITE, "g", name), id=name)
    for name in ["rgb16.bmp", "rgb16-565.bmp", "rgb32bf.bmp", "pal1.bmp", "pal4.bmp"]
] + [
    pytest.param(os.path.join(PNGSUITE, name), id=name)
    for name in ["basn0g01.png", "basn0g02.png", "basn0g04.png", "basn3p02.png", "basn3p04.png"]
])
def test_array_of_a_packed_layout_is_an_unpacked_copy(path):
    if not os.path.isfile(path):
        pytest.skip("the public test suites are not here")
    picture = velmora.read(path)
    array = picture.array
    assert not np.shares_memory(array, picture.array)
    assert array.dtype == np.uint8 and array.shape[:2] == (picture.height, picture.width)
    if picture.layout == "palette":
        assert array.max() < len(picture.palette)
        colours = picture.palette[array]
    else:
        colours = array if array.ndim == 3 else np.stack([array] * 3, axis=-1)
    # The picture as the core shows it, in a file that holds 8-bit RGB
    # without loss.
    shown = velmora.read(velmora.write(picture, None, format="webp"))
    assert shown.layout in ("rgb", "rgba")
    assert np.array_equal(colours, shown.array[:, :, :3])


def test_a_picture_converted_no_times_shares_pixels_and_once_has_its_own():
    picture = velmora.read(velmora.write(samples(24, 32, 3, np.uint8), None, format="png"))
    before = picture.array.copy()
    assert np.shares_memory(velmora.convert(picture, times=0).array, picture.array)
    converted = velmora.convert(picture)
    assert not np.shares_memory(converted.array, picture.array)
    assert not np.array_equal(converted.array, before)
    assert np.array_equal(picture.array, before)


def test_convert_of_an_array_equals_convert_of_its_picture():
    made = samples(24, 32, 4, np.uint16)
    assert np.array_equal(velmora.convert(made, opposite=(9, 99, 199)).array,
                          velmora.convert(velmora.Picture(made), opposite=(9, 99, 199)).array)
    # A view with strides of its own is read as the array it shows.
    wide = samples(24, 64, 3, np.uint8)
    assert np.array_equal(velmora.Picture(wide[:, ::2]).array, wide[:, ::2])


def test_complement():
    assert velmora.complement((0, 255, 255)) == (255, 0, 0)
    assert velmora.complement([300, -5, 128]) == (-45, 260, 127)


# Round trips through the lossless formats give the samples back.
@pytest.mark.parametrize("layout", [name for name in LAYOUTS if name != "palette"])
@pytest.mark.parametrize("fmt", ["png", "tiff"])
def test_write_then_read_gives_the_samples_back(tmp_path, fmt, layout):
    made = LAYOUTS[layout]()
    path = tmp_path / f"picture.{fmt}"
    velmora.write(made, path)
    picture = velmora.read(path)
    assert picture.format == fmt
    assert np.array_equal(picture.array, made)
    for data in (path.read_bytes(), bytearray(path.read_bytes()), memoryview(path.read_bytes())):
        assert velmora.read(data).array.tobytes() == picture.array.tobytes()


def test_a_path_may_be_any_bytes_the_system_takes(tmp_path):
    made = samples(4, 6, 3, np.uint8)
    path = tmp_path / os.fsdecode(b"caf\xe9 \xe7a.png")  # Latin-1, not UTF-8
    velmora.write(made, path)
    assert os.listdir(tmp_path) == [path.name]
    assert np.array_equal(velmora.read(path).array, made)
    assert np.array_equal(velmora.read(str(path)).array, made)


@pytest.mark.parametrize("fmt", LOSSLESS + ["gif"])
def test_write_then_read_keeps_a_palette_picture(fmt):
    made = palette_picture()
    picture = velmora.read(velmora.write(made, None, format=fmt))
    assert picture.format == fmt
    assert np.array_equal(picture.palette[picture.array], made.palette[made.array])


def test_write_returns_the_bytes_of_the_file_it_would_write(tmp_path):
    made = samples(24, 32, 3, np.uint8)
    for fmt, quality in [("png", None), ("jpeg", 75), ("webp", 60)]:
        velmora.write(made, tmp_path / "out", format=fmt, quality=quality)
        assert velmora.write(made, None, format=fmt, quality=quality) == (tmp_path / "out").read_bytes()
    assert velmora.write(made, None, format="jpeg", quality=10) != velmora.write(made, None, format="jpeg", quality=90)


# The errors: the exception's kind, and the text the batch tool prints.

def errors_in(language, code):
    """What code prints in a fresh process speaking language."""
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    env["LANGUAGE"] = language
    result = subprocess.run([sys.executable, "-c", "import velmora\n" + code], env=env, capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


FAILURES = [
    # (what is done, the exception, its Japanese start, its English start)
    ("velmora.read({missing!r})", "FileError", "ファイル ", "Cannot open the file "),
    ("velmora.read({garbage!r})", "InvalidFileError", "Velmora が読める形式", "Not in a format Velmora reads"),
    ("velmora.read(b'BM')", "InvalidFileError", "ストリームからの読み取りエラー", None),
    ("velmora.read({cut!r})", "InvalidFileError", "PNG 画像が無効です", None),
    ("velmora.write(velmora.Picture(np.zeros((2, 2), np.uint8)), {unwritable!r})", "FileError",
     "ファイル ", "Cannot create the file "),
]


@pytest.fixture
def failing_files(tmp_path):
    garbage = tmp_path / "garbage.png"
    garbage.write_bytes(b"not a picture at all")
    cut = tmp_path / "cut.png"
    cut.write_bytes(velmora.write(samples(64, 64, 3, np.uint8), None, format="png")[:40])
    return {"missing": str(tmp_path / "missing.png"), "garbage": str(garbage), "cut": str(cut),
            "unwritable": str(tmp_path / "no folder" / "out.png")}


@pytest.mark.parametrize("action, kind, japanese, english", FAILURES)
def test_core_failures_raise_the_module_s_exceptions(failing_files, action, kind, japanese, english):
    code = action.format(**failing_files)
    with pytest.raises(getattr(velmora, kind)) as raised:
        eval(code)
    assert isinstance(raised.value, velmora.Error)
    assert str(raised.value).startswith(japanese)
    for language, start in [("ja", japanese), ("en", english)]:
        if start is None:
            continue
        shown = errors_in(language, "import numpy as np\ntry:\n    " + code
                          + "\nexcept velmora.Error as e:\n    print(type(e).__name__, e)")
        assert shown.startswith(f"{kind} {start}")


@pytest.mark.parametrize("name", ["garbage", "cut"])
@pytest.mark.parametrize("language", ["ja", "en"])
def test_a_file_s_failure_reads_as_the_batch_tool_prints_it(failing_files, tmp_path, name, language):
    path = failing_files[name]
    message = errors_in(language, f"try:\n    velmora.read({path!r})\nexcept velmora.Error as e:\n    print(e)")
    env = dict(os.environ, LANGUAGE=language)
    printed = subprocess.run([CLI, "convert", path, str(tmp_path / "out.png")], env=env, capture_output=True,
                             text=True).stderr
    assert printed.strip().endswith(": " + message), printed


def test_a_file_cut_in_its_rows_reads_with_a_warning():
    whole = velmora.write(samples(64, 64, 3, np.uint8), None, format="png")
    with pytest.warns(UserWarning, match="^ファイルが途中で切れています: 64 行のうち"):
        picture = velmora.read(whole[:300])
    assert picture.height == 64 and not picture.array[-1].any()


def test_the_kinds_are_python_s_own_too():
    assert issubclass(velmora.FileError, OSError)
    assert issubclass(velmora.InvalidFileError, ValueError)
    assert issubclass(velmora.TooLargeError, MemoryError)
    assert issubclass(velmora.ArithmeticFault, ArithmeticError)
    assert all(issubclass(kind, velmora.Error) for kind in
               (velmora.FileError, velmora.InvalidFileError, velmora.TooLargeError, velmora.ArithmeticFault))


def test_a_picture_beyond_the_limit_is_too_large():
    with pytest.raises(velmora.TooLargeError, match="大きすぎます"):
        velmora.Picture(np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), (30000, 30000), (0, 0)))


picture = velmora.Picture(np.zeros((2, 2, 3), np.uint8))


# Wrong arguments, each with the error Python code expects and its text.
@pytest.mark.parametrize("call, error, text", [
    (lambda: velmora.convert(picture, opposite=(1, 2)), TypeError,
     "opposite には 3 つの整数 (赤、緑、青) を指定します (例: (0, 255, 255)): (1, 2) は使えません"),
    (lambda: velmora.convert(picture, opposite="0,255,255"), TypeError, "opposite には 3 つの整数"),
    (lambda: velmora.convert(picture, opposite=(1, 2, 3.0)), TypeError, "opposite の値は整数です: 3.0 は使えません"),
    (lambda: velmora.convert(picture, opposite=(1, 2, 2 ** 31)), ValueError,
     "opposite の値は -2147483648 から 2147483647 までの整数です: 2147483648 は使えません"),
    (lambda: velmora.convert(picture, transparency=-2 ** 31 - 1), ValueError, "transparency の値は -2147483648 から"),
    (lambda: velmora.convert(picture, times=-1), ValueError, "times の値は 0 から 9223372036854775807 までの整数です"),
    (lambda: velmora.convert(picture, times="1"), TypeError, "times の値は整数です: '1' は使えません"),
    (lambda: velmora.convert("picture.png"), TypeError, "Picture か numpy の配列を指定します: 'picture.png' は使えません"),
    (lambda: velmora.convert(np.zeros((2, 2, 5), np.uint8)), ValueError, "配列の形は"),
    (lambda: velmora.convert(np.zeros((2,), np.uint8)), ValueError, "配列の形は"),
    (lambda: velmora.convert(np.zeros((2, 2), np.float32)), TypeError,
     "配列の要素の型は uint8 か uint16 です: float32 は使えません"),
    (lambda: velmora.Picture(np.zeros((2, 2), np.uint8), palette=np.zeros((2, 4), np.uint8)), ValueError,
     "palette は 1 から 256 行、3 列 (赤、緑、青) の uint8 の配列です"),
    (lambda: velmora.Picture(np.zeros((2, 2, 3), np.uint8), palette=np.zeros((2, 3), np.uint8)), ValueError,
     "palette を付ける配列は 高さ × 幅 の uint8 の索引です"),
    (lambda: velmora.write(picture, None, format="bitmap"), ValueError,
     "format の値は bmp、png、jpeg、webp、tiff、heic、avif、gif、jxl のいずれかです: 'bitmap' は使えません"),
    (lambda: velmora.write(picture, "out.png", format="bitmap"), ValueError, "format の値は"),
    (lambda: velmora.write(picture, None, format="jpeg", quality=0), ValueError,
     "quality の値は 1 から 100 までの整数です: 0 は使えません"),
    (lambda: velmora.write(picture, None, format="jpeg", quality=101), ValueError, "quality の値は 1 から 100"),
    (lambda: velmora.write(picture, None, format="jpeg", quality=50.5), TypeError, "quality の値は整数です"),
    (lambda: velmora.read(12), TypeError, "read には画像ファイルのパスか、画像ファイルのバイト列を指定します: 12 は使えません"),
])
def test_wrong_arguments_are_refused_before_any_work(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(text)
    assert not isinstance(raised.value, velmora.Error)


def test_channels_outside_0_255_are_taken_as_the_batch_tool_takes_them():
    converted = velmora.convert(picture, opposite=(-2 ** 31, 2 ** 31 - 1, 300), transparency=2 ** 31 - 1)
    assert converted.width == 2


# The lock: while one thread converts, others run Python.

def test_other_threads_run_while_a_picture_converts():
    big = velmora.Picture(samples(2000, 2000, 3, np.uint8))
    marks = []

    def convert():
        marks.append(time.perf_counter())
        velmora.convert(big, times=4)
        marks.append(time.perf_counter())

    ticks = []
    worker = threading.Thread(target=convert)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = marks
    # With the lock held, the loop could run only before the core took over
    # and after it gave back; released, it runs all through the conversion.
    middle = [t for t in ticks if start + (end - start) / 4 < t < end - (end - start) / 4]
    assert len(middle) > 100, f"{len(middle)} turns of the loop while {end - start:.3f} s of conversion ran"


def test_threads_converting_side_by_side_get_what_each_would_alone():
    pictures = [velmora.Picture(samples(600, 800, channels, np.uint8)) for channels in (1, 3, 4, 3)]
    settings = [dict(opposite=(i * 60, 255 - i * 50, 128), transparency=20 + 20 * i, times=1 + i % 2)
                for i in range(len(pictures))]
    alone = [velmora.convert(p, **s).array.copy() for p, s in zip(pictures, settings)]
    together = [None] * len(pictures)

    def convert(i):
        together[i] = velmora.convert(pictures[i], **settings[i]).array

    threads = [threading.Thread(target=convert, args=(i,)) for i in range(len(pictures))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for a, b in zip(alone, together):
        assert np.array_equal(a, b)
