#pragma once

// The pages of finding the server and logging in, built by page kind for the main window.

#include "client/shell/pagecodes.h"

namespace lb {

class Tf_BaseClientForm;

// A new page of the kind, or null when the kind is not one of this area's pages.
Tf_BaseClientForm* createAccessPage(PageKind kind);

}  // namespace lb
