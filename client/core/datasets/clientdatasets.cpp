/*
 * Builds the field lists of the five client data sets, each a fixed sequence of FieldDefs made by
 * small helpers that pair a name with a type; text fields carry a width, 20 unless one is given,
 * and 40 for grades, tanks and P1 to P4.
 */
#include "client/core/datasets/clientdatasets.h"

namespace lb {

namespace {

FieldDef integer(const QString& name) { return {name, FieldType::Integer}; }
// A packet's text value longer than its field's width is cut to that many characters when read.
FieldDef text(const QString& name, int width = 20) { return {name, FieldType::Text, width}; }
FieldDef floating(const QString& name) { return {name, FieldType::Float}; }
FieldDef boolean(const QString& name) { return {name, FieldType::Boolean}; }

}  // namespace

QList<FieldDef> usersFields() { return {integer(UsersField::PIN), text(UsersField::Name)}; }

QList<FieldDef> systemSettingsFields()
{
    using namespace SettingsField;
    return {boolean(UsePIN),  boolean(UseP1),      boolean(UseP2),  boolean(UseP3),
            boolean(UseP4),   boolean(ValidateP1), text(Prompt1),   text(Prompt2),
            text(Prompt3),    text(Prompt4),       text(Units)};
}

QList<FieldDef> reelDataFields()
{
    using namespace ReelField;
    return {integer(Reel), integer(Keypad), integer(Channel), text(Tank, 40), floating(MaxQty), floating(Scalefactor)};
}

QList<FieldDef> dispenseQueueFields()
{
    using namespace QueueField;
    // FillNumber is the one AutoInc field of these lists, built directly because no helper makes
    // that type.
    return {{FillNumber, FieldType::AutoInc},
            text(Grade, 40),
            integer(Reel),
            floating(Qty),
            text(P1, 40),
            text(P2, 40),
            text(P3, 40),
            text(P4, 40),
            boolean(WaitForStart),
            boolean(Started),
            boolean(Finished),
            integer(StartTime),
            integer(FinishTime)};
}

QList<FieldDef> fillDataFields()
{
    using namespace FillDataField;
    return {integer(PIN), text(Grade, 40), integer(Outlet), text(P1, 40), text(P2, 40),
            text(P3, 40), text(P4, 40),    floating(Qty),   boolean(Wait)};
}

}  // namespace lb
