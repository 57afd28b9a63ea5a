#pragma once

// The drawing of TGradBtn without the widget: colour steps, gradient bands, frame rings,
// caption layers and the focus rectangle. Everything here works on a QPainter or a QImage
// so that it can be checked pixel by pixel.

#include "client/widgets/gradbtn.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

class QFont;
class QImage;
class QPainter;

namespace lb::gradient {

// Colour of step i out of n, per channel begin + (i * (end - begin)) / n with the division
// truncating. With n == 0 (a half size of 0 in the centre styles) the step is the begin
// colour, so such a button is drawn solid instead of dividing by zero.
QColor colourStep(const QColor& begin, const QColor& end, int i, int n);

// One filled shape of a gradient, in painting order (later shapes cover earlier ones).
struct Shape {
    QRect rect;            // pixels covered: left/top inclusive, width/height as QRect
    bool ellipse = false;  // filled ellipse inscribed in rect, otherwise the whole rect
    QColor colour;
};

// The shapes that fill a w x h area in the given style. Empty bands are left out.
std::vector<Shape> gradientShapes(GradientStyle style, int w, int h, const QColor& begin, const QColor& end);

// Fills the w x h area at the painter's origin with the gradient (no outline, no antialiasing).
void paintGradient(QPainter& p, GradientStyle style, int w, int h, const QColor& begin, const QColor& end);

// The three-dimensional frame: `size` one-pixel rings from the outside of `area` inwards,
// each with its top and left edges in `top` and its bottom and right edges in `bottom`
// (the bottom colour owns the top-right and bottom-left corners).
void paintFrame(QPainter& p, const QRect& area, const QColor& top, const QColor& bottom, int size);

// One layer of caption text: colour and offset from the base position.
struct TextLayer {
    QPoint offset;
    QColor colour;
};

// The layers of the caption, back to front, for a text style and shade type.
std::vector<TextLayer> textLayers(TextStyle style, TextShadeType shade, const QColor& font,
                                  const QColor& hilite, const QColor& shadow);

// Base position of the caption's first character cell in a w x h button.
QPoint textOrigin(Justification j, int w, int h, int textWidth, int textHeight, int offset);

// Draws the caption on one line without background, its first character's cell at `at`,
// with "&x" shown as an underlined x and "&&" as "&".
void drawCaption(QPainter& p, const QPoint& at, const QString& caption, const QColor& colour);

// The dotted focus rectangle: every other pixel on the border of `r` (QRect semantics,
// right() and bottom() inclusive) is inverted, so it shows on any gradient.
void drawFocusRect(QImage& image, const QRect& r);

}  // namespace lb::gradient
