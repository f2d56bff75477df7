// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window, headless: its first state, picking, the error box, the
// file actions through stand-in dialogs, the keyboard and closing.
#include "base/errors.h"
#include "picture/bmp.h"
#include "actions/slot_actions.h"
#include "window/description.h"
#include "window/form1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
        const auto text = [](const QLineEdit *edit) { return edit->text().toStdString(); };
        s.transparentRed = text(form.Edit1);
        s.transparentGreen = text(form.Edit2);
        s.transparentBlue = text(form.Edit3);
        s.oppositeBlue = text(form.Edit4);
        s.transparency = text(form.Edit5);
        s.oppositeGreen = text(form.Edit6);
        s.oppositeRed = text(form.Edit7);
        s.convertedOppositeRed = text(form.Edit8);
        s.convertedOppositeGreen = text(form.Edit9);
        s.convertedOppositeBlue = text(form.Edit10);
        s.transparentSwatch = form.Shape1->fill();
        s.oppositeSwatch = form.Shape2->fill();
        s.convertedOppositeSwatch = form.Shape3->fill();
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

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStateIsTheDescribedOne();
    void everyControlHasItsPlaceFontAndOrder();
    void scrollBarsFollowTheVisibleControls();
    void pickingReadsThePixelUnderThePointer_data();
    void pickingReadsThePixelUnderThePointer();
    void scrolledPickingGivesTheSamePictureCoordinates();
    void pictureClicksNeedALeftPressAndReleaseInside();
    void anEntryThatDoesNotParseShowsTheBoxAndChangesNothing();
    void applicationTitleComesFromTheExecutableName_data();
    void applicationTitleComesFromTheExecutableName();
    void loadConvertRestoreAndSaveThroughTheDialogs();
    void aFailedLoadKeepsThePicturesAndShowsThePath();
    void theFocusedButtonTakesEnterAndSpace_data();
    void theFocusedButtonTakesEnterAndSpace();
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
    expected.oppositeRed = "0";
    expected.oppositeGreen = "255";
    expected.oppositeBlue = "255";
    expected.transparentRed = "255";
    expected.transparentGreen = "0";
    expected.transparentBlue = "0";
    expected.transparency = "50";
    expected.convertedOppositeRed = "255";
    expected.convertedOppositeGreen = "255";
    expected.convertedOppositeBlue = "255";
    expected.transparentSwatch = composeColour(255, 0, 0);
    expected.oppositeSwatch = composeColour(0, 255, 255);
    expected.convertedOppositeSwatch = composeColour(255, 255, 255);
    QCOMPARE(h.settings(), expected);
    QCOMPARE(h.form.Label14->text(), utf8("画像クリックで反対色を取得できる。"));
    QCOMPARE(QApplication::focusWidget(), h.form.Button2);
    QVERIFY(h.errors.empty());
}

void WindowTest::everyControlHasItsPlaceFontAndOrder()
{
    Harness h;
    std::vector<QWidget *> byOrder;
    for (const ControlDescription &d : controlDescriptions()) {
        auto *control = h.form.findChild<QWidget *>(QString::fromUtf8(d.name));
        QVERIFY2(control, d.name);
        QCOMPARE(control->pos(), QPoint(d.left, d.top));
        // Labels size themselves to their text in whatever font is installed.
        if (d.kind != ControlKind::Label)
            QCOMPARE(control->size(), QSize(d.width, d.height));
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
    expected.oppositeRed = std::to_string(redOf(under));
    expected.oppositeGreen = std::to_string(greenOf(under));
    expected.oppositeBlue = std::to_string(blueOf(under));
    expected.transparentRed = std::to_string(255 - redOf(under));
    expected.transparentGreen = std::to_string(255 - greenOf(under));
    expected.transparentBlue = std::to_string(255 - blueOf(under));
    expected.oppositeSwatch = composeColour(redOf(under), greenOf(under), blueOf(under));
    expected.transparentSwatch = composeColour(255 - redOf(under), 255 - greenOf(under), 255 - blueOf(under));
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
