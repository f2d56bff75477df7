// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The error box: how a failure that stopped a handler reaches the user.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace velmora {

// The application title: the executable's file name without its folder, cut
// at the first "." and lower case after its first character.
QString applicationTitle(const QString &executablePath);

using ErrorPresenter = std::function<void(QWidget *owner, const QString &title, const QString &text)>;

// A modal critical box with one OK button, owned by owner (disabled while the
// box shows, and given the focus back afterwards). The text shows exactly as
// given, markup and all.
void showErrorBox(QWidget *owner, const QString &title, const QString &text);

// A modal warning box with one OK button, as the error box is: what an
// action that succeeded warns of (a file cut short, metadata left out).
void showNoticeBox(QWidget *owner, const QString &title, const QString &text);

// Hands warnings, if any, to presenter, one to a line, each with the error
// box's full stop, titled as failures are.
void reportWarnings(QWidget *owner, const std::vector<std::string> &warnings, const ErrorPresenter &presenter);

// Hands a failure to presenter: titled with this program's application title,
// its message as failureMessage gives it, with the error box's full stop.
void reportFailure(QWidget *owner, const std::exception &failure, const ErrorPresenter &presenter);

} // namespace velmora
