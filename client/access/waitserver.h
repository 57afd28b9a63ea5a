#pragma once

// Tf_Wait4Server: the connect page. It finds the server by a UDP broadcast exchange (see
// discovery.h), or takes the address and port the operator types, asks the data module
// to connect, and waits for the connection and the system settings. Then it hands over to
// the PIN page (UsePIN) or to the dispense queue page, asking for a missing outlet map on
// the way. Address, port and the automatic/manual choice live in the data module.
//
// Modes: automatic (cbSearch checked: one discovery attempt a second, cycling through the
// data module's DiscoveryPorts) and manual (address and port editable, sbConnect enabled).

#include "client/access/clickablelabel.h"
#include "client/shell/baseform.h"
#include "client/shell/timer.h"

class QCheckBox;
class QLabel;
class QHostAddress;
class QLineEdit;
class QPushButton;
class QUdpSocket;

namespace lb {

class Tdm;

class Tf_Wait4Server : public Tf_BaseClientForm {
    Q_OBJECT
public:
    static constexpr int NextPortMs = 250;
    static constexpr int ConnectCheckMs = 1000;

    explicit Tf_Wait4Server(QWidget* parent = nullptr);
    ~Tf_Wait4Server() override;

    // --- Components --------------------------------------------------------------------
    QLabel* LocatingServerLabel = nullptr;
    QLabel* AddrLabel = nullptr;
    QLabel* PortLabel = nullptr;
    QLineEdit* eAddr = nullptr;
    QLineEdit* ePort = nullptr;
    QCheckBox* cbSearch = nullptr;
    ClickableLabel* SearchLabel = nullptr;
    QPushButton* sbConnect = nullptr;
    QUdpSocket* Caller = nullptr;   // sends the discovery request
    QUdpSocket* Listner = nullptr;  // receives the discovery reply
    TTimer* NextPort = nullptr;     // paces the discovery attempts; Tag: tick counter
    TTimer* ConnectCheck = nullptr; // polls the connection after a connect

    // --- Page state ----------------------------------------------------------------------
    bool ServerFound = false;
    int PortIndex = 0;  // next entry of DiscoveryPorts to try

    // --- Operations and handlers -------------------------------------------------------
    void SetManualMode(bool manual);
    void StartDiscovery(int port);
    void cbSearchClick();
    void NextPortTimer();
    void ListnerDataAvailable(int error = 0);
    void sbConnectClick();
    void ConnectCheckTimer();

private:
    // Steps of one received datagram; true when it was taken as the server's reply.
    bool takeReply(const QByteArray& datagram, const QHostAddress& sender);
    void closeListnerLater();

    // Counts the binds of Listner, so that a deferred close leaves a newer listen alone.
    quint64 listenGeneration_ = 0;
};

}  // namespace lb
