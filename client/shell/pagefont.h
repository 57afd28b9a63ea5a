#pragma once

// The typeface the pages and the main window are designed in, "MS Sans Serif" (the
// platform stands another sans-serif font in where it is missing), in a size given in
// pixels or in points as each control was designed.

#include <QFont>

namespace lb {

QFont sansSerifPixels(int pixelSize, bool bold = false);
QFont sansSerifPoints(int pointSize, bool bold = false);

}  // namespace lb
