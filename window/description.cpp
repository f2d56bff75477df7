// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/description.h"

#include <QtGlobal>

#include <array>
#include <string_view>

namespace velmora {

namespace {

using K = ControlKind;

constexpr std::array kControls = {
    ControlDescription{"Image1", K::PictureView, 192, 24, 1169, 809, "", 0, -1},
    ControlDescription{"Label1", K::Label, 38, 31, 10, 19, "R", 16, -1},
    ControlDescription{"Image2", K::HiddenPictureView, 1287, 111, 105, 105, "", 0, -1},
    ControlDescription{"Label2", K::Label, 90, 31, 11, 19, "G", 16, -1},
    ControlDescription{"Label3", K::Label, 148, 31, 9, 19, "B", 16, -1},
    ControlDescription{"Shape1", K::Swatch, 53, 89, 90, 31, "", 0, -1},
    ControlDescription{"Image3", K::HiddenPictureView, 1287, 276, 105, 105, "", 0, -1},
    // The formats read and written, on two lines since there are nine:
    // each note grows up from where its one line was, into the free space
    // above the button it names formats for.
    ControlDescription{"Label6", K::Label, 60, 584, 109, 27, "bmp/png/jpg/webp/tif\nheic/avif/gif/jxl", 0, -1},
    ControlDescription{"Label7", K::Label, 79, 799, 109, 27, "bmp/png/jpg/webp/tif\nheic/avif/gif/jxl", 0, -1},
    ControlDescription{"Label9", K::Label, 137, 321, 16, 19, "%", 16, -1},
    ControlDescription{
        "Label10", K::Label, 37, 325, 36, 14, QT_TRANSLATE_NOOP("velmora::TForm1", "透明度"), 12, -1},
    ControlDescription{"Shape2", K::Swatch, 53, 160, 90, 31, "", 0, -1},
    ControlDescription{"Label4", K::Label, 148, 197, 9, 19, "B", 16, -1},
    ControlDescription{"Label5", K::Label, 90, 197, 11, 19, "G", 16, -1},
    ControlDescription{"Label8", K::Label, 36, 197, 10, 19, "R", 16, -1},
    ControlDescription{"Label12", K::Label, 36, 254, 132, 14,
        QT_TRANSLATE_NOOP("velmora::TForm1", "目的とする「反対色」を入力"), 12, -1},
    ControlDescription{"Label13", K::Label, 25, 11, 150, 14,
        QT_TRANSLATE_NOOP("velmora::TForm1", "透明色（反対色から自動計算）"), 12, -1},
    ControlDescription{"Label14", K::Label, 17, 376, 169, 13,
        QT_TRANSLATE_NOOP("velmora::TForm1", "画像クリックで反対色を取得できる。"), 0, -1},
    ControlDescription{"Label11", K::Label, 38, 476, 10, 19, "R", 16, -1},
    ControlDescription{"Label15", K::Label, 90, 476, 11, 19, "G", 16, -1},
    ControlDescription{
        "Label17", K::Label, 54, 456, 82, 14, QT_TRANSLATE_NOOP("velmora::TForm1", "反対色の変換色"), 12, -1},
    ControlDescription{"Shape3", K::Swatch, 53, 534, 90, 31, "", 0, -1},
    ControlDescription{"Label18", K::Label, 148, 476, 9, 19, "B", 16, -1},
    ControlDescription{"Button2", K::Button, 8, 616, 157, 33,
        QT_TRANSLATE_NOOP("velmora::TForm1", "画像ファイルの読み込み"), 12, 0},
    ControlDescription{"Edit1", K::Entry, 14, 56, 49, 27, "", 16, 1},
    ControlDescription{
        "Button4", K::Button, 16, 893, 157, 33, QT_TRANSLATE_NOOP("velmora::TForm1", "close"), 13, 2},
    ControlDescription{"Button1", K::Button, 8, 831, 178, 34,
        QT_TRANSLATE_NOOP("velmora::TForm1", "変換後の画像を名前を付けて保存"), 0, 3},
    ControlDescription{"Edit2", K::Entry, 70, 56, 49, 27, "", 16, 4},
    ControlDescription{"Edit3", K::Entry, 125, 56, 49, 27, "", 16, 5},
    ControlDescription{
        "Button5", K::Button, 8, 744, 157, 33, QT_TRANSLATE_NOOP("velmora::TForm1", "元の画像に戻す"), 0, 6},
    ControlDescription{
        "Button3", K::Button, 8, 680, 157, 33, QT_TRANSLATE_NOOP("velmora::TForm1", "色変換"), 0, 7},
    ControlDescription{"Edit5", K::Entry, 79, 321, 52, 27, "", 16, 8},
    ControlDescription{"Edit4", K::Entry, 125, 222, 49, 27, "", 16, 9},
    ControlDescription{"Edit6", K::Entry, 70, 222, 49, 27, "", 16, 10},
    ControlDescription{"Edit7", K::Entry, 14, 222, 49, 27, "", 16, 11},
    ControlDescription{
        "Button6", K::Button, 56, 274, 75, 25, QT_TRANSLATE_NOOP("velmora::TForm1", "手動計算"), 0, 12},
    ControlDescription{"Edit8", K::Entry, 14, 501, 49, 27, "", 16, 13},
    ControlDescription{"Edit9", K::Entry, 70, 501, 49, 27, "", 16, 14},
    ControlDescription{"Edit10", K::Entry, 125, 501, 49, 27, "", 16, 15},
};

} // namespace

std::span<const ControlDescription> controlDescriptions()
{
    return kControls;
}

namespace {

struct AccessibleName {
    const char *control;
    const char *name;
};

// Ten entries of two or three digits look alike to a screen reader: each
// says which setting and which channel it holds.
constexpr AccessibleName kAccessibleNames[] = {
    {"Edit1", QT_TRANSLATE_NOOP("velmora::AccessibleName", "透明色の赤")},
    {"Edit2", QT_TRANSLATE_NOOP("velmora::AccessibleName", "透明色の緑")},
    {"Edit3", QT_TRANSLATE_NOOP("velmora::AccessibleName", "透明色の青")},
    {"Edit7", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の赤")},
    {"Edit6", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の緑")},
    {"Edit4", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の青")},
    {"Edit5", QT_TRANSLATE_NOOP("velmora::AccessibleName", "透明度（%）")},
    {"Edit8", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の変換色の赤")},
    {"Edit9", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の変換色の緑")},
    {"Edit10", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の変換色の青")},
    {"Shape1", QT_TRANSLATE_NOOP("velmora::AccessibleName", "透明色")},
    {"Shape2", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色")},
    {"Shape3", QT_TRANSLATE_NOOP("velmora::AccessibleName", "反対色の変換色")},
    {"Image1", QT_TRANSLATE_NOOP("velmora::AccessibleName", "画像")},
};

} // namespace

const char *accessibleNameOf(const char *control)
{
    for (const AccessibleName &entry : kAccessibleNames)
        if (std::string_view(entry.control) == control)
            return entry.name;
    return "";
}

bool growsLeftward(const char *control)
{
    // The transparency's label stands left of its entry, with the window's
    // margin free before it.
    return std::string_view(control) == "Label10";
}

} // namespace velmora
