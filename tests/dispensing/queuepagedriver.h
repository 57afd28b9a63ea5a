#pragma once

// The queue page as tests drive it: a main window that builds only the queue page, and
// the operator's choice of an entry in its grid.

#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/queuemodel.h"
#include "tests/dispensing/operatorinput.h"

#include <QTableView>

namespace lbtest {

// The queue page; null (a plain page) for every other kind.
inline lb::Tf_BaseClientForm* queuePageOnly(lb::PageKind kind)
{
    return kind == lb::PageKind::DispenseList ? new lb::Tf_DispenseList : nullptr;
}

// A click on the entry's reel cell, which makes the entry the current one.
inline void selectQueueRow(lb::Tf_DispenseList& page, int row)
{
    clickRow(page.FillQ, row, lb::QueueModel::ColReel);
}

}  // namespace lbtest
