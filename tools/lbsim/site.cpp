/*
 * Loads the simulated installation from JSON into three client data sets (users, system settings,
 * reel data) and answers lookups on them. loadJson parses the document and rejects unknown
 * sections. fill then empties each set and appends one record per JSON object, with fieldValue
 * converting each value to the type its field wants; any mismatch raises lb::Error naming the
 * section, record and field. The lookups move each set's current record (locate, first) even from
 * const methods, so callers must not rely on where a set's cursor was left.
 */
#include "tools/lbsim/site.h"

#include "client/core/datasets/clientdatasets.h"
#include "client/core/error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

// The built-in site is compiled into lbsimcore, a static library, so its resource
// must be registered by hand.
static void initSiteResource()
{
    Q_INIT_RESOURCE(site);
}

namespace lbsim {

namespace {

// A JSON value as the field's type wants it, or an Error saying why it does not fit.
QVariant fieldValue(const lb::FieldDef& field, const QJsonValue& value, const QString& where)
{
    // The lambda only builds the Error; each caller throws it, so every message names the section
    // or record and the field.
    const auto wrong = [&](const char* wanted) {
        return lb::Error(QStringLiteral("site: %1 field %2 wants %3").arg(where, field.name, QLatin1String(wanted)));
    };
    // A JSON null gives an empty QVariant whatever the field's type, so null passes every type
    // check.
    if (value.isNull())
        return {};
    switch (field.type) {
    case lb::FieldType::Integer:
    case lb::FieldType::AutoInc: {
        // The NaN default fails the whole-number test, and so does a fraction. For example, 3.5 is
        // rejected because floor gives 3, and 2147483648 is rejected as above the qint32 range.
        const double d = value.toDouble(std::nan(""));
        if (!value.isDouble() || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
            throw wrong("a whole number");
        return QVariant(qint32(d));
    }
    case lb::FieldType::Float:
        if (!value.isDouble())
            throw wrong("a number");
        return QVariant(value.toDouble());
    case lb::FieldType::Boolean:
        if (!value.isBool())
            throw wrong("true or false");
        return QVariant(value.toBool());
    case lb::FieldType::Text:
    case lb::FieldType::Other:
        if (!value.isString())
            throw wrong("a text");
        return QVariant(value.toString());
    }
    // Reached only when field.type is none of the listed kinds.
    return {};
}

void appendRecord(lb::DataSet& set, const QJsonObject& object, const QString& where)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Every key is checked before append(), so an unknown field is reported before any record
        // is added.
        if (set.fieldIndex(it.key()) < 0)
            throw lb::Error(QStringLiteral("site: %1 has no field %2").arg(where, it.key()));
    }
    set.append();
    // Fields absent from the object are not set and keep whatever append() gives them.
    for (const lb::FieldDef& field : set.fields()) {
        if (object.contains(field.name))
            set.setValue(field.name, fieldValue(field, object.value(field.name), where));
    }
    set.post();
}

void fill(lb::DataSet& set, const QJsonValue& content)
{
    // Emptying first makes a load replace the section rather than add to it. An absent section
    // (undefined) leaves the set empty.
    set.emptyDataSet();
    const QString name = set.name();
    if (content.isObject()) {
        appendRecord(set, content.toObject(), name);
    } else if (content.isArray()) {
        const QJsonArray records = content.toArray();
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (!records.at(i).isObject())
                throw lb::Error(QStringLiteral("site: %1 record %2 is not an object").arg(name).arg(i + 1));
            appendRecord(set, records.at(i).toObject(), QStringLiteral("%1 record %2").arg(name).arg(i + 1));
        }
    } else if (!content.isUndefined()) {
        throw lb::Error(QStringLiteral("site: %1 wants an object or an array of objects").arg(name));
    }
    // Leaves the cursor on the first record, or on none when the set is empty.
    set.first();
}

}  // namespace

Site::Site()
    : users_(std::make_unique<lb::DataSet>(QStringLiteral("Users"), lb::usersFields())),
      settings_(std::make_unique<lb::DataSet>(QStringLiteral("SystemSettings"), lb::systemSettingsFields())),
      reels_(std::make_unique<lb::DataSet>(QStringLiteral("ReelData"), lb::reelDataFields()))
{
    // The sets are opened here so that loadJson, the lookups and appends work on them without
    // further setup.
    for (lb::DataSet* set : {users_.get(), settings_.get(), reels_.get()})
        set->open();
}

Site::~Site() = default;

QByteArray Site::builtInJson()
{
    initSiteResource();
    QFile file(QStringLiteral(":/lbsim/site.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw lb::Error(QStringLiteral("site: the built-in site is missing"));
    return file.readAll();
}

void Site::loadJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull())
        throw lb::Error(QStringLiteral("site: not JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    if (!doc.isObject())
        throw lb::Error(QStringLiteral("site: the file must hold one JSON object"));
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("SystemSettings") && it.key() != QLatin1String("ReelData")
            && it.key() != QLatin1String("Users"))
            throw lb::Error(QStringLiteral("site: unknown section %1").arg(it.key()));
    }
    // Sections are filled in this order, and a failure stops the load. A bad ReelData section
    // therefore leaves SystemSettings already replaced.
    fill(*settings_, root.value(QLatin1String("SystemSettings")));
    fill(*reels_, root.value(QLatin1String("ReelData")));
    fill(*users_, root.value(QLatin1String("Users")));
}

void Site::setUsePin(bool on)
{
    // Only the first settings record holds UsePIN: it is created when there is none, otherwise
    // edited.
    if (settings_->recordCount() == 0)
        settings_->append();
    else {
        settings_->first();
        settings_->edit();
    }
    settings_->setValue(lb::SettingsField::UsePIN, on);
    settings_->post();
}

bool Site::usePin() const
{
    // No settings record counts as PINs off.
    if (settings_->recordCount() == 0)
        return false;
    settings_->first();
    return settings_->asBoolean(lb::SettingsField::UsePIN);
}

void Site::addGeneratedUsers(int count)
{
    // For example, the user at i = 9000 gets PIN 1000 again, the same as "User 1".
    for (int i = 0; i < count; ++i) {
        // Four-digit PINs as the login page takes them; after 9000 they repeat, and the
        // first user with a PIN is the one who logs in.
        users_->appendRecord({QVariant(qint32(1000 + i % 9000)), QVariant(QStringLiteral("User %1").arg(i + 1))});
    }
}

QString Site::summary() const
{
    QString line = QStringLiteral("site: PINs %1, %2 reels, %3 users")
                       .arg(usePin() ? QStringLiteral("on") : QStringLiteral("off"))
                       .arg(reels_->recordCount())
                       .arg(users_->recordCount());
    if (users_->recordCount() > 0) {
        // The first record is the user named in the log. A PIN of 42 is padded to "0042".
        users_->first();
        // The PIN page takes exactly four digits.
        line += QStringLiteral("; log in as %1 with PIN %2")
                    .arg(users_->asText(lb::UsersField::Name))
                    .arg(users_->asInteger(lb::UsersField::PIN), 4, 10, QLatin1Char('0'));
    }
    return line;
}

std::optional<ReelInfo> Site::reel(int number) const
{
    // Positions the reel set on the matching record, whose values are read next. An unknown reel
    // number gives nullopt.
    if (!reels_->locate({lb::ReelField::Reel}, {QVariant(qint32(number))}))
        return std::nullopt;
    ReelInfo info;
    info.reel = number;
    info.tank = reels_->asText(lb::ReelField::Tank);
    info.maxQty = reels_->asFloat(lb::ReelField::MaxQty);
    info.scalefactor = reels_->asFloat(lb::ReelField::Scalefactor);
    return info;
}

bool Site::knowsPin(qint32 pin) const
{
    // True when any user has this PIN, duplicates included.
    return users_->locate({lb::UsersField::PIN}, {QVariant(pin)});
}

lb::DataSet& Site::users() const { return *users_; }
lb::DataSet& Site::systemSettings() const { return *settings_; }
lb::DataSet& Site::reelData() const { return *reels_; }

}  // namespace lbsim
