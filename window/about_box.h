// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The About box: what the program is, which version, under which licence,
// and where it lives.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velmora {

using AboutPresenter = std::function<void(QWidget *owner, const QString &title, const QString &text)>;

QString aboutTitle();
// Name and version, what the program does, the licence and the homepage.
QString aboutText();

// A modal box with the title and text (rich text: the homepage is a link),
// owned by owner.
void showAboutBox(QWidget *owner, const QString &title, const QString &text);

} // namespace velmora
