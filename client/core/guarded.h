#pragma once

// Errors at the boundary of an event handler or step: the operator's text of an error,
// and a run that never lets one unwind further (never through Qt's own signal delivery):
// its text goes to the report given, and the program goes on.

#include <QString>
#include <exception>

namespace lb {

// The operator's text of an exception: lb::Error and std::exception give their message,
// anything else the empty text "".
QString errorText(std::exception_ptr error);

template <class Report, class F>
void runGuarded(const Report& report, F&& f)
{
    try {
        f();
    } catch (const std::exception&) {
        report(errorText(std::current_exception()));
    }
}

}  // namespace lb
