#pragma once

// Tdm: the client's data module, a facade. It keeps the state the pages share and read
// or write directly (the five data sets, the connection settings, the theme, the operator
// state, the flags of the server's reports, the two message lists) and delegates the rest
// to its owners: the server connection (ServerConnection), the fills and the queue entries
// they started (QueueFills, which keeps ActiveReels), the journal (DispenseRecorder), the
// save prompt at exit (offerQueueSave), the PIN gate (PinGuard: the PIN page calls it).
// It never calls a page: pages poll its state; when the connection closes it says so
// through the connectionLost callback, and the shell decides which page that shows.
// The owners themselves are reached through dataModuleParts() (dataparts.h), by the data
// module and by tests; pages use only the members below.
//
// What pages may write here, and nothing else:
//   - the connect page: AutoConnect, ServerAddress, ServerPort;
//   - the PIN page: OperatorPIN (the shell clears it at logout), and Pins through its calls;
//   - the queue and entry pages: the rows of DispenseQueue, QueueModified, QueueFile,
//     BatchFile, and FillStateChanged (cleared once the queue page has redrawn);
//   - the shell: Messages' status line.
// Everything else is the data module's own; pages read it, or change it through the
// operations offered to them (changeFills, SendFillRequest, StopFill, ...).

#include "client/core/datasets/dataset.h"
#include "client/core/fills/fillbook.h"
#include "client/core/messagelists.h"
#include "client/core/pin/pinguard.h"
#include "client/core/settings/clientsettings.h"
#include "client/core/settings/filelocations.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace lb {

class Dialogs;
struct DataModuleParts;

// A colour value: 0x00BBGGRR for a fixed colour, 0x80000000 + n for system colour n.
using ColourValue = quint32;
constexpr ColourValue SystemColour(int n) { return 0x80000000u + static_cast<quint32>(n); }

// What the data module takes from its surroundings; tests fill it with their own.
struct DataModuleEnvironment {
    QString programFolder;        // LbRemote.ini, Tcp.log.txt; empty: the application's folder
    FileLocations files;          // where its files are; no settings file: all in programFolder
    QStringList arguments;        // command line, program name first (switches p and f)
    QString computerName;         // empty: the system's host name
    Dialogs* dialogs = nullptr;   // the exit save prompt; null: no prompt
    std::function<void()> connectionLost;     // the connection closed; the shell shows its page
    std::function<void(const QString&)> reportError;  // the program's general error report
    std::function<QDateTime()> localNow;  // wall clock of transaction texts; empty: the system's
    // How long a connection attempt may take before it counts as failed: the operating
    // system's own wait can run to minutes against an address that drops packets.
    int connectTimeoutMs = 20000;
    // How long a data packet may stay unfinished with no byte arriving before it is
    // dropped; unset: PacketStallSeconds of section Client (default 10 s).
    std::optional<int> packetStallMs;
};

// The theme of section Theme of the settings file: the colours and the two pictures the
// pages show. The data module holds it as its own members; a page takes a copy.
struct ThemeSettings {
    ColourValue Colour = setting::Colour.def;
    ColourValue FontColour = setting::FontColour.def;
    ColourValue PanelColour = setting::PanelColour.def;
    ColourValue PanelFontColour = setting::PanelFontColour.def;
    ColourValue BrightColour = setting::BrightColour.def;
    ColourValue DimColour = setting::DimColour.def;
    QImage Background;
    QImage InsertBg;
};

class Tdm : public QObject, public ThemeSettings {
    Q_OBJECT
public:
    explicit Tdm(DataModuleEnvironment environment, QObject* parent = nullptr);
    ~Tdm() override;  // runs DataModuleDestroy

    // Creation and destruction steps, in the documented order. The constructor runs
    // DataModuleCreate; the destructor DataModuleDestroy (tests may call it earlier
    // through shutDown(), after which the destructor does nothing more).
    void DataModuleCreate();
    void shutDown();

    // --- Components ------------------------------------------------------------
    QTcpSocket* Client = nullptr;  // the server connection's socket, for its state
    DataSet* Users = nullptr;
    DataSet* SystemSettings = nullptr;
    DataSet* DispenseQueue = nullptr;
    DataSet* ReelData = nullptr;
    DataSet* FillData = nullptr;
    QString SaveBatchDlgTitle;  // title of the exit save prompt

    // --- Members ---------------------------------------------------------------
    QString ComputerName;
    QString ServerAddress;
    QString ServerPort;
    bool AutoConnect = true;
    QStringList DiscoveryPorts;
    bool Connected = false;
    QString OperatorPIN;
    QString BatchFile;
    // The batch file the queue was last loaded from at start, opened from or saved to
    // (empty: the queue never had one); a fill's journal lines name it, as it was at Start.
    QString QueueFile;
    // The reels of this client's fills that are requested, started or unknown, as text,
    // sorted, no duplicates: always fillBook().activeReels().
    QStringList ActiveReels;
    bool FillStateChanged = false;
    bool QueueModified = false;
    MessageLists Messages;  // StatusMessages and TransactionMessages
    PinGuard Pins;          // wrong PINs in a row and the wait they earned, kept on disk

    // --- Operations offered to the pages -----------------------------------------
    void Connect();
    void SendLine(const QString& text);
    void RequestOutletMap();
    void RequestSystemSettings();
    void RequestUserList();
    // The fill of the current entry of DispenseQueue: the entry is remembered by its
    // identity, and what the journal needs of the fill (operator, batch file, the entry's
    // fields) is taken now, so that later changes do not reach the fill's journal line.
    bool SendFillRequest(const QString& pin, const QString& grade, const QString& reel,
                         const QString& p1, const QString& p2, const QString& p3, const QString& p4,
                         double quantity, bool wait);
    // Stop: sends the cancel request for the reel with the PIN given; once it has gone
    // out, the reel's outstanding fills end (their entries finished). False when it could
    // not be sent (the error is posted).
    bool StopFill(const QString& pin, int reel);
    bool IsReelActive(int reel) const;
    // Every fill request of this client, for the pages' queries.
    const FillBook& fillBook() const;
    // Any other change of the fill book (a batch opened keeps the entries of outstanding
    // fills); ActiveReels follows it. Errors of the change reach the caller.
    void changeFills(const std::function<void(FillBook&)>& edit);
    // Reports may have been lost (a packet dropped by the framer): requested and started
    // fills become unknown, and the status line says which reels to check.
    void ReportsMayBeLost();

    // Post status message to one of the two lists (shows it on the status line).
    void postStatus(const QString& text, MessageList list = MessageList::Status);

    // Writes the queue to a batch file after merging its change log (atomic write).
    void saveQueueToFile(const QString& path);

    QString programFolder() const;
    FileLocations files() const;   // the environment's, else all in programFolder()
    QString settingsPath() const;  // files().settingsFile
    QString logFolder() const;     // files().logFolder: where the client keeps its log

    // --- Socket event handlers -------------------------------------------------------
    void ClientSessionConnected(int error);
    void ClientSessionClosed(int error);

private:
    friend DataModuleParts dataModuleParts(Tdm& data);

    struct Impl;
    DataModuleEnvironment env_;  // before d: the services take their settings from it
    std::unique_ptr<Impl> d;
};

// The one data module of the program, set while it exists.
extern Tdm* dm;

}  // namespace lb
