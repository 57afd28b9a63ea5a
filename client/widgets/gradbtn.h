#pragma once

// TGradBtn: the custom-drawn gradient push button used on every page.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace lb {

enum class GradientStyle { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
enum class TextStyle { tsNormal, tsRaised, tsInset };
enum class TextShadeType { stLight, stHeavy };
enum class GradPreset { None, GoldCoast, LimeBox, Aluminum, SunRise, BrassedOff };
enum class Justification { jLeft, jCenter, jRight };

class TGradBtn : public QWidget {
    Q_OBJECT
public:
    explicit TGradBtn(QWidget* parent = nullptr);
    ~TGradBtn() override;

    // Published properties; setters repaint when the value changes (except SwapColors,
    // ShowFocus, which are stored without repaint, and Presets, which does nothing at run time).
    QColor DisabledColor() const;
    void setDisabledColor(const QColor& c);
    QColor BtnHiliteClr() const;
    void setBtnHiliteClr(const QColor& c);
    QColor BtnShadowClr() const;
    void setBtnShadowClr(const QColor& c);
    int BtnFrameSize() const;
    void setBtnFrameSize(int size);  // ignored unless <= width/2-5 and <= height/2-5
    QColor TxtHiliteClr() const;
    void setTxtHiliteClr(const QColor& c);
    QColor TxtShadowClr() const;
    void setTxtShadowClr(const QColor& c);
    QColor BeginColor() const;
    void setBeginColor(const QColor& c);
    QColor EndColor() const;
    void setEndColor(const QColor& c);
    bool SwapColors() const;
    void setSwapColors(bool on);
    bool ShowFocus() const;
    void setShowFocus(bool on);
    GradientStyle gradientStyle() const;
    void setGradientStyle(GradientStyle style);
    TextStyle textStyle() const;
    void setTextStyle(TextStyle style);
    TextShadeType textShadeType() const;
    void setTextShadeType(TextShadeType type);
    GradPreset Presets() const;
    void setPresets(GradPreset preset);  // design time only: does nothing at run time
    Justification justification() const;
    void setJustification(Justification j);

    QString Caption() const;
    void setCaption(const QString& caption);  // "&" marks the accelerator, "&&" a literal "&"
    QColor fontColor() const;
    void setFontColor(const QColor& c);

    // The page code a navigation button requests (the form's Tag).
    int Tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    bool isPressed() const;
    void Click();  // a click from the program: raises clicked() also when disabled

    // The caption with accelerator markers removed (a&&b gives a&b, &Open gives Open).
    static QString strippedCaption(const QString& caption);

signals:
    void clicked();                      // OnClick
    void mouseEntered(TGradBtn* sender);  // OnMouseEnter
    void mouseLeft(TGradBtn* sender);     // OnMouseLeave
    // OnMouseDown / OnMouseUp, also for the press and release produced when the
    // pointer enters or leaves with the left button held (position (0, 0)).
    void mousePressed(TGradBtn* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseReleased(TGradBtn* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;  // the accelerator (shortcut) path

private:
    void pointerEntered(bool leftHeld);  // enter steps, at most once per crossing
    void pointerLeft(bool leftHeld);     // leave steps, at most once per crossing
    void renderBuffer();    // draws the whole button into the off-screen buffer

    struct Impl;
    Impl* d;
    int tag_ = 0;
};

}  // namespace lb
