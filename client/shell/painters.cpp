/*
 * Implements the bar gradient and the picture painters. Every setter stores its value and calls
 * update(), so the next paint uses it.
 */
#include "client/shell/painters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace lb {

GradientPainter::GradientPainter(QWidget* parent) : QWidget(parent)
{
    // Controls laid on the bar receive the mouse, the painter never does.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientPainter::setStartColor(const QColor& c)
{
    start_ = c;
    update();
}

void GradientPainter::setEndColor(const QColor& c)
{
    end_ = c;
    update();
}

void GradientPainter::setVertical(bool vertical)
{
    vertical_ = vertical;
    update();
}

void GradientPainter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF r = rect();
    // The gradient runs from the top edge to the bottom edge when vertical, otherwise from the
    // left edge to the right edge.
    QLinearGradient gradient(r.topLeft(), vertical_ ? r.bottomLeft() : r.topRight());
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, end_);
    painter.fillRect(r, gradient);
}

void PicturePainter::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void PicturePainter::paintEvent(QPaintEvent*)
{
    // With no picture nothing is painted, and the background shows through.
    if (picture_.isNull())
        return;
    QPainter painter(this);
    if (fit_ == Fit::Tiled) {
        // The image is converted to a pixmap on each paint and tiled from the widget's top-left
        // corner.
        painter.drawTiledPixmap(rect(), QPixmap::fromImage(picture_));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture_);
    }
}

StretchedPicture::StretchedPicture(QWidget* parent) : PicturePainter(Fit::Stretched, parent)
{
    // Only the stretched picture lets the mouse through; the wallpaper keeps receiving it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace lb
