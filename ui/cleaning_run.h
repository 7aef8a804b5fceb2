// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "cleaning/clean_pass.h"

// One cleaning on a thread of its own, so the window stays responsive while a large drawing is
// read. The pass fills a list this object owns; the window's list is left alone until the caller
// takes the new one, so a cancelled or failed run changes nothing on screen. Every signal is
// emitted on the thread that owns this object, never on the worker.
class CleaningRun : public QObject {
    Q_OBJECT
  public:
    explicit CleaningRun(QObject* parent = nullptr);
    // Cancels a run still going and waits for it; its result is dropped unseen.
    ~CleaningRun() override;

    // Starts a cleaning; false (and nothing happens) while one is running.
    bool start(const tidex::CleanOptions& options, const std::string& inputPath,
               const std::string& outputPath);
    // The window reads only regular files: a pipe that nobody writes to would hold the run, and
    // with it the window's close, for good. Off for a caller that feeds a drawing through a pipe
    // on purpose (a test holding a cleaning open); a run started later sees the change.
    void setRegularFilesOnly(bool on) { regularFilesOnly_ = on; }

    // From start() until finished() has been emitted.
    bool isRunning() const { return running_; }
    // Asks the pass to stop at its next block of input; it then fails with Cancelled.
    void cancel() { cancel_.store(true, std::memory_order_relaxed); }
    // Blocks until the pass has ended, then emits finished() before returning.
    void wait();

    // What the last finished run did, and the lines it kept (moved out, once).
    const tidex::CleanResult& result() const { return result_; }
    tidex::DataList takeList() { return std::move(list_); }

  signals:
    // How far the input has been read; size is 0 when it is not known (a pipe).
    void progressed(quint64 read, quint64 size);
    void finished();

  private:
    void complete(std::uint64_t run);

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    bool regularFilesOnly_ = true;
    // Numbers the runs, so a late message of an earlier run is recognised and dropped.
    std::uint64_t run_ = 0;
    tidex::CleanResult result_;
    tidex::DataList list_;
};
