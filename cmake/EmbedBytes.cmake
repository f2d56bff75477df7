# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -DINPUT=FILE -DOUTPUT=FILE -P EmbedBytes.cmake
#
# Writes INPUT's bytes as the initialisers of a C++ array ("0x42,0x4d,..."),
# 32 to a line, for compilers that cannot copy a file in with the assembler.
file(READ "${INPUT}" hex HEX)
string(REPEAT "[0-9a-f][0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "${bytes}")
