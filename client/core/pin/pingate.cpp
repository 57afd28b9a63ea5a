/*
 * Implements the PIN gate's counting and its state file. PinGate counts wrong PINs in a row and
 * derives each wait from the count through waitAfter, rather than from the stored deadline alone.
 * It takes no PIN while a wait runs. pinGateText writes a heading, three fixed key lines and the
 * kept failure times; parsePinGateText accepts only that exact, consistent shape and otherwise
 * returns the empty state.
 */
#include "client/core/pin/pingate.h"

#include <QList>
#include <algorithm>

namespace lb {

namespace {

const QByteArray fileHeading = "Lubeline PIN gate 1";
// Far beyond any real count; keeps the counter and the doubling from overflowing.
constexpr int mostInRow = 1000000;

// Accepts only non-negative decimal text that prints back unchanged, so "05", "+5" or " 5" are
// refused; the InRow count goes through it too.
std::optional<qint64> parseTime(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0 || QByteArray::number(value) != text)
        return std::nullopt;
    return value;
}

// "Key=value" with exactly that key, else nothing.
std::optional<QByteArray> valueOf(const QByteArray& line, const QByteArray& key)
{
    if (!line.startsWith(key + '='))
        return std::nullopt;
    return line.mid(key.size() + 1);
}

}  // namespace

PinGateSettings PinGateSettings::within(int attemptsBeforeWait, int maxWaitSeconds)
{
    PinGateSettings s;
    s.attemptsBeforeWait = setting::PinAttemptsBeforeWait.kept(attemptsBeforeWait);
    // The cast comes before the multiplication, so seconds become milliseconds in 64 bits without
    // overflowing int.
    s.maxWaitMs = qint64(setting::PinMaxWait.kept(maxWaitSeconds)) * 1000;
    return s;
}

PinGateSettings readPinGateSettings(const ClientSettings& ini)
{
    return PinGateSettings::within(ini.read(setting::PinAttemptsBeforeWait), ini.read(setting::PinMaxWait));
}

PinGate::PinGate(PinGateSettings settings, PinGateState state) : settings_(settings), state_(std::move(state)) {}

qint64 PinGate::waitAfter(int inRow) const
{
    // Example with attemptsBeforeWait 3 and maxWaitMs 60000: inRow 3 gives 5000, 4 gives 10000, 6
    // gives 40000, and 7 gives 80000, cut to 60000. Doubling stops at the cap, so huge counts
    // cannot overflow.
    if (inRow < settings_.attemptsBeforeWait)
        return 0;
    qint64 wait = FirstWaitMs;
    for (int i = settings_.attemptsBeforeWait; i < inRow && wait < settings_.maxWaitMs; ++i)
        wait *= 2;
    return std::min(wait, settings_.maxWaitMs);
}

qint64 PinGate::waitLeftMs(qint64 now) const
{
    if (state_.waitUntil <= now)
        return 0;
    // A clock set back, or a file that says more, never makes the wait longer than the
    // row has earned.
    return std::min(state_.waitUntil - now, waitAfter(state_.inRow));
}

std::optional<PinGate::Wrong> PinGate::wrongPin(qint64 now)
{
    // Refusing here keeps a PIN typed during a wait from being counted or from lengthening the
    // wait.
    if (waitLeftMs(now) > 0)
        return std::nullopt;
    if (state_.inRow == 0)
        state_.firstInRowAt = now;
    // The cap keeps the count within the bound that parsePinGateText accepts when it reads the
    // count back.
    state_.inRow = std::min(state_.inRow + 1, mostInRow);
    state_.failures.append(now);
    if (state_.failures.size() > PinGateState::KeptFailures)
        state_.failures.remove(0, state_.failures.size() - PinGateState::KeptFailures);
    const qint64 wait = waitAfter(state_.inRow);
    // A zero wait stores 0, the state's mark for no wait, rather than now.
    state_.waitUntil = wait > 0 ? now + wait : 0;
    return Wrong{state_.inRow, wait};
}

std::optional<PinGate::Login> PinGate::rightPin(qint64 now)
{
    if (waitLeftMs(now) > 0)
        return std::nullopt;
    // firstWrongAt is reported only when a row existed; the row and its wait are cleared, but the
    // failure history stays.
    const Login login{state_.inRow, state_.inRow > 0 ? state_.firstInRowAt : 0};
    state_.inRow = 0;
    state_.firstInRowAt = 0;
    state_.waitUntil = 0;
    return login;
}

QByteArray pinGateText(const PinGateState& state)
{
    QByteArray text = fileHeading + '\n';
    text += "InRow=" + QByteArray::number(state.inRow) + '\n';
    text += "FirstInRowAt=" + QByteArray::number(state.firstInRowAt) + '\n';
    text += "WaitUntil=" + QByteArray::number(state.waitUntil) + '\n';
    for (const qint64 at : state.failures)
        text += "Failure=" + QByteArray::number(at) + '\n';
    return text;
}

PinGateState parsePinGateText(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    // The writer ends every line with a newline, so sound text splits with an empty last element;
    // anything else was cut short.
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {};  // cut off: the writer ends every line
    lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (lines.size() < 4 || lines[0] != fileHeading)
        return {};
    const std::optional<QByteArray> inRowText = valueOf(lines[1], "InRow");
    const std::optional<QByteArray> firstText = valueOf(lines[2], "FirstInRowAt");
    const std::optional<QByteArray> waitText = valueOf(lines[3], "WaitUntil");
    if (!inRowText || !firstText || !waitText)
        return {};
    const std::optional<qint64> inRow = parseTime(*inRowText);
    const std::optional<qint64> first = parseTime(*firstText);
    const std::optional<qint64> waitUntil = parseTime(*waitText);
    if (!inRow || !first || !waitUntil || *inRow > mostInRow)
        return {};
    PinGateState state;
    state.inRow = static_cast<int>(*inRow);
    state.firstInRowAt = *first;
    state.waitUntil = *waitUntil;
    // Every line after the fourth must be a valid Failure line; a stray or blank line voids the
    // whole file.
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const std::optional<QByteArray> failureText = valueOf(lines[i], "Failure");
        const std::optional<qint64> at = failureText ? parseTime(*failureText) : std::nullopt;
        if (!at)
            return {};
        state.failures.append(*at);
    }
    // What the gate itself never writes: a start without a row, a row or a wait without
    // the wrong PINs behind it, more failures than are kept.
    const bool consistent = (state.inRow > 0 || (state.firstInRowAt == 0 && state.waitUntil == 0)) &&
                            state.failures.size() <= PinGateState::KeptFailures &&
                            state.failures.size() >= std::min(state.inRow, PinGateState::KeptFailures);
    // Example: InRow=3 with only two Failure lines fails the last test, because min(3, 100) is 3,
    // and the file reads as no failures.
    return consistent ? state : PinGateState{};
}

}  // namespace lb
