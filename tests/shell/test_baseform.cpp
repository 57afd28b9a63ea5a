// The base page through real widgets: the navigation buttons, the button bar layout, the
// theme applied at creation, hover colours, the data-entry panel and the pictures.
#include "client/shell/baseform.h"
#include "client/shell/buttonbar.h"
#include "client/shell/theme.h"
#include "tests/shell/shellfixture.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>

namespace {

using lb::TGradBtn;
using lb::Tf_BaseClientForm;
using lbtest::ShellFixture;

// Measures the caption as the button shows it, after strippedCaption, in the button's own font;
// the layout tests add 4 to this to get each button's base width in the bar.
int captionWidth(const TGradBtn* b)
{
    return QFontMetrics(b->font()).horizontalAdvance(TGradBtn::strippedCaption(b->Caption()));
}

// Grabs the widget as an image and masks off the alpha byte, so callers compare plain 0xRRGGBB
// values.
QRgb rgbAt(QWidget* w, int x, int y)
{
    return w->grab().toImage().pixel(x, y) & 0xFFFFFF;
}

// Builds a standalone base page with no main window around it; only the data module from the
// shared fixture is needed, because the page reads the theme through it.
class BaseForm : public ShellFixture {
protected:
    std::unique_ptr<Tf_BaseClientForm> page;

    // The page is destroyed before the base TearDown resets the window and the data module, so it
    // never outlives the data module it read its theme from.
    void TearDown() override
    {
        page.reset();
        ShellFixture::TearDown();
    }

    // The theme text goes under a [Theme] section appended to the settings; with no theme,
    // createData writes the default settings if none exist. The data module is created before the
    // page because the page applies the theme in its constructor.
    Tf_BaseClientForm& build(const QByteArray& theme = {})
    {
        if (!theme.isEmpty())
            writeSettings("[Theme]\r\n" + theme);
        createData();
        page = std::make_unique<Tf_BaseClientForm>();
        return *page;
    }

    // sendEvent delivers the enter event synchronously, so the hover colour can be checked on the
    // next line without running the event loop.
    void enter(TGradBtn* b)
    {
        QEnterEvent e(QPointF(2, 2), b->mapToGlobal(QPointF(2, 2)), b->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(b, &e);
    }

    void leave(TGradBtn* b)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(b, &e);
    }
};

TEST_F(BaseForm, NavigationButtonsHaveTheirTagsCaptionsAndVisibility)
{
    build();
    struct Expect {
        TGradBtn* button;
        int tag;
        const char* caption;
        bool visible;
    };
    // Listed in NavButtons order; only Help and Exit start visible, and each button carries its
    // page code or action number as its tag.
    const Expect table[] = {{page->bReturn, 1, "Help", true}, {page->bHome, 0, "Exit", true},
                            {page->b1, 2000, "1", false},     {page->b2, 2001, "Start", false},
                            {page->b3, 2002, "Stop", false},  {page->b4, 4, "Status", false},
                            {page->b5, 5, "Fills", false},    {page->b6, 6, "6", false},
                            {page->b7, 7, "7", false},        {page->b8, 8, "8", false},
                            {page->b9, 9, "9", false}};
    ASSERT_EQ(page->NavButtons.size(), 11);
    for (qsizetype i = 0; i < 11; ++i) {
        const Expect& e = table[i];
        SCOPED_TRACE(e.caption);
        EXPECT_EQ(page->NavButtons[i], e.button);
        EXPECT_EQ(e.button->Tag(), e.tag);
        EXPECT_EQ(e.button->Caption(), QString::fromLatin1(e.caption));
        EXPECT_EQ(!e.button->isHidden(), e.visible);
        EXPECT_EQ(e.button->height(), 29);
        EXPECT_EQ(e.button->BtnFrameSize(), 2);
        EXPECT_EQ(e.button->gradientStyle(), lb::GradientStyle::gsVertical);
        EXPECT_FALSE(e.button->SwapColors());
        EXPECT_EQ(e.button->textStyle(), lb::TextStyle::tsNormal);
        EXPECT_EQ(e.button->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(page->bReturn->toolTip(), QStringLiteral("Ctrl+Left Click for logout timer"));
}

// The two visible buttons split the leftover space evenly. For captions 30 and 25 px wide, extra =
// (436 - 34 - 29) / 2 = 186, so Help is 220 wide and Exit runs from 220 to 436, taking the 216
// that remain.
TEST_F(BaseForm, HelpAndExitShareA436PixelBarEndingAtItsRightEdge)
{
    build();
    ASSERT_EQ(page->NavigationPanel->width(), 436);
    const TGradBtn* help = page->bReturn;
    const TGradBtn* exit = page->bHome;
    const int extra = (436 - (captionWidth(help) + 4) - (captionWidth(exit) + 4)) / 2;
    EXPECT_EQ(help->geometry(), QRect(0, 1, captionWidth(help) + 4 + extra, 29));
    EXPECT_EQ(exit->x(), help->width());
    EXPECT_EQ(exit->y(), 1);
    EXPECT_EQ(exit->x() + exit->width(), 436);
    // The widths may differ by the caption difference plus one pixel, the one pixel lost to
    // rounding in the halving.
    EXPECT_LE(std::abs(help->width() - exit->width()), std::abs(captionWidth(help) - captionWidth(exit)) + 1);
}

TEST_F(BaseForm, CaptionsWiderThanTheBarShrinkEveryButtonAlike)
{
    build();
    QList<TGradBtn*> shown;
    // Five long captions are made visible so that the sum of the base widths exceeds 436, which
    // makes the per-button extra negative.
    for (TGradBtn* b : {page->b2, page->b3, page->b4, page->b5, page->b6}) {
        b->setCaption(QStringLiteral("Transactions"));
        b->show();
    }
    for (TGradBtn* b : page->NavButtons)
        if (!b->isHidden())
            shown << b;
    int total = 0;
    for (TGradBtn* b : shown)
        total += captionWidth(b) + 4;
    ASSERT_GT(total, 436);
    // For example, a total of 500 over 7 shown buttons gives -64 / 7 = -9, not -10.
    const int extra = (436 - total) / int(shown.size());  // negative, truncated toward zero
    // This precondition keeps the check meaningful: even the narrowest caption still gets a
    // positive width after the shrink.
    ASSERT_GT(captionWidth(page->bHome) + 4 + extra, 0);  // every button keeps a width

    Tf_BaseClientForm::LayoutButtonBar(page->NavButtons, page->NavigationPanel);

    int left = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]->objectName().toStdString());
        EXPECT_EQ(shown[i]->x(), left);
        // The last button is exempt from the formula because it takes whatever is left; the final
        // check on left covers it.
        if (i + 1 < shown.size()) {
            EXPECT_EQ(shown[i]->width(), captionWidth(shown[i]) + 4 + extra);
        }
        left += shown[i]->width();
    }
    EXPECT_EQ(left, 436);  // the last one absorbed the remainder
}

// A caption change would normally move the buttons. An unchanged geometry therefore proves that
// nothing is laid out, both while the panel is hidden and when the list is empty.
TEST_F(BaseForm, NothingIsLaidOutOnAHiddenPanelOrForAnEmptyList)
{
    build();
    const QRect before = page->bHome->geometry();
    page->bHome->setCaption(QStringLiteral("A much longer caption than Exit"));
    page->NavigationPanel->hide();
    Tf_BaseClientForm::LayoutButtonBar(page->NavButtons, page->NavigationPanel);
    EXPECT_EQ(page->bHome->geometry(), before);
    page->NavigationPanel->show();
    Tf_BaseClientForm::LayoutButtonBar({}, page->NavigationPanel);
    EXPECT_EQ(page->bHome->geometry(), before);
}

TEST_F(BaseForm, ForceResizeRunsOnceAfterCreationAndLaysTheBarOut)
{
    build();
    // The constructor starts a one-shot 250 ms timer. The caption is changed before the timer
    // fires, so the width checked afterwards shows that the layout ran when the timer fired.
    EXPECT_TRUE(page->ForceResize->isActive());
    EXPECT_EQ(page->ForceResize->interval(), 250);
    page->bHome->setCaption(QStringLiteral("Log Out"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->ForceResize->isActive(); }, waitMs));
    // The 8 is the 4 pixels of padding for each of the two buttons.
    EXPECT_EQ(page->bReturn->width(), captionWidth(page->bReturn) + 4 +
                                          (436 - captionWidth(page->bReturn) - captionWidth(page->bHome) - 8) / 2);
    EXPECT_EQ(page->bHome->x() + page->bHome->width(), 436);
}

// --- Theme -----------------------------------------------------------------------------------

TEST_F(BaseForm, TheThemeColoursTheButtonsGradientsAndPanels)
{
    // red, green, blue, yellow, cyan, magenta as 0x00BBGGRR
    build("BrightColour=255\r\nDimColour=65280\r\nColour=16711680\r\nPanelColour=65535\r\n"
          "FontColour=16776960\r\nPanelFontColour=16711935\r\n");
    // BrightColour sets the gradient start and highlight, DimColour sets the gradient end and
    // shadow, and FontColour sets the caption colour of every navigation button.
    for (TGradBtn* b : page->NavButtons) {
        EXPECT_EQ(b->BeginColor(), QColor(Qt::red));
        EXPECT_EQ(b->BtnHiliteClr(), QColor(Qt::red));
        EXPECT_EQ(b->EndColor(), QColor(Qt::green));
        EXPECT_EQ(b->BtnShadowClr(), QColor(Qt::green));
        EXPECT_EQ(b->fontColor(), QColor(Qt::cyan));
    }
    EXPECT_EQ(page->TopGradient->StartColor(), QColor(Qt::red));
    EXPECT_EQ(page->TopGradient->EndColor(), QColor(Qt::green));
    EXPECT_TRUE(page->TopGradient->Vertical());
    // Colour and FontColour colour the page itself; PanelColour and PanelFontColour colour only
    // the data-entry panel.
    EXPECT_EQ(page->palette().color(QPalette::Window), QColor(Qt::blue));
    EXPECT_EQ(page->palette().color(QPalette::WindowText), QColor(Qt::cyan));
    EXPECT_EQ(page->pDataEntry->palette().color(QPalette::Window), QColor(Qt::yellow));
    EXPECT_EQ(page->pDataEntry->palette().color(QPalette::WindowText), QColor(Qt::magenta));
    // The top bar's gradient runs from the first colour at the top to the second at the bottom.
    const QRgb top = rgbAt(page->TopPanel, 200, 0), bottom = rgbAt(page->TopPanel, 200, 28);
    // Loose bounds allow for the gradient blending a little even in the top and bottom rows.
    EXPECT_GE(qRed(top), 240);
    EXPECT_LE(qGreen(top), 15);
    EXPECT_LE(qRed(bottom), 15);
    EXPECT_GE(qGreen(bottom), 240);
}

// A page with gradient painters of its own, one exempted by its tag.
class PageWithPainters : public Tf_BaseClientForm {
public:
    // Members are initialised after the base constructor has applied the theme, so these painters
    // miss that pass; the constructor below has to apply it again.
    lb::GradientPainter* themed = new lb::GradientPainter(pDataEntry);
    lb::GradientPainter* own = new lb::GradientPainter(pDataEntry);
    PageWithPainters()
    {
        // A non-zero tag exempts this painter from the theme.
        own->setTag(3);
        for (auto* g : {themed, own}) {
            g->setStartColor(Qt::yellow);
            g->setEndColor(Qt::blue);
            g->setVertical(false);
        }
        ApplyGradientTheme();
    }
};

TEST_F(BaseForm, AGradientPainterWithANonZeroTagKeepsItsColours)
{
    writeSettings("[Theme]\r\nBrightColour=255\r\nDimColour=65280\r\n");
    createData();
    PageWithPainters p;
    EXPECT_EQ(p.themed->StartColor(), QColor(Qt::red));
    EXPECT_EQ(p.themed->EndColor(), QColor(Qt::green));
    EXPECT_TRUE(p.themed->Vertical());
    EXPECT_EQ(p.own->StartColor(), QColor(Qt::yellow));
    EXPECT_EQ(p.own->EndColor(), QColor(Qt::blue));
    EXPECT_FALSE(p.own->Vertical());
}

// White is inverted to black for the hover and restored when the pointer leaves.
TEST_F(BaseForm, WhiteCaptionsTurnBlackUnderThePointerAndBack)
{
    build("FontColour=16777215\r\n");
    auto* b = page->bHome;
    EXPECT_EQ(b->fontColor(), QColor(Qt::white));
    enter(b);
    EXPECT_EQ(b->fontColor(), QColor(Qt::black));
    leave(b);
    EXPECT_EQ(b->fontColor(), QColor(Qt::white));
}

TEST_F(BaseForm, ASystemFontColourHoversInTheInverseOfThePaletteColourItNames)
{
    // The top bit marks a system colour, with index 8 in the low bits; the colour is taken from
    // the Text role of the application palette.
    build("FontColour=-2147483640\r\n");  // system colour 8, window text
    const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::Text);
    EXPECT_EQ(page->NormalFontColour, text);
    enter(page->bReturn);
    // The hover colour inverts each channel of the resolved colour: 255 minus red, green and blue.
    EXPECT_EQ(page->bReturn->fontColor(), QColor(255 - text.red(), 255 - text.green(), 255 - text.blue()));
}

// This test needs the full window, because activity is registered with it. The tag is the idle
// count, so setting it to 9 and adding a countdown text lets the test see both being reset.
TEST_F(BaseForm, PointingAtAButtonRegistersActivity)
{
    create();
    window->AutoLogout->Tag = 9;
    window->setStatusText(QStringLiteral("Log out in 1 seconds, press Esc to abort"));
    enter(window->CurrentPage->bHome);
    EXPECT_EQ(window->AutoLogout->Tag, 0);
    EXPECT_EQ(window->statusText(), QString());
}

// --- Data-entry panel ----------------------------------------------------------------------------

TEST_F(BaseForm, TheDataEntryPanelIsSizedAndCentredBetweenTheBars)
{
    build();
    EXPECT_EQ(page->pDataEntry->size(), QSize(289, 161));
    // the area between the bars is 436 x 356; measured from the page's top-left corner
    EXPECT_EQ(page->pDataEntry->pos(), QPoint(218 - 144, 178 - 80));
    page->show();  // a hidden page gets its resize events only when shown
    page->resize(601, 501);
    // Top and bottom bars of 29 px each leave 501 - 58 = 443 for the wallpaper. The panel is
    // recentred at 601 / 2 = 300 and 443 / 2 = 221.
    EXPECT_EQ(page->FormWallpaper->geometry(), QRect(0, 29, 601, 501 - 58));
    EXPECT_EQ(page->pDataEntry->pos(), QPoint(300 - 144, 221 - 80));
    // The picture fills the panel inside its one-pixel border, which stays visible.
    EXPECT_EQ(page->Panel_Image->geometry(), page->pDataEntry->rect().adjusted(1, 1, -1, -1));
}

class PageWithoutDataEntry : public Tf_BaseClientForm {
public:
    // Passes DataEntry::Hidden so the base page hides its entry panel.
    PageWithoutDataEntry() : Tf_BaseClientForm(nullptr, DataEntry::Hidden) {}
};

TEST_F(BaseForm, AHiddenDataEntryPanelKeepsItsDesignSizeAndPlace)
{
    createData();
    PageWithoutDataEntry p;
    p.show();
    p.resize(600, 500);
    EXPECT_TRUE(p.pDataEntry->isHidden());
    // After the resize the hidden panel keeps its design geometry and is not centred.
    EXPECT_EQ(p.pDataEntry->geometry(), QRect(144, 31, 289, 194));
}

// --- Pictures ----------------------------------------------------------------------------------

TEST_F(BaseForm, PicturesAreTiledBehindThePageAndStretchedBehindTheEntryPanel)
{
    // A dark green 8 x 8 tile with one red pixel at its origin. A red pixel found again at a
    // multiple of 8 shows that the tile repeats and is not stretched.
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(Qt::darkGreen);
    tile.setPixel(0, 0, qRgb(250, 0, 0));
    ASSERT_TRUE(tile.save(path(QStringLiteral("wall.bmp"))));
    // A 2 x 2 picture stretched over the 287 x 159 inside of the panel, so a far corner pixel
    // still has its colour.
    QImage insert(2, 2, QImage::Format_RGB32);
    insert.fill(Qt::darkBlue);
    ASSERT_TRUE(insert.save(path(QStringLiteral("insert.bmp"))));
    build("Background=" + path(QStringLiteral("wall.bmp")).toUtf8() + "\r\nInsertBg=" +
          path(QStringLiteral("insert.bmp")).toUtf8() + "\r\n");

    const QImage wall = page->FormWallpaper->grab().toImage();
    EXPECT_EQ(wall.pixel(0, 0) & 0xFFFFFF, 0xFA0000u);
    EXPECT_EQ(wall.pixel(8, 16) & 0xFFFFFF, 0xFA0000u);  // the tile repeats
    EXPECT_EQ(wall.pixel(3, 3) & 0xFFFFFF, QColor(Qt::darkGreen).rgb() & 0xFFFFFF);
    const QImage panel = page->Panel_Image->grab().toImage();
    EXPECT_EQ(panel.size(), QSize(287, 159));
    EXPECT_EQ(panel.pixel(280, 150) & 0xFFFFFF, QColor(Qt::darkBlue).rgb() & 0xFFFFFF);
    // The panel's border is drawn around the picture, not covered by it.
    const QImage framed = page->pDataEntry->grab().toImage();
    // Column 0 is the panel's border and column 1 is the first column of the picture.
    EXPECT_NE(framed.pixel(0, 80) & 0xFFFFFF, QColor(Qt::darkBlue).rgb() & 0xFFFFFF);
    EXPECT_EQ(framed.pixel(1, 80) & 0xFFFFFF, QColor(Qt::darkBlue).rgb() & 0xFFFFFF);
}

TEST_F(BaseForm, AMissingOrUnreadablePictureLeavesTheAreaPlain)
{
    // One path names no file and the other holds bytes that are no image, so both cases of loading
    // failure are covered.
    writeFile(QStringLiteral("broken.bmp"), "not a picture");
    build("Colour=255\r\nBackground=" + path(QStringLiteral("nowhere.bmp")).toUtf8() + "\r\nInsertBg=" +
          path(QStringLiteral("broken.bmp")).toUtf8() + "\r\n");
    EXPECT_TRUE(page->FormWallpaper->picture().isNull());
    EXPECT_TRUE(page->Panel_Image->picture().isNull());
    // A Colour value of 255 is red in the 0x00BBGGRR form, which reads as 0xFF0000 after rgbAt.
    EXPECT_EQ(rgbAt(page.get(), 10, 100), 0xFF0000u);  // the page's own colour (red) shows
}

// --- Pure parts ------------------------------------------------------------------------------------

TEST(ButtonBarPlan, FirstEntryIsPlacedEvenWhenHiddenAndHiddenOthersStay)
{
    // hidden first (width 50), a hidden one in the middle, two visible of 20 + 4 and 30 + 4
    const std::vector<lb::BarSlot> bar{{false, 10, 50}, {true, 20, 75}, {false, 99, 75}, {true, 30, 75}};
    const auto plan = lb::planButtonBar(bar, 200);
    // total 58, count 2, extra (200 - 58) / 2 = 71
    EXPECT_TRUE(plan[0].placed);
    EXPECT_EQ(plan[0].left, 0);
    EXPECT_EQ(plan[0].top, 1);
    EXPECT_EQ(plan[0].width, 50 + 71);
    EXPECT_EQ(plan[1].left, 121);
    EXPECT_EQ(plan[1].width, 24 + 71);
    // A hidden slot that is not first gets no place and does not advance the left edge.
    EXPECT_FALSE(plan[2].placed);
    EXPECT_EQ(plan[3].left, 121 + 95);
    // remainder: 200 - 121 - 95 - 105 = -121 goes to the last
    EXPECT_EQ(plan[3].width, 105 - 121);
}

TEST(ButtonBarPlan, NegativeExtraTruncatesTowardZero)
{
    const std::vector<lb::BarSlot> bar{{true, 60, 0}, {true, 60, 0}};
    const auto plan = lb::planButtonBar(bar, 121);  // total 128, extra -7 / 2 = -3
    // 60 + 4 - 3 = 61.
    EXPECT_EQ(plan[0].width, 61);
    EXPECT_EQ(plan[1].left, 61);
    EXPECT_EQ(plan[1].width, 60);  // 61 plus the remainder of -1
}

TEST(ButtonBarPlan, NoVisibleButtonPlacesNothing)
{
    // With no visible slot, even the first one is left unplaced.
    const auto plan = lb::planButtonBar({{false, 10, 40}, {false, 10, 40}}, 436);
    for (const auto& p : plan)
        EXPECT_FALSE(p.placed);
    EXPECT_TRUE(lb::planButtonBar({}, 436).empty());
}

TEST(ThemeColours, ValuesMapToFixedAndSystemColours)
{
    QPalette pal;
    pal.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    pal.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
    pal.setColor(QPalette::Active, QPalette::Light, QColor(7, 8, 9));
    // System indices 15, 8 and 20 resolve to the Button, Text and Light roles of the given
    // palette; indices 25 and 4000 have no mapping and give black.
    EXPECT_EQ(lb::colourFromValue(lb::SystemColour(15), pal), QColor(1, 2, 3));
    EXPECT_EQ(lb::colourFromValue(lb::SystemColour(8), pal), QColor(4, 5, 6));
    EXPECT_EQ(lb::colourFromValue(lb::SystemColour(20), pal), QColor(7, 8, 9));
    EXPECT_EQ(lb::colourFromValue(lb::SystemColour(25), pal), QColor(Qt::black));
    EXPECT_EQ(lb::colourFromValue(lb::SystemColour(4000), pal), QColor(Qt::black));
    // Plain values are read as 0x00BBGGRR, and valueFromColour is the inverse of this mapping.
    EXPECT_EQ(lb::colourFromValue(0x00336699u, pal), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(lb::valueFromColour(QColor(0x99, 0x66, 0x33)), 0x00336699u);
    EXPECT_EQ(lb::hoverColour(0x00FFFFFFu, pal), QColor(Qt::black));
    // Red 0x0000FF inverts to cyan, and system colour 15 resolves to (1, 2, 3) before it is
    // inverted.
    EXPECT_EQ(lb::hoverColour(0x000000FFu, pal), QColor(Qt::cyan));
    EXPECT_EQ(lb::hoverColour(lb::SystemColour(15), pal), QColor(254, 253, 252));
}

}  // namespace
