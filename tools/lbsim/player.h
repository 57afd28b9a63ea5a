#pragma once

// Plays a schedule on the simulator by the wall clock (UTC), so a clock moved on by a
// harness moves the schedule with it: every event whose time has passed happens at
// once, in order, however far the clock jumped.

#include "tools/lbsim/schedule.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <tuple>

namespace lbsim {

class Simulator;

class SchedulePlayer : public QObject {
    Q_OBJECT
public:
    SchedulePlayer(Simulator& simulator, QList<ScheduleEvent> events, QObject* parent = nullptr);

    // The schedule's time starts now.
    void start();

private:
    // What happens at a moment: an event of the schedule, or the end of the time it
    // keeps the server away.
    struct Step {
        qsizetype event;  // index into events_
        bool back;        // the end of the event's time away
    };
    // Ends of time away come before events of the same moment: a server back at T takes
    // the fill another workstation starts at T.
    using Key = std::tuple<qint64, int, qint64>;  // time, 0 for a return and 1 for an event, order

    qint64 now() const;
    void tick();
    void play(qsizetype event);
    void comeBack(qsizetype event);
    void awayUntil(qsizetype event, qint64 atMs);
    void log(qsizetype event, const QString& text) const;

    Simulator& simulator_;
    QList<ScheduleEvent> events_;
    std::map<Key, Step> steps_;
    qint64 nextOrder_ = 0;
    qint64 startMs_ = 0;
    int packetCutsWaiting_ = 0;
    qsizetype relistenFor_ = -1;  // the event whose return could not listen; tried again
    bool doneLogged_ = false;
    QTimer timer_;
};

}  // namespace lbsim
