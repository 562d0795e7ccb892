#pragma once
// What the tuning window says about its kernel library beside the state itself: where the file
// lives, how large it is and what a build costs, a stale partial file beside a good library,
// a failure without the folder the location line already names, a text fitted into its label,
// and a time left that does not jump when a cancelled build resumes.
#include <QString>

#include "tuning/kernel_library.h"

class QLabel;

namespace library_status {

// "場所: /folder/beam_kernels.lib" for the one-line label, elided in the middle to `width`
// pixels of `label`'s font (the full path goes into the label's tip).
void showLocation(QLabel& label, const QString& file);

// "48.0 MB・作成に 約 2 分（2 スレッド）": the file's size (negative: no file) and the estimated
// build time of `plan` on `threads` threads from the engine's measured time per history.
QString sizeAndCost(qint64 bytes, const tuning::LibraryPlan& plan, int threads);

// The estimated single-thread build time of `plan` [s].
double buildSeconds(const tuning::LibraryPlan& plan);

// The note for a partial file left beside a library that loaded.
QString stalePartialNote();

// The text of a library that cannot be used: why, then the failure with the folder's path cut
// (the location line names it).
QString unusableText(const QString& failure, const QString& folder);

// "完了 120 / 400 ビン（30 %）" of a cancelled build, for the status after it.
QString doneSoFar(int done, int total);

// Sets `text` into the word-wrapped `label`, with the font made smaller (down to `minimumPoints`)
// until it fits the label's box; a path may break after its separators. The text is also the
// label's tip. Returns whether it fits.
bool fitText(QLabel& label, const QString& text, double points, double minimumPoints = 6.5);

// Whether `text` fits the word-wrapped label's box in the label's present font.
bool fits(const QLabel& label, const QString& text);

// Seconds of the steady clock.
double steadySeconds();

// The time left shown while a build runs: it follows the build's own estimates at a damped pace
// (each report moves it at most a third of the way, and never by more than half or double), and
// a build resumed after a cancel starts from the time left when it stopped, not from nothing:
// the first bins after a resume are partly done already and would make the build's estimate
// drop and climb again.
class TimeLeft {
 public:
  void start(double now);  // a build starts or resumes; `now` in seconds of any steady clock
  void report(double now, double estimate);  // the build's estimate [s]; negative: none yet
  void stop(double now);                     // cancelled: the value is kept for a resume
  void reset() { *this = TimeLeft(); }       // completed or failed: forgotten
  double shown(double now) const;            // [s]; negative: not known yet

 private:
  double value_ = -1.0;  // at `at_`
  double at_ = 0.0;
  bool running_ = false;
};

}  // namespace library_status
