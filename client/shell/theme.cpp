#include "client/shell/theme.h"

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <optional>

namespace lb {
namespace {

struct SystemRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Windows' system colour numbers (COLOR_SCROLLBAR = 0 ... COLOR_MENUBAR = 30) and the
// palette roles that play the same part in a Qt palette.
std::optional<SystemRole> roleOfSystemColour(int n)
{
    constexpr auto A = QPalette::Active;
    constexpr auto I = QPalette::Inactive;
    constexpr auto D = QPalette::Disabled;
    static const std::array<std::optional<SystemRole>, 31> table = {{
        SystemRole{A, QPalette::Mid},              // 0 scroll bar
        SystemRole{A, QPalette::Dark},             // 1 desktop background
        SystemRole{A, QPalette::Highlight},        // 2 active caption
        SystemRole{I, QPalette::Highlight},        // 3 inactive caption
        SystemRole{A, QPalette::Window},           // 4 menu
        SystemRole{A, QPalette::Base},             // 5 window
        SystemRole{A, QPalette::Shadow},           // 6 window frame
        SystemRole{A, QPalette::WindowText},       // 7 menu text
        SystemRole{A, QPalette::Text},             // 8 window text
        SystemRole{A, QPalette::HighlightedText},  // 9 caption text
        SystemRole{A, QPalette::Button},           // 10 active border
        SystemRole{I, QPalette::Button},           // 11 inactive border
        SystemRole{A, QPalette::Mid},              // 12 application workspace
        SystemRole{A, QPalette::Highlight},        // 13 highlight
        SystemRole{A, QPalette::HighlightedText},  // 14 highlighted text
        SystemRole{A, QPalette::Button},           // 15 button face
        SystemRole{A, QPalette::Dark},             // 16 button shadow
        SystemRole{D, QPalette::Text},             // 17 grey (disabled) text
        SystemRole{A, QPalette::ButtonText},       // 18 button text
        SystemRole{I, QPalette::HighlightedText},  // 19 inactive caption text
        SystemRole{A, QPalette::Light},            // 20 button highlight
        SystemRole{A, QPalette::Shadow},           // 21 3-D dark shadow
        SystemRole{A, QPalette::Midlight},         // 22 3-D light
        SystemRole{A, QPalette::ToolTipText},      // 23 info text
        SystemRole{A, QPalette::ToolTipBase},      // 24 info background
        std::nullopt,                              // 25 not used by Windows
        SystemRole{A, QPalette::Link},             // 26 hot-tracked item
        SystemRole{A, QPalette::Highlight},        // 27 active caption gradient
        SystemRole{I, QPalette::Highlight},        // 28 inactive caption gradient
        SystemRole{A, QPalette::Highlight},        // 29 menu highlight
        SystemRole{A, QPalette::Window},           // 30 menu bar
    }};
    if (n < 0 || n >= static_cast<int>(table.size()))
        return std::nullopt;
    return table[static_cast<size_t>(n)];
}

QColor inverted(const QColor& c)
{
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

}  // namespace

QColor systemColour(int n, const QPalette& palette)
{
    const auto role = roleOfSystemColour(n);
    if (!role)
        return QColor(Qt::black);
    return palette.color(role->group, role->role);
}

QColor colourFromValue(ColourValue value, const QPalette& palette)
{
    if (isSystemColour(value))
        return systemColour(static_cast<int>(value & 0x00FFFFFFu), palette);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QColor colourFromValue(ColourValue value)
{
    return colourFromValue(value, QGuiApplication::palette());
}

ColourValue valueFromColour(const QColor& colour)
{
    return static_cast<ColourValue>(colour.red()) | (static_cast<ColourValue>(colour.green()) << 8) |
           (static_cast<ColourValue>(colour.blue()) << 16);
}

QColor hoverColour(ColourValue fontColour, const QPalette& palette)
{
    if (isSystemColour(fontColour))
        return inverted(colourFromValue(fontColour, palette));
    return colourFromValue((fontColour ^ 0xFFFFFFu) & 0x00FFFFFFu, palette);
}

QColor hoverColour(ColourValue fontColour)
{
    return hoverColour(fontColour, QGuiApplication::palette());
}

void applyWidgetColours(QWidget* widget, const QColor& background, const QColor& text)
{
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace lb
