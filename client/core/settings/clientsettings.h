#pragma once

// Every key of LbRemote.ini that the client reads or writes, declared once (section, key,
// type, default and, for a number, the range it is kept within), and ClientSettings, the one way to read and write them. Pages ask it for
// their own keys; nothing else in the client opens the settings file.
//
// Rules:
//   - Section and key names match without regard to case; a missing key, or one whose text
//     its type cannot take, reads as its default (the file's own rules: IniFile).
//   - A number with a range reads as the nearest value within it; the default lies within.
//   - A default that depends on the running program (a column's laid-out width, the
//     window's design rectangle, a folder) is not a constant: the entry is a
//     ComputedSetting or FolderSetting, its comment says what the default is, and the
//     reader passes it.
//   - A writer opens the file afresh, writes its own keys in its own order and saves, so
//     that an edit made to other keys while the client ran is kept.

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace lb {

class IniFile;

// Where a key lives. A numbered key ("Port7") is its name followed by its number.
struct SettingKey {
    QLatin1String section;
    QLatin1String name;
    int number = 0;  // 0: the key has no number

    QString text() const;  // the key's name as the file holds it
};

// The values a number setting is kept within, both ends included.
struct SettingRange {
    int min;
    int max;  // std::numeric_limits<int>::max(): no upper end
};

// A key with a fixed default. T is bool, int, quint32 (a colour value, stored as the
// signed decimal of its 32 bits) or QLatin1String (a text, read as QString); an int may
// have a range.
template <class T>
struct Setting {
    SettingKey key;
    T def;
    std::optional<SettingRange> range = std::nullopt;

    // The value as the setting keeps it: within its range, when it has one.
    T kept(T value) const
        requires std::is_same_v<T, int>
    {
        return range ? std::clamp(value, range->min, range->max) : value;
    }
};

// A key whose default the reader passes: T is int or QString.
template <class T>
struct ComputedSetting {
    SettingKey key;
};

// A folder: empty or missing reads as the base folder the reader passes; a relative
// folder is taken from that base.
struct FolderSetting {
    SettingKey key;
};

// Keys `first`.name + 1 up to + `last` of one section, each an S; numbers beyond `last`
// may be written but are never read back.
template <class S>
struct NumberedSetting {
    S first;
    int last;

    S at(int number) const
    {
        S s = first;
        s.key.number = number;
        return s;
    }
};

namespace setting {

constexpr QLatin1String Client("Client");
constexpr QLatin1String Ports("Ports");
constexpr QLatin1String Theme("Theme");
constexpr QLatin1String Journal("Journal");
constexpr QLatin1String HelpFile("HelpFile");

// The connection, written at exit by the data module.
constexpr Setting<bool> AutoConnect{{Client, QLatin1String("AutoConnect")}, true};
constexpr Setting<QLatin1String> Address{{Client, QLatin1String("Address")}, QLatin1String("127.0.0.1")};
constexpr Setting<QLatin1String> Port{{Client, QLatin1String("Port")}, QLatin1String("50138")};
// Port1 to Port99, read from 1 upwards until one is missing or empty; at exit the section
// is erased and rewritten from the discovery ports.
constexpr NumberedSetting<Setting<QLatin1String>> DiscoveryPort{{{Ports, QLatin1String("Port"), 1}, QLatin1String()}, 99};

// Read at start only.
constexpr Setting<QLatin1String> LastBatch{{Client, QLatin1String("LastBatch")}, QLatin1String()};
constexpr Setting<int> PacketStallSeconds{{Client, QLatin1String("PacketStallSeconds")}, 10, SettingRange{1, 3600}};
// Long enough for a packet at the framer's cap on a slow link.
constexpr Setting<int> PacketLifetimeSeconds{{Client, QLatin1String("PacketLifetimeSeconds")}, 120, SettingRange{30, 3600}};
// Neither can switch the PIN page's wait off.
constexpr Setting<int> PinAttemptsBeforeWait{{Client, QLatin1String("PinAttemptsBeforeWait")}, 3, SettingRange{1, 10}};
constexpr Setting<int> PinMaxWait{{Client, QLatin1String("PinMaxWait")}, 300, SettingRange{60, 3600}};  // seconds

// The main window's: the caption (default: the window's design caption), its rectangle
// inside the frame (default: the design rectangle) and the logout delay, written at exit
// with Theme/Colour; the help start page (default: Help/index.htm in the data folder).
constexpr ComputedSetting<QString> Caption{{Client, QLatin1String("Caption")}};
constexpr ComputedSetting<int> WindowLeft{{Client, QLatin1String("Left")}};
constexpr ComputedSetting<int> WindowTop{{Client, QLatin1String("Top")}};
constexpr ComputedSetting<int> WindowWidth{{Client, QLatin1String("Width")}};
constexpr ComputedSetting<int> WindowHeight{{Client, QLatin1String("Height")}};
// Seconds; 0: never. A negative delay would log out a second after the queue shows.
constexpr Setting<int> AutoLogoutDelay{{Client, QLatin1String("AutoLogoutDelay")}, 0,
                                       SettingRange{0, std::numeric_limits<int>::max()}};
constexpr ComputedSetting<QString> HelpFileLocation{{HelpFile, QLatin1String("Location")}};

// The queue page's Grade, Reel and Qty column widths (default: the width the page lays
// the column out with), written when the page goes.
constexpr NumberedSetting<ComputedSetting<int>> ColWidth{{{Client, QLatin1String("ColWidth"), 1}}, 3};

// The theme; 0x80000000 + n is the desktop's system colour n (15: button face, 8: window text).
constexpr Setting<quint32> Colour{{Theme, QLatin1String("Colour")}, 0x8000000Fu};
constexpr Setting<quint32> FontColour{{Theme, QLatin1String("FontColour")}, 0x80000008u};
constexpr Setting<quint32> PanelColour{{Theme, QLatin1String("PanelColour")}, 0x8000000Fu};
constexpr Setting<quint32> PanelFontColour{{Theme, QLatin1String("PanelFontColour")}, 0x80000008u};
constexpr Setting<quint32> BrightColour{{Theme, QLatin1String("BrightColour")}, 0xFFFFFFu};
constexpr Setting<quint32> DimColour{{Theme, QLatin1String("DimColour")}, 0x808080u};
constexpr Setting<QLatin1String> Background{{Theme, QLatin1String("Background")}, QLatin1String("StoneWall.bmp")};
constexpr Setting<QLatin1String> InsertBg{{Theme, QLatin1String("InsertBg")}, QLatin1String("Metal01.bmp")};

// The dispense journal; its folder defaults to the log folder.
constexpr Setting<bool> JournalEnabled{{Journal, QLatin1String("Enabled")}, true};
constexpr FolderSetting JournalFolder{{Journal, QLatin1String("Folder")}};

// Every entry above, for whoever must go over all of them (the tests, a key list).
using AnySetting = std::variant<Setting<bool>, Setting<int>, Setting<quint32>, Setting<QLatin1String>,
                                ComputedSetting<int>, ComputedSetting<QString>, FolderSetting,
                                NumberedSetting<Setting<QLatin1String>>, NumberedSetting<ComputedSetting<int>>>;
const std::vector<AnySetting>& table();

}  // namespace setting

// LbRemote.ini as read when the object was made; writes change the file only at save().
class ClientSettings {
public:
    explicit ClientSettings(const QString& path);  // a missing file reads as empty
    ~ClientSettings();

    bool read(const Setting<bool>& s) const;
    int read(const Setting<int>& s) const;
    quint32 read(const Setting<quint32>& s) const;
    QString read(const Setting<QLatin1String>& s) const;
    int read(const ComputedSetting<int>& s, int def) const;
    QString read(const ComputedSetting<QString>& s, const QString& def) const;
    QString read(const FolderSetting& s, const QString& base) const;  // absolute when base is

    void write(const Setting<bool>& s, bool value);
    void write(const Setting<int>& s, int value);
    void write(const Setting<quint32>& s, quint32 value);
    void write(const Setting<QLatin1String>& s, const QString& value);
    void write(const ComputedSetting<int>& s, int value);
    void write(const ComputedSetting<QString>& s, const QString& value);
    void write(const FolderSetting& s, const QString& value);
    // Erases the family's whole section, the keys of other names in it too.
    template <class S>
    void eraseSection(const NumberedSetting<S>& family)
    {
        eraseSection(family.first.key.section);
    }

    // The file's encoding note and the settings that lost characters on writing, as
    // IniFile gives them (texts for the status log).
    std::optional<QString> encodingNote() const;
    std::optional<QString> lostCharacters() const;

    // Writes the file atomically when anything was written; raises lb::Error when it cannot.
    void save();

private:
    void eraseSection(QLatin1String section);

    std::unique_ptr<IniFile> ini_;
};

}  // namespace lb
