#pragma once

// Whether this test runs inside scripts/netisolate: the wrapper's mark is set and the
// network namespace holds nothing but loopback, so a discovery broadcast reaches
// nothing beyond this machine. The mark alone is not trusted: it may have leaked into
// an ordinary shell.

#include <QNetworkInterface>
#include <QtGlobal>

namespace lbtest {

inline bool insideIsolatedNetwork()
{
    if (qgetenv("LB_NETISOLATED") != "1")
        return false;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        if (!i.flags().testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

}  // namespace lbtest
