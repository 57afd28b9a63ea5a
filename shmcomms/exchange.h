// The request-reply exchange with the Lubeline master over the shared block
// "LubelineComms", without anything of the platform: the block arrives mapped, and the
// tick count, the flush and the host's callback come through ExchangeHost. The Win32
// layer (win32/exports.cpp) and the native tests both drive this one piece of code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shm {

// Names shared with the master program.
inline constexpr char BlockName[] = "LubelineComms";
inline constexpr char MasterWindowClass[] = "LubelineMaster";
inline constexpr char AltMasterWindowClass[] = "DrumsensePC";
inline constexpr char ConnectMessageName[] = "RemoteConnect";

// Texts the library hands its host.
inline constexpr char ConnectionTypeText[] = "Shared memory";
inline constexpr char LinkClosedText[] = "Lubeline link closed";

// ExchangeBlock layout (byte offsets). The state word is 16-bit little-endian, which is
// the native order of every target this library is built for.
inline constexpr std::size_t StateOffset = 0;
inline constexpr std::size_t RequestOffset = 2;
inline constexpr std::size_t ReplyOffset = 130;
inline constexpr std::size_t FieldSize = 128;
inline constexpr std::size_t FlushSize = 259;  // the part of the block both sides rely on

enum : std::uint16_t { StateIdle = 0, StateRequest = 1, StateReply = 4 };

inline constexpr std::uint32_t ReplyTimeoutMs = 5000;
inline constexpr std::uint32_t MasterWindowWaitMs = 2000;

using ReplyBuffer = char[FieldSize];

// What the exchange needs from its surroundings.
class ExchangeHost {
public:
    virtual std::uint32_t tickCount() = 0;                         // milliseconds, wraps
    virtual void poll() = 0;                                       // the host's callback
    virtual void flush(unsigned char* block, std::size_t length) = 0;

protected:
    ~ExchangeHost() = default;
};

// The state word, read from and written to the shared memory itself on every call (the
// master changes it behind our back). Reads acquire, writes release, so the texts are
// ordered around them. `block` must be at least 2-byte aligned, as every mapping is.
std::uint16_t readState(const unsigned char* block);
void writeState(unsigned char* block, std::uint16_t state);

// A request the block can carry: present, and at most 127 characters so that it leaves
// its terminator inside the request field instead of running into the reply field.
bool requestFits(const char* request);

// One exchange over a mapped block of at least FlushSize bytes: refuses an unfit request
// or a busy block without touching it, otherwise posts the request, polls for the reply
// for up to ReplyTimeoutMs calling host.poll() between polls, copies the reply (at most
// 127 characters, always terminated) into `reply` and sets the block idle again.
// Returns `reply`, or nullptr when there is no reply.
const char* exchange(unsigned char* block, const char* request, ReplyBuffer& reply,
                     ExchangeHost& host);

// Whether InitialiseComms announces the connection to the master.
constexpr bool announceOnInitialise(std::int32_t masterStarted, std::int32_t force)
{
    return masterStarted == 1 || force != 0;
}

// Busy-polls `found` until it is true or `limitMs` have passed on `tick`; no pause.
// Elapsed time is taken as an unsigned difference so a tick-count wrap does not cut the
// wait short.
template <class Tick, class Found>
bool pollFor(Tick tick, Found found, std::uint32_t limitMs)
{
    const std::uint32_t start = tick();
    while (static_cast<std::uint32_t>(tick() - start) < limitMs) {
        if (found())
            return true;
    }
    return false;
}

}  // namespace shm
