// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window, headless: its first state and layout, picking, the error
// box, the file actions through stand-in dialogs, drops and the command line,
// the keyboard, closing, the picture views, zooming and running out of memory.
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "base/memory.h"
#include "base/progress.h"
#include "bmp_builder.h"
#include "codecs/bmp.h"
#include "codecs/formats.h"
#include "language/language.h"
#include "window/application.h"
#include "window/description.h"
#include "window/design_fonts.h"
#include "window/form1.h"

#include <QAccessible>
#include <QColorSpace>
#include <QColorTransform>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

// Address-space limits and AddressSanitizer's huge shadow mapping exclude
// each other.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ADDRESS_SANITIZER 1
#endif
#endif

using namespace velmora;

namespace {

struct Shown {
    QString title;
    QString text;
};

bool showsBuiltInPicture(const TForm1 &form);

// A window whose error box and dialogs answer the test.
struct Harness {
    TForm1 form;
    std::vector<Shown> errors;
    std::vector<Shown> notices; // the warning boxes after a load or a save
    bool pictureShownAtNotice = false; // the loaded picture was in the view when a notice came
    std::vector<QString> offeredNames; // what each dialog offered, in order
    std::optional<QString> answer; // what every dialog returns
    QTemporaryDir files; // the pictures load() writes
    int writtenFiles = 0;
    QPoint viewPoint; // where the pointer rests, on Image1, for the hand Space shows

    Harness()
    {
        // The tests look at each handler's results as it returns.
        form.awaitWork = true;
        form.errorPresenter = [this](QWidget *owner, const QString &title, const QString &text) {
            QCOMPARE(owner, &form);
            errors.push_back({title, text});
        };
        form.noticePresenter = [this](QWidget *owner, const QString &title, const QString &text) {
            QCOMPARE(owner, &form);
            notices.push_back({title, text});
            pictureShownAtNotice = !showsBuiltInPicture(form);
        };
        const auto chooser = [this](QWidget *, FileDialog::Mode, const QString &lastName) {
            offeredNames.push_back(lastName);
            return answer;
        };
        form.OpenDialog1.setChooser(chooser);
        form.SaveDialog1.setChooser(chooser);
        form.cursorPosition = [this] { return form.Image1->mapToGlobal(viewPoint); };
        // A screen that holds the designed window, whatever the platform's.
        form.availableArea = [] { return QRect(0, 0, 4000, 3000); };
    }

    void showAndActivate()
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    // Enough where the keyboard plays no part; works without a window manager.
    void showAndExpose()
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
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

    // Shows the window, then loads picture through the load button.
    void showWith(const Picture &picture)
    {
        showAndActivate();
        load(picture);
    }

    // Loads through the load button, as the user would.
    void load(const QString &path)
    {
        answer = path;
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    }

    // The picture as a BMP file of its own, for a dialog to answer with.
    QString written(const Picture &picture)
    {
        const QString path = files.filePath(QStringLiteral("picture%1.bmp").arg(++writtenFiles));
        writeBmpFile(picture, path.toStdString());
        return path;
    }

    void load(const Picture &picture) { load(written(picture)); }

    void pick(QPoint point) { QTest::mouseClick(form.Image1, Qt::LeftButton, {}, point); }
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

QString writeFile(const QTemporaryDir &dir, const char *name, const Picture &picture)
{
    const QString path = dir.filePath(QString::fromUtf8(name));
    writeBmpFile(picture, path.toStdString());
    return path;
}

void writeBytes(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Drags data onto target and drops it there, as a file manager does; true
// when the window took the drag.
bool dropOnto(QWidget *target, QMimeData *data)
{
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted();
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

bool showsBuiltInPicture(const TForm1 &form)
{
    return form.Image1->picture().samePixels(builtInPicture())
        && form.Image2->picture().samePixels(builtInPicture())
        && form.Image3->picture().samePixels(builtInPicture());
}

constexpr QSize kDesignedViewSize(1169, 809);

// Red follows x and green y, each distinct up to 51 pixels, so a picked
// colour tells which pixel it came from.
Picture gradientPicture(int width, int height, int bitsPerPixel)
{
    Picture picture(width, height, bitsPerPixel);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, composeColour(5 * x % 256, 5 * y % 256, 120));
    return picture;
}

QColor colourAt(const Picture &picture, int x, int y)
{
    const ColourValue c = picture.pixel(x, y);
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

// A zoom key pressed wherever the focus is, as the user would.
void pressZoomKey(Qt::Key key, Qt::KeyboardModifiers extra = {})
{
    QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier | extra);
}

// Shows the window and loads picture at 100 %, chosen beforehand.
void showAtFullSize(Harness &h, const Picture &picture)
{
    h.showAndActivate();
    pressZoomKey(Qt::Key_1);
    h.load(picture);
}

// Turns the wheel over target at a point of it.
void turnWheel(QWidget *target, QPoint at, int angle, Qt::KeyboardModifiers held)
{
    QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
        held, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Image1 as it lies in the picture area's viewport.
QRect viewOnScreen(const TForm1 &form)
{
    QWidget *client = form.pictureArea()->viewport();
    return QRect(form.Image1->mapTo(client, QPoint(0, 0)), form.Image1->size());
}

// Where a control lies in the window's visible client area.
QPoint onClient(const TForm1 &form, const QWidget *control)
{
    return control->mapTo(form.scrollArea()->viewport(), QPoint(0, 0));
}

// picture with an Exif block (big-endian) holding only the orientation
// tag, which the JPEG writer keeps as its APP1 marker.
Picture withOrientation(Picture picture, const std::string &format, int orientation)
{
    Metadata metadata;
    metadata.format = format;
    metadata.blobs = {{"APP1",
        {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
            static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0}}};
    picture.setMetadata(metadata);
    return picture;
}

// A mouse event at a point of target, as the window system sends it.
void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

std::optional<Qt::CursorShape> handShown()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Holds the window's work before it starts until go is set or the work is
// stopped; stopped, the work goes on and meets the stop at its first row.
void holdWork(TForm1 &form, const std::atomic<bool> &go)
{
    form.longWork().beforeWork = [&go] {
        while (!go && !CurrentWork::get()->cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
}

// The work's dialog, once it shows.
QProgressDialog *shownProgress(TForm1 &form)
{
    QProgressDialog *dialog = nullptr;
    const auto shown = [&] {
        dialog = form.longWork().dialog();
        return dialog && dialog->isVisible();
    };
    return QTest::qWaitFor(shown) ? dialog : nullptr;
}

// The test program runs itself as a child with a limited address space.
constexpr const char *kLittleMemoryChild = "--load-with-little-memory";

// 6 x 6 blocks of one colour each, every block a colour of its own (up to
// 256 across and down): zoomed out to 1/2, 1/3, 2/3 or 1/6, each device
// pixel shows one block alone.
Picture blockPicture(int blocksAcross, int blocksDown)
{
    Picture picture(6 * blocksAcross, 6 * blocksDown, 24);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, composeColour(37 * (x / 6) % 256, 53 * (y / 6) % 256, 77));
    return picture;
}

// The window scrolled by a few window units, which on a screen at 125, 150
// or 175 % puts the controls' corners between device pixels; the window is
// made that size first, smaller than what it shows, so that it scrolls.
void scrollBy(Harness &h, QPoint offset, QSize window = QSize(260, 200))
{
    if (offset.isNull())
        return;
    QScrollArea *area = h.form.scrollArea();
    // Again until it holds: the window takes its designed size once framed.
    QTRY_VERIFY((h.form.resize(window), area->horizontalScrollBar()->isVisible())
        && area->verticalScrollBar()->isVisible());
    area->horizontalScrollBar()->setValue(offset.x());
    area->verticalScrollBar()->setValue(offset.y());
}

// The whole window as drawn on the screen's device pixels, without the
// zoom's note over the picture.
QImage windowOnDevice(TForm1 &form)
{
    form.zoomNote()->hide();
    QCoreApplication::processEvents();
    return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a widget's top-left corner lies on its window's device pixels.
QPointF cornerOnDevice(const QWidget *widget)
{
    return widget->mapTo(widget->window(), QPointF(0, 0)) * widget->devicePixelRatioF();
}

// The first device pixel wholly inside a widget: where a picture view
// starts its picture.
QPoint firstWholePixelOf(const QWidget *widget)
{
    const QPointF corner = cornerOnDevice(widget);
    return QPoint(
        static_cast<int>(std::ceil(corner.x() - 1e-6)), static_cast<int>(std::ceil(corner.y() - 1e-6)));
}

// Presses and releases the left button at a point of target given to a
// fraction of a window unit, as the window system reports a pointer on a
// screen whose scale is not whole.
void clickAt(QWidget *target, QPointF at)
{
    const QPointF inWindow = target->mapTo(target->window(), at);
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, inWindow, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, inWindow, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

QColor pickedColour(const TForm1 &form)
{
    return QColor(form.Edit7->text().toInt(), form.Edit6->text().toInt(), form.Edit4->text().toInt());
}

// Clicks consecutive device pixels from just inside the view's corner, as
// far as the picture reaches, and compares each pick with the colour drawn
// on the pixel clicked.
void clickEveryDevicePixelNearTheCorner(Harness &h, const Picture &file)
{
    const QImage shown = windowOnDevice(h.form);
    const qreal scale = h.form.devicePixelRatioF();
    QCOMPARE(shown.size(), (QSizeF(h.form.size()) * scale).toSize());
    const Zoom zoom = h.form.Image1->zoom();
    // From the view's corner, or the picture area's where the view is
    // scrolled past it.
    const QPointF view = cornerOnDevice(h.form.Image1);
    const QPointF area = cornerOnDevice(h.form.pictureArea()->viewport());
    const QPoint first = (QPointF(std::max(view.x(), area.x()), std::max(view.y(), area.y())) + QPointF(1, 1)).toPoint();
    const int across = std::min(scaledLength(file.width(), zoom) - 2, 30);
    const int down = std::min(scaledLength(file.height(), zoom) - 2, 6);
    for (int dy = 0; dy < down; ++dy) {
        for (int dx = 0; dx < across; ++dx) {
            const QPoint pixel = first + QPoint(dx, dy);
            // A pointer on a device pixel is reported at the pixel's corner.
            clickAt(h.form.Image1, h.form.Image1->mapFrom(&h.form, QPointF(pixel) / scale));
            QVERIFY2(pickedColour(h.form) == shown.pixelColor(pixel),
                qPrintable(QStringLiteral("device pixel %1, %2").arg(pixel.x()).arg(pixel.y())));
        }
    }
    QVERIFY(h.errors.empty());
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStateIsTheDescribedOne();
    void everyControlHasItsPlaceFontAndOrder_data();
    void everyControlHasItsPlaceFontAndOrder();
    void theWindowSpeaksTheChosenLanguage_data();
    void theWindowSpeaksTheChosenLanguage();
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
    void everyWayOfLoadingDoesTheSame_data();
    void everyWayOfLoadingDoesTheSame();
    void dropsOfAnythingButOneLocalFileAreRefused_data();
    void dropsOfAnythingButOneLocalFileAreRefused();
    void theCommandLineNamesAFileFromTheCurrentFolder();
    void aFileCutShortLoadsWithANotice();
    void aPictureOverTheCeilingKeepsTheCurrentOne();
    void aNameThatIsNotUtf8LoadsByCommandLineAndDrop();
    void theFocusedButtonTakesEnterAndSpace_data();
    void theFocusedButtonTakesEnterAndSpace();
    void tabCyclesThroughTheKeyboardOrder();
    void closingAsksNothing();
    void theUsualKeysPressTheirButtons();
    void everyControlTellsAScreenReaderWhatItIs();
    void theViewDrawsEveryPixelFormat_data();
    void theViewDrawsEveryPixelFormat();
    void theViewConvertsOnlyWhatIsOnScreen();
    void aViewWithoutMemoryIsAnOrdinaryFailure();
    void runningOutOfMemoryIsAnOrdinaryFailure_data();
    void runningOutOfMemoryIsAnOrdinaryFailure();
    void zoomKeysWorkWhateverHasTheFocus_data();
    void zoomKeysWorkWhateverHasTheFocus();
    void ctrlWheelZoomsAroundThePointer();
    void fittingShowsTheWholePictureRightOfTheControls();
    void loadingKeepsTheZoomOrFitsAgain();
    void theViewSizeFollowsTheZoom();
    void clicksPickThePixelUnderThePointerAtAnyZoom_data();
    void clicksPickThePixelUnderThePointerAtAnyZoom();
    void backAtOneHundredPercentTheViewIsAsBefore_data();
    void backAtOneHundredPercentTheViewIsAsBefore();
    void zoomedOutPicturesAreSmoothed();
    void theZoomShowsBrieflyOverThePicture();
    void theWholeWindowHasTheDesignedSize();
    void fittingAndOpeningGoByTheUprightPicture_data();
    void fittingAndOpeningGoByTheUprightPicture();
    void dragsPanThePictureAndOnlyAPlainClickPicks_data();
    void dragsPanThePictureAndOnlyAPlainClickPicks();
    void shiftWheelScrollsThePictureSideways();
    void zoomKeysKeepTheMiddleOfWhatIsInSight_data();
    void zoomKeysKeepTheMiddleOfWhatIsInSight();
    void theWindowKeepsWithinTheScreensAvailableArea_data();
    void theWindowKeepsWithinTheScreensAvailableArea();
    void onASmallScreenTheWindowScrollsAndThePictureFits();
    void clicksPickTheDrawnPixelAtAnyScale_data();
    void clicksPickTheDrawnPixelAtAnyScale();
    void atOneHundredPercentEachPicturePixelIsOneDevicePixel_data();
    void atOneHundredPercentEachPicturePixelIsOneDevicePixel();
    void swatchOutlinesAreClosedAndCrisp_data();
    void swatchOutlinesAreClosedAndCrisp();
    void profiledPicturesShowInSrgbAndPickTheirStoredValues_data();
    void profiledPicturesShowInSrgbAndPickTheirStoredValues();
    void aScreenOfAnotherScaleRefitsAndPicksExactly();
    void ctrlWheelKeepsThePixelUnderThePointerAtAnyScale_data();
    void ctrlWheelKeepsThePixelUnderThePointerAtAnyScale();
    void theCommandLineTakesOneFileAndTwoOptions_data();
    void theCommandLineTakesOneFileAndTwoOptions();
    void helpVersionAndUsageErrorsComeBeforeAnyWindow_data();
    void helpVersionAndUsageErrorsComeBeforeAnyWindow();
    void photosLoadUprightAndSaveInTheirOwnFormat_data();
    void photosLoadUprightAndSaveInTheirOwnFormat();
    void longWorkShowsProgressWhileTheWindowDrawsAndWaits();
    void newPicturesAreScaledForTheViewOffTheWindowsThread();
    void stoppingWorkLeavesEverythingAsItWas_data();
    void stoppingWorkLeavesEverythingAsItWas();
    void failuresOfWorkOffTheWindowsThreadShowInTheErrorBox();
    void closingDuringWorkStopsItAndCloses();
};

void WindowTest::firstStateIsTheDescribedOne()
{
    Harness h;
    h.showAndActivate();
    QCOMPARE(h.form.windowTitle(), utf8("Velmora（任意の色）　BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL画像用"));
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

namespace {

// The languages the window is laid out for: its own Japanese and each
// catalogue's.
void addLanguageRows()
{
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("Japanese") << QString();
    for (const QString &catalogue : builtInCatalogues())
        QTest::newRow(qPrintable(catalogue)) << catalogue;
}

// Speaks catalogue until the end of the test, then Japanese again, which
// every other test expects.
[[nodiscard]] auto speaking(const QString &catalogue)
{
    useLanguage(catalogue);
    return qScopeGuard([] { useLanguage(QString()); });
}

// A character of Japanese writing: kana, kanji, or their punctuation and
// full-width forms.
bool hasJapanese(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

} // namespace

void WindowTest::everyControlHasItsPlaceFontAndOrder_data()
{
    addLanguageRows();
}

void WindowTest::everyControlHasItsPlaceFontAndOrder()
{
    QFETCH(QString, catalogue);
    const auto language = speaking(catalogue);
    Harness h;
    h.showAndActivate();
    // The design's faces, which scripts/setup.sh installs (Windows has its
    // own): without them the labels below do not fit.
    QCOMPARE(QFontInfo(h.form.font()).family(), QStringLiteral("Tahoma"));
    const QStringList japanese = designFamilies().mid(1);
    QVERIFY2(std::any_of(japanese.begin(), japanese.end(), &QFontDatabase::hasFamily),
        qPrintable(QStringLiteral("none of %1 is installed").arg(japanese.join(QStringLiteral(", ")))));
    std::vector<QWidget *> byOrder;
    for (const ControlDescription &d : controlDescriptions()) {
        auto *control = h.form.findChild<QWidget *>(QString::fromUtf8(d.name));
        QVERIFY2(control, d.name);
        // A label that grows leftwards keeps the box's right edge instead,
        // inside the window.
        const bool leftward = growsLeftward(d.name) && control->width() > d.width + 2;
        if (leftward) {
            // Where the margin is narrower than the text (by a pixel, in
            // some faces), it starts at the window's edge and ends within
            // the 2 pixels every label may pass its box by.
            const int right = onClient(h.form, control).x() + control->width() - 1;
            if (onClient(h.form, control).x() > 0)
                QCOMPARE(right, d.left + d.width - 1);
            else
                QVERIFY2(right <= d.left + d.width + 1, d.name);
            QCOMPARE(onClient(h.form, control).y(), d.top);
            QVERIFY2(onClient(h.form, control).x() >= 0, d.name);
            QVERIFY2(!catalogue.isEmpty(), d.name); // the design's texts fit their boxes
            for (const ControlDescription &other : controlDescriptions()) {
                const auto *widget = h.form.findChild<QWidget *>(QString::fromUtf8(other.name));
                if (widget != control && widget->isVisible())
                    QVERIFY2(!QRect(onClient(h.form, widget), widget->size())
                                  .intersects(QRect(onClient(h.form, control), control->size())),
                        other.name);
            }
        } else {
            QCOMPARE(onClient(h.form, control), QPoint(d.left, d.top));
        }
        if (d.kind == ControlKind::Label) {
            // Labels size themselves to their text, which keeps to the
            // designed box give or take 2 pixels, or to the box's right
            // edge for one that grows leftwards.
            const int left = leftward ? control->x() : d.left;
            const QRect designed(left, d.top, d.left + d.width - left, d.height);
            QVERIFY2(designed.adjusted(-2, -2, 2, 2).contains(control->geometry()),
                qPrintable(QStringLiteral("%1 is %2 x %3 at (%4, %5)")
                               .arg(QString::fromUtf8(d.name))
                               .arg(control->width())
                               .arg(control->height())
                               .arg(control->x())
                               .arg(control->y())));
            // Nor does a label of the settings column reach the picture's.
            if (d.left < onClient(h.form, h.form.Image1).x())
                QVERIFY2(control->geometry().right() < onClient(h.form, h.form.Image1).x(), d.name);
        } else {
            QCOMPARE(control->size(), QSize(d.width, d.height));
        }
        QCOMPARE(control->font().pixelSize(), d.fontPixels != 0 ? d.fontPixels : kDefaultFontPixels);
        // In Japanese the described text itself; in another language one
        // with nothing of it left, which fits the designed box in the
        // design's faces as they are, not narrowed as a Japanese face may be.
        QString shown;
        if (auto *label = qobject_cast<QLabel *>(control))
            shown = label->text();
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            shown = button->text();
            // The text with the margins and frame the style draws round it
            // (a button's least width aside, which a short text does not need).
            QStyleOptionButton option;
            option.initFrom(button);
            const QStyle *style = button->style();
            const int needed = button->fontMetrics().size(Qt::TextShowMnemonic, shown).width()
                + style->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
                + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button)
                + 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, button);
            QVERIFY2(needed <= d.width, qPrintable(QStringLiteral("%1 needs %2").arg(shown).arg(needed)));
        }
        if (catalogue.isEmpty()) {
            if (d.kind == ControlKind::Label || d.kind == ControlKind::Button)
                QCOMPARE(shown, QString::fromUtf8(d.text));
        } else if (!shown.isEmpty()) {
            QVERIFY2(!hasJapanese(shown), qPrintable(shown));
            // What both languages share (R, G, B) keeps the face the
            // Japanese window gives it, narrowed where a face is wider.
            if (shown != QString::fromUtf8(d.text))
                QVERIFY2(control->font().stretch() == QFont::AnyStretch
                        || control->font().stretch() == QFont::Unstretched,
                    qPrintable(shown));
        }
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

void WindowTest::theWindowSpeaksTheChosenLanguage_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("reportEnd");
    QTest::addColumn<QString>("notAnInteger");
    QTest::addColumn<QString>("aboutTitle");
    QTest::addColumn<QString>("oppositeRed");
    QTest::addColumn<QString>("cancel"); // a button of Qt's own dialogs
    // A file that cannot be opened: the message before the system's reason,
    // the path in place of %1, and what ends it after the reason.
    QTest::addColumn<QString>("cannotOpen");
    QTest::addColumn<QString>("cannotOpenEnd");
    QTest::addColumn<QString>("unknownFormat");
    QTest::newRow("Japanese") << QString() << utf8("Velmora（任意の色）　BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL画像用")
                              << utf8("画像クリックで反対色を取得できる。")
                              << utf8("\n\r画像上では　X:10, Y:20 です。")
                              << utf8("''abc'' は整数ではありません.") << utf8("Velmora について")
                              << utf8("反対色の赤") << utf8("キャンセル") << utf8("ファイル %1 は開けません。 ")
                              << QStringLiteral(" ")
                              << utf8("Velmora が読める形式 (BMP・PNG・JPEG・WebP・TIFF・HEIC・AVIF・GIF・JPEG XL) のファイルではありません.");
    QTest::newRow("English") << QStringLiteral(
        "en") << QString::fromUtf8("Velmora — any colour, for BMP, PNG, JPEG, WebP, TIFF, HEIC, AVIF, GIF and JPEG XL pictures")
                             << QStringLiteral("Click a pixel to pick its colour.")
                             << QStringLiteral("\n\rin the picture X:10, Y:20.")
                             << QStringLiteral("'abc' is not a whole number.")
                             << QStringLiteral("About Velmora") << QStringLiteral("Opposite colour, red")
                             << QStringLiteral("Cancel") << QStringLiteral("Cannot open the file %1: ")
                             << QStringLiteral(".")
                             << QStringLiteral("Not in a format Velmora reads (BMP, PNG, JPEG, WebP, TIFF, HEIC, AVIF, GIF, JPEG XL)");
}

// The caption, the hint and the click report, the core's messages in the
// error box, the About box and what a screen reader hears, all in the
// language chosen before the window is made.
void WindowTest::theWindowSpeaksTheChosenLanguage()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QString, reportEnd);
    QFETCH(QString, notAnInteger);
    QFETCH(QString, aboutTitle);
    QFETCH(QString, oppositeRed);
    QFETCH(QString, cancel);
    QFETCH(QString, cannotOpen);
    QFETCH(QString, cannotOpenEnd);
    QFETCH(QString, unknownFormat);
    const auto language = speaking(catalogue);
    Harness h;
    std::vector<Shown> about;
    h.form.aboutPresenter = [&about](QWidget *, const QString &title, const QString &text) {
        about.push_back({title, text});
    };
    h.showAndActivate();
    QCOMPARE(h.form.windowTitle(), caption);
    QCOMPARE(h.form.Label14->text(), hint);
    QCOMPARE(QAccessible::queryAccessibleInterface(h.form.Edit7)->text(QAccessible::Name), oppositeRed);

    h.pick(QPoint(10, 20));
    QVERIFY2(h.form.Label14->text().endsWith(reportEnd), qPrintable(h.form.Label14->text()));
    QCOMPARE(h.form.Label14->text().count(QLatin1String("\n\r")), 2);

    h.form.Edit6->setText(QStringLiteral("abc"));
    QTest::mouseClick(h.form.Button6, Qt::LeftButton);
    QCOMPARE(h.errors.size(), std::size_t{1});
    QCOMPARE(h.errors[0].text, notAnInteger);

    // The path once, then the system's reason: the design's blanks in
    // Japanese, none astray in English.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bmp"));
    h.answer = missing;
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QCOMPARE(h.errors.size(), std::size_t{2});
    const QString opening = cannotOpen.arg(missing);
    QVERIFY2(h.errors[1].text.startsWith(opening) && h.errors[1].text.endsWith(cannotOpenEnd)
            && h.errors[1].text.size() > opening.size() + cannotOpenEnd.size()
            && h.errors[1].text.count(missing) == 1,
        qPrintable(h.errors[1].text));
    if (!catalogue.isEmpty())
        QVERIFY2(!h.errors[1].text.contains(QLatin1String("  ")) && !h.errors[1].text.endsWith(QLatin1Char(' ')),
            qPrintable(h.errors[1].text));
    // A file of no format read, whatever its name says.
    QFile text(dir.filePath(QStringLiteral("notes.jpg")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();
    h.answer = text.fileName();
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QCOMPARE(h.errors.size(), std::size_t{3});
    QCOMPARE(h.errors[2].text, unknownFormat);

    QTest::keyClick(&h.form, Qt::Key_F1);
    QCOMPARE(about.size(), std::size_t{1});
    QCOMPARE(about[0].title, aboutTitle);
    QVERIFY(!about[0].text.contains(QLatin1String("%1")));
    QCOMPARE(hasJapanese(about[0].text), catalogue.isEmpty());

    // Qt's own texts follow, where the system has Qt's Japanese (a static
    // Qt for Windows carries none).
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm")))
        QSKIP("no catalogue of Qt's own texts here");
    const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
}

void WindowTest::nothingCoversThePicture()
{
    Harness h;
    h.showAndActivate();
    // A label that runs under the picture, as any label would in a face
    // wider than the design's.
    h.form.Label14->setText(utf8("画像クリックで反対色を取得できる。").repeated(3));
    h.form.Label14->adjustSize();
    QWidget *content = h.form.Label14->parentWidget();
    const QRect view(h.form.Image1->mapTo(content, QPoint(0, 0)), h.form.Image1->size());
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
            const QColor expected = x < picture.width() && y < picture.height()
                ? QColor(redOf(c), greenOf(c), blueOf(c))
                : background;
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
        << utf8("マウスの座標は\n\rフォーム上では　X:202, Y:44\n\r画像上では　X:10, Y:20 です。")
        << QString();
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
    area->horizontalScrollBar()->setValue(100);
    area->verticalScrollBar()->setValue(30);

    h.pick(QPoint(10, 20));
    QCOMPARE(h.form.Label14->text(),
        utf8("マウスの座標は\n\rフォーム上では　X:102, Y:14\n\r画像上では　X:10, Y:20 です。"));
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
    // Beyond the view's right edge, wherever that is: Windows widens a
    // window narrower than its caption's buttons.
    QTest::mousePress(&view, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(view.width() + 30, 5));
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
    QTest::newRow("plain") << "/usr/bin/velmora"
                           << "velmora";
    QTest::newRow("upper case") << "C:/Tools/VELMORA.EXE"
                                << "Velmora";
    QTest::newRow("cut at the first dot") << "/opt/Velmora.Tool.exe"
                                          << "Velmora";
    QTest::newRow("folder with a dot") << "/home/a.b/velmora-Cli"
                                       << "velmora-cli";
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

enum class LoadRoute { Dialog, DropOnPicture, DropOnEntry, CommandLine };

void WindowTest::everyWayOfLoadingDoesTheSame_data()
{
    QTest::addColumn<LoadRoute>("route");
    QTest::addColumn<bool>("exists");
    const std::pair<const char *, LoadRoute> routes[] = {
        {"dialog", LoadRoute::Dialog},
        {"drop on the picture", LoadRoute::DropOnPicture},
        {"drop on an entry", LoadRoute::DropOnEntry},
        {"command line", LoadRoute::CommandLine},
    };
    for (const auto &[name, route] : routes) {
        QTest::addRow("%s, a picture", name) << route << true;
        QTest::addRow("%s, a missing file", name) << route << false;
    }
}

// The file dialog's answer, a dropped file and a file named on the command
// line all load as "画像ファイルの読み込み" does: caption, slots, view size,
// and any failure in the error box with the slots left alone.
void WindowTest::everyWayOfLoadingDoesTheSame()
{
    QFETCH(LoadRoute, route);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const Picture file = patternPicture(5, 3, 8);
    const QString path
        = exists ? writeFile(dir, "写真.bmp", file) : dir.filePath(QStringLiteral("missing.bmp"));

    Harness h;
    h.showAndExpose();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(path)});
    switch (route) {
    case LoadRoute::Dialog:
        h.answer = path;
        QTest::mouseClick(h.form.Button2, Qt::LeftButton);
        break;
    case LoadRoute::DropOnPicture:
        QVERIFY(dropOnto(h.form.Image1, &dropped));
        break;
    case LoadRoute::DropOnEntry:
        QVERIFY(dropOnto(h.form.Edit5, &dropped));
        QCOMPARE(h.form.Edit5->text(), QStringLiteral("50"));
        break;
    case LoadRoute::CommandLine:
        openCommandLinePicture(h.form, {QStringLiteral("velmora"), path});
        break;
    }

    QCOMPARE(h.form.windowTitle(), path);
    if (exists) {
        QVERIFY(h.errors.empty());
        QCOMPARE(h.form.Image1->size(), QSize(5, 3));
        QVERIFY(h.form.Image1->picture().samePixels(file));
        QVERIFY(h.form.Image2->picture().samePixels(file));
        QVERIFY(h.form.Image3->picture().samePixels(file));
    } else {
        QCOMPARE(h.errors.size(), std::size_t{1});
        QVERIFY(h.errors[0].text.startsWith(utf8("ファイル ") + path + utf8(" は開けません。 ")));
        QVERIFY(showsBuiltInPicture(h.form));
        QCOMPARE(h.form.Image1->size(), kDesignedViewSize);
    }
}

void WindowTest::dropsOfAnythingButOneLocalFileAreRefused_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.bmp")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/b.bmp"))}
                               << QString();
    QTest::newRow("a web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.bmp"))}
                                   << QString();
    QTest::newRow("text naming a file") << QList<QUrl>{} << QStringLiteral("/tmp/a.bmp");
}

void WindowTest::dropsOfAnythingButOneLocalFileAreRefused()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    Harness h;
    h.showAndExpose();
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QVERIFY(!dropOnto(h.form.Image1, &data));
    QVERIFY(!dropOnto(h.form.Edit5, &data));
    QCOMPARE(h.form.windowTitle(), utf8(kWindowCaption));
    QCOMPARE(h.form.Edit5->text(), QStringLiteral("50"));
    QVERIFY(showsBuiltInPicture(h.form));
    QVERIFY(h.errors.empty());
}

// A file that ends inside its rows loads what it holds, and once the
// picture shows, a warning box says which rows are missing.
void WindowTest::aFileCutShortLoadsWithANotice()
{
    Harness h;
    h.showAndExpose();
    const Picture picture = patternPicture(6, 4, 24);
    std::vector<std::uint8_t> bytes = encodeBmp(picture);
    bytes.resize(bytes.size() - 2 * picture.stride()); // the top two rows (BMP rows run bottom up)
    const QString path = h.files.filePath(QStringLiteral("cut.bmp"));
    writeBytes(path, bytes);
    h.load(path);
    QVERIFY(h.errors.empty());
    QCOMPARE(h.notices.size(), std::size_t{1});
    QVERIFY(h.pictureShownAtNotice);
    QVERIFY2(h.notices[0].text.contains(utf8("4 行のうち 1 行目から 2 行目まではなく")), qPrintable(h.notices[0].text));
    QCOMPARE(h.form.Image1->picture().pixel(0, 3), picture.pixel(0, 3));
    QCOMPARE(h.form.Image1->picture().pixel(0, 0), ColourValue{0});

    // A whole file tells nothing.
    h.notices.clear();
    h.load(picture);
    QVERIFY(h.notices.empty());
}

// A picture that would pass the memory ceiling is refused before its
// memory is taken: the error box says how much it needs and how much is
// allowed, and the window keeps what it showed.
void WindowTest::aPictureOverTheCeilingKeepsTheCurrentOne()
{
    Harness h;
    h.showAndExpose();
    const Picture small = patternPicture(5, 3, 24);
    h.load(small);
    const QString big = h.written(Picture(3000, 2000, 24));
    // The memory of the picture just written is kept for the next one of its
    // size, which the load would take without asking for more: another
    // takes its place.
    Picture(1000, 1000, 24);
    memory::setCeiling(memory::held() + (std::uint64_t{8} << 20));
    const auto putBack = qScopeGuard([] { memory::setCeiling(0); });
    h.load(big);
    QCOMPARE(h.errors.size(), std::size_t{1});
    QVERIFY2(h.errors[0].text.contains(utf8("メモリの上限を超えます")), qPrintable(h.errors[0].text));
    QVERIFY(h.form.Image1->picture().samePixels(small));
    QVERIFY(h.form.Image2->picture().samePixels(small));
    QCOMPARE(h.form.Image1->size(), QSize(5, 3));
}

void WindowTest::theCommandLineNamesAFileFromTheCurrentFolder()
{
    QTemporaryDir dir;
    const Picture file = patternPicture(4, 6, 24);
    const QString path = writeFile(dir, "relative.bmp", file);
    const QString previous = QDir::currentPath();
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(dir.path()));

    Harness h;
    openCommandLinePicture(h.form, {QStringLiteral("velmora")});
    QCOMPARE(h.form.windowTitle(), utf8(kWindowCaption));
    QVERIFY(showsBuiltInPicture(h.form));

    openCommandLinePicture(h.form, {QStringLiteral("velmora"), QStringLiteral("relative.bmp")});
    QCOMPARE(h.form.windowTitle(), path);
    QVERIFY(h.form.Image1->picture().samePixels(file));

    // After "--" a name may begin with "-".
    const Picture dashed = patternPicture(3, 2, 8);
    const QString dashedPath = writeFile(dir, "-dashed.bmp", dashed);
    openCommandLinePicture(
        h.form, {QStringLiteral("velmora"), QStringLiteral("--"), QStringLiteral("-dashed.bmp")});
    QCOMPARE(h.form.windowTitle(), dashedPath);
    QVERIFY(h.form.Image1->picture().samePixels(dashed));
    QVERIFY(h.errors.empty());
}

// A file's name may be any bytes; one that is not UTF-8 still loads from
// the command line and from a drop, which both carry the name's bytes.
void WindowTest::aNameThatIsNotUtf8LoadsByCommandLineAndDrop()
{
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16, every one of them a QString");
#else
    QTemporaryDir dir;
    const Picture file = patternPicture(4, 3, 24);
    const std::string path = dir.path().toStdString() + "/bad\xff.bmp";
    writeBmpFile(file, path);

    Harness h;
    h.showAndExpose();
    openCommandLinePicture(
        h.form, {QStringLiteral("velmora"), QString::fromLocal8Bit(path.c_str())}, {"velmora", path});
    QVERIFY2(h.errors.empty(), qPrintable(h.errors.empty() ? QString() : h.errors[0].text));
    QVERIFY(h.form.Image1->picture().samePixels(file));
    QCOMPARE(h.form.windowTitle(), dir.path() + QStringLiteral("/bad\uFFFD.bmp"));

    Harness dropped;
    dropped.showAndExpose();
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))});
    QVERIFY(dropOnto(dropped.form.Image1, &data));
    QVERIFY2(dropped.errors.empty(), qPrintable(dropped.errors.empty() ? QString() : dropped.errors[0].text));
    QVERIFY(dropped.form.Image1->picture().samePixels(file));
#endif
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

// Ctrl+O loads, Ctrl+S saves and Ctrl+Q closes as their buttons do, with
// the focus in an entry; F1 tells what the program is.
void WindowTest::theUsualKeysPressTheirButtons()
{
    Harness h;
    const Picture file = patternPicture(5, 3, 24);
    const QString input = h.written(file);
    std::vector<Shown> about;
    h.form.aboutPresenter = [&](QWidget *owner, const QString &title, const QString &text) {
        QCOMPARE(owner, &h.form);
        about.push_back({title, text});
    };
    h.showAndActivate();
    h.form.Edit5->setFocus();
    h.answer = input;
    QTest::keyClick(h.form.Edit5, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(h.form.windowTitle(), input);
    QVERIFY(h.form.Image1->picture().samePixels(file));

    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    h.form.Edit5->setFocus();
    const QString output = h.files.filePath(QStringLiteral("saved.bmp"));
    h.answer = output;
    QTest::keyClick(h.form.Edit5, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(h.form.windowTitle(), output);
    QVERIFY(readBmpFile(output.toStdString()).samePixels(h.form.Image1->picture()));
    QCOMPARE(h.form.Edit5->text(), QStringLiteral("50")); // no letter typed

    QTest::keyClick(h.form.Edit5, Qt::Key_F1);
    QCOMPARE(about.size(), std::size_t{1});
    QVERIFY(about[0].title.contains(QStringLiteral("Velmora")));
    for (const char *told : {"Velmora 1.", "GPL-3.0-or-later", "https://"})
        QVERIFY2(about[0].text.contains(QString::fromUtf8(told)), told);

    QTest::keyClick(h.form.Edit5, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!h.form.isVisible());
    QVERIFY(h.errors.empty());
}

// Through Qt's accessibility interface, as a screen reader asks: the ten
// entries each name their setting and channel, and no two alike; the
// buttons their text; the swatches and the picture what they show.
void WindowTest::everyControlTellsAScreenReaderWhatItIs()
{
    Harness h;
    h.showAndExpose();
    const auto nameOf = [](QWidget *widget) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    QStringList entryNames;
    for (QLineEdit *entry : {h.form.Edit1, h.form.Edit2, h.form.Edit3, h.form.Edit4, h.form.Edit5,
             h.form.Edit6, h.form.Edit7, h.form.Edit8, h.form.Edit9, h.form.Edit10}) {
        const QString name = nameOf(entry);
        QVERIFY2(
            !name.isEmpty() && !entryNames.contains(name), qPrintable(entry->objectName() + ": " + name));
        entryNames << name;
    }
    QVERIFY(nameOf(h.form.Edit7).contains(utf8("反対色")) && nameOf(h.form.Edit7).contains(utf8("赤")));
    QVERIFY(nameOf(h.form.Edit5).contains(utf8("透明度")));
    for (QPushButton *button :
        {h.form.Button1, h.form.Button2, h.form.Button3, h.form.Button4, h.form.Button5, h.form.Button6})
        QCOMPARE(nameOf(button), button->text());
    QStringList shown;
    for (QWidget *widget :
        std::initializer_list<QWidget *>{h.form.Shape1, h.form.Shape2, h.form.Shape3, h.form.Image1}) {
        const QString name = nameOf(widget);
        QVERIFY2(!name.isEmpty() && !shown.contains(name), qPrintable(widget->objectName()));
        shown << name;
    }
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
    // The whole view (larger than the picture: the rest is background), and
    // a part of it alone, which is all that is made into an image then.
    for (const QRect &area : {QRect(0, 0, 9, 6), QRect(3, 2, 4, 3)}) {
        PictureView view;
        view.setPicture(picture);
        view.resize(9, 6);
        const QImage drawn = view.grab(area).toImage();
        const QColor background = view.palette().color(QPalette::Window);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const ColourValue c = picture.pixel(x, y);
                const QColor expected = x < 7 && y < 5 ? QColor(redOf(c), greenOf(c), blueOf(c)) : background;
                QCOMPARE(drawn.pixelColor(x - area.x(), y - area.y()), expected);
            }
        }
    }
}

void WindowTest::theViewConvertsOnlyWhatIsOnScreen()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "wide.bmp", Picture(3000, 2000, 8));
    Harness h;
    h.showAndActivate();
    std::vector<QSize> made;
    h.form.Image1->newImage = [&made](QSize size) {
        made.push_back(size);
        return QImage(size, QImage::Format_RGB32);
    };
    h.answer = path;
    pressZoomKey(Qt::Key_1); // so that it opens at 100 %
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    QVERIFY(h.errors.empty());
    QCOMPARE(h.form.Image1->size(), QSize(3000, 2000));
    QVERIFY(!made.empty());
    // Made while the area's scroll bars may still be on their way in.
    const QSize screen = h.form.pictureArea()->maximumViewportSize();
    for (const QSize &size : made)
        QVERIFY2(size.width() <= screen.width() && size.height() <= screen.height(),
            qPrintable(QStringLiteral("%1 x %2 made, %3 x %4 in sight")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(screen.width())
                           .arg(screen.height())));
}

// A palette picture's view is an image made for it; here no memory is left
// for that image.
void WindowTest::aViewWithoutMemoryIsAnOrdinaryFailure()
{
    QTemporaryDir dir;
    const Picture file = patternPicture(40, 30, 8);
    const QString path = writeFile(dir, "palette.bmp", file);
    const QString outOfMemory = utf8("メモリが不足しています.");
    Harness h;
    h.showAndActivate();
    bool memory = false;
    h.form.Image1->newImage
        = [&memory](QSize size) { return memory ? QImage(size, QImage::Format_RGB32) : QImage(); };

    // A load whose picture cannot be shown is undone.
    h.answer = path;
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QCOMPARE(h.errors.size(), std::size_t{1});
    QCOMPARE(h.errors[0].text, outOfMemory);
    QCOMPARE(h.form.windowTitle(), path);
    QVERIFY(showsBuiltInPicture(h.form));
    QCOMPARE(h.form.Image1->size(), kDesignedViewSize);

    // So is a conversion, settings and all.
    memory = true;
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    const Settings before = h.settings();
    memory = false;
    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    QCOMPARE(h.errors.size(), std::size_t{2});
    QCOMPARE(h.errors[1].text, outOfMemory);
    QVERIFY(h.form.Image1->picture().samePixels(file));
    QVERIFY(h.form.Image3->picture().samePixels(file));
    QCOMPARE(h.settings(), before);

    // A paint that finds no memory leaves the background and says so once.
    h.form.hide();
    QTest::mouseClick(h.form.Button5, Qt::LeftButton);
    h.form.Image1->setPicture(patternPicture(40, 30, 4));
    h.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.form));
    h.form.Image1->repaint();
    QTRY_COMPARE(h.errors.size(), std::size_t{3});
    QCOMPARE(h.errors[2].text, outOfMemory);
    const QColor background = h.form.palette().color(QPalette::Window);
    QCOMPARE(h.form.Image1->grab(QRect(0, 0, 1, 1)).toImage().pixelColor(0, 0), background);
    QTest::qWait(20);
    QCOMPARE(h.errors.size(), std::size_t{3});
    memory = true;
    const ColourValue first = h.form.Image1->picture().pixel(0, 0);
    QCOMPARE(h.form.Image1->grab(QRect(0, 0, 1, 1)).toImage().pixelColor(0, 0),
        QColor(redOf(first), greenOf(first), blueOf(first)));
}

void WindowTest::runningOutOfMemoryIsAnOrdinaryFailure_data()
{
    QTest::addColumn<int>("bitsPerPixel");
    QTest::addColumn<QString>("report");
    // 23000 x 23000 at 24 bits is 1.6 GB, more than the child may have.
    QTest::newRow("a picture beyond the memory left")
        << 24 << utf8("error: メモリが不足しています.\nview: 1169 x 809\npictures: built-in\n");
    // At 8 bits it is 530 MB, which fits; its view, the part on screen
    // only, fits as well.
    QTest::newRow("a picture within it")
        << 8
        << utf8("notice: ファイルが途中で切れています: 23000 行のうち 1 行目から 23000 行目まではなく、0 で埋めました.\n"
                "view: 23000 x 23000\npictures: loaded\nimages fit the screen\n");
}

// The BMP header claims a huge picture; the file holds almost nothing of it,
// so its rows stay untouched zero pages. The child runs the window with room
// for a few hundred megabytes more.
void WindowTest::runningOutOfMemoryIsAnOrdinaryFailure()
{
#if !defined(__linux__) || defined(VELMORA_ADDRESS_SANITIZER)
    QSKIP("needs an address-space limit, which only Linux without AddressSanitizer allows");
#endif
    QFETCH(int, bitsPerPixel);
    QFETCH(QString, report);
    QTemporaryDir dir;
    test::BmpBuilder header;
    header.width = 23000;
    header.height = 23000;
    header.bitsPerPixel = static_cast<std::uint16_t>(bitsPerPixel);
    if (bitsPerPixel == 8)
        header.palette.assign(256, composeColour(90, 120, 150));
    header.pixels.assign(64, 0x5A);
    const QString path = dir.filePath(QStringLiteral("huge.bmp"));
    writeBytes(path, header.build());

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromUtf8(kLittleMemoryChild), path});
    QVERIFY(child.waitForFinished(120000));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(err));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), report);
}

void WindowTest::zoomKeysWorkWhateverHasTheFocus_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("an entry") << QStringLiteral("Edit5");
    QTest::newRow("a button") << QStringLiteral("Button2");
    QTest::newRow("the last entry") << QStringLiteral("Edit10");
}

// Every zoom key, in every form it comes in, with the focus in an entry or
// on a button: the zoom steps and nothing is typed or clicked.
void WindowTest::zoomKeysWorkWhateverHasTheFocus()
{
    QFETCH(QString, focus);
    Harness h;
    h.showWith(gradientPicture(40, 30, 24));
    h.offeredNames.clear();
    auto *focused = h.form.findChild<QWidget *>(focus);
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    const Settings before = h.settings();

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers extra;
        Zoom expected;
    };
    const Press presses[] = {
        {Qt::Key_Plus, {}, {3, 2}}, {Qt::Key_Equal, {}, {2, 1}}, {Qt::Key_Plus, Qt::KeypadModifier, {3, 1}},
        {Qt::Key_Plus, Qt::ShiftModifier, {4, 1}}, // + typed with Shift
        {Qt::Key_Minus, {}, {3, 1}}, {Qt::Key_Minus, Qt::KeypadModifier, {2, 1}}, {Qt::Key_1, {}, {1, 1}},
        {Qt::Key_Minus, {}, {2, 3}}, {Qt::Key_Minus, {}, {1, 2}},
        {Qt::Key_0, {}, {1, 1}}, // the small picture fits at 100 %
    };
    for (const Press &press : presses) {
        pressZoomKey(press.key, press.extra);
        const Zoom zoom = h.form.Image1->zoom();
        QVERIFY2(zoom == press.expected,
            qPrintable(QStringLiteral("key %1 gave %2/%3")
                           .arg(press.key)
                           .arg(zoom.numerator)
                           .arg(zoom.denominator)));
        QCOMPARE(h.form.Image1->size(), QSize(scaledLength(40, zoom), scaledLength(30, zoom)));
        QCOMPARE(QApplication::focusWidget(), focused);
    }
    QCOMPARE(h.settings(), before);
    QVERIFY(h.offeredNames.empty());
    QVERIFY(h.errors.empty());
    // The keys without Ctrl are the entry's own again.
    if (auto *entry = qobject_cast<QLineEdit *>(focused)) {
        entry->selectAll();
        QTest::keyClicks(entry, QStringLiteral("1+0"));
        QCOMPARE(entry->text(), QStringLiteral("1+0"));
        QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));
    }
}

void WindowTest::ctrlWheelZoomsAroundThePointer()
{
    Harness h;
    h.showWith(gradientPicture(1000, 700, 8));
    const QPoint pointer(600, 100);
    const QPoint onScreen = viewOnScreen(h.form).topLeft() + pointer;

    // Without Ctrl the wheel scrolls as ever and leaves the zoom alone.
    turnWheel(h.form.Image1, pointer, 120, Qt::NoModifier);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));

    // Two half notches make a step; the picture pixel under the pointer
    // stays under it.
    turnWheel(h.form.Image1, pointer, 60, Qt::ControlModifier);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));
    turnWheel(h.form.Image1, pointer, 60, Qt::ControlModifier);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{3, 2}));
    const QPoint underPointer = onScreen - viewOnScreen(h.form).topLeft();
    QCOMPARE(h.form.Image1->pictureCoordinates(underPointer), pointer);

    // Back down by a whole notch, over the same picture pixel.
    turnWheel(h.form.Image1, underPointer, -120, Qt::ControlModifier);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));
    QCOMPARE(onScreen - viewOnScreen(h.form).topLeft(), pointer);
    QVERIFY(h.errors.empty());
}

void WindowTest::fittingShowsTheWholePictureRightOfTheControls()
{
    Harness h;
    h.showAndActivate();
    QScrollArea *area = h.form.pictureArea();
    // Wider than high, higher than wide, and one larger than the window
    // that has already been scrolled.
    for (const QSize size : {QSize(3000, 2000), QSize(900, 2500), QSize(1400, 1000)}) {
        h.load(gradientPicture(size.width(), size.height(), 8));
        pressZoomKey(Qt::Key_1);
        area->horizontalScrollBar()->setValue(100);
        pressZoomKey(Qt::Key_0);
        const QRect shown = viewOnScreen(h.form);
        const QRect client = area->viewport()->rect();
        QVERIFY(h.form.Image1->zoom() < (Zoom{1, 1}));
        QCOMPARE(shown.topLeft(), QPoint(0, 0));
        QVERIFY2(client.contains(shown),
            qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
        // As large as fits: one side reaches the picture area's edge.
        QVERIFY(shown.right() == client.right() || shown.bottom() == client.bottom());
        // Right of the controls, the design's margin from the window's edges.
        const QRect areaOnClient(onClient(h.form, area), area->size());
        QCOMPARE(areaOnClient.left(), 192);
        QCOMPARE(h.form.scrollArea()->viewport()->width() - areaOnClient.right() - 1, 24);
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());
    }
    QVERIFY(h.errors.empty());
}

void WindowTest::loadingKeepsTheZoomOrFitsAgain()
{
    QTemporaryDir dir;
    const QString big = writeFile(dir, "big.bmp", gradientPicture(3000, 2000, 8));
    const QString tall = writeFile(dir, "tall.bmp", gradientPicture(500, 4000, 16));
    Harness h;
    h.showAndActivate();
    // From the start a picture larger than the area opens whole, as "fit"
    // has it.
    h.load(big);
    const Zoom fitted = h.form.Image1->zoom();
    QVERIFY(fitted < (Zoom{1, 1}));
    pressZoomKey(Qt::Key_0);
    QCOMPARE(h.form.Image1->zoom(), fitted);

    // "Fit" fits every new picture.
    h.load(tall);
    QVERIFY(h.form.Image1->zoom() < fitted);
    QVERIFY(h.form.pictureArea()->viewport()->rect().contains(viewOnScreen(h.form)));

    // Any other zoom stays, through conversion and restore as well.
    pressZoomKey(Qt::Key_Minus);
    const Zoom chosen = h.form.Image1->zoom();
    h.load(big);
    QCOMPARE(h.form.Image1->zoom(), chosen);
    QCOMPARE(h.form.Image1->size(), QSize(scaledLength(3000, chosen), scaledLength(2000, chosen)));
    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    QCOMPARE(h.form.Image1->zoom(), chosen);
    QTest::mouseClick(h.form.Button5, Qt::LeftButton);
    QCOMPARE(h.form.Image1->zoom(), chosen);
    QCOMPARE(h.form.Image1->size(), QSize(scaledLength(3000, chosen), scaledLength(2000, chosen)));

    // A load that fails leaves the zoom as well.
    h.load(dir.filePath(QStringLiteral("missing.bmp")));
    QCOMPARE(h.errors.size(), std::size_t{1});
    QCOMPARE(h.form.Image1->zoom(), chosen);

    // 100 % chosen stays too, however large the picture.
    pressZoomKey(Qt::Key_1);
    h.load(tall);
    QCOMPARE(h.form.Image1->size(), QSize(500, 4000));
}

void WindowTest::theViewSizeFollowsTheZoom()
{
    Harness h;
    h.showWith(gradientPicture(600, 400, 24));
    QScrollArea *area = h.form.pictureArea();
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());

    std::vector<QSize> made;
    h.form.Image1->newImage = [&made](QSize size) {
        made.push_back(size);
        return QImage(size, QImage::Format_RGB32);
    };

    // At 300 % the view is 1800 x 1200 and the picture area scrolls over
    // it; the window does not, and every control stays where it was.
    for (int i = 0; i < 3; ++i)
        pressZoomKey(Qt::Key_Plus);
    QCOMPARE(h.form.Image1->size(), QSize(1800, 1200));
    QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
    QVERIFY(area->verticalScrollBar()->isVisible());
    QCOMPARE(area->horizontalScrollBar()->maximum(), 1800 - area->viewport()->width());
    QVERIFY(!h.form.scrollArea()->horizontalScrollBar()->isVisible());
    QVERIFY(!h.form.scrollArea()->verticalScrollBar()->isVisible());
    for (const ControlDescription &d : controlDescriptions()) {
        if (d.kind != ControlKind::PictureView)
            QCOMPARE(onClient(h.form, h.form.findChild<QWidget *>(QString::fromUtf8(d.name))),
                QPoint(d.left, d.top));
    }
    // Only the part in sight was scaled: never more than the client area
    // (whose scroll bars may come only after the step).
    h.form.Image1->repaint();
    QVERIFY(!made.empty());
    const QSize client = area->maximumViewportSize();
    for (const QSize &size : made)
        QVERIFY(size.width() <= client.width() && size.height() <= client.height());

    pressZoomKey(Qt::Key_1);
    QCOMPARE(h.form.Image1->size(), QSize(600, 400));
    QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY(!area->verticalScrollBar()->isVisible());
}

void WindowTest::clicksPickThePixelUnderThePointerAtAnyZoom_data()
{
    QTest::addColumn<int>("steps"); // zoom keys: + in, - out
    QTest::addColumn<bool>("scrolled");
    QTest::addColumn<QPoint>("viewPoint");
    QTest::addColumn<QPoint>("picturePoint");
    QTest::newRow("100 %") << 0 << false << QPoint(10, 20) << QPoint(10, 20);
    QTest::newRow("150 %") << 1 << false << QPoint(10, 7) << QPoint(6, 4);
    QTest::newRow("150 %, last view pixel of a picture pixel") << 1 << false << QPoint(8, 5) << QPoint(5, 3);
    QTest::newRow("1600 %") << 6 << false << QPoint(100, 47) << QPoint(6, 2);
    QTest::newRow("1600 %, scrolled") << 6 << true << QPoint(180, 50) << QPoint(11, 3);
    QTest::newRow("66.7 %") << -1 << false << QPoint(9, 13) << QPoint(13, 19);
    QTest::newRow("50 %") << -2 << false << QPoint(10, 7) << QPoint(20, 14);
    QTest::newRow("6.25 %") << -8 << false << QPoint(2, 1) << QPoint(32, 16);
}

// The picked colour and the report's picture coordinates are those of the
// pixel drawn under the pointer; the form coordinates are the pointer's.
void WindowTest::clicksPickThePixelUnderThePointerAtAnyZoom()
{
    QFETCH(int, steps);
    QFETCH(bool, scrolled);
    QFETCH(QPoint, viewPoint);
    QFETCH(QPoint, picturePoint);
    const Picture file = gradientPicture(40, 30, 24);
    Harness h;
    h.showWith(file);
    for (int i = 0; i < std::abs(steps); ++i)
        pressZoomKey(steps > 0 ? Qt::Key_Plus : Qt::Key_Minus);
    QPoint formPoint = onClient(h.form, h.form.Image1) + viewPoint;
    if (scrolled) {
        h.form.resize(500, 400);
        QScrollArea *area = h.form.scrollArea();
        QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
        area->horizontalScrollBar()->setValue(100);
        area->verticalScrollBar()->setValue(30);
        formPoint -= QPoint(100, 30);
    }

    h.pick(viewPoint);
    QCOMPARE(h.form.Label14->text(),
        utf8("マウスの座標は\n\rフォーム上では　X:%1, Y:%2\n\r画像上では　X:%3, Y:%4 です。")
            .arg(formPoint.x())
            .arg(formPoint.y())
            .arg(picturePoint.x())
            .arg(picturePoint.y()));
    const ColourValue under = file.pixel(picturePoint.x(), picturePoint.y());
    QCOMPARE(h.form.Edit7->text().toInt(), redOf(under));
    QCOMPARE(h.form.Edit6->text().toInt(), greenOf(under));
    QCOMPARE(h.form.Edit4->text().toInt(), blueOf(under));
    // And that pixel is the one drawn there, whole or averaged.
    if (steps >= 0)
        QCOMPARE(h.form.Image1->grab(QRect(viewPoint, QSize(1, 1))).toImage().pixelColor(0, 0),
            colourAt(file, picturePoint.x(), picturePoint.y()));
    QVERIFY(h.errors.empty());
}

void WindowTest::backAtOneHundredPercentTheViewIsAsBefore_data()
{
    QTest::addColumn<int>("bitsPerPixel");
    for (int bits : {4, 8, 16, 24, 32})
        QTest::addRow("%d bits", bits) << bits;
}

// After zooming about, 100 % is pixel for pixel the view the window always
// had; at 200 % every picture pixel is a square of two by two.
void WindowTest::backAtOneHundredPercentTheViewIsAsBefore()
{
    QFETCH(int, bitsPerPixel);
    Harness h;
    h.showWith(gradientPicture(60, 40, bitsPerPixel));
    const Picture &shown = h.form.Image1->picture();
    const QImage before = h.form.Image1->grab().toImage();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            QCOMPARE(before.pixelColor(x, y), colourAt(shown, x, y));

    pressZoomKey(Qt::Key_Plus);
    pressZoomKey(Qt::Key_Plus);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{2, 1}));
    const QImage doubled = h.form.Image1->grab().toImage();
    QCOMPARE(doubled.size(), QSize(120, 80));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            QCOMPARE(doubled.pixelColor(x, y), colourAt(shown, x / 2, y / 2));

    pressZoomKey(Qt::Key_0);
    pressZoomKey(Qt::Key_Minus);
    pressZoomKey(Qt::Key_Minus);
    pressZoomKey(Qt::Key_1);
    QCOMPARE(h.form.Image1->grab().toImage(), before);
}

// A pattern finer than the screen shows as its mean, not as noise.
void WindowTest::zoomedOutPicturesAreSmoothed()
{
    Picture checks(64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            checks.setPixel(x, y, (x + y) % 2 ? kWhite : composeColour(0, 0, 0));
    Harness h;
    h.showWith(checks);
    for (int i = 0; i < 4; ++i)
        pressZoomKey(Qt::Key_Minus);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 4}));
    const QImage shown = h.form.Image1->grab().toImage();
    QCOMPARE(shown.size(), QSize(16, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(shown.pixelColor(x, y), QColor(128, 128, 128));
}

void WindowTest::theZoomShowsBrieflyOverThePicture()
{
    Harness h;
    h.showWith(gradientPicture(900, 700, 24));
    QLabel *note = h.form.zoomNote();
    QVERIFY(!note->isVisible());

    // Scrolled so the picture's corner is out of sight: the note stays in
    // sight, over the picture and clear of every control.
    pressZoomKey(Qt::Key_Plus);
    h.form.resize(700, 500);
    QScrollArea *area = h.form.scrollArea();
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    for (const int scroll : {0, 60}) {
        area->horizontalScrollBar()->setValue(scroll);
        area->verticalScrollBar()->setValue(scroll);
        pressZoomKey(Qt::Key_Minus);
        pressZoomKey(Qt::Key_Minus);
        QCOMPARE(h.form.Image1->zoom(), (Zoom{2, 3}));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("66.7%"));
        const QRect placed(onClient(h.form, note), note->size());
        QVERIFY(area->viewport()->rect().contains(placed));
        QVERIFY(QRect(onClient(h.form, h.form.Image1), h.form.Image1->size()).contains(placed));
        for (const ControlDescription &d : controlDescriptions()) {
            auto *control = h.form.findChild<QWidget *>(QString::fromUtf8(d.name));
            if (control == h.form.Image1 || !control->isVisible())
                continue;
            const QRect controlOnScreen(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(!controlOnScreen.intersects(placed), d.name);
        }
        pressZoomKey(Qt::Key_Plus);
        pressZoomKey(Qt::Key_Plus);
    }
    // Gone after a second or so, and never shown at 100 %.
    pressZoomKey(Qt::Key_Minus);
    pressZoomKey(Qt::Key_Minus);
    QVERIFY(note->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), 3000);
    pressZoomKey(Qt::Key_1);
    QVERIFY(!note->isVisible());
    pressZoomKey(Qt::Key_Minus);
    pressZoomKey(Qt::Key_Plus);
    QVERIFY(!note->isVisible());
}

// Where the window system reports a frame, the frame is part of the
// designed size; the client area is the rest.
void WindowTest::theWholeWindowHasTheDesignedSize()
{
    Harness h;
    h.showAndExpose();
    QTest::qWait(50);
    const QSize frame = h.form.frameGeometry().size() - h.form.geometry().size();
    if (frame == QSize(0, 0))
        QSKIP("this platform reports no window frame");
    QTRY_COMPARE(h.form.frameGeometry().size(), QSize(kWindowOuterWidth, kWindowOuterHeight));
    QCOMPARE(h.form.size(), QSize(kWindowOuterWidth, kWindowOuterHeight) - frame);
    QTRY_VERIFY(!h.form.scrollArea()->horizontalScrollBar()->isVisible());
    QVERIFY(!h.form.scrollArea()->verticalScrollBar()->isVisible());
}

void WindowTest::fittingAndOpeningGoByTheUprightPicture_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("stored");
    // Wide as stored: turned a quarter (5 to 8) it is taller than the area,
    // which the stored width alone does not tell.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d, larger than the area", orientation) << orientation << QSize(1800, 600);
    QTest::newRow("orientation 1, within the area") << 1 << QSize(300, 200);
    QTest::newRow("orientation 6, within the area") << 6 << QSize(300, 200);
}

// A photo opens whole, upright and as large as the picture area holds,
// if it is larger than the area, else at 100 %; "fit" does the same.
void WindowTest::fittingAndOpeningGoByTheUprightPicture()
{
    QFETCH(int, orientation);
    QFETCH(QSize, stored);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    writePictureFile(
        withOrientation(relaid(gradientPicture(stored.width(), stored.height(), 24), PixelLayout::Rgb),
            "jpeg", orientation),
        path.toStdString(), codecNamed("jpeg")->format);
    const QSize upright = orientation >= 5 ? stored.transposed() : stored;

    Harness h;
    h.showAndActivate();
    h.load(path);
    QVERIFY(h.errors.empty());
    QCOMPARE(h.form.Image1->picture().orientation(), orientation);
    QScrollArea *area = h.form.pictureArea();
    const QRect client = area->viewport()->rect();
    const bool larger = !client.contains(QRect(QPoint(0, 0), upright));
    // As it opened, then after 100 % and "fit".
    const Zoom opened = h.form.Image1->zoom();
    for (const bool refitted : {false, true}) {
        if (refitted) {
            pressZoomKey(Qt::Key_1);
            QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));
            pressZoomKey(Qt::Key_0);
            QCOMPARE(h.form.Image1->zoom(), opened);
        }
        const Zoom zoom = h.form.Image1->zoom();
        const QRect shown = viewOnScreen(h.form);
        QCOMPARE(
            shown.size(), QSize(scaledLength(upright.width(), zoom), scaledLength(upright.height(), zoom)));
        if (!larger) {
            QCOMPARE(zoom, (Zoom{1, 1}));
            continue;
        }
        QVERIFY(zoom < (Zoom{1, 1}));
        QVERIFY2(client.contains(shown),
            qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
        QVERIFY(shown.right() == client.right() || shown.bottom() == client.bottom());
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());
    }
    QVERIFY(h.errors.empty());
}

void WindowTest::dragsPanThePictureAndOnlyAPlainClickPicks_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("space");
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<bool>("pans");
    QTest::newRow("middle drag") << Qt::MiddleButton << false << QPoint(-120, -80) << true;
    QTest::newRow("left drag with Space held") << Qt::LeftButton << true << QPoint(-120, -80) << true;
    QTest::newRow("middle drag beyond the picture's end")
        << Qt::MiddleButton << false << QPoint(-5000, 90) << true;
    QTest::newRow("plain left click") << Qt::LeftButton << false << QPoint(0, 0) << false;
}

// Panning moves the picture area's scroll bars with the pointer under a
// hand, and never picks a colour; a plain click picks as ever.
void WindowTest::dragsPanThePictureAndOnlyAPlainClickPicks()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, space);
    QFETCH(QPoint, moved);
    QFETCH(bool, pans);
    Harness h;
    showAtFullSize(h, gradientPicture(3000, 2000, 24));
    QScrollBar *across = h.form.pictureArea()->horizontalScrollBar();
    QScrollBar *down = h.form.pictureArea()->verticalScrollBar();
    across->setValue(500);
    down->setValue(400);
    const Settings before = h.settings();
    const QString report = h.form.Label14->text();
    const QPoint from(700, 600); // view coordinates
    h.viewPoint = from;

    if (space) {
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(handShown(), std::optional(Qt::OpenHandCursor));
    }
    sendMouse(h.form.Image1, QEvent::MouseButtonPress, from, button, button);
    QCOMPARE(handShown(), pans ? std::optional(Qt::ClosedHandCursor) : std::nullopt);
    sendMouse(h.form.Image1, QEvent::MouseMove, from + moved, Qt::NoButton, button);
    sendMouse(h.form.Image1, QEvent::MouseButtonRelease, from + moved, button, Qt::NoButton);
    const QPoint expected = pans ? QPoint(500, 400) - moved : QPoint(500, 400);
    QCOMPARE(across->value(), std::clamp(expected.x(), 0, across->maximum()));
    QCOMPARE(down->value(), std::clamp(expected.y(), 0, down->maximum()));
    if (pans) {
        QCOMPARE(h.settings(), before);
        QCOMPARE(h.form.Label14->text(), report);
    } else {
        // Form coordinates are the client area's, however the picture area
        // scrolls: its designed corner, plus the point, less its scroll.
        QCOMPARE(h.form.Label14->text(),
            utf8("マウスの座標は\n\rフォーム上では　X:%1, Y:%2\n\r画像上では　X:%3, Y:%4 です。")
                .arg(192 + from.x() - 500)
                .arg(24 + from.y() - 400)
                .arg(from.x())
                .arg(from.y()));
        QCOMPARE(h.form.Edit7->text().toInt(), redOf(h.form.Image1->picture().pixel(from.x(), from.y())));
    }
    QCOMPARE(handShown(), space ? std::optional(Qt::OpenHandCursor) : std::nullopt);
    if (space)
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(handShown(), std::nullopt);
    // Space that panned is not the focused button's press: the load's
    // dialog is the only one offered.
    QCOMPARE(h.offeredNames.size(), std::size_t{1});

    // Space tapped over the picture without a drag still presses it.
    QCOMPARE(QApplication::focusWidget(), h.form.Button2);
    QTest::keyClick(h.form.Button2, Qt::Key_Space);
    QCOMPARE(h.offeredNames.size(), std::size_t{2});
    QCOMPARE(handShown(), std::nullopt);
    // Away from the picture, over the controls, it is the button's at once.
    h.viewPoint = QPoint(-100, 100);
    QTest::keyPress(h.form.Button2, Qt::Key_Space);
    QVERIFY(h.form.Button2->isDown());
    QCOMPARE(handShown(), std::nullopt);
    QTest::keyRelease(h.form.Button2, Qt::Key_Space);
    QCOMPARE(h.offeredNames.size(), std::size_t{3});
    QVERIFY(h.errors.empty());
}

void WindowTest::shiftWheelScrollsThePictureSideways()
{
    Harness h;
    showAtFullSize(h, gradientPicture(3000, 2000, 8));
    QScrollBar *across = h.form.pictureArea()->horizontalScrollBar();
    QScrollBar *down = h.form.pictureArea()->verticalScrollBar();
    QCOMPARE(across->value(), 0);
    QCOMPARE(down->value(), 0);
    const QPoint at(100, 100);

    // Turned towards the user, the wheel scrolls down; with Shift, right.
    turnWheel(h.form.Image1, at, -120, Qt::ShiftModifier);
    QVERIFY(across->value() > 0);
    QCOMPARE(down->value(), 0);
    const int sideways = across->value();
    // Left to the picture area, which a wheel event the test sends reaches
    // only when sent to it.
    turnWheel(h.form.Image1, at, -120, Qt::NoModifier);
    QCOMPARE(down->value(), 0);
    turnWheel(h.form.pictureArea()->viewport(), at, -120, Qt::NoModifier);
    QCOMPARE(across->value(), sideways);
    QVERIFY(down->value() > 0);
    turnWheel(h.form.Image1, at, 120, Qt::ShiftModifier);
    QCOMPARE(across->value(), 0);
    // The window's own scroll bars never moved.
    QCOMPARE(h.form.scrollArea()->horizontalScrollBar()->value(), 0);
    QCOMPARE(h.form.scrollArea()->verticalScrollBar()->value(), 0);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));
}

void WindowTest::zoomKeysKeepTheMiddleOfWhatIsInSight_data()
{
    QTest::addColumn<QSize>("window"); // empty: the designed size
    QTest::addColumn<int>("windowScroll");
    QTest::newRow("the whole picture area in sight") << QSize() << 0;
    QTest::newRow("the window scrolled, the area's top out of sight") << QSize(700, 500) << 100;
}

// The picture pixel in the middle of the part of the picture area in
// sight stays there through a zoom key.
void WindowTest::zoomKeysKeepTheMiddleOfWhatIsInSight()
{
    QFETCH(QSize, window);
    QFETCH(int, windowScroll);
    Harness h;
    showAtFullSize(h, gradientPicture(3000, 2000, 24));
    if (window.isValid()) {
        h.form.resize(window);
        QTRY_VERIFY(h.form.scrollArea()->verticalScrollBar()->isVisible());
    }
    h.form.scrollArea()->verticalScrollBar()->setValue(windowScroll);
    QScrollArea *area = h.form.pictureArea();
    area->horizontalScrollBar()->setValue(600);
    area->verticalScrollBar()->setValue(500);
    QWidget *viewport = area->viewport();
    QWidget *client = h.form.scrollArea()->viewport();
    const QRect inSight = QRect(viewport->mapTo(client, QPoint(0, 0)), viewport->size()) & client->rect();
    QVERIFY(!inSight.isEmpty());
    const QPoint middle = viewport->mapFrom(client, inSight.center());
    const auto pixelAtMiddle
        = [&] { return h.form.Image1->pictureCoordinates(h.form.Image1->mapFrom(viewport, middle)); };
    const QPoint before = pixelAtMiddle();
    for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Minus}) {
        pressZoomKey(key);
        const QPoint now = pixelAtMiddle();
        QVERIFY2((now - before).manhattanLength() <= 2,
            qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)")
                           .arg(before.x())
                           .arg(before.y())
                           .arg(now.x())
                           .arg(now.y())));
    }
    QCOMPARE(h.form.Image1->zoom(), (Zoom{2, 3}));
}

void WindowTest::theWindowKeepsWithinTheScreensAvailableArea_data()
{
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("outer");
    const QSize designed(kWindowOuterWidth, kWindowOuterHeight);
    QTest::newRow("a screen that holds it")
        << QRect(QPoint(100, 20), designed) << QRect(0, 0, 1920, 1040) << QRect(QPoint(100, 20), designed);
    QTest::newRow("placed past the right and bottom edges")
        << QRect(QPoint(800, 300), designed) << QRect(0, 0, 1920, 1040) << QRect(QPoint(529, 42), designed);
    QTest::newRow("1366 x 768 less a panel below")
        << QRect(QPoint(0, 0), designed) << QRect(0, 0, 1366, 728) << QRect(0, 0, 1366, 728);
    QTest::newRow("1920 x 1080 at 150 %, a panel above")
        << QRect(QPoint(0, 0), designed) << QRect(0, 27, 1280, 693) << QRect(0, 27, 1280, 693);
    QTest::newRow("a second screen to the right")
        << QRect(QPoint(2000, 10), designed) << QRect(1920, 0, 1366, 768) << QRect(1920, 0, 1366, 768);
    QTest::newRow("narrower only") << QRect(QPoint(-40, 20), designed) << QRect(0, 0, 1200, 1900)
                                   << QRect(0, 20, 1200, kWindowOuterHeight);
}

void WindowTest::theWindowKeepsWithinTheScreensAvailableArea()
{
    QFETCH(QRect, placed);
    QFETCH(QRect, available);
    QFETCH(QRect, outer);
    QCOMPARE(outerGeometryWithin(placed, QSize(kWindowOuterWidth, kWindowOuterHeight), available), outer);
}

// A 1366 x 768 screen less its panel: the window opens as large as fits,
// the whole window scrolls to the lower controls, and a large picture
// opens whole in the picture area.
void WindowTest::onASmallScreenTheWindowScrollsAndThePictureFits()
{
    const QRect available(0, 0, 1366, 728);
    Harness h;
    h.form.availableArea = [available] { return available; };
    h.showAndActivate();
    QTRY_VERIFY(available.contains(h.form.frameGeometry()));
    const QSize frame = h.form.frameGeometry().size() - h.form.geometry().size();
    QCOMPARE(h.form.size(), available.size() - frame);
    // Once framed, the built-in picture fits the smaller picture area too.
    if (frame != QSize(0, 0))
        QVERIFY(h.form.Image1->zoom() < (Zoom{1, 1}));

    QScrollArea *window = h.form.scrollArea();
    QTRY_VERIFY(window->verticalScrollBar()->isVisible());
    QTRY_VERIFY(!window->horizontalScrollBar()->isVisible());
    QScrollArea *area = h.form.pictureArea();
    QCOMPARE(onClient(h.form, area).x() + area->width() + 24, window->viewport()->width());
    QCOMPARE(onClient(h.form, area).y() + area->height() + 24, window->viewport()->height());

    h.load(gradientPicture(4032, 2688, 8));
    QVERIFY(h.form.Image1->zoom() < (Zoom{1, 1}));
    // The scroll bars it had at 100 % go once the window has shown the change.
    QTRY_VERIFY(area->viewport()->rect().contains(viewOnScreen(h.form)));

    // The lowest control comes into sight by scrolling the window.
    window->verticalScrollBar()->setValue(window->verticalScrollBar()->maximum());
    const QRect close(onClient(h.form, h.form.Button4), h.form.Button4->size());
    QVERIFY(window->viewport()->rect().contains(close));
    QVERIFY(h.errors.empty());
}


void WindowTest::clicksPickTheDrawnPixelAtAnyScale_data()
{
    QTest::addColumn<int>("steps"); // zoom keys: + in, - out
    QTest::addColumn<QPoint>("scrolled");
    QTest::newRow("100 %") << 0 << QPoint();
    QTest::newRow("100 %, scrolled to odd units") << 0 << QPoint(1, 3);
    QTest::newRow("150 %, scrolled") << 1 << QPoint(1, 1);
    QTest::newRow("200 %") << 2 << QPoint();
    QTest::newRow("1600 %, scrolled") << 6 << QPoint(3, 1);
    QTest::newRow("66.7 %, scrolled") << -1 << QPoint(1, 1);
    QTest::newRow("50 %") << -2 << QPoint();
    QTest::newRow("33.3 %, scrolled") << -3 << QPoint(1, 2);
    QTest::newRow("16.7 %") << -5 << QPoint();
}

// On whatever scale the screen has (the window tests run again at 125, 150,
// 175 and 200 %), a pointer on any device pixel of the picture picks the
// colour drawn on that pixel: the pixel itself when zoomed in, its block
// when zoomed out.
void WindowTest::clicksPickTheDrawnPixelAtAnyScale()
{
    QFETCH(int, steps);
    QFETCH(QPoint, scrolled);
    // Every pixel differs where a click's off-by-one would show; zoomed out,
    // each device pixel shows one block. Both larger than the small window
    // that scrolls.
    const Picture file = steps >= 0 ? gradientPicture(400, 300, 24) : blockPicture(100, 80);
    Harness h;
    h.showWith(file);
    for (int i = 0; i < std::abs(steps); ++i)
        pressZoomKey(steps > 0 ? Qt::Key_Plus : Qt::Key_Minus);
    scrollBy(h, scrolled);
    clickEveryDevicePixelNearTheCorner(h, file);
}

void WindowTest::atOneHundredPercentEachPicturePixelIsOneDevicePixel_data()
{
    QTest::addColumn<int>("bitsPerPixel");
    QTest::addColumn<QPoint>("scrolled");
    // 24 and 32 bits are drawn from the picture's own rows, 8 converted.
    for (int bits : {8, 24, 32}) {
        QTest::addRow("%d bits", bits) << bits << QPoint();
        QTest::addRow("%d bits, scrolled to odd units", bits) << bits << QPoint(1, 1);
    }
}

// 100 % is the picture as it is, however the screen is scaled: every
// picture pixel on one device pixel, from the first whole one of the view.
void WindowTest::atOneHundredPercentEachPicturePixelIsOneDevicePixel()
{
    QFETCH(int, bitsPerPixel);
    QFETCH(QPoint, scrolled);
    Harness h;
    h.showWith(gradientPicture(200, 150, bitsPerPixel));
    scrollBy(h, scrolled);
    QCOMPARE(h.form.Image1->zoom(), (Zoom{1, 1}));
    const Picture &file = h.form.Image1->picture();
    const QImage shown = windowOnDevice(h.form);
    const QPoint origin = firstWholePixelOf(h.form.Image1);
    // The part in sight in the smallest window.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            QCOMPARE(shown.pixelColor(origin + QPoint(x, y)), colourAt(file, x, y));
    // And no more than that: the view holds the picture in window units,
    // rounded up.
    const qreal scale = h.form.devicePixelRatioF();
    QVERIFY(h.form.Image1->width() * scale >= file.width());
    QVERIFY(h.form.Image1->width() * scale < file.width() + 2 * scale + 1);
}

void WindowTest::swatchOutlinesAreClosedAndCrisp_data()
{
    QTest::addColumn<QPoint>("scrolled");
    QTest::newRow("in place") << QPoint();
    QTest::newRow("scrolled to odd units") << QPoint(1, 1);
    QTest::newRow("scrolled to other units") << QPoint(2, 3);
}

// Each swatch: an outline of equal width on all four sides, black on every
// device pixel of it, the fill on every pixel inside it and none outside.
void WindowTest::swatchOutlinesAreClosedAndCrisp()
{
    QFETCH(QPoint, scrolled);
    Harness h;
    // Every swatch in sight, and a picture larger than the window.
    h.showWith(gradientPicture(2000, 1500, 8));
    scrollBy(h, scrolled, QSize(560, 640));
    const std::pair<Swatch *, ColourValue> swatches[] = {
        {h.form.Shape1, composeColour(200, 30, 60)},
        {h.form.Shape2, composeColour(20, 160, 90)},
        {h.form.Shape3, composeColour(250, 240, 10)},
    };
    for (const auto &[swatch, fill] : swatches)
        swatch->setFill(fill);
    const QImage shown = windowOnDevice(h.form);
    const qreal scale = h.form.devicePixelRatioF();
    for (const auto &[swatch, fill] : swatches) {
        const QColor filled(redOf(fill), greenOf(fill), blueOf(fill));
        // The device pixels wholly inside the swatch.
        const QPointF corner = cornerOnDevice(swatch);
        const QPointF far = corner + QPointF(swatch->width(), swatch->height()) * scale;
        const QRect box(firstWholePixelOf(swatch),
            QPoint(static_cast<int>(std::floor(far.x() + 1e-6)) - 1,
                static_cast<int>(std::floor(far.y() + 1e-6)) - 1));
        int line = 0;
        while (line < box.width() / 2 && shown.pixelColor(box.left() + line, box.center().y()) == Qt::black)
            ++line;
        QVERIFY2(line >= 1 && line <= std::ceil(scale), qPrintable(swatch->objectName()));
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const bool outline = x < box.left() + line || x > box.right() - line || y < box.top() + line
                    || y > box.bottom() - line;
                QVERIFY2(shown.pixelColor(x, y) == (outline ? QColor(Qt::black) : filled),
                    qPrintable(QStringLiteral("%1 at %2, %3").arg(swatch->objectName()).arg(x).arg(y)));
            }
        }
        // No sliver of the fill beyond the outline, on a device pixel the
        // swatch shares with its neighbours.
        for (const QPoint beside :
            {QPoint(box.left() - 1, box.center().y()), QPoint(box.right() + 1, box.center().y()),
                QPoint(box.center().x(), box.top() - 1), QPoint(box.center().x(), box.bottom() + 1)})
            QVERIFY(shown.pixelColor(beside) != filled);
    }
}

void WindowTest::profiledPicturesShowInSrgbAndPickTheirStoredValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("profileFormat"); // the format whose blob holds the profile before the save
    QTest::addColumn<int>("space"); // a QColorSpace::NamedColorSpace, or -1 for no profile
    QTest::addColumn<int>("steps"); // zoom keys
    const int adobe = QColorSpace::AdobeRgb;
    const int p3 = QColorSpace::DisplayP3;
    // A PNG's iCCP chunk and a JPEG's APP2 markers as their writers make
    // them from a TIFF's profile; a TIFF's and a WebP's own.
    QTest::newRow("PNG, Adobe RGB") << "a.png"
                                    << "tiff" << adobe << 0;
    QTest::newRow("PNG, Display P3, 200 %") << "p3.png"
                                            << "tiff" << p3 << 2;
    QTest::newRow("JPEG, Display P3") << "p3.jpg"
                                      << "tiff" << p3 << 0;
    QTest::newRow("TIFF, Adobe RGB, 150 %") << "a.tif"
                                            << "tiff" << adobe << 1;
    QTest::newRow("WebP, Adobe RGB") << "a.webp"
                                     << "webp" << adobe << 0;
    QTest::newRow("PNG, sRGB") << "s.png"
                               << "tiff" << int(QColorSpace::SRgb) << 0;
    QTest::newRow("PNG without a profile") << "none.png"
                                           << "png" << -1 << 0;
}

// The view shows a profiled picture's colours in sRGB, as a viewer that
// manages colour does; a pick reads the stored pixel all the same.
void WindowTest::profiledPicturesShowInSrgbAndPickTheirStoredValues()
{
    QFETCH(QString, name);
    QFETCH(QString, profileFormat);
    QFETCH(int, space);
    QFETCH(int, steps);
    Picture made = gradientPicture(120, 90, 24);
    if (space >= 0) {
        const QByteArray icc = QColorSpace(static_cast<QColorSpace::NamedColorSpace>(space)).iccProfile();
        QVERIFY(!icc.isEmpty());
        made.setMetadata(Metadata{profileFormat.toStdString(),
            {MetadataBlob{profileFormat == QLatin1String("webp") ? "ICCP" : "ICCProfile",
                std::vector<std::uint8_t>(icc.begin(), icc.end())}}});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writePictureFile(made, path.toStdString());

    Harness h;
    h.showAndActivate();
    h.load(path);
    for (int i = 0; i < steps; ++i)
        pressZoomKey(Qt::Key_Plus);
    const Picture &stored = h.form.Image1->picture();
    QCOMPARE(stored.width(), 120);
    const QColorTransform toSrgb = space >= 0 ? QColorSpace(static_cast<QColorSpace::NamedColorSpace>(space))
                                                    .transformationToColorSpace(QColorSpace::SRgb)
                                              : QColorTransform();
    const QImage shown = windowOnDevice(h.form);
    const QPoint origin = firstWholePixelOf(h.form.Image1);
    const Zoom zoom = h.form.Image1->zoom();
    for (int y = 0; y < 20; y += 3) {
        for (int x = 0; x < 30; x += 2) {
            // The device pixel where the picture pixel begins.
            const QPoint pixel = origin + QPoint(scaledLength(x, zoom), scaledLength(y, zoom));
            const QColor storedColour = colourAt(stored, x, y);
            const QColor expected = toSrgb.map(storedColour);
            const QColor drawn = shown.pixelColor(pixel);
            const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
            QVERIFY2(near(drawn.red(), expected.red()) && near(drawn.green(), expected.green())
                    && near(drawn.blue(), expected.blue()),
                qPrintable(QStringLiteral("%1, %2: drawn %3 for %4")
                               .arg(x)
                               .arg(y)
                               .arg(drawn.name(), expected.name())));
            clickAt(
                h.form.Image1, h.form.Image1->mapFrom(&h.form, QPointF(pixel) / h.form.devicePixelRatioF()));
            QCOMPARE(pickedColour(h.form), storedColour);
        }
    }
    QVERIFY(h.errors.empty());
}

// The window moved to a screen of another scale, as between a laptop's own
// screen and a monitor: "fit" fits again in the new screen's pixels, and
// clicks still pick what is drawn under them. Needs two screens of different
// scales, which one run of the tests gives the offscreen platform.
void WindowTest::aScreenOfAnotherScaleRefitsAndPicksExactly()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto other = std::find_if(screens.begin(), screens.end(),
        [&](QScreen *screen) { return screen->devicePixelRatio() != screens.front()->devicePixelRatio(); });
    if (other == screens.end())
        QSKIP("one scale on every screen here");
    const Picture file = gradientPicture(3000, 2000, 24);
    Harness h;
    h.showWith(file);
    pressZoomKey(Qt::Key_0);
    const Zoom fitted = h.form.Image1->zoom();
    const qreal before = h.form.devicePixelRatioF();

    h.form.windowHandle()->setScreen(*other);
    QTRY_COMPARE(h.form.devicePixelRatioF(), (*other)->devicePixelRatio());
    // Twice the device pixels for the same room, or half of them.
    QTRY_VERIFY(before < h.form.devicePixelRatioF() ? fitted < h.form.Image1->zoom()
                                                    : h.form.Image1->zoom() < fitted);
    QVERIFY(h.form.scrollArea()->viewport()->rect().contains(viewOnScreen(h.form)));
    pressZoomKey(Qt::Key_1);
    h.form.scrollArea()->horizontalScrollBar()->setValue(0);
    h.form.scrollArea()->verticalScrollBar()->setValue(0);
    clickEveryDevicePixelNearTheCorner(h, file);
}

void WindowTest::ctrlWheelKeepsThePixelUnderThePointerAtAnyScale_data()
{
    QTest::addColumn<QPoint>("pointer"); // in the view, in window units
    QTest::newRow("near the corner") << QPoint(37, 21);
    QTest::newRow("farther") << QPoint(411, 153);
}

// A step of the wheel in and one back leave the picture pixel under the
// pointer where it was, whatever the screen's scale: the picture is larger
// than the window at any, so the window can scroll to keep it there.
void WindowTest::ctrlWheelKeepsThePixelUnderThePointerAtAnyScale()
{
    QFETCH(QPoint, pointer);
    Harness h;
    h.showWith(gradientPicture(4000, 3000, 24));
    // From 100 % at the picture's corner, where each step's scroll lands on
    // a whole window unit; a fitted zoom's odd ratio, or a scroll of the
    // middle, leaves the pixel within a unit's rounding.
    pressZoomKey(Qt::Key_1);
    h.form.pictureArea()->horizontalScrollBar()->setValue(0);
    h.form.pictureArea()->verticalScrollBar()->setValue(0);
    const QPoint onScreen = viewOnScreen(h.form).topLeft() + pointer;
    const QPoint picked = h.form.Image1->pictureCoordinates(pointer);
    for (const int angle : {120, -120}) {
        turnWheel(h.form.Image1, onScreen - viewOnScreen(h.form).topLeft(), angle, Qt::ControlModifier);
        QCOMPARE(h.form.Image1->pictureCoordinates(onScreen - viewOnScreen(h.form).topLeft()), picked);
    }
}

void WindowTest::theCommandLineTakesOneFileAndTwoOptions_data()
{
    using R = CommandLine::Request;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<R>("request");
    QTest::addColumn<QString>("file");
    const auto row = [](const char *name, QStringList arguments, R request, const QString &file = QString()) {
        arguments.prepend(QStringLiteral("velmora"));
        QTest::newRow(name) << arguments << request << file;
    };
    row("nothing", {}, R::Window);
    row("a file", {"a.bmp"}, R::Window, "a.bmp");
    row("help", {"--help"}, R::Help);
    row("short help", {"-h"}, R::Help);
    row("version", {"--version"}, R::Version);
    row("help wins over version", {"--version", "--help"}, R::Help);
    row("help wins over an unknown option", {"--foo", "--help", "a.bmp"}, R::Help);
    row("an unknown long option", {"--foo"}, R::UsageError);
    row("an unknown short option", {"-x", "a.bmp"}, R::UsageError);
    row("a file, then an option", {"a.bmp", "--zoom"}, R::UsageError);
    row("two files", {"a.bmp", "b.bmp"}, R::UsageError);
    row("a name beginning with -", {"--", "-a.bmp"}, R::Window, "-a.bmp");
    row("names like options after --", {"--", "--help"}, R::Window, "--help");
    row("two files, one after --", {"a.bmp", "--", "-b.bmp"}, R::UsageError);
    row("- alone is a name", {"-"}, R::Window, "-");
}

void WindowTest::theCommandLineTakesOneFileAndTwoOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Request, request);
    QFETCH(QString, file);
    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(line.request, request);
    QCOMPARE(line.file, file);
    QCOMPARE(line.error.isEmpty(), request != CommandLine::Request::UsageError);
}

// The platform the usage errors are tried on: one without any screen; the
// program for Windows holds Windows' own platform alone.
#ifdef Q_OS_WIN
constexpr const char *kUsageErrorPlatform = "windows";
#else
constexpr const char *kUsageErrorPlatform = "offscreen";
#endif

void WindowTest::helpVersionAndUsageErrorsComeBeforeAnyWindow_data()
{
    QTest::addColumn<QString>("locale"); // LANG; LANGUAGE and LC_ALL unset
    QTest::addColumn<QString>("catalogue"); // what that locale chooses
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // what standard output starts with
    QTest::addColumn<QString>("err"); // what standard error contains
    QTest::addColumn<QString>("hint"); // what follows a usage error
    struct Language {
        const char *name;
        const char *locale;
        const char *catalogue;
        const char *usage;
        const char *unknown;
        const char *onlyOne;
        const char *hint;
    };
    const Language languages[] = {
        {"Japanese", "C", "", "使い方: velmora", "velmora: 不明なオプション '%1'",
            "velmora: 指定できるファイルは 1 つだけです (2 個指定されています)",
            "詳しくは 'velmora --help' を実行してください。"},
        {"English", "en_US.UTF-8", "en", "Usage: velmora", "velmora: unknown option '%1'",
            "velmora: only one file may be given, not 2", "Try 'velmora --help'."},
    };
    for (const Language &l : languages) {
        const auto row = [&l](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(utf8(l.name), utf8(name))))
                << QString::fromLatin1(l.locale) << QString::fromLatin1(l.catalogue);
        };
        row("help") << QStringList{QStringLiteral("--help")} << 0 << utf8(l.usage) << QString() << QString();
        row("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("velmora 1.0.0\n")
                       << QString() << QString();
        row("unknown option") << QStringList{QStringLiteral("--foo")} << 2 << QString()
                              << utf8(l.unknown).arg(QStringLiteral("--foo")) << utf8(l.hint);
        row("two files") << QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp")} << 2 << QString()
                         << utf8(l.onlyOne) << utf8(l.hint);
        // Qt's own options are Qt's; only what is left is checked.
        row("Qt's option, then an unknown one")
            << QStringList{QStringLiteral("-platform"), QString::fromLatin1(kUsageErrorPlatform),
                   QStringLiteral("-q")}
            << 2 << QString() << utf8(l.unknown).arg(QStringLiteral("-q")) << utf8(l.hint);
    }
}

// The program itself: help and version need no display at all (the platform
// asked for has none); a usage error ends it with status 2 and no window.
void WindowTest::helpVersionAndUsageErrorsComeBeforeAnyWindow()
{
    QFETCH(QString, locale);
    QFETCH(QString, catalogue);
#ifdef Q_OS_WIN
    // Windows takes the language from the user's settings, which the child
    // shares with this process, not from the environment.
    if (catalogue != systemCatalogue())
        QSKIP("the user's settings choose the other language");
#else
    Q_UNUSED(catalogue);
#endif
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, hint);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        status == 0 ? QStringLiteral("xcb") : QString::fromLatin1(kUsageErrorPlatform));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELMORA_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(20000));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    const QString complaint = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == status, qPrintable(complaint));
    if (out.isEmpty())
        QVERIFY(printed.isEmpty());
    else
        QVERIFY2(printed.startsWith(out), qPrintable(printed));
    if (!err.isEmpty()) {
        QVERIFY2(complaint.contains(err), qPrintable(complaint));
        QVERIFY2(complaint.endsWith(hint + QLatin1Char('\n')), qPrintable(complaint));
    }
    if (arguments.constFirst() == QLatin1String("--help")) {
        // The shortcuts are told there too.
        QVERIFY(printed.contains(QStringLiteral("Ctrl + 0")));
        QVERIFY(printed.contains(QStringLiteral("Ctrl + 1")));
    }
}

// Long work runs off the window's thread: the busy pointer at once, the
// progress dialog after a moment, the window drawing all the while, and
// every way of changing the picture or its settings refused until it ends.
void WindowTest::longWorkShowsProgressWhileTheWindowDrawsAndWaits()
{
    std::atomic<bool> go{false}; // outlives the window's work
    Harness h;
    const Picture file = patternPicture(40, 30, 24);
    h.showWith(file);
    const QString other = h.written(patternPicture(7, 5, 8));
    const Settings settings = h.settings();
    const std::size_t offered = h.offeredNames.size();
    h.form.awaitWork = false;
    holdWork(h.form, go);

    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    QVERIFY(h.form.longWork().running());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QProgressDialog *dialog = shownProgress(h.form);
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QPushButton *>());

    PaintCounter counter;
    h.form.Image1->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i) {
        const int before = counter.paints;
        h.form.Image1->update();
        QTRY_VERIFY(counter.paints > before);
    }

    h.answer = other;
    for (QPushButton *button :
        {h.form.Button2, h.form.Button1, h.form.Button5, h.form.Button3, h.form.Button6})
        QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(h.form.Edit5, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(h.form.Edit5, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClicks(h.form.Edit5, QStringLiteral("9"));
    h.pick(QPoint(3, 3));
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(other)});
    QVERIFY(!dropOnto(&h.form, data));
    delete data;
    QCOMPARE(h.offeredNames.size(), offered);
    QCOMPARE(h.settings(), settings);
    QVERIFY(h.form.Image1->picture().samePixels(file));
    QVERIFY(h.form.longWork().running());

    QWidget *const focus = h.form.focusWidget();
    go = true;
    h.form.waitForWork();
    QVERIFY(!h.form.longWork().running());
    QVERIFY(!h.form.longWork().dialog());
    QVERIFY(!QApplication::overrideCursor());
    // The keyboard comes back from the dialog to where it was.
    QTRY_COMPARE(QApplication::activeWindow(), &h.form);
    QVERIFY(focus);
    QCOMPARE(QApplication::focusWidget(), focus);
    QVERIFY(!h.form.Image1->picture().samePixels(file));
    QVERIFY(h.form.Image3->picture().samePixels(h.form.Image1->picture()));
    QVERIFY(!h.form.Edit5->isReadOnly());
    QVERIFY(h.errors.empty());
}

void WindowTest::stoppingWorkLeavesEverythingAsItWas_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("load") << 2;
    QTest::newRow("convert") << 3;
    QTest::newRow("restore") << 5;
    QTest::newRow("save") << 1;
}

// Stopped work changes nothing: not the pictures, the settings, the caption
// nor the file a save would have replaced, beside which no temporary file
// is left; and no box tells of it.
void WindowTest::stoppingWorkLeavesEverythingAsItWas()
{
    QFETCH(int, button);
    const std::atomic<bool> never{false};
    Harness h;
    h.showAndActivate();
    const Picture file = patternPicture(40, 30, 24);
    h.load(file);
    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    // A conversion would change the converted opposite colour now.
    h.form.Edit5->setText(QStringLiteral("80"));
    const QString target = h.files.filePath(QStringLiteral("kept.bmp"));
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    writeBytes(target, old);
    h.answer = button == 2 ? h.written(patternPicture(7, 5, 8)) : target;
    const Picture working = h.form.Image1->picture();
    const Picture loaded = h.form.Image2->picture();
    const Picture source = h.form.Image3->picture();
    QVERIFY(!working.samePixels(loaded));
    const Settings settings = h.settings();
    const QString caption = h.form.windowTitle();
    const QStringList files = QDir(h.files.path()).entryList(QDir::Files);
    h.form.awaitWork = false;
    holdWork(h.form, never);

    QPushButton *const buttons[]
        = {nullptr, h.form.Button1, h.form.Button2, h.form.Button3, nullptr, h.form.Button5};
    QTest::mouseClick(buttons[button], Qt::LeftButton);
    QVERIFY(h.form.longWork().running());
    QProgressDialog *dialog = shownProgress(h.form);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    h.form.waitForWork();

    QVERIFY(!h.form.longWork().running());
    QVERIFY(h.form.Image1->picture().samePixels(working));
    QVERIFY(h.form.Image2->picture().samePixels(loaded));
    QVERIFY(h.form.Image3->picture().samePixels(source));
    QCOMPARE(h.settings(), settings);
    QCOMPARE(h.form.windowTitle(), caption);
    std::ifstream kept(target.toStdString(), std::ios::binary);
    QCOMPARE(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(kept), {}), old);
    QCOMPARE(QDir(h.files.path()).entryList(QDir::Files), files);
    QVERIFY(h.errors.empty());
    QVERIFY(h.notices.empty());
    QVERIFY(!QApplication::overrideCursor());
}

// Work that fails off the window's thread shows its failure in the error
// box when it ends, in the same words as ever, and changes nothing else.
void WindowTest::failuresOfWorkOffTheWindowsThreadShowInTheErrorBox()
{
    Harness h;
    h.showAndActivate();
    h.form.awaitWork = false;
    const QString broken = h.files.filePath(QStringLiteral("broken.bmp"));
    writeBytes(broken, {'B', 'X', 0, 0});
    h.answer = broken;
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QTRY_COMPARE(h.errors.size(), std::size_t{1});
    QCOMPARE(h.errors[0].text, QString::fromStdString(withFullStop(UnknownFormat(readableFormats()).what())));
    QCOMPARE(h.form.windowTitle(), broken);
    QVERIFY(showsBuiltInPicture(h.form));

    const QString nowhere = h.files.filePath(QStringLiteral("missing/out.png"));
    h.answer = nowhere;
    QTest::mouseClick(h.form.Button1, Qt::LeftButton);
    QTRY_COMPARE(h.errors.size(), std::size_t{2});
    QVERIFY(h.errors[1].text.contains(nowhere));
    QVERIFY(!QFileInfo::exists(nowhere));
    QVERIFY(!h.form.longWork().running());
}

void WindowTest::closingDuringWorkStopsItAndCloses()
{
    const std::atomic<bool> never{false};
    Harness h;
    h.showAndActivate();
    h.form.awaitWork = false;
    holdWork(h.form, never);
    h.answer = h.written(patternPicture(7, 5, 8));
    QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    QVERIFY(h.form.longWork().running());
    QTest::mouseClick(h.form.Button4, Qt::LeftButton);
    QVERIFY(!h.form.isVisible());
    QVERIFY(!h.form.longWork().running());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(h.errors.empty());
    QVERIFY(showsBuiltInPicture(h.form));
}

#if defined(__linux__)
namespace {

// The child: a shown window whose address space may grow by a few hundred
// megabytes, loading path. Prints each error box's text, the view's size,
// which pictures the slots hold, and whether every image made for the view
// fitted the screen.
int loadWithLittleMemory(int argc, char **argv)
{
    QApplication app(argc, argv);
    TForm1 form;
    form.awaitWork = true;
    form.errorPresenter = [](QWidget *, const QString &, const QString &text) {
        std::printf("error: %s\n", text.toUtf8().constData());
    };
    form.noticePresenter = [](QWidget *, const QString &, const QString &text) {
        std::printf("notice: %s\n", text.toUtf8().constData());
    };
    const QString path = QString::fromLocal8Bit(argv[2]);
    form.OpenDialog1.setChooser([&path](QWidget *, FileDialog::Mode, const QString &) { return path; });
    QSize largest;
    form.Image1->newImage = [&largest](QSize size) {
        largest = largest.expandedTo(size);
        return QImage(size, QImage::Format_RGB32);
    };
    // A screen that holds the designed window, as the harness has it.
    form.availableArea = [] { return QRect(0, 0, 4000, 3000); };
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 2;
    // 100 % chosen, so that the picture opens at its full size.
    form.zoomByKey(TForm1::ZoomKey::Natural);

    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = rlim_t{700} << 20;
    const rlimit limit{
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;

    form.Button2->click();
    form.Image1->repaint();
    QApplication::processEvents();
    std::printf("view: %d x %d\n", form.Image1->width(), form.Image1->height());
    std::printf("pictures: %s\n", showsBuiltInPicture(form) ? "built-in" : "loaded");
    if (largest.isValid()) {
        const QSize screen = form.pictureArea()->maximumViewportSize();
        std::printf("images %s the screen\n",
            largest.width() <= screen.width() && largest.height() <= screen.height() ? "fit" : "exceed");
    }
    return 0;
}

} // namespace
#endif
// The work that brings a new picture (load, 色変換, restore) also scales it
// for the view, off the window's thread, which a large picture at "fit"
// would keep busy for a tenth of a second; the view shows exactly what the
// window's thread would have drawn.
void WindowTest::newPicturesAreScaledForTheViewOffTheWindowsThread()
{
    Harness h;
    h.showAndActivate();
    std::mutex held;
    std::vector<bool> madeOnWindowThread;
    h.form.Image1->newImage = [&](QSize size) {
        const std::lock_guard<std::mutex> lock(held);
        madeOnWindowThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        return QImage(size, QImage::Format_RGB32);
    };
    const QString path = h.written(gradientPicture(3000, 2000, 24));
    const auto drawn = [&h] {
        QCoreApplication::processEvents();
        return h.form.Image1->grab(QRect(QPoint(0, 0), h.form.pictureArea()->viewport()->size())).toImage();
    };
    for (QPushButton *button : {h.form.Button2, h.form.Button3, h.form.Button5}) {
        h.answer = path;
        madeOnWindowThread.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(h.errors.empty());
        QVERIFY(h.form.Image1->zoom() != (Zoom{1, 1}));
        const QImage prepared = drawn();
        QVERIFY2(!madeOnWindowThread.empty(), qPrintable(button->objectName()));
        QVERIFY2(std::none_of(madeOnWindowThread.begin(), madeOnWindowThread.end(), [](bool b) { return b; }),
            qPrintable(button->objectName()));
        // Made again on the window's thread, it is the same.
        const Zoom zoom = h.form.Image1->zoom();
        h.form.Image1->setZoom(Zoom{1, 1});
        h.form.Image1->setZoom(zoom);
        QCOMPARE(drawn(), prepared);
        QVERIFY(madeOnWindowThread.back());
    }
}


int main(int argc, char **argv)
{
#if defined(__linux__)
    if (argc == 3 && std::strcmp(argv[1], kLittleMemoryChild) == 0)
        return loadWithLittleMemory(argc, argv);
#endif
    QApplication app(argc, argv);
    // As QTEST_MAIN has it: the window's pixel sizes at 96 dots per inch.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    WindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

void WindowTest::photosLoadUprightAndSaveInTheirOwnFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("PNG by the dialog") << QStringLiteral("png") << 1 << false;
    QTest::newRow("PNG dropped") << QStringLiteral("png") << 1 << true;
    QTest::newRow("JPEG by the dialog") << QStringLiteral("jpeg") << 1 << false;
    QTest::newRow("JPEG turned a quarter, dropped") << QStringLiteral("jpeg") << 6 << true;
    QTest::newRow("JPEG mirrored and turned, by the dialog") << QStringLiteral("jpeg") << 7 << false;
    QTest::newRow("WebP by the dialog") << QStringLiteral("webp") << 1 << false;
    QTest::newRow("TIFF dropped") << QStringLiteral("tiff") << 1 << true;
    QTest::newRow("GIF by the dialog") << QStringLiteral("gif") << 1 << false;
    QTest::newRow("JPEG XL dropped") << QStringLiteral("jxl") << 1 << true;
    QTest::newRow("HEIC by the dialog") << QStringLiteral("heic") << 1 << false;
    QTest::newRow("AVIF dropped") << QStringLiteral("avif") << 1 << true;
}

// A picture file loads from the dialog or a drop, shows upright as its
// Exif orientation says, a click picks the stored pixel shown under the
// pointer, and the converted picture saves in the file's own format with
// its orientation tag, under a name that names no format.
void WindowTest::photosLoadUprightAndSaveInTheirOwnFormat()
{
    QFETCH(QString, format);
    QFETCH(int, orientation);
    QFETCH(bool, dropped);
    QTemporaryDir dir;
    const Picture file = withOrientation(
        relaid(patternPicture(6, 4, 24), PixelLayout::Rgb), format.toStdString(), orientation);
    const QString input = dir.filePath(QStringLiteral("photo"));
    const bool jpeg = format == QStringLiteral("jpeg");
    // A picture made here is saved as lossy HEIC and AVIF, as a photograph.
    const bool lossy = jpeg || format == QStringLiteral("heic") || format == QStringLiteral("avif");
    writePictureFile(file, input.toStdString(), codecNamed(format.toStdString())->format);
    const Picture stored = readPictureFile(input.toStdString());
    // The Exif above is a JPEG marker; the other formats keep no APP1.
    QCOMPARE(stored.orientation(), jpeg ? orientation : 1);

    Harness h;
    h.showAndExpose();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(input)});
    if (dropped) {
        QVERIFY(dropOnto(h.form.Image1, &drop));
    } else {
        h.answer = input;
        QTest::mouseClick(h.form.Button2, Qt::LeftButton);
    }
    QVERIFY(h.errors.empty());
    const QSize upright = stored.orientation() >= 5 ? QSize(4, 6) : QSize(6, 4);
    QCOMPARE(h.form.Image1->size(), upright);
    QVERIFY(h.form.Image1->picture().samePixels(stored));

    // Each point of the upright view shows and picks the stored pixel there.
    const QImage drawn = h.form.Image1->grab().toImage();
    for (int y = 0; y < upright.height(); ++y) {
        for (int x = 0; x < upright.width(); ++x) {
            const ColourValue c = stored.uprightPixel(x, y);
            QCOMPARE(drawn.pixelColor(x, y), QColor(redOf(c), greenOf(c), blueOf(c)));
        }
    }
    const QPoint point(upright.width() - 1, 1);
    h.pick(point);
    const ColourValue picked = stored.uprightPixel(point.x(), point.y());
    QCOMPARE(h.form.Edit7->text(), QString::number(redOf(picked)));
    QCOMPARE(h.form.Edit6->text(), QString::number(greenOf(picked)));
    QCOMPARE(h.form.Edit4->text(), QString::number(blueOf(picked)));
    QVERIFY(h.form.Label14->text().contains(utf8("画像上では　X:%1, Y:1").arg(point.x())));

    QTest::mouseClick(h.form.Button3, Qt::LeftButton);
    const QString output = dir.filePath(QStringLiteral("result"));
    h.answer = output;
    QTest::mouseClick(h.form.Button1, Qt::LeftButton);
    QVERIFY(h.errors.empty());
    const Picture saved = readPictureFile(output.toStdString());
    QCOMPARE(QString::fromStdString(saved.metadata().format), format);
    QCOMPARE(saved.orientation(), stored.orientation());
    QCOMPARE(saved.width(), 6);
    if (!lossy) // lossless: the very pixels converted
        QVERIFY(saved.samePixels(h.form.Image1->picture()));
}

#include "window_test.moc"

