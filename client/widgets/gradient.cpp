/*
 * Draws the gradient button's parts with QPainter. gradientShapes turns a style and a size into an
 * ordered list of filled rectangles or ellipses, each painted over the ones before it, and
 * paintGradient paints that list. paintFrame draws the bevelled border, textLayers and textOrigin
 * decide where and in which colours the caption is drawn, and drawCaption draws each layer.
 * drawFocusRect inverts every other border pixel of a rectangle. colourStep is the channel
 * interpolation shared by every gradient style.
 */
#include "client/widgets/gradient.h"

#include <QImage>
#include <QPainter>

namespace lb::gradient {

namespace {

// Returns the channel i/n of the way from begin to end: 0 to 255 at i 128 of 255 gives 128. Going
// from 128 to 0 at i 1 of 255 gives 128 + (-128 / 255) = 128, because the division truncates.
int channelStep(int begin, int end, int i, int n)
{
    // C++ integer division truncates toward zero, as the colour steps require.
    return (begin + (i * (end - begin)) / n) & 0xFF;
}

// Zero-sized bands are skipped, which happens whenever the extent has fewer pixels than there are
// steps.
void addRect(std::vector<Shape>& out, const QRect& r, const QColor& c, bool ellipse = false)
{
    if (r.width() > 0 && r.height() > 0)
        out.push_back({r, ellipse, c});
}

// 256 bands of step i out of 255 across `extent` pixels; `band` builds the rectangle of
// the pixels from a to b (b exclusive).
template <typename Band>
void linearBands(std::vector<Shape>& out, int extent, const QColor& begin, const QColor& end, Band band)
{
    // With an extent of 75 pixels, bands 0 to 2 are empty and band 3 covers pixel 0, so each pixel
    // takes the colour of the last step that reaches it.
    for (int i = 0; i <= 255; ++i)
        addRect(out, band(i * extent / 256, (i + 1) * extent / 256), colourStep(begin, end, i, 255));
}

// One-pixel bands from both edges towards the middle, half = extent / 2 steps.
template <typename Band>
void centreBands(std::vector<Shape>& out, int extent, const QColor& begin, const QColor& end, Band band)
{
    // On 25 rows, half is 12 and k = 12 paints the middle row 12 twice in the end colour. On 24
    // rows, k = 11 and k = 12 both paint rows 11 and 12, so the two middle rows end in the end
    // colour.
    const int half = extent / 2;
    for (int k = 0; k <= half; ++k) {
        const QColor c = colourStep(begin, end, k, half);
        addRect(out, band(k), c);
        addRect(out, band(extent - k - 1), c);
    }
}

}  // namespace

QColor colourStep(const QColor& begin, const QColor& end, int i, int n)
{
    // Keeps the division in channelStep away from zero; the result is begin made opaque.
    if (n == 0)
        return QColor(begin.red(), begin.green(), begin.blue());
    return QColor(channelStep(begin.red(), end.red(), i, n), channelStep(begin.green(), end.green(), i, n),
                  channelStep(begin.blue(), end.blue(), i, n));
}

std::vector<Shape> gradientShapes(GradientStyle style, int w, int h, const QColor& begin, const QColor& end)
{
    std::vector<Shape> out;
    if (w <= 0 || h <= 0)
        return out;
    switch (style) {
    case GradientStyle::gsHorizontal:
        linearBands(out, w, begin, end, [h](int a, int b) { return QRect(a, 0, b - a, h); });
        break;
    case GradientStyle::gsVertical:
        linearBands(out, h, begin, end, [w](int a, int b) { return QRect(0, a, w, b - a); });
        break;
    case GradientStyle::gsElliptic: {
        // The ellipses start a third of the size beyond every edge: w = 75 gives left -25, right
        // 100 and a span of 125. Each of the 51 steps shrinks the ellipse by 1% of the span on
        // each side, so at i = 50 (dx = 62) it is a one-pixel ellipse at x = 37.
        const int left = -(w / 3), top = -(h / 3), right = w + w / 3, bottom = h + h / 3;
        const int sx = right - left, sy = bottom - top;
        for (int i = 0; i <= 50; ++i) {
            const int dx = sx * i / 100, dy = sy * i / 100;
            addRect(out, QRect(QPoint(left + dx, top + dy), QPoint(right - dx - 1, bottom - dy - 1)),
                    colourStep(begin, end, i, 50), true);
        }
        break;
    }
    case GradientStyle::gsRectangle: {
        // Each of the 256 rings shrinks by (w / 2) / 255 on each side before it is drawn, and the
        // corners are truncated to int, so neighbouring rings often coincide and the later one
        // paints over the earlier. The first ring reaches one pixel past the right and bottom
        // edges.
        const double stepX = (w / 2) / 255.0, stepY = (h / 2) / 255.0;
        double left = 0, top = 0, right = w + 2, bottom = h + 2;
        for (int i = 0; i <= 255; ++i) {
            left += stepX;
            top += stepY;
            right -= stepX;
            bottom -= stepY;
            const int l = int(left), t = int(top), r = int(right), b = int(bottom);
            addRect(out, QRect(l, t, r - l, b - t), colourStep(begin, end, i, 255));
        }
        break;
    }
    case GradientStyle::gsVertCenter:
        // One-pixel rows from the top and bottom edges meet in the middle in the end colour;
        // gsHorizCenter does the same with columns.
        centreBands(out, h, begin, end, [w](int y) { return QRect(0, y, w, 1); });
        break;
    case GradientStyle::gsHorizCenter:
        centreBands(out, w, begin, end, [h](int x) { return QRect(x, 0, 1, h); });
        break;
    }
    return out;
}

void paintGradient(QPainter& p, GradientStyle style, int w, int h, const QColor& begin, const QColor& end)
{
    p.save();
    // Antialiasing would blend the edges of neighbouring bands; save and restore hand the painter
    // back with its own pen, brush and hints.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (const Shape& s : gradientShapes(style, w, h, begin, end)) {
        if (s.ellipse) {
            p.setBrush(s.colour);
            p.drawEllipse(QRectF(s.rect));
        } else {
            p.fillRect(s.rect, s.colour);
        }
    }
    p.restore();
}

void paintFrame(QPainter& p, const QRect& area, const QColor& top, const QColor& bottom, int size)
{
    QRect r = area;
    // Each ring is one pixel further in. The top and left edges use the top colour and the right
    // and bottom edges the bottom colour, and the loop stops early once the rectangle is empty.
    for (int ring = 0; ring < size && r.width() > 0 && r.height() > 0; ++ring) {
        // Stopping one pixel short leaves the top-right corner to the right edge's bottom colour.
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), top);       // top edge, not its last pixel
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), top);          // left edge
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottom);      // right edge
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottom);     // bottom edge
        r.adjust(1, 1, -1, -1);
    }
}

std::vector<TextLayer> textLayers(TextStyle style, TextShadeType shade, const QColor& font,
                                  const QColor& hilite, const QColor& shadow)
{
    // Layers come out back to front. Raised puts the highlight up and left, with a shadow down and
    // right when heavy. Inset reverses the two. Normal has only the font layer, and the font layer
    // is always last.
    const bool heavy = shade == TextShadeType::stHeavy;
    std::vector<TextLayer> layers;
    switch (style) {
    case TextStyle::tsNormal:
        break;
    case TextStyle::tsRaised:
        layers.push_back({QPoint(-1, -1), hilite});
        if (heavy)
            layers.push_back({QPoint(1, 1), shadow});
        break;
    case TextStyle::tsInset:
        if (heavy)
            layers.push_back({QPoint(-1, -1), shadow});
        layers.push_back({QPoint(1, 1), hilite});
        break;
    }
    layers.push_back({QPoint(0, 0), font});
    return layers;
}

QPoint textOrigin(Justification j, int w, int h, int textWidth, int textHeight, int offset)
{
    // Centred vertically and moved by the pressed offset: w 75, h 25, text 40x16 and offset 0 give
    // (17, 4) for jCenter. jLeft and jRight keep a two-pixel margin.
    const int y = (h - textHeight) / 2 + offset;
    switch (j) {
    case Justification::jLeft:
        return {2 + offset, y};
    case Justification::jRight:
        return {w - textWidth - 2 + offset, y};
    case Justification::jCenter:
        break;
    }
    return {(w - textWidth) / 2 + offset, y};
}

void drawCaption(QPainter& p, const QPoint& at, const QString& caption, const QColor& colour)
{
    p.save();
    p.setPen(colour);
    // With TextShowMnemonic, "&x" is drawn as an underlined x and "&&" as a single "&", matching
    // strippedCaption's width.
    p.setBrush(Qt::NoBrush);
    // A rectangle wide and high enough for any one-line caption; nothing is clipped.
    p.drawText(QRect(at, QSize(1 << 20, 1 << 20)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip,
               caption);
    p.restore();
}

void drawFocusRect(QImage& image, const QRect& r)
{
    // Normalised and clipped to the image, so setPixel never gets a point outside it.
    const QRect rect = r.normalized().intersected(image.rect());
    if (rect.isEmpty())
        return;
    // Walk the border once, clockwise from the top-left, inverting every other pixel.
    std::vector<QPoint> border;
    for (int x = rect.left(); x <= rect.right(); ++x)
        border.emplace_back(x, rect.top());
    for (int y = rect.top() + 1; y <= rect.bottom(); ++y)
        border.emplace_back(rect.right(), y);
    if (rect.height() > 1)
        for (int x = rect.right() - 1; x >= rect.left(); --x)
            border.emplace_back(x, rect.bottom());
    if (rect.width() > 1)
        for (int y = rect.bottom() - 1; y > rect.top(); --y)
            border.emplace_back(rect.left(), y);
    // The even-numbered points are inverted; on a 3x3 rectangle these are its four corners. The
    // XOR flips red, green and blue and leaves the top byte as it is.
    for (std::size_t n = 0; n < border.size(); n += 2) {
        const QPoint& pt = border[n];
        image.setPixel(pt, image.pixel(pt) ^ 0x00FFFFFF);
    }
}

}  // namespace lb::gradient
