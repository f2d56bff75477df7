// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window, headless: its first state and layout, picking, the error
// box, the file actions through stand-in dialogs, the keyboard and closing.
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "picture/bmp.h"
#include "window/description.h"
#include "window/form1.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <vector>

using namespace velmora;

namespace {

struct Shown {
    QString title;
    QString text;
};

// A window whose error box, dialogs and pointer answer the test.
struct Harness {
    TForm1 form;
    std::vector<Shown> errors;
    std::vector<QString> offeredNames; // what each dialog offered, in order
    std::optional<QString> answer; // what every dialog returns
    QPoint viewPoint; // where the pointer is, in Image1's coordinates

    Harness()
    {
        form.errorPresenter = [this](QWidget *owner, const QString &title, const QString &text) {
            QCOMPARE(owner, &form);
            errors.push_back({title, text});
        };
        const auto chooser = [this](QWidget *, FileDialog::Mode, const QString &lastName) {
            offeredNames.push_back(lastName);
            return answer;
        };
        form.OpenDialog1.setChooser(chooser);
        form.SaveDialog1.setChooser(chooser);
        form.cursorPosition = [this] { return form.Image1->mapToGlobal(viewPoint); };
    }

    void showAndActivate()
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    Settings settings() const
    {
        Settings s;
        const QLineEdit *edits[] = {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6,
            form.Edit7, form.Edit8, form.Edit9, form.Edit10};
        for (std::size_t i = 0; i < s.edits.size(); ++i)
            s.edits[i] = edits[i]->text().toStdString();
        s.shape1 = form.Shape1->fill();
        s.shape2 = form.Shape2->fill();
        s.shape3 = form.Shape3->fill();
        return s;
    }

    void pick(QPoint point)
    {
        viewPoint = point;
        QTest::mouseClick(form.Image1, Qt::LeftButton, {}, point);
    }
};

// A small picture whose every pixel differs, so a wrong coordinate shows.
Picture patternPicture(int width, int height, int bitsPerPixel)
{
    Picture picture(width, height, bitsPerPixel);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, composeColour(40 * x + 7, 30 * y + 11, 90 + 13 * (x + y)));
    return picture;
}

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The controls that take the focus, by their place in the keyboard order.
std::vector<QWidget *> keyboardOrder(const TForm1 &form)
{
    std::vector<QWidget *> byOrder;
    for (const ControlDescription &d : controlDescriptions()) {
        if (d.tabOrder < 0)
            continue;
        byOrder.resize(std::max<std::size_t>(byOrder.size(), d.tabOrder + 1));
        byOrder[d.tabOrder] = form.findChild<QWidget *>(QString::fromUtf8(d.name));
    }
    return byOrder;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStateIsTheDescribedOne();
    void everyControlHasItsPlaceFontAndOrder();
    void nothingCoversThePicture();
    void scrollBarsFollowTheVisibleControls();
    void pickingReadsThePixelUnderThePointer_data();
    void pickingReadsThePixelUnderThePointer();
    void theClickReportShowsAsThreeLines();
    void scrolledPickingGivesTheSamePictureCoordinates();
    void pictureClicksNeedALeftPressAndReleaseInside();
    void anEntryThatDoesNotParseShowsTheBoxAndChangesNothing();
    void theErrorBoxShowsMarkupAsTyped_data();
    void theErrorBoxShowsMarkupAsTyped();
    void applicationTitleComesFromTheExecutableName_data();
    void applicationTitleComesFromTheExecutableName();
    void loadConvertRestoreAndSaveThroughTheDialogs();
    void aFailedLoadKeepsThePicturesAndShowsThePath();
    void theFocusedButtonTakesEnterAndSpace_data();
    void theFocusedButtonTakesEnterAndSpace();
    void tabCyclesThroughTheKeyboardOrder();
    void closingAsksNothing();
    void theViewDrawsEveryPixelFormat_data();
    void theViewDrawsEveryPixelFormat();
};

void WindowTest::firstStateIsTheDescribedOne()
{
    Harness h;
    h.showAndActivate();
    QCOMPARE(h.form.windowTitle(), utf8("Velmora（任意の色）　BMP画像用"));
    QVERIFY(h.form.Image1->picture().samePixels(builtInPicture()));
    QVERIFY(h.form.Image2->picture().samePixels(builtInPicture()));
    QVERIFY(h.form.Image3->picture().samePixels(builtInPicture()));
    QVERIFY(!h.form.Image2->isVisible());
    QVERIFY(!h.form.Image3->isVisible());

    Settings expected;
    expected.edits = {"255", "0", "0", "255", "50", "255", "0", "255", "255", "255"};
    expected.shape1 = composeColour(255, 0, 0);
    expected.shape2 = composeColour(0, 255, 255);
    expected.shape3 = composeColour(255, 255, 255);
    QCOMPARE(h.settings(), expected);
    QCOMPARE(h.form.Label14->text(), utf8("画像クリックで反対色を取得できる。"));
    QCOMPARE(QApplication::focusWidget(), h.form.Button2);
    QVERIFY(h.errors.empty());
}

void WindowTest::everyControlHasItsPlaceFontAndOrder()
{
    Harness h;
    h.showAndActivate();
    // The design's faces, which scripts/setup.sh installs: without them the
    // labels below do not fit.
    QCOMPARE(QFontInfo(h.form.font()).family(), QStringLiteral("Tahoma"));
    QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")), "IPA P Gothic is not installed");
    std::vector<QWidget *> byOrder;
    for (const ControlDescription &d : controlDescriptions()) {
        auto *control = h.form.findChild<QWidget *>(QString::fromUtf8(d.name));
        QVERIFY2(control, d.name);
        QCOMPARE(control->pos(), QPoint(d.left, d.top));
        if (d.kind == ControlKind::Label) {
            // Labels size themselves to their text, which keeps to the
            // designed box give or take 2 pixels.
            const QRect designed(d.left, d.top, d.width, d.height);
            QVERIFY2(designed.adjusted(-2, -2, 2, 2).contains(control->geometry()),
                qPrintable(QStringLiteral("%1 is %2 x %3 at (%4, %5)")
                        .arg(QString::fromUtf8(d.name))
                        .arg(control->width())
                        .arg(control->height())
                        .arg(control->x())
                        .arg(control->y())));
        } else {
            QCOMPARE(control->size(), QSize(d.width, d.height));
        }
        QCOMPARE(control->font().pixelSize(), d.fontPixels != 0 ? d.fontPixels : kDefaultFontPixels);
        if (auto *label = qobject_cast<QLabel *>(control))
            QCOMPARE(label->text(), QString::fromUtf8(d.text));
        if (auto *button = qobject_cast<QPushButton *>(control))
            QCOMPARE(button->text(), QString::fromUtf8(d.text));
        if (auto *entry = qobject_cast<QLineEdit *>(control))
            QVERIFY(entry->alignment() & Qt::AlignRight);
        QCOMPARE(control->focusPolicy() != Qt::NoFocus, d.tabOrder >= 0);
        if (d.tabOrder >= 0) {
            byOrder.resize(std::max<std::size_t>(byOrder.size(), d.tabOrder + 1));
            byOrder[d.tabOrder] = control;
        }
    }
    for (std::size_t i = 0; i + 1 < byOrder.size(); ++i)
        QCOMPARE(byOrder[i]->nextInFocusChain(), byOrder[i + 1]);
}

void WindowTest::nothingCoversThePicture()
{
    Harness h;
    h.showAndActivate();
    // A label that runs under the picture, as any label would in a face
    // wider than the design's.
    h.form.Label14->setText(utf8("画像クリックで反対色を取得できる。").repeated(3));
    h.form.Label14->adjustSize();
    QWidget *content = h.form.Image1->parentWidget();
    const QRect view = h.form.Image1->geometry();
    QVERIFY(h.form.Label14->geometry().intersects(view));

    // Every point of the view takes its own clicks, labels or not.
    for (const QLabel *label : content->findChildren<QLabel *>()) {
        const QRect shared = label->geometry() & view;
        for (int y = shared.top(); y <= shared.bottom(); ++y)
            for (int x = shared.left(); x <= shared.right(); ++x)
                QCOMPARE(content->childAt(x, y), h.form.Image1);
    }

    // And it shows the picture alone, the background beyond it.
    const QImage shown = content->grab(view).toImage();
    const QColor background = h.form.palette().color(QPalette::Window);
    const Picture &picture = h.form.Image1->picture();
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
            const ColourValue c = picture.pixel(x, y);
            const QColor expected
                = x < picture.width() && y < picture.height() ? QColor(redOf(c), greenOf(c), blueOf(c)) : background;
            if (shown.pixelColor(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("view point (%1, %2) is not the picture's").arg(x).arg(y)));
        }
    }
}

void WindowTest::scrollBarsFollowTheVisibleControls()
{
    Harness h;
    h.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.form));
    QScrollArea *area = h.form.scrollArea();
    // The hidden views reach past the client area's right edge yet bring no bar.
    QVERIFY(h.form.Image2->geometry().right() >= area->viewport()->width());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY(!area->verticalScrollBar()->isVisible());

    h.form.resize(600, 400);
    QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
    QVERIFY(area->verticalScrollBar()->isVisible());
}

void WindowTest::pickingReadsThePixelUnderThePointer_data()
{
    QTest::addColumn<QPoint>("viewPoint");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("conversionError");
    QTest::newRow("inside the picture")
        << QPoint(10, 20)
        << utf8("マウスの座標は\n\rフォーム上では　X:202, Y:44\n\r画像上では　X:10, Y:20 です。") << QString();
    // Beyond the picture every bit is set: white, whose complement is black,
    // which then has no brightness to divide by.
    QTest::newRow("beyond the picture")
        << QPoint(1160, 20)
        << utf8("マウスの座標は\n\rフォーム上では　X:1352, Y:44\n\r画像上では　X:1160, Y:20 です。")
        << utf8("不正な浮動小数点数演算命令.");
}

void WindowTest::pickingReadsThePixelUnderThePointer()
{
    QFETCH(QPoint, viewPoint);
    QFETCH(QString, report);
    QFETCH(QString, conversionError);
    Harness h;
    h.showAndActivate();
    h.pick(viewPoint);
    QCOMPARE(h.form.Label14->text(), report);

    const ColourValue under = builtInPicture().pixel(viewPoint.x(), viewPoint.y());
    Settings expected = h.settings();
    expected.edit(7) = std::to_string(redOf(under));
    expected.edit(6) = std::to_string(greenOf(under));
    expected.edit(4) = std::to_string(blueOf(under));
    expected.edit(1) = std::to_string(255 - redOf(under));
    expected.edit(2) = std::to_string(255 - greenOf(under));
    expected.edit(3) = std::to_string(255 - blueOf(under));
    expected.shape2 = composeColour(redOf(under), greenOf(under), blueOf(under));
    expected.shape1 = composeColour(255 - redOf(under), 255 - greenOf(under), 255 - blueOf(under));
    QCOMPARE(h.settings(), expected);
    // Three lines, however the toolkit treats the carriage returns.
    QVERIFY(h.form.Label14->height() >= 3 * h.form.Label14->fontMetrics().height());

    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    if (conversionError.isEmpty()) {
        QVERIFY(h.errors.empty());
    } else {
        QCOMPARE(h.errors.size(), std::size_t{1});
        QCOMPARE(h.errors[0].text, conversionError);
    }
}

void WindowTest::theClickReportShowsAsThreeLines()
{
    Harness h;
    h.showAndActivate();
    h.pick(QPoint(10, 20));
    QLabel *report = h.form.Label14;
    QVERIFY(report->text().contains(QLatin1String("\n\r")));

    // Drawn exactly as the same lines broken by line feeds alone: no
    // carriage return shows as a glyph or a blank.
    QString lines = report->text();
    lines.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    QCOMPARE(lines.count(QLatin1Char('\n')), 2);
    QLabel plain(lines);
    plain.setFont(report->font());
    plain.setPalette(report->palette());
    plain.adjustSize();
    QCOMPARE(report->size(), plain.size());
    QCOMPARE(report->grab().toImage().convertToFormat(QImage::Format_RGB32),
        plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void WindowTest::scrolledPickingGivesTheSamePictureCoordinates()
{
    Harness h;
    h.showAndActivate();
    h.form.resize(500, 400);
    QScrollArea *area = h.form.scrollArea();
    QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
    area->horizontalScrollBar()->setValue(150);
    area->verticalScrollBar()->setValue(30);

    h.pick(QPoint(10, 20));
    QCOMPARE(h.form.Label14->text(),
        utf8("マウスの座標は\n\rフォーム上では　X:52, Y:14\n\r画像上では　X:10, Y:20 です。"));
    QCOMPARE(h.form.Edit7->text().toInt(), redOf(builtInPicture().pixel(10, 20)));
}

void WindowTest::pictureClicksNeedALeftPressAndReleaseInside()
{
    PictureView view;
    view.resize(50, 50);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy clicks(&view, &PictureView::clicked);
    const QPoint inside(5, 5);

    QTest::mouseClick(&view, Qt::LeftButton, {}, inside);
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(&view, Qt::RightButton, {}, inside);
    QCOMPARE(clicks.count(), 1);
    QTest::mousePress(&view, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(80, 5));
    QCOMPARE(clicks.count(), 1);
    // A double-click: press, release, double-click press, release.
    QTest::mouseClick(&view, Qt::LeftButton, {}, inside);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, inside);
    QCOMPARE(clicks.count(), 2);
}

void WindowTest::anEntryThatDoesNotParseShowsTheBoxAndChangesNothing()
{
    Harness h;
    h.form.Edit6->setText(QStringLiteral("abc"));
    const Settings before = h.settings();
    QTest::mouseClick(h.form.Button6, Qt::LeftButton);
    QCOMPARE(h.errors.size(), std::size_t{1});
    QCOMPARE(h.errors[0].text, utf8("''abc'' は整数ではありません."));
    QCOMPARE(h.errors[0].title, applicationTitle(QCoreApplication::applicationFilePath()));
    QCOMPARE(h.settings(), before);
}

void WindowTest::theErrorBoxShowsMarkupAsTyped_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("heading") << "''<h1>abc</h1>'' は整数ではありません.";
    QTest::newRow("bold") << "''<b>abc</b>'' は整数ではありません.";
    QTest::newRow("entity") << "ファイル /tmp/a&amp;b.bmp は開けません。 No such file ";
}

void WindowTest::theErrorBoxShowsMarkupAsTyped()
{
    QFETCH(QString, message);
    QWidget owner;
    owner.show();
    QString title;
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    // Answers the box once it is up.
    QTimer::singleShot(0, &owner, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        const auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(text);
        shownText = text->text();
        format = text->textFormat();
        box->accept();
    });
    showErrorBox(&owner, QStringLiteral("Velmora"), message);
    QCOMPARE(title, QStringLiteral("Velmora"));
    QCOMPARE(shownText, message);
    QCOMPARE(format, Qt::PlainText);
}

void WindowTest::applicationTitleComesFromTheExecutableName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/velmora" << "velmora";
    QTest::newRow("upper case") << "C:/Tools/VELMORA.EXE" << "Velmora";
    QTest::newRow("cut at the first dot") << "/opt/Velmora.Tool.exe" << "Velmora";
    QTest::newRow("folder with a dot") << "/home/a.b/velmora-Cli" << "velmora-cli";
}

void WindowTest::applicationTitleComesFromTheExecutableName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(applicationTitle(path), title);
}

void WindowTest::loadConvertRestoreAndSaveThroughTheDialogs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Picture file = patternPicture(5, 3, 24);
    const QString input = dir.filePath(QStringLiteral("input.bmp"));
    writeBmpFile(file, input.toStdString());

    Harness h;
    h.answer = input;
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QCOMPARE(h.form.windowTitle(), input);
    QCOMPARE(h.form.Image1->size(), QSize(5, 3));
    QVERIFY(h.form.Image1->picture().samePixels(file));
    QVERIFY(h.form.Image2->picture().samePixels(file));
    QVERIFY(h.form.Image3->picture().samePixels(file));

    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    QVERIFY(!h.form.Image1->picture().samePixels(file));
    QVERIFY(h.form.Image3->picture().samePixels(h.form.Image1->picture()));
    QVERIFY(h.form.Image2->picture().samePixels(file));

    const QString output = dir.filePath(QStringLiteral("result"));
    h.answer = output;
    QTest::mouseClick(h.form.Button1, Qt::LeftButton);
    QCOMPARE(h.form.windowTitle(), output);
    QVERIFY(readBmpFile(output.toStdString()).samePixels(h.form.Image1->picture()));

    h.answer = std::nullopt; // a cancelled dialog changes nothing
    QTest::mouseClick(h.form.Button1, Qt::LeftButton);
    QCOMPARE(h.form.windowTitle(), output);

    QTest::mouseClick(h.form.Button5, Qt::LeftButton);
    QVERIFY(h.form.Image1->picture().samePixels(file));
    QVERIFY(h.form.Image3->picture().samePixels(file));
    QCOMPARE(h.form.Image1->size(), QSize(5, 3));

    // Each dialog offers the last name confirmed in it.
    const std::vector<QString> offered{QString(), QString(), output};
    QCOMPARE(h.offeredNames, offered);
    QVERIFY(h.errors.empty());
}

void WindowTest::aFailedLoadKeepsThePicturesAndShowsThePath()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bmp"));
    Harness h;
    h.answer = missing;
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QCOMPARE(h.form.windowTitle(), missing);
    QCOMPARE(h.errors.size(), std::size_t{1});
    QVERIFY(h.errors[0].text.startsWith(utf8("ファイル ") + missing + utf8(" は開けません。 ")));
    QVERIFY(h.form.Image1->picture().samePixels(builtInPicture()));
    QCOMPARE(h.form.Image1->size(), QSize(1169, 809));
}

void WindowTest::theFocusedButtonTakesEnterAndSpace_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inEntry");
    QTest::addColumn<bool>("opensDialog");
    QTest::newRow("Return on the load button") << int(Qt::Key_Return) << false << true;
    QTest::newRow("Enter on the load button") << int(Qt::Key_Enter) << false << true;
    QTest::newRow("Space on the load button") << int(Qt::Key_Space) << false << true;
    QTest::newRow("Return in an entry") << int(Qt::Key_Return) << true << false;
}

void WindowTest::theFocusedButtonTakesEnterAndSpace()
{
    QFETCH(int, key);
    QFETCH(bool, inEntry);
    QFETCH(bool, opensDialog);
    Harness h;
    h.showAndActivate();
    if (inEntry)
        h.form.Edit1->setFocus();
    const Settings before = h.settings();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(h.offeredNames.size(), std::size_t{opensDialog ? 1u : 0u});
    QCOMPARE(h.settings(), before);
}

void WindowTest::tabCyclesThroughTheKeyboardOrder()
{
    Harness h;
    h.showAndActivate();
    const std::vector<QWidget *> byOrder = keyboardOrder(h.form);
    const int stops = static_cast<int>(byOrder.size());
    QCOMPARE(stops, 16);
    QCOMPARE(QApplication::focusWidget(), byOrder[0]);
    // Tab: every stop once, then round to the first again.
    for (int step = 1; step <= stops; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), byOrder[step % stops]);
    }
    // Shift+Tab: round to the last, then back to the first. Eight steps
    // from the start reach Edit5.
    for (int step = 1; step <= stops; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), byOrder[stops - step]);
        if (step == 8)
            QCOMPARE(QApplication::focusWidget(), h.form.Edit5);
    }
}

void WindowTest::closingAsksNothing()
{
    Harness h;
    h.showAndActivate();
    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    QTest::mouseClick(h.form.Button4, Qt::LeftButton);
    QVERIFY(!h.form.isVisible());
    QVERIFY(h.errors.empty());
    QVERIFY(!QApplication::activeModalWidget());
}

void WindowTest::theViewDrawsEveryPixelFormat_data()
{
    QTest::addColumn<int>("bitsPerPixel");
    for (int bits : {1, 4, 8, 16, 24, 32})
        QTest::addRow("%d bits", bits) << bits;
}

void WindowTest::theViewDrawsEveryPixelFormat()
{
    QFETCH(int, bitsPerPixel);
    const Picture picture = patternPicture(7, 5, bitsPerPixel);
    PictureView view;
    view.setPicture(picture);
    view.resize(9, 6); // larger than the picture: the rest is background
    const QImage drawn = view.grab().toImage();
    const QColor background = view.palette().color(QPalette::Window);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
            const ColourValue c = picture.pixel(x, y);
            const QColor expected = x < 7 && y < 5 ? QColor(redOf(c), greenOf(c), blueOf(c)) : background;
            QCOMPARE(drawn.pixelColor(x, y), expected);
        }
    }
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
