#include "client/shell/remotemain.h"

#include "client/core/data.h"
#include "client/core/error.h"
#include "client/core/settings/clientsettings.h"
#include "client/core/texts.h"
#include "client/shell/baseform.h"
#include "client/shell/guard.h"
#include "client/shell/logoutrule.h"
#include "client/shell/pagefont.h"
#include "client/shell/plainpage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#ifndef LB_VERSION_TEXT
#define LB_VERSION_TEXT "0.0.0.0"
#endif

namespace lb {

Tf_Main* f_Main = nullptr;
int AutoLogoutDelay = 0;

namespace {

const QString LoadingText = QStringLiteral("*** LOADING *** - Please wait ...");

// A reel of this client's is active: its fill is requested, running or unknown.
bool fillsOfThisClientFlow()
{
    return dm && !dm->ActiveReels.isEmpty();
}

// Stands in when no dialogs are set: every question is cancelled, messages are logged.
class NoDialogs : public Dialogs {
public:
    std::optional<QString> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> inputText(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    void message(const QString& text) override { qInfo().noquote() << text; }
    void error(const QString& text) override { qWarning().noquote() << "Error:" << text; }
    bool question(const QString&) override { return false; }
};

}  // namespace

void StatusPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

Tf_Main::Tf_Main(MainWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment))
{
    f_Main = this;
    // Every dialog of the program, the pages' and the error box included, goes through
    // modal_, so that the window knows when one is open.
    modal_ = std::make_unique<ModalDialogs>(env_.dialogs ? *env_.dialogs : lb::dialogs());
    modal_->setClosedHandler([this] { dialogsClosed(); });
    previousProgramDialogs_ = programDialogs();
    setProgramDialogs(modal_.get());
    VersionInfo = env_.versionText.isEmpty() ? QStringLiteral(LB_VERSION_TEXT) : env_.versionText;

    setObjectName(QStringLiteral("f_Main"));
    setWindowTitle(QString::fromLatin1(DesignCaption));
    setMinimumSize(DesignWidth, DesignHeight);
    resize(DesignWidth, DesignHeight);
    setFont(sansSerifPixels(11));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    EmbeddedPanel = new QWidget(this);
    EmbeddedPanel->setObjectName(QStringLiteral("EmbeddedPanel"));
    auto* pageLayout = new QVBoxLayout(EmbeddedPanel);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(EmbeddedPanel, 1);

    StatusLabel = new StatusPanel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setFixedHeight(StatusHeight);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusLabel->setTextFormat(Qt::PlainText);  // server and operator texts, never markup
    StatusLabel->setContentsMargins(1, 1, 1, 1);
    StatusLabel->setFont(sansSerifPixels(16, true));
    layout->addWidget(StatusLabel);
    connect(StatusLabel, &StatusPanel::clicked, this, guarded([this] { StatusLabelClick(); }));

    DelayedFormShow = ownedTimer(this, QStringLiteral("DelayedFormShow"), 100, [this] { DelayedFormShowTimer(); });
    AutoLogout = ownedTimer(this, QStringLiteral("AutoLogout"), 1000, [this] { AutoLogoutTimer(); });

    HelpDialog.title = QStringLiteral("Locate help files");
    HelpDialog.defaultSuffix = QStringLiteral("htm");

    closeFilter_ = std::make_unique<CloseRequestFilter>([this] { return quintptr(internalWinId()); },
                                                        env_.closeAtoms.value_or(xcbCloseAtoms()),
                                                        [this] { closeRequested(); });
    QCoreApplication::instance()->installNativeEventFilter(closeFilter_.get());

    if (dm)
        dm->Messages.setStatusLine(this);
    FormCreate();
}

Tf_Main::~Tf_Main()
{
    QCoreApplication::instance()->removeNativeEventFilter(closeFilter_.get());
    DelayedFormShow->stop();
    AutoLogout->stop();
    delete CurrentPage;  // the page goes before the window
    CurrentPage = nullptr;
    runGuarded([this] { FormDestroy(); });
    if (dm && dm->Messages.statusLine() == this)
        dm->Messages.setStatusLine(nullptr);
    if (programDialogs() == modal_.get())
        setProgramDialogs(env_.dialogs ? nullptr : previousProgramDialogs_);
    if (f_Main == this)
        f_Main = nullptr;
}

Dialogs& Tf_Main::dialogs() const
{
    return *modal_;
}

FileLocations Tf_Main::files() const
{
    if (!env_.files.settingsFile.isEmpty())
        return env_.files;
    if (!env_.programFolder.isEmpty())
        return portableFileLocations(env_.programFolder);
    if (dm)
        return dm->files();
    return portableFileLocations(QCoreApplication::applicationDirPath());
}

QString Tf_Main::settingsPath() const
{
    return files().settingsFile;
}

Theme Tf_Main::theme() const
{
    return dm ? Theme(*dm) : Theme{};
}

void Tf_Main::applyTheme()
{
    const Theme t = theme();
    Colour = t.Colour;
    applyWidgetColours(this, colourFromValue(t.Colour), colourFromValue(t.FontColour));
    applyWidgetColours(StatusLabel, colourFromValue(t.PanelColour), colourFromValue(t.PanelFontColour));
}

void Tf_Main::readSettings()
{
    const ClientSettings ini(settingsPath());
    setWindowTitle(ini.read(setting::Caption, windowTitle()) + QStringLiteral(" - V") + VersionInfo);

    const QRect requested(ini.read(setting::WindowLeft, DesignLeft), ini.read(setting::WindowTop, DesignTop),
                          ini.read(setting::WindowWidth, DesignWidth), ini.read(setting::WindowHeight, DesignHeight));
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens << s->availableGeometry();
    // The rectangle inside the frame, as FormDestroy writes it: the window comes back
    // exactly where it was, whatever the frame of the desktop.
    setGeometry(fitWindowGeometry(requested, screens));

    HelpFileName = ini.read(setting::HelpFileLocation, files().helpFile());
    AutoLogoutDelay = ini.read(setting::AutoLogoutDelay);
}

void Tf_Main::FormCreate()
{
    runGuarded([this] { applyTheme(); });
    runGuarded([this] { readSettings(); });
    LoadPage(PageKind::Wait4Server);
    HelpDialog.title = LookupCaption(TextId::Help, HelpDialog.title);
}

void Tf_Main::FormDestroy()
{
    ClientSettings ini(settingsPath());
    ini.write(setting::Colour, Colour);
    // All four keys are the rectangle inside the frame; a maximised window keeps the
    // place it comes back to.
    const QRect g = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    ini.write(setting::WindowTop, g.top());
    ini.write(setting::WindowLeft, g.left());
    ini.write(setting::WindowHeight, g.height());
    ini.write(setting::WindowWidth, g.width());
    ini.write(setting::AutoLogoutDelay, AutoLogoutDelay);
    ini.save();
}

void Tf_Main::setStatusText(const QString& text)
{
    StatusLabel->setText(text);
}

QString Tf_Main::statusText() const
{
    return StatusLabel->text();
}

void Tf_Main::ShowPage(int code)
{
    DelayedFormShow->Tag = code;
    if (!DelayedFormShow->isActive())
        DelayedFormShow->start();  // a pending request keeps its schedule
    AutoLogout->Tag = 0;
}

bool Tf_Main::switchPending() const
{
    return switchHeld_ || DelayedFormShow->isActive();
}

bool Tf_Main::switchMustWait() const
{
    // An open dialog's nested event loop delivers this timer while the handler that
    // opened the dialog still waits for it: its page must not be destroyed under it.
    return switching_ || modal_->isOpen();
}

void Tf_Main::releaseHeldSwitch()
{
    if (!switchHeld_ || switchMustWait())
        return;
    switchHeld_ = false;
    // Through the timer, so that the switch runs after the handler that opened the
    // dialog has returned.
    if (!DelayedFormShow->isActive())
        DelayedFormShow->start();
}

void Tf_Main::dialogsClosed()
{
    // Time spent in a dialog is work, not idleness: the count starts again.
    AutoLogout->Tag = 0;
    if (closeHeld_) {
        // The close the window manager asked for while the dialog was open, now that the
        // handler that opened it can return: as the Exit button closes.
        closeHeld_ = false;
        ShowPage(PageCode::Exit);
    }
    releaseHeldSwitch();
}

void Tf_Main::closeRequested()
{
    // Qt drops the request while a dialog blocks this window; it is carried out when the
    // last dialog closes. Without a dialog, Qt closes the window itself.
    if (modal_->isOpen())
        closeHeld_ = true;
}

void Tf_Main::DelayedFormShowTimer()
{
    DelayedFormShow->stop();
    if (switchMustWait()) {
        switchHeld_ = true;  // the code stays in the Tag; a later request replaces it
        return;
    }
    const bool counting = AutoLogout->isActive();
    AutoLogout->stop();
    const PageAction action = pageActionForCode(DelayedFormShow->Tag);
    if (action.clearOperatorPIN && refuseLogoutWhileFillsFlow()) {
        // Asked for just before a fill was started: the queue page stays, and so does
        // the count of its idle time.
        if (counting && AutoLogoutDelay > 0)
            AutoLogout->start();
        return;
    }
    if (action.clearOperatorPIN && dm)
        dm->OperatorPIN.clear();
    switch (action.kind) {
    case PageAction::Nothing: return;
    case PageAction::Close: close(); return;
    case PageAction::Help: OpenHelp(); return;
    case PageAction::Load:
        if (action.clearStatusLine)
            setStatusText(QString());
        if (action.startAutoLogout && AutoLogoutDelay > 0)
            AutoLogout->start();
        LoadPage(action.page);
        return;
    }
}

void Tf_Main::LoadPage(PageKind kind)
{
    if (switching_) {
        // Asked for from inside the running switch: deleting the previous page here
        // would delete it twice. It runs when the running switch is done.
        nextLoad_ = kind;
        return;
    }
    switching_ = true;
    Tf_BaseClientForm* previous = CurrentPage;
    const QString savedStatus = statusText();
    setStatusText(LoadingText);
    StatusLabel->repaint();  // the switch runs synchronously: show the text now
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);

    Tf_BaseClientForm* page = nullptr;
    const bool built = runGuarded([&] {
        page = env_.pages ? env_.pages(kind) : nullptr;
        if (!page)
            page = new Tf_PlainPage(kind);
        QWidget* link = page->PrepareEmbedding();
        if (!link)
            link = page;
        if (link == page)
            page->setParent(EmbeddedPanel);
        EmbeddedPanel->layout()->addWidget(link);
        link->show();
    });
    if (built) {
        delete previous;  // the new page exists before the old one goes
        CurrentPage = page;
    } else {
        // The page could not be built: the previous page stays.
        delete page;
    }

    QGuiApplication::restoreOverrideCursor();
    setStatusText(savedStatus);
    switching_ = false;

    if (nextLoad_) {
        const PageKind next = *nextLoad_;
        nextLoad_.reset();
        LoadPage(next);
        return;
    }
    releaseHeldSwitch();
}

void Tf_Main::FormResize()
{
    if (CurrentPage)
        CurrentPage->ForceResize->start();
}

void Tf_Main::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    runGuarded([this] { FormResize(); });
}

void Tf_Main::StatusLabelClick()
{
    AutoLogout->Tag = 0;
}

void Tf_Main::RegisterActivity()
{
    AutoLogout->Tag = 0;
    setStatusText(QString());
}

void Tf_Main::AutoLogoutTimer()
{
    const LogoutTick tick = autoLogoutTick(AutoLogout->Tag, AutoLogoutDelay, modal_->isOpen(), fillsFlow());
    AutoLogout->Tag = tick.counter;
    if (tick.stopTimer)
        AutoLogout->stop();
    if (tick.logout)
        ShowPage(PageCode::Logout);
    else if (tick.countdown)
        setStatusText(countdownText(LookupText(TextId::LogoutCountdown), *tick.countdown));
    else if (tick.announceWait)
        setStatusText(reelsText(LookupText(TextId::LogOutWhenFillEnds), dm->ActiveReels));
}

void Tf_Main::EditAutoLogoutDelay()
{
    const QString current = QString::number(AutoLogoutDelay);
    RegisterActivity();
    const bool wasRunning = AutoLogout->isActive();
    AutoLogout->stop();
    const QPointer<Tf_BaseClientForm> page = CurrentPage;
    // The timer counts only on the queue page it was stopped on: after a switch, or with
    // one waiting (the connection dropped while the dialog was open), the switch decides.
    // A delay of 0 means no automatic logout: the timer stays stopped then.
    auto restore = [&] {
        if (wasRunning && AutoLogoutDelay > 0 && page && page == CurrentPage && !switchPending())
            AutoLogout->start();
    };
    try {
        const auto entered = dialogs().inputText(LookupText(TextId::LogoutDelayTitle), LookupText(TextId::LogoutPeriodPrompt), current);
        if (entered) {
            if (const auto delay = parseLogoutDelay(*entered))
                AutoLogoutDelay = *delay;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void Tf_Main::OpenHelp()
{
    if (!QFileInfo(HelpFileName).isFile()) {
        const QFileInfo wanted(HelpFileName);
        HelpDialog.fileName = wanted.fileName();
        HelpDialog.initialFolder = wanted.path();
        const auto chosen = dialogs().openFile(HelpDialog);
        if (!chosen)
            return;
        HelpFileName = *chosen;
        HelpDialog.initialFolder = QFileInfo(*chosen).path();
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(HelpFileName).absoluteFilePath());
    if (env_.openUrl)
        env_.openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

bool Tf_Main::fillsFlow() const
{
    return fillsOfThisClientFlow();
}

// --- Free functions ----------------------------------------------------------------------

bool refuseLogoutWhileFillsFlow()
{
    if (!fillsOfThisClientFlow())
        return false;
    dm->postStatus(reelsText(LookupText(TextId::CannotLogOutWhileFilling), dm->ActiveReels));
    return true;
}

void ShowPage(int code)
{
    if (f_Main)
        f_Main->ShowPage(code);
}

void ShowConnectionLostPage()
{
    ShowPage(PageCode::ConnectionLost);
}

void RegisterActivity()
{
    if (f_Main)
        f_Main->RegisterActivity();
}

void EditAutoLogoutDelay()
{
    if (f_Main)
        f_Main->EditAutoLogoutDelay();
}

Dialogs& dialogs()
{
    static NoDialogs none;
    Dialogs* d = programDialogs();
    return d ? *d : none;
}

QRect fitWindowGeometry(const QRect& requested, const QList<QRect>& screens)
{
    const QSize minimum(Tf_Main::DesignWidth, Tf_Main::DesignHeight);
    QRect r = requested;
    if (r.width() <= 0)
        r.setWidth(minimum.width());
    if (r.height() <= 0)
        r.setHeight(minimum.height());
    r.setSize(r.size().expandedTo(minimum));
    if (screens.isEmpty())
        return r;
    // The screen the window lands on: the one it overlaps most.
    auto landing = [&screens](const QRect& rect) -> std::optional<QRect> {
        std::optional<QRect> best;
        qint64 bestArea = 0;
        for (const QRect& s : screens) {
            const QRect common = s.intersected(rect);
            const qint64 area = qint64(common.width()) * common.height();
            if (area > bestArea) {
                bestArea = area;
                best = s;
            }
        }
        return best;
    };
    std::optional<QRect> screen = landing(r);
    if (!screen) {
        r.moveTopLeft(QPoint(Tf_Main::DesignLeft, Tf_Main::DesignTop));
        screen = landing(r);
    }
    if (!screen) {
        r.moveTopLeft(screens.first().topLeft());
        screen = screens.first();
    }
    // Wholly on that screen: shrunk only when larger than it, then moved in.
    r.setSize(r.size().boundedTo(screen->size()).expandedTo(minimum));
    auto into = [](int start, int length, int screenStart, int screenLength) {
        return std::max(screenStart, std::min(start, screenStart + screenLength - length));
    };
    r.moveTopLeft(QPoint(into(r.left(), r.width(), screen->left(), screen->width()),
                         into(r.top(), r.height(), screen->top(), screen->height())));
    return r;
}

QString countdownText(const QString& pattern, int seconds)
{
    return placeFirst(pattern, QStringLiteral("%d"), QString::number(seconds));
}

std::optional<int> parseLogoutDelay(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return setting::AutoLogoutDelay.kept(value);
}

}  // namespace lb
