// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/application.h"

#include "base/file.h"
#include "window/error_box.h"
#include "window/form1.h"

#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

namespace velmora {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // The file dialogs are Qt's own on every desktop.
    setAttribute(Qt::AA_DontUseNativeDialogs);
    // A save onto a FIFO that nobody reads would wait for ever, and the
    // window's user has no Ctrl-C to end the wait: give up after a while.
    file::limitWaitForReaders(kFifoReaderWaitMs);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &failure) {
        reportFailure(activeWindow(), failure, showErrorBox);
    } catch (...) {
        // Nothing the program throws is of another kind; stop it here all the same.
    }
    return false;
}

namespace {

// Fires whenShown after the window's first exposure has been painted.
class FirstExposure : public QObject {
public:
    FirstExposure(TForm1 &form, std::function<void(TForm1 &)> whenShown)
        : form_(form), whenShown_(std::move(whenShown))
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && whenShown_) {
            // Queued, so the exposure is painted first.
            QTimer::singleShot(0, &form_, [this, done = std::move(whenShown_)] { done(form_); });
            whenShown_ = nullptr;
        }
        return false;
    }

private:
    TForm1 &form_;
    std::function<void(TForm1 &)> whenShown_;
};

} // namespace

void openCommandLinePicture(TForm1 &form, const QStringList &arguments)
{
    if (arguments.size() < 2)
        return;
    // The caption shows the full path, as after the file dialog.
    const QString path = QFileInfo(arguments.at(1)).absoluteFilePath();
    form.run([&form, &path] { form.openPicture(path); });
}

int runVelmora(int &argc, char **argv, const std::function<void(TForm1 &)> &whenShown)
{
    Application app(argc, argv);

    // The window speaks Japanese, and so do Qt's own dialogs and buttons.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    QIcon icon;
    for (int size : {16, 24, 32, 48, 256})
        icon.addFile(QStringLiteral(":/resources/icons/velmora-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmora.Velmora"));

    TForm1 Form1;
    FirstExposure firstExposure(Form1, whenShown);
    if (whenShown) {
        Form1.winId(); // creates the window handle to watch
        Form1.windowHandle()->installEventFilter(&firstExposure);
    }
    Form1.show();
    // Once the window shows, so that a failure has its box over the window.
    QTimer::singleShot(0, &Form1, [&Form1] { openCommandLinePicture(Form1, QCoreApplication::arguments()); });
    return QApplication::exec();
}

} // namespace velmora
