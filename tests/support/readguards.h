#pragma once

// Guards for tests that give a reader files that are no files it should read whole: a
// pipe (a reader held in its open waits for a writer that never comes) and a device or
// huge file (a reader that takes it whole takes the machine's memory). A fault then fails
// the test instead of hanging it or the machine.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace lbtest {

// A refusal comes at once; a reader held by a pipe never ends.
constexpr int PipeDeadlineMs = 30000;

// A reader held in the open of a pipe is let go when the deadline passes (a writer
// opens the pipe and closes it again), so that a fault fails the test instead of
// hanging it; finish() tells whether that was needed.
class PipeRelease {
public:
    explicit PipeRelease(const QString& pipe) : pipe_(QFile::encodeName(pipe))
    {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (woken_.wait_for(lock, std::chrono::milliseconds(PipeDeadlineMs), [this] { return done_; }))
                return;
            const int fd = ::open(pipe_.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                released_ = true;
                ::close(fd);
            }
        });
    }
    ~PipeRelease() { finish(); }

    bool finish()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return released_;
    }

private:
    QByteArray pipe_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    bool released_ = false;
    std::thread thread_;
};

inline long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline long residentMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// A reader that takes a device that never ends whole would take the machine's memory
// with it: past the ceiling the test program ends at once, as a failure.
class MemoryCeiling {
public:
    explicit MemoryCeiling(long growthKiB) : ceiling_(residentMemoryKiB() + growthKiB)
    {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!woken_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }))
                if (residentMemoryKiB() > ceiling_) {
                    std::fprintf(stderr, "FAILED: the read took more than %ld KiB: the whole file was read\n", ceiling_);
                    std::_Exit(1);
                }
        });
    }
    ~MemoryCeiling()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }

private:
    long ceiling_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace lbtest
