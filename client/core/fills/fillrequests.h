#pragma once

// The lines that ask the server for a fill or a cancel, built on the FillData set: one
// record of the request's values, sent as the set's data packet.

#include "client/core/datasets/dataset.h"

#include <QString>

namespace lb {

// Leaves `fillData` holding exactly the one record of the values (PIN, Grade, Outlet, P1
// to P4, Qty, WaitForStart). A PIN the PIN field cannot take is refused as a bad PIN,
// without its text (the error reaches the status log); other values raise the data set's
// own error.
void appendRequestRecord(DataSet& fillData, const Record& values);

// The cancel request line ("9" + the FillData packet) for a reel; raises as above.
QString cancelRequestLine(DataSet& fillData, const QString& pin, int reel);

}  // namespace lb
