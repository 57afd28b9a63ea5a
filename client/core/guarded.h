#pragma once

// Runs one event handler or step so that an error never unwinds further (never through
// Qt's own signal delivery): its text goes to the report given, and the program goes on.

#include "client/core/error.h"

#include <QString>
#include <exception>

namespace lb {

template <class Report, class F>
void runGuarded(const Report& report, F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        report(e.text());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace lb
