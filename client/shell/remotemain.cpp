#include "client/shell/remotemain.h"

#include "client/core/data.h"
#include "client/core/error.h"
#include "client/core/inifile.h"
#include "client/core/texts.h"
#include "client/shell/baseform.h"
#include "client/shell/guard.h"
#include "client/shell/pagefont.h"
#include "client/shell/plainpage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#ifndef LB_VERSION_TEXT
#define LB_VERSION_TEXT "0.0.0.0"
#endif

namespace lb {

Tf_Main* f_Main = nullptr;
int AutoLogoutDelay = 0;

namespace {

const QString LoadingText = QStringLiteral("*** LOADING *** - Please wait ...");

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
    if (env_.dialogs)
        setProgramDialogs(env_.dialogs);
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

    if (dm)
        dm->Messages.setStatusLine(this);
    FormCreate();
}

Tf_Main::~Tf_Main()
{
    DelayedFormShow->stop();
    AutoLogout->stop();
    delete CurrentPage;  // the page goes before the window
    CurrentPage = nullptr;
    runGuarded([this] { FormDestroy(); });
    if (dm && dm->Messages.statusLine() == this)
        dm->Messages.setStatusLine(nullptr);
    if (env_.dialogs && programDialogs() == env_.dialogs)
        setProgramDialogs(nullptr);
    if (f_Main == this)
        f_Main = nullptr;
}

Dialogs& Tf_Main::dialogs() const
{
    return env_.dialogs ? *env_.dialogs : lb::dialogs();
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
    IniFile ini(settingsPath());
    const QString section = QStringLiteral("Client");
    setWindowTitle(ini.readString(section, QStringLiteral("Caption"), windowTitle()) + QStringLiteral(" - V") +
                   VersionInfo);

    const QRect requested(ini.readInteger(section, QStringLiteral("Left"), DesignLeft),
                          ini.readInteger(section, QStringLiteral("Top"), DesignTop),
                          ini.readInteger(section, QStringLiteral("Width"), DesignWidth),
                          ini.readInteger(section, QStringLiteral("Height"), DesignHeight));
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens << s->availableGeometry();
    const QRect placed = fitWindowGeometry(requested, screens);
    move(placed.topLeft());
    resize(placed.size());

    HelpFileName = ini.readString(QStringLiteral("HelpFile"), QStringLiteral("Location"),
                                  files().helpFile());
    // A negative delay makes no sense: it would log out a second after the queue shows.
    AutoLogoutDelay = std::max(0, ini.readInteger(section, QStringLiteral("AutoLogoutDelay"), 0));
}

void Tf_Main::FormCreate()
{
    runGuarded([this] { applyTheme(); });
    runGuarded([this] { readSettings(); });
    LoadPage(PageKind::Wait4Server);
    HelpDialog.title = LookupCaption(71, HelpDialog.title);
}

void Tf_Main::FormDestroy()
{
    IniFile ini(settingsPath());
    const QString section = QStringLiteral("Client");
    ini.writeInteger(QStringLiteral("Theme"), QStringLiteral("Colour"), static_cast<int>(Colour));
    const QRect g = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
    const QPoint topLeft = (isMaximized() || isMinimized() || isFullScreen()) ? g.topLeft() : pos();
    ini.writeInteger(section, QStringLiteral("Top"), topLeft.y());
    ini.writeInteger(section, QStringLiteral("Left"), topLeft.x());
    ini.writeInteger(section, QStringLiteral("Height"), g.height());
    ini.writeInteger(section, QStringLiteral("Width"), g.width());
    ini.writeInteger(section, QStringLiteral("AutoLogoutDelay"), AutoLogoutDelay);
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

void Tf_Main::DelayedFormShowTimer()
{
    AutoLogout->stop();
    DelayedFormShow->stop();
    const PageAction action = pageActionForCode(DelayedFormShow->Tag);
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
    if (AutoLogoutDelay <= 0) {
        // No automatic logout (the delay was set to 0 while the queue page was shown).
        AutoLogout->stop();
        return;
    }
    AutoLogout->Tag += 1;
    const int remaining = AutoLogoutDelay - AutoLogout->Tag;
    if (remaining < 0) {
        AutoLogout->Tag = 0;
        ShowPage(PageCode::Logout);
    } else if (remaining <= 10) {
        setStatusText(countdownText(LookupText(99), remaining));
    }
}

void Tf_Main::EditAutoLogoutDelay()
{
    const QString current = QString::number(AutoLogoutDelay);
    RegisterActivity();
    const bool wasRunning = AutoLogout->isActive();
    AutoLogout->stop();
    try {
        const auto entered = dialogs().inputText(LookupText(101), LookupText(100), current);
        if (entered) {
            if (const auto delay = parseLogoutDelay(*entered))
                AutoLogoutDelay = *delay;
        }
    } catch (...) {
        if (wasRunning && AutoLogoutDelay > 0)
            AutoLogout->start();
        throw;
    }
    // A delay of 0 means no automatic logout: the timer stays stopped then.
    if (wasRunning && AutoLogoutDelay > 0)
        AutoLogout->start();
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

// --- Free functions ----------------------------------------------------------------------

void ShowPage(int code)
{
    if (f_Main)
        f_Main->ShowPage(code);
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
    QRect r = requested;
    if (r.width() <= 0)
        r.setWidth(Tf_Main::DesignWidth);
    if (r.height() <= 0)
        r.setHeight(Tf_Main::DesignHeight);
    r.setSize(r.size().expandedTo(QSize(Tf_Main::DesignWidth, Tf_Main::DesignHeight)));
    if (screens.isEmpty())
        return r;
    auto onScreen = [&screens](const QRect& rect) {
        for (const QRect& s : screens)
            if (s.intersects(rect))
                return true;
        return false;
    };
    if (onScreen(r))
        return r;
    r.moveTopLeft(QPoint(Tf_Main::DesignLeft, Tf_Main::DesignTop));
    if (onScreen(r))
        return r;
    r.moveTopLeft(screens.first().topLeft());
    return r;
}

QString countdownText(const QString& pattern, int seconds)
{
    QString text = pattern;
    const int at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(seconds));
    return text;
}

std::optional<int> parseLogoutDelay(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::max(0, value);
}

}  // namespace lb
