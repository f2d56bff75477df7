// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window/long_work.h"

#include "base/errors.h"
#include "base/progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

// The dialog shows only for work that outlasts this, so quick work never
// flashes one.
constexpr int kDialogDelayMs = 500;
// Often enough for the bar to move smoothly, seldom enough to cost nothing.
constexpr int kReportIntervalMs = 50;
constexpr int kScale = 1000;

} // namespace

// What the work's thread hands back, read once the thread has ended.
struct LongWork::Outcome {
    std::exception_ptr failure;
};

LongWork::LongWork(QWidget *window) : QObject(window), window_(window), reporter_(new QTimer(this))
{
    reporter_->setInterval(kReportIntervalMs);
    connect(reporter_, &QTimer::timeout, this, &LongWork::report);
}

LongWork::~LongWork()
{
    abandon();
}

void LongWork::start(
    const QString &label, std::function<void()> work, std::function<void(std::exception_ptr)> ended)
{
    Q_ASSERT(!running());
    progress_ = std::make_shared<Progress>();
    outcome_ = std::make_shared<Outcome>();
    ended_ = std::move(ended);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    dialog_ = new QProgressDialog(
        label, QCoreApplication::translate("velmora::TForm1", "キャンセル"), 0, kScale, window_);
    dialog_->setObjectName(QStringLiteral("progressDialog"));
    // Not modal: a modal dialog handles events inside setValue, in the
    // middle of a report. The window refuses what would change the picture.
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    dialog_->setMinimumDuration(kDialogDelayMs);
    // The delay counts from the first value.
    dialog_->setValue(0);
    connect(dialog_, &QProgressDialog::canceled, this, &LongWork::cancel);
    connect(this, &LongWork::progressed, dialog_, &QProgressDialog::setValue);

    thread_ = QThread::create(
        [progress = progress_, outcome = outcome_, before = beforeWork, work = std::move(work)] {
            const CurrentWork current(progress.get());
            try {
                if (before)
                    before();
                work();
            } catch (...) {
                outcome->failure = std::current_exception();
            }
        });
    connect(thread_, &QThread::finished, this, &LongWork::end);
    reporter_->start();
    thread_->start();
}

void LongWork::cancel()
{
    if (progress_)
        progress_->cancel();
}

void LongWork::wait()
{
    if (!running())
        return;
    QEventLoop loop;
    connect(this, &LongWork::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void LongWork::abandon()
{
    if (!running())
        return;
    cancel();
    thread_->wait();
    release();
}

void LongWork::report()
{
    if (!progress_)
        return;
    const long long total = progress_->total();
    const long long done = progress_->done();
    // Passes that start late add to the total, so the share may go back a
    // little; it never reaches the end before the work does.
    const int share
        = total > 0 ? static_cast<int>(std::min<long long>(kScale - 1, done * kScale / total)) : 0;
    Q_EMIT progressed(share);
}

void LongWork::end()
{
    const std::exception_ptr failure = outcome_->failure;
    const std::function<void(std::exception_ptr)> ended = std::move(ended_);
    release();
    ended(failure);
    Q_EMIT finished();
}

void LongWork::release()
{
    reporter_->stop();
    thread_->disconnect(this);
    // finished comes from the thread just before it ends.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // The dialog, once shown, took the keyboard from the window: the window
    // gets it back, so that the keys work on where they worked before.
    const bool hadTheKeyboard = dialog_->isActiveWindow();
    delete dialog_;
    dialog_ = nullptr;
    if (hadTheKeyboard && window_) {
        window_->activateWindow();
        if (QWidget *focus = window_->focusWidget())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    QApplication::restoreOverrideCursor();
    progress_.reset();
    outcome_.reset();
    ended_ = nullptr;
}

bool isCancelled(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmora
