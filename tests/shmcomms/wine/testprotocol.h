// What the test host and the test master agree on. The master is configured through its
// environment, which it inherits from the host whether the host starts it directly or
// through the library's shell launch (which passes no parameters).
#pragma once

#include <windows.h>

#include <cstddef>

namespace shmtest {

inline constexpr char LogEnv[] = "SHMTEST_LOG";                  // file the master appends events to
inline constexpr char RuleEnv[] = "SHMTEST_RULE";                // how it answers, see below
inline constexpr char ClassEnv[] = "SHMTEST_CLASS";              // window class, "LubelineMaster" if unset
inline constexpr char ReplyDelayEnv[] = "SHMTEST_REPLY_DELAY_MS";  // pause before each answer
inline constexpr char WindowDelayEnv[] = "SHMTEST_WINDOW_DELAY_MS";  // pause before the window appears
inline constexpr char BusyEnv[] = "SHMTEST_BUSY";                // "1": poll without pause

// Answer rules.
inline constexpr char RuleEcho[] = "echo";                // "echo:" and the request, terminated
inline constexpr char RuleSilent[] = "silent";            // never answers
inline constexpr char RuleLate[] = "late";                // first request: answers once the library gave up
                                                          // (LateReply); later ones: "ok" unterminated
inline constexpr char RuleUnterminated[] = "unterminated";  // fills the whole reply field with 'y'

inline constexpr char EchoPrefix[] = "echo:";
inline constexpr char LateReplyChar = 'L';
inline constexpr std::size_t LateReplyLength = 120;

// Window messages the host sends the master besides the library's.
inline constexpr UINT StopMessage = WM_APP + 1;  // log "stop" and quit
inline constexpr UINT MarkMessage = WM_APP + 2;  // log "mark <wParam>"

// Events in the master's log, one a line.
inline constexpr char StartEvent[] = "start";
inline constexpr char WindowEvent[] = "window ";  // followed by GetTickCount() just before its window was made
inline constexpr char FolderEvent[] = "folder ";  // followed by the working folder at start
inline constexpr char RequestEvent[] = "request ";  // followed by the request text
inline constexpr char ConnectEvent[] = "connect";
inline constexpr char DestroyEvent[] = "destroy";
inline constexpr char LateEvent[] = "late reply";
inline constexpr char StopEvent[] = "stop";
inline constexpr char MarkEvent[] = "mark ";

inline constexpr DWORD BlockSize = 4096;

}  // namespace shmtest
