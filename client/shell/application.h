#pragma once

#include <QApplication>

namespace lb {

// The application object: the last line of defence for errors that escape an event
// handler without a guard of its own. They are shown in the error box and the program
// goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Why the program cannot start, in the error box of an application object made for
    // it alone (none exists yet when the single-instance guard refuses the start).
    static void showStartError(int& argc, char** argv, const QString& text);
};

}  // namespace lb
