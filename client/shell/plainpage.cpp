#include "client/shell/plainpage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lb {

Tf_PlainPage::Tf_PlainPage(PageKind kind, QWidget* parent) : Tf_BaseClientForm(parent), Kind(kind)
{
    setObjectName(pageKindName(kind));
    lbTitle = new QLabel(pageKindName(kind), TopPanel);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setGeometry(8, 0, 300, BarHeight);
    // Clicks pass through the title to the top panel beneath it.
    lbTitle->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layout = new QVBoxLayout(pDataEntry);
    lbNotice = new QLabel(QStringLiteral("This page is not available in this build."), pDataEntry);
    lbNotice->setObjectName(QStringLiteral("lbNotice"));
    lbNotice->setAlignment(Qt::AlignCenter);
    lbNotice->setWordWrap(true);
    layout->addWidget(lbNotice);
}

}  // namespace lb
