/*
 * Base class for client pages. It builds a silver top bar, a bottom navigation bar of eleven
 * themed buttons, a wallpaper between the bars and a data entry panel centred over the wallpaper.
 * The constructor creates the widgets, lays out the bars, then runs FormCreate under a guard to
 * apply the theme and captions. Resize events place the bars first and then run FormResize. Button
 * clicks go through handlers stored per button in clickConnections_, so a page can replace what a
 * button does. By default a click shows the page whose code is the button's tag.
 */
#include "client/shell/baseform.h"

#include "client/core/data.h"
#include "client/core/texts.h"
#include "client/shell/buttonbar.h"
#include "client/shell/guard.h"
#include "client/shell/pagefont.h"
#include "client/shell/remotemain.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace lb {

void FillPanel::setFillChild(QWidget* child)
{
    // The child covers contentsRect and follows it on every resize, so the panel's frame stays
    // visible around it.
    fill_ = child;
    if (fill_)
        fill_->setGeometry(contentsRect());  // inside the panel's border, which stays visible
}

void FillPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (fill_)
        fill_->setGeometry(contentsRect());
}

namespace {

// Auto-fill is needed, or the Window colour set in the palette would never be painted.
void setWindowColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace

Tf_BaseClientForm::Tf_BaseClientForm(QWidget* parent, DataEntry dataEntry) : QWidget(parent)
{
    // --- The layout with its design settings ---------------------------------------------
    resize(DesignWidth, DesignHeight);
    // PrepareEmbedding returns FormLink, and by default that is the page itself.
    FormLink = this;

    FormWallpaper = new Wallpaper(this);
    FormWallpaper->setObjectName(QStringLiteral("FormWallpaper"));

    TopPanel = new FillPanel(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFrameShape(QFrame::NoFrame);
    setWindowColour(TopPanel, QColor(0xC0, 0xC0, 0xC0));  // silver
    TopGradient = new GradientPainter(TopPanel);
    TopGradient->setObjectName(QStringLiteral("TopGradient"));
    TopGradient->setVertical(true);
    TopPanel->setFillChild(TopGradient);

    NavigationPanel = new QFrame(this);
    NavigationPanel->setObjectName(QStringLiteral("NavigationPanel"));
    NavigationPanel->setFrameShape(QFrame::NoFrame);
    setWindowColour(NavigationPanel, QColor(0xA0, 0xA0, 0xA4));  // medium grey

    pDataEntry = new FillPanel(this);
    pDataEntry->setObjectName(QStringLiteral("pDataEntry"));
    pDataEntry->setFrameShape(QFrame::Box);
    pDataEntry->setLineWidth(1);
    pDataEntry->setFont(sansSerifPixels(13, true));
    pDataEntry->setGeometry(144, 31, 289, 194);
    // Hidden pages still have the panel, so the members stay valid for every page.
    pDataEntry->setHidden(dataEntry == DataEntry::Hidden);
    Panel_Image = new StretchedPicture(pDataEntry);
    Panel_Image->setObjectName(QStringLiteral("Panel_Image"));
    pDataEntry->setFillChild(Panel_Image);

    // Fires once, 250 ms after construction, because ForceResizeTimer stops it, and re-lays out
    // the button bar then.
    ForceResize = ownedTimer(this, QStringLiteral("ForceResize"), 250, [this] { ForceResizeTimer(); });
    ForceResize->start();

    bReturn = makeNavButton(QStringLiteral("bReturn"), PageCode::Help, QStringLiteral("Help"), true);
    bReturn->setToolTip(QStringLiteral("Ctrl+Left Click for logout timer"));
    bHome = makeNavButton(QStringLiteral("bHome"), PageCode::Exit, QStringLiteral("Exit"), true);
    // Each tag is the page code a click passes to ShowPage unless a page replaces the handler.
    b1 = makeNavButton(QStringLiteral("b1"), 2000, QStringLiteral("1"), false);
    b2 = makeNavButton(QStringLiteral("b2"), 2001, QStringLiteral("Start"), false);
    b3 = makeNavButton(QStringLiteral("b3"), 2002, QStringLiteral("Stop"), false);
    b4 = makeNavButton(QStringLiteral("b4"), 4, QStringLiteral("Status"), false);
    b5 = makeNavButton(QStringLiteral("b5"), 5, QStringLiteral("Fills"), false);
    b6 = makeNavButton(QStringLiteral("b6"), 6, QStringLiteral("6"), false);
    b7 = makeNavButton(QStringLiteral("b7"), 7, QStringLiteral("7"), false);
    b8 = makeNavButton(QStringLiteral("b8"), 8, QStringLiteral("8"), false);
    b9 = makeNavButton(QStringLiteral("b9"), 9, QStringLiteral("9"), false);
    // Bars are placed before FormCreate, so FormResize centres the panel on the real wallpaper
    // size.
    placeBars();

    // --- The creation handler --------------------------------------------------------------
    runGuarded([this] { FormCreate(); });
}

Tf_BaseClientForm::~Tf_BaseClientForm()
{
    runGuarded([this] { FormDestroy(); });
}

TGradBtn* Tf_BaseClientForm::makeNavButton(const QString& name, int tag, const QString& caption, bool visible)
{
    auto* b = new TGradBtn(NavigationPanel);
    b->setObjectName(name);
    b->setGeometry(0, 1, 75, BarHeight);
    b->setTag(tag);
    b->setCaption(caption);
    b->setCursor(Qt::PointingHandCursor);
    b->setBtnFrameSize(2);
    b->setGradientStyle(GradientStyle::gsVertical);
    b->setSwapColors(false);
    b->setTextStyle(TextStyle::tsNormal);
    b->setFont(sansSerifPixels(13, true));
    b->setFontColor(Qt::black);
    b->setVisible(visible);
    SetClickHandler(b, [this, b] { ButtonClick(b); });
    BindButtonHover(b);
    return b;
}

void Tf_BaseClientForm::FormCreate()
{
    // Also the order LayoutButtonBar hands the buttons to planButtonBar.
    NavButtons = {bReturn, bHome, b1, b2, b3, b4, b5, b6, b7, b8, b9};

    // With no data module, a default Theme is used.
    PageTheme = dm ? Theme(*dm) : Theme{};
    FormWallpaper->setPicture(PageTheme.Background);
    // Lowered so the panels and bars are drawn above the wallpaper and the picture.
    FormWallpaper->lower();
    Panel_Image->setPicture(PageTheme.InsertBg);
    Panel_Image->lower();

    NormalFontColour = colourFromValue(PageTheme.FontColour);
    HoverFontColour = hoverColour(PageTheme.FontColour);

    applyWidgetColours(this, colourFromValue(PageTheme.Colour), NormalFontColour);
    applyWidgetColours(pDataEntry, colourFromValue(PageTheme.PanelColour),
                       colourFromValue(PageTheme.PanelFontColour));

    for (TGradBtn* b : NavButtons)
        ApplyButtonTheme(b);
    ApplyGradientTheme();

    bHome->setCaption(LookupCaption(TextId::Exit, bHome->Caption()));
    bReturn->setCaption(LookupCaption(TextId::Help, bReturn->Caption()));

    // Shrinks the design height from 194 to 161 only when the panel is shown.
    if (!pDataEntry->isHidden())
        pDataEntry->resize(289, 161);
    FormResize();
}

void Tf_BaseClientForm::FormDestroy()
{
    NavButtons.clear();
}

void Tf_BaseClientForm::placeBars()
{
    const int w = width();
    const int h = height();
    // A hidden bar takes no height, so the wallpaper spans the space it leaves. std::max keeps the
    // height from going negative in a window smaller than both bars.
    const int top = TopPanel->isHidden() ? 0 : BarHeight;
    const int bottom = NavigationPanel->isHidden() ? 0 : BarHeight;
    TopPanel->setGeometry(0, 0, w, BarHeight);
    NavigationPanel->setGeometry(0, h - BarHeight, w, BarHeight);
    FormWallpaper->setGeometry(0, top, w, std::max(0, h - top - bottom));
}

void Tf_BaseClientForm::FormResize()
{
    LayoutButtonBar(NavButtons, NavigationPanel);
    // For example, a 400×200 wallpaper and a 289×161 panel give (200-144, 100-80), so the panel
    // moves to (56, 20).
    if (!pDataEntry->isHidden()) {
        // Measured from the page's top-left corner, as the page has always done.
        pDataEntry->move(FormWallpaper->width() / 2 - pDataEntry->width() / 2,
                         FormWallpaper->height() / 2 - pDataEntry->height() / 2);
    }
}

void Tf_BaseClientForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Bars are placed before FormResize, so the handler sees the wallpaper's new size.
    placeBars();
    runGuarded([this] { FormResize(); });
}

void Tf_BaseClientForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    runGuarded([this] { FormShow(); });
}

void Tf_BaseClientForm::ForceResizeTimer()
{
    // Stopping here makes the timer fire only once.
    ForceResize->stop();
    LayoutButtonBar(NavButtons, NavigationPanel);
}

void Tf_BaseClientForm::ButtonClick(TGradBtn* sender)
{
    ShowPage(sender->Tag());
}

void Tf_BaseClientForm::ButtonMouseEnter(TGradBtn* sender)
{
    sender->setFontColor(HoverFontColour);
    // Hovering counts as user activity, which is reported through RegisterActivity.
    RegisterActivity();
}

void Tf_BaseClientForm::ButtonMouseLeave(TGradBtn* sender)
{
    sender->setFontColor(NormalFontColour);
}

QWidget* Tf_BaseClientForm::PrepareEmbedding()
{
    return FormLink;
}

void Tf_BaseClientForm::LayoutButtonBar(const QList<TGradBtn*>& buttons, QWidget* panel)
{
    // Does nothing for an empty list, a missing panel or a hidden panel.
    if (buttons.isEmpty() || !panel || panel->isHidden())
        return;
    std::vector<BarSlot> bar;
    bar.reserve(static_cast<size_t>(buttons.size()));
    for (TGradBtn* b : buttons) {
        // Each slot records whether the button is visible, its caption's width as drawn, and its
        // current width.
        bar.push_back({!b->isHidden(),
                         QFontMetrics(b->font()).horizontalAdvance(TGradBtn::strippedCaption(b->Caption())),
                         b->width()});
    }
    const std::vector<BarPlacement> plan = planButtonBar(bar, panel->width());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const BarPlacement& p = plan[static_cast<size_t>(i)];
        // Buttons the plan does not place keep their geometry; placed ones keep their own height.
        if (p.placed)
            buttons[i]->setGeometry(p.left, p.top, p.width, buttons[i]->height());
    }
}

void Tf_BaseClientForm::ApplyButtonTheme(TGradBtn* button) const
{
    const QColor bright = colourFromValue(PageTheme.BrightColour);
    const QColor dim = colourFromValue(PageTheme.DimColour);
    button->setBtnHiliteClr(bright);
    button->setBeginColor(bright);
    button->setBtnShadowClr(dim);
    button->setEndColor(dim);
    button->setFontColor(NormalFontColour);
}

void Tf_BaseClientForm::ApplyGradientTheme()
{
    const QColor bright = colourFromValue(PageTheme.BrightColour);
    const QColor dim = colourFromValue(PageTheme.DimColour);
    for (GradientPainter* g : findChildren<GradientPainter*>()) {
        // Only gradients with Tag 0 take the theme; any other tag keeps its own colours.
        if (g->Tag() != 0)
            continue;
        g->setStartColor(bright);
        g->setEndColor(dim);
        g->setVertical(true);
    }
}

void Tf_BaseClientForm::BindButtonHover(TGradBtn* button)
{
    // Both handlers are wrapped by guarded, so an error in one does not escape the signal.
    connect(button, &TGradBtn::mouseEntered, this, guarded([this](TGradBtn* b) { ButtonMouseEnter(b); }));
    connect(button, &TGradBtn::mouseLeft, this, guarded([this](TGradBtn* b) { ButtonMouseLeave(b); }));
}

void Tf_BaseClientForm::SetClickHandler(TGradBtn* button, std::function<void()> handler)
{
    // An earlier handler is disconnected first, so each button has at most one click handler. An
    // empty handler just removes the old one.
    if (auto it = clickConnections_.find(button); it != clickConnections_.end()) {
        disconnect(*it);
        clickConnections_.erase(it);
    }
    if (handler)
        clickConnections_.insert(button, connect(button, &TGradBtn::clicked, this, guarded(std::move(handler))));
}

}  // namespace lb
