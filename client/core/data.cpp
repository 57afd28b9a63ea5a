#include "client/core/data.h"

#include "client/core/atomicfile.h"
#include "client/core/clientdatasets.h"
#include "client/core/clock.h"
#include "client/core/dialogs.h"
#include "client/core/dispensejournal.h"
#include "client/core/error.h"
#include "client/core/fillreports.h"
#include "client/core/inifile.h"
#include "client/core/journal.h"
#include "client/core/protocol.h"
#include "client/core/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <exception>

#ifdef _WIN32
#include <winsock2.h>
using NativeSocket = SOCKET;
#else
#include <sys/socket.h>
using NativeSocket = int;
#endif

namespace lb {

Tdm* dm = nullptr;

namespace {

const QString clientSection = QStringLiteral("Client");
const QString portsSection = QStringLiteral("Ports");
const QString themeSection = QStringLiteral("Theme");
const QString defaultAddress = QStringLiteral("127.0.0.1");
const QString defaultPort = QStringLiteral("50138");
constexpr int connectPage = 2000;

// The Winsock code the socket layer reports for a failed attempt; any non-zero value
// means failure to the handlers.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    default: return 10051;
    }
}

ColourValue readColour(const IniFile& ini, const QString& key, ColourValue def)
{
    return static_cast<ColourValue>(ini.readInteger(themeSection, key, static_cast<int>(def)));
}

}  // namespace

struct Tdm::Impl {
    explicit Impl(Tdm& owner) : q(owner) {}

    Tdm& q;
    protocol::MessageFramer framer;
    QTimer connectTimer;  // ends an attempt that the address leaves unanswered
    QTimer packetStall;   // ends a data packet the server left unfinished
    int packetStallMs = 10000;
    bool sessionOpen = false;  // the socket is opening or up: a close reaction is due
    bool attempting = false;   // a connection attempt has not ended yet
    bool destroyed = false;    // DataModuleDestroy has run
    QString targetAddress;     // the socket's target, fixed while it is not closed
    QString targetPort;
    std::unique_ptr<Journal> journal;  // null: the journal is off
    QString journalErrorShown;  // already shown; cleared when a record is written again

    void reportError(const QString& text) const
    {
        if (q.env_.reportError)
            q.env_.reportError(text);
        else if (q.env_.dialogs)
            q.env_.dialogs->error(text);
    }

    // Runs one handler or step; an error is reported and never unwinds further.
    template <class F>
    void guarded(F&& f) const
    {
        try {
            f();
        } catch (const Error& e) {
            reportError(e.text());
        } catch (const std::exception& e) {
            reportError(QString::fromLocal8Bit(e.what()));
        }
    }

    void wireSocket()
    {
        connectTimer.setSingleShot(true);
        packetStall.setSingleShot(true);
        QObject::connect(&packetStall, &QTimer::timeout, &q, [this] { guarded([this] { packetStalled(); }); });
        QObject::connect(&connectTimer, &QTimer::timeout, &q, [this] { guarded([this] { attemptTimedOut(); }); });
        QObject::connect(q.Client, &QTcpSocket::connected, &q, [this] { guarded([this] { socketConnected(); }); });
        QObject::connect(q.Client, &QTcpSocket::errorOccurred, &q,
                         [this](QAbstractSocket::SocketError e) { guarded([this, e] { socketFailed(e); }); });
        QObject::connect(q.Client, &QTcpSocket::disconnected, &q, [this] { guarded([this] { socketClosed(0); }); });
        QObject::connect(q.Client, &QTcpSocket::readyRead, &q, [this] { guarded([this] { q.ClientDataAvailable(0); }); });
    }

    // As the operating system would after its own time-out: the attempt fails, which
    // runs the close reaction as for a refused connection.
    void attemptTimedOut()
    {
        if (!attempting)
            return;
        q.Client->abort();
        if (attempting)
            socketFailed(QAbstractSocket::SocketTimeoutError);
    }

    // Only the packet's own end, the close, the cap or this silence end a packet, so
    // that no byte of a sound packet is ever taken for another message.
    void packetStalled()
    {
        if (q.Client->bytesAvailable() > 0) {
            packetStall.start(packetStallMs);  // its reading is due: the packet may go on
            return;
        }
        if (framer.dropPacket())
            packetDropped();
    }

    // A packet cut off by the server: the operator learns of it, and the reports it may
    // have swallowed leave this client's fills unknown.
    void packetDropped()
    {
        q.postStatus(protocol::unfinishedPacketText());
        q.ReportsMayBeLost();
    }

    void resetFramer()
    {
        framer = {};
        packetStall.stop();
    }

    void socketConnected()
    {
        attempting = false;
        connectTimer.stop();
        resetFramer();
        q.Client->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // Linger on with a time-out of 0: closing resets the connection at once.
        const qintptr fd = q.Client->socketDescriptor();
        if (fd != -1) {
            linger off{1, 0};
            ::setsockopt(static_cast<NativeSocket>(fd), SOL_SOCKET, SO_LINGER,
                         reinterpret_cast<const char*>(&off), sizeof off);
        }
        q.ClientSessionConnected(0);
    }

    void socketFailed(QAbstractSocket::SocketError error)
    {
        if (!attempting) {
            // A connection that was up: Qt reports the close separately; make sure it
            // happens once even where it does not.
            QTimer::singleShot(0, &q, [this] {
                if (q.Client->state() == QAbstractSocket::UnconnectedState)
                    guarded([this] { socketClosed(0); });
            });
            return;
        }
        attempting = false;
        connectTimer.stop();
        if (error == QAbstractSocket::HostNotFoundError) {
            // An address that does not resolve is an error while starting: dropped.
            sessionOpen = false;
            return;
        }
        const int code = socketErrorCode(error);
        q.ClientSessionConnected(code);
        socketClosed(code);
    }

    void socketClosed(int code)
    {
        if (!sessionOpen)
            return;
        sessionOpen = false;
        attempting = false;
        // A packet cut off by the close is read as it stands, so the operator learns of it
        // (its data set is left open and empty with the reader's error) instead of it
        // vanishing without a word.
        packetStall.stop();
        for (const QByteArray& message : framer.finish())
            guarded([&] { handleMessage(message); });
        q.ClientSessionClosed(code);
    }

    void setTarget(const QString& address, const QString& port)
    {
        const bool closed = q.Client->state() == QAbstractSocket::UnconnectedState;
        if (!closed && address != targetAddress)
            throw Error(QStringLiteral("Cannot change the address while the connection is not closed"));
        if (!closed && port != targetPort)
            throw Error(QStringLiteral("Cannot change the port while the connection is not closed"));
        targetAddress = address;
        targetPort = port;
    }

    void replaceDataSet(DataSet* set, const QByteArray& packet, TextId receivedText)
    {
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
        if (!m.isEndOfFill()) {
            q.RecordFillStart(m.text, m.isStarted());
            return;
        }
        // The end-of-fill report names no reel: it ends no fill by itself (the report
        // naming the reel, or Stop, does).
        lb::applyFillReport(q.Fills, m, msSinceStart());
        q.postStatus(m.text);
        q.FillStateChanged = true;
    }

    // The fills changed: ActiveReels follows them. (The flag is the reports' to raise: a
    // request going out must not end the grid's hold before its answer.)
    void syncActiveReels() { q.ActiveReels = q.Fills.activeReels(); }

    // Finishes the entries of the fills that ended and had started; the entry's finish
    // time is stamped unless a reel report ended the fill.
    void finishEntries(const std::vector<Fill>& ended, bool stamp)
    {
        for (const Fill& fill : ended) {
            if (!fill.started || fill.entry == 0)
                continue;
            editEntry(fill.entry, [&](DataSetCursor& e) {
                if (e.value(QueueField::Finished).toBool())
                    return;
                e.edit();
                if (stamp)
                    e.setValue(QueueField::FinishTime, static_cast<qint32>(*fill.record.finishMs));
                e.setValue(QueueField::Finished, true);
            });
        }
        syncActiveReels();
    }

    // Tells the operator which reels may still be flowing.
    void checkReels(const QList<int>& reels, TextId textId)
    {
        if (reels.isEmpty())
            return;
        QStringList numbers;
        for (int reel : reels)
            numbers << QString::number(reel);
        q.postStatus(LookupText(textId) + numbers.join(QStringLiteral(", ")));
        syncActiveReels();
        q.FillStateChanged = true;  // the entries are drawn unknown
    }

    // Edits the entry with that identity on a second cursor, so the operator's current
    // entry stays where it is; an entry removed meanwhile is left alone.
    template <class F>
    void editEntry(RecordId entry, F&& change)
    {
        const std::unique_ptr<DataSetCursor> cursor = q.DispenseQueue->cloneCursor();
        if (!cursor->locateRecord(entry))
            return;
        change(*cursor);
        cursor->post();  // nothing to post when the change left the entry alone
    }

    QString units() const
    {
        const DataSet* settings = q.SystemSettings;
        return settings->isOpen() && !settings->isEmpty() ? settings->asText(SettingsField::Units) : QString();
    }

    QDateTime now() const
    {
        return q.env_.localNow ? q.env_.localNow() : QDateTime::currentDateTime();
    }

    void applyTransactionReport(const protocol::DecodedMessage& m)
    {
        QString status;
        QString journalError;
        if (m.isReelReport()) {
            status = m.text;
            finishEntries(lb::applyFillReport(q.Fills, m, msSinceStart()).ended, false);
        } else if (m.isDispenseRecord()) {
            // The fill the record belongs to, taken before anything else happens with it.
            const FillReportEffect effect = lb::applyFillReport(q.Fills, m, msSinceStart());
            const std::optional<Fill>& fill = effect.dispensed;
            // On disk before anything else happens with the record.
            journalError = journalDispense(m, effect.reel, fill);
            if (fill)
                finishEntries({*fill}, true);
            try {
                const qint32 number = protocol::toInteger(m.reelValue);
                const QLocale locale;
                const QString qty = protocol::localisedQuantity(m.qtyValue, locale);
                q.postStatus(protocol::transactionText(LookupText(TextId::Reel), number, qty, units(), now(), locale),
                             MessageList::Transaction);
                status = protocol::reelReleasedText(LookupText(TextId::ReelInactive), number);
            } catch (const Error& e) {
                status = QStringLiteral("<>") + e.text();
            }
        }
        q.postStatus(status);
        // After the record's own text, so that it stays on the status line.
        if (!journalError.isEmpty() && journalErrorShown != journalError) {
            q.postStatus(journalError);
            journalErrorShown = journalError;
        }
        q.FillStateChanged = true;
    }

    // Appends the dispense record to the journal; the error text when it could not be
    // written (shown once until a record is written again), empty otherwise.
    QString journalDispense(const protocol::DecodedMessage& m, std::optional<qint32> reel,
                            const std::optional<Fill>& fill)
    {
        if (!journal)
            return {};
        JournalRecord record;
        record.when = now();
        record.computerName = q.ComputerName;
        record.reel = m.reelValue;
        record.quantity = m.qtyValue;
        record.units = units();
        guarded([&] { record.promptTitles = promptTitles(*q.SystemSettings); });
        if (!reel) {
            record.unreadable = true;
            // The operator's PIN stays out of every file the client writes.
            record.received = protocol::withoutCommaListItems(m.text, QStringLiteral("PIN"));
        } else if (fill) {
            // As it was when the operator pressed Start, whoever is logged in now.
            record.operatorName = fill->record.operatorName;
            record.batchFile = fill->record.batchFile;
            record.entry = fillEntryFields(fill->record, now(), msSinceStart());
        } else {
            record.notStartedHere = true;
        }
        const QString error = journal->append(record);
        if (error.isEmpty())
            journalErrorShown.clear();
        return error;
    }

    void openJournal(const IniFile& ini)
    {
        journal.reset();
        const JournalSettings settings = readJournalSettings(ini, q.logFolder());
        if (!settings.enabled)
            return;
        journal = std::make_unique<Journal>(settings.folder, q.ComputerName, [this] { return now(); });
        const QString error = journal->open();
        for (const QString& notice : journal->takeNotices())
            q.postStatus(notice);
        // Posted for the status log; the main window's status line is not there yet at
        // start, so the first record that fails to be written shows it again.
        if (!error.isEmpty())
            q.postStatus(error);
    }

    void handleMessage(const QByteArray& message)
    {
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
        const IniFile ini(q.settingsPath());
        if (const auto note = ini.encodingNote())
            q.postStatus(*note);
        q.AutoConnect = ini.readBool(clientSection, QStringLiteral("AutoConnect"), true);
        if (q.BatchFile.isEmpty())
            q.BatchFile = ini.readString(clientSection, QStringLiteral("LastBatch"));
        q.ServerAddress = ini.readString(clientSection, QStringLiteral("Address"), defaultAddress);
        q.ServerPort = ini.readString(clientSection, QStringLiteral("Port"), defaultPort);
        const int stallSeconds = ini.readInteger(clientSection, QStringLiteral("PacketStallSeconds"), 10);
        packetStallMs = q.env_.packetStallMs.value_or(1000 * std::clamp(stallSeconds, 1, 3600));
        q.Messages.appendDirect(QStringLiteral("Default Server ") + q.ServerAddress + QLatin1Char(':') + q.ServerPort);

        q.DiscoveryPorts = {q.ServerPort};
        for (int i = 1; i <= 99; ++i) {
            const QString port = ini.readString(portsSection, QStringLiteral("Port%1").arg(i));
            if (port.isEmpty())
                break;
            if (!q.DiscoveryPorts.contains(port))
                q.DiscoveryPorts.append(port);
        }

        q.Colour = readColour(ini, QStringLiteral("Colour"), SystemColour(15));
        q.FontColour = readColour(ini, QStringLiteral("FontColour"), SystemColour(8));
        q.PanelColour = readColour(ini, QStringLiteral("PanelColour"), SystemColour(15));
        q.PanelFontColour = readColour(ini, QStringLiteral("PanelFontColour"), SystemColour(8));
        q.BrightColour = readColour(ini, QStringLiteral("BrightColour"), 0xFFFFFF);
        q.DimColour = readColour(ini, QStringLiteral("DimColour"), 0x808080);

        loadPicture(q.Background, ini.readString(themeSection, QStringLiteral("Background"), QStringLiteral("StoneWall.bmp")));
        loadPicture(q.InsertBg, ini.readString(themeSection, QStringLiteral("InsertBg"), QStringLiteral("Metal01.bmp")));
        openJournal(ini);
    }

    // The gate's settings from LbRemote.ini (the defaults when it cannot be read) and its
    // state from the log folder.
    void openPinGuard()
    {
        PinGateSettings settings;
        guarded([&] { settings = readPinGateSettings(IniFile(q.settingsPath())); });
        q.Pins.open(settings, q.logFolder(), &q.Messages);
    }

    // The request record of a fill or a cancel. A PIN that the PIN field cannot take is
    // refused as a bad PIN, without its text: the error goes to the status log.
    void appendRequestRecord(const Record& values)
    {
        q.FillData->emptyDataSet();
        try {
            q.FillData->appendRecord({values.first()});
        } catch (const Error&) {
            q.FillData->emptyDataSet();
            throw Error(LookupText(TextId::BadPin));
        }
        q.FillData->emptyDataSet();
        q.FillData->appendRecord(values);
    }

    // A relative name is taken from the working folder; where no such file is there, from
    // the data folder (beside a portable program), so the shipped pictures are found
    // wherever the program is started from.
    void loadPicture(QImage& picture, const QString& name)
    {
        picture = QImage();
        if (name.isEmpty())
            return;
        QString fileName = QFileInfo(name).absoluteFilePath();
        if (!QFileInfo(fileName).isFile())
            fileName = QDir(q.files().dataFolder).filePath(name);
        if (!QFileInfo(fileName).isFile())
            return;  // no such file: the picture stays empty
        guarded([&] {
            if (!picture.load(fileName))
                throw Error(QStringLiteral("Cannot load the picture %1").arg(QDir::toNativeSeparators(fileName)));
        });
    }

    void writeSettings()
    {
        IniFile ini(q.settingsPath());
        ini.writeBool(clientSection, QStringLiteral("AutoConnect"), q.AutoConnect);
        ini.writeString(clientSection, QStringLiteral("Address"), q.ServerAddress);
        ini.writeString(clientSection, QStringLiteral("Port"), q.ServerPort);
        ini.eraseSection(portsSection);
        for (qsizetype i = 0; i < q.DiscoveryPorts.size(); ++i)
            ini.writeString(portsSection, QStringLiteral("Port%1").arg(i + 1), q.DiscoveryPorts[i]);
        ini.save();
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

    // Offers the save dialog until the queue is saved or the operator lets it go. A save
    // that fails is put to the operator with its reason through the same dialogs (the
    // main window, whose error box shows other errors, is gone by now), and the queue
    // is given up only when the operator says so.
    void offerQueueSave()
    {
        if (!q.QueueModified || !q.env_.dialogs)
            return;
        Dialogs& dialogs = *q.env_.dialogs;
        const FileDialogRequest request{q.SaveBatchDlgTitle, {}, {}, QStringLiteral("Data Files (*.xml)|*.xml"),
                                        QStringLiteral("xml")};
        while (const std::optional<QString> path = dialogs.saveFile(request)) {
            QString failure;
            try {
                q.saveQueueToFile(*path);
                q.QueueModified = false;
                return;
            } catch (const Error& e) {
                failure = e.text();
            } catch (const std::exception& e) {
                failure = QString::fromLocal8Bit(e.what());
            }
            if (!dialogs.question(placeFirst(LookupText(TextId::QueueNotSaved), QStringLiteral("%s"), failure)))
                return;
        }
    }
};

Tdm::Tdm(DataModuleEnvironment environment, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(*this)), env_(std::move(environment))
{
    ComputerName = (env_.computerName.isEmpty() ? QSysInfo::machineHostName() : env_.computerName).left(255);
    Client = new QTcpSocket(this);
    d->wireSocket();
    dm = this;
    DataModuleCreate();
}

Tdm::~Tdm()
{
    shutDown();
    if (dm == this)
        dm = nullptr;
}

void Tdm::DataModuleCreate()
{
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
    ServerAddress = defaultAddress;
    ServerPort = defaultPort;
    d->guarded([this] { d->readSettings(); });
    d->guarded([this] { d->openPinGuard(); });
    if (!BatchFile.isEmpty() && DispenseQueue)
        d->guarded([this] { DispenseQueue->loadFromFile(BatchFile); });
}

void Tdm::shutDown()
{
    if (d->destroyed)
        return;
    d->destroyed = true;
    d->guarded([this] {
        // Closing at exit runs no close reaction; what is already written still goes out.
        QObject::disconnect(Client, nullptr, this, nullptr);
        d->connectTimer.stop();
        d->sessionOpen = false;
        if (Client->state() == QAbstractSocket::ConnectedState)
            Client->flush();
        Client->abort();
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
    return env_.files.settingsFile.isEmpty() ? portableFileLocations(programFolder()) : env_.files;
}

QString Tdm::logFolder() const
{
    return files().logFolder;
}

QString Tdm::journalPath() const
{
    return d->journal ? d->journal->currentPath() : QString();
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
    d->setTarget(ServerAddress, ServerPort);
    if (Connected) {
        RequestSystemSettings();
        return;
    }
    // Errors while starting (still opening, no address, no port) are dropped: the
    // connect page calls again a second later.
    if (Client->state() != QAbstractSocket::UnconnectedState)
        return;
    bool portOk = false;
    const quint16 port = ServerPort.trimmed().toUShort(&portOk);
    const QString address = ServerAddress.trimmed();
    if (!portOk || port == 0 || address.isEmpty())
        return;
    d->resetFramer();
    d->attempting = true;
    d->sessionOpen = true;
    d->connectTimer.start(env_.connectTimeoutMs);
    Client->connectToHost(address, port);
}

void Tdm::SendLine(const QString& text)
{
    if (text.isEmpty())
        return;
    if (Client->state() != QAbstractSocket::ConnectedState)
        throw Error(QStringLiteral("Socket is not connected"));
    const QByteArray bytes = protocol::lineBytes(text);
    if (Client->write(bytes) != bytes.size())
        throw Error(Client->errorString());
}

void Tdm::RequestOutletMap() { SendLine(protocol::outletMapRequest(ComputerName)); }
void Tdm::RequestSystemSettings() { SendLine(protocol::systemSettingsRequest(ComputerName)); }
void Tdm::RequestUserList() { SendLine(protocol::userListRequest(ComputerName)); }

bool Tdm::SendFillRequest(const QString& pin, const QString& grade, const QString& reel, const QString& p1,
                          const QString& p2, const QString& p3, const QString& p4, double quantity, bool wait)
{
    const RecordId entry = DispenseQueue->recordId();
    try {
        d->appendRequestRecord({pin, grade, reel, p1, p2, p3, p4, quantity, wait});
        // The reel as the reports name it, so that "03" is released by a report for 3.
        const qint32 reelNumber = FillData->asInteger(FillDataField::Outlet);
        SendLine(protocol::fillRequest(FillData->toPacket()));
        FillData->emptyDataSet();
        Fills.request(reelNumber, entry, fillRecord(pin, reelNumber, grade, quantity, {p1, p2, p3, p4}));
        d->syncActiveReels();
        return true;
    } catch (const Error& e) {
        // A request that never went out leaves no fill outstanding.
        postStatus(e.text());
        return false;
    }
}

FillRecord Tdm::fillRecord(const QString& pin, int reel, const QString& grade, double quantity,
                           const std::array<QString, 4>& prompts)
{
    FillRecord record;
    d->guarded([&] { record.operatorName = operatorName(*Users, pin); });
    record.batchFile = QFileInfo(BatchFile).fileName();
    record.grade = grade;
    record.quantity = quantity;
    d->guarded([&] { record.freeFlow = isFreeFlow(*ReelData, reel, quantity); });
    record.prompts = prompts;
    return record;
}

bool Tdm::StopFill(const QString& pin, int reel)
{
    try {
        SendLine(cancelRequestLine(pin, reel));
    } catch (const Error& e) {
        // Reported as a failed fill request is: on the status line and in the status log.
        postStatus(e.text());
        return false;
    }
    d->finishEntries(Fills.stopped(reel, msSinceStart()), true);
    FillStateChanged = true;
    return true;
}

QString Tdm::cancelRequestLine(const QString& pin, int reel)
{
    // Grade and the prompts carry the integer 0, which the text fields hold as "0".
    d->appendRequestRecord({pin, 0, reel, 0, 0, 0, 0, 0.0, false});
    return protocol::cancelRequest(FillData->toPacket());
}

bool Tdm::IsReelActive(int reel) const
{
    return Fills.reelOutstanding(reel);
}

void Tdm::ClearActiveReels()
{
    Fills.clear();
    d->syncActiveReels();
}

void Tdm::RecordFillStart(const QString& text, bool started)
{
    // The report belongs to the one request that owes its answer, not to whatever
    // entry is selected now; with none or several owing, no entry is stamped.
    protocol::DecodedMessage report;
    report.kind = protocol::MessageKind::FillReport;
    report.subCode = QLatin1Char(started ? protocol::FillReportCode::Started : protocol::FillReportCode::NotStarted);
    const std::optional<Fill> fill = applyFillReport(Fills, report, msSinceStart()).answered;
    if (fill && fill->record.startMs) {
        if (fill->state == FillState::Started || fill->state == FillState::Refused) {
            d->editEntry(fill->entry, [&](DataSetCursor& e) {
                e.edit();
                e.setValue(QueueField::StartTime, static_cast<qint32>(*fill->record.startMs));
                e.setValue(QueueField::Started, started);
            });
        }
    }
    d->syncActiveReels();
    postStatus(text);
    FillStateChanged = true;
}

void Tdm::ReportsMayBeLost()
{
    d->checkReels(Fills.reportsMayBeLost(), TextId::ReportsMayBeLost);
}

void Tdm::saveQueueToFile(const QString& path)
{
    DispenseQueue->mergeChangeLog();
    DispenseQueue->saveToFile(path);
}

void Tdm::handleReceived(const QByteArray& bytes)
{
    const protocol::MessageFramer::Result result = d->framer.feed(bytes);
    for (const QByteArray& message : result.messages)
        d->guarded([&] { d->handleMessage(message); });
    if (result.overflowed) {
        // The packet ran on to the cap: reports sent meanwhile were taken for its bytes.
        postStatus(protocol::oversizedPacketText());
        ReportsMayBeLost();
    }
    if (d->framer.insidePacket())
        d->packetStall.start(d->packetStallMs);
    else
        d->packetStall.stop();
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
    Messages.appendDirect(LookupText(TextId::DisconnectedFrom) + ServerAddress + QLatin1Char(':') + ServerPort);
    Connected = false;
    // The reels stay active (they may still flow), now unknown: the operator is told to
    // check them, and Stop or a report naming the reel clears them.
    d->checkReels(Fills.connectionClosed(), TextId::ClosedWhileFilling);
    if (env_.pageRequest)
        env_.pageRequest(connectPage);
}

void Tdm::ClientDataAvailable(int error)
{
    if (error != 0)
        return;
    // Everything buffered is one read: reading it in pieces would cut a report that
    // straddles a piece boundary in two.
    const QByteArray read = Client->readAll();
    if (!read.isEmpty())
        handleReceived(read);
}

}  // namespace lb
