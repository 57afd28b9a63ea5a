/*
 * Turns the command line into an Options value and supplies the help text. parseOptions declares
 * every option through CommandLine and lets QCommandLineParser split the arguments. It then checks
 * each option that was set with readInt, readUnanswered, readReplyTemplate or the bad-kind name
 * table. Values go into a local Options that reaches the caller only when every check passes, so
 * on an error the caller's Options is left as it was and error holds one message. optionNames and
 * badKindName expose the same declarations and kind table, so the option names and kind names are
 * written once.
 */
#include "tools/lbsim/options.h"

#include <QCommandLineParser>
#include <cmath>

namespace lbsim {

namespace {

// An inclusive range of whole numbers that readInt accepts.
struct IntRange {
    int low;
    int high;
};

// Blanks around the number are ignored, and both ends of the range are allowed. On any failure out
// is left untouched, so a field keeps its default until a valid value arrives.
bool readInt(const QString& text, IntRange range, int* out)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < range.low || value > range.high)
        return false;
    *out = value;
    return true;
}

// The one mapping between kind names on the command line and BadKind values, used for parsing
// --bad-kind and by badKindName. It is built once on first use.
const QList<QPair<QString, BadKind>>& badKindNames()
{
    static const QList<QPair<QString, BadKind>> names{
        {QStringLiteral("field"), BadKind::Field},
        {QStringLiteral("value"), BadKind::Value},
        {QStringLiteral("xml"), BadKind::Xml},
        {QStringLiteral("cut"), BadKind::Cut},
        {QStringLiteral("sound"), BadKind::Sound},
    };
    return names;
}

// Every option of the command line, declared once for the parser and for the check
// that the help explains each of them.
struct CommandLine {
    // The only option without a description or value name here; its explanation comes from
    // helpText.
    const QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    const QCommandLineOption bind{QStringLiteral("bind"), {}, QStringLiteral("address")};
    const QCommandLineOption port{QStringLiteral("port"), {}, QStringLiteral("n")};
    const QCommandLineOption site{QStringLiteral("site"), {}, QStringLiteral("file")};
    const QCommandLineOption usePin{QStringLiteral("use-pin"), {}, QStringLiteral("0|1")};
    const QCommandLineOption flow{QStringLiteral("flow"), {}, QStringLiteral("rate")};
    const QCommandLineOption progress{QStringLiteral("progress"), {}, QStringLiteral("ms")};
    const QCommandLineOption keypadDelay{QStringLiteral("keypad-delay"), {}, QStringLiteral("ms")};
    const QCommandLineOption noEndReport{QStringLiteral("no-end-report")};
    const QCommandLineOption endReportFirst{QStringLiteral("end-report-first")};
    const QCommandLineOption discovery{QStringLiteral("discovery-ports"), {}, QStringLiteral("list")};
    const QCommandLineOption discoveryReply{QStringLiteral("discovery-reply"), {}, QStringLiteral("text")};
    const QCommandLineOption unanswered{QStringLiteral("unanswered"), {}, QStringLiteral("list")};
    const QCommandLineOption bare{QStringLiteral("bare")};
    const QCommandLineOption split{QStringLiteral("split"), {}, QStringLiteral("n")};
    const QCommandLineOption splitPackets{QStringLiteral("split-packets"), {}, QStringLiteral("n")};
    const QCommandLineOption splitPause{QStringLiteral("split-pause"), {}, QStringLiteral("ms")};
    const QCommandLineOption merge{QStringLiteral("merge")};
    const QCommandLineOption mergeWindow{QStringLiteral("merge-window"), {}, QStringLiteral("ms")};
    const QCommandLineOption closeAfter{QStringLiteral("close-after"), {}, QStringLiteral("n")};
    const QCommandLineOption badPackets{QStringLiteral("bad-packets")};
    const QCommandLineOption badKind{QStringLiteral("bad-kind"), {}, QStringLiteral("kinds")};
    const QCommandLineOption bigUsers{QStringLiteral("big-users"), {}, QStringLiteral("n")};
    const QCommandLineOption burst{QStringLiteral("burst"), {}, QStringLiteral("n")};
    const QCommandLineOption schedule{QStringLiteral("schedule"), {}, QStringLiteral("file")};
    const QCommandLineOption truth{QStringLiteral("truth"), {}, QStringLiteral("file")};

    // The order here is the order the parser learns the options in and the order optionNames
    // reports them.
    QList<QCommandLineOption> all() const
    {
        return {help, bind, port, site, usePin, flow, progress, keypadDelay, noEndReport, endReportFirst, discovery,
                discoveryReply, unanswered, bare, split, splitPackets, splitPause, merge, mergeWindow, closeAfter,
                badPackets, badKind, bigUsers, burst, schedule, truth};
    }
};

// "5:2,7:1": request code and how many of its first requests go unanswered.
bool readUnanswered(const QString& text, QMap<char, int>* out, QString* error)
{
    // Empty items are skipped, so "5:2,,7:1" and an empty text are accepted. Entries go into the
    // map as it stands, and a repeated code keeps its last count: "5:1,5:3" leaves 3.
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        int count = 0;
        // parts[1] is read only when codeOk holds, because the || stops at !codeOk; an item
        // without exactly one colon never reaches it. The code must be a single character from 5
        // to 9.
        const bool codeOk = parts.size() == 2 && parts[0].size() == 1 && parts[0][0] >= QLatin1Char('5')
                         && parts[0][0] <= QLatin1Char('9');
        // A count may be zero, which records the code with no requests left unanswered.
        if (!codeOk || !readInt(parts[1], {0, 1 << 30}, &count)) {
            *error = QStringLiteral("--unanswered wants CODE:N items (code 5 to 9), not \"%1\"").arg(item);
            return false;
        }
        out->insert(parts[0][0].toLatin1(), count);
    }
    return true;
}

// The reply text with its \xHH escapes turned into bytes ("{port}" stays as it is).
bool readReplyTemplate(const QString& text, QByteArray* out)
{
    const QByteArray in = text.toLatin1();
    QByteArray bytes;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // A backslash not followed by 'x', or standing last, is copied as it is, so only the \xHH
        // form is an escape.
        if (in[i] != '\\' || i + 1 >= in.size() || in[i + 1] != 'x') {
            bytes.append(in[i]);
            continue;
        }
        bool ok = false;
        const int value = in.mid(i + 2, 2).toInt(&ok, 16);
        // The size test rejects an escape cut off by the end of the text: "\x4" at the end takes
        // only "4" and fails.
        if (!ok || in.mid(i + 2, 2).size() != 2)
            return false;
        bytes.append(char(value));
        // Skips the 'x' and the two hex digits; together with the loop's ++i the four-character
        // escape is consumed. "\x41{port}" becomes "A{port}".
        i += 3;
    }
    *out = bytes;
    return true;
}

}  // namespace

QString badKindName(BadKind kind)
{
    // A kind missing from the table yields an empty string.
    for (const auto& [name, k] : badKindNames())
        if (k == kind)
            return name;
    return {};
}

QStringList optionNames()
{
    QStringList names;
    // Each option contributes all its names, so help adds both "h" and "help".
    for (const QCommandLineOption& option : CommandLine().all())
        names += option.names();
    return names;
}

ParseResult parseOptions(const QStringList& arguments, Options* options, QString* error)
{
    QCommandLineParser parser;
    // A single dash before a word reads it as a long option: "-port 5" works like "--port 5".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const CommandLine line;
    // A structured binding must name every data member of CommandLine in declaration order, so an
    // option added to the struct must also be added here and to all().
    const auto& [help, bind, port, site, usePin, flow, progress, keypadDelay, noEndReport, endReportFirst, discovery,
                 discoveryReply, unanswered, bare, split, splitPackets, splitPause, merge, mergeWindow, closeAfter,
                 badPackets, badKind, bigUsers, burst, schedule, truth] = line;
    parser.addOptions(line.all());

    // QCommandLineParser::parse takes the first argument as the program name, so the list is
    // passed whole. An unknown option fails here with the parser's message.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return ParseResult::Error;
    }
    // Help wins over every other check, so "--help --port x" still shows the help.
    if (parser.isSet(help))
        return ParseResult::Help;
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return ParseResult::Error;
    }

    Options o;
    // An option that is not set keeps the default already in o; one that is set must pass readInt,
    // and on failure the message names the option by its first name and shows the rejected text.
    auto intOption = [&](const QCommandLineOption& option, IntRange range, int* out) {
        if (!parser.isSet(option))
            return true;
        if (readInt(parser.value(option), range, out))
            return true;
        *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                     .arg(option.names().constFirst())
                     .arg(range.low)
                     .arg(range.high)
                     .arg(parser.value(option));
        return false;
    };

    // QHostAddress is null when the text is no address at all, so both malformed input and a
    // non-loopback address are refused.
    if (parser.isSet(bind)) {
        // The simulator never talks to anything but this machine.
        const QHostAddress address(parser.value(bind));
        if (address.isNull() || !address.isLoopback()) {
            *error = QStringLiteral("--bind takes a loopback address only, not \"%1\"").arg(parser.value(bind));
            return ParseResult::Error;
        }
        o.bind = address;
    }
    // Port and PIN are read through int locals because readInt writes an int. The range check
    // comes first, so the quint16 cast afterwards never truncates.
    int portValue = o.port;
    int pinValue = o.usePin;
    // 3600000 ms is the upper limit for every duration option.
    const IntRange millis{0, 3600000};
    // The chain stops at the first failing option, so only that option's error is reported.
    // --split and --split-packets both write o.split; the conflict between them is checked further
    // down, after both values have passed their ranges.
    if (!intOption(port, {0, 65535}, &portValue) || !intOption(usePin, {0, 1}, &pinValue)
        || !intOption(progress, millis, &o.progressMs) || !intOption(keypadDelay, millis, &o.keypadDelayMs)
        || !intOption(split, {1, 1 << 24}, &o.split) || !intOption(splitPackets, {1, 1 << 24}, &o.split)
        || !intOption(splitPause, millis, &o.splitPauseMs)
        || !intOption(mergeWindow, millis, &o.mergeWindowMs)
        || !intOption(closeAfter, {1, 1 << 30}, &o.closeAfter)
        || !intOption(bigUsers, {0, 1000000}, &o.bigUsers) || !intOption(burst, {1, 1000000}, &o.burst))
        return ParseResult::Error;
    o.port = quint16(portValue);
    o.usePin = pinValue;

    if (parser.isSet(flow)) {
        bool ok = false;
        o.flow = parser.value(flow).trimmed().toDouble(&ok);
        // NaN compares false with 0, so the finiteness test is what rejects "nan", and it also
        // rejects infinite rates; zero is allowed.
        if (!ok || !std::isfinite(o.flow) || o.flow < 0) {
            *error = QStringLiteral("--flow wants a rate of 0 or more, not \"%1\"").arg(parser.value(flow));
            return ParseResult::Error;
        }
    }
    if (parser.isSet(site))
        o.sitePath = parser.value(site);
    // The schedule and truth options share one check through pointers to the option and its target
    // field. A set option with an empty value, as in --schedule "", is refused.
    for (const auto& [option, path] : {std::pair{&schedule, &o.schedulePath}, std::pair{&truth, &o.truthPath}}) {
        if (!parser.isSet(*option))
            continue;
        *path = parser.value(*option);
        if (path->isEmpty()) {
            *error = QStringLiteral("--%1 wants a file name").arg(option->names().constFirst());
            return ParseResult::Error;
        }
    }
    if (parser.isSet(discovery)) {
        // The default list is dropped as soon as the option appears, so "none" leaves no discovery
        // ports.
        o.discoveryPorts.clear();
        const QString list = parser.value(discovery).trimmed();
        if (list != QLatin1String("none")) {
            for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                int p = 0;
                // The reply goes to P and the request arrives on P+1, so both must be ports.
                if (!readInt(item, {1, 65534}, &p)) {
                    *error = QStringLiteral("--discovery-ports wants ports from 1 to 65534, not \"%1\"").arg(item);
                    return ParseResult::Error;
                }
                // Repeats are dropped and the first order kept: "50138,50140,50138" gives 50138
                // then 50140.
                if (!o.discoveryPorts.contains(quint16(p)))
                    o.discoveryPorts.append(quint16(p));
            }
        }
    }
    if (parser.isSet(discoveryReply)) {
        if (!readReplyTemplate(parser.value(discoveryReply), &o.discoveryReply)) {
            *error = QStringLiteral("--discovery-reply wants a text whose \\x escapes have two hex digits, not \"%1\"")
                         .arg(parser.value(discoveryReply));
            return ParseResult::Error;
        }
    }
    // readUnanswered writes its own message into error.
    if (parser.isSet(unanswered) && !readUnanswered(parser.value(unanswered), &o.unanswered, error))
        return ParseResult::Error;
    if (parser.isSet(split) && parser.isSet(splitPackets)) {
        *error = QStringLiteral("--split and --split-packets exclude each other");
        return ParseResult::Error;
    }
    // The count itself already sits in o.split; this flag decides whether every write is cut or
    // only data packets.
    o.splitPacketsOnly = parser.isSet(splitPackets);
    o.bare = parser.isSet(bare);
    if (parser.isSet(noEndReport) && parser.isSet(endReportFirst)) {
        *error = QStringLiteral("--no-end-report and --end-report-first exclude each other");
        return ParseResult::Error;
    }
    // The end report is on unless switched off; with --end-report-first it is still on and only
    // comes first.
    o.endReport = !parser.isSet(noEndReport);
    o.endReportFirst = parser.isSet(endReportFirst);
    o.merge = parser.isSet(merge);
    // --bad-packets alone selects the three kinds field, value and xml.
    if (parser.isSet(badPackets))
        o.badKinds = {BadKind::Field, BadKind::Value, BadKind::Xml};
    // --bad-kind replaces any earlier list, so with both options only its kinds are used.
    if (parser.isSet(badKind)) {
        o.badKinds.clear();
        for (const QString& item : parser.value(badKind).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool known = false;
            // Every item is matched exactly after trimming, and a repeated name is appended again,
            // so "cut,cut,sound" cuts two packets out of every three.
            for (const auto& [name, kind] : badKindNames()) {
                if (name == item.trimmed()) {
                    o.badKinds.append(kind);
                    known = true;
                }
            }
            if (!known) {
                *error = QStringLiteral("--bad-kind knows field, value, xml, cut and sound, not \"%1\"").arg(item);
                return ParseResult::Error;
            }
        }
        // Only a value made of commas and nothing else ends up here, as empty items are skipped
        // above.
        if (o.badKinds.isEmpty()) {
            *error = QStringLiteral("--bad-kind wants at least one kind");
            return ParseResult::Error;
        }
    }
    *options = o;
    return ParseResult::Run;
}

// One raw string literal, so backslashes such as \x and \r in the text are shown as written, with
// no escaping.
QString helpText()
{
    return QStringLiteral(R"(Usage: lbsim [options]

lbsim plays the Lubeline remote server on this machine's loopback interface, so the
remote client Lb_Clnt (its tests, its demo, an installer trying a workstation) has a
real peer. It never sends anything to an address that is not loopback.

What it does
  Discovery  A datagram "RavEderiduClient" arriving on UDP port P+1, for every P of
             --discovery-ports, is answered with "RavEderiduServer:" and the TCP port,
             sent by unicast from another socket to the sender's address (a sender
             seen as 0.0.0.0 is this host: 127.0.0.1) and to port P. Requests are
             heard on the bind address and, for a loopback bind address, on the
             limited broadcast address 255.255.255.255. A sender that is not on
             loopback gets no answer.
  TCP        Requests are lines: a code digit, the body, CR LF.
               5<name>  outlet map request  -> "5" + the ReelData packet
               6<name>  settings request    -> "6" + the SystemSettings packet
               7<name>  user list request   -> "7" + the Users packet
               8<pkt>   fill request (a FillData packet of one record)
               9<pkt>   cancel request (a FillData packet; Outlet names the reel)
             Other lines are logged and ignored. Every message is sent in one write
             and ends with CR LF (see --bare).
  Fills      The fill request is checked. A sound one is answered with the start
             report "80" + 2 characters (the reel number, two digits) + a text, and
             the reel starts to flow at --flow units per second up to the requested
             quantity (at most the reel's MaxQty). A fill with Wait set first waits
             --keypad-delay ms for its keypad. While it flows, a reel report "90" +
             text (never with a colon, so the client only shows it) follows every
             --progress ms. At the end come the dispense record "92" + a comma list
             (REEL=, QTY= with two decimals, GRADE, PIN, P1 to P4, UNITS, TXN, STATUS;
             items with blanks or commas are quoted whole) and the end-of-fill report
             "81" + 2 characters + text (see --end-report-first). A cancel request ends a running or waiting
             fill at once with the quantity so far; a cancel for an idle reel is
             answered "91" + text + ":" + reel, which releases the reel in the client.
             Refused fills get a start report with another sub-code:
               82 reel busy         83 reel not in the outlet map
               84 request unreadable (not one record, no reel)
               85 PIN not a user (only while UsePIN is on)
               86 grade is not the reel's Tank   87 quantity not above zero
             The reports go to the connection that asked for the fill.
  Log        One line per event on standard output, flushed at once. The first line
             is "listening tcp ADDRESS:PORT"; then "listening udp ..." per discovery
             port; then "site: ..." (PINs on or off, and a user and PIN to log
             in with); then "accept", "recv MESSAGE", "send MESSAGE", "fill ...",
             "close" and so on. Long messages are cut and their size is given.
  Schedule   With --schedule FILE one run plays a working week. FILE holds one
             event a line, "#" starts a comment, blank lines are ignored:
               TIME EVENT [NAME=VALUE ...]
             TIME is the time since lbsim started, [Nd]HH:MM:SS[.fff] (00:00:00.5,
             1d07:30:00), read from the wall clock in UTC: a clock moved on (by
             faketime, say) moves the schedule, and every event it passes happens
             at once, in order. The lines need not be in order. VALUEs hold no
             blanks; write a blank as %20 (any byte as %XX). Events:
               other-fill reel=N qty=Q [job=TEXT] [grade=TEXT]
                   a fill of a workstation that is not connected; it flows at
                   --flow, its reports go to nobody and its dispense record only
                   to a client that cancels it. Skipped while the reel is busy or
                   the server is down. grade: default the reel's Tank.
               down for=TIME
                   the server goes away as at a nightly restart: fills running
                   end at once with what has flowed, their records told to nobody;
                   every connection is closed, new ones are refused and discovery
                   is not answered for TIME; then it listens on the same port.
               cut mid=fill|packet [for=TIME]
                   the network drops. fill: every connection is closed at once
                   (the log says whose fill was flowing); its fills go on, their
                   records going only to a client that cancels them, as for any
                   closed connection. packet: the
                   next data packet (5, 6, 7) to a client goes out half, then that
                   connection closes. With for=, new connections are refused (and
                   discovery is not answered) for TIME from the cut.
             Each event logs "schedule LINE: ..." as it happens, and the server's
             return "schedule LINE: ... up, ..."; "schedule done" follows once every
             event has happened, a waiting packet cut and every return included.
  Truth log  With --truth FILE every fact is appended to FILE as one line, flushed
             at once: KIND utc=TIME NAME=VALUE ..., TIME as ISO 8601 UTC with
             milliseconds, values percent-encoded where they hold a blank, '%' or
             '=' (any byte up to blank too). Connections are counted from 1.
               accept conn=N / close conn=N          a connection opens or closes
               start conn=N|none reel=R job=J qty=Q  a fill starts (none: another
                                                     workstation's)
               refuse conn=N reel=R code=8X          a fill request refused
               cancel conn=N reel=R fill=0|1         a cancel request, 1: it ended one
               skip reel=R job=J why=busy|down|reel  another workstation's fill skipped
               record conn=N,..|none to=ROLES reel=R qty=Q job=J owner=N|other
                      cancelled=0|1 end=complete|cancel|down grade=G txn=T
                                                     a dispense record made: to names
                   who got it (owner, canceller, owner+canceller or nobody), conn
                   their connections; owner is the connection that asked for the
                   fill, other for another workstation's
               down / unreachable / up               the server goes away, the network
                                                     refuses connections, listening again
               cut conn=N mid=fill flowing=R,..|none / cut conn=N mid=packet

Options
  --port N               TCP port, default 50138; 0 takes any free port (see the log).
  --bind ADDRESS         a loopback address to listen on, default 127.0.0.1.
  --site FILE            the site: a JSON file with "SystemSettings" (one object),
                         "ReelData" and "Users" (arrays of objects), keys named as the
                         data set fields. Default: the built-in site (tools/lbsim/site.json:
                         12 reels of 9 grades, 4 users, PINs and three job prompts on,
                         units "L"). "UsePIN": false in SystemSettings turns PINs off:
                         the client then goes from the connect page to the queue.
  --use-pin 0|1          overrides UsePIN of the site: 0 PINs off, 1 PINs on.
  --flow RATE            quantity units per second, default 1; 0: fills run until
                         cancelled. Tests use a high rate.
  --progress MS          interval of the progress reports, default 1000; 0: none.
  --keypad-delay MS      wait of a fill with Wait set, default 2000.
  --no-end-report        a fill ends with its dispense record alone.
  --end-report-first     the end-of-fill report comes before the dispense record.
                         That report names no reel: the client takes it for the one
                         fill running, and with several running leaves the ending to
                         the dispense record, which names its reel.
  --discovery-ports LIST comma list of ports P (1 to 65534), default 50138; "none":
                         no discovery. Every P of the list is answered, as the
                         client's discovery ports (LbRemote.ini, section Ports) are
                         tried in turn.
  --schedule FILE        plays the schedule in FILE (see Schedule above). A line
                         that cannot be read stops lbsim before it listens, naming
                         FILE:LINE and what is wrong.
  --truth FILE           appends what really happened to FILE (see Truth log above).
  --big-users N          adds N generated users (PIN 1000 upwards, names "User N") to
                         the site's users: about 3200 make a user list of over 100 KB.

Fault switches
  --discovery-reply TEXT the discovery reply instead of "RavEderiduServer:{port}";
                         {port} stands for the TCP port and \xHH for any byte, so
                         a test can send a wrong reply ("RavEderiduServer:0",
                         "RavEderiduServer{port}", "RavEderiduServer:\x00{port}").
  --unanswered LIST      comma list of CODE:N: the first N requests of code CODE (5
                         to 9) on each connection get no answer, so the client's
                         repeated requests can be seen ("5:2" answers the third
                         outlet map request only).
  --bare                 sends messages without the CR LF at their end, each in its own
                         write, as a server that relies on one message per read does.
  --split N              every write is cut into pieces of N bytes, sent in separate
                         writes --split-pause ms apart (default 20). The client reads
                         a report cut this way as several reports; a data packet it
                         collects until </DATAPACKET>.
  --split-packets N      as --split, but only data packets (5, 6, 7) are cut.
  --split-pause MS       the pause between the pieces of a cut write, default 20.
  --merge                messages are held for --merge-window ms after the first, and
                         all held ones go out in one write.
  --merge-window MS      how long --merge holds messages, default 100.
  --close-after N        the connection is closed after its N-th message is sent.
  --burst N              after answering a connection's first system settings request,
                         sends N dispense records "92" at once: reel 1 to 12 in turn,
                         QTY 1.00, 2.00, ... N.00 (a client's journal under load).
  --bad-packets          every data packet (5, 6, 7) is malformed, the kinds taking
                         turns per connection: field, value, xml.
  --bad-kind KINDS       the kinds to take turns with (implies --bad-packets), a comma
                         list of: field (the first field is not declared), value (the
                         first number or flag field holds values that do not convert),
                         xml (not well-formed, still ending with </DATAPACKET>), cut
                         (only the first half of the packet), sound (the packet as
                         it is: "cut,sound" sends every other packet whole).
  -h, --help             this text.

Examples (from the project folder, after scripts/test.sh has built it)
  scripts/netisolate build/test/bin/lbsim --flow 50 --discovery-ports 50138,50140
      the default server of a fresh client, discovery on two ports, fast fills
  build/test/bin/lbsim --discovery-ports none --use-pin 0
      outside the isolation wrapper: TCP on 127.0.0.1:50138 only, no discovery; the
      client's LbRemote.ini then says AutoConnect=0 and Address=127.0.0.1

Exit codes: 0 after a signal to stop, 1 when it cannot listen, read the site or the
schedule, or open the truth log, 2 for a wrong command line.
)");
}

}  // namespace lbsim
