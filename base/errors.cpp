// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/errors.h"

#include <new>
#include <system_error>

namespace velmora {

InvalidInteger::InvalidInteger(const std::string &text) : Error("''" + text + "'' は整数ではありません")
{
}

InvalidOperation::InvalidOperation() : ArithmeticFault("不正な浮動小数点数演算命令")
{
}

DivideByZero::DivideByZero() : ArithmeticFault("0 による浮動小数点数除算")
{
}

// Both blanks are part of the message: one after "。" and one at the very end.
FileOpenError::FileOpenError(const std::string &path, const std::string &reason)
    : Error("ファイル " + path + " は開けません。 " + reason + " ")
{
}

InvalidBitmap::InvalidBitmap(Reason reason) : Error("ビットマップ画像が無効です"), reason_(reason)
{
}

InvalidPicture::InvalidPicture(Kind kind, const std::string &format, const std::string &reason)
    : Error(format + (kind == Kind::Damaged ? " 画像が無効です (" : " 画像には対応していません (") + reason
        + ")"),
      kind_(kind)
{
}

PictureTooLarge::PictureTooLarge(long long width, long long height)
    : Error("ビットマップ画像が大きすぎます (" + std::to_string(width) + " × " + std::to_string(height) + ")")
{
}

StreamReadError::StreamReadError() : Error("ストリームからの読み取りエラー")
{
}

FileCreateError::FileCreateError(const std::string &path, const std::string &reason)
    : Error("ファイル \"" + path + "\" を作成できません。" + reason)
{
}

OutOfMemory::OutOfMemory() : Error("メモリが不足しています")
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
