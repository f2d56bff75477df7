// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The reason a picture file is refused for, as the codecs' tests check it.
#pragma once

#include "base/errors.h"
#include "codecs/formats.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {

// The first (in message order) reason the file is refused for, checked to
// be of that kind; "" with a failure where it reads.
inline std::string refusal(const std::string &file, InvalidPicture::Kind kind)
{
    try {
        readPictureFile(file);
    } catch (const InvalidPicture &e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "read";
    return "";
}

} // namespace velmora::test
