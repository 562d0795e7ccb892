/*
 * Destroying the job sets the cancel flag, then waits until running work returns.
 */
#include "background_job.h"

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
  cancel_ = true;
  wait();
}
