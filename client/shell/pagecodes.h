#pragma once

// Page codes: the integers by which every part of the program asks the main window for a
// page or an action (Tf_Main::ShowPage).

#include <QString>

namespace lb {

// The pages the main window can load; the program entry supplies the factory that builds
// them (see PageFactory in remotemain.h).
enum class PageKind { Wait4Server, RequestPIN, DispenseList, DispenseEdit, StatusLog, TransactionLog };

QString pageKindName(PageKind kind);  // the page's class name, "Tf_Wait4Server" ...

namespace PageCode {
constexpr int Exit = 0;
constexpr int Help = 1;
constexpr int TransactionLog = 3;
constexpr int StatusLog = 4;
constexpr int DispenseList = 5;
constexpr int Wait4Server = 2000;
constexpr int RequestPIN = 2003;
constexpr int DispenseEdit = 2004;
constexpr int Logout = 2005;
// Where the main window goes when the data module has lost its connection.
constexpr int ConnectionLost = Wait4Server;
}  // namespace PageCode

// What the switch does for a code, after it has stopped both of the main window's timers.
struct PageAction {
    enum Kind { Nothing, Close, Help, Load } kind = Nothing;
    PageKind page = PageKind::Wait4Server;  // for Load
    bool clearOperatorPIN = false;          // before anything else (logout)
    bool clearStatusLine = false;           // before loading
    bool startAutoLogout = false;           // when a delay is set, before loading
};

PageAction pageActionForCode(int code);

}  // namespace lb
