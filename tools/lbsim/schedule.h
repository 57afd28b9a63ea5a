#pragma once

// A schedule for the simulator: timed events that make one run play a working week
// (another workstation's fills, the server going away, the network dropping). Read as a
// pure function, so every wrong line can be named before the server listens.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace lbsim {

class Site;

enum class EventKind {
    OtherFill,  // a fill of a workstation that is not connected
    Down,       // the server goes away and comes back
    Cut,        // the network drops the connections
};

enum class CutPoint {
    Fill,    // every connection at once, whatever it is doing
    Packet,  // the next data packet to a client, after its first half
};

struct ScheduleEvent {
    int line = 0;        // in the schedule file, counted from 1
    qint64 atMs = 0;     // since the simulator started
    EventKind kind = EventKind::OtherFill;
    int reel = 0;        // other-fill
    double qty = 0;      // other-fill
    QString job;         // other-fill, the first job prompt
    QString grade;       // other-fill; empty: the reel's tank
    qint64 forMs = 0;    // down: how long; cut: how long new connections are refused
    CutPoint cutPoint = CutPoint::Fill;
    QString text;        // the line as written, without its comment
};

// "[Nd]HH:MM:SS[.fff]" in milliseconds; nothing when the text is not of that form.
std::optional<qint64> parseScheduleTime(const QString& text);
// The same form written back, days and fraction only when they are there.
QString formatScheduleTime(qint64 ms);

// Values written with %XX escapes (a blank is %20) read back; nothing for a '%' that is
// not followed by two hex digits.
std::optional<QString> percentDecoded(const QString& text);
// Blanks, control characters, '%' and '=' as %XX (of their UTF-8 bytes), so that a value
// is one word of a "name=value" line.
QString percentEncoded(const QString& text);

struct Schedule {
    QList<ScheduleEvent> events;  // by time; lines of the same time in file order
    QString error;                // "FILE:LINE: what is wrong"; empty when read
};

// Reads a schedule's text; `fileName` only names it in the error.
Schedule readSchedule(const QByteArray& text, const QString& fileName);

// "FILE:LINE: what is wrong" for the first event the site cannot play (a reel not in
// its outlet map); empty when it can play them all.
QString scheduleSiteError(const Schedule& schedule, const QString& fileName, const Site& site);

}  // namespace lbsim
