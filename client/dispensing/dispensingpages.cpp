/*
 * Creates a new page object for each of the four dispensing page kinds. Any other kind returns
 * nullptr, so a caller has to check the result before using it as a page.
 */
#include "client/dispensing/dispensingpages.h"

#include "client/dispensing/fillcontrol.h"
#include "client/dispensing/filledit.h"
#include "client/dispensing/statuslog.h"
#include "client/dispensing/translog.h"

namespace lb {

Tf_BaseClientForm* createDispensingPage(PageKind kind)
{
    switch (kind) {
    case PageKind::DispenseList:
        return new Tf_DispenseList;
    case PageKind::DispenseEdit:
        return new Tf_DispenseEdit;
    case PageKind::StatusLog:
        return new Tf_StatusLog;
    case PageKind::TransactionLog:
        return new Tf_TransactionLog;
    default:
        return nullptr;
    }
}

}  // namespace lb
