// How Qt's timers and clocks behave under libfaketime: runs a 250 ms and a 1000 ms timer
// for a stated number of real seconds (read past libfaketime with a raw system call) and
// prints the ticks per real second, what QElapsedTimer and QDateTime say has passed, and
// the processor time used.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

double realSeconds()
{
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double runFor = argc > 1 ? std::atof(argv[1]) : 10.0;
    int quarter = 0, whole = 0;
    QTimer quarterTimer, wholeTimer;
    QObject::connect(&quarterTimer, &QTimer::timeout, [&] { ++quarter; });
    QObject::connect(&wholeTimer, &QTimer::timeout, [&] { ++whole; });
    quarterTimer.start(250);
    wholeTimer.start(1000);
    const double realStart = realSeconds(), cpuStart = cpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    const QDateTime wallStart = QDateTime::currentDateTimeUtc();
    // The real time is waited for on a thread of its own, with a raw system call that
    // libfaketime does not see: a timer of the event loop would run on the faked clock.
    std::thread stopper([&] {
        const timespec wait{time_t(runFor), long((runFor - double(time_t(runFor))) * 1e9)};
        syscall(SYS_nanosleep, &wait, nullptr);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    stopper.join();
    const double real = realSeconds() - realStart;
    std::printf("real_s=%.2f ticks250_per_real_s=%.2f ticks1000_per_real_s=%.2f "
                "elapsedtimer_s=%.2f datetime_s=%.2f cpu_s=%.3f cpu_percent=%.1f\n",
                real, quarter / real, whole / real, double(elapsed.elapsed()) / 1000.0,
                double(wallStart.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0,
                cpuSeconds() - cpuStart, 100.0 * (cpuSeconds() - cpuStart) / real);
    return 0;
}
