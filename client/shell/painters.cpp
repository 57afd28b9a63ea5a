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

Wallpaper::Wallpaper(QWidget* parent) : PicturePainter(parent) {}

void Wallpaper::paintEvent(QPaintEvent*)
{
    if (picture().isNull())
        return;
    QPainter painter(this);
    painter.drawTiledPixmap(rect(), QPixmap::fromImage(picture()));
}

StretchedPicture::StretchedPicture(QWidget* parent) : PicturePainter(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StretchedPicture::paintEvent(QPaintEvent*)
{
    if (picture().isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture());
}

}  // namespace lb
