#pragma once
// One piece of long work (building the kernel library, loading it, fitting) run on the thread
// pool, so that every window stays responsive. The work gets only what it was given and returns
// its result by value; the result reaches its receiver on the user-interface thread, after the
// work has returned. Progress reaches the window by a queued signal; a cancel is an atomic flag
// that the work reads at its next safe point (the work decides what "stop" leaves behind).
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

// What the work may touch of its job while it runs: both are safe from any thread.
class JobControl {
 public:
  virtual ~JobControl() = default;
  // `done` of `total` units, `secondsLeft` negative when unknown.
  virtual void reportProgress(int done, int total, double secondsLeft) = 0;
  virtual const std::atomic<bool>& cancelFlag() const = 0;
};

class BackgroundJob : public QObject, public JobControl {
  Q_OBJECT
 public:
  explicit BackgroundJob(QObject* parent = nullptr);
  // Cancels the work and waits for its end (a window being destroyed must not leave it running);
  // a result not yet handed over is dropped.
  ~BackgroundJob() override;

  // Runs `work(JobControl&)` on the pool unless a work is running (then false, nothing starts).
  // Its return value is handed to `done` on this object's thread, then `finished` is emitted.
  template <typename Work, typename Done>
  bool start(Work work, Done done);

  bool running() const { return running_; }
  void cancel() { cancel_ = true; }
  const std::atomic<bool>& cancelFlag() const override { return cancel_; }
  bool cancelRequested() const { return cancel_.load(); }
  // Blocks until the running work has returned (its result is still handed over queued).
  void wait() { future_.waitForFinished(); }

  void reportProgress(int done, int total, double secondsLeft) override {
    emit progress(done, total, secondsLeft);
  }

 signals:
  void progress(int done, int total, double secondsLeft);
  // The work has returned and its result has been handed over (user-interface thread).
  void finished();

 private:
  QFuture<void> future_ = QtFuture::makeReadyFuture();  // the last work started (none: ready)
  std::atomic<bool> cancel_{false};
  bool running_ = false;
};

template <typename Work, typename Done>
bool BackgroundJob::start(Work work, Done done) {
  using Result = std::invoke_result_t<Work&, JobControl&>;
  if (running_) return false;
  wait();
  cancel_ = false;
  running_ = true;
  auto* watcher = new QFutureWatcher<Result>(this);
  connect(watcher, &QFutureWatcherBase::finished, this,
          [this, watcher, done = std::move(done)]() mutable {
            running_ = false;
            // The work has returned; taking its result leaves its future without a state to
            // wait on, so the job forgets it first.
            future_ = QtFuture::makeReadyFuture();
            watcher->deleteLater();
            done(watcher->future().takeResult());
            emit finished();
          });
  QFuture<Result> future =
      QtConcurrent::run([this, work = std::move(work)]() mutable -> Result { return work(*this); });
  future_ = QFuture<void>(future);
  watcher->setFuture(future);
  return true;
}
