// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Velmora: recolours BMP, PNG, JPEG, WebP, TIFF, HEIC, AVIF, GIF and JPEG XL pictures. Takes one optional argument: a file to load.
#include "window/application.h"

int main(int argc, char **argv)
{
    return velmora::runVelmora(argc, argv);
}
