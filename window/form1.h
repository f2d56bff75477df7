// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The main window: builds its controls from the stored description and binds
// each user event to one handler, which calls one core action and shows what
// it changed. All the program's state lives in the controls.
#pragma once

#include "actions/settings.h"
#include "actions/slots.h"
#include "window/about_box.h"
#include "window/error_box.h"
#include "window/file_dialog.h"
#include "window/long_work.h"
#include "window/widgets.h"

#include <QCursor>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace velmora {

// The window's outer rectangle: placed as the window system put it, at the
// designed size where the screen's available area holds that, else as large
// as it does; moved as little as keeps it within the area.
QRect outerGeometryWithin(QRect placed, QSize designed, QRect available);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates every control with its starting values, then runs FormCreate.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // One handler per event. They run the core actions and let failures
    // through; run() stops them and shows the error box.
    void FormCreate();
    void Button6Click(); // 手動計算: the complement calculation
    void Button3Click(); // 色変換: the colour conversion
    void Button2Click(); // load
    void Button5Click(); // restore
    void Button1Click(); // save
    void Button4Click(); // close
    void Image1Click(); // pick the opposite colour from the picture

    // The load once a path is chosen, as Button2Click does after its dialog:
    // for a file dropped on the window or named on the command line.
    void openPicture(const QString &path);
    // The same for a name as the system's bytes (UTF-8 on Windows), which
    // need not be UTF-8 elsewhere.
    void openPicture(const std::string &path);

    // The zoom keys: a step in or out, the whole picture in sight (never
    // above 100 %), and 100 %.
    enum class ZoomKey { In, Out, Fit, Natural };
    void zoomByKey(ZoomKey key);

    // Loading, converting, restoring and saving run off the window's thread
    // (see LongWork); the window takes their results when they end. While
    // one runs, the handlers of the buttons, their keys, picking and drops
    // are refused, and the entries take no typing.
    LongWork &longWork() { return *longWork_; }
    // Returns once the work that runs, if any, has ended and its results are
    // shown.
    void waitForWork() { longWork_->wait(); }
    // When set, each handler that starts work returns only once it has
    // ended, as if it ran on the window's thread (the window still draws).
    bool awaitWork = false;

    // Runs a handler; a failure stops it and is shown in the error box.
    // Running out of memory also puts the settings, the pictures and the
    // view's size back as they were before it.
    void run(void (TForm1::*handler)());
    void run(const std::function<void()> &handler);

    // Replaceable so tests do not block on a box.
    ErrorPresenter errorPresenter = showErrorBox;
    ErrorPresenter noticePresenter = showNoticeBox; // warnings after a load or a save
    AboutPresenter aboutPresenter = showAboutBox; // F1
    // Where the pointer is, for the hand shown while Space is held over the picture.
    std::function<QPoint()> cursorPosition = [] { return QCursor::pos(); };
    // The part of the screen the window may cover; tests give their own.
    std::function<QRect()> availableArea;

    // The whole window's scrolled area, which holds every control; it
    // scrolls only when the window is smaller than the controls.
    QScrollArea *scrollArea() const { return scrollArea_; }
    // The picture's own scrolled area right of the controls, filling the
    // window less the margins; the picture scrolls and pans within it.
    QScrollArea *pictureArea() const { return pictureArea_; }
    // The brief note of the picture's zoom, shown over the picture.
    QLabel *zoomNote() const { return zoomNote_; }

    // The controls under their designer names. The other labels are
    // reachable by objectName ("Label1" and so on).
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6;
    QLabel *Label14;
    Swatch *Shape1, *Shape2, *Shape3;
    PictureView *Image1, *Image2, *Image3;
    FileDialog OpenDialog1{FileDialog::Mode::Open};
    FileDialog SaveDialog1{FileDialog::Mode::Save};

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    // The zoom keys and Ctrl + wheel, whichever control they reach; Shift +
    // wheel and the panning drags over the picture.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Dropping one local file loads it; several, or anything else, are refused.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Closing during work stops the work first.
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void createPictureArea();
    void connectEvents();
    // Each entry and swatch with the setting it shows.
    using EntryBinding = std::pair<QLineEdit *, std::string Settings::*>;
    using SwatchBinding = std::pair<Swatch *, ColourValue Settings::*>;
    std::array<EntryBinding, 10> entryBindings() const;
    std::array<SwatchBinding, 3> swatchBindings() const;

    // Runs action on the settings and pictures the controls hold; the
    // controls take back what it changed even when it stops with a failure.
    template <class Action> void withControls(Action action);
    Settings currentSettings() const;
    void showSettings(const Settings &settings);
    PictureSlots currentSlots() const;
    void showSlots(const PictureSlots &slots);

    // The picture area fills the client area right of the controls, less
    // the margins; the whole window's scrolled area covers it and the
    // visible controls, so its scroll bars show only when the window is
    // smaller than those.
    void fitContent();
    QRect visibleExtent(const QWidget *except) const;
    // The picture area's scrolled extent: the picture at its zoom, no less
    // than the area's own viewport.
    void fitPictureCanvas();
    // The part of the picture area's viewport the window shows, in the
    // viewport's coordinates: all of it unless the window is scrolled.
    QRect pictureInSight() const;
    void fitOuterSize();
    // Resizes the window to outerGeometryWithin the available area, given
    // the frame's size; moves it too once the window system has placed it.
    void placeWithinScreen(QSize frame, bool moving);

    // Panning: a drag with the middle button, or with the left while Space
    // is held over the picture, moves the picture area's scroll bars.
    bool panEvent(QWidget *widget, QEvent *event);
    bool overPicture(QPoint global) const;
    // Hands a Space held without a drag to the focused control after all.
    void replaySpace();
    void showHand(Qt::CursorShape shape);
    void hideHand();

    // Zooming the picture view: anchor (view coordinates) stays where it is
    // on screen as far as scrolling allows.
    void zoomAround(Zoom zoom, QPointF anchor);
    // The zoom that shows the whole picture right of the controls.
    Zoom fittingZoom() const;
    // The same for any picture, with the room as it is now: for work that
    // prepares a new picture's view off the window's thread.
    std::function<Zoom(const Picture &)> fittingZoomFor() const;
    // Prepares a picture's view at the zoom and over the part now in sight.
    PictureView::Preparer viewPreparer() const;
    // A new picture follows "fit" unless the user chose a zoom.
    void zoomForNewPicture();
    void showZoomNote();

    // Runs work off the window's thread, then finish(failure) through run()
    // unless the user stopped it: then the caption goes back to
    // captionBefore and nothing else has changed.
    void startWork(const QString &label, std::function<void()> work,
        std::function<void(std::exception_ptr failure)> finish, const QString &captionBefore);
    void holdEntries(bool held);

    LongWork *longWork_ = nullptr;
    int worksEnded_ = 0;
    QScrollArea *scrollArea_ = nullptr;
    QWidget *content_ = nullptr;
    QScrollArea *pictureArea_ = nullptr;
    QWidget *pictureCanvas_ = nullptr; // holds Image1 within the picture area
    QPoint pictureOrigin_; // Image1's designed top-left, the picture area's
    QLabel *zoomNote_ = nullptr;
    QTimer *zoomNoteTimer_ = nullptr;
    // The zoom is "fit", which a new picture follows: so from the start, so
    // that a large picture opens whole and a small one at 100 %.
    bool fitting_ = true;
    bool spaceHeld_ = false; // Space held over the picture: the left button pans
    bool spacePanned_ = false; // the left button has panned while Space was held
    bool replayingSpace_ = false;
    Qt::MouseButton panButton_ = Qt::NoButton; // the button of the drag under way
    QPoint panFrom_; // where the drag began, on the screen
    QPoint panScroll_; // the picture area's scroll bars when it began
    bool handShown_ = false;
    int wheelAngle_ = 0; // wheel turns not yet a whole zoom step
    bool outerSizeFitted_ = false;
};

} // namespace velmora
