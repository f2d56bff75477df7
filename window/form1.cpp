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

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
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

} // namespace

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

    createControls();
    fitContent();
    connectEvents();

    // Over the scrolled area rather than in it, so it stays put in a corner
    // of the picture while the picture scrolls, and above every control.
    zoomNote_ = new QLabel(scrollArea_->viewport());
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
        if (d.kind == ControlKind::Label)
            fitLabel(static_cast<QLabel *>(control), d.width);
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
    // Nothing but the picture draws in its view.
    Image1->raise();

    showSettings(starting);

    QWidget *previous = nullptr;
    for (const auto &[order, control] : tabOrder) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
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
    run([this, handler] { (this->*handler)(); });
}

void TForm1::run(const std::function<void()> &handler)
{
    // Every event comes through here, so no exception ever crosses Qt's code.
    const Settings settingsBefore = currentSettings();
    const PictureSlots slotsBefore = currentSlots();
    const QSize viewBefore = Image1->naturalSize();
    const Zoom zoomBefore = Image1->zoom();
    const bool fittingBefore = fitting_;
    try {
        handler();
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
    Button6Click();
    withControls([](Settings &settings, PictureSlots &slots) { convertAfterComplement(settings, slots); });
    // The result shows before the next event is handled; its view is made
    // first, so that no memory for it undoes the conversion.
    Image1->makeView();
    Image1->repaint();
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
    // Bytes that are not UTF-8 show as U+FFFD; the file is opened by its bytes.
    setWindowTitle(fromUtf8(path));
    Warnings warnings;
    withControls([&path, &warnings](Settings &, PictureSlots &slots) { loadIntoSlots(slots, path, &warnings); });
    const Picture &loaded = Image1->picture();
    Image1->setNaturalSize(QSize(loaded.uprightWidth(), loaded.uprightHeight()));
    if (fitting_)
        zoomByKey(ZoomKey::Fit);
    // Told once the picture shows, so the user sees what the warning is about.
    if (!warnings.empty()) {
        fitContent();
        Image1->makeView();
        reportWarnings(this, warnings.all(), noticePresenter);
    }
}

void TForm1::Button5Click()
{
    withControls([](Settings &, PictureSlots &slots) { restoreSlots(slots); });
}

void TForm1::Button1Click()
{
    const Picture bmp = Image1->picture();
    if (!SaveDialog1.execute(this))
        return;
    const QString path = SaveDialog1.fileName();
    setWindowTitle(path);
    Warnings warnings;
    savePicture(bmp, utf8Path(path), &warnings);
    reportWarnings(this, warnings.all(), noticePresenter);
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
    if (droppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const std::optional<std::string> path = droppedFile(event->mimeData());
    if (!path)
        return;
    event->acceptProposedAction();
    run([this, &path] { openPicture(*path); });
}

void TForm1::fitContent()
{
    const QRect extent = visibleExtent(nullptr);
    content_->setFixedSize(extent.right() + 1, extent.bottom() + 1);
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
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::Wheel)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;

    if (type == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        const QPoint turn = wheel->angleDelta();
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

void TForm1::zoomByKey(ZoomKey key)
{
    fitting_ = key == ZoomKey::Fit;
    if (fitting_) {
        zoomAround(fittingZoom(), QPointF(0, 0));
        // The whole picture in sight, from its top-left corner.
        scrollArea_->horizontalScrollBar()->setValue(0);
        scrollArea_->verticalScrollBar()->setValue(0);
        return;
    }
    // Keys zoom around the middle of the part of the picture in sight.
    QWidget *client = scrollArea_->viewport();
    const QRect inSight = QRect(Image1->mapTo(client, QPoint(0, 0)), Image1->size()) & client->rect();
    const QPointF anchor
        = inSight.isEmpty() ? QPointF(0, 0) : QPointF(Image1->mapFrom(client, inSight.center()));
    const Zoom zoom = Image1->zoom();
    zoomAround(key == ZoomKey::In ? zoomIn(zoom) : key == ZoomKey::Out ? zoomOut(zoom) : Zoom{1, 1}, anchor);
}

Zoom TForm1::fittingZoom() const
{
    // The client area without scroll bars, less one for each direction in
    // which the controls alone overflow it; the picture keeps the margin
    // above it on its right and below it too.
    QSize room = scrollArea_->maximumViewportSize();
    const QRect controls = visibleExtent(Image1);
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (controls.bottom() >= room.height())
        room.rwidth() -= barWidth;
    if (controls.right() >= room.width())
        room.rheight() -= barWidth;
    const int margin = Image1->y();
    const Picture &picture = Image1->picture();
    // The zoom counts device pixels, the room the window's units.
    return fitZoom(std::max(picture.width(), 1), std::max(picture.height(), 1),
        Image1->devicePixelsWithin(room.width() - Image1->x() - margin),
        Image1->devicePixelsWithin(room.height() - Image1->y() - margin));
}

void TForm1::zoomAround(Zoom zoom, QPointF anchor)
{
    QWidget *client = scrollArea_->viewport();
    const Zoom before = Image1->zoom();
    const QPointF onScreen = anchor + QPointF(Image1->mapTo(client, QPoint(0, 0)));
    // The anchor's place on the picture, scaled back to 100 %: only the
    // ratio of the two zooms matters, so the screen's scale plays no part.
    const QPointF onPicture = anchor * before.denominator / before.numerator;
    Image1->setZoom(zoom);
    fitContent();
    const QPointF after = QPointF(Image1->pos()) + onPicture * zoom.numerator / zoom.denominator;
    scrollArea_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(after.x() - onScreen.x())));
    scrollArea_->verticalScrollBar()->setValue(static_cast<int>(std::lround(after.y() - onScreen.y())));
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
    QWidget *client = scrollArea_->viewport();
    const QPoint corner = Image1->mapTo(client, QPoint(0, 0));
    const int inset = 6;
    zoomNote_->move(std::max(corner.x(), 0) + inset, std::max(corner.y(), 0) + inset);
    zoomNote_->raise();
    zoomNote_->show();
    zoomNoteTimer_->start();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame's size is known only once the window system has framed
    // the window; then the outer size becomes the designed one.
    if (!outerSizeFitted_)
        QTimer::singleShot(0, this, &TForm1::fitOuterSize);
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
    resize(QSize(kWindowOuterWidth, kWindowOuterHeight) - frame);
}

} // namespace velmora
