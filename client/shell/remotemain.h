#pragma once

// Tf_Main: the client's only top-level window. It shows one page at a time in
// EmbeddedPanel, the status line StatusLabel along its bottom edge, keeps its geometry,
// the help location and the logout delay in LbRemote.ini, switches pages by page code
// (ShowPage, carried out 100 ms later by DelayedFormShow), counts the operator's idle
// seconds on the dispense queue page (AutoLogout; the rule is logoutrule.h) and opens the
// help. No logout runs while a fill of this client may flow: the PIN page would hide its
// Stop. A close request of the window manager that a dialog held up is carried out when
// the last dialog closes (closerequest.h).
//
// The main window never includes a page's header: the program entry hands it a
// PageFactory that builds the page of a PageKind. Dependencies point one way: pages know
// the shell, the shell knows only Tf_BaseClientForm.
//
// What pages use, through f_Main or the free functions below:
//   ShowPage(code)         request a page or action by page code (pagecodes.h)
//   RegisterActivity()     the operator did something: idle count 0, status line blank
//   EditAutoLogoutDelay()  the logout delay dialog (Ctrl+left click on Log Out)
//   AutoLogoutDelay        seconds of idleness before logout, 0 = never
//   f_Main->setStatusText  the status line (posting goes through dm->postStatus)
//   dialogs()              the dialog seam (file, input, message and error boxes)

#include "client/core/dialogs.h"
#include "client/core/messagelists.h"
#include "client/core/settings/filelocations.h"
#include "client/shell/closerequest.h"
#include "client/shell/modaldialogs.h"
#include "client/shell/pagecodes.h"
#include "client/shell/theme.h"
#include "client/shell/timer.h"

#include <QLabel>
#include <QList>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace lb {

class Tf_BaseClientForm;

// Builds a new page of the kind (parentless; the main window embeds and owns it).
using PageFactory = std::function<Tf_BaseClientForm*(PageKind)>;
// Opens a file or address with the desktop's program for it.
using UrlOpener = std::function<bool(const QUrl&)>;

struct MainWindowEnvironment {
    Dialogs* dialogs = nullptr;  // null: the program's dialogs (guard.h)
    PageFactory pages;           // empty, or a null page: a plain page stands in
    QString programFolder;       // LbRemote.ini and Help/; empty: the data module's files
    FileLocations files;         // where they are; no settings file: all in programFolder
    UrlOpener openUrl;           // empty: QDesktopServices::openUrl
    QString versionText;         // empty: the program's version
    std::optional<XcbCloseAtoms> closeAtoms;  // empty: the X11 display's (closerequest.h)
};

// The status line: a panel that reports clicks.
class StatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr) : QLabel(parent) {}
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class Tf_Main : public QWidget, public StatusLine {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 446;
    static constexpr int DesignHeight = 464;
    static constexpr int DesignLeft = 702;
    static constexpr int DesignTop = 104;
    static constexpr int StatusHeight = 21;
    static constexpr const char* DesignCaption = "f_Main";
    static constexpr const char* WindowClassName = "Tf_Client";

    // Runs FormCreate: reads the settings and loads the connect page directly.
    explicit Tf_Main(MainWindowEnvironment environment, QWidget* parent = nullptr);
    // Destroys the current page, then runs FormDestroy (writes the settings).
    ~Tf_Main() override;

    // --- Components ----------------------------------------------------------------------
    QWidget* EmbeddedPanel = nullptr;
    StatusPanel* StatusLabel = nullptr;
    TTimer* DelayedFormShow = nullptr;  // 100 ms; Tag: the requested page code
    TTimer* AutoLogout = nullptr;       // 1000 ms; Tag: seconds since the last activity
    FileDialogRequest HelpDialog;       // "Locate help files", default extension "htm"
    QString VersionInfo;                // the program's version text

    // --- Members -------------------------------------------------------------------------
    Tf_BaseClientForm* CurrentPage = nullptr;
    QString HelpFileName;
    ColourValue Colour = setting::Colour.def;  // the window's background, written back at exit

    // --- Operations ----------------------------------------------------------------------
    // Request: switch 100 ms later. While a dialog of the program is open, or a switch
    // runs, the switch waits and runs once afterwards, with the last code requested.
    void ShowPage(int code);
    // The switch itself: new page first, then the old one goes. Asked for while a switch
    // runs (from inside a page's creation), it runs after that switch.
    void LoadPage(PageKind kind);
    void RegisterActivity();
    void EditAutoLogoutDelay();
    void OpenHelp();  // page code 1

    // --- Handlers --------------------------------------------------------------------------
    void FormCreate();
    void FormDestroy();
    void FormResize();
    void DelayedFormShowTimer();
    void StatusLabelClick();
    void AutoLogoutTimer();

    // --- StatusLine ----------------------------------------------------------------------
    void setStatusText(const QString& text) override;
    QString statusText() const override;

    // The program's dialogs; while one is open no page is destroyed.
    Dialogs& dialogs() const;
    // A fill of this client is requested, running or unknown: no logout meanwhile.
    bool fillsFlow() const;
    // A switch is requested and has not run yet (also one held back by an open dialog).
    bool switchPending() const;
    FileLocations files() const;   // the environment's, the program folder's or the data module's
    QString settingsPath() const;  // files().settingsFile
    Theme theme() const;           // the data module's theme, or the defaults without one

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void readSettings();
    void applyTheme();
    bool switchMustWait() const;
    void releaseHeldSwitch();
    void dialogsClosed();
    void closeRequested();
    MainWindowEnvironment env_;
    std::unique_ptr<ModalDialogs> modal_;
    std::unique_ptr<CloseRequestFilter> closeFilter_;
    Dialogs* previousProgramDialogs_ = nullptr;
    bool switching_ = false;            // LoadPage runs
    bool switchHeld_ = false;           // DelayedFormShow fired while a switch had to wait
    bool closeHeld_ = false;            // the window manager asked to close while a dialog was open
    std::optional<PageKind> nextLoad_;  // LoadPage asked for while one ran
};

// The one main window, set while it exists.
extern Tf_Main* f_Main;
// Seconds of idleness on the dispense queue page before the operator is logged out;
// 0: never. Read and written with the main window's settings.
extern int AutoLogoutDelay;

// Shortcuts to the main window; without one they do nothing.
void ShowPage(int code);
// The data module's connection closed: the page for that (its connectionLost callback).
void ShowConnectionLostPage();
void RegisterActivity();
void EditAutoLogoutDelay();
// The program's dialogs (a cancelling, logging stand-in when none are set).
Dialogs& dialogs();
// Whether a logout must wait because fills of this client still flow (requested, running
// or unknown); if so the status line says which reels, and the status log keeps it.
bool refuseLogoutWhileFillsFlow();

// --- Pure helpers (tested on their own) ---------------------------------------------------

// The window's place (the rectangle inside its frame, as Left, Top, Width and Height keep
// it): a size of 0 or less falls back to the design size, a smaller one to the minimum.
// A window that would lie entirely off every screen goes to the design position, or to
// the first screen's corner when that is off every screen too. Then it is moved, and
// only if it is larger than the screen shrunk (never below the minimum size), so that
// it lies wholly on the screen it overlaps most; a place that fits is kept exactly. An
// empty screen list accepts any place.
QRect fitWindowGeometry(const QRect& requested, const QList<QRect>& screens);

// Text 99 with the seconds in place of its first "%d" (a language library's text is used
// as plain text, never as a format).
QString countdownText(const QString& pattern, int seconds);

// The delay entered in the dialog: nothing for text that is not an integer; a value of 0
// or less means no automatic logout and is stored as 0.
std::optional<int> parseLogoutDelay(const QString& text);

}  // namespace lb
