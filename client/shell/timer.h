#pragma once

#include <QTimer>

namespace lb {

// A message-loop timer with a Tag, the integer its owner keeps with it (the requested
// page code of DelayedFormShow, the idle seconds of AutoLogout, a page's tick counter).
class TTimer : public QTimer {
public:
    explicit TTimer(int intervalMs, QObject* parent = nullptr) : QTimer(parent) { setInterval(intervalMs); }
    int Tag = 0;
};

}  // namespace lb
