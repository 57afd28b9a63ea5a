#pragma once

// Errors at the boundary of an event handler or step: the operator's text of an error,
// and the one rule of a guarded run: whatever it throws, of any type, stops there (never
// unwinding through Qt's own signal delivery); its text goes to the report given, and the
// program goes on. The shell's runGuarded and guarded() are this rule with the program's
// error box as the report.

#include <QString>
#include <exception>

namespace lb {

// The operator's text of an exception: lb::Error and std::exception give their message,
// anything else the empty text "".
QString errorText(std::exception_ptr error);

// Runs f; false when it threw, after the report has had the error's text.
template <class Report, class F>
bool runGuarded(const Report& report, F&& f)
{
    try {
        f();
        return true;
    } catch (...) {
        report(errorText(std::current_exception()));
        return false;
    }
}

}  // namespace lb
