// lbsim: the Lubeline remote server played on loopback (see --help).

#include "client/core/error.h"
#include "tools/lbsim/options.h"
#include "tools/lbsim/player.h"
#include "tools/lbsim/schedule.h"
#include "tools/lbsim/server.h"
#include "tools/lbsim/site.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the signal handler at [1], read by the event loop's notifier at [0].
int signalPipe[2] = {-1, -1};

// Only writes one byte, leaving the quit to the event loop; a failed write is ignored.
extern "C" void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the program stops as cleanly as it runs.
void quitOnStopSignals(QCoreApplication& app)
{
    // If the pair cannot be made, no handlers are installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    // Owned by app; its lambda logs "stop" and quits the event loop.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        lbsim::logLine(QStringLiteral("stop"));
        app.quit();
    });
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
}

int fail(const QString& text, int code)
{
    std::fprintf(stderr, "lbsim: %s\n", qPrintable(text));
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lbsim"));

    lbsim::Options options;
    QString error;
    // Help exits with 0 and bad options with 2; every later failure exits with 1.
    switch (lbsim::parseOptions(QCoreApplication::arguments(), &options, &error)) {
    case lbsim::ParseResult::Help:
        std::fputs(qPrintable(lbsim::helpText()), stdout);
        return 0;
    case lbsim::ParseResult::Error:
        return fail(error + QStringLiteral(" (lbsim --help explains the options)"), 2);
    case lbsim::ParseResult::Run:
        break;
    }

    lbsim::Site site;
    try {
        // With no site file, the built-in site is loaded.
        if (options.sitePath.isEmpty()) {
            site.loadJson(lbsim::Site::builtInJson());
        } else {
            QFile file(options.sitePath);
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("cannot read the site %1: %2").arg(options.sitePath, file.errorString()), 1);
            site.loadJson(file.readAll());
        }
        // A negative usePin leaves the site's own setting.
        if (options.usePin >= 0)
            site.setUsePin(options.usePin == 1);
        site.addGeneratedUsers(options.bigUsers);
    } catch (const lb::Error& e) {
        return fail(e.text(), 1);
    }

    lbsim::Schedule schedule;
    if (!options.schedulePath.isEmpty()) {
        QFile file(options.schedulePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the schedule %1: %2").arg(options.schedulePath, file.errorString()), 1);
        schedule = lbsim::readSchedule(file.readAll(), options.schedulePath);
        // The schedule is checked against the site only once it has parsed without error.
        if (schedule.error.isEmpty())
            schedule.error = lbsim::scheduleSiteError(schedule, options.schedulePath, site);
        if (!schedule.error.isEmpty())
            return fail(schedule.error, 1);
    }

    // Before the server says it listens: whoever waits for that line may stop it at once,
    // and the signal must then end the event loop, not the process.
    quitOnStopSignals(app);
    lbsim::Simulator simulator(options, site);
    // The truth file, when given, is opened before the server starts.
    if (!options.truthPath.isEmpty() && !simulator.truth().open(options.truthPath, &error))
        return fail(error, 1);
    if (!simulator.start(&error))
        return fail(error, 1);
    lbsim::logLine(site.summary());
    lbsim::SchedulePlayer player(simulator, schedule.events);
    // The player runs only when a schedule file was given; otherwise the schedule stays empty.
    if (!options.schedulePath.isEmpty())
        player.start();
    // Runs until a stop signal, or anything else, quits the event loop.
    return app.exec();
}
