// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's long work (loading, converting, restoring, saving) on a
// thread of its own, so that the window keeps drawing meanwhile. The busy
// pointer shows at once; once the work has taken half a second, a dialog
// shows how far it has gone (the rows and bands the core reports, see
// base/progress.h) with a button that stops it. The window only shows the
// result: the work makes new pictures and settings, which the window takes
// once the work has ended.
#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

namespace velmora {

class Progress;

class LongWork : public QObject {
    Q_OBJECT
public:
    explicit LongWork(QWidget *window);
    // Stops any work and waits for its thread.
    ~LongWork() override;

    // Runs work on a thread of its own, then ended on the window's thread
    // with what stopped the work: nothing when it ended, Cancelled when the
    // user stopped it, else its failure. One work at a time.
    void start(const QString &label, std::function<void()> work,
        std::function<void(std::exception_ptr failure)> ended);
    bool running() const { return thread_ != nullptr; }
    // Asks the work to stop at its next row or band; ended still follows.
    void cancel();
    // Handles the window's events until the work has ended and its ended
    // has run; returns at once when no work runs.
    void wait();
    // Stops the work and waits for its thread without handling events, for
    // a window that closes; ended is not called.
    void abandon();

    // The dialog of the work that runs (hidden for its first half second).
    QProgressDialog *dialog() const { return dialog_; }

    // Runs on the work's thread before the work itself, reporting to it as
    // the work does; tests hold the work there to watch the window meanwhile.
    std::function<void()> beforeWork;

Q_SIGNALS:
    // How far the work has gone, in thousandths.
    void progressed(int thousandths);
    // The work has ended and its ended has run.
    void finished();

private:
    struct Outcome;

    void report();
    void end();
    void release();

    QWidget *window_;
    QThread *thread_ = nullptr;
    QProgressDialog *dialog_ = nullptr;
    QTimer *reporter_;
    std::shared_ptr<Progress> progress_;
    std::shared_ptr<Outcome> outcome_;
    std::function<void(std::exception_ptr)> ended_;
};

// True when failure is the user's stopping of the work.
bool isCancelled(const std::exception_ptr &failure);

} // namespace velmora
