#pragma once

// Tf_BaseClientForm: the frame common to every page the main window shows.
//
//   +--------------------------------------------+
//   | TopPanel (29 px, TopGradient behind)        |  titles or buttons of the page
//   |                                             |
//   | FormWallpaper (tiled theme Background)      |
//   |        +------------------+                 |
//   |        | pDataEntry       |  centred,       |  Panel_Image (theme InsertBg)
//   |        |                  |  289 x 161      |  stretched behind the controls
//   |        +------------------+                 |
//   | NavigationPanel (29 px): bReturn bHome b1..b9|  laid out by LayoutButtonBar
//   +--------------------------------------------+
//
// How a page builds on it:
// - Derive from Tf_BaseClientForm. The base constructor builds the components above with
//   their design settings and then runs FormCreate (theme colours, pictures, captions,
//   first layout). The derived constructor runs after it: it is the page's own set-up
//   (show, hide, relabel and re-tag navigation buttons, add controls to TopPanel,
//   pDataEntry or FormWallpaper). Wrap set-up that may fail in runGuarded (guard.h): an
//   error in a creation step is reported and the creation goes on.
// - The bars and FormWallpaper are placed by the page itself on every resize (top,
//   bottom, the area between). A control that should fill the area between the bars is
//   put into a layout on FormWallpaper.
// - Navigation buttons request the page code of their Tag when clicked (ButtonClick).
//   SetClickHandler gives a button a handler of its own instead (or none).
// - Gradient buttons of the page's own go through ApplyButtonTheme and BindButtonHover
//   to look and react like the navigation buttons. Gradient painters added by a page get
//   the theme through ApplyGradientTheme unless their Tag is non-zero.
// - Override FormResize (call the base version first), FormShow (each time the page is
//   shown) and PrepareEmbedding (run by the main window after building the page).
// - Everything else a page needs of the program: ShowPage, RegisterActivity,
//   AutoLogoutDelay, the delay dialog, the status line and the dialogs in remotemain.h.

#include "client/shell/painters.h"
#include "client/shell/theme.h"
#include "client/shell/timer.h"
#include "client/widgets/gradbtn.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <functional>

namespace lb {

// A panel that keeps one child (a painter) stretched over its whole area inside its border.
class FillPanel : public QFrame {
    Q_OBJECT
public:
    explicit FillPanel(QWidget* parent = nullptr) : QFrame(parent) {}
    void setFillChild(QWidget* child);
    QWidget* fillChild() const { return fill_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* fill_ = nullptr;
};

class Tf_BaseClientForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int BarHeight = 29;
    static constexpr int DesignWidth = 436;
    static constexpr int DesignHeight = 414;

    // Whether the page's layout shows the data-entry panel. A page that hides it in its
    // layout says so here, so that the creation leaves the hidden panel at its design
    // size and place instead of sizing and centring it.
    enum class DataEntry { Shown, Hidden };

    explicit Tf_BaseClientForm(QWidget* parent = nullptr, DataEntry dataEntry = DataEntry::Shown);
    ~Tf_BaseClientForm() override;  // runs FormDestroy

    // --- Components ------------------------------------------------------------------
    FillPanel* TopPanel = nullptr;
    GradientPainter* TopGradient = nullptr;
    Wallpaper* FormWallpaper = nullptr;
    QFrame* NavigationPanel = nullptr;
    FillPanel* pDataEntry = nullptr;
    StretchedPicture* Panel_Image = nullptr;
    QWidget* FormLink = nullptr;  // what the main window embeds: the page itself
    TTimer* ForceResize = nullptr;
    TGradBtn* bReturn = nullptr;
    TGradBtn* bHome = nullptr;
    TGradBtn* b1 = nullptr;
    TGradBtn* b2 = nullptr;
    TGradBtn* b3 = nullptr;
    TGradBtn* b4 = nullptr;
    TGradBtn* b5 = nullptr;
    TGradBtn* b6 = nullptr;
    TGradBtn* b7 = nullptr;
    TGradBtn* b8 = nullptr;
    TGradBtn* b9 = nullptr;

    // --- Members -----------------------------------------------------------------------
    QList<TGradBtn*> NavButtons;  // bReturn, bHome, b1 ... b9
    QColor NormalFontColour;      // the theme's FontColour
    QColor HoverFontColour;       // FontColour inverted
    Theme PageTheme;              // the theme the page was built with

    // --- Handlers ----------------------------------------------------------------------
    void FormCreate();
    void FormDestroy();
    virtual void FormResize();
    virtual void FormShow() {}
    void ForceResizeTimer();
    void ButtonClick(TGradBtn* sender);       // ShowPage(sender's Tag)
    void ButtonMouseEnter(TGradBtn* sender);  // hover colour, RegisterActivity
    void ButtonMouseLeave(TGradBtn* sender);  // normal colour

    // Returns FormLink; run by the main window right after the page is built.
    virtual QWidget* PrepareEmbedding();

    // Lays the visible buttons of the list out across the panel (see buttonbar.h).
    // Nothing happens for an empty list or a hidden panel.
    static void LayoutButtonBar(const QList<TGradBtn*>& buttons, QWidget* panel);

    // --- For the pages -------------------------------------------------------------------
    void ApplyButtonTheme(TGradBtn* button) const;  // gradient, frame and caption colours
    void ApplyGradientTheme();                      // every GradientPainter with Tag 0
    void BindButtonHover(TGradBtn* button);         // ButtonMouseEnter / ButtonMouseLeave
    // Replaces what a click on the button does (ButtonClick for the navigation buttons);
    // an empty handler leaves the button without a click handler. Runs guarded.
    void SetClickHandler(TGradBtn* button, std::function<void()> handler);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TGradBtn* makeNavButton(const QString& name, int tag, const QString& caption, bool visible);
    void placeBars();
    QHash<TGradBtn*, QMetaObject::Connection> clickConnections_;
};

}  // namespace lb
