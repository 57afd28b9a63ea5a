#pragma once

// Command line of the server simulator: what it serves, how fast it dispenses and
// which faults it plays.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace lbsim {

// Ways a data packet can be spoiled by --bad-packets.
enum class BadKind {
    Field,  // the first declared field is missing
    Value,  // the first number or flag field holds values that do not convert
    Xml,    // not well-formed XML, though it still ends with </DATAPACKET>
    Cut,    // only the first half of the packet is sent
    Sound,  // the packet as it is, so that spoilt and sound packets can take turns
};

struct Options {
    QHostAddress bind{QHostAddress::LocalHost};
    quint16 port = 50138;                 // 0: any free port
    QString sitePath;                     // empty: the built-in site
    int usePin = -1;                      // -1: as the site says; 0 or 1 overrides it
    double flow = 1.0;                    // quantity units per second; 0: a fill runs until cancelled
    int progressMs = 1000;                // 0: no progress reports
    int keypadDelayMs = 2000;             // how long a waiting fill waits for its keypad
    bool endReport = true;                // a fill's end is also told by the end-of-fill report
    bool endReportFirst = false;          // the end-of-fill report comes before the dispense record
    QList<quint16> discoveryPorts{50138}; // empty: no discovery
    // The discovery reply; "{port}" stands for the TCP port. Tests spoil it on purpose.
    QByteArray discoveryReply{"RavEderiduServer:{port}"};
    QMap<char, int> unanswered;           // request code -> how many of its first requests, per connection, get no answer
    bool bare = false;                    // messages without CR LF
    int split = 0;                        // piece size in bytes; 0: whole messages
    int splitPauseMs = 20;
    bool splitPacketsOnly = false;        // --split-packets: reports stay whole
    bool merge = false;
    int mergeWindowMs = 100;
    int closeAfter = 0;                   // 0: never
    QList<BadKind> badKinds;              // empty: packets are sound
    int bigUsers = 0;
    int burst = 0;                        // dispense records sent at once after a connection's first settings request
    QString schedulePath;                 // empty: no schedule
    QString truthPath;                    // empty: no truth log
};

enum class ParseResult { Run, Help, Error };

// `arguments` holds the program name first, as QCoreApplication::arguments() does.
ParseResult parseOptions(const QStringList& arguments, Options* options, QString* error);

QString helpText();

// The names of every option the command line knows ("h", "help", "port", ...).
QStringList optionNames();

QString badKindName(BadKind kind);

}  // namespace lbsim
