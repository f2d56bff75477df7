// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/errors.h"

#include "base/translation.h"

#include <new>
#include <system_error>

namespace velmora {

InvalidInteger::InvalidInteger(const std::string &text)
    : Error(fillIn(translate("velmora::Errors", "''%1'' は整数ではありません"), {text}))
{
}

InvalidOperation::InvalidOperation()
    : ArithmeticFault(translate("velmora::Errors", "不正な浮動小数点数演算命令"))
{
}

DivideByZero::DivideByZero() : ArithmeticFault(translate("velmora::Errors", "0 による浮動小数点数除算"))
{
}

// Both blanks are part of the message: one after "。" and one at the very end.
FileOpenError::FileOpenError(const std::string &path, const std::string &reason)
    : Error(fillIn(translate("velmora::Errors", "ファイル %1 は開けません。 %2 "), {path, reason})), reason_(reason)
{
}

InvalidBitmap::InvalidBitmap(Reason reason)
    : Error(translate("velmora::Errors", "ビットマップ画像が無効です")), reason_(reason)
{
}

namespace {

// The formats as a list in the user's language: "BMP・PNG" in Japanese.
std::string listed(const std::vector<std::string> &names)
{
    std::string list = names.empty() ? std::string() : names.front();
    for (std::size_t n = 1; n < names.size(); ++n)
        list = fillIn(translate("velmora::Errors", "%1・%2"), {list, names[n]});
    return list;
}

} // namespace

UnknownFormat::UnknownFormat(const std::vector<std::string> &formats)
    : Error(fillIn(translate("velmora::Errors", "Velmora が読める形式 (%1) のファイルではありません"), {listed(formats)}))
{
}

InvalidPicture::InvalidPicture(Kind kind, const std::string &format, const std::string &reason)
    : Error(fillIn(kind == Kind::Damaged ? translate("velmora::Errors", "%1 画像が無効です (%2)")
                                         : translate("velmora::Errors", "%1 画像には対応していません (%2)"),
        {format, reason})),
      kind_(kind)
{
}

PictureTooLarge::PictureTooLarge(long long width, long long height)
    : Error(fillIn(translate("velmora::Errors", "ビットマップ画像が大きすぎます (%1 × %2)"),
        {std::to_string(width), std::to_string(height)}))
{
}

StreamReadError::StreamReadError() : Error(translate("velmora::Errors", "ストリームからの読み取りエラー"))
{
}

FileCreateError::FileCreateError(const std::string &path, const std::string &reason)
    : Error(fillIn(translate("velmora::Errors", "ファイル \"%1\" を作成できません。%2"), {path, reason})),
      reason_(reason)
{
}

OutOfMemory::OutOfMemory() : Error(translate("velmora::Errors", "メモリが不足しています"))
{
}

Cancelled::Cancelled() : Error(translate("velmora::Errors", "中止しました"))
{
}

namespace {

// Bytes as whole mebibytes, rounded up or down.
std::string mebibytes(std::uint64_t bytes, bool up)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return std::to_string(bytes / kMiB + (up && bytes % kMiB ? 1 : 0));
}

} // namespace

// What is needed rounds up and what is allowed down, so that the first is
// always the larger as shown.
MemoryCeilingExceeded::MemoryCeilingExceeded(std::uint64_t needed, std::uint64_t allowed)
    : Error(fillIn(translate("velmora::Errors",
                       "メモリの上限を超えます: %1 MiB 必要ですが、上限は %2 MiB です "
                       "(VELMORA_MAX_MEMORY、または velmora-cli の --max-memory で上限を上げられます)"),
        {mebibytes(needed, true), mebibytes(allowed, false)})),
      needed_(needed), allowed_(allowed)
{
}

bool isOutOfMemory(const std::exception &failure)
{
    if (dynamic_cast<const OutOfMemory *>(&failure) || dynamic_cast<const std::bad_alloc *>(&failure))
        return true;
    const auto *system = dynamic_cast<const std::system_error *>(&failure);
    return system
        && (system->code() == std::errc::not_enough_memory
            || system->code() == std::errc::resource_unavailable_try_again);
}

std::string failureMessage(const std::exception &failure)
{
    return isOutOfMemory(failure) ? OutOfMemory().what() : failure.what();
}

std::string withFullStop(const std::string &message)
{
    if (message.empty())
        return message;
    // Any multi-byte UTF-8 character has a code above 0x7F; a single byte is
    // the character itself.
    std::size_t last = message.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(message[last]) & 0xC0) == 0x80)
        --last;
    const auto lead = static_cast<unsigned char>(message[last]);
    const bool above = lead >= 0x80 || lead > '.';
    return above ? message + "." : message;
}

} // namespace velmora
