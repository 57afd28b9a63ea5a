// TGradBtn through the real widget: rendered pixels of the gradients, the frame, the
// caption layers and the focus rectangle; clicks from the mouse, the keyboard and the
// accelerator; and the pure drawing functions behind them.
#include "client/widgets/gradbtn.h"
#include "client/widgets/gradient.h"
#include "tests/support/deadline.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using lb::GradientStyle;
using lb::Justification;
using lb::TextShadeType;
using lb::TextStyle;
using lb::TGradBtn;
namespace gradient = lb::gradient;

// The constructor's begin and end colours; the gradient tests expect Navy at the outer steps and
// Aqua at the last one, since every bareButton keeps these defaults.
const QColor Navy(0, 0, 128);
const QColor Aqua(0, 255, 255);

// Drops the alpha byte so that a colour compares equal to a pixel read by pixelAt: opaque navy
// 0xFF000080 becomes 0x000080.
QRgb rgb(const QColor& c)
{
    return c.rgb() & 0xFFFFFF;
}

QRgb pixelAt(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

// grab() paints the widget into a pixmap without showing it; converting to RGB32 fixes the format,
// so pixel reads and whole-image comparisons do not depend on the pixmap's own format.
QImage render(TGradBtn& button)
{
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colours that occur in an image, without alpha.
std::set<QRgb> coloursIn(const QImage& image)
{
    // A set, so tests can ask whether a colour occurs at all, however many pixels carry it.
    std::set<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.insert(pixelAt(image, x, y));
    return out;
}

// A button that shows nothing but its gradient: no frame, no caption, no focus mark.
std::unique_ptr<TGradBtn> bareButton(GradientStyle style, int w, int h)
{
    auto b = std::make_unique<TGradBtn>();
    // The frame limit is checked against the size at the time of setting, so the frame
    // goes first: on a button 1 pixel high no frame size at all would be accepted.
    b->setBtnFrameSize(0);
    b->resize(w, h);
    b->setShowFocus(false);
    b->setGradientStyle(style);
    return b;
}

// A button of one face colour with no focus mark, sized before its frame is set.
void plainFace(TGradBtn& b, QSize size, int frameSize, const QColor& face)
{
    b.resize(size);
    b.setShowFocus(false);
    b.setBtnFrameSize(frameSize);
    // Equal begin and end colours make every gradient step the same colour, so whatever the style
    // the face is one colour and any other pixel belongs to the frame, the caption or the focus
    // mark.
    b.setBeginColor(face);
    b.setEndColor(face);
}

// --- Construction -----------------------------------------------------------------------

TEST(GradBtnDefaults, ConstructorSetsTheDocumentedValues)
{
    TGradBtn b;
    EXPECT_EQ(b.size(), QSize(75, 25));
    EXPECT_EQ(b.BtnFrameSize(), 1);
    EXPECT_EQ(b.BeginColor(), Navy);
    EXPECT_EQ(b.EndColor(), Aqua);
    EXPECT_TRUE(b.SwapColors());
    EXPECT_TRUE(b.ShowFocus());
    EXPECT_EQ(b.gradientStyle(), GradientStyle::gsVertCenter);
    EXPECT_EQ(b.textStyle(), TextStyle::tsRaised);
    EXPECT_EQ(b.textShadeType(), TextShadeType::stLight);
    EXPECT_EQ(b.Presets(), lb::GradPreset::None);
    EXPECT_EQ(b.justification(), Justification::jCenter);
    EXPECT_EQ(b.fontColor(), QColor(Qt::black));
    EXPECT_EQ(b.focusPolicy(), Qt::StrongFocus);
    // With this attribute Qt does not clear the background before painting, so the button has to
    // cover every pixel itself.
    EXPECT_TRUE(b.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(b.isPressed());
}

TEST(GradBtnDefaults, PresetsDoNothingAtRunTime)
{
    TGradBtn b;
    // Setting a preset at run time leaves the preset at None and the colours, gradient style and
    // text style at their defaults.
    b.setPresets(lb::GradPreset::GoldCoast);
    EXPECT_EQ(b.Presets(), lb::GradPreset::None);
    EXPECT_EQ(b.BeginColor(), Navy);
    EXPECT_EQ(b.gradientStyle(), GradientStyle::gsVertCenter);
    EXPECT_EQ(b.textStyle(), TextStyle::tsRaised);
}

// Button width and height, the frame size asked for, and whether setBtnFrameSize keeps it.
struct FrameLimitCase {
    int w, h, size;
    bool accepted;
};

class GradBtnFrameLimit : public ::testing::TestWithParam<FrameLimitCase> {};

TEST_P(GradBtnFrameLimit, AcceptsOnlySizesThatLeaveRoomInside)
{
    const FrameLimitCase c = GetParam();
    TGradBtn b;
    b.resize(c.w, c.h);
    b.setBtnFrameSize(c.size);
    // A refused size leaves the default of 1. Each pair of cases brackets the limit: 9 but not 10
    // at 75 x 29, 7 but not 8 at 75 x 25, and 5 but not 6 on a button 20 wide, where the width
    // decides; 0 is allowed and -1 is not.
    EXPECT_EQ(b.BtnFrameSize(), c.accepted ? c.size : 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GradBtnFrameLimit,
                         ::testing::Values(FrameLimitCase{75, 29, 9, true}, FrameLimitCase{75, 29, 10, false},
                                           FrameLimitCase{75, 25, 7, true}, FrameLimitCase{75, 25, 8, false},
                                           FrameLimitCase{20, 100, 5, true}, FrameLimitCase{20, 100, 6, false},
                                           FrameLimitCase{75, 29, 0, true}, FrameLimitCase{75, 29, -1, false}));

// --- Colour steps and gradients ---------------------------------------------------------

struct StepCase {
    // Arguments of colourStep: the two end colours, the step i and the step count n.
    QColor begin, end;
    int i, n;
    QColor expected;
};

class GradientColourStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(GradientColourStep, TruncatesEachChannelTowardZero)
{
    const StepCase c = GetParam();
    // Each channel is begin + i * (end - begin) / n in integer arithmetic; in the fifth case red
    // is 255 + (-255) / 2 = 128 and green 0 + 255 / 2 = 127.
    EXPECT_EQ(gradient::colourStep(c.begin, c.end, c.i, c.n), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GradientColourStep,
    ::testing::Values(StepCase{Navy, Aqua, 0, 255, Navy}, StepCase{Navy, Aqua, 255, 255, Aqua},
                      // 128 + 8 * 127 / 255 = 131 (3.98 truncated)
                      StepCase{Navy, Aqua, 8, 255, QColor(0, 8, 131)},
                      // falling channels: 10 + (1 * -10) / 3 = 10 - 3 (toward zero, not 6)
                      StepCase{QColor(10, 10, 10), QColor(0, 0, 0), 1, 3, QColor(7, 7, 7)},
                      StepCase{QColor(255, 0, 100), QColor(0, 255, 100), 1, 2, QColor(128, 127, 100)},
                      // a half size of 0 gives the begin colour instead of a division by zero
                      StepCase{Navy, Aqua, 0, 0, Navy}));

TEST(GradBtnPixels, VertCenterAtHeight29HasBeginAtTheEdgesAndEndInTheMiddle)
{
    auto b = bareButton(GradientStyle::gsVertCenter, 75, 29);
    const QImage img = render(*b);
    // Columns 0, 37 and 74 are the left edge, the middle and the right edge: a vertical gradient
    // is the same across the whole width.
    for (int x : {0, 37, 74}) {
        EXPECT_EQ(pixelAt(img, x, 0), rgb(Navy)) << x;
        EXPECT_EQ(pixelAt(img, x, 28), rgb(Navy)) << x;
        // Row 14 is the middle of rows 0 to 28, where the last step, the end colour, is drawn.
        EXPECT_EQ(pixelAt(img, x, 14), rgb(Aqua)) << x;
    }
    // Mirror rows share their colour; the colour changes monotonically towards the middle.
    for (int y = 0; y < 14; ++y) {
        EXPECT_EQ(pixelAt(img, 10, y), pixelAt(img, 10, 28 - y)) << y;
        EXPECT_LT(qGreen(pixelAt(img, 10, y)), qGreen(pixelAt(img, 10, y + 1))) << y;
    }
}

TEST(GradBtnPixels, HorizCenterHasBeginAtBothSidesAndEndInTheMiddle)
{
    auto b = bareButton(GradientStyle::gsHorizCenter, 75, 25);
    const QImage img = render(*b);
    EXPECT_EQ(pixelAt(img, 0, 12), rgb(Navy));
    EXPECT_EQ(pixelAt(img, 74, 12), rgb(Navy));
    EXPECT_EQ(pixelAt(img, 37, 12), rgb(Aqua));
    // (20, 0) and (54, 24) are mirrored about the middle column (20 + 54 = 74) and lie in
    // different rows, so equal colours show that the gradient neither varies with the row nor
    // differs between the two halves.
    EXPECT_EQ(pixelAt(img, 20, 0), pixelAt(img, 54, 24));
}

TEST(GradBtnPixels, VerticalRunsFromTopToBottomInBands)
{
    auto b = bareButton(GradientStyle::gsVertical, 75, 29);
    const QImage img = render(*b);
    // Rows of 29 pixels take 256 bands: row 0 is band 8 (the first that is not empty),
    // the last row band 255.
    EXPECT_EQ(pixelAt(img, 5, 0), qRgb(0, 8, 131) & 0xFFFFFF);
    EXPECT_EQ(pixelAt(img, 5, 28), rgb(Aqua));
    EXPECT_EQ(pixelAt(img, 0, 14), pixelAt(img, 74, 14));  // a band spans the whole width
}

TEST(GradBtnPixels, HorizontalRunsFromLeftToRight)
{
    // A width of 256 gives each of the 256 bands one column, so column 0 holds exactly the begin
    // colour and column 255 the end colour.
    auto b = bareButton(GradientStyle::gsHorizontal, 256, 20);
    const QImage img = render(*b);
    EXPECT_EQ(pixelAt(img, 0, 10), rgb(Navy));
    EXPECT_EQ(pixelAt(img, 255, 10), rgb(Aqua));
    // Column 128 is one band from top to bottom.
    EXPECT_EQ(pixelAt(img, 128, 0), pixelAt(img, 128, 19));
}

// The colour a pixel gets when the shapes are painted in order: that of the last
// rectangle that covers it.
QRgb lastRectColourAt(const std::vector<gradient::Shape>& shapes, const QPoint& pt)
{
    // Starts at a value that rgb() can never return, since it clears the top byte, so a point that
    // no rectangle covers fails the comparison.
    QRgb out = 0xFFFFFFFF;
    // Ellipses are left out; only rectangles decide the colour here.
    for (const gradient::Shape& s : shapes)
        if (!s.ellipse && s.rect.contains(pt))
            out = rgb(s.colour);
    return out;
}

TEST(GradBtnPixels, RectangleShrinksFromBeginOutsideToEndInTheCentre)
{
    auto b = bareButton(GradientStyle::gsRectangle, 75, 25);
    const QImage img = render(*b);
    // The edges move by 37/255 and 12/255 pixels a step, so the first six rectangles all
    // start at column 0 and row 0: the corner shows step 5; the right and bottom edges start
    // at W + 2 and H + 2, so the far corner keeps its colour until step 12.
    EXPECT_EQ(pixelAt(img, 0, 0), rgb(gradient::colourStep(Navy, Aqua, 5, 255)));
    EXPECT_EQ(pixelAt(img, 74, 24), rgb(gradient::colourStep(Navy, Aqua, 12, 255)));
    EXPECT_EQ(pixelAt(img, 37, 12), rgb(Aqua));
    // The rendered pixels must match the shape list painted in order, so the widget draws what
    // gradientShapes returns for its size and colours.
    const auto shapes = gradient::gradientShapes(GradientStyle::gsRectangle, 75, 25, Navy, Aqua);
    for (const QPoint pt : {QPoint(10, 3), QPoint(30, 10), QPoint(60, 20), QPoint(5, 24), QPoint(74, 0)})
        EXPECT_EQ(pixelAt(img, pt.x(), pt.y()), lastRectColourAt(shapes, pt)) << pt.x() << "," << pt.y();
}

TEST(GradBtnPixels, EllipticGoesFromNearBeginAtTheCornersToNearEndInTheCentre)
{
    auto b = bareButton(GradientStyle::gsElliptic, 75, 25);
    const QImage img = render(*b);
    // Ellipse rasterisation is the painter's own; the corners lie inside the first few
    // ellipses and the centre inside the last few.
    for (const QPoint pt : {QPoint(0, 0), QPoint(74, 0), QPoint(0, 24), QPoint(74, 24)})
        EXPECT_LT(qGreen(pixelAt(img, pt.x(), pt.y())), 64) << pt.x() << "," << pt.y();
    // The end colour is (0, 255, 255); the thresholds leave room for how the painter rasterises
    // the smallest ellipses.
    const QRgb centre = pixelAt(img, 37, 12);
    EXPECT_GE(qGreen(centre), 230);
    EXPECT_GE(qBlue(centre), 240);
    // Towards the centre the colour only moves towards the end colour.
    for (int x = 0; x < 37; ++x)
        EXPECT_LE(qGreen(pixelAt(img, x, 12)), qGreen(pixelAt(img, x + 1, 12))) << x;
}

TEST(GradBtnPixels, HalfSizeOfZeroDrawsSolidBeginColour)
{
    // A height of 1 in the vertical centre style and a width of 1 in the horizontal one give a
    // half size of 1 / 2 = 0, which must fill the whole button with the begin colour.
    auto tall = bareButton(GradientStyle::gsVertCenter, 30, 1);
    auto narrow = bareButton(GradientStyle::gsHorizCenter, 1, 30);
    for (const QImage& img : {render(*tall), render(*narrow)})
        EXPECT_EQ(coloursIn(img), std::set<QRgb>{rgb(Navy)});
}

TEST(GradientShapes, NothingForAnEmptyArea)
{
    // Converts each integer from 0 through gsHorizCenter to a style; a width or a height of 0 must
    // give an empty shape list.
    for (int style = 0; style <= int(GradientStyle::gsHorizCenter); ++style) {
        EXPECT_TRUE(gradient::gradientShapes(GradientStyle(style), 0, 25, Navy, Aqua).empty()) << style;
        EXPECT_TRUE(gradient::gradientShapes(GradientStyle(style), 75, 0, Navy, Aqua).empty()) << style;
    }
}

// --- Frame --------------------------------------------------------------------------------

class GradBtnFrame : public ::testing::Test {
protected:
    // Hilite, shadow and face differ in every channel, so each sampled pixel tells which of the
    // three painted it.
    const QColor hilite{255, 0, 0};
    const QColor shadow{0, 0, 255};
    const QColor face{0, 128, 0};
    TGradBtn b;

    void SetUp() override
    {
        // 75 x 29 with a frame of 2, well within the limit of 9 found for this size, so the frame
        // is accepted.
        plainFace(b, QSize(75, 29), 2, face);
        b.setBtnHiliteClr(hilite);
        b.setBtnShadowClr(shadow);
    }

    void expectFrame(const QImage& img, const QColor& top, const QColor& bottom)
    {
        // Rings 0 and 1 are the two frame pixels on each side; the samples at x 30 and y 14 stay
        // clear of the corners, which are checked on their own below.
        for (int ring : {0, 1}) {
            EXPECT_EQ(pixelAt(img, 30, ring), rgb(top)) << ring;        // top edge
            EXPECT_EQ(pixelAt(img, ring, 14), rgb(top)) << ring;        // left edge
            EXPECT_EQ(pixelAt(img, 30, 28 - ring), rgb(bottom)) << ring;  // bottom edge
            EXPECT_EQ(pixelAt(img, 74 - ring, 14), rgb(bottom)) << ring;  // right edge
        }
        // Where the edges meet, the top-left corner takes the top colour and the bottom-right
        // corner the bottom colour.
        EXPECT_EQ(pixelAt(img, 0, 0), rgb(top));
        EXPECT_EQ(pixelAt(img, 74, 28), rgb(bottom));
        EXPECT_EQ(pixelAt(img, 30, 2), rgb(face));  // the third ring is the face
        EXPECT_EQ(pixelAt(img, 2, 14), rgb(face));
    }
};

TEST_F(GradBtnFrame, ReleasedHasTheLightSideTopLeft)
{
    expectFrame(render(b), hilite, shadow);
}

TEST_F(GradBtnFrame, PressedInvertsTheFrame)
{
    // With swapping off, the frame is the only thing the press is allowed to change.
    b.setSwapColors(false);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 14));
    ASSERT_TRUE(b.isPressed());
    expectFrame(render(b), shadow, hilite);
    // Releases the button again, so that QTest does not carry a held left button into later tests.
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(30, 14));
}

TEST(GradientFrame, RingsStopWhenTheAreaIsUsedUp)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    // Rings are one pixel wide: a 4 x 4 area holds ring 0 on its border and ring 1 on the inner 2
    // x 2, and rings 2 to 4 have no room.
    gradient::paintFrame(p, img.rect(), Qt::white, Qt::gray, 5);  // only two rings fit
    p.end();
    // The inner ring's top-left pixel takes the first colour and its bottom-right pixel the
    // second, so ring 1 was drawn and nothing after it covered it.
    EXPECT_EQ(pixelAt(img, 1, 1), rgb(Qt::white));
    EXPECT_EQ(pixelAt(img, 2, 2), rgb(Qt::gray));
}

// --- Caption ------------------------------------------------------------------------------

struct StripCase {
    // A caption as given and as it should be shown.
    const char* caption;
    const char* stripped;
};

class GradBtnStrippedCaption : public ::testing::TestWithParam<StripCase> {};

TEST_P(GradBtnStrippedCaption, DropsAcceleratorMarkers)
{
    EXPECT_EQ(TGradBtn::strippedCaption(QString::fromUtf8(GetParam().caption)),
              QString::fromUtf8(GetParam().stripped));
}

// A doubled ampersand becomes one, a single one before a character is dropped, and a trailing or
// lone ampersand stays, since no character follows it.
INSTANTIATE_TEST_SUITE_P(Captions, GradBtnStrippedCaption,
                         ::testing::Values(StripCase{"a&&b", "a&b"}, StripCase{"&Open", "Open"},
                                           StripCase{"Log &Out", "Log Out"}, StripCase{"a&", "a&"},
                                           StripCase{"&", "&"}, StripCase{"", ""},
                                           StripCase{"Exit", "Exit"}));

TEST(GradientText, LayersOfEachStyleBackToFront)
{
    // Three distinct colours, so a layer's colour tells whether it is the font, the highlight or
    // the shadow.
    const QColor font(1, 1, 1), hi(2, 2, 2), sh(3, 3, 3);
    using L = std::vector<std::pair<QPoint, QColor>>;
    auto layers = [&](TextStyle style, TextShadeType shade) {
        L out;
        for (const auto& l : gradient::textLayers(style, shade, font, hi, sh))
            out.emplace_back(l.offset, l.colour);
        return out;
    };
    // Normal ignores the shade. Raised puts the highlight up-left and, when heavy, the shadow
    // down-right; inset puts the highlight down-right and, when heavy, the shadow up-left. In
    // every case here the font layer comes last, on top.
    EXPECT_EQ(layers(TextStyle::tsNormal, TextShadeType::stHeavy), (L{{QPoint(0, 0), font}}));
    EXPECT_EQ(layers(TextStyle::tsRaised, TextShadeType::stLight), (L{{QPoint(-1, -1), hi}, {QPoint(0, 0), font}}));
    EXPECT_EQ(layers(TextStyle::tsRaised, TextShadeType::stHeavy),
              (L{{QPoint(-1, -1), hi}, {QPoint(1, 1), sh}, {QPoint(0, 0), font}}));
    EXPECT_EQ(layers(TextStyle::tsInset, TextShadeType::stLight), (L{{QPoint(1, 1), hi}, {QPoint(0, 0), font}}));
    EXPECT_EQ(layers(TextStyle::tsInset, TextShadeType::stHeavy),
              (L{{QPoint(-1, -1), sh}, {QPoint(1, 1), hi}, {QPoint(0, 0), font}}));
}

TEST(GradientText, OriginFollowsJustificationAndPressedOffset)
{
    // 75 x 25 button, text 30 x 13
    EXPECT_EQ(gradient::textOrigin(Justification::jLeft, 75, 25, 30, 13, 0), QPoint(2, 6));
    // Vertically (25 - 13) / 2 = 6; centred (75 - 30) / 2 = 22, truncated from 22.5; left and
    // right keep a margin of 2, so the right origin is 75 - 30 - 2 = 43.
    EXPECT_EQ(gradient::textOrigin(Justification::jCenter, 75, 25, 30, 13, 0), QPoint(22, 6));
    EXPECT_EQ(gradient::textOrigin(Justification::jRight, 75, 25, 30, 13, 0), QPoint(43, 6));
    // The pressed offset of 1 moves the caption one pixel right and one pixel down.
    EXPECT_EQ(gradient::textOrigin(Justification::jCenter, 75, 25, 30, 13, 1), QPoint(23, 7));
    // wider than the button: the centre position goes negative, truncated toward zero
    EXPECT_EQ(gradient::textOrigin(Justification::jCenter, 75, 25, 80, 13, 0), QPoint(-2, 6));
}

class GradBtnCaptionColours : public ::testing::Test {
protected:
    // Five colours that differ from one another, so the presence of each in the rendered button
    // shows which layer was drawn.
    const QColor face{128, 128, 128};
    const QColor font{0, 255, 0};
    const QColor hilite{0, 0, 255};
    const QColor shadow{255, 255, 0};
    const QColor disabled{255, 0, 0};
    TGradBtn b;

    void SetUp() override
    {
        // 120 x 40 with no frame leaves only the face and the caption; a large bold caption gives
        // each offset layer pixels of its own that the layers above it do not cover.
        plainFace(b, QSize(120, 40), 0, face);
        QFont f = b.font();
        f.setPixelSize(24);
        f.setBold(true);
        b.setFont(f);
        b.setCaption(QStringLiteral("HIM"));
        b.setFontColor(font);
        b.setTxtHiliteClr(hilite);
        b.setTxtShadowClr(shadow);
        b.setDisabledColor(disabled);
    }
};

TEST_F(GradBtnCaptionColours, EnabledRaisedShowsHighlightAndFontColour)
{
    const auto colours = coloursIn(render(b));
    EXPECT_TRUE(colours.count(rgb(font)));
    EXPECT_TRUE(colours.count(rgb(hilite)));
    EXPECT_FALSE(colours.count(rgb(disabled)));
    EXPECT_FALSE(colours.count(rgb(shadow)));  // light shade: no shadow layer
}

TEST_F(GradBtnCaptionColours, DisabledIsInsetInDisabledColourWhateverTheStyle)
{
    // Normal and raised alike must render inset in the disabled colour: the highlight shows and
    // the font colour does not.
    for (TextStyle style : {TextStyle::tsNormal, TextStyle::tsRaised}) {
        b.setTextStyle(style);
        b.setEnabled(false);
        const auto colours = coloursIn(render(b));
        EXPECT_TRUE(colours.count(rgb(disabled))) << int(style);
        EXPECT_TRUE(colours.count(rgb(hilite))) << int(style);
        EXPECT_FALSE(colours.count(rgb(font))) << int(style);
        // Re-enabled so that the next style starts from an enabled button.
        b.setEnabled(true);
    }
}

TEST_F(GradBtnCaptionColours, DoubleAmpersandIsShownAsOneWithoutUnderline)
{
    b.setTextStyle(TextStyle::tsNormal);
    b.setCaption(QStringLiteral("a&&b"));
    const QImage shown = render(b);
    // The same text drawn without any mnemonic handling.
    QImage expected(b.size(), QImage::Format_RGB32);
    expected.fill(face);
    QPainter p(&expected);
    p.setFont(b.font());
    p.setPen(font);
    const QFontMetrics fm(b.font());
    // The origin comes from the width of the shown text, a&b, so the expected image places the
    // caption exactly where the widget places it.
    const QPoint at = gradient::textOrigin(Justification::jCenter, b.width(), b.height(),
                                           fm.horizontalAdvance(QStringLiteral("a&b")), fm.height(), 0);
    p.drawText(QRect(at, QSize(1000, 1000)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("a&b"));
    p.end();
    // Whole images must match: one ampersand, no underline, the same font, pen and origin.
    EXPECT_EQ(shown, expected);
}

TEST_F(GradBtnCaptionColours, TheAcceleratorCharacterIsUnderlined)
{
    b.setTextStyle(TextStyle::tsNormal);
    b.setCaption(QStringLiteral("HI"));
    const QImage plain = render(b);
    b.setCaption(QStringLiteral("&HI"));
    const QImage marked = render(b);
    // The marker must change the image at all before its changes can be located.
    ASSERT_NE(marked, plain);
    // Every difference is font-coloured and lies below the baseline, under the "H".
    const QFontMetrics fm(b.font());
    const QPoint origin = gradient::textOrigin(Justification::jCenter, b.width(), b.height(),
                                               fm.horizontalAdvance(QStringLiteral("HI")), fm.height(), 0);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            if (pixelAt(marked, x, y) == pixelAt(plain, x, y))
                continue;
            // origin.y() + ascent is the baseline: the underline lies on or below it.
            EXPECT_GE(y, origin.y() + fm.ascent()) << x << "," << y;
            // It also ends within one pixel past the advance of the H.
            EXPECT_LT(x, origin.x() + fm.horizontalAdvance(QStringLiteral("H")) + 1) << x << "," << y;
        }
}

// --- Focus rectangle ----------------------------------------------------------------------

TEST(GradientFocus, InvertsEveryOtherBorderPixel)
{
    QImage img(10, 8, QImage::Format_RGB32);
    img.fill(Qt::black);
    gradient::drawFocusRect(img, QRect(QPoint(2, 2), QPoint(7, 5)));
    int marked = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const bool onBorder = x >= 2 && x <= 7 && y >= 2 && y <= 5 && (x == 2 || x == 7 || y == 2 || y == 5);
            // On black an inverted pixel is white, so any non-black pixel is one the focus
            // rectangle changed, and it must lie on the border.
            if (pixelAt(img, x, y) != 0) {
                EXPECT_TRUE(onBorder) << x << "," << y;
                ++marked;
            }
        }
    EXPECT_EQ(marked, 8);  // 16 border pixels, every other one
    // The pattern starts at the top-left corner: (2, 2) is inverted and (3, 2) is not.
    EXPECT_EQ(pixelAt(img, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(img, 3, 2), 0u);
}

// --- Mouse and keyboard -------------------------------------------------------------------

class GradBtnInput : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The window is the button's parent and deletes it; the fixture keeps only a raw pointer,
    // which one test sets to null.
    TGradBtn* b = new TGradBtn(window.get());
    // The spies record each signal with its arguments from the moment the fixture is built.
    QSignalSpy clicks{b, &TGradBtn::clicked};
    QSignalSpy downs{b, &TGradBtn::mousePressed};
    QSignalSpy ups{b, &TGradBtn::mouseReleased};
    QSignalSpy enters{b, &TGradBtn::mouseEntered};
    QSignalSpy leaves{b, &TGradBtn::mouseLeft};
    // (20, 10) lies within the 75 x 25 button; (200, 10) lies right of it but still inside the
    // 300-pixel-wide window.
    const QPoint inside{20, 10};
    const QPoint outside{200, 10};

    void SetUp() override
    {
        window->resize(300, 100);
        b->setGeometry(10, 10, 75, 25);
    }

    void TearDown() override
    {
        // QTest remembers held buttons across tests; leave none held.
        if (b && (QTestPrivate::qtestMouseButtons & Qt::LeftButton))
            QTest::mouseRelease(b, Qt::LeftButton, {}, outside);
    }

    void showActive()
    {
        // Focus and accelerators need the window shown and active; the wait fails the test once
        // the shared deadline passes.
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), lbtest::ConditionDeadlineMs));
    }
};

TEST_F(GradBtnInput, LeftClickSwapsWhileHeldAndRestoresBeforeOnClick)
{
    // SwapColors is on by default, so a held press shows the colours swapped.
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(b->isPressed());
    EXPECT_EQ(b->BeginColor(), Aqua);
    EXPECT_EQ(b->EndColor(), Navy);

    bool seenInHandler = false;
    // Runs at the moment clicked is emitted, to check that the press state and the colours are
    // already restored by then.
    QObject::connect(b, &TGradBtn::clicked, [&] {
        seenInHandler = true;
        EXPECT_FALSE(b->isPressed());
        EXPECT_EQ(b->BeginColor(), Navy);
        EXPECT_EQ(b->EndColor(), Aqua);
    });
    QTest::mouseRelease(b, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(seenInHandler);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(ups.count(), 1);
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->BeginColor(), Navy);
}

TEST_F(GradBtnInput, PressTakesTheFocusAndASecondPressChangesNothing)
{
    showActive();
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(b->hasFocus());
    // A second press while already pressed must not swap again, which would put the colours back.
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    EXPECT_EQ(b->BeginColor(), Aqua);  // not swapped back
    QTest::mouseRelease(b, Qt::LeftButton, {}, inside);
    EXPECT_EQ(b->BeginColor(), Navy);
}

TEST_F(GradBtnInput, DraggingOutAndReleasingOutsideGivesNoClickButTwoMouseUps)
{
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    // Leaving with the button held counts as a release: the button leaves the pressed state and
    // reports mouseReleased and mouseLeft.
    QTest::mouseMove(b, outside);
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->BeginColor(), Navy);
    ASSERT_EQ(ups.count(), 1);
    // Signal arguments 1 and 3 carry the button and the point; this release reports (0, 0), not
    // the mouse position.
    EXPECT_EQ(ups.at(0).at(1).value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(ups.at(0).at(3).toPoint(), QPoint(0, 0));
    EXPECT_EQ(leaves.count(), 1);

    // The real release outside adds a second mouseReleased at the actual point, but no click.
    QTest::mouseRelease(b, Qt::LeftButton, {}, outside);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(ups.count(), 2);
    EXPECT_EQ(ups.at(1).at(3).toPoint(), outside);
    EXPECT_EQ(b->BeginColor(), Navy);
}

TEST_F(GradBtnInput, DraggingBackInPressesAgainAndReleaseClicks)
{
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    QTest::mouseMove(b, outside);
    // Coming back in with the button still held presses again: the colours swap, mouseEntered
    // fires and a second mousePressed reports (0, 0).
    QTest::mouseMove(b, inside + QPoint(5, 0));
    EXPECT_TRUE(b->isPressed());
    EXPECT_EQ(b->BeginColor(), Aqua);
    ASSERT_EQ(downs.count(), 2);
    EXPECT_EQ(downs.at(1).at(3).toPoint(), QPoint(0, 0));
    EXPECT_EQ(enters.count(), 1);
    QTest::mouseRelease(b, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b->BeginColor(), Navy);
}

TEST_F(GradBtnInput, EnterAndLeaveWithoutAHeldButtonOnlyReport)
{
    // Events sent straight to the button, with no mouse button held, only raise the enter and
    // leave signals.
    QEnterEvent enter(inside, b->mapToGlobal(inside), b->mapToGlobal(inside));
    QApplication::sendEvent(b, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(enters.count(), 1);
    EXPECT_EQ(leaves.count(), 1);
    EXPECT_EQ(downs.count(), 0);
    EXPECT_EQ(ups.count(), 0);
    EXPECT_FALSE(b->isPressed());
}

TEST_F(GradBtnInput, OtherButtonsFocusButNeitherPressNorClick)
{
    showActive();
    // A right click takes the focus and is reported as down and up, but only the left button
    // presses, swaps or clicks.
    QTest::mouseClick(b, Qt::RightButton, {}, inside);
    EXPECT_TRUE(b->hasFocus());
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->BeginColor(), Navy);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(downs.count(), 1);
    EXPECT_EQ(ups.count(), 1);
}

TEST_F(GradBtnInput, EnterClicksAndSpaceDoesNot)
{
    // Space gives no click; Return and the keypad Enter give one each.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(GradBtnInput, KeyboardClickWhileHeldLeavesOneClickAndTheReleaseChangesNothing)
{
    // A keyboard click during a held press clears the press, restores the colours and clicks once;
    // the later mouse release then adds no click.
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->BeginColor(), Navy);
    QTest::mouseRelease(b, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b->BeginColor(), Navy);

    // The mark is gone: the next click works as usual.
    QTest::mouseClick(b, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(GradBtnInput, ProgramClickWorksOnADisabledButton)
{
    b->setEnabled(false);
    // Click() emits clicked even though the button is disabled.
    b->Click();
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(GradBtnInput, AcceleratorClicksOnlyWhenEnabled)
{
    // The ampersand makes Alt+O the accelerator; it needs the active window shown next.
    b->setCaption(QStringLiteral("&Open"));
    showActive();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
    b->setEnabled(false);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(GradBtnInput, ReleaseThatClosesTheWindowIsSafe)
{
    // The click handler deletes the window and with it the button, so the release must not use the
    // button after emitting clicked; b is cleared below so that TearDown skips it.
    QObject::connect(b, &TGradBtn::clicked, [this] { window.reset(); });
    QTest::mousePress(b, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(b, Qt::LeftButton, {}, inside);
    EXPECT_EQ(window, nullptr);
    b = nullptr;
}

TEST_F(GradBtnInput, FocusRectangleIsDrawnOnlyWithFocusAndShowFocus)
{
    // No frame and one grey face of 50 in each channel, so an inverted pixel reads 255 - 50 = 205.
    b->setBtnFrameSize(0);
    b->setBeginColor(QColor(50, 50, 50));
    b->setEndColor(QColor(50, 50, 50));
    showActive();
    // Activating the window hands the focus to its first focusable child, this button.
    b->clearFocus();
    ASSERT_FALSE(b->hasFocus());
    const QImage unfocused = render(*b);
    b->setFocus();
    ASSERT_TRUE(b->hasFocus());
    const QImage focused = render(*b);
    // Both corners of the focus rectangle are inverted: (2, 2) reads 205.
    EXPECT_EQ(pixelAt(focused, 2, 2), qRgb(205, 205, 205) & 0xFFFFFF);
    EXPECT_EQ(pixelAt(focused, 72, 22), pixelAt(unfocused, 72, 22) ^ 0xFFFFFF);  // (w-3, h-3)
    // One pixel outside the rectangle, at each corner, stays as it was.
    EXPECT_EQ(pixelAt(focused, 1, 1), pixelAt(unfocused, 1, 1));
    EXPECT_EQ(pixelAt(focused, 73, 23), pixelAt(unfocused, 73, 23));
    b->setShowFocus(false);
    // With ShowFocus off, a focused button renders exactly like an unfocused one.
    EXPECT_EQ(render(*b), unfocused);
}

}  // namespace
