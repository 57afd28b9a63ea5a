#pragma once

// Theme colour values of the settings file turned into screen colours.
//
// A colour value is 0x00BBGGRR for a fixed colour or 0x80000000 + n for the desktop's
// system colour n. System colours are taken from the application palette, using the
// palette role that the system colour number names (15 the button face, 8 window text,
// 5 the window (base) colour, and so on).

#include "client/core/data.h"

#include <QColor>
#include <QImage>
#include <QPalette>

namespace lb {

constexpr bool isSystemColour(ColourValue value) { return (value & 0xFF000000u) == 0x80000000u; }

// The palette colour of system colour number n; an unknown number gives black, as the
// desktop does for a colour it does not know.
QColor systemColour(int n, const QPalette& palette);

// The screen colour of a colour value.
QColor colourFromValue(ColourValue value, const QPalette& palette);
QColor colourFromValue(ColourValue value);  // with the application palette

// A fixed colour as a colour value (0x00BBGGRR).
ColourValue valueFromColour(const QColor& colour);

// The caption colour under the pointer: the font colour with red, green and blue
// inverted. For a system colour the palette colour it names is inverted, since inverting
// the bits of the system colour number would name no colour at all.
QColor hoverColour(ColourValue fontColour, const QPalette& palette);
QColor hoverColour(ColourValue fontColour);

// The theme as the pages apply it when they are built: a copy of the data module's.
using Theme = ThemeSettings;

// Sets the background (Window role, filled) and text (WindowText, Text, ButtonText) colours
// of a widget.
void applyWidgetColours(QWidget* widget, const QColor& background, const QColor& text);

}  // namespace lb
