// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/form1.h"

#include "actions/complement.h"
#include "actions/conversion_action.h"
#include "actions/slot_actions.h"
#include "base/errors.h"
#include "colour/integer_text.h"
#include "window/description.h"
#include "window/design_fonts.h"
#include "window/long_work.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace velmora {

namespace {

// Paths reach the core as UTF-8, whatever the system's own encoding.
std::string utf8Path(const QString &path)
{
    return path.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// A text of the window's description in the user's language: its
// controls' texts are in the window's context, the names a screen reader
// reads in one of their own (a swatch's name is not its label's text).
QString shownText(const char *source, const char *context = "velmora::TForm1")
{
    return QCoreApplication::translate(context, source);
}

// The click report: form coordinates (X, Y) and picture coordinates (x, y).
// Each line ends in line feed then carriage return, the order the report
// has always used.
QString clickReport(int X, int Y, int x, int y)
{
    return QCoreApplication::translate(
        "velmora::TForm1", "マウスの座標は\n\rフォーム上では　X:%1, Y:%2\n\r画像上では　X:%3, Y:%4 です。")
        .arg(fromUtf8(showInteger(X)), fromUtf8(showInteger(Y)), fromUtf8(showInteger(x)),
            fromUtf8(showInteger(y)));
}

// The one local file a drop carries, as the system's bytes; nothing for
// several files or for anything that is not a local file. Elsewhere than on
// Windows the bytes come from the address's own percent-encoding, since a
// name that is not UTF-8 has no QString that gives its bytes back.
std::optional<std::string> droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
        return std::nullopt;
    const QUrl url = data->urls().constFirst();
#ifdef Q_OS_WIN
    return utf8Path(url.toLocalFile());
#else
    if (!url.host().isEmpty())
        return utf8Path(url.toLocalFile()); // a share: //host/path
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
#endif
}

// The zoom command a key press asks for: Ctrl with + (or =), -, 0 or 1, on
// the main keys or the keypad, whatever else is held to type the sign.
std::optional<TForm1::ZoomKey> zoomKeyOf(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers held = event->modifiers();
    if (!(held & Qt::ControlModifier) || (held & (Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return TForm1::ZoomKey::In;
    case Qt::Key_Minus:
        return TForm1::ZoomKey::Out;
    case Qt::Key_0:
        return TForm1::ZoomKey::Fit;
    case Qt::Key_1:
        return TForm1::ZoomKey::Natural;
    default:
        return std::nullopt;
    }
}

// One notch of an ordinary mouse wheel.
constexpr int kWheelStep = 120;

// The least picture area beside the controls: a window smaller than the
// controls and this scrolls as a whole instead of shrinking the picture.
constexpr QSize kLeastPictureArea(400, 300);

// The viewport a scrolled area of the given room keeps for content of the
// given size: a scroll bar's width less in each direction the content
// overflows, which may make it overflow the other direction in turn.
QSize viewportFor(QSize content, QSize room, int barWidth)
{
    QSize viewport = room;
    for (int pass = 0; pass < 2; ++pass) {
        if (content.height() > viewport.height())
            viewport.setWidth(room.width() - barWidth);
        if (content.width() > viewport.width())
            viewport.setHeight(room.height() - barWidth);
    }
    return viewport;
}

bool isWithin(const QWidget *widget, const QWidget *area)
{
    return widget == area || area->isAncestorOf(widget);
}

} // namespace

QRect outerGeometryWithin(QRect placed, QSize designed, QRect available)
{
    const QSize size = designed.boundedTo(available.size());
    QRect outer(placed.topLeft(), size);
    outer.moveLeft(std::clamp(outer.left(), available.left(), available.right() + 1 - size.width()));
    outer.moveTop(std::clamp(outer.top(), available.top(), available.bottom() + 1 - size.height()));
    return outer;
}

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(shownText(kWindowCaption));

    setFont(designFont(kDefaultFontPixels));
    setAcceptDrops(true);

    // The whole window in the button-face colour, as dialogs are.
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // The area only carries the controls; the keyboard order is theirs alone.
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);
    // In place before the controls are made, so that the labels measure
    // their texts in the window's font, not the application's.
    content_ = new QWidget;
    scrollArea_->setWidget(content_);

    longWork_ = new LongWork(this);
    createControls();
    createPictureArea();
    fitContent();
    connectEvents();

    // Over the picture area's viewport rather than in what it scrolls, so it
    // stays put in a corner of the picture while the picture scrolls.
    zoomNote_ = new QLabel(pictureArea_->viewport());
    zoomNote_->setObjectName(QStringLiteral("zoomNote"));
    zoomNote_->setAttribute(Qt::WA_TransparentForMouseEvents);
    zoomNote_->setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 160); color: white; padding: 2px 5px;"));
    zoomNote_->hide();
    zoomNoteTimer_ = new QTimer(this);
    zoomNoteTimer_->setSingleShot(true);
    zoomNoteTimer_->setInterval(1000);
    connect(zoomNoteTimer_, &QTimer::timeout, zoomNote_, &QWidget::hide);
    // The zoom keys work whichever control has the focus, and before any
    // control (an entry, say) can take them as typing.
    qApp->installEventFilter(this);
    resize(kWindowOuterWidth, kWindowOuterHeight);

    run(&TForm1::FormCreate);
    Button2->setFocus();
}

TForm1::~TForm1()
{
    hideHand();
}

void TForm1::createControls()
{
    std::map<int, QWidget *> tabOrder;
    std::map<std::string, QWidget *> byName;
    const Settings starting;
    for (const ControlDescription &d : controlDescriptions()) {
        QWidget *control = nullptr;
        switch (d.kind) {
        case ControlKind::PictureView:
        case ControlKind::HiddenPictureView: {
            auto *view = new PictureView(content_);
            view->setPicture(builtInPicture());
            view->setVisible(d.kind == ControlKind::PictureView);
            control = view;
            break;
        }
        case ControlKind::Label:
            control = new Label(shownText(d.text), content_);
            // A label that runs over the picture never takes its clicks.
            control->setAttribute(Qt::WA_TransparentForMouseEvents);
            break;
        case ControlKind::Swatch:
            control = new Swatch(content_);
            break;
        case ControlKind::Button: {
            auto *button = new QPushButton(shownText(d.text), content_);
            // Enter clicks the focused button, as Space does.
            button->setAutoDefault(true);
            control = button;
            break;
        }
        case ControlKind::Entry: {
            auto *entry = new QLineEdit(content_);
            entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A file dropped on an entry loads, as anywhere on the window.
            entry->setAcceptDrops(false);
            control = entry;
            break;
        }
        }
        control->setObjectName(QString::fromUtf8(d.name));
        if (*accessibleNameOf(d.name))
            control->setAccessibleName(shownText(accessibleNameOf(d.name), "velmora::AccessibleName"));
        if (d.fontPixels != 0)
            control->setFont(designFont(d.fontPixels));
        control->setGeometry(d.left, d.top, d.width, d.height);
        if (auto *view = qobject_cast<PictureView *>(control))
            view->setNaturalSize(view->size());
        if (d.kind == ControlKind::Label) {
            fitLabel(static_cast<QLabel *>(control), d.width);
            if (growsLeftward(d.name) && control->width() > d.width)
                control->move(std::max(0, d.left + d.width - control->width()), d.top);
        }
        if (d.tabOrder >= 0)
            tabOrder[d.tabOrder] = control;
        byName[d.name] = control;
    }

    auto find = [&byName](const char *name) { return byName.at(name); };
    Edit1 = static_cast<QLineEdit *>(find("Edit1"));
    Edit2 = static_cast<QLineEdit *>(find("Edit2"));
    Edit3 = static_cast<QLineEdit *>(find("Edit3"));
    Edit4 = static_cast<QLineEdit *>(find("Edit4"));
    Edit5 = static_cast<QLineEdit *>(find("Edit5"));
    Edit6 = static_cast<QLineEdit *>(find("Edit6"));
    Edit7 = static_cast<QLineEdit *>(find("Edit7"));
    Edit8 = static_cast<QLineEdit *>(find("Edit8"));
    Edit9 = static_cast<QLineEdit *>(find("Edit9"));
    Edit10 = static_cast<QLineEdit *>(find("Edit10"));
    Button1 = static_cast<QPushButton *>(find("Button1"));
    Button2 = static_cast<QPushButton *>(find("Button2"));
    Button3 = static_cast<QPushButton *>(find("Button3"));
    Button4 = static_cast<QPushButton *>(find("Button4"));
    Button5 = static_cast<QPushButton *>(find("Button5"));
    Button6 = static_cast<QPushButton *>(find("Button6"));
    Label14 = static_cast<QLabel *>(find("Label14"));
    Shape1 = static_cast<Swatch *>(find("Shape1"));
    Shape2 = static_cast<Swatch *>(find("Shape2"));
    Shape3 = static_cast<Swatch *>(find("Shape3"));
    Image1 = static_cast<PictureView *>(find("Image1"));
    Image2 = static_cast<PictureView *>(find("Image2"));
    Image3 = static_cast<PictureView *>(find("Image3"));

    showSettings(starting);

    QWidget *previous = nullptr;
    for (const auto &[order, control] : tabOrder) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void TForm1::createPictureArea()
{
    // The picture scrolls on its own from Image1's designed place, so the
    // controls stay in reach at any zoom.
    pictureOrigin_ = Image1->pos();
    pictureArea_ = new QScrollArea(content_);
    pictureArea_->setObjectName(QStringLiteral("pictureArea"));
    pictureArea_->setFrameShape(QFrame::NoFrame);
    pictureArea_->setFocusPolicy(Qt::NoFocus);
    pictureArea_->setGeometry(Image1->geometry());
    pictureCanvas_ = new QWidget;
    pictureArea_->setWidget(pictureCanvas_);
    Image1->setParent(pictureCanvas_);
    Image1->move(0, 0);
    Image1->show();
    // Nothing but the picture draws in its area.
    pictureArea_->raise();
}

void TForm1::connectEvents()
{
    const std::pair<QPushButton *, void (TForm1::*)()> buttons[] = {
        {Button1, &TForm1::Button1Click},
        {Button2, &TForm1::Button2Click},
        {Button3, &TForm1::Button3Click},
        {Button4, &TForm1::Button4Click},
        {Button5, &TForm1::Button5Click},
        {Button6, &TForm1::Button6Click},
    };
    for (const auto &[button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { run(handler); });
    // The keys every desktop program answers, wherever the focus is: each
    // presses its button, so it does exactly what a click does.
    const std::pair<QKeySequence, QPushButton *> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), Button2},
        {QKeySequence(Qt::CTRL | Qt::Key_S), Button1},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), Button4},
    };
    for (const auto &[key, button] : keys)
        connect(new QShortcut(key, this), &QShortcut::activated, button, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
        [this] { aboutPresenter(this, aboutTitle(), aboutText()); });
    connect(Image1, &PictureView::clicked, this, [this] { run(&TForm1::Image1Click); });
    // On a screen of another scale the view has another size; "fit" fits
    // it again.
    connect(Image1, &PictureView::scaleChanged, this, [this] {
        run([this] {
            if (fitting_)
                zoomByKey(ZoomKey::Fit);
        });
    });
    // Queued: the box cannot open in the middle of a paint.
    connect(
        Image1, &PictureView::viewFailed, this,
        [this] { reportFailure(this, OutOfMemory(), errorPresenter); }, Qt::QueuedConnection);
}

// The one place where the designer names meet the core's names.
std::array<TForm1::EntryBinding, 10> TForm1::entryBindings() const
{
    return {{
        {Edit1, &Settings::transparentRed},
        {Edit2, &Settings::transparentGreen},
        {Edit3, &Settings::transparentBlue},
        {Edit4, &Settings::oppositeBlue},
        {Edit5, &Settings::transparency},
        {Edit6, &Settings::oppositeGreen},
        {Edit7, &Settings::oppositeRed},
        {Edit8, &Settings::convertedOppositeRed},
        {Edit9, &Settings::convertedOppositeGreen},
        {Edit10, &Settings::convertedOppositeBlue},
    }};
}

std::array<TForm1::SwatchBinding, 3> TForm1::swatchBindings() const
{
    return {{
        {Shape1, &Settings::transparentSwatch},
        {Shape2, &Settings::oppositeSwatch},
        {Shape3, &Settings::convertedOppositeSwatch},
    }};
}

void TForm1::run(void (TForm1::*handler)())
{
    // Nothing may change the picture or its settings under the work; only
    // closing goes ahead, and stops it.
    if (longWork_->running() && handler != &TForm1::Button4Click)
        return;
    run([this, handler] { (this->*handler)(); });
}

void TForm1::startWork(const QString &label, std::function<void()> work,
    std::function<void(std::exception_ptr)> finish, const QString &captionBefore)
{
    holdEntries(true);
    longWork_->start(label, std::move(work), [this, finish, captionBefore](std::exception_ptr failure) {
        holdEntries(false);
        ++worksEnded_;
        if (isCancelled(failure)) {
            setWindowTitle(captionBefore);
            return;
        }
        run([&] { finish(failure); });
    });
    if (awaitWork)
        longWork_->wait();
}

void TForm1::holdEntries(bool held)
{
    for (const auto &[entry, text] : entryBindings())
        entry->setReadOnly(held);
}

void TForm1::run(const std::function<void()> &handler)
{
    // Every event comes through here, so no exception ever crosses Qt's code.
    const Settings settingsBefore = currentSettings();
    const PictureSlots slotsBefore = currentSlots();
    const QSize viewBefore = Image1->naturalSize();
    const Zoom zoomBefore = Image1->zoom();
    const bool fittingBefore = fitting_;
    const int worksEndedBefore = worksEnded_;
    try {
        handler();
        // Work that ended within the handler (awaitWork) has shown its
        // results through a run() of its own, undone or not.
        if (worksEnded_ != worksEndedBefore)
            return;
        fitContent();
        // Showing the picture is part of the action, so a view without
        // memory undoes it like any other allocation that fails.
        Image1->makeView();
    } catch (const std::exception &failure) {
        // Out of memory, the action is undone: the window never holds a
        // half-made picture, nor settings that describe one.
        if (isOutOfMemory(failure) || dynamic_cast<const MemoryCeilingExceeded *>(&failure)) {
            showSettings(settingsBefore);
            showSlots(slotsBefore);
            Image1->setNaturalSize(viewBefore);
            Image1->setZoom(zoomBefore);
            fitting_ = fittingBefore;
        }
        fitContent();
        reportFailure(this, failure, errorPresenter);
    }
}

template <class Action> void TForm1::withControls(Action action)
{
    Settings settings = currentSettings();
    PictureSlots slots = currentSlots();
    const auto showResults = qScopeGuard([&] {
        showSettings(settings);
        showSlots(slots);
    });
    action(settings, slots);
}

Settings TForm1::currentSettings() const
{
    Settings settings;
    for (const auto &[entry, text] : entryBindings())
        settings.*text = entry->text().toStdString();
    for (const auto &[swatch, fill] : swatchBindings())
        settings.*fill = swatch->fill();
    return settings;
}

void TForm1::showSettings(const Settings &settings)
{
    for (const auto &[entry, text] : entryBindings()) {
        const QString shown = fromUtf8(settings.*text);
        // Rewriting an unchanged text would move the entry's cursor.
        if (entry->text() != shown)
            entry->setText(shown);
    }
    for (const auto &[swatch, fill] : swatchBindings())
        swatch->setFill(settings.*fill);
}

PictureSlots TForm1::currentSlots() const
{
    return PictureSlots{Image1->picture(), Image2->picture(), Image3->picture()};
}

void TForm1::showSlots(const PictureSlots &slots)
{
    Image1->setPicture(slots.working);
    Image2->setPicture(slots.loaded);
    Image3->setPicture(slots.source);
}

void TForm1::FormCreate()
{
    Button6Click();
}

void TForm1::Button6Click()
{
    withControls([](Settings &settings, PictureSlots &) { complementCalculation(settings); });
}

void TForm1::Button3Click()
{
    // The work changes copies; the controls take them back even when it
    // stops with a failure, as they would take what a handler changed.
    auto settings = std::make_shared<Settings>(currentSettings());
    auto slots = std::make_shared<PictureSlots>(currentSlots());
    auto prepared = std::make_shared<PictureView::Prepared>();
    startWork(
        QCoreApplication::translate("velmora::TForm1", "変換しています…"),
        [settings, slots, prepared, prepare = viewPreparer()] {
            colourConversion(*settings, *slots);
            *prepared = prepare(slots->working);
        },
        [this, settings, slots, prepared](std::exception_ptr failure) {
            showSettings(*settings);
            Image1->offer(std::move(*prepared));
            showSlots(*slots);
            if (failure)
                std::rethrow_exception(failure);
            // The result shows before the next event is handled; its view is
            // made first, so that no memory for it undoes the conversion.
            Image1->makeView();
            Image1->repaint();
        },
        windowTitle());
}

void TForm1::Button2Click()
{
    if (!OpenDialog1.execute(this))
        return;
    openPicture(OpenDialog1.fileName());
}

void TForm1::openPicture(const QString &path)
{
    openPicture(utf8Path(path));
}

void TForm1::openPicture(const std::string &path)
{
    const QString captionBefore = windowTitle();
    // Bytes that are not UTF-8 show as U+FFFD; the file is opened by its bytes.
    setWindowTitle(fromUtf8(path));
    struct Loaded {
        PictureSlots slots;
        Warnings warnings;
        PictureView::Prepared prepared;
    };
    auto loaded = std::make_shared<Loaded>();
    // Fitted, the whole picture is in sight from its corner; at a zoom the
    // user chose, what will be in sight is the part now in sight.
    const PictureView::Preparer prepare = fitting_
        ? Image1->preparer(fittingZoomFor(), QRect())
        : viewPreparer();
    startWork(
        QCoreApplication::translate("velmora::TForm1", "読み込んでいます…"),
        [loaded, path, prepare] {
            loadIntoSlots(loaded->slots, path, &loaded->warnings);
            loaded->prepared = prepare(loaded->slots.working);
        },
        [this, loaded](std::exception_ptr failure) {
            if (failure)
                std::rethrow_exception(failure);
            Image1->offer(std::move(loaded->prepared));
            withControls([&loaded](Settings &, PictureSlots &slots) { slots = loaded->slots; });
            // The controls hold the one copy.
            loaded->slots = PictureSlots();
            const Picture &shown = Image1->picture();
            Image1->setNaturalSize(QSize(shown.uprightWidth(), shown.uprightHeight()));
            zoomForNewPicture();
            // Told once the picture shows, so the user sees what the warning is about.
            if (!loaded->warnings.empty()) {
                fitContent();
                Image1->makeView();
                reportWarnings(this, loaded->warnings.all(), noticePresenter);
            }
        },
        captionBefore);
}

void TForm1::Button5Click()
{
    auto slots = std::make_shared<PictureSlots>(currentSlots());
    auto prepared = std::make_shared<PictureView::Prepared>();
    startWork(
        QCoreApplication::translate("velmora::TForm1", "元に戻しています…"),
        [slots, prepared, prepare = viewPreparer()] {
            restoreSlots(*slots);
            *prepared = prepare(slots->working);
        },
        [this, slots, prepared](std::exception_ptr failure) {
            if (failure)
                std::rethrow_exception(failure);
            Image1->offer(std::move(*prepared));
            showSlots(*slots);
        },
        windowTitle());
}

void TForm1::Button1Click()
{
    const Picture bmp = Image1->picture();
    if (!SaveDialog1.execute(this))
        return;
    const QString path = SaveDialog1.fileName();
    const QString captionBefore = windowTitle();
    setWindowTitle(path);
    auto warnings = std::make_shared<Warnings>();
    startWork(
        QCoreApplication::translate("velmora::TForm1", "保存しています…"),
        [bmp, path = utf8Path(path), warnings] { savePicture(bmp, path, warnings.get()); },
        [this, warnings](std::exception_ptr failure) {
            if (failure)
                std::rethrow_exception(failure);
            reportWarnings(this, warnings->all(), noticePresenter);
        },
        captionBefore);
}

void TForm1::Button4Click()
{
    // Nothing is asked, even when a converted picture was never saved.
    close();
}

void TForm1::Image1Click()
{
    // Where the click was released, not where the pointer is now: the
    // pointer may have moved since, and QCursor::pos() counts whole units of
    // the window, which on a screen at 125 or 150 % cannot name every device
    // pixel. The report's form coordinates stay in the window's units, in
    // the client area: the scroll area's viewport is the visible client
    // area, and the controls move within it.
    QWidget *client = scrollArea_->viewport();
    const QPointF onView = Image1->clickPosition();
    const QPointF onClient = Image1->mapTo(client, onView);
    const QPoint P(static_cast<int>(std::floor(onClient.x())), static_cast<int>(std::floor(onClient.y())));
    // The picture pixel drawn there, at whatever zoom and scale.
    const QPoint onPicture = Image1->pictureCoordinates(onView);
    const int x = onPicture.x();
    const int y = onPicture.y();

    Label14->setText(clickReport(P.x(), P.y(), x, y));
    Label14->adjustSize();

    // x and y count in the picture as shown, upright; the colour is the
    // stored pixel shown there.
    const ColourValue color = Image1->picture().uprightPixel(x, y);
    const int R = redOf(color);
    const int G = greenOf(color);
    const int B = blueOf(color);
    Edit7->setText(fromUtf8(showInteger(R)));
    Edit6->setText(fromUtf8(showInteger(G)));
    Edit4->setText(fromUtf8(showInteger(B)));
    Shape2->setFill(composeColour(R, G, B));

    Button6Click();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!longWork_->running() && droppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const std::optional<std::string> path = droppedFile(event->mimeData());
    if (!path || longWork_->running())
        return;
    event->acceptProposedAction();
    run([this, &path] { openPicture(*path); });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    longWork_->abandon();
    QWidget::closeEvent(event);
}

void TForm1::fitContent()
{
    // The picture area keeps the margin above it on its right and below it.
    const int margin = pictureOrigin_.y();
    const QRect controls = visibleExtent(pictureArea_);
    const QSize needed(
        std::max(controls.right() + 1, pictureOrigin_.x() + kLeastPictureArea.width() + margin),
        std::max(controls.bottom() + 1, pictureOrigin_.y() + kLeastPictureArea.height() + margin));
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea_);
    const QSize client = viewportFor(needed, scrollArea_->maximumViewportSize(), barWidth);
    pictureArea_->setGeometry(QRect(pictureOrigin_,
        QSize(std::max(kLeastPictureArea.width(), client.width() - pictureOrigin_.x() - margin),
            std::max(kLeastPictureArea.height(), client.height() - pictureOrigin_.y() - margin))));
    content_->setFixedSize(needed.expandedTo(client));
    fitPictureCanvas();
}

void TForm1::fitPictureCanvas()
{
    // Before the first load the view has the designed size, larger than
    // the built-in picture; what lies beyond the picture brings no scroll bar.
    const Picture &shown = Image1->picture();
    const Zoom zoom = Image1->zoom();
    const QSize extent = Image1->size().boundedTo(
        QSize(scaledLength(shown.uprightWidth(), zoom), scaledLength(shown.uprightHeight(), zoom)));
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pictureArea_);
    pictureCanvas_->resize(
        extent.expandedTo(viewportFor(extent, pictureArea_->maximumViewportSize(), barWidth)));
}

QRect TForm1::pictureInSight() const
{
    QWidget *viewport = pictureArea_->viewport();
    QWidget *client = scrollArea_->viewport();
    const QRect onClient = QRect(viewport->mapTo(client, QPoint(0, 0)), viewport->size()) & client->rect();
    return onClient.translated(-viewport->mapTo(client, QPoint(0, 0)));
}

QRect TForm1::visibleExtent(const QWidget *except) const
{
    QRect extent;
    for (QWidget *control : content_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control != except && control->isVisibleTo(content_))
            extent |= control->geometry();
    }
    return extent;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        break;
    case QEvent::WindowDeactivate:
        // Space and the buttons come back up elsewhere, unseen.
        if (watched == this) {
            spaceHeld_ = false;
            panButton_ = Qt::NoButton;
            hideHand();
        }
        return false;
    default:
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (panEvent(widget, event))
        return true;

    if (type == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint turn = wheel->angleDelta();
        if (!(wheel->modifiers() & Qt::ControlModifier)) {
            if (!(wheel->modifiers() & Qt::ShiftModifier) || !isWithin(widget, pictureArea_->viewport()))
                return false;
            // Shift turns the wheel sideways: right where it would scroll down.
            QScrollBar *bar = pictureArea_->horizontalScrollBar();
            const int angle = turn.y() != 0 ? turn.y() : turn.x();
            bar->setValue(
                bar->value() - angle * QApplication::wheelScrollLines() * bar->singleStep() / kWheelStep);
            return true;
        }
        wheelAngle_ += turn.y() != 0 ? turn.y() : turn.x();
        const QPointF anchor = Image1->mapFromGlobal(wheel->globalPosition());
        // A fine-grained wheel or touchpad adds up to whole steps.
        while (std::abs(wheelAngle_) >= kWheelStep) {
            const bool in = wheelAngle_ > 0;
            wheelAngle_ -= in ? kWheelStep : -kWheelStep;
            run([this, in, anchor] {
                fitting_ = false;
                zoomAround(in ? zoomIn(Image1->zoom()) : zoomOut(Image1->zoom()), anchor);
            });
        }
        return true;
    }

    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    const std::optional<ZoomKey> key = zoomKeyOf(static_cast<QKeyEvent *>(event));
    if (!key)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed here so that no shortcut of a control takes it; the key
        // press then comes to this filter, ahead of the control.
        event->accept();
        return true;
    }
    run([this, key = *key] { zoomByKey(key); });
    return true;
}

bool TForm1::panEvent(QWidget *widget, QEvent *event)
{
    QWidget *viewport = pictureArea_->viewport();
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Space || replayingSpace_)
            return false;
        if (event->type() == QEvent::KeyPress) {
            // Space is the focused button's or entry's own unless the
            // pointer is over the picture.
            if (!spaceHeld_
                && (key->isAutoRepeat() || key->modifiers() != Qt::NoModifier
                    || !overPicture(cursorPosition())))
                return false;
            if (!spaceHeld_)
                spacePanned_ = false;
            spaceHeld_ = true;
            if (panButton_ == Qt::NoButton)
                showHand(Qt::OpenHandCursor);
            return true;
        }
        if (!spaceHeld_)
            return false;
        if (!key->isAutoRepeat()) {
            spaceHeld_ = false;
            if (panButton_ == Qt::NoButton)
                hideHand();
            // Tapped without a drag, Space is the focused control's as ever.
            if (!spacePanned_)
                replaySpace();
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!isWithin(widget, viewport))
            return false;
        // While a drag pans, no other button picks or pans.
        if (panButton_ != Qt::NoButton)
            return true;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::MouseButton button = mouse->button();
        if (button != Qt::MiddleButton && !(button == Qt::LeftButton && spaceHeld_))
            return false;
        panButton_ = button;
        spacePanned_ = spacePanned_ || button == Qt::LeftButton;
        panFrom_ = mouse->globalPosition().toPoint();
        panScroll_ = QPoint(
            pictureArea_->horizontalScrollBar()->value(), pictureArea_->verticalScrollBar()->value());
        showHand(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (panButton_ == Qt::NoButton)
            return false;
        // The picture pixel taken stays under the pointer, as far as the
        // picture reaches.
        const QPoint moved = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - panFrom_;
        pictureArea_->horizontalScrollBar()->setValue(panScroll_.x() - moved.x());
        pictureArea_->verticalScrollBar()->setValue(panScroll_.y() - moved.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (panButton_ == Qt::NoButton)
            return false;
        if (static_cast<QMouseEvent *>(event)->button() == panButton_) {
            panButton_ = Qt::NoButton;
            if (spaceHeld_)
                showHand(Qt::OpenHandCursor);
            else
                hideHand();
        }
        return true;
    }
    default:
        return false;
    }
}

void TForm1::replaySpace()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused->window() != this)
        return;
    replayingSpace_ = true;
    const auto replayed = qScopeGuard([this] { replayingSpace_ = false; });
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(focused, &key);
    }
}

bool TForm1::overPicture(QPoint global) const
{
    return pictureInSight().contains(pictureArea_->viewport()->mapFromGlobal(global));
}

void TForm1::showHand(Qt::CursorShape shape)
{
    // Over the whole application while it lasts: the drag may leave the
    // picture, and the hand goes with it.
    if (handShown_) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
        return;
    }
    handShown_ = true;
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void TForm1::hideHand()
{
    if (handShown_) {
        handShown_ = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

void TForm1::zoomByKey(ZoomKey key)
{
    fitting_ = key == ZoomKey::Fit;
    if (fitting_) {
        zoomAround(fittingZoom(), QPointF(0, 0));
        // The whole picture in sight, from its top-left corner.
        pictureArea_->horizontalScrollBar()->setValue(0);
        pictureArea_->verticalScrollBar()->setValue(0);
        return;
    }
    // Keys zoom around the middle of the part of the picture in sight.
    QWidget *client = pictureArea_->viewport();
    const QRect inSight = QRect(Image1->mapTo(client, QPoint(0, 0)), Image1->size()) & pictureInSight();
    const QPointF anchor
        = inSight.isEmpty() ? QPointF(0, 0) : QPointF(Image1->mapFrom(client, inSight.center()));
    const Zoom zoom = Image1->zoom();
    zoomAround(key == ZoomKey::In ? zoomIn(zoom) : key == ZoomKey::Out ? zoomOut(zoom) : Zoom{1, 1}, anchor);
}

Zoom TForm1::fittingZoom() const
{
    return fittingZoomFor()(Image1->picture());
}

std::function<Zoom(const Picture &)> TForm1::fittingZoomFor() const
{
    // The picture area without scroll bars, in device pixels, as the zoom
    // counts them.
    const QSize room = pictureArea_->maximumViewportSize();
    const int across = Image1->devicePixelsWithin(room.width());
    const int down = Image1->devicePixelsWithin(room.height());
    // The picture as it shows: upright, which a photo turned a quarter is
    // not as stored.
    return [across, down](const Picture &picture) {
        return fitZoom(std::max(picture.uprightWidth(), 1), std::max(picture.uprightHeight(), 1), across, down);
    };
}

PictureView::Preparer TForm1::viewPreparer() const
{
    const Zoom zoom = Image1->zoom();
    return Image1->preparer([zoom](const Picture &) { return zoom; }, Image1->areaInSight());
}

void TForm1::zoomForNewPicture()
{
    if (fitting_)
        zoomByKey(ZoomKey::Fit);
}

void TForm1::zoomAround(Zoom zoom, QPointF anchor)
{
    QWidget *client = pictureArea_->viewport();
    const Zoom before = Image1->zoom();
    const QPointF onScreen = anchor + QPointF(Image1->mapTo(client, QPoint(0, 0)));
    // The anchor's place on the picture, scaled back to 100 %: only the
    // ratio of the two zooms matters, so the screen's scale plays no part.
    const QPointF onPicture = anchor * before.denominator / before.numerator;
    Image1->setZoom(zoom);
    fitContent();
    const QPointF after = QPointF(Image1->pos()) + onPicture * zoom.numerator / zoom.denominator;
    pictureArea_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(after.x() - onScreen.x())));
    pictureArea_->verticalScrollBar()->setValue(static_cast<int>(std::lround(after.y() - onScreen.y())));
    if (zoom != before)
        showZoomNote();
}

void TForm1::showZoomNote()
{
    zoomNoteTimer_->stop();
    const Zoom zoom = Image1->zoom();
    if (zoom.isNatural()) {
        zoomNote_->hide();
        return;
    }
    zoomNote_->setText(QString::fromStdString(zoomPercentText(zoom)) + QLatin1Char('%'));
    zoomNote_->adjustSize();
    // In the picture's top-left corner as far as it is in sight: right of
    // the controls' column and below its top, however the window scrolls.
    const QPoint corner = Image1->mapTo(pictureArea_->viewport(), QPoint(0, 0));
    const QRect inSight = pictureInSight();
    const int inset = 6;
    zoomNote_->move(
        std::max(corner.x(), inSight.left()) + inset, std::max(corner.y(), inSight.top()) + inset);
    zoomNote_->raise();
    zoomNote_->show();
    zoomNoteTimer_->start();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (outerSizeFitted_)
        return;
    // No larger than the screen from the first moment, as far as the size
    // without the frame tells.
    placeWithinScreen(QSize(0, 0), false);
    // The frame's size is known only once the window system has framed
    // the window; then the outer size becomes the designed one, or as much
    // of it as the screen holds.
    QTimer::singleShot(0, this, &TForm1::fitOuterSize);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitContent();
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A window manager that frames the window after it shows moves it then.
    fitOuterSize();
}

void TForm1::fitOuterSize()
{
    if (outerSizeFitted_ || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    // Not framed (yet): the first move after the framing comes back here.
    if (frame == QSize(0, 0))
        return;
    outerSizeFitted_ = true;
    placeWithinScreen(frame, true);
    // The frame may come after a picture was fitted to the window without
    // it (the built-in one, or one named on the command line): it fits
    // the smaller area again, unless the user chose a zoom.
    if (fitting_)
        run([this] { zoomByKey(ZoomKey::Fit); });
}

void TForm1::placeWithinScreen(QSize frame, bool moving)
{
    const QRect available = availableArea ? availableArea() : screen()->availableGeometry();
    const QRect placed = frameGeometry();
    const QRect outer = outerGeometryWithin(placed, QSize(kWindowOuterWidth, kWindowOuterHeight), available);
    resize(outer.size() - frame);
    if (moving && outer.topLeft() != placed.topLeft())
        move(outer.topLeft());
}

} // namespace velmora
