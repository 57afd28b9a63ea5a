/*
 * Makes a new page object for the server-wait or PIN kind, and gives null for every other kind.
 */
#include "client/access/accesspages.h"

#include "client/access/getpin.h"
#include "client/access/waitserver.h"

namespace lb {

Tf_BaseClientForm* createAccessPage(PageKind kind)
{
    switch (kind) {
    case PageKind::Wait4Server: return new Tf_Wait4Server;
    case PageKind::RequestPIN: return new Tf_RequestPIN;
    default: return nullptr;
    }
}

}  // namespace lb
