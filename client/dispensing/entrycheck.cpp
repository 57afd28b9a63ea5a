#include "client/dispensing/entrycheck.h"

#include <cmath>

namespace lb {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// Moves past a run of digits; returns how many there were.
qsizetype skipDigits(const QString& text, qsizetype& at)
{
    const qsizetype start = at;
    while (at < text.size() && isDigit(text.at(at)))
        ++at;
    return at - start;
}

}  // namespace

std::optional<double> readQuantity(const QString& text, const QString& decimalPoint)
{
    const QString t = text.trimmed();
    qsizetype at = 0;
    QString sign;
    if (at < t.size() && isSign(t.at(at)))
        sign = t.at(at++);
    qsizetype from = at;
    const qsizetype wholeDigits = skipDigits(t, at);
    const QString whole = t.mid(from, wholeDigits);
    QString fraction;
    // The separator is compared as a whole string, so a separator of several characters also
    // works. With an empty separator, no fraction is accepted.
    if (!decimalPoint.isEmpty() && t.mid(at, decimalPoint.size()) == decimalPoint) {
        at += decimalPoint.size();
        from = at;
        fraction = t.mid(from, skipDigits(t, at));
    }
    // A text of only a sign or only the separator is rejected here. ",5" with "," passes, because
    // an empty whole part becomes "0" below.
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    QString exponent;
    if (at < t.size() && (t.at(at) == QLatin1Char('e') || t.at(at) == QLatin1Char('E'))) {
        from = at++;
        if (at < t.size() && isSign(t.at(at)))
            ++at;
        // An exponent marker needs digits after it, so "1e" and "1e+" are rejected.
        if (skipDigits(t, at) == 0)
            return std::nullopt;
        exponent = t.mid(from, at - from);
    }
    if (at != t.size())
        return std::nullopt;
    // The same number in the notation the conversion reads.
    QString plain = sign + (whole.isEmpty() ? QStringLiteral("0") : whole);
    if (!fraction.isEmpty())
        plain += QLatin1Char('.') + fraction;
    plain += exponent;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // A value that overflows, such as "1e999", is refused.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> readWholeNumber(const QString& text)
{
    qsizetype at = 0;
    // Only leading spaces are skipped. Trailing blanks fail, because the position must reach the
    // end of the text.
    while (at < text.size() && text.at(at) == QLatin1Char(' '))
        ++at;
    const qsizetype start = at;
    if (at < text.size() && isSign(text.at(at)))
        ++at;
    if (skipDigits(text, at) == 0 || at != text.size())
        return std::nullopt;
    bool ok = false;
    // The text is converted from start, so the sign is included. toInt fails for values outside
    // the int range, such as "3000000000".
    const int value = text.mid(start).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString zeroQuantityText(const QString& decimalPoint)
{
    return QLatin1Char('0') + decimalPoint + QStringLiteral("00");
}

QString generalNumberText(double value, const QString& decimalPoint)
{
    // Example: 12.5 gives "12.5", which becomes "12,5" when the separator is ",".
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), decimalPoint);
    return text;
}

std::optional<ReelFacts> findReel(const QList<ReelFacts>& reels, int reel)
{
    for (const ReelFacts& r : reels)
        if (r.reel == reel)
            return r;
    return std::nullopt;
}

EntryVerdict checkEntry(const EntryTexts& entry, const QList<ReelFacts>& reels, int minimum,
                        bool validateP1, const QString& decimalPoint)
{
    const std::optional<int> reelNumber = readWholeNumber(entry.reel);
    // A reel text that is not a whole number gives ResetQuantity, not UnknownReel.
    if (!reelNumber)
        return EntryVerdict::ResetQuantity;
    const std::optional<ReelFacts> reel = findReel(reels, *reelNumber);
    if (!reel)
        return EntryVerdict::UnknownReel;
    const std::optional<double> quantity = readQuantity(entry.quantity, decimalPoint);
    if (!quantity)
        return EntryVerdict::ResetQuantity;
    // Example: minimum 10, quantity 2.5, scalefactor 2 gives 5, which is below 10, so
    // BelowMinimum. A product equal to the minimum passes.
    if (minimum > *quantity * reel->scalefactor)
        return EntryVerdict::BelowMinimum;
    if (validateP1 && entry.prompt1.isEmpty())
        return EntryVerdict::Prompt1Missing;
    return EntryVerdict::Valid;
}

bool freeFlowClearsQuantity(const QString& quantity, const QString& decimalPoint)
{
    const std::optional<double> value = readQuantity(quantity, decimalPoint);
    // Examples: "0.004" and "0.00" are kept, while "1" and "abc" are cleared.
    return !value || *value > 0.005;
}

}  // namespace lb
