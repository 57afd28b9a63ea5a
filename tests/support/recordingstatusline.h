#pragma once

#include "client/core/messagelists.h"

#include <QStringList>

namespace lbtest {

// A status line that remembers every text it was given.
class RecordingStatusLine : public lb::StatusLine {
public:
    QStringList history;
    void setStatusText(const QString& text) override { history << text; }
    QString statusText() const override { return history.isEmpty() ? QString() : history.last(); }
};

}  // namespace lbtest
