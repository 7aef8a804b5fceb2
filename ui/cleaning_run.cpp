// SPDX-License-Identifier: MIT
#include "ui/cleaning_run.h"

CleaningRun::CleaningRun(QObject* parent) : QObject(parent) {}

CleaningRun::~CleaningRun() {
    cancel();
    if (worker_.joinable()) worker_.join();
}

bool CleaningRun::start(const tidex::CleanOptions& options, const std::string& inputPath,
                        const std::string& outputPath) {
    if (running_) return false;
    running_ = true;
    cancel_.store(false, std::memory_order_relaxed);
    const std::uint64_t run = ++run_;
    list_ = tidex::DataList();
    // The worker touches result_ and list_ only until it posts its end; this thread reads them
    // only after joining it.
    tidex::CleanOptions passOptions = options;
    passOptions.regularInputOnly = regularFilesOnly_;
    worker_ = std::thread([this, run, options = std::move(passOptions), inputPath, outputPath] {
        tidex::CleanHooks hooks;
        hooks.cancel = &cancel_;
        hooks.progress = [this, run](std::uint64_t read, std::uint64_t size) {
            QMetaObject::invokeMethod(
                this,
                [this, run, read, size] {
                    if (run == run_ && running_) emit progressed(read, size);
                },
                Qt::QueuedConnection);
        };
        result_ = tidex::runPass(options, inputPath, outputPath, &list_, hooks);
        QMetaObject::invokeMethod(
            this, [this, run] { complete(run); }, Qt::QueuedConnection);
    });
    return true;
}

void CleaningRun::wait() {
    complete(run_);
}

// Reached twice for a run that was waited for: from wait() and from the worker's posted end.
void CleaningRun::complete(std::uint64_t run) {
    if (run != run_ || !running_) return;
    if (worker_.joinable()) worker_.join();
    running_ = false;
    emit finished();
}
