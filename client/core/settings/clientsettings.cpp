/*
 * Maps each typed setting entry onto IniFile calls: the section and key text come from the entry's
 * SettingKey, and the default comes from the entry itself or, for computed and folder settings,
 * from the caller. Reads see the file as loaded when the object was made, writes change only
 * IniFile's lines, and the file on disk changes only at save(). Ranged integers are clamped after
 * reading, and quint32 colours pass through the file as the signed int of their 32 bits.
 */
#include "client/core/settings/clientsettings.h"

#include "client/core/settings/inifile.h"

#include <QDir>

namespace lb {

QString SettingKey::text() const
{
    // Number 0 gives the bare name; name "Port" with number 7 gives "Port7".
    return number == 0 ? QString(name) : name + QString::number(number);
}

namespace setting {

const std::vector<AnySetting>& table()
{
    // Built once, on the first call; an entry declared in the header is listed only if it is also
    // named here.
    static const std::vector<AnySetting> all{
        AutoConnect, Address, Port, DiscoveryPort, LastBatch, PacketStallSeconds, PacketLifetimeSeconds, PinAttemptsBeforeWait,
        PinMaxWait, Caption, WindowLeft, WindowTop, WindowWidth, WindowHeight, AutoLogoutDelay,
        HelpFileLocation, ColWidth, Colour, FontColour, PanelColour, PanelFontColour, BrightColour,
        DimColour, Background, InsertBg, JournalEnabled, JournalFolder,
    };
    return all;
}

}  // namespace setting

ClientSettings::ClientSettings(const QString& path) : ini_(std::make_unique<IniFile>(path)) {}
ClientSettings::~ClientSettings() = default;

bool ClientSettings::read(const Setting<bool>& s) const
{
    return ini_->readBool(s.key.section, s.key.text(), s.def);
}

int ClientSettings::read(const Setting<int>& s) const
{
    // A value outside the range reads as its nearest end: PacketStallSeconds written as 0 reads as
    // 1, and as 9000 reads as 3600.
    return s.kept(ini_->readInteger(s.key.section, s.key.text(), s.def));
}

quint32 ClientSettings::read(const Setting<quint32>& s) const
{
    // The int read back wraps to the same 32 bits: -2147483633 in the file reads as 0x8000000F.
    return static_cast<quint32>(ini_->readInteger(s.key.section, s.key.text(), static_cast<int>(s.def)));
}

QString ClientSettings::read(const Setting<QLatin1String>& s) const
{
    return ini_->readString(s.key.section, s.key.text(), s.def);
}

int ClientSettings::read(const ComputedSetting<int>& s, int def) const
{
    // No range applies here; the caller's default comes back unchanged when the key is missing or
    // unreadable.
    return ini_->readInteger(s.key.section, s.key.text(), def);
}

QString ClientSettings::read(const ComputedSetting<QString>& s, const QString& def) const
{
    return ini_->readString(s.key.section, s.key.text(), def);
}

QString ClientSettings::read(const FolderSetting& s, const QString& base) const
{
    // Blank text reads as the base; " logs " under base "/home/u/state" reads as
    // "/home/u/state/logs", and an absolute folder comes back as it is.
    const QString folder = ini_->readString(s.key.section, s.key.text()).trimmed();
    return folder.isEmpty() ? base : QDir(base).absoluteFilePath(folder);
}

void ClientSettings::write(const Setting<bool>& s, bool value)
{
    ini_->writeBool(s.key.section, s.key.text(), value);
}

void ClientSettings::write(const Setting<int>& s, int value)
{
    ini_->writeInteger(s.key.section, s.key.text(), value);
}

void ClientSettings::write(const Setting<quint32>& s, quint32 value)
{
    // Stored as the signed decimal of its bits: 0x80000008 is written as -2147483640.
    ini_->writeInteger(s.key.section, s.key.text(), static_cast<int>(value));
}

void ClientSettings::write(const Setting<QLatin1String>& s, const QString& value)
{
    ini_->writeString(s.key.section, s.key.text(), value);
}

void ClientSettings::write(const ComputedSetting<int>& s, int value)
{
    ini_->writeInteger(s.key.section, s.key.text(), value);
}

void ClientSettings::write(const ComputedSetting<QString>& s, const QString& value)
{
    ini_->writeString(s.key.section, s.key.text(), value);
}

void ClientSettings::write(const FolderSetting& s, const QString& value)
{
    // The text is stored as given, not resolved against any base, so a relative folder stays
    // relative in the file.
    ini_->writeString(s.key.section, s.key.text(), value);
}

void ClientSettings::eraseSection(QLatin1String section)
{
    ini_->eraseSection(section);
}

std::optional<QString> ClientSettings::encodingNote() const { return ini_->encodingNote(); }

std::optional<QString> ClientSettings::lostCharacters() const { return ini_->lostCharacters(); }

void ClientSettings::save() { ini_->save(); }

}  // namespace lb
