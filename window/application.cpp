// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/application.h"

#include "base/file.h"
#include "base/memory.h"
#include "base/translation.h"
#include "language/language.h"
#include "window/error_box.h"
#include "window/form1.h"

#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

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

// The help, in the user's language; asked before Qt starts, so through the
// core's translator rather than the application's.
QString helpText()
{
    return QString::fromStdString(
        translate("velmora::CommandLine", R"(使い方: velmora [オプション] [--] [FILE]
画像の色を変換する Velmora のウィンドウを開き、FILE を読み込みます。

  --help      この説明を表示して終了する
  --version   バージョンを表示して終了する
  --          続く引数を、- で始まっていてもファイル名として扱う

ウィンドウでは、どのコントロールにフォーカスがあっても:
  Ctrl + マウスホイール   ポインタの位置を中心に画像を拡大・縮小する
  Ctrl + + (または =)     1 段階拡大する
  Ctrl + -                1 段階縮小する
  Ctrl + 0                画像全体をウィンドウに収める (最大 100 %)
  Ctrl + 1                画像を 100 % で表示する
  中ボタンでドラッグ      画像を動かす (Space を押しながら左ボタンでも)
  Shift + マウスホイール  画像を横にスクロールする

-platform NAME や -display DISPLAY など、Qt ツールキットのオプションも
使えます。
)"));
}
} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QStringList names;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnd || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            if (names.isEmpty())
                line.fileAt = i;
            names.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnd = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.request = CommandLine::Request::Help;
        } else if (argument == QLatin1String("--version")) {
            if (line.request != CommandLine::Request::Help)
                line.request = CommandLine::Request::Version;
        } else if (line.error.isEmpty()) {
            line.error = QString::fromStdString(translate("velmora::CommandLine", "不明なオプション '%1'"))
                             .arg(argument);
        }
    }
    if (line.request != CommandLine::Request::Window) {
        line.error.clear();
        return line;
    }
    if (line.error.isEmpty() && names.size() > 1)
        line.error = QString::fromStdString(
            translate("velmora::CommandLine", "指定できるファイルは 1 つだけです (%1 個指定されています)"))
                         .arg(names.size());
    if (!line.error.isEmpty())
        line.request = CommandLine::Request::UsageError;
    else if (!names.isEmpty())
        line.file = names.constFirst();
    return line;
}

void openCommandLinePicture(TForm1 &form, const QStringList &arguments, const std::vector<std::string> &bytes)
{
    const CommandLine line = parseCommandLine(arguments);
    if (line.request != CommandLine::Request::Window || line.file.isEmpty())
        return;
    // The caption shows the full path, as after the file dialog.
    std::string path;
    if (static_cast<std::size_t>(line.fileAt) < bytes.size()) {
        const std::filesystem::path name(bytes[static_cast<std::size_t>(line.fileAt)]);
        path = (name.is_absolute() ? name : std::filesystem::current_path() / name).string();
    } else {
        path = QFileInfo(line.file).absoluteFilePath().toStdString();
    }
    form.run([&form, &path] { form.openPicture(path); });
}

namespace {

// Prints what --help and --version ask for, or the usage error; returns the
// exit status, or nothing when the window is to run.
std::optional<int> answerWithoutWindow(const CommandLine &line)
{
#ifdef Q_OS_WIN
    // Lines end in "\n" alone, as the batch tool's do, not in the "\r\n"
    // that the C library's text mode would make of them.
    if (line.request != CommandLine::Request::Window) {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
#endif
    switch (line.request) {
    case CommandLine::Request::Help:
        std::fputs(helpText().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Request::Version:
        std::printf("velmora %s\n", VELMORA_VERSION);
        return 0;
    case CommandLine::Request::UsageError:
        std::fprintf(stderr, "velmora: %s\n%s\n", line.error.toUtf8().constData(),
            translate("velmora::CommandLine", "詳しくは 'velmora --help' を実行してください。").c_str());
        return 2;
    case CommandLine::Request::Window:
        break;
    }
    return std::nullopt;
}

} // namespace

namespace {

// The program's arguments as text.
QStringList systemArguments(int argc, char **argv)
{
    QStringList arguments;
#ifdef Q_OS_WIN
    // Windows keeps the command line in UTF-16; argv has it in the ANSI code
    // page, which is UTF-8 only where the system honours the manifest's
    // request. Both are split by the same rules.
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        if (count == argc) {
            for (int i = 0; i < count; ++i)
                arguments.append(QString::fromWCharArray(wide[i]));
        }
        LocalFree(wide);
        if (count == argc)
            return arguments;
    }
#endif
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int runVelmora(int &argc, char **argv, const std::function<void(TForm1 &)> &whenShown)
{
    // Qt sees only what comes before "--", so that no file name after it is
    // taken for one of Qt's options.
    int qtArgc = 0;
    while (qtArgc < argc && std::strcmp(argv[qtArgc], "--") != 0)
        ++qtArgc;
    const QStringList raw = systemArguments(argc, argv);
    const QStringList files = raw.mid(qtArgc);

    // The user's language, for the answers before Qt starts as well.
    const QString catalogue = systemCatalogue();
    useLanguage(catalogue);
    // --help and --version need no display: answered before Qt starts. Qt's
    // own options would be usage errors here, so only these two count now.
    const CommandLine early = parseCommandLine(raw);
    if (early.request == CommandLine::Request::Help || early.request == CommandLine::Request::Version)
        return *answerWithoutWindow(early);

    // The memory ceiling, where the user sets one: a value that is no size
    // is told on standard error, and the default holds, as a desktop
    // launcher shows no usage error.
    if (const char *ceiling = std::getenv("VELMORA_MAX_MEMORY"); ceiling && *ceiling) {
        if (const std::optional<std::uint64_t> size = memory::parseSize(ceiling))
            memory::setCeiling(*size);
        else
            std::fprintf(stderr, "velmora: %s\n",
                fillIn(translate("velmora::CommandLine",
                           "VELMORA_MAX_MEMORY の値 %1 は大きさではないので、既定の上限を使います"),
                    {ceiling})
                    .c_str());
    }

    [[maybe_unused]] const int beforeQt = qtArgc;
    Application app(qtArgc, argv);
    // Qt has taken its own options out of what came before "--".
    const QStringList arguments = QCoreApplication::arguments() + files;
    // The same arguments as the system's bytes, where Qt reads them from
    // argv; on Windows Qt reads the UTF-16 command line, which argv lacks.
    std::vector<std::string> bytes;
#ifndef Q_OS_WIN
    bytes.assign(argv, argv + qtArgc);
    bytes.insert(bytes.end(), argv + beforeQt, argv + argc);
#endif
    if (const std::optional<int> status = answerWithoutWindow(parseCommandLine(arguments)))
        return *status;

    // Again, now that there is an application to take the catalogues: the
    // window's texts and Qt's own dialogs and buttons speak it too.
    useLanguage(catalogue);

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
    QTimer::singleShot(
        0, &Form1, [&Form1, &arguments, &bytes] { openCommandLinePicture(Form1, arguments, bytes); });
    return QApplication::exec();
}

} // namespace velmora
