#pragma once

// Tf_PlainPage: the base page with the name of the page it stands in for, shown for
// every page kind that the program entry's factory does not build (yet).

#include "client/shell/baseform.h"
#include "client/shell/pagecodes.h"

class QLabel;

namespace lb {

class Tf_PlainPage : public Tf_BaseClientForm {
    Q_OBJECT
public:
    explicit Tf_PlainPage(PageKind kind, QWidget* parent = nullptr);
    PageKind Kind;
    QLabel* lbTitle = nullptr;
    QLabel* lbNotice = nullptr;
};

}  // namespace lb
