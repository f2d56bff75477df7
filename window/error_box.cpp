// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/error_box.h"

#include "base/errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace velmora {

QString applicationTitle(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

void showErrorBox(QWidget *owner, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
    // Messages quote what the user typed and the names of files, which may
    // look like markup; they show as typed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void showNoticeBox(QWidget *owner, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void reportWarnings(QWidget *owner, const std::vector<std::string> &warnings, const ErrorPresenter &presenter)
{
    if (warnings.empty())
        return;
    QStringList lines;
    // A warning is written to follow "warning: " in the batch tool's line;
    // standing alone in a box, it starts as a sentence does.
    for (const std::string &text : warnings) {
        QString line = QString::fromStdString(withFullStop(text));
        if (!line.isEmpty())
            line[0] = line[0].toUpper();
        lines.append(line);
    }
    presenter(owner, applicationTitle(QCoreApplication::applicationFilePath()), lines.join(QLatin1Char('\n')));
}

void reportFailure(QWidget *owner, const std::exception &failure, const ErrorPresenter &presenter)
{
    presenter(owner, applicationTitle(QCoreApplication::applicationFilePath()),
        QString::fromStdString(withFullStop(failureMessage(failure))));
}

} // namespace velmora
