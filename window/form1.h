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
#include "window/widgets.h"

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

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates every control with its starting values, then runs FormCreate.
    explicit TForm1(QWidget *parent = nullptr);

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

    // Runs a handler; a failure stops it and is shown in the error box.
    // Running out of memory also puts the settings, the pictures and the
    // view's size back as they were before it.
    void run(void (TForm1::*handler)());
    void run(const std::function<void()> &handler);

    // Replaceable so tests do not block on a box.
    ErrorPresenter errorPresenter = showErrorBox;
    ErrorPresenter noticePresenter = showNoticeBox; // warnings after a load or a save
    AboutPresenter aboutPresenter = showAboutBox; // F1

    QScrollArea *scrollArea() const { return scrollArea_; }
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
    void moveEvent(QMoveEvent *event) override;
    // The zoom keys and Ctrl + wheel, whichever control they reach.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Dropping one local file loads it; several, or anything else, are refused.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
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

    // The scrolled area covers exactly the visible controls, so scroll bars
    // show only when those extend beyond the client area.
    void fitContent();
    QRect visibleExtent(const QWidget *except) const;
    void fitOuterSize();

    // Zooming the picture view: anchor (view coordinates) stays where it is
    // on screen as far as scrolling allows.
    void zoomAround(Zoom zoom, QPointF anchor);
    // The zoom that shows the whole picture right of the controls.
    Zoom fittingZoom() const;
    void showZoomNote();

    QScrollArea *scrollArea_ = nullptr;
    QWidget *content_ = nullptr;
    QLabel *zoomNote_ = nullptr;
    QTimer *zoomNoteTimer_ = nullptr;
    bool fitting_ = false; // the zoom is "fit", which a new picture follows
    int wheelAngle_ = 0; // wheel turns not yet a whole zoom step
    bool outerSizeFitted_ = false;
};

} // namespace velmora
