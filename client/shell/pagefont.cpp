#include "client/shell/pagefont.h"

namespace lb {

namespace {

QFont sansSerif(bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    if (bold)  // a plain font leaves the weight to the widget's own font
        font.setBold(true);
    return font;
}

}  // namespace

QFont sansSerifPixels(int pixelSize, bool bold)
{
    QFont font = sansSerif(bold);
    font.setPixelSize(pixelSize);
    return font;
}

QFont sansSerifPoints(int pointSize, bool bold)
{
    QFont font = sansSerif(bold);
    font.setPointSize(pointSize);
    return font;
}

}  // namespace lb
