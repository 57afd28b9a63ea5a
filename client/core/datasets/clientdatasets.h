#pragma once

#include "client/core/datasets/dataset.h"
#include "client/core/datasets/fieldnames.h"

namespace lb {

// The field lists of the five client data sets, in field order.
QList<FieldDef> usersFields();
QList<FieldDef> systemSettingsFields();
QList<FieldDef> reelDataFields();
QList<FieldDef> dispenseQueueFields();
QList<FieldDef> fillDataFields();

}  // namespace lb
