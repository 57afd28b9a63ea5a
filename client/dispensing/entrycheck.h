#pragma once

// The rules behind the entry page's Ok and Free Flow buttons, as pure functions over the
// texts the operator sees: no widgets, no data module. The page feeds them the current
// outlet map and the locale's decimal separator.

#include <QList>
#include <QString>
#include <optional>

namespace lb {

// A number typed in the locale's notation: blanks around it allowed, an optional sign,
// digits with at most one decimal separator (the locale's, never another), an optional
// exponent. Group separators are not part of it. Nothing when the text is no such number.
std::optional<double> readQuantity(const QString& text, const QString& decimalPoint);

// A whole number: optional leading blanks, an optional sign, decimal digits, in range of
// a 32-bit integer. Nothing otherwise (also for the empty text).
std::optional<int> readWholeNumber(const QString& text);

// Zero with two decimals in the locale's notation ("0.00", "0,00").
QString zeroQuantityText(const QString& decimalPoint);

// A number in general format with the locale's separator: 25, 12.5, 0.125; no group
// separators, at most 15 significant digits.
QString generalNumberText(double value, const QString& decimalPoint);

// What the entry check needs of one reel of the outlet map.
struct ReelFacts {
    int reel = 0;
    double maxQty = 0;
    double scalefactor = 0;
};

// The first reel of the list with that number, or nothing.
std::optional<ReelFacts> findReel(const QList<ReelFacts>& reels, int reel);

// The texts of the entry as they stand in the page's controls.
struct EntryTexts {
    QString reel;
    QString quantity;
    QString prompt1;
};

// The answer of the entry check, naming the first rule that failed.
enum class EntryVerdict {
    Valid,
    UnknownReel,       // the reel box names no reel of the outlet map
    BelowMinimum,      // quantity times the reel's Scalefactor is below the minimum
    Prompt1Missing,    // prompt 1 must be filled in and is empty
    ResetQuantity,     // the quantity is not a number, or the reel text no whole number:
                       // not valid, and the quantity goes back to zero
};

// The entry check with a minimum: the rules in the order the Ok button stands for them.
EntryVerdict checkEntry(const EntryTexts& entry, const QList<ReelFacts>& reels, int minimum,
                        bool validateP1, const QString& decimalPoint);

// Free Flow's first step: a quantity above 0.005, or one that is no number, is cleared to
// "0.00" before the reel's maximum goes in.
bool freeFlowClearsQuantity(const QString& quantity, const QString& decimalPoint);

}  // namespace lb
