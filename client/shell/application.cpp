/*
 * Sets the application's name and version, and routes every event delivery through runGuarded.
 */
#include "client/shell/application.h"

#include "client/shell/guard.h"
#include "client/shell/qtdialogs.h"

namespace lb {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(ApplicationTitle));
    setApplicationVersion(QStringLiteral(LB_VERSION_TEXT));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    // If the handler throws, handled stays false and the event counts as unhandled.
    runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::showStartError(int& argc, char** argv, const QString& text)
{
    // A separate application object exists only so the error box can be shown before a main one is
    // made.
    Application app(argc, argv);
    QtDialogs().error(text);
}

}  // namespace lb
