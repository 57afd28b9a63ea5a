#pragma once

// A small world around the client's fill book and the queue page's rules: three queue
// entries on reels 1 to 3, a model server that says what really happens on the reels
// (this client's fills and another workstation's on reel 2), and the operator's moves.
// Every event is a plain function of the world, so that worlds can be copied, compared
// and explored; after each one the fill invariants are checked against the server.
//
// The server behaves as the client assumes: a reel flows one fill at a time; every fill
// request gets one start or refusal report, on the connection it came on; a fill that
// ends sends its dispense record and its end-of-fill report (in either order, perhaps
// after a reel report) to every connected workstation before the reel starts another;
// a cancel stops this client's fill on the reel at once and refuses its unanswered
// request there.

#include "client/core/connection/protocol.h"
#include "client/core/fills/fillbook.h"
#include "client/core/fills/fillreports.h"
#include "client/dispensing/queuerules.h"

#include <QByteArray>
#include <algorithm>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lbtest::fills {

constexpr int Reels = 3;
constexpr int SharedReel = 2;  // another workstation fills there too
constexpr int MaxRows = 3;  // Copy adds one after a Remove
constexpr size_t MaxOutbox = 2;  // reports on their way before the server ends another fill
constexpr int Other = -1;      // a fill of the other workstation

struct Row {
    lb::RecordId entry = 0;
    int reel = 0;
    int version = 0;  // changed by Edit
};

struct Message {
    enum Kind { Answer, EndOfFill, Dispense, ReelReport } kind = Answer;
    bool started = false;
    int reel = 0;
    int owner = 0;  // the fill it is truly about: this client's fill id, or Other
};

struct Pending {
    int fill = 0;
    int reel = 0;
    bool cancelled = false;  // Stop came before its answer: it is refused
    bool orphan = false;     // its connection closed: the answer goes nowhere
};

// What an event shows of the client's behaviour, checked against the server's truth.
struct Outcome {
    bool happened = false;
    std::vector<std::string> faults;
    // For a dispense record delivered: the fill the client journals it with (0: "not
    // started here"); for the replay against the real data module.
    std::optional<int> journalledWith;
    std::optional<lb::FillRecord> journalledRecord;
    std::optional<int> deliveredReel;
};

struct World {
    lb::FillBook book;
    std::vector<Row> rows;
    lb::RecordId nextEntry = 1;
    int operatorIndex = 0;  // who is logged in
    int batch = 0;          // which batch file was opened last
    bool connected = true;
    std::array<int, Reels + 1> flowing{};  // per reel: 0, this client's fill id, or Other
    std::vector<Pending> pending;          // this client's requests the server has not answered
    std::vector<Message> outbox;           // reports on their way to this client
    std::vector<lb::FillRecord> started;   // this client's requests as started, by fill id - 1
    quint32 clock = 1000;

    static World initial();
    std::string key() const;  // equal for worlds that differ only in the names of ids
};

struct Event {
    enum Kind {
        Start, Stop, Remove, Edit, Copy, Open, Sort, OperatorChange,
        Answer, End, OtherStart, Deliver, Lose, Drop, Reconnect,
    } kind = Start;
    int arg = 0;      // the row, the pending request or the reel
    int variant = 0;  // Answer: 0 start, 1 refuse; End and Stop: the order of the reports
    std::string name() const;
};

// Names of the operators and batch files, and an entry's grade.
inline QString operatorName(int index)
{
    return index == 0 ? QStringLiteral("Ann Fitter") : QStringLiteral("Bob Greaser");
}

inline QString batchName(int index)
{
    return index == 0 ? QStringLiteral("morning.xml") : QStringLiteral("evening.xml");
}

inline QString gradeOf(const Row& row)
{
    static const std::array<QString, 2 * (Reels + 1)> grades = [] {
        std::array<QString, 2 * (Reels + 1)> all;
        for (int reel = 0; reel <= Reels; ++reel)
            for (int version = 0; version < 2; ++version)
                all[static_cast<size_t>(2 * reel + version)] = QStringLiteral("Oil %1.%2").arg(reel).arg(version);
        return all;
    }();
    return grades[static_cast<size_t>(2 * row.reel + row.version)];
}

inline lb::FillRecord recordOf(const World& w, const Row& row)
{
    lb::FillRecord r;
    r.operatorName = operatorName(w.operatorIndex);
    r.batchFile = batchName(w.batch);
    r.grade = gradeOf(row);
    r.quantity = row.reel + row.version / 10.0;
    r.prompts = {row.version == 0 ? QStringLiteral("Job 0") : QStringLiteral("Job 1"), {}, {}, {}};
    return r;
}

inline QByteArray wireText(const Message& m)
{
    switch (m.kind) {
    case Message::Answer: return m.started ? "80  Fill started" : "82  Reel busy";
    case Message::EndOfFill: return "81  Fill complete";
    case Message::Dispense: return "92REEL=" + QByteArray::number(m.reel) + ",QTY=1.50";
    case Message::ReelReport: return "91Reel released:" + QByteArray::number(m.reel);
    }
    return {};
}

inline World World::initial()
{
    World w;
    for (int reel = 1; reel <= Reels; ++reel)
        w.rows.push_back({w.nextEntry++, reel, 0});
    return w;
}

inline std::string World::key() const
{
    // Ids are renamed in the order they first appear, and the rows are taken in the order
    // of their reels, so that worlds reached along different paths (or sorted otherwise)
    // compare equal. Who is logged in, the batch file and the records the fills were
    // started with change no rule of the fills: they are checked on every event, and
    // left out here.
    // Small ids only: a world of a bounded exploration names few fills and entries.
    std::array<int, 64> fillNames{};
    std::array<int, 64> entryNames{};
    int fills = 0;
    int entries = 0;
    auto fillName = [&](int id) {
        if (id <= 0)
            return id;
        int& name = fillNames[static_cast<size_t>(id) % fillNames.size()];
        return name ? name : (name = ++fills);
    };
    auto entryName = [&](lb::RecordId id) {
        int& name = entryNames[static_cast<size_t>(id) % entryNames.size()];
        return name ? name : (name = ++entries);
    };
    std::string k;
    k.reserve(160);
    auto put = [&k](int v) {
        k += static_cast<char>('0' + v + 2);
    };
    put(connected);
    put(book.answersTrusted());
    k += 'F';
    for (const lb::Fill& f : book.fills()) {
        put(fillName(f.id));
        put(f.reel);
        put(entryName(f.entry));
        put(static_cast<int>(f.state));
        put(f.owesAnswer);
        put(f.mayStillStart);
        put(f.answered);
        put(f.started);
        put(f.journalled);
    }
    k += 'R';
    std::vector<std::pair<int, int>> rowKeys;
    for (const Row& r : rows)
        rowKeys.push_back({r.reel, entryNames[static_cast<size_t>(r.entry) % entryNames.size()]});
    std::sort(rowKeys.begin(), rowKeys.end());
    for (const auto& [reel, entry] : rowKeys) {
        put(reel);
        put(entry);
    }
    k += 'S';
    for (int reel = 1; reel <= Reels; ++reel)
        put(fillName(flowing[static_cast<size_t>(reel)]));
    k += 'P';
    for (const Pending& p : pending) {
        put(fillName(p.fill));
        put(p.reel);
        put(p.cancelled);
        put(p.orphan);
    }
    k += 'O';
    for (const Message& m : outbox) {
        put(m.kind);
        put(m.started);
        put(m.reel);
        put(fillName(m.owner));
    }
    return k;
}

inline std::string Event::name() const
{
    static const char* const names[] = {"Start", "Stop", "Remove", "Edit", "Copy", "Open", "Sort", "OperatorChange",
                                        "Answer", "End", "OtherStart", "Deliver", "Lose", "Drop", "Reconnect"};
    return std::string(names[kind]) + "(" + std::to_string(arg) + "," + std::to_string(variant) + ")";
}

inline std::vector<Event> candidateEvents(const World& w)
{
    std::vector<Event> events;
    const int rows = static_cast<int>(w.rows.size());
    for (int row = 0; row < rows; ++row) {
        events.push_back({Event::Start, row, 0});
        events.push_back({Event::Stop, row, 0});
        events.push_back({Event::Remove, row, 0});
        events.push_back({Event::Edit, row, 0});
        events.push_back({Event::Copy, row, 0});
    }
    events.push_back({Event::Open, 0, 0});
    events.push_back({Event::Sort, 0, 0});
    events.push_back({Event::OperatorChange, 0, 0});
    for (int p = 0; p < static_cast<int>(w.pending.size()); ++p) {
        events.push_back({Event::Answer, p, 0});
        events.push_back({Event::Answer, p, 1});
    }
    for (int reel = 1; reel <= Reels; ++reel)
        for (int variant = 0; variant < 3; ++variant)
            events.push_back({Event::End, reel, variant});
    events.push_back({Event::OtherStart, SharedReel, 0});
    events.push_back({Event::Deliver, 0, 0});
    events.push_back({Event::Lose, 0, 0});
    events.push_back({Event::Drop, 0, 0});
    events.push_back({Event::Reconnect, 0, 0});
    return events;
}

// The server ends the reel's fill: its reports go to this client if it is connected.
inline void endOnServer(World& w, int reel, int variant)
{
    const int owner = w.flowing[static_cast<size_t>(reel)];
    w.flowing[static_cast<size_t>(reel)] = 0;
    if (!w.connected)
        return;
    const Message dispense{Message::Dispense, false, reel, owner};
    const Message end{Message::EndOfFill, false, 0, owner};
    switch (variant) {
    case 0: w.outbox.insert(w.outbox.end(), {dispense, end}); break;
    case 1: w.outbox.insert(w.outbox.end(), {end, dispense}); break;
    default: w.outbox.insert(w.outbox.end(), {{Message::ReelReport, false, reel, owner}, dispense, end}); break;
    }
}

inline std::optional<lb::Fill> fillById(const lb::FillBook& book, int id)
{
    for (const lb::Fill& f : book.fills())
        if (f.id == id)
            return f;
    return std::nullopt;
}

// A fill the client could not tell from another: its answer was never taken, or the
// connection closed or reports were lost while it may have flowed. A dispense record
// it takes may truly be another's.
inline bool undecidable(const lb::Fill& f)
{
    return !f.answered || f.state == lb::FillState::Unknown;
}

inline bool rowOffersStop(const World& w, int reel)
{
    for (const Row& r : w.rows)
        if (r.reel == reel && lb::rowOffer(w.book, r.reel, r.entry, false).stop)
            return true;
    return false;
}

inline std::vector<std::string> checkWorld(const World& w)
{
    std::vector<std::string> faults;
    // 1. A reel the server may flow for this client has an outstanding fill and a row
    //    that offers Stop.
    for (int reel = 1; reel <= Reels; ++reel) {
        bool mayFlow = w.flowing[static_cast<size_t>(reel)] > 0;
        for (const Pending& p : w.pending)
            mayFlow = mayFlow || (p.reel == reel && !p.cancelled);
        if (mayFlow && !w.book.reelOutstanding(reel))
            faults.push_back("reel " + std::to_string(reel) + " may flow for this client but no fill is outstanding");
    }
    // 4. Every reel the client holds active can be cleared: a row offers Stop.
    for (const QString& reel : w.book.activeReels())
        if (!rowOffersStop(w, reel.toInt()))
            faults.push_back("reel " + reel.toStdString() + " is active but no row offers Stop");
    // At most one outstanding fill per reel, and a row's Start and Stop exclude each other.
    for (int reel = 1; reel <= Reels; ++reel) {
        int outstanding = 0;
        for (const lb::Fill& f : w.book.fills())
            outstanding += f.reel == reel && f.outstanding();
        if (outstanding > 1)
            faults.push_back("reel " + std::to_string(reel) + " has several outstanding fills");
    }
    for (const Row& r : w.rows) {
        const lb::RowOffer offer = lb::rowOffer(w.book, r.reel, r.entry, false);
        if (offer.start == offer.stop)
            faults.push_back("a row offers Start and Stop alike");
        if (w.book.entryOutstanding(r.entry) && (offer.edit || offer.remove))
            faults.push_back("the entry of an outstanding fill offers Edit or Remove");
    }
    // What the page shows as active is the book's.
    return faults;
}

inline Outcome deliver(World& w, const Message& m)
{
    Outcome out;
    const lb::FillBook before = w.book;
    const QByteArray text = wireText(m);
    const lb::FillReportEffect effect = lb::applyFillReport(w.book, lb::protocol::decodeMessage(text), w.clock);
    auto fault = [&](const std::string& what) { out.faults.push_back(what + " (" + text.toStdString() + ")"); };
    switch (m.kind) {
    case Message::Answer:
        // 2. An answer is taken for the request it truly answers, or for none.
        if (effect.answered && effect.answered->id != m.owner)
            fault("an answer was taken for another request");
        break;
    case Message::EndOfFill:
        // 2. The end-of-fill report names no reel: it changes no fill.
        if (!(w.book == before))
            fault("the end-of-fill report changed the fills");
        break;
    case Message::ReelReport:
        for (const lb::Fill& f : effect.ended)
            if (f.reel != m.reel)
                fault("a reel report ended a fill of another reel");
        break;
    case Message::Dispense: {
        out.deliveredReel = m.reel;
        out.journalledWith = effect.dispensed ? effect.dispensed->id : 0;
        if (effect.dispensed)
            out.journalledRecord = effect.dispensed->record;
        if (!effect.dispensed) {
            // 3. Every dispense record of this client's fill is journalled with a fill,
            //    unless the client cannot tell that it started.
            const std::optional<lb::Fill> owner = fillById(before, m.owner);
            if (m.owner > 0 && !(owner && undecidable(*owner)))
                fault("this client's dispense record was journalled as not started here");
            break;
        }
        const std::optional<lb::Fill> prior = fillById(before, effect.dispensed->id);
        if (!prior) {
            fault("the dispense record went to a fill the book did not hold");
            break;
        }
        // 2, 3. Never a refused fill, never a fill twice.
        if (!prior->mayDispense())
            fault("the dispense record went to a refused or journalled fill");
        if (effect.dispensed->reel != m.reel)
            fault("the dispense record went to a fill of another reel");
        // 3. The fill that truly dispensed, unless the client cannot tell.
        if (effect.dispensed->id != m.owner && !undecidable(*prior))
            fault("the dispense record went to another fill than its own");
        // The journal line is the fill's own record, as the operator started it.
        const lb::FillRecord& truth = w.started.at(static_cast<size_t>(effect.dispensed->id) - 1);
        if (truth.operatorName != effect.dispensed->record.operatorName
            || truth.batchFile != effect.dispensed->record.batchFile || truth.grade != effect.dispensed->record.grade
            || truth.prompts != effect.dispensed->record.prompts)
            fault("the journal line is not the record the fill was started with");
        break;
    }
    }
    return out;
}

inline Outcome apply(World& w, const Event& e)
{
    Outcome out;
    w.clock += 10;
    const int rows = static_cast<int>(w.rows.size());
    const bool onRow = e.arg >= 0 && e.arg < rows;
    const Row row = onRow ? w.rows[static_cast<size_t>(e.arg)] : Row{};
    const lb::RowOffer offer = onRow ? lb::rowOffer(w.book, row.reel, row.entry, false) : lb::RowOffer{};
    switch (e.kind) {
    case Event::Start: {
        if (!onRow || !offer.start || !w.connected)
            return out;
        const lb::FillRecord record = recordOf(w, row);
        const int id = w.book.request(row.reel, row.entry, record);
        w.started.resize(static_cast<size_t>(id));
        w.started[static_cast<size_t>(id) - 1] = record;
        w.pending.push_back({id, row.reel, false, false});
        break;
    }
    case Event::Stop: {
        if (!onRow || !offer.stop || !w.connected)
            return out;
        w.book.stopped(row.reel, w.clock);
        if (w.flowing[static_cast<size_t>(row.reel)] > 0)
            endOnServer(w, row.reel, e.variant);
        for (Pending& p : w.pending)
            if (p.reel == row.reel)
                p.cancelled = true;
        break;
    }
    case Event::Remove:
        if (!onRow || lb::entryLocked(w.book, row.entry))
            return out;  // refused, or nothing to remove
        w.rows.erase(w.rows.begin() + e.arg);
        break;
    case Event::Edit:
        if (!onRow || lb::entryLocked(w.book, row.entry))
            return out;
        w.rows[static_cast<size_t>(e.arg)].reel = row.reel % Reels + 1;
        w.rows[static_cast<size_t>(e.arg)].version = (row.version + 1) % 2;
        break;
    case Event::Copy: {
        if (!onRow || rows >= MaxRows)
            return out;
        Row copy = row;
        copy.entry = w.nextEntry++;
        w.rows.push_back(copy);
        break;
    }
    case Event::Open: {
        std::vector<lb::RecordId> order;
        for (const Row& r : w.rows)
            order.push_back(r.entry);
        std::vector<Row> opened;
        for (int reel = 1; reel <= Reels; ++reel)
            opened.push_back({w.nextEntry++, reel, 0});
        for (lb::RecordId entry : lb::entriesToCarry(w.book, order)) {
            const auto kept = std::find_if(w.rows.begin(), w.rows.end(), [entry](const Row& r) { return r.entry == entry; });
            Row carried = *kept;
            carried.entry = w.nextEntry++;
            w.book.entryMoved(entry, carried.entry);
            opened.push_back(carried);
        }
        w.rows = opened;
        w.batch = 1 - w.batch;
        break;
    }
    case Event::Sort:
        if (rows < 2)
            return out;
        std::reverse(w.rows.begin(), w.rows.end());
        break;
    case Event::OperatorChange: w.operatorIndex = 1 - w.operatorIndex; break;
    case Event::Answer: {
        if (e.arg >= static_cast<int>(w.pending.size()))
            return out;
        const Pending p = w.pending[static_cast<size_t>(e.arg)];
        const bool free = w.flowing[static_cast<size_t>(p.reel)] == 0;
        const bool starts = e.variant == 0 && free && !p.cancelled;
        if (e.variant == 0 && !starts)
            return out;  // the refusal variant covers it
        w.pending.erase(w.pending.begin() + e.arg);
        if (starts)
            w.flowing[static_cast<size_t>(p.reel)] = p.fill;
        if (!p.orphan)
            w.outbox.push_back({Message::Answer, starts, 0, p.fill});
        break;
    }
    case Event::End:
        if (w.flowing[static_cast<size_t>(e.arg)] == 0 || w.outbox.size() > MaxOutbox)
            return out;
        endOnServer(w, e.arg, e.variant);
        break;
    case Event::OtherStart:
        if (w.flowing[static_cast<size_t>(e.arg)] != 0)
            return out;
        w.flowing[static_cast<size_t>(e.arg)] = Other;
        break;
    case Event::Deliver: {
        if (w.outbox.empty())
            return out;
        const Message m = w.outbox.front();
        w.outbox.erase(w.outbox.begin());
        out = deliver(w, m);
        break;
    }
    case Event::Lose:
        // The framer drops a packet: the report is gone, and the client is told.
        if (w.outbox.empty())
            return out;
        w.outbox.erase(w.outbox.begin());
        w.book.reportsMayBeLost();
        break;
    case Event::Drop:
        if (!w.connected)
            return out;
        w.connected = false;
        w.outbox.clear();
        for (Pending& p : w.pending)
            p.orphan = true;
        w.book.connectionClosed();
        break;
    case Event::Reconnect:
        if (w.connected)
            return out;
        w.connected = true;
        break;
    }
    out.happened = true;
    for (std::string& fault : checkWorld(w))
        out.faults.push_back(std::move(fault));
    return out;
}

}  // namespace lbtest::fills
