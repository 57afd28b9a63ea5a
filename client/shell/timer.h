#pragma once

#include "client/shell/guard.h"

#include <QTimer>
#include <utility>

namespace lb {

// A message-loop timer with a Tag, the integer its owner keeps with it (the requested
// page code of DelayedFormShow, the idle seconds of AutoLogout, a page's tick counter).
class TTimer : public QTimer {
public:
    explicit TTimer(int intervalMs, QObject* parent = nullptr) : QTimer(parent) { setInterval(intervalMs); }
    int Tag = 0;
};

// A timer of the owner's, named as the owner's component, whose ticks run the handler
// guarded. It starts stopped.
template <class Handler>
TTimer* ownedTimer(QObject* owner, const QString& name, int intervalMs, Handler onTick)
{
    auto* timer = new TTimer(intervalMs, owner);
    timer->setObjectName(name);
    QObject::connect(timer, &QTimer::timeout, owner, guarded(std::move(onTick)));
    return timer;
}

}  // namespace lb
