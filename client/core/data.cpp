/*
 * Builds and runs the client's data module (Tdm) around a private Impl that owns the server
 * connection, the fill tracking and the dispense journal. The constructor creates the data sets,
 * reads the command-line switches, LbRemote.ini and the PIN gate state, and then loads any batch
 * file. It also wires every connection signal to a guarded handler. Each framed message is decoded
 * and either replaces the outlet map, the system settings or the user list, or is applied to the
 * fills and the journal, with status lines posted. shutDown runs once. It closes the socket, then
 * saves the settings, the status log and any unsaved queue.
 */
#include "client/core/data.h"

#include "client/core/connection/protocol.h"
#include "client/core/connection/serverconnection.h"
#include "client/core/dataparts.h"
#include "client/core/datasets/clientdatasets.h"
#include "client/core/dialogs.h"
#include "client/core/error.h"
#include "client/core/fills/fillrequests.h"
#include "client/core/fills/queuefills.h"
#include "client/core/guarded.h"
#include "client/core/journal/dispensejournal.h"
#include "client/core/journal/dispenserecorder.h"
#include "client/core/queuesaveprompt.h"
#include "client/core/settings/atomicfile.h"
#include "client/core/settings/clientsettings.h"
#include "client/core/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

namespace lb {

// The most recently constructed data module; the destructor clears it only while it still points
// at that module.
Tdm* dm = nullptr;

struct Tdm::Impl {
    // Reads owner.env_, so env_ must already be set when Impl is built. The fills and the recorder
    // post their texts through q, and the recorder's clock is now(), so it follows env_.localNow
    // too.
    explicit Impl(Tdm& owner)
        : q(owner), connection(owner.env_.connectTimeoutMs),
          fills(owner.DispenseQueue, owner.ActiveReels, owner.FillStateChanged,
                [this](const QString& text) { q.postStatus(text); }),
          recorder([this] { return now(); }, [this](const QString& text) { q.postStatus(text); },
                   [this](const QString& text) { reportError(text); })
    {
    }

    Tdm& q;
    ServerConnection connection;
    QueueFills fills;           // the fill book and the queue entries it started
    DispenseRecorder recorder;  // the dispense journal
    // Makes shutDown a no-op on a second call, e.g. an explicit shutDown followed by the
    // destructor.
    bool destroyed = false;     // DataModuleDestroy has run

    void reportError(const QString& text) const
    {
        // An environment callback takes precedence over the dialogs; with neither, the text goes
        // nowhere.
        if (q.env_.reportError)
            q.env_.reportError(text);
        else if (q.env_.dialogs)
            q.env_.dialogs->error(text);
    }

    // Runs one handler or step; an error is reported and never unwinds further.
    template <class F>
    void guarded(F&& f) const
    {
        runGuarded([this](const QString& text) { reportError(text); }, std::forward<F>(f));
    }

    // The connection's events reach the handlers of the data module.
    void wireConnection()
    {
        // Every handler runs inside guarded, because an exception must not unwind through Qt's
        // signal delivery. The receiver context &q ties each connection's lifetime to the module.
        QObject::connect(&connection, &ServerConnection::attemptEnded, &q,
                         [this](int error) { guarded([&] { q.ClientSessionConnected(error); }); });
        QObject::connect(&connection, &ServerConnection::closed, &q,
                         [this](int error) { guarded([&] { q.ClientSessionClosed(error); }); });
        QObject::connect(&connection, &ServerConnection::messageFramed, &q,
                         [this](const QByteArray& message) { guarded([&] { handleMessage(message); }); });
        // Dropped and oversized packets differ only in the reason text passed to packetLost.
        QObject::connect(&connection, &ServerConnection::packetDropped, &q, [this](int recovered) {
            guarded([&] { packetLost(protocol::unfinishedPacketText(), recovered); });
        });
        QObject::connect(&connection, &ServerConnection::packetOversized, &q, [this](int recovered) {
            guarded([&] { packetLost(protocol::oversizedPacketText(), recovered); });
        });
    }

    // A packet cut off by the server, or run on to the cap: the operator learns of it,
    // and the reports it may have swallowed leave this client's fills unknown.
    void packetLost(const QString& why, int recovered)
    {
        q.postStatus(protocol::droppedPacketText(why, recovered));
        // Any swallowed fill or transaction report would leave the fill book wrong, so the fills
        // are told their reports may be missing.
        q.ReportsMayBeLost();
    }

    void replaceDataSet(DataSet* set, const QByteArray& packet, TextId receivedText)
    {
        // On success the status shows the "retrieved" text. On Error the set is left open and the
        // status reads "SetName: error", e.g. "Users: …".
        try {
            set->loadFromPacket(packet);
            q.postStatus(LookupText(receivedText));
        } catch (const Error& e) {
            if (!set->isOpen())
                set->open();
            q.postStatus(QStringLiteral("%1: %2").arg(set->name(), e.text()));
        }
    }

    void applyFillReport(const protocol::DecodedMessage& m)
    {
        // A start report is taken for a request only when exactly one owes its answer. The
        // end-of-fill report names no reel: it ends no fill by itself (the report naming
        // the reel, or Stop, does).
        if (m.isEndOfFill())
            fills.apply(m);
        else
            fills.answer(m);
        // The report's text is posted after the fills are updated, whether the report started a
        // fill or not, and every fill report flags a state change.
        q.postStatus(m.text);
        q.FillStateChanged = true;
    }

    QString units() const
    {
        const DataSet* settings = q.SystemSettings;
        // Empty while the settings set is closed or holds no record, i.e. before the server's
        // settings arrive.
        return settings->isOpen() && !settings->isEmpty() ? settings->asText(SettingsField::Units) : QString();
    }

    QDateTime now() const
    {
        // A host or test can fix the clock through env_.localNow; otherwise the local system time
        // is used.
        return q.env_.localNow ? q.env_.localNow() : QDateTime::currentDateTime();
    }

    void applyTransactionReport(const protocol::DecodedMessage& m)
    {
        // For a transaction sub-code that is neither a reel report nor a dispense record, both
        // stay empty and an empty status is posted.
        QString status;
        QString journalError;
        if (m.isReelReport()) {
            // A reel report's own text is the status; the fills then release the named reel and
            // follow up.
            status = m.text;
            fills.apply(m);
            fills.followReport();
        } else if (m.isDispenseRecord()) {
            // The fill the record belongs to, taken before anything else happens with it.
            const FillReportEffect effect = fills.apply(m);
            const std::optional<Fill>& fill = effect.dispensed;
            // On disk before anything else happens with the record.
            journalError = recorder.record(m, effect.reel, fill, q.ComputerName, units(), *q.SystemSettings);
            fills.followReport();
            try {
                // toInteger raises Error for a REEL value such as "3a"; then no transaction line
                // is posted and the status becomes "<>" plus the error text.
                const qint32 number = protocol::toInteger(m.reelValue);
                const QLocale locale;
                // With a German locale, a QTY of "12.5" is shown as "12,5".
                const QString qty = protocol::localisedQuantity(m.qtyValue, locale);
                q.postStatus(protocol::transactionText(LookupText(TextId::Reel), number, qty, units(), now(), locale),
                             MessageList::Transaction);
                // The dispense line goes to the transaction list; the status line names the reel
                // now inactive.
                status = protocol::reelReleasedText(LookupText(TextId::ReelInactive), number);
            } catch (const Error& e) {
                status = QStringLiteral("<>") + e.text();
            }
        }
        q.postStatus(status);
        // After the record's own text, so that it stays on the status line; shown once.
        if (!journalError.isEmpty())
            q.postStatus(journalError);
        q.FillStateChanged = true;
    }

    void openJournal(const ClientSettings& ini)
    {
        recorder.open(readJournalSettings(ini, q.logFolder()), q.ComputerName);
    }

    void handleMessage(const QByteArray& message)
    {
        // The three packet kinds replace a whole data set from the packet; Ignored messages change
        // nothing.
        const protocol::DecodedMessage m = protocol::decodeMessage(message);
        switch (m.kind) {
        case protocol::MessageKind::OutletMap: replaceDataSet(q.ReelData, m.packet, TextId::RetrievedOutletMap); break;
        case protocol::MessageKind::SystemSettings: replaceDataSet(q.SystemSettings, m.packet, TextId::RetrievedSystemSettings); break;
        case protocol::MessageKind::UserList: replaceDataSet(q.Users, m.packet, TextId::RetrievedUserList); break;
        case protocol::MessageKind::FillReport: applyFillReport(m); break;
        case protocol::MessageKind::TransactionReport: applyTransactionReport(m); break;
        case protocol::MessageKind::Ignored: break;
        }
    }

    void readSettings()
    {
        const ClientSettings ini(q.settingsPath());
        if (const auto note = ini.encodingNote())
            q.postStatus(*note);
        q.AutoConnect = ini.read(setting::AutoConnect);
        // A batch file given with the f switch (read earlier in DataModuleCreate) takes precedence
        // over the last batch stored in the file.
        if (q.BatchFile.isEmpty())
            q.BatchFile = ini.read(setting::LastBatch);
        q.ServerAddress = ini.read(setting::Address);
        q.ServerPort = ini.read(setting::Port);
        // An environment value, in milliseconds, overrides the ini value in seconds. For example,
        // 10 seconds in the ini becomes 10000 ms.
        connection.setPacketStallMs(q.env_.packetStallMs.value_or(1000 * ini.read(setting::PacketStallSeconds)));
        connection.setPacketLifetimeMs(1000 * ini.read(setting::PacketLifetimeSeconds));
        q.Messages.appendDirect(QStringLiteral("Default Server ") + q.ServerAddress + QLatin1Char(':') + q.ServerPort);

        // The server port always comes first. Numbered entries follow until the first empty one,
        // and duplicates are skipped. For example, Port 4000 with entries 4000, 4001, "" gives
        // {4000, 4001}.
        q.DiscoveryPorts = {q.ServerPort};
        for (int i = 1; i <= setting::DiscoveryPort.last; ++i) {
            const QString port = ini.read(setting::DiscoveryPort.at(i));
            if (port.isEmpty())
                break;
            if (!q.DiscoveryPorts.contains(port))
                q.DiscoveryPorts.append(port);
        }

        q.Colour = ini.read(setting::Colour);
        q.FontColour = ini.read(setting::FontColour);
        q.PanelColour = ini.read(setting::PanelColour);
        q.PanelFontColour = ini.read(setting::PanelFontColour);
        q.BrightColour = ini.read(setting::BrightColour);
        q.DimColour = ini.read(setting::DimColour);

        loadPicture(q.Background, ini.read(setting::Background));
        loadPicture(q.InsertBg, ini.read(setting::InsertBg));
        openJournal(ini);
    }

    // The gate's settings from LbRemote.ini (the defaults when it cannot be read) and its
    // state from the log folder.
    void openPinGuard()
    {
        // Keeps its defaults when reading the ini fails, because guarded only reports the error
        // and goes on.
        PinGateSettings settings;
        guarded([&] { settings = readPinGateSettings(ClientSettings(q.settingsPath())); });
        q.Pins.open(settings, q.logFolder(), &q.Messages);
    }

    // A relative name is taken from the working folder; where no such file is there, from
    // the data folder (beside a portable program), so the shipped pictures are found
    // wherever the program is started from.
    void loadPicture(QImage& picture, const QString& name)
    {
        picture = QImage();
        if (name.isEmpty())
            return;
        // absoluteFilePath resolves a relative name against the working folder and leaves an
        // absolute name as it is.
        QString fileName = QFileInfo(name).absoluteFilePath();
        if (!QFileInfo(fileName).isFile())
            fileName = QDir(q.files().dataFolder).filePath(name);
        if (!QFileInfo(fileName).isFile())
            return;  // no such file: the picture stays empty
        // A file that exists but cannot be read as an image is reported to the operator.
        guarded([&] {
            if (!picture.load(fileName))
                throw Error(QStringLiteral("Cannot load the picture %1").arg(QDir::toNativeSeparators(fileName)));
        });
    }

    void writeSettings()
    {
        ClientSettings ini(q.settingsPath());
        ini.write(setting::AutoConnect, q.AutoConnect);
        ini.write(setting::Address, q.ServerAddress);
        ini.write(setting::Port, q.ServerPort);
        // The section is erased first so that entries beyond the current list, left from a longer
        // earlier list, do not survive. Entries are written 1-based, so entry 1 is the server
        // port.
        ini.eraseSection(setting::DiscoveryPort);
        for (qsizetype i = 0; i < q.DiscoveryPorts.size(); ++i)
            ini.write(setting::DiscoveryPort.at(static_cast<int>(i + 1)), q.DiscoveryPorts[i]);
        ini.save();
        // Characters the file's encoding cannot hold are reported on the status line.
        if (const auto lost = ini.lostCharacters())
            q.postStatus(*lost);
    }

    void writeStatusLog()
    {
        QByteArray bytes;
        for (const QString& line : q.Messages.StatusMessages)
            bytes += protocol::encodeText(line) + "\r\n";
        writeFileAtomically(q.files().logFile(), bytes);
    }

    void offerQueueSave()
    {
        // Needs both unsaved changes and dialogs. The modified flag is cleared only when the
        // prompt reports the queue handled.
        if (!q.QueueModified || !q.env_.dialogs)
            return;
        const auto save = [this](const QString& path) { q.saveQueueToFile(path); };
        if (lb::offerQueueSave(*q.env_.dialogs, q.SaveBatchDlgTitle, save))
            q.QueueModified = false;
    }
};

Tdm::Tdm(DataModuleEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), d(std::make_unique<Impl>(*this))
{
    // The environment's name wins over the host name, and it is cut to at most 255 characters.
    ComputerName = (env_.computerName.isEmpty() ? QSysInfo::machineHostName() : env_.computerName).left(255);
    Client = d->connection.socket();
    d->wireConnection();
    // The global is set before DataModuleCreate, so code reached from there already sees this
    // module.
    dm = this;
    DataModuleCreate();
}

Tdm::~Tdm()
{
    // Does nothing if shutDown already ran.
    shutDown();
    if (dm == this)
        dm = nullptr;
}

void Tdm::DataModuleCreate()
{
    // Each step is guarded on its own, so a failure in one still lets the later steps run. If
    // creating the sets fails, DispenseQueue may be missing, which is why it is checked before the
    // batch load.
    d->guarded([this] {
        FillData = new DataSet(QStringLiteral("FillData"), fillDataFields(), this);
        SystemSettings = new DataSet(QStringLiteral("SystemSettings"), systemSettingsFields(), this);
        DispenseQueue = new DataSet(QStringLiteral("DispenseQueue"), dispenseQueueFields(), this);
        ReelData = new DataSet(QStringLiteral("ReelData"), reelDataFields(), this);
        Users = new DataSet(QStringLiteral("Users"), usersFields(), this);
        DispenseQueue->setDisplayFormat(QueueField::Qty, QStringLiteral("0.00"));
        DispenseQueue->setDefaultValue(QueueField::WaitForStart, false);
        for (DataSet* set : {FillData, SystemSettings, DispenseQueue, ReelData, Users})
            set->open();
    });
    d->guarded([this] {
        GetSwitchValue(env_.arguments, QLatin1Char('p'), &OperatorPIN);
        GetSwitchValue(env_.arguments, QLatin1Char('f'), &BatchFile);
    });
    Messages.TransactionMessages.clear();
    Messages.StatusMessages.clear();
    ActiveReels.clear();
    DiscoveryPorts.clear();
    SaveBatchDlgTitle = LookupCaption(TextId::UnsavedChanges, QStringLiteral("Save Batch Fills"));
    // Defaults come first, so an ini without these keys leaves the setting defaults in place.
    ServerAddress = setting::Address.def;
    ServerPort = setting::Port.def;
    d->guarded([this] { d->readSettings(); });
    d->guarded([this] { d->openPinGuard(); });
    if (!BatchFile.isEmpty() && DispenseQueue)
        d->guarded([this] {
            // QueueFile is set only after the batch file loaded without error.
            DispenseQueue->loadFromFile(BatchFile);
            QueueFile = BatchFile;
        });
}

void Tdm::shutDown()
{
    if (d->destroyed)
        return;
    d->destroyed = true;
    // The socket closes first and without a close reaction, so no disconnect handler runs while
    // the settings, the log and the queue are being saved.
    d->guarded([this] {
        // Closing at exit runs no close reaction; what is already written still goes out.
        d->connection.close();
    });
    d->guarded([this] { d->writeSettings(); });
    d->guarded([this] { d->writeStatusLog(); });
    d->guarded([this] { d->offerQueueSave(); });
    Background = QImage();
    InsertBg = QImage();
}

QString Tdm::programFolder() const
{
    return env_.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : env_.programFolder;
}

FileLocations Tdm::files() const
{
    // The environment's locations are used only when they name a settings file; otherwise portable
    // locations beside the program folder are used.
    return env_.files.settingsFile.isEmpty() ? portableFileLocations(programFolder()) : env_.files;
}

QString Tdm::logFolder() const
{
    return files().logFolder;
}

QString Tdm::settingsPath() const
{
    return files().settingsFile;
}

void Tdm::postStatus(const QString& text, MessageList list)
{
    Messages.post(text, list);
}

void Tdm::Connect()
{
    // Raises Error when the target differs while the socket is not closed. When already connected,
    // Connect only asks for the settings again.
    d->connection.setTarget(ServerAddress, ServerPort);
    if (Connected) {
        RequestSystemSettings();
        return;
    }
    // Errors while starting (still opening, no address, no port) are dropped: the
    // connect page calls again a second later.
    d->connection.open(ServerAddress, ServerPort);
}

void Tdm::SendLine(const QString& text)
{
    d->connection.sendLine(text);
}

void Tdm::RequestOutletMap() { SendLine(protocol::outletMapRequest(ComputerName)); }
void Tdm::RequestSystemSettings() { SendLine(protocol::systemSettingsRequest(ComputerName)); }
void Tdm::RequestUserList() { SendLine(protocol::userListRequest(ComputerName)); }

bool Tdm::SendFillRequest(const QString& pin, const QString& grade, const QString& reel, const QString& p1,
                          const QString& p2, const QString& p3, const QString& p4, double quantity, bool wait)
{
    // The queue entry current before the request is the one the fill is booked against.
    const RecordId entry = DispenseQueue->recordId();
    try {
        appendRequestRecord(*FillData, {pin, grade, reel, p1, p2, p3, p4, quantity, wait});
        // The reel as the reports name it, so that "03" is released by a report for 3.
        const qint32 reelNumber = FillData->asInteger(FillDataField::Outlet);
        SendLine(protocol::fillRequest(FillData->toPacket()));
        FillData->emptyDataSet();
        const auto report = [this](const QString& text) { d->reportError(text); };
        // The fill is booked only after SendLine succeeded; a request that throws earlier books
        // nothing.
        d->fills.request(reelNumber, entry,
                         fillRecord(*Users, *ReelData, QueueFile, report, pin, reelNumber, grade, quantity, {p1, p2, p3, p4}));
        return true;
    } catch (const Error& e) {
        // A request that never went out leaves no fill outstanding.
        postStatus(e.text());
        return false;
    }
}

bool Tdm::StopFill(const QString& pin, int reel)
{
    try {
        SendLine(cancelRequestLine(*FillData, pin, reel));
    } catch (const Error& e) {
        // Reported as a failed fill request is: on the status line and in the status log.
        postStatus(e.text());
        return false;
    }
    // The fills learn of the stop only after the cancel line went out.
    d->fills.stopped(reel);
    FillStateChanged = true;
    return true;
}

bool Tdm::IsReelActive(int reel) const
{
    return d->fills.book().reelOutstanding(reel);
}

const FillBook& Tdm::fillBook() const
{
    return d->fills.book();
}

void Tdm::changeFills(const std::function<void(FillBook&)>& edit)
{
    d->fills.change(edit);
}

void Tdm::ReportsMayBeLost()
{
    d->fills.reportsMayBeLost();
}

void Tdm::saveQueueToFile(const QString& path)
{
    DispenseQueue->mergeChangeLog();
    DispenseQueue->saveToFile(path);
    QueueFile = path;
}

void Tdm::ClientSessionConnected(int error)
{
    if (error != 0)
        return;  // the socket layer closes the socket, which runs the close reaction
    Messages.appendDirect(LookupText(TextId::ConnectedTo) + ServerAddress + QLatin1Char(':') + ServerPort);
    Connected = true;
    RequestSystemSettings();
}

void Tdm::ClientSessionClosed(int /*error*/)
{
    // The error code is not used: every close logs the disconnect, clears Connected, tells the
    // fills and then calls the host's callback.
    Messages.appendDirect(LookupText(TextId::DisconnectedFrom) + ServerAddress + QLatin1Char(':') + ServerPort);
    Connected = false;
    d->fills.connectionClosed();
    if (env_.connectionLost)
        env_.connectionLost();
}

DataModuleParts dataModuleParts(Tdm& data)
{
    // The parts are references into Impl and are valid only as long as the data module exists.
    return {data.d->connection, data.d->fills, data.d->recorder};
}

}  // namespace lb
