// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file-open and file-save dialogs: Qt's own dialogs with no file-type
// filter and no default extension. Each remembers the last name confirmed in
// it and offers it next time. The chooser can be replaced, so tests answer
// the dialog instead of a user.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class FileDialog {
public:
    enum class Mode { Open, Save };
    // Shows the dialog for owner, offering the last confirmed name; gives the
    // chosen full path, or nothing on cancel.
    using Chooser = std::function<std::optional<QString>(QWidget *owner, Mode mode, const QString &lastName)>;

    explicit FileDialog(Mode mode);

    // True when the user confirmed a name; fileName() is then that name.
    bool execute(QWidget *owner);
    const QString &fileName() const { return fileName_; }
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

private:
    Mode mode_;
    QString fileName_;
    Chooser chooser_;
};

// The chooser every dialog starts with: a modal QFileDialog. Opening accepts
// a typed name of a file that does not exist (reading it then fails), and
// saving asks nothing when the file exists.
std::optional<QString> runQtFileDialog(QWidget *owner, FileDialog::Mode mode, const QString &lastName);

} // namespace velmora
