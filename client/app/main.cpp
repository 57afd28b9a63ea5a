// Lb_Clnt: the program entry, the one place that knows every page and where the
// program's files are.
//
// Order of start: the single-instance guard (a second instance asks the first to raise
// its window and ends with 0, touching neither LbRemote.ini nor the network), the
// language, the application object, the data module dm, the main window f_Main, the
// message loop. At the end the page, the main window (it writes its settings) and the
// data module (it writes its own) are destroyed, and only then is the guard given up, as
// the process is about to end. The exit code is 0 on every path.
//
// Environment read by the program:
//   LB_PROGRAM_FOLDER   the folder taken as the program's folder; default: the folder of
//                       the executable. Lets one installed program serve a demo folder.
//                       Where LbRemote.ini, Tcp.log.txt, Help/ and the language libraries
//                       are follows from it (client/core/settings/filelocations.h).
//   LB_INSTANCE_FOLDER  where the single-instance lock and socket live; default: the
//                       user's runtime folder.
//   LB_SCREENSHOT       a PNG file: the main window is saved to it LB_SCREENSHOT_AFTER_MS
//                       (default 3000) milliseconds after start, and the program then
//                       closes, as for a look at a machine without a screen.
//   LB_CAPTIONS         a text file: at the same moment (without LB_SCREENSHOT too)
//                       the object name and text of every visible label and button
//                       are written to it, a tab between them, one a line (UTF-8), so
//                       that a script can read which language the window speaks.
//   LB_LOOK_WHEN        the object name of a widget: the look waits, after its delay,
//                       until that widget is shown (a page that comes after a server's
//                       answer), and until the click below is done.
//   LB_CLICK            the object name of a button (such as bReturn, the Help button)
//                       that is clicked LB_CLICK_AFTER_MS (default 1000) milliseconds
//                       after start, or as soon after as it is shown, so that a machine
//                       without a screen can show what a button does.
// The delays are the earliest moments: a slow start (a busy machine) moves the click and
// the look later rather than making them miss.

#include "client/access/accesspages.h"
#include "client/core/data.h"
#include "client/core/pin/pinargument.h"
#include "client/core/settings/filelocations.h"
#include "client/core/texts.h"
#include "client/dispensing/dispensingpages.h"
#include "client/shell/application.h"
#include "client/shell/baseform.h"
#include "client/shell/guard.h"
#include "client/shell/qtdialogs.h"
#include "client/shell/remotemain.h"
#include "client/shell/singleinstance.h"
#include "client/widgets/gradbtn.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

QString programFolderBeforeApplication(const char* argv0)
{
    const QString configured = qEnvironmentVariable("LB_PROGRAM_FOLDER");
    if (!configured.isEmpty())
        return QDir(configured).absolutePath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return self.canonicalPath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

lb::PageFactory pageFactory()
{
    // Each area builds its own pages; a kind that none builds gets the plain page.
    return [](lb::PageKind kind) -> lb::Tf_BaseClientForm* {
        if (lb::Tf_BaseClientForm* page = lb::createAccessPage(kind))
            return page;
        return lb::createDispensingPage(kind);
    };
}

int delayFromEnvironment(const char* variable, int fallback)
{
    bool ok = false;
    const int after = qEnvironmentVariableIntValue(variable, &ok);
    return ok && after >= 0 ? after : fallback;
}

// The main window's visible widget of that name, if there is one now.
QWidget* shownWidget(const QString& name)
{
    QWidget* widget = lb::f_Main ? lb::f_Main->findChild<QWidget*>(name) : nullptr;
    return widget != nullptr && widget->isVisible() ? widget : nullptr;
}

// Runs `action` once `ready` holds: first looked at after `delayMs`, then every 50 ms.
void whenReady(int delayMs, std::function<bool()> ready, std::function<void()> action)
{
    QTimer::singleShot(delayMs, [ready = std::move(ready), action = std::move(action)] {
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [poll, ready, action] {
            if (!ready())
                return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start(50);
    });
}

bool clickPending = false;  // a click was asked for and has not been made yet

// A press and a release in the middle of the button, as the operator's click arrives.
void scheduleClick()
{
    const QString name = qEnvironmentVariable("LB_CLICK");
    if (name.isEmpty())
        return;
    clickPending = true;
    whenReady(delayFromEnvironment("LB_CLICK_AFTER_MS", 1000), [name] { return shownWidget(name) != nullptr; }, [name] {
        clickPending = false;
        QWidget* button = shownWidget(name);
        const QPointF centre = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(centre);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, centre, centre, global, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(button, &event);
        }
    });
}

QString shownText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* gradient = qobject_cast<const lb::TGradBtn*>(widget))
        return gradient->Caption();
    return QString();
}

void writeCaptions(const QWidget& window, const QString& path)
{
    QByteArray lines;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        const QString text = shownText(widget);
        if (widget->isVisible() && !widget->objectName().isEmpty() && !text.isEmpty())
            lines += (widget->objectName() + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size())
        qWarning("Could not write the captions to %s", qPrintable(path));
}

// A look at the window for a machine without a screen: a picture, its texts, or both;
// the program then closes.
void scheduleLook()
{
    const QString picture = qEnvironmentVariable("LB_SCREENSHOT");
    const QString captions = qEnvironmentVariable("LB_CAPTIONS");
    if (picture.isEmpty() && captions.isEmpty())
        return;
    const QString lookWhen = qEnvironmentVariable("LB_LOOK_WHEN");
    const auto ready = [lookWhen] {
        return lb::f_Main != nullptr && !clickPending && (lookWhen.isEmpty() || shownWidget(lookWhen) != nullptr);
    };
    whenReady(delayFromEnvironment("LB_SCREENSHOT_AFTER_MS", 3000), ready, [picture, captions] {
        if (!picture.isEmpty() && !lb::f_Main->grab().save(picture, "PNG"))
            qWarning("Could not save the screenshot to %s", qPrintable(picture));
        if (!captions.isEmpty())
            writeCaptions(*lb::f_Main, captions);
        lb::f_Main->close();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The copy holds the PIN now; other users of the machine can read the command line.
    lb::overwritePinArguments(argc, argv);
    const QString folder = programFolderBeforeApplication(argc > 0 ? argv[0] : "");

    lb::SingleInstance guard(QString::fromLatin1(lb::SingleInstance::DefaultName),
                             qEnvironmentVariable("LB_INSTANCE_FOLDER"));
    if (!guard.acquire()) {
        if (!guard.refusal().isEmpty())
            lb::Application::showStartError(argc, argv, guard.refusal());
        return 0;
    }

    // Made before the settings are read; a failure is reported and the defaults serve.
    const lb::FileLocations files = lb::decideFileLocations(lb::systemFileLocationInputs(folder));
    QString filesError;
    try {
        lb::prepareFileLocations(files);
    } catch (...) {
        filesError = lb::errorText(std::current_exception());
    }

    // Before the application object, so that every caption already sees the language.
    QString languageError;
    try {
        lb::SelectLanguage({arguments, QString(), folder, files.libraryFolder});
    } catch (...) {
        languageError = lb::errorText(std::current_exception());
    }

    lb::Application app(argc, argv);
    guard.listen();  // later instances can now ask for the window
    lb::QtDialogs dialogs;
    lb::setProgramDialogs(&dialogs);
    for (const QString& error : {filesError, languageError})
        if (!error.isNull())
            lb::reportError(error);

    std::unique_ptr<lb::Tdm> data;
    std::unique_ptr<lb::Tf_Main> mainWindow;
    try {
        lb::DataModuleEnvironment dataEnv;
        dataEnv.programFolder = folder;
        dataEnv.files = files;
        dataEnv.arguments = arguments;
        dataEnv.dialogs = &dialogs;
        dataEnv.connectionLost = lb::ShowConnectionLostPage;
        dataEnv.reportError = [](const QString& text) { lb::reportError(text); };
        data = std::make_unique<lb::Tdm>(std::move(dataEnv));
        lb::dm = data.get();

        lb::MainWindowEnvironment mainEnv;
        mainEnv.dialogs = &dialogs;
        mainEnv.pages = pageFactory();
        mainEnv.programFolder = folder;
        mainEnv.files = files;
        mainWindow = std::make_unique<lb::Tf_Main>(std::move(mainEnv));
        dialogs.setParentWidget(mainWindow.get());
        guard.setRaiseHandler([] {
            if (!lb::f_Main)
                return;
            if (lb::f_Main->isMinimized())
                lb::f_Main->showNormal();
            lb::f_Main->raise();
            lb::f_Main->activateWindow();
        });
        mainWindow->show();
        scheduleClick();
        scheduleLook();
        app.exec();
    } catch (...) {
        lb::reportError(lb::errorText(std::current_exception()));
    }

    dialogs.setParentWidget(nullptr);
    mainWindow.reset();  // the page, then the window with its settings
    data.reset();        // the data module with its settings and Tcp.log.txt
    lb::dm = nullptr;
    lb::setProgramDialogs(nullptr);
    // Held until everything is written, so that a client started meanwhile still finds
    // this one and does not read LbRemote.ini half way through its update.
    guard.release();
    return 0;
}
