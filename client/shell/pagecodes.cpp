/*
 * Maps page kinds to their class names and page codes to what the page switch should do. Codes
 * name either an action (close, help) or a page to load, along with the clean-ups that go before
 * loading.
 */
#include "client/shell/pagecodes.h"

namespace lb {

QString pageKindName(PageKind kind)
{
    switch (kind) {
    case PageKind::Wait4Server: return QStringLiteral("Tf_Wait4Server");
    case PageKind::RequestPIN: return QStringLiteral("Tf_RequestPIN");
    case PageKind::DispenseList: return QStringLiteral("Tf_DispenseList");
    case PageKind::DispenseEdit: return QStringLiteral("Tf_DispenseEdit");
    case PageKind::StatusLog: return QStringLiteral("Tf_StatusLog");
    case PageKind::TransactionLog: return QStringLiteral("Tf_TransactionLog");
    }
    // Reached only for a value outside the enum's named kinds; it gives an empty name.
    return QString();
}

PageAction pageActionForCode(int code)
{
    PageAction a;
    auto load = [&a](PageKind page) {
        a.kind = PageAction::Load;
        a.page = page;
    };
    switch (code) {
    case PageCode::Exit: a.kind = PageAction::Close; break;
    case PageCode::Help: a.kind = PageAction::Help; break;
    case PageCode::TransactionLog: load(PageKind::TransactionLog); break;
    case PageCode::StatusLog: load(PageKind::StatusLog); break;
    case PageCode::DispenseList:
        a.startAutoLogout = true;
        load(PageKind::DispenseList);
        break;
    case PageCode::Wait4Server: load(PageKind::Wait4Server); break;
    // Logout clears the operator PIN, then falls through into RequestPIN. Code 2005 thus yields
    // Load RequestPIN with both clearOperatorPIN and clearStatusLine set.
    case PageCode::Logout:
        a.clearOperatorPIN = true;
        [[fallthrough]];
    case PageCode::RequestPIN:
        a.clearStatusLine = true;
        load(PageKind::RequestPIN);
        break;
    case PageCode::DispenseEdit: load(PageKind::DispenseEdit); break;
    // Any other code, including 2, leaves the action at Nothing.
    default: break;  // the timers are stopped already: nothing more
    }
    return a;
}

}  // namespace lb
