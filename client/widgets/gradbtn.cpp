/*
 * A custom-drawn push button whose state lives in Impl and whose colours start from the
 * application palette. A left press sets pressed and, with SwapColors on, swaps the gradient's
 * begin and end colours. A release inside the button while it is pressed calls Click(), which
 * swaps the colours back, repaints and emits clicked(). Click() also sets clickMark, so the
 * release handling that follows it does not undo the press a second time. Leaving the button with
 * the left button held runs the release steps and emits a mouseReleased at (0, 0); coming back in
 * runs the press steps again. Each paint draws the gradient, frame, layered caption and focus
 * rectangle into an image and then copies the image to the screen.
 */
#include "client/widgets/gradbtn.h"

#include "client/widgets/gradient.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <utility>

namespace lb {

struct TGradBtn::Impl {
    QColor disabledColor;
    QColor btnHilite;
    QColor btnShadow;
    int frameSize = 1;
    QColor txtHilite;
    QColor txtShadow;
    // The default gradient runs from (0, 0, 128) to (0, 255, 255); the two are swapped while the
    // button is pressed.
    QColor begin{0, 0, 128};
    QColor end{0, 255, 255};
    bool swapColors = true;
    bool showFocus = true;
    GradientStyle gradient = GradientStyle::gsVertCenter;
    TextStyle text = TextStyle::tsRaised;
    TextShadeType shade = TextShadeType::stLight;
    Justification justification = Justification::jCenter;
    QString caption;
    QColor fontColor{0, 0, 0};

    bool pressed = false;
    // Set by Click() and consumed, without any other effect, by the next releaseSteps(); cleared
    // by a left press.
    bool clickMark = false;
    // Whether the pointer is over the button as far as enter/leave handling knows; keeps
    // the leave and enter steps from running twice when both the move and the
    // enter/leave events report the same crossing.
    bool pointerInside = false;
    // 0 means no accelerator is registered; grabShortcut gives nonzero ids.
    int shortcutId = 0;
    QImage buffer;  // the off-screen picture, copied to the screen in one step
};

TGradBtn::TGradBtn(QWidget* parent) : QWidget(parent), d(new Impl)
{
    const QPalette pal = QApplication::palette();
    d->disabledColor = pal.color(QPalette::Disabled, QPalette::Text);
    d->btnHilite = pal.color(QPalette::Active, QPalette::Light);
    d->btnShadow = pal.color(QPalette::Active, QPalette::Dark);
    // The caption's highlight and shadow start as the frame's light and dark palette colours.
    d->txtHilite = d->btnHilite;
    d->txtShadow = d->btnShadow;
    resize(75, 25);
    setFocusPolicy(Qt::StrongFocus);
    // The buffer covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a mouse button is held, which mouseMoveEvent
    // relies on.
    setMouseTracking(false);
}

TGradBtn::~TGradBtn()
{
    delete d;
}

namespace {

// Stores `value` and repaints when it differs from the current one.
template <typename T>
void assignAndRepaint(QWidget* w, T& field, const T& value)
{
    // An unchanged value schedules no repaint.
    if (field == value)
        return;
    field = value;
    w->update();
}

}  // namespace

QColor TGradBtn::DisabledColor() const { return d->disabledColor; }
void TGradBtn::setDisabledColor(const QColor& c) { assignAndRepaint(this, d->disabledColor, c); }
QColor TGradBtn::BtnHiliteClr() const { return d->btnHilite; }
void TGradBtn::setBtnHiliteClr(const QColor& c) { assignAndRepaint(this, d->btnHilite, c); }
QColor TGradBtn::BtnShadowClr() const { return d->btnShadow; }
void TGradBtn::setBtnShadowClr(const QColor& c) { assignAndRepaint(this, d->btnShadow, c); }
int TGradBtn::BtnFrameSize() const { return d->frameSize; }

// The limit uses the size at the time of the call: on the default 75x25 button only sizes 0 to 7
// are taken (25 / 2 - 5 = 7). A later resize does not check the frame again.
void TGradBtn::setBtnFrameSize(int size)
{
    // A frame must leave room for the caption; a negative width means nothing.
    if (size < 0 || size > width() / 2 - 5 || size > height() / 2 - 5)
        return;
    assignAndRepaint(this, d->frameSize, size);
}

QColor TGradBtn::TxtHiliteClr() const { return d->txtHilite; }
void TGradBtn::setTxtHiliteClr(const QColor& c) { assignAndRepaint(this, d->txtHilite, c); }
QColor TGradBtn::TxtShadowClr() const { return d->txtShadow; }
void TGradBtn::setTxtShadowClr(const QColor& c) { assignAndRepaint(this, d->txtShadow, c); }
QColor TGradBtn::BeginColor() const { return d->begin; }
void TGradBtn::setBeginColor(const QColor& c) { assignAndRepaint(this, d->begin, c); }
QColor TGradBtn::EndColor() const { return d->end; }
void TGradBtn::setEndColor(const QColor& c) { assignAndRepaint(this, d->end, c); }
bool TGradBtn::SwapColors() const { return d->swapColors; }
void TGradBtn::setSwapColors(bool on) { d->swapColors = on; }
bool TGradBtn::ShowFocus() const { return d->showFocus; }
void TGradBtn::setShowFocus(bool on) { d->showFocus = on; }
GradientStyle TGradBtn::gradientStyle() const { return d->gradient; }
void TGradBtn::setGradientStyle(GradientStyle style) { assignAndRepaint(this, d->gradient, style); }
TextStyle TGradBtn::textStyle() const { return d->text; }
void TGradBtn::setTextStyle(TextStyle style) { assignAndRepaint(this, d->text, style); }
TextShadeType TGradBtn::textShadeType() const { return d->shade; }
void TGradBtn::setTextShadeType(TextShadeType type) { assignAndRepaint(this, d->shade, type); }

// Presets only exist for the form designer; a running program has none.
GradPreset TGradBtn::Presets() const { return GradPreset::None; }
void TGradBtn::setPresets(GradPreset) {}

Justification TGradBtn::justification() const { return d->justification; }
void TGradBtn::setJustification(Justification j) { assignAndRepaint(this, d->justification, j); }

QString TGradBtn::Caption() const { return d->caption; }

void TGradBtn::setCaption(const QString& caption)
{
    if (d->caption == caption)
        return;
    d->caption = caption;
    // The old accelerator is released before the new one is grabbed, so a renamed button never
    // answers to both. QKeySequence::mnemonic turns "&Open" into Alt+O; a caption without a marker
    // gives an empty sequence and id 0.
    if (d->shortcutId != 0)
        releaseShortcut(d->shortcutId);
    const QKeySequence accel = QKeySequence::mnemonic(caption);
    d->shortcutId = accel.isEmpty() ? 0 : grabShortcut(accel);
    update();
}

QColor TGradBtn::fontColor() const { return d->fontColor; }
void TGradBtn::setFontColor(const QColor& c) { assignAndRepaint(this, d->fontColor, c); }

bool TGradBtn::isPressed() const { return d->pressed; }

QString TGradBtn::strippedCaption(const QString& caption)
{
    QString out;
    const qsizetype n = caption.size();
    // Each '&' not followed by another '&' is dropped. For "a&&b" the first '&' stays and the
    // second is dropped, giving "a&b". The last character is always kept, so a trailing "&"
    // survives.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (caption[i] != u'&' || caption[i + 1] == u'&')
            out += caption[i];
    }
    if (n > 0)
        out += caption[n - 1];
    return out;
}

void TGradBtn::Click()
{
    // After a mouse click, mouseReleaseEvent runs releaseSteps() once Click() returns; the mark
    // makes that call a no-op, since the press has already been undone here.
    d->clickMark = true;
    if (d->pressed) {
        if (d->swapColors)
            std::swap(d->begin, d->end);
        d->pressed = false;
    }
    // The released look must be on screen while the click handler runs.
    repaint();
    emit clicked();
}

namespace {

void pressSteps(TGradBtn* b, bool& pressed, bool swap, QColor& begin, QColor& end)
{
    // Repeated enter or press steps for one crossing must not swap the colours back.
    if (pressed)
        return;
    pressed = true;
    b->setFocus(Qt::MouseFocusReason);
    if (swap)
        std::swap(begin, end);
    b->update();
}

}  // namespace

void TGradBtn::mousePressEvent(QMouseEvent* event)
{
    // Seeds the crossing state from where the press happened, so the next enter or leave is judged
    // against it.
    d->pointerInside = rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        // A mark left by a click from the keyboard or the program belongs to no release
        // of this press; kept, it would make the coming release leave the button pressed.
        d->clickMark = false;
        pressSteps(this, d->pressed, d->swapColors, d->begin, d->end);
    } else {
        setFocus(Qt::MouseFocusReason);  // other buttons only focus: their release would not undo a colour swap
    }
    // Emitted for every mouse button, not only the left one.
    emit mousePressed(this, event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

namespace {

void releaseSteps(TGradBtn* b, bool& clickMark, bool& pressed, bool swap, QColor& begin, QColor& end)
{
    // The release that follows Click() only clears the mark.
    if (clickMark) {
        clickMark = false;
        return;
    }
    if (!pressed)
        return;
    if (swap)
        std::swap(begin, end);
    pressed = false;
    b->update();
}

}  // namespace

void TGradBtn::mouseReleaseEvent(QMouseEvent* event)
{
    // Values are copied and the event is accepted before Click(), because the handler may delete
    // this widget together with the event's target.
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    event->accept();
    if (button == Qt::LeftButton) {
        // A release outside the button, or after the pressed look was undone by leaving, makes no
        // click; releaseSteps still restores the colours if the button is pressed.
        if (rect().contains(pos) && d->pressed) {
            // The click handler may close the window that holds the button.
            const QPointer<TGradBtn> self(this);
            Click();
            if (!self)
                return;
        }
        releaseSteps(this, d->clickMark, d->pressed, d->swapColors, d->begin, d->end);
    }
    emit mouseReleased(this, button, modifiers, pos);
}

void TGradBtn::pointerLeft(bool leftHeld)
{
    // The guard makes a leave reported by both the move and the leave event run only once.
    if (!d->pointerInside)
        return;
    d->pointerInside = false;
    if (leftHeld) {
        releaseSteps(this, d->clickMark, d->pressed, d->swapColors, d->begin, d->end);
        // The position (0, 0) and no modifiers mark a release produced by leaving the button, not
        // a real one.
        emit mouseReleased(this, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
    }
    emit mouseLeft(this);
}

void TGradBtn::pointerEntered(bool leftHeld)
{
    if (d->pointerInside)
        return;
    d->pointerInside = true;
    if (leftHeld) {
        pressSteps(this, d->pressed, d->swapColors, d->begin, d->end);
        emit mousePressed(this, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
    }
    emit mouseEntered(this);
}

void TGradBtn::enterEvent(QEnterEvent* event)
{
    // QEnterEvent carries no button state, so the application's current buttons are used.
    pointerEntered(QGuiApplication::mouseButtons() & Qt::LeftButton);
    QWidget::enterEvent(event);
}

void TGradBtn::leaveEvent(QEvent* event)
{
    pointerLeft(QGuiApplication::mouseButtons() & Qt::LeftButton);
    QWidget::leaveEvent(event);
}

void TGradBtn::mouseMoveEvent(QMouseEvent* event)
{
    // While a button is held the pointer belongs to this widget, and crossing its edge
    // may come without enter or leave events.
    if (event->buttons() & Qt::LeftButton) {
        if (rect().contains(event->position().toPoint()))
            pointerEntered(true);
        else
            pointerLeft(true);
    }
    QWidget::mouseMoveEvent(event);
}

void TGradBtn::keyPressEvent(QKeyEvent* event)
{
    // Only Return and Enter click from the keyboard; every other key goes to QWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TGradBtn::focusInEvent(QFocusEvent* event)
{
    // The focus rectangle depends on hasFocus(), so a focus change needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void TGradBtn::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TGradBtn::changeEvent(QEvent* event)
{
    // The enabled state chooses the inset disabled caption, and the font changes the caption's
    // metrics.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

bool TGradBtn::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut) {
        auto* se = static_cast<QShortcutEvent*>(event);
        // Id 0 means no accelerator, so a shortcut event with id 0 is never taken as this
        // button's.
        if (se->shortcutId() == d->shortcutId && d->shortcutId != 0) {
            if (!isEnabled()) {
                event->ignore();
                return false;  // a disabled button leaves its accelerator to others
            }
            Click();
            return true;
        }
    }
    return QWidget::event(event);
}

void TGradBtn::renderBuffer()
{
    const int w = width(), h = height();
    // The image is reallocated only when the widget size changes; a zero size leaves a null image
    // and nothing is drawn.
    if (d->buffer.size() != size())
        d->buffer = QImage(size(), QImage::Format_RGB32);
    if (w <= 0 || h <= 0)
        return;
    QPainter p(&d->buffer);
    p.setFont(font());
    gradient::paintGradient(p, d->gradient, w, h, d->begin, d->end);

    // Pressed swaps the frame's light and dark edges and moves the caption one pixel right and
    // down.
    const QColor top = d->pressed ? d->btnShadow : d->btnHilite;
    const QColor bottom = d->pressed ? d->btnHilite : d->btnShadow;
    const int offset = d->pressed ? 1 : 0;
    gradient::paintFrame(p, d->buffer.rect(), top, bottom, d->frameSize);

    const QFontMetrics fm(font());
    // Width is measured on the caption without markers, because drawCaption shows "&O" as an
    // underlined O.
    const QPoint origin = gradient::textOrigin(d->justification, w, h, fm.horizontalAdvance(strippedCaption(d->caption)),
                                               fm.height(), offset);
    // A disabled button always draws its caption inset in the disabled colour, whatever text style
    // is set.
    const auto layers = isEnabled()
        ? gradient::textLayers(d->text, d->shade, d->fontColor, d->txtHilite, d->txtShadow)
        : gradient::textLayers(TextStyle::tsInset, d->shade, d->disabledColor, d->txtHilite, d->txtShadow);
    // Layers are drawn in order, so the last one, in the font colour, ends up on top.
    for (const gradient::TextLayer& layer : layers)
        gradient::drawCaption(p, origin + layer.offset, d->caption, layer.colour);
    p.end();

    // Drawn after the painter ends, because it flips the image's pixels directly; on a 75x25
    // button the rectangle runs from (2, 2) to (72, 22).
    if (d->showFocus && hasFocus())
        gradient::drawFocusRect(d->buffer, QRect(QPoint(2, 2), QPoint(w - 3, h - 3)));
}

void TGradBtn::paintEvent(QPaintEvent*)
{
    renderBuffer();
    QPainter(this).drawImage(0, 0, d->buffer);
}

}  // namespace lb
