/*
 * Plays a schedule against the Simulator by polling the wall clock rather than trusting timer
 * delays. start files each event in an ordered map under a key of time, a return-or-event flag and
 * an insertion counter. tick runs every step whose time has passed, in key order, then re-arms a
 * single-shot timer for at most ClockCheckMs ahead. play hands each event to the Simulator and may
 * queue a later return step. comeBack, relistenFor_ and packetCutsWaiting_ keep the player ticking
 * until a failed relisten succeeds and every packet cut has happened.
 */
#include "tools/lbsim/player.h"

#include "tools/lbsim/server.h"

#include <QDateTime>
#include <algorithm>

namespace lbsim {

namespace {

// However far away the next event is, the clock is read this often: a harness may move
// it on at any moment, and timers do not notice.
constexpr qint64 ClockCheckMs = 100;

}  // namespace

SchedulePlayer::SchedulePlayer(Simulator& simulator, QList<ScheduleEvent> events, QObject* parent)
    : QObject(parent), simulator_(simulator), events_(std::move(events))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SchedulePlayer::tick);
}

void SchedulePlayer::start()
{
    startMs_ = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype i = 0; i < events_.size(); ++i)
        steps_[{events_[i].atMs, 1, nextOrder_++}] = {i, false};
    // Ticking at once plays every event due at 00:00:00 before the first timer wait.
    tick();
}

qint64 SchedulePlayer::now() const
{
    return QDateTime::currentMSecsSinceEpoch() - startMs_;
}

void SchedulePlayer::tick()
{
    // A return whose listen failed is retried on every tick; ticks keep coming at least every
    // ClockCheckMs while relistenFor_ is set.
    if (relistenFor_ >= 0) {
        QString done;
        if (simulator_.relisten(&done)) {
            log(relistenFor_, QStringLiteral("up, ") + done);
            relistenFor_ = -1;
        }
    }
    // now() is read on every pass, so a step queued by play during this loop, such as a down's
    // return whose time has also passed, runs in the same tick.
    while (!steps_.empty() && std::get<0>(steps_.begin()->first) <= now()) {
        const Step step = steps_.begin()->second;
        steps_.erase(steps_.begin());
        if (step.back)
            comeBack(step.event);
        else
            play(step.event);
    }
    if (steps_.empty() && packetCutsWaiting_ == 0 && relistenFor_ < 0) {
        timer_.stop();
        if (!doneLogged_)
            logLine(QStringLiteral("schedule done"));
        doneLogged_ = true;
        return;
    }
    qint64 wait = ClockCheckMs;
    if (!steps_.empty())
        wait = std::clamp<qint64>(std::get<0>(steps_.begin()->first) - now(), 0, ClockCheckMs);
    timer_.start(int(wait));
}

void SchedulePlayer::play(qsizetype i)
{
    const ScheduleEvent& event = events_[i];
    switch (event.kind) {
    case EventKind::OtherFill:
        log(i, simulator_.otherFill(event));
        return;
    case EventKind::Down:
        log(i, simulator_.down());
        // The return is timed from the event's scheduled time, not from now(), so a clock that
        // jumped past both plays the down and its return in one tick.
        steps_[{event.atMs + event.forMs, 0, nextOrder_++}] = {i, true};
        return;
    case EventKind::Cut:
        if (event.cutPoint == CutPoint::Fill) {
            log(i, simulator_.cutConnections());
            if (event.forMs > 0)
                awayUntil(i, event.atMs + event.forMs);
            return;
        }
        // Counted so that tick does not declare the schedule done while the cut still waits for a
        // packet.
        ++packetCutsWaiting_;
        log(i, QStringLiteral("waiting for the next data packet"));
        simulator_.cutNextPacket([this, i](const QString& what) {
            --packetCutsWaiting_;
            log(i, what);
            // The network stays away from the moment it dropped.
            if (events_[i].forMs > 0)
                awayUntil(i, now() + events_[i].forMs);
            // Whatever it changed is seen at once, the end of the schedule too.
            QTimer::singleShot(0, this, &SchedulePlayer::tick);
        });
        return;
    }
}

void SchedulePlayer::awayUntil(qsizetype i, qint64 atMs)
{
    simulator_.refuseConnections();
    log(i, QStringLiteral("new connections refused for %1").arg(formatScheduleTime(events_[i].forMs)));
    steps_[{atMs, 0, nextOrder_++}] = {i, true};
}

void SchedulePlayer::comeBack(qsizetype i)
{
    QString done;
    if (simulator_.back(events_[i].kind, &done)) {
        log(i, QStringLiteral("up, ") + done);
        return;
    }
    log(i, QStringLiteral("cannot come up yet, trying again: ") + done);
    // Only one pending relisten is remembered; tick retries it until Simulator::relisten reports
    // success.
    relistenFor_ = i;
}

void SchedulePlayer::log(qsizetype i, const QString& text) const
{
    logLine(QStringLiteral("schedule %1: %2: %3").arg(events_[i].line).arg(events_[i].text, text));
}

}  // namespace lbsim
