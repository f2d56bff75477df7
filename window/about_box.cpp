// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/about_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace velmora {

QString aboutTitle()
{
    return QCoreApplication::translate("velmora::AboutBox", "Velmora について");
}

QString aboutText()
{
    const QString homepage = QStringLiteral(VELMORA_HOMEPAGE);
    return QCoreApplication::translate("velmora::AboutBox",
        "<p><b>Velmora %1</b></p>"
        "<p>画像の色を、灰色と透明色の濃淡に変換します。</p>"
        "<p>GNU General Public License version 3 以降 (GPL-3.0-or-later) の下で"
        "配布されるフリーソフトウェアです。</p>"
        "<p><a href=\"%2\">%2</a></p>")
        .arg(QStringLiteral(VELMORA_VERSION), homepage);
}

void showAboutBox(QWidget *owner, const QString &title, const QString &text)
{
    QMessageBox::about(owner, title, text);
}

} // namespace velmora
