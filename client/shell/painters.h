#pragma once

// The painting components of a page: the gradient painter of the top bar, the tiled
// wallpaper between the bars and the stretched picture behind the data entry panel.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace lb {

// Fills its rectangle with a two-colour gradient. Pages theme every gradient painter
// whose Tag is 0 (see Tf_BaseClientForm::ApplyGradientTheme); a non-zero Tag keeps the
// painter's own colours.
class GradientPainter : public QWidget {
    Q_OBJECT
public:
    explicit GradientPainter(QWidget* parent = nullptr);

    int Tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    QColor StartColor() const { return start_; }
    void setStartColor(const QColor& c);
    QColor EndColor() const { return end_; }
    void setEndColor(const QColor& c);
    bool Vertical() const { return vertical_; }  // start at the top, end at the bottom
    void setVertical(bool vertical);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int tag_ = 0;
    QColor start_ = Qt::white;
    QColor end_ = Qt::black;
    bool vertical_ = true;
};

// A widget that paints a picture of its own, tiled from the top-left corner or stretched
// over the whole widget. With no picture it paints nothing and what lies behind (the
// page's background) shows through.
class PicturePainter : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Tiled, Stretched };

    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    Fit fit() const { return fit_; }

protected:
    PicturePainter(Fit fit, QWidget* parent) : QWidget(parent), fit_(fit) {}
    void paintEvent(QPaintEvent* event) override;

private:
    Fit fit_;
    QImage picture_;
};

// The tiled picture between a page's bars; controls laid on it receive the mouse.
class Wallpaper : public PicturePainter {
    Q_OBJECT
public:
    explicit Wallpaper(QWidget* parent = nullptr) : PicturePainter(Fit::Tiled, parent) {}
};

// The picture stretched behind a panel's controls; the mouse goes through it to them.
class StretchedPicture : public PicturePainter {
    Q_OBJECT
public:
    explicit StretchedPicture(QWidget* parent = nullptr);
};

}  // namespace lb
