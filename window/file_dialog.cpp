// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/file_dialog.h"

#include <QFileDialog>

namespace velmora {

FileDialog::FileDialog(Mode mode) : mode_(mode), chooser_(runQtFileDialog)
{
}

bool FileDialog::execute(QWidget *owner)
{
    const std::optional<QString> chosen = chooser_(owner, mode_, fileName_);
    if (!chosen)
        return false;
    fileName_ = *chosen;
    return true;
}

std::optional<QString> runQtFileDialog(QWidget *owner, FileDialog::Mode mode, const QString &lastName)
{
    QFileDialog dialog(owner);
    // The same dialog on every desktop, and one that shows no filter.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (mode == FileDialog::Mode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!lastName.isEmpty())
        dialog.selectFile(lastName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace velmora
