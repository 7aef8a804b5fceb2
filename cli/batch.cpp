// SPDX-License-Identifier: MIT
#include "cli/batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cleaning/clean_options.h"
#include "cli/progress_line.h"

namespace tidex::cli {
namespace {

struct Slot {
    std::atomic<std::uint64_t> read{0};  // written by the pass's thread, summed by the printer
    std::uint64_t size = 0;              // the input's size, 0 when unknown
    int earlier = -1;                    // the last earlier task with the same output
    // Guarded by the run's mutex:
    bool done = false;
    bool clean = false;
    bool outputMade = false;    // this task, or an earlier one with its output, created it
    std::string line;           // the result line or the message
    bool lineToStderr = false;  // the result went to standard output: its line goes out of the way
    std::string notes;          // hints after a clean result, for standard error
};

std::uint64_t sizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

class Run {
  public:
    Run(const std::vector<Task>& tasks, const CleanOptions& options)
        : tasks_(tasks), options_(options), slots_(new Slot[tasks.size()]) {
        std::map<std::string, int> lastWith;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            slots_[i].size = sizeOf(tasks[i].input);
            total_ += slots_[i].size;
            auto [at, fresh] = lastWith.try_emplace(tasks[i].output, static_cast<int>(i));
            if (!fresh) {
                slots_[i].earlier = at->second;
                at->second = static_cast<int>(i);
            }
        }
    }

    std::uint64_t totalSize() const { return total_; }

    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= tasks_.size()) return;
            cleanOne(i);
        }
    }

    // Prints every task's line in task order as soon as it and all before it are done; redraws
    // the progress line in between.
    BatchResult print(ProgressLine* progress) {
        BatchResult result;
        std::unique_lock lock(mutex_);
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            while (!slots_[i].done) {
                if (progress == nullptr) {
                    changed_.wait(lock);
                    continue;
                }
                changed_.wait_for(lock, std::chrono::milliseconds(100));
                drawProgress(*progress);
            }
            if (progress != nullptr) progress->clear();
            Slot& slot = slots_[i];
            result.allClean = result.allClean && slot.clean;
            if (slot.clean && slot.lineToStderr) {
                std::fputs(slot.line.c_str(), stderr);
                std::fputs(slot.notes.c_str(), stderr);
                std::fflush(stderr);
            } else if (slot.clean) {
                if ((std::fputs(slot.line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) &&
                    result.stdoutError == 0)
                    result.stdoutError = errno != 0 ? errno : EIO;
                if (!slot.notes.empty()) {
                    std::fputs(slot.notes.c_str(), stderr);
                    std::fflush(stderr);
                }
            } else {
                std::fputs(slot.line.c_str(), stderr);
                std::fflush(stderr);
            }
            if (progress != nullptr && i + 1 < tasks_.size()) drawProgress(*progress);
        }
        if (progress != nullptr) progress->clear();
        return result;
    }

  private:
    void cleanOne(std::size_t i) {
        Slot& slot = slots_[i];
        const Task& task = tasks_[i];
        bool madeBefore = false;
        if (slot.earlier >= 0) {
            // Tasks are taken in order, so the earlier one is running or done: no deadlock.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return slots_[slot.earlier].done; });
            madeBefore = slots_[slot.earlier].outputMade;
        }
        bool clean = false;
        bool toStderr = false;
        bool made = madeBefore;
        std::string line;
        std::string notes;
        // "-" is standard input or output.
        const StandardStreams streams{.input = task.input == "-", .output = task.output == "-"};
        if (madeBefore) {
            line = "tidex-clean: " +
                   Status::error(Status::Kind::OpenOutput, task.input,
                                 "will not overwrite just-created " + shownFileName(task.output))
                       .toString() +
                   "\n";
        } else if (!task.inPlace && outputIsInput(task.input, task.output, streams)) {
            // The drawing would be replaced by its ENTITIES alone; only a user who says so wants that.
            line = "tidex-clean: " +
                   Status::error(Status::Kind::OpenOutput, task.input,
                                 "is also the output; give --in-place to replace it with its cleaned version")
                       .toString() +
                   "\n";
        } else {
            CleanHooks hooks;
            hooks.progress = [&slot](std::uint64_t read, std::uint64_t) {
                slot.read.store(read, std::memory_order_relaxed);
            };
            const CleanResult r = runPass(options_, task.input, task.output, nullptr, hooks, streams);
            clean = r.status.ok();
            made = made || r.outputReplaced;
            line = clean ? task.label + std::to_string(r.faces) + (r.faces == 1 ? " face\n" : " faces\n")
                         : "tidex-clean: " + r.status.toString() + "\n";
            if (clean)
                for (const std::string& note :
                     noteLines(r.notes, streams.input ? kStandardInputName : task.input, "--super-clean"))
                    notes += "tidex-clean: " + note + "\n";
            // What went out cannot be taken back; a failed write there already says so.
            if (!clean && streams.output && r.started && r.status.kind() != Status::Kind::WriteOutput)
                line +=
                    std::string("tidex-clean: ") + kStandardOutputName + ": the output may be incomplete\n";
            toStderr = streams.output;
        }
        {
            std::lock_guard lock(mutex_);
            slot.done = true;
            slot.clean = clean;
            slot.outputMade = made;
            slot.line = std::move(line);
            slot.lineToStderr = toStderr;
            slot.notes = std::move(notes);
        }
        changed_.notify_all();
    }

    // Called with the mutex held.
    void drawProgress(ProgressLine& progress) {
        std::uint64_t read = 0;
        std::size_t done = 0;
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            const Slot& slot = slots_[i];
            if (slot.done) {
                ++done;
                read += slot.size != 0 ? slot.size : slot.read.load(std::memory_order_relaxed);
            } else {
                read += slot.read.load(std::memory_order_relaxed);
            }
        }
        progress.update(read, total_, done, tasks_.size());
    }

    const std::vector<Task>& tasks_;
    const CleanOptions& options_;
    std::unique_ptr<Slot[]> slots_;
    std::uint64_t total_ = 0;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace

unsigned processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

BatchResult runBatch(const std::vector<Task>& tasks, const CleanOptions& options, unsigned jobs,
                     Progress progress) {
    Run run(tasks, options);
    const bool showProgress =
        progress == Progress::On ||
        (progress == Progress::Auto && ::isatty(STDERR_FILENO) && run.totalSize() > kAutoProgressBytes);
    ProgressLine line(stderr);

    if (jobs < 1) jobs = 1;
    if (jobs > tasks.size()) jobs = static_cast<unsigned>(tasks.size());
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    // The system may give fewer threads than asked for; the ones it gives share the work.
    try {
        for (unsigned j = 0; j < jobs; ++j) workers.emplace_back([&run] { run.work(); });
    } catch (const std::system_error&) {
        if (workers.empty()) run.work();
    }
    BatchResult result = run.print(showProgress ? &line : nullptr);
    for (std::thread& worker : workers) worker.join();
    return result;
}

}  // namespace tidex::cli
