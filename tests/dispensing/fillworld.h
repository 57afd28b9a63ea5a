#pragma once

// A small world around the client's fill book and the queue page's rules: queue entries
// on reels 1 to 3, a model server that says what really happens on the reels (this
// client's fills and another workstation's on reel 2), and the operator's moves. Every
// event is a plain function of the world, so that worlds can be copied, compared and
// explored; after each one the fill invariants are checked against the server's truth,
// never against the fill book's own view.
//
// The server behaves as lbsim does: it serves this client's requests in the order they
// were sent; a reel flows one fill at a time and a request for a busy reel is refused
// (and any request may be refused for other reasons); every request gets one start or
// refusal report, on the connection it came on, which may be delayed past any later
// report; a fill that ends sends its dispense record and its end-of-fill report (in
// either order) to the workstation that owns it and to one that cancelled it, to no
// other; a cancel ends whatever fill flows on the reel, another workstation's too, and
// on an idle reel gets a reel report. Another workstation starts and ends fills on the
// shared reel; its start and refusal reports never reach this client.

#include "client/core/connection/protocol.h"
#include "client/core/fills/fillbook.h"
#include "client/core/fills/fillreports.h"
#include "client/dispensing/queuerules.h"
#include "client/shell/logoutrule.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lbtest::fills {

constexpr int Reels = 3;
constexpr int SharedReel = 2;    // another workstation fills there too
constexpr int MaxRows = 3;       // Copy adds one after a Remove
constexpr size_t MaxOutbox = 2;  // reports on their way before the server ends another fill
constexpr int Other = -1;        // a fill of the other workstation
constexpr int LogoutDelay = 60;  // seconds of the automatic logout

struct Row {
    lb::RecordId entry = 0;
    int reel = 0;
    int version = 0;  // changed by Edit
};

struct Message {
    enum Kind : std::uint8_t { Answer, EndOfFill, Dispense, ReelReport } kind = Answer;
    bool started = false;
    int reel = 0;
    int owner = 0;  // the fill it is truly about: this client's fill id, Other, or 0 (a reel report)
};

// A request of this client the server has not served yet.
struct Pending {
    int fill = 0;
    int reel = 0;
    bool orphan = false;  // its connection closed: its answer goes nowhere
};

// The truth of one fill of this client, by id: what the operator started it with and what
// the server did with it. Not part of a world's key: no rule of the client reads it.
struct Truth {
    lb::RecordId entry = 0;
    int reel = 0;
    std::uint8_t operatorIndex = 0, batch = 0, version = 0;
    bool started = false;  // the server started it
    bool ended = false;    // and ended it since
};

// What a dispense record was journalled as.
enum class Verdict { Ours, OwnerUncertain, NotStartedHere };

// What an event shows of the client's behaviour, checked against the server's truth.
struct Outcome {
    bool happened = false;
    std::vector<std::string> faults;
    // For a dispense record delivered: the fill the client journals it with (its entry
    // fields) and how; for the replay against the real data module.
    std::optional<int> deliveredReel;
    std::optional<int> journalledWith;
    Verdict verdict = Verdict::NotStartedHere;
    bool trulyOurs = false;
};

struct World {
    lb::FillBook book;
    std::vector<Row> rows;
    lb::RecordId nextEntry = 1;
    int operatorIndex = 0;  // who is logged in
    int batch = 0;          // the batch file the queue was last loaded from, opened from or saved to
    bool connected = true;
    std::array<int, Reels + 1> flowing{};        // per reel: 0, this client's fill id, or Other
    std::array<bool, Reels + 1> flowingOrphan{};  // a fill of this client whose connection closed
    std::vector<Pending> pending;                 // this client's requests the server has not served
    std::vector<Message> outbox;                  // reports on their way to this client, in sending order
    std::vector<Truth> truth;                     // this client's fills, by fill id - 1
    // Near the wrap of a signed 32-bit stamp: stamps are compared by the order of events.
    quint32 clock = 0x7fffffffu - 45;

    static World initial();
    // Equal for worlds that differ only in the names of ids, or that mirror each other:
    // reels 1 and 3 are alike (another workstation fills on reel 2 alone).
    std::string key() const;
    std::string key(const std::array<int, Reels + 1>& reelName) const;
    const Truth& truthOf(int fill) const { return truth.at(static_cast<size_t>(fill) - 1); }
    Truth& truthOf(int fill) { return truth.at(static_cast<size_t>(fill) - 1); }
};

struct Event {
    enum Kind : std::uint8_t {
        Start, Stop, Remove, Edit, Copy, Open, Save, Sort, LogOut,
        Answer, End, OtherStart, Deliver, Lose, Drop, Reconnect,
    } kind = Start;
    int arg = 0;      // the row, the pending request, the reel or the report on its way
    int variant = 0;  // Answer: 0 start, 1 refuse; End and Stop: the order of the reports;
                      // LogOut: 0 by hand, 1 the automatic logout's tick
    std::string name() const;
};
constexpr int EventKinds = Event::Reconnect + 1;

// --- The client's rules the model calls: the one place that names them ----------------

// The logout rule as the window applies it, by hand and on the automatic logout's tick.
inline bool logoutAllowed(const lb::FillBook& book, bool byTick)
{
    const bool fillsFlow = !book.activeReels().isEmpty();
    if (byTick)
        return lb::autoLogoutTick(LogoutDelay + 1, LogoutDelay, false, fillsFlow).logout;
    return !fillsFlow;
}

inline Verdict verdictOf(const lb::FillReportEffect& effect)
{
    if (!effect.dispensed)
        return Verdict::NotStartedHere;
    return effect.dispensed->ownerUncertain ? Verdict::OwnerUncertain : Verdict::Ours;
}

// --- Names of the operators and batch files, and an entry's grade -----------------------

inline QString operatorName(int index)
{
    return index == 0 ? QStringLiteral("Ann Fitter") : QStringLiteral("Bob Greaser");
}

constexpr int BatchFiles = 3;  // two to open, one to save to

inline QString batchName(int index)
{
    static const std::array<QString, BatchFiles> names{QStringLiteral("morning.xml"), QStringLiteral("evening.xml"),
                                                       QStringLiteral("saved.xml")};
    return names.at(static_cast<size_t>(index));
}

inline QString gradeOf(int reel, int version)
{
    static const std::array<QString, 2 * (Reels + 1)> grades = [] {
        std::array<QString, 2 * (Reels + 1)> all;
        for (int r = 0; r <= Reels; ++r)
            for (int v = 0; v < 2; ++v)
                all[static_cast<size_t>(2 * r + v)] = QStringLiteral("Oil %1.%2").arg(r).arg(v);
        return all;
    }();
    return grades[static_cast<size_t>(2 * reel + version)];
}

inline QString gradeOf(const Row& row)
{
    return gradeOf(row.reel, row.version);
}

inline QString jobOf(int version)
{
    return version == 0 ? QStringLiteral("Job 0") : QStringLiteral("Job 1");
}

inline double quantityOf(int reel, int version)
{
    return reel + version / 10.0;
}

// The record the operator started a fill with, as the journal must show it.
inline lb::FillRecord recordOf(const Truth& t)
{
    lb::FillRecord r;
    r.operatorName = operatorName(t.operatorIndex);
    r.batchFile = batchName(t.batch);
    r.grade = gradeOf(t.reel, t.version);
    r.quantity = quantityOf(t.reel, t.version);
    r.prompts = {jobOf(t.version), {}, {}, {}};
    return r;
}

// --- The wire -----------------------------------------------------------------------------

inline QByteArray wireText(const Message& m)
{
    switch (m.kind) {
    case Message::Answer: return m.started ? "80  Fill started" : "82  Reel busy";
    case Message::EndOfFill: return "81  Fill complete";
    case Message::Dispense: return "92REEL=" + QByteArray::number(m.reel) + ",QTY=1.50";
    case Message::ReelReport: return "91Reel idle:" + QByteArray::number(m.reel);
    }
    return {};
}

// Each report decoded once: the exploration delivers millions of them.
inline const lb::protocol::DecodedMessage& decoded(const Message& m)
{
    static const auto table = [] {
        std::array<lb::protocol::DecodedMessage, 4 * 2 * (Reels + 1)> all;
        for (int kind = 0; kind < 4; ++kind)
            for (int started = 0; started < 2; ++started)
                for (int reel = 0; reel <= Reels; ++reel)
                    all[static_cast<size_t>((kind * 2 + started) * (Reels + 1) + reel)] = lb::protocol::decodeMessage(
                        wireText({static_cast<Message::Kind>(kind), started != 0, reel, 0}));
        return all;
    }();
    return table[static_cast<size_t>((m.kind * 2 + m.started) * (Reels + 1) + m.reel)];
}

// --- Worlds -------------------------------------------------------------------------------

inline World World::initial()
{
    World w;
    for (int reel = 1; reel <= Reels; ++reel)
        w.rows.push_back({w.nextEntry++, reel, 0});
    return w;
}

inline std::string World::key() const
{
    static constexpr std::array<int, Reels + 1> same{0, 1, 2, 3};
    static constexpr std::array<int, Reels + 1> mirrored{0, 3, 2, 1};
    static_assert(Reels == 3 && SharedReel == 2, "the mirror swaps the two reels beside the shared one");
    return std::min(key(same), key(mirrored));
}

inline std::string World::key(const std::array<int, Reels + 1>& reelName) const
{
    // Ids are renamed in the order they first appear, and the rows are taken in the order
    // of their reels, so that worlds reached along different paths (or sorted otherwise)
    // compare equal. Who is logged in, the batch file, the clock and the truth of the fills
    // change no rule of the fills: they are checked on every event, and left out here.
    // Small ids only: a world of a bounded exploration names few fills and entries.
    std::array<std::int8_t, 64> fillNames{};
    std::array<std::int8_t, 64> entryNames{};
    int fills = 0;
    int entries = 0;
    auto fillName = [&](int id) -> int {
        if (id <= 0)
            return id;
        std::int8_t& name = fillNames[static_cast<size_t>(id) % fillNames.size()];
        return name ? name : (name = static_cast<std::int8_t>(++fills));
    };
    auto entryName = [&](lb::RecordId id) -> int {
        std::int8_t& name = entryNames[static_cast<size_t>(id) % entryNames.size()];
        return name ? name : (name = static_cast<std::int8_t>(++entries));
    };
    std::string k;
    k.reserve(96);
    auto put = [&k](int v) { k += static_cast<char>('0' + v + 2); };
    // The book's event counters matter by their order only.
    std::vector<quint64> events;
    for (const lb::Fill& f : book.fills())
        for (const std::optional<quint64>& at : {std::optional<quint64>(f.sentAt), f.evidenceAt, f.startAt, f.finishAt})
            if (at)
                events.push_back(*at);
    for (const lb::FillAnswer& a : book.answers())
        events.push_back(a.at);
    for (const auto& [reel, cancels] : book.pendingCancels())
        events.insert(events.end(), cancels.begin(), cancels.end());
    std::sort(events.begin(), events.end());
    auto rank = [&events](const std::optional<quint64>& at) -> int {
        return at ? static_cast<int>(std::lower_bound(events.begin(), events.end(), *at) - events.begin()) + 1 : 0;
    };
    put(connected);
    put(book.answersTrusted());
    k += 'F';
    for (const lb::Fill& f : book.fills()) {
        put(fillName(f.id));
        put(reelName[static_cast<size_t>(f.reel)]);
        put(entryName(f.entry));
        put(static_cast<int>(f.state));
        put(f.owesAnswer | f.answerMayBeLost << 1 | f.mayStillStart << 2 | f.answered << 3 | f.started << 4);
        put(f.undecided | f.journalled << 1 | f.ownerUncertain << 2 | f.stopped << 3 | f.restartOnStart << 4);
        put(f.reportsMayBeLost | f.finishFromReelReport << 1);
        put(rank(f.sentAt));
        put(rank(f.evidenceAt));
        put(rank(f.startAt));
        put(rank(f.finishAt));
    }
    k += 'A';
    for (const lb::FillAnswer& a : book.answers()) {
        put(a.started);
        put(rank(a.at));
    }
    k += 'C';
    std::array<std::vector<quint64>, Reels + 1> cancels{};
    for (const auto& [reel, sent] : book.pendingCancels())
        cancels[static_cast<size_t>(reelName[static_cast<size_t>(reel)])] = sent;
    for (int reel = 1; reel <= Reels; ++reel) {
        put(static_cast<int>(cancels[static_cast<size_t>(reel)].size()));
        for (quint64 at : cancels[static_cast<size_t>(reel)])
            put(rank(at));
    }
    k += 'N';
    // Whether each fill is its entry's newest: entries follow their newest fill only.
    for (const lb::Fill& f : book.fills()) {
        const auto newest = book.newestFills().find(f.entry);
        put(newest != book.newestFills().end() && newest->second == f.id);
    }
    k += 'R';
    std::vector<std::pair<int, int>> rowKeys;
    rowKeys.reserve(rows.size());
    for (const Row& r : rows)
        rowKeys.push_back({reelName[static_cast<size_t>(r.reel)], entryNames[static_cast<size_t>(r.entry) % entryNames.size()]});
    std::sort(rowKeys.begin(), rowKeys.end());
    for (const auto& [reel, entry] : rowKeys) {
        put(reel);
        put(entry);
    }
    k += 'S';
    std::array<std::pair<int, bool>, Reels + 1> reels{};
    for (int reel = 1; reel <= Reels; ++reel)
        reels[static_cast<size_t>(reelName[static_cast<size_t>(reel)])] = {flowing[static_cast<size_t>(reel)],
                                                                          flowingOrphan[static_cast<size_t>(reel)]};
    for (int reel = 1; reel <= Reels; ++reel) {
        put(fillName(reels[static_cast<size_t>(reel)].first));
        put(reels[static_cast<size_t>(reel)].second);
    }
    k += 'P';
    for (const Pending& p : pending) {
        put(fillName(p.fill));
        put(reelName[static_cast<size_t>(p.reel)]);
        put(p.orphan);
    }
    k += 'O';
    for (const Message& m : outbox) {
        put(m.kind);
        put(m.started);
        put(reelName[static_cast<size_t>(m.reel)]);
        put(fillName(m.owner));
    }
    return k;
}

inline std::string Event::name() const
{
    static const char* const names[] = {"Start", "Stop",       "Remove",  "Edit", "Copy", "Open", "Save",  "Sort",
                                        "LogOut", "Answer", "End", "OtherStart", "Deliver", "Lose", "Drop", "Reconnect"};
    return std::string(names[kind]) + "(" + std::to_string(arg) + "," + std::to_string(variant) + ")";
}

// Reports on their way come in the order they were sent, but a start or refusal report
// may be delayed past any later one: these are the reports that can come next.
inline bool mayComeNext(const World& w, size_t at)
{
    return at == 0 || (at < w.outbox.size() && w.outbox[at].kind == Message::Answer);
}

inline std::vector<Event> candidateEvents(const World& w)
{
    std::vector<Event> events;
    events.reserve(48);
    const int rows = static_cast<int>(w.rows.size());
    for (int row = 0; row < rows; ++row) {
        events.push_back({Event::Start, row, 0});
        events.push_back({Event::Stop, row, 0});
        events.push_back({Event::Stop, row, 1});
        events.push_back({Event::Remove, row, 0});
        events.push_back({Event::Edit, row, 0});
        events.push_back({Event::Edit, row, 1});
        events.push_back({Event::Copy, row, 0});
    }
    events.push_back({Event::Open, 0, 0});
    events.push_back({Event::Save, 0, 0});
    events.push_back({Event::Sort, 0, 0});
    events.push_back({Event::LogOut, 0, 0});
    events.push_back({Event::LogOut, 0, 1});
    for (int p = 0; p < static_cast<int>(w.pending.size()); ++p) {
        events.push_back({Event::Answer, p, 0});
        events.push_back({Event::Answer, p, 1});
    }
    for (int reel = 1; reel <= Reels; ++reel)
        for (int variant = 0; variant < 2; ++variant)
            events.push_back({Event::End, reel, variant});
    events.push_back({Event::OtherStart, SharedReel, 0});
    for (size_t at = 0; at < w.outbox.size(); ++at) {
        if (!mayComeNext(w, at))
            continue;
        events.push_back({Event::Deliver, static_cast<int>(at), 0});
        events.push_back({Event::Lose, static_cast<int>(at), 0});
    }
    events.push_back({Event::Drop, 0, 0});
    events.push_back({Event::Reconnect, 0, 0});
    return events;
}

// The server ends the reel's fill: its reports go to its owner, if that is this client
// on this connection, and to this client when it cancelled it.
inline void endOnServer(World& w, int reel, int variant, bool cancelledHere)
{
    const size_t r = static_cast<size_t>(reel);
    const int owner = w.flowing[r];
    const bool toUs = cancelledHere || (owner > 0 && !w.flowingOrphan[r] && w.connected);
    if (owner > 0)
        w.truthOf(owner).ended = true;
    w.flowing[r] = 0;
    w.flowingOrphan[r] = false;
    if (!toUs)
        return;
    const Message dispense{Message::Dispense, false, reel, owner};
    const Message end{Message::EndOfFill, false, 0, owner};
    if (variant == 0)
        w.outbox.insert(w.outbox.end(), {dispense, end});
    else
        w.outbox.insert(w.outbox.end(), {end, dispense});
}

// The server serves a request of this client: it starts when the reel is free and the
// server takes it, else it is refused.
inline void serve(World& w, size_t at, bool takes)
{
    const Pending p = w.pending[at];
    w.pending.erase(w.pending.begin() + static_cast<std::ptrdiff_t>(at));
    const size_t r = static_cast<size_t>(p.reel);
    const bool starts = takes && w.flowing[r] == 0;
    if (starts) {
        w.flowing[r] = p.fill;
        w.flowingOrphan[r] = p.orphan;
        w.truthOf(p.fill).started = true;
    }
    if (!p.orphan)
        w.outbox.push_back({Message::Answer, starts, 0, p.fill});
}

inline std::optional<lb::Fill> fillById(const lb::FillBook& book, int id)
{
    for (const lb::Fill& f : book.fills())
        if (f.id == id)
            return f;
    return std::nullopt;
}

inline bool rowOffersStop(const World& w, int reel)
{
    for (const Row& r : w.rows)
        if (r.reel == reel && lb::rowOffer(w.book, r.reel, r.entry, false).stop)
            return true;
    return false;
}

// This client's fills the server may still flow: flowing now, or a request not served yet.
inline bool mayFlowForUs(const World& w, int reel)
{
    if (w.flowing[static_cast<size_t>(reel)] > 0)
        return true;
    return std::any_of(w.pending.begin(), w.pending.end(), [reel](const Pending& p) { return p.reel == reel; });
}

inline std::vector<std::string> checkWorld(const World& w)
{
    std::vector<std::string> faults;
    // 1. A reel the server may flow for this client has an outstanding fill. (A stopped
    //    request whose answer has not come stays outstanding beside a new one: it may
    //    have flowed until the cancel came.)
    for (int reel = 1; reel <= Reels; ++reel)
        if (mayFlowForUs(w, reel) && !w.book.reelOutstanding(reel))
            faults.push_back("reel " + std::to_string(reel) + " may flow for this client but no fill is outstanding");
    // 4. Every reel the client holds active can be cleared: a row offers Stop.
    for (const QString& reel : w.book.activeReels())
        if (!rowOffersStop(w, reel.toInt()))
            faults.push_back("reel " + reel.toStdString() + " is active but no row offers Stop");
    // A row's Start and Stop exclude each other; an outstanding fill's entry stays put.
    for (const Row& r : w.rows) {
        const lb::RowOffer offer = lb::rowOffer(w.book, r.reel, r.entry, false);
        if (offer.start == offer.stop)
            faults.push_back("a row offers Start and Stop alike");
        if (w.book.entryOutstanding(r.entry) && (offer.edit || offer.remove))
            faults.push_back("the entry of an outstanding fill offers Edit or Remove");
    }
    return faults;
}

inline Outcome deliver(World& w, const Message& m)
{
    Outcome out;
    auto fault = [&](const std::string& what) { out.faults.push_back(what + " (" + wireText(m).toStdString() + ")"); };
    const lb::FillBook before = w.book;
    const lb::FillReportEffect effect = lb::applyFillReport(w.book, decoded(m), w.clock);
    switch (m.kind) {
    case Message::Answer:
        // 2. An answer is taken for the request it truly answers, or for none.
        if (effect.answered && effect.answered->id != m.owner)
            fault("an answer was taken for another request");
        break;
    case Message::EndOfFill:
        // 2. The end-of-fill report names no reel: it ends no fill.
        for (const lb::Fill& f : before.fills())
            if (f.outstanding() && !w.book.reelOutstanding(f.reel))
                fault("the end-of-fill report ended a fill");
        break;
    case Message::ReelReport:
        for (const lb::Fill& f : effect.ended)
            if (f.reel != m.reel)
                fault("a reel report ended a fill of another reel");
        break;
    case Message::Dispense: {
        out.deliveredReel = m.reel;
        out.verdict = verdictOf(effect);
        out.trulyOurs = m.owner > 0;
        if (effect.dispensed)
            out.journalledWith = effect.dispensed->id;
        // 3. Against the truth: a record of this client's is journalled as its own or as
        //    of an uncertain owner, never as not started here; another's never as ours.
        if (out.verdict == Verdict::NotStartedHere) {
            if (m.owner > 0)
                fault("this client's dispense record was journalled as not started here");
            break;
        }
        if (!effect.dispensed) {
            fault("a dispense record was journalled with no fill");
            break;
        }
        const lb::Fill& taken = *effect.dispensed;
        const std::optional<lb::Fill> prior = fillById(before, taken.id);
        if (!prior)
            fault("the dispense record went to a fill the book did not hold");
        else if (!prior->mayDispense() && !prior->mayReportAgain())
            fault("the dispense record went to a refused or journalled fill");  // one that took another's may take its own
        if (taken.reel != m.reel)
            fault("the dispense record went to a fill of another reel");
        // The journal line is the record the fill it went to was started with ...
        const lb::FillRecord& line = taken.record;
        auto sameLine = [&line](const lb::FillRecord& truth) {
            return truth.operatorName == line.operatorName && truth.batchFile == line.batchFile
                   && truth.grade == line.grade && truth.prompts == line.prompts && truth.quantity == line.quantity;
        };
        if (!sameLine(recordOf(w.truthOf(taken.id))))
            fault("the journal line is not the record the fill was started with");
        // ... and, journalled as this client's, the record of the fill that truly dispensed.
        if (out.verdict == Verdict::Ours && m.owner <= 0)
            fault("another workstation's dispense record was journalled as this client's");
        else if (out.verdict == Verdict::Ours && !sameLine(recordOf(w.truthOf(m.owner))))
            fault("the dispense record was journalled as another fill's of this client, with another record");
        break;
    }
    }
    return out;
}

// Opens batch file `batch` on the queue page: its entries, and those carried for their
// outstanding fills.
inline void openBatch(World& w, int batch)
{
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
        for (Truth& t : w.truth)
            if (t.entry == entry)
                t.entry = carried.entry;
        opened.push_back(carried);
    }
    w.rows = opened;
    w.batch = batch;
}

// Whether the event can happen in the world: the operator's buttons as the page offers
// them, the server's moves as it makes them.
inline bool happens(const World& w, const Event& e)
{
    const int rows = static_cast<int>(w.rows.size());
    const bool onRow = e.arg >= 0 && e.arg < rows;
    const Row row = onRow ? w.rows[static_cast<size_t>(e.arg)] : Row{};
    const size_t reel = static_cast<size_t>(std::clamp(e.arg, 0, Reels));
    switch (e.kind) {
    case Event::Start: return onRow && w.connected && lb::rowOffer(w.book, row.reel, row.entry, false).start;
    case Event::Stop: return onRow && w.connected && lb::rowOffer(w.book, row.reel, row.entry, false).stop;
    case Event::Remove:
    case Event::Edit: return onRow && !lb::entryLocked(w.book, row.entry);  // else refused
    case Event::Copy: return onRow && rows < MaxRows;
    case Event::Open: return true;
    case Event::Save: return rows > 0;  // nothing to save
    case Event::Sort: return rows > 1;
    case Event::LogOut: return logoutAllowed(w.book, e.variant == 1);
    case Event::Answer:
        // A start on a busy reel is the refusal.
        return e.arg < static_cast<int>(w.pending.size())
               && (e.variant == 1 || w.flowing[static_cast<size_t>(w.pending[static_cast<size_t>(e.arg)].reel)] == 0);
    case Event::End: return w.flowing[reel] != 0 && w.outbox.size() <= MaxOutbox;
    case Event::OtherStart: return w.flowing[reel] == 0;
    case Event::Deliver:
    case Event::Lose: return static_cast<size_t>(e.arg) < w.outbox.size() && mayComeNext(w, static_cast<size_t>(e.arg));
    case Event::Drop: return w.connected;
    case Event::Reconnect: return !w.connected;
    }
    return false;
}

// The events that can happen next.
inline std::vector<Event> nextEvents(const World& w)
{
    std::vector<Event> events = candidateEvents(w);
    events.erase(std::remove_if(events.begin(), events.end(), [&w](const Event& e) { return !happens(w, e); }),
                 events.end());
    return events;
}

inline Outcome apply(World& w, const Event& e)
{
    Outcome out;
    if (!happens(w, e))
        return out;
    w.clock += 10;
    const bool onRow = e.arg >= 0 && e.arg < static_cast<int>(w.rows.size());
    const Row row = onRow ? w.rows[static_cast<size_t>(e.arg)] : Row{};
    switch (e.kind) {
    case Event::Start: {
        Truth t;
        t.entry = row.entry;
        t.reel = row.reel;
        t.operatorIndex = static_cast<std::uint8_t>(w.operatorIndex);
        t.batch = static_cast<std::uint8_t>(w.batch);
        t.version = static_cast<std::uint8_t>(row.version);
        const int id = w.book.request(row.reel, row.entry, recordOf(t));
        w.truth.resize(std::max(w.truth.size(), static_cast<size_t>(id)));
        w.truthOf(id) = t;
        w.pending.push_back({id, row.reel, false});
        break;
    }
    case Event::Stop: {
        w.book.stopped(row.reel, w.clock);
        // The cancel comes after this client's requests sent before it: they are served
        // first. Then it ends whatever flows on the reel; an idle reel gets a reel report.
        for (size_t at = 0; at < w.pending.size();)
            if (w.pending[at].reel == row.reel)
                serve(w, at, true);
            else
                ++at;
        if (w.flowing[static_cast<size_t>(row.reel)] != 0)
            endOnServer(w, row.reel, e.variant, true);
        else
            w.outbox.push_back({Message::ReelReport, false, row.reel, 0});
        break;
    }
    case Event::Remove: w.rows.erase(w.rows.begin() + e.arg); break;
    case Event::Edit: {
        // To the next reel or the one before, another grade and job.
        Row& edited = w.rows[static_cast<size_t>(e.arg)];
        edited.reel = (row.reel - 1 + (e.variant == 0 ? 1 : Reels - 1)) % Reels + 1;
        edited.version = (row.version + 1) % 2;
        break;
    }
    case Event::Copy: {
        Row copy = row;
        copy.entry = w.nextEntry++;
        w.rows.push_back(copy);
        break;
    }
    case Event::Open: openBatch(w, w.batch == 0 ? 1 : 0); break;
    case Event::Save: w.batch = 2; break;
    case Event::Sort: std::reverse(w.rows.begin(), w.rows.end()); break;
    case Event::LogOut:
        // Against the truth: nothing of this client's flows or may still start.
        for (int reel = 1; reel <= Reels; ++reel)
            if (mayFlowForUs(w, reel))
                out.faults.push_back("Log Out was allowed while reel " + std::to_string(reel) + " may flow for this client");
        w.operatorIndex = 1 - w.operatorIndex;  // and the other operator logs in
        break;
    case Event::Answer: serve(w, static_cast<size_t>(e.arg), e.variant == 0); break;
    case Event::End: endOnServer(w, e.arg, e.variant, false); break;
    case Event::OtherStart: w.flowing[static_cast<size_t>(e.arg)] = Other; break;
    case Event::Deliver: {
        const Message m = w.outbox[static_cast<size_t>(e.arg)];
        w.outbox.erase(w.outbox.begin() + e.arg);
        out = deliver(w, m);
        break;
    }
    case Event::Lose:
        // The framer drops a packet: the report is gone, and the client is told.
        w.outbox.erase(w.outbox.begin() + e.arg);
        w.book.reportsMayBeLost();
        break;
    case Event::Drop:
        w.connected = false;
        w.outbox.clear();
        for (Pending& p : w.pending)
            p.orphan = true;
        for (int reel = 1; reel <= Reels; ++reel)
            w.flowingOrphan[static_cast<size_t>(reel)] = w.flowing[static_cast<size_t>(reel)] > 0;
        w.book.connectionClosed();
        break;
    case Event::Reconnect: w.connected = true; break;
    }
    out.happened = true;
    for (std::string& fault : checkWorld(w))
        out.faults.push_back(std::move(fault));
    return out;
}

// Liveness: the standard completion of a world (the connection back, every request
// served, every report delivered in order, one Stop per active reel, every report
// delivered again) leaves no reel active and Log Out allowed. The faults met on the way
// and at the end; none when the world completes soundly.
inline std::vector<std::string> completionFaults(World w)
{
    std::vector<std::string> faults;
    auto run = [&](const Event& e) {
        Outcome out = apply(w, e);
        for (std::string& f : out.faults)
            faults.push_back(std::move(f) + " [completing, " + e.name() + "]");
    };
    auto deliverAll = [&] {
        while (!w.outbox.empty())
            run({Event::Deliver, 0, 0});
    };
    if (!w.connected)
        run({Event::Reconnect, 0, 0});
    while (!w.pending.empty())
        run({Event::Answer, 0, w.flowing[static_cast<size_t>(w.pending.front().reel)] != 0});
    deliverAll();
    const QStringList active = w.book.activeReels();
    for (const QString& reel : active) {
        const auto row = std::find_if(w.rows.begin(), w.rows.end(), [&](const Row& r) {
            return r.reel == reel.toInt() && lb::rowOffer(w.book, r.reel, r.entry, false).stop;
        });
        if (row != w.rows.end())
            run({Event::Stop, static_cast<int>(row - w.rows.begin()), 0});
    }
    deliverAll();
    for (const QString& reel : w.book.activeReels())
        faults.push_back("reel " + reel.toStdString()
                         + (rowOffersStop(w, reel.toInt()) ? " stays active after every report was delivered and it was stopped once"
                                                          : " stays active and no row offers Stop"));
    if (w.book.activeReels().isEmpty() && !logoutAllowed(w.book, false))
        faults.push_back("Log Out is refused with no reel active");
    return faults;
}

}  // namespace lbtest::fills
