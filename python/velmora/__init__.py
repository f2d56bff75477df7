# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Velmora's conversion for Python: read a picture in any format Velmora
reads, convert it into grey plus a shade of the transparent colour, and write
it, with the very results of ``velmora-cli convert``::

    import velmora
    p = velmora.read("photo.heic")            # or velmora.read(b"...bytes...")
    q = velmora.convert(p, opposite=(0, 255, 255), transparency=50, times=1)
    velmora.write(q, "out.png")               # format and quality optional
    data = velmora.write(q, None, format="png")   # the file's bytes
    velmora.complement((0, 255, 255))         # (255, 0, 0): the transparent colour

read(source)
    The picture in a file (a path) or in memory (bytes or any buffer), in
    the format its first bytes say. What the batch tool warns of (rows a cut
    file lacks, metadata left out) comes as a UserWarning.

convert(picture, opposite=(0, 255, 255), transparency=50, times=1)
    A new Picture; picture (a Picture or an array, see Picture) is left as
    it was. Each channel of opposite and the transparency may be any 32-bit
    integer, as in the batch tool; times is 0 or more. Palette pictures,
    grey pictures and the Exif thumbnail are converted as the batch tool
    converts them.

write(picture, path=None, format=None, quality=None)
    Saves through Velmora's saving layer: the file appears whole or not at
    all. format is "bmp", "png", "jpeg", "webp", "tiff", "heic", "avif",
    "gif" or "jxl" (also "jpg", "tif", "heif", "jpeg xl"); without it the
    path's extension says, else the picture's own format. quality (1-100)
    asks a lossy save for that quality. Without a path, the file's bytes
    are returned.

complement(opposite)
    The transparent colour: 255 - c for each channel.

Picture
    width, height; format, the format it was read from ("bmp", "png",
    "jpeg", "webp", "tiff", "heic", "avif", "gif", "jxl"; "bmp" for one
    made in memory, which Velmora converts and saves as BMP); layout
    ("palette", "grey", "grey+alpha", "rgb", "rgba") and
    bits_per_channel; metadata, the names of the blocks it keeps from its
    file, as ``velmora-cli info`` lists them.

    array is the samples: height x width for grey and for a palette
    picture's indices, height x width x channels for grey and alpha (2),
    RGB (3) and RGBA (4); uint16 for 16-bit channels, else uint8. Where the
    picture's rows hold exactly that (8- and 16-bit channels, 8-bit
    indices, and BMP's 24- and 32-bit pixels, which are read from their
    blue-green-red bytes backwards), it is a view without a copy whose base
    is the picture, which it keeps alive. The view is read-only: pictures
    share their pixels until one of them is written, so a write through the
    array could change other pictures that only look like copies. Indices
    and grey levels of 1, 2 or 4 bits (grey as 0-255) and BMP's 16- and
    32-bit pixels with channel masks (as RGB) have no such form: array is
    then an unpacked copy.

    palette is a palette picture's table as an (n x 3) uint8 array of red,
    green and blue (the table Velmora holds has no alpha: a PNG's table
    transparency travels with the file's blocks); None for other layouts.

    Picture(array, palette=None) makes a picture of a copy of an array's
    samples, shaped as above, uint8 or uint16; with a palette, the array
    holds uint8 indices into it. convert and write take such arrays too.

Errors are raised as these exceptions, their text the batch tool's, in the
user's language (LANGUAGE, LC_ALL, LC_MESSAGES or LANG when the module is
imported, as the batch tool reads them):

    Error               every failure of Velmora's core
    InvalidFileError    (also ValueError) not a picture file Velmora reads:
                        an unknown format, or a damaged or cut file
    FileError           (also OSError) a file that cannot be opened or created
    TooLargeError       (also MemoryError) a picture larger than Velmora
                        holds, or more memory than can be had
    ArithmeticFault     (also ArithmeticError) a floating-point fault of the
                        conversion

Wrong arguments raise TypeError or ValueError before any work begins. The
interpreter's lock is released while a picture is read, converted or
written, so threads convert pictures side by side.
"""

import os
import tempfile

from ._velmora import (
    ArithmeticFault,
    Error,
    FileError,
    InvalidFileError,
    Picture,
    TooLargeError,
    _check_save,
    _write,
    complement,
    convert,
    read,
)

__all__ = [
    "ArithmeticFault",
    "Error",
    "FileError",
    "InvalidFileError",
    "Picture",
    "TooLargeError",
    "complement",
    "convert",
    "read",
    "write",
]


def write(picture, path=None, format=None, quality=None):
    """Saves picture (a Picture or an array) to path, or returns the file's
    bytes when path is None; see the module's documentation."""
    if path is not None:
        _write(picture, os.fsencode(path), format, quality)
        return None
    _check_save(format, quality)
    # The saving layer writes files: the bytes are those of a file written
    # beside nothing else, under a name without an extension, which leaves
    # the format to format or the picture's own.
    with tempfile.TemporaryDirectory(prefix=b"velmora-") as folder:
        file = os.path.join(folder, b"picture")
        _write(picture, file, format, quality)
        with open(file, "rb") as saved:
            return saved.read()
