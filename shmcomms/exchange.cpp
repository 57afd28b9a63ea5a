#include "shmcomms/exchange.h"

#include <atomic>
#include <cstring>

namespace shm {

namespace {

std::atomic_ref<std::uint16_t> stateWord(const unsigned char* block)
{
    // The master's block is plain memory shared between processes; the atomic view only
    // keeps the compiler from caching the word and orders the texts around it.
    static_assert(std::atomic_ref<std::uint16_t>::is_always_lock_free);
    return std::atomic_ref<std::uint16_t>(
        *reinterpret_cast<std::uint16_t*>(const_cast<unsigned char*>(block + StateOffset)));
}

// The master may leave the reply field without a terminator; never read past it.
void copyReply(const unsigned char* block, ReplyBuffer& reply)
{
    const volatile unsigned char* field = block + ReplyOffset;
    std::size_t n = 0;
    for (; n + 1 < FieldSize; ++n) {
        const char c = static_cast<char>(field[n]);
        if (c == '\0')
            break;
        reply[n] = c;
    }
    reply[n] = '\0';
}

}  // namespace

std::uint16_t readState(const unsigned char* block)
{
    return stateWord(block).load(std::memory_order_acquire);
}

void writeState(unsigned char* block, std::uint16_t state)
{
    stateWord(block).store(state, std::memory_order_release);
}

bool requestFits(const char* request)
{
    if (request == nullptr)
        return false;
    // Looks no further than the field: the host's text may end right after it.
    for (std::size_t n = 0; n < FieldSize; ++n) {
        if (request[n] == '\0')
            return true;
    }
    return false;
}

const char* exchange(unsigned char* block, const char* request, ReplyBuffer& reply,
                     ExchangeHost& host)
{
    if (!requestFits(request))
        return nullptr;

    // A reply left by a master that answered after we gave up counts as free.
    const std::uint16_t state = readState(block);
    if (state != StateIdle && state != StateReply)
        return nullptr;

    std::memset(block + ReplyOffset, 0, FieldSize);
    std::memcpy(block + RequestOffset, request, std::strlen(request) + 1);
    writeState(block, StateRequest);
    host.flush(block, FlushSize);

    const std::uint32_t start = host.tickCount();
    while (readState(block) != StateReply) {
        host.poll();
        if (static_cast<std::uint32_t>(host.tickCount() - start) > ReplyTimeoutMs)
            break;
    }

    // Checked once more: the reply may have come in just as the wait ran out.
    const char* result = nullptr;
    if (readState(block) == StateReply) {
        copyReply(block, reply);
        result = reply;
    }

    writeState(block, StateIdle);
    host.flush(block, FlushSize);
    return result;
}

}  // namespace shm
