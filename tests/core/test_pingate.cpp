// The PIN gate: the waits that wrong PINs in a row earn, the settings' ranges, the state
// text and its reading, checked against a small model over every sequence of events up to
// a length, and the state file with its status log entries in a folder.
#include "client/core/messagelists.h"
#include "client/core/pin/pingate.h"
#include "client/core/pin/pinguard.h"
#include "client/core/settings/atomicfile.h"
#include "client/core/settings/clientsettings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

namespace {

using lb::PinGate;
using lb::PinGateSettings;
using lb::PinGateState;

// Milliseconds, like every time in the PIN gate. The value sits far above zero, so setting the
// clock back half an hour in runSequence still leaves a positive time, and zero can stand for "no
// time" in the state.
constexpr qint64 T0 = 1'760'000'000'000;  // a wall-clock time in 2025

TEST(PinGateSettings, ValuesAreKeptWithinTheirRanges)
{
    // Each case holds the attempts and the longest wait in seconds as passed to within, then the
    // attempts and the wait in milliseconds that must be kept.
    const struct {
        int attempts, maxWait;
        int keptAttempts;
        qint64 keptMaxMs;
    } cases[] = {
        {3, 300, 3, 300000},   {1, 60, 1, 60000},       {10, 3600, 10, 3600000}, {0, 59, 1, 60000},
        {-5, 0, 1, 60000},     {11, 3601, 10, 3600000}, {1000000, -1, 10, 60000}, {7, 1200, 7, 1200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attempts << ", " << c.maxWait);
        // Attempts are held to 1..10. The wait is held to 60..3600 seconds and then turned into
        // milliseconds. So {0, 59} gives 1 and 60000, and {1000000, -1} gives 10 and 60000.
        const PinGateSettings s = PinGateSettings::within(c.attempts, c.maxWait);
        EXPECT_EQ(s.attemptsBeforeWait, c.keptAttempts);
        EXPECT_EQ(s.maxWaitMs, c.keptMaxMs);
    }
}

// The section and key names match without regard to case. A missing, empty or non-numeric value
// falls back to 3 attempts and 300 s. A number out of range is held to the range, so an attempts
// value of 0 gives 1, not "no gate".
TEST(PinGateSettings, AreReadFromTheClientSectionWithTheirDefaults)
{
    QTemporaryDir dir;
    const struct {
        QByteArray ini;
        int attempts;
        qint64 maxMs;
    } cases[] = {
        {"", 3, 300000},
        {"[Client]\r\nAddress=127.0.0.1\r\n", 3, 300000},
        {"[Client]\r\nPinAttemptsBeforeWait=5\r\nPinMaxWait=900\r\n", 5, 900000},
        {"[client]\r\npinattemptsbeforewait=0\r\nPINMAXWAIT=10\r\n", 1, 60000},  // off is not possible
        {"[Client]\r\nPinAttemptsBeforeWait=many\r\nPinMaxWait=\r\n", 3, 300000},
        {"[Other]\r\nPinAttemptsBeforeWait=9\r\n", 3, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.toStdString());
        // Every case writes the same path. The atomic write replaces the previous case's text, so
        // each reading sees only its own ini.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("LbRemote.ini"));
        lb::writeFileAtomically(path, c.ini);
        const PinGateSettings s = lb::readPinGateSettings(lb::ClientSettings(path));
        EXPECT_EQ(s.attemptsBeforeWait, c.attempts);
        EXPECT_EQ(s.maxWaitMs, c.maxMs);
    }
}

TEST(PinGate, TheWaitDoublesFromFiveSecondsUpToTheLongest)
{
    // With 3 attempts and 300 s, counts below 3 earn nothing. The third earns 5000 ms, and each
    // further one doubles it: 5000·2^5 = 160000 at eight in a row. The ninth would be 320000 and
    // is held to 300000.
    const PinGate gate(PinGateSettings::within(3, 300));
    const qint64 expected[] = {0, 0, 0, 5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000};
    for (int inRow = 0; inRow < 11; ++inRow)
        EXPECT_EQ(gate.waitAfter(inRow), expected[inRow]) << inRow;
    // A huge count must still give the cap, so the doubling may not overflow or run long.
    EXPECT_EQ(gate.waitAfter(1000000), 300000);
    // With one attempt the very first wrong PIN earns 5 s. At five in a row, 5000·16 = 80000 is
    // held to the 60 s cap.
    EXPECT_EQ(PinGate(PinGateSettings::within(1, 60)).waitAfter(1), 5000);
    EXPECT_EQ(PinGate(PinGateSettings::within(1, 60)).waitAfter(5), 60000);
}

// --- Every sequence of events up to a length, against a model -------------------------

enum class Event { Wrong, Right, Second, Long, ClockBack, Restart };
// The six events are the digits of the base-6 count that EverySequenceOfSixEventsFollowsTheModel
// uses to build sequences.
constexpr Event AllEvents[] = {Event::Wrong, Event::Right, Event::Second, Event::Long, Event::ClockBack, Event::Restart};

// The rule told another way: the wait runs from the latest wrong PIN for as long as the
// count in a row earns, and no longer than that from the present.
struct Model {
    // Copied from the gate's settings by runSequence before any event.
    int attempts = 0;
    qint64 maxMs = 0;
    int inRow = 0;
    // Set by the first wrong PIN of a row and left stale after a right PIN. expectSame maps it to
    // 0 while inRow is 0.
    qint64 firstAt = 0;
    qint64 lastWrongAt = 0;
    // Never trimmed: a sequence holds at most six wrong PINs, well under the hundred the gate
    // keeps.
    std::deque<qint64> failures;

    // Returns 0 below the attempts, else doubles 5000 once per count past the attempts, capping at
    // each step. For example, with attempts 2 and n = 4: 5000 → 10000 → 20000. The final min also
    // caps the case where no doubling happens.
    qint64 earned(int n) const
    {
        if (n < attempts)
            return 0;
        qint64 wait = 5000;
        for (int i = 0; i < n - attempts; ++i)
            wait = std::min(wait * 2, maxMs);
        return std::min(wait, maxMs);
    }
    // The wait ends at the latest wrong PIN plus what the row earned. What is left is also capped
    // at that earned amount. So a clock set back 30 minutes after a 5000 ms wait gives 5000 rather
    // than 1805000.
    qint64 left(qint64 now) const
    {
        const qint64 end = lastWrongAt + earned(inRow);
        return inRow < attempts || end <= now ? 0 : std::min(end - now, earned(inRow));
    }
};

// ASSERTs end this helper at the first mismatch. runSequence wraps the call in
// ASSERT_NO_FATAL_FAILURE, so the whole sequence stops there too.
void expectSame(const PinGate& gate, const Model& model, qint64 now)
{
    const PinGateState& s = gate.state();
    ASSERT_EQ(s.inRow, model.inRow);
    // The model keeps a stale firstAt after a login, while the gate must show 0 when no row is
    // running.
    ASSERT_EQ(s.firstInRowAt, model.inRow > 0 ? model.firstAt : 0);
    ASSERT_EQ(s.failures, QList<qint64>(model.failures.begin(), model.failures.end()));
    ASSERT_EQ(gate.waitLeftMs(now), model.left(now));
    // These two checks hold for any state, apart from the model: a wait never above the longest
    // wait, and none below the attempts.
    ASSERT_LE(gate.waitLeftMs(now), gate.settings().maxWaitMs);
    if (s.inRow < gate.settings().attemptsBeforeWait) {
        ASSERT_EQ(gate.waitLeftMs(now), 0);
    }
}

// Plays one sequence on a real gate and on the model side by side, starting at T0. Both are
// compared after every event.
void runSequence(const PinGateSettings& settings, const std::vector<Event>& events)
{
    PinGate gate(settings);
    Model model;
    model.attempts = settings.attemptsBeforeWait;
    model.maxMs = settings.maxWaitMs;
    qint64 now = T0;
    for (const Event e : events) {
        // Worked out before the event. A PIN of either kind is taken only when no wait is left. A
        // refused PIN returns no value and leaves the model as it was.
        const bool open = model.left(now) == 0;
        switch (e) {
        case Event::Wrong: {
            const auto wrong = gate.wrongPin(now);
            ASSERT_EQ(wrong.has_value(), open);
            if (open) {
                // Only the first wrong PIN of a row sets firstAt. Later ones in the same row keep
                // it.
                if (model.inRow == 0)
                    model.firstAt = now;
                ++model.inRow;
                model.lastWrongAt = now;
                model.failures.push_back(now);
                ASSERT_EQ(wrong->inRow, model.inRow);
                ASSERT_EQ(wrong->waitMs, model.earned(model.inRow));
            }
            break;
        }
        case Event::Right: {
            const auto login = gate.rightPin(now);
            ASSERT_EQ(login.has_value(), open);
            if (open) {
                // A login reports the row it ends. It resets the count but keeps the failure
                // times, which expectSame still compares.
                ASSERT_EQ(login->wrongBefore, model.inRow);
                ASSERT_EQ(login->firstWrongAt, model.inRow > 0 ? model.firstAt : 0);
                model.inRow = 0;
            }
            break;
        }
        case Event::Second: now += 1000; break;
        // 4,000,000 ms is longer than any wait the tried settings allow (300 s at most), so a Long
        // always opens the gate.
        case Event::Long: now += 4000 * 1000; break;
        // 30 minutes back. The capped wait in Model::left keeps this from stretching a running
        // wait.
        case Event::ClockBack: now -= 30 * 60 * 1000; break;  // someone set the clock back
        case Event::Restart: {
            const PinGateState before = gate.state();
            // Restart rebuilds the gate from its own state text and changes nothing in the model.
            // Any loss in the round trip shows up as a different wait or state later in the
            // sequence.
            gate = PinGate(settings, lb::parsePinGateText(lb::pinGateText(before)));
            ASSERT_EQ(gate.state(), before);
            break;
        }
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(gate, model, now));
    }
}

// Each prefix is checked after its last event, so the longest sequences cover the shorter.
TEST(PinGate, EverySequenceOfSixEventsFollowsTheModel)
{
    constexpr int Length = 6;
    // These settings cover one attempt (every wrong PIN waits), several attempts, and both a short
    // and a long cap.
    const PinGateSettings settingsTried[] = {PinGateSettings::within(1, 60), PinGateSettings::within(3, 60),
                                             PinGateSettings::within(2, 300)};
    for (const PinGateSettings& settings : settingsTried) {
        std::vector<Event> events(Length);
        // 6^6 = 46656 sequences for each of the three settings.
        int sequences = 1;
        for (int i = 0; i < Length; ++i)
            sequences *= int(std::size(AllEvents));
        for (int n = 0; n < sequences; ++n) {
            // Reads n as six base-6 digits, lowest first, so each n gives a different sequence.
            for (int i = 0, rest = n; i < Length; ++i, rest /= int(std::size(AllEvents)))
                events[i] = AllEvents[rest % int(std::size(AllEvents))];
            runSequence(settings, events);
            // FAIL returns from the test, so only the first failing sequence is printed, with each
            // event as its enum index.
            if (HasFatalFailure()) {
                std::vector<int> shown;
                for (const Event e : events)
                    shown.push_back(int(e));
                FAIL() << "attempts " << settings.attemptsBeforeWait << ", events " << testing::PrintToString(shown);
            }
        }
    }
}

TEST(PinGate, KeepsTheTimesOfTheLatestHundredWrongPins)
{
    // With 10 attempts, the first ten wrong PINs earn no wait. The later ones wait up to 60 s.
    PinGate gate(PinGateSettings::within(10, 60));
    qint64 now = T0;
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(gate.wrongPin(now).has_value()) << i;
        // Waiting out the wait plus 1 ms means every one of the 150 wrong PINs is taken, each at a
        // later time than the one before.
        now += gate.waitLeftMs(now) + 1;
    }
    const PinGateState& s = gate.state();
    EXPECT_EQ(s.inRow, 150);
    // Only the latest 100 times are kept, while inRow still counts all 150 and firstInRowAt keeps
    // the row's first time.
    ASSERT_EQ(s.failures.size(), 100);
    EXPECT_EQ(s.firstInRowAt, T0);
    EXPECT_GT(s.failures.first(), T0);  // the first 50 are gone
    // A full list of 100 failures must also survive the text round trip.
    EXPECT_EQ(lb::parsePinGateText(lb::pinGateText(s)), s);
    // A right PIN ends the row but keeps the history.
    ASSERT_TRUE(gate.rightPin(now).has_value());
    EXPECT_EQ(gate.state().failures, s.failures);
    EXPECT_EQ(gate.state().inRow, 0);
}

TEST(PinGate, AWaitFromAFileOrAClockSetBackNeverRunsLongerThanTheRowEarned)
{
    PinGateState s;
    s.inRow = 3;
    s.firstInRowAt = T0;
    // A stored waitUntil far beyond what three in a row earn, as a damaged file or a clock moved
    // forward could leave.
    s.waitUntil = T0 + 365LL * 24 * 3600 * 1000;  // a year
    s.failures = {T0, T0, T0};
    const PinGate gate(PinGateSettings::within(3, 300), s);
    // The wait is capped at the 5000 ms three wrong PINs earn. The cap also holds at a time an
    // hour before the failures, as after the clock was set back.
    EXPECT_EQ(gate.waitLeftMs(T0), 5000);
    EXPECT_EQ(gate.waitLeftMs(T0 - 3600 * 1000), 5000);
    // Fewer in a row than the attempts: no wait at all, whatever the file says.
    const PinGate lenient(PinGateSettings::within(4, 300), s);
    EXPECT_EQ(lenient.waitLeftMs(T0), 0);
}

// --- The state text --------------------------------------------------------------------

PinGateState sampleState()
{
    PinGateState s;
    s.inRow = 2;
    s.firstInRowAt = T0 + 10;
    s.waitUntil = 0;
    // Three failure times against two in a row: the older one belongs to an earlier row, so the
    // history can be longer than the count.
    s.failures = {T0 - 5000, T0 + 10, T0 + 20};
    return s;
}

TEST(PinGateText, IsReadBackAsWrittenAlsoWithWindowsLineEnds)
{
    const PinGateState s = sampleState();
    const QByteArray text = lb::pinGateText(s);
    // The exact format: a header line with version 1, then InRow, FirstInRowAt and WaitUntil in
    // that order, one Failure line per kept time, and LF line ends.
    EXPECT_EQ(text, QByteArray("Lubeline PIN gate 1\nInRow=2\nFirstInRowAt=1760000000010\nWaitUntil=0\n"
                               "Failure=1759999995000\nFailure=1760000000010\nFailure=1760000000020\n"));
    EXPECT_EQ(lb::parsePinGateText(text), s);
    QByteArray crlf = text;
    // The same text with CR LF must read the same, so a file edited or copied on Windows still
    // loads.
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(lb::parsePinGateText(crlf), s);
    // The default state also makes a text that reads back as itself.
    EXPECT_EQ(lb::parsePinGateText(lb::pinGateText({})), PinGateState{});
}

TEST(PinGateText, ADamagedTextReadsAsNoFailures)
{
    const QByteArray sound = lb::pinGateText(sampleState());
    // Without this check, a damaged text reading as default would prove nothing.
    ASSERT_NE(lb::parsePinGateText(sound), PinGateState{});
    // Any fault anywhere gives the default state, never a partly read one. Signs are refused even
    // as "+", numbers must fit, the counts must agree with the failures, keys must be known, and 3
    // + 98 = 101 failures is one too many.
    const QByteArray damaged[] = {
        "",
        "garbage",
        sound.left(sound.size() - 1),                                   // cut off in its last line
        sound.left(sound.indexOf("WaitUntil")),                         // cut off after a line
        QByteArray(sound).replace("gate 1", "gate 2"),                  // a later format
        QByteArray(sound).replace("InRow=2", "InRow=-2"),
        QByteArray(sound).replace("InRow=2", "InRow=+2"),
        QByteArray(sound).replace("InRow=2", "InRow=2x"),
        QByteArray(sound).replace("InRow=2", "InRow=99999999999"),
        QByteArray(sound).replace("InRow=2", "InRow=5"),                 // more in a row than failures
        QByteArray(sound).replace("InRow=2", "InRow=0"),                 // a first failure without a row
        QByteArray(sound).replace("WaitUntil=0", "WaitUntil=-1"),
        QByteArray(sound).replace("WaitUntil=0", "Wait=0"),
        QByteArray(sound).replace("Failure=1760000000020", "Failure="),
        QByteArray(sound).replace("Failure=1760000000020", "Failed=1760000000020"),
        QByteArray(sound).insert(sound.indexOf("InRow"), "Extra=1\n"),
        sound + QByteArray("Failure=1\n").repeated(98),                 // 101 failures
        QByteArray(sound).replace('\n', '\0'),
    };
    for (const QByteArray& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(lb::parsePinGateText(text), PinGateState{});
    }
    // The most failures kept is still sound.
    EXPECT_EQ(lb::parsePinGateText(sound + QByteArray("Failure=1\n").repeated(97)).failures.size(), 100);
}

// Whatever a file holds, what is read is a state the gate could have written.
TEST(PinGateText, AnyChangedTextReadsAsAConsistentState)
{
    // A fixed seed makes any failing round come back on the next run.
    QRandomGenerator random(21);
    // Every field is set, so each one can be damaged.
    PinGateState full = sampleState();
    full.inRow = 4;
    full.waitUntil = T0 + 10000;
    full.failures = {1, 2, 3, 4};
    const QByteArray sound = lb::pinGateText(full);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text = sound;
        // One to four changes per round: a byte replaced by any byte, a run of 1 to 8 bytes
        // removed, or a digit, "=", LF or "-" inserted. The inserted characters can form new lines
        // that look valid.
        const int changes = 1 + int(random.bounded(4));
        for (int i = 0; i < changes; ++i) {
            const int at = int(random.bounded(text.size()));
            switch (random.bounded(3)) {
            case 0: text[at] = char(random.bounded(256)); break;
            case 1: text.remove(at, 1 + int(random.bounded(8))); break;
            default: text.insert(at, char("0123456789=\n-"[random.bounded(13)])); break;
            }
        }
        const PinGateState s = lb::parsePinGateText(text);
        // Whatever is read keeps the rules of the state: a count of at least 0, at most
        // KeptFailures times, at least as many times as the row counts up to that limit, and no
        // times or wait without a row.
        ASSERT_GE(s.inRow, 0) << text.toStdString();
        ASSERT_LE(s.failures.size(), PinGateState::KeptFailures);
        ASSERT_GE(s.failures.size(), std::min(s.inRow, PinGateState::KeptFailures));
        if (s.inRow == 0) {
            ASSERT_EQ(s.firstInRowAt, 0);
            ASSERT_EQ(s.waitUntil, 0);
        }
        // The state read must also be one the writer can reproduce exactly.
        ASSERT_EQ(lb::parsePinGateText(lb::pinGateText(s)), s);
    }
}

// --- The state file and the status log -------------------------------------------------

class PinGuardFile : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so each gets its own empty folder and log.
    QTemporaryDir dir;
    lb::MessageLists log;

    QString statePath() const { return QDir(dir.path()).filePath(QStringLiteral("PinGate.txt")); }

    // Each call opens a new guard on the same folder with 3 attempts and 300 s. A second call
    // therefore acts as a restart that reads the state file.
    lb::PinGuard opened()
    {
        lb::PinGuard guard;
        guard.open(PinGateSettings::within(3, 300), dir.path(), &log);
        return guard;
    }
};

TEST_F(PinGuardFile, EachWrongPinIsWrittenAndToldAndARestartKeepsTheWait)
{
    lb::PinGuard guard = opened();
    EXPECT_EQ(guard.path(), statePath());
    // The file is first written on the first wrong PIN, not on open.
    EXPECT_FALSE(QFile::exists(statePath()));  // nothing to keep yet
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(guard.wrongPin(T0 + i * 1000).has_value());
    // Each wrong PIN is logged with its time and count. The third reaches the attempts and adds
    // one refusal line with the 5 s it earned.
    EXPECT_EQ(log.StatusMessages,
              (QStringList{"Wrong PIN entered at " + lb::logTime(T0) + " (1 in a row)",
                           "Wrong PIN entered at " + lb::logTime(T0 + 1000) + " (2 in a row)",
                           "Wrong PIN entered at " + lb::logTime(T0 + 2000) + " (3 in a row)",
                           "PIN entry refused for 5 s"}));

    QFile file(statePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(lb::parsePinGateText(file.readAll()), guard.gate().state());

    // The latest wrong PIN was at T0+2000 and earned 5000, so the wait ends at T0+7000 and 4000 ms
    // are left at T0+3000.
    lb::PinGuard restarted = opened();
    EXPECT_EQ(restarted.gate().state(), guard.gate().state());
    EXPECT_EQ(restarted.waitLeftMs(T0 + 3000), 4000);
    EXPECT_FALSE(restarted.rightPin(T0 + 3000).has_value());
    EXPECT_FALSE(restarted.wrongPin(T0 + 3000).has_value());
    // Both refused PINs left the log at its four lines.
    EXPECT_EQ(log.StatusMessages.size(), 4);  // a PIN not taken is not told

    ASSERT_TRUE(restarted.rightPin(T0 + 7000).has_value());
    // The login reports the row's count and its first time.
    EXPECT_EQ(log.StatusMessages.last(), "3 wrong PINs since the last login, the first at " + lb::logTime(T0));
    // A fresh guard reads the file with no row, so the login was also written.
    EXPECT_EQ(opened().gate().state().inRow, 0);
    // A login with no wrong PIN before it tells nothing.
    ASSERT_TRUE(restarted.rightPin(T0 + 8000).has_value());
    EXPECT_EQ(log.StatusMessages.size(), 5);
}

TEST_F(PinGuardFile, AMissingOrDamagedFileCountsAsNoFailures)
{
    // A header with a count but no failures, bytes that are no text at all, and 70 KiB of digits.
    // Each must be read as no failures.
    for (const QByteArray& content : {QByteArray("Lubeline PIN gate 1\nInRow=3\n"), QByteArray("\xff\xfe junk"),
                                      QByteArray(70 * 1024, '1')}) {
        lb::writeFileAtomically(statePath(), content);
        lb::PinGuard guard = opened();
        EXPECT_EQ(guard.gate().state(), PinGateState{});
        EXPECT_EQ(guard.waitLeftMs(T0), 0);
    }
    QFile::remove(statePath());
    EXPECT_EQ(opened().gate().state(), PinGateState{});
    // Neither a damaged file nor a missing one puts anything in the status log.
    EXPECT_TRUE(log.StatusMessages.isEmpty());
}

TEST_F(PinGuardFile, AFileThatCannotBeWrittenIsToldOnceAndTheGateGoesOn)
{
    lb::PinGuard guard;
    // The folder does not exist, so every write of the state fails.
    guard.open(PinGateSettings::within(3, 300), QDir(dir.path()).filePath(QStringLiteral("no/such/folder")), &log);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(guard.wrongPin(T0).has_value());
    // The three wrong PINs still count in memory and earn the 5 s wait.
    EXPECT_EQ(guard.waitLeftMs(T0), 5000);
    // Three failed writes give a single error line, while each wrong PIN is still logged.
    EXPECT_EQ(log.StatusMessages.filter(QStringLiteral("Cannot write the file")).size(), 1);
    EXPECT_EQ(log.StatusMessages.filter(QStringLiteral("Wrong PIN entered")).size(), 3);
}

}  // namespace
