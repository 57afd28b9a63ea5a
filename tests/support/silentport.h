#pragma once

// A loopback port where a connection attempt hangs, as it does against an address that
// drops packets: a listening socket with a backlog of none that never accepts, whose one
// queue place a first connection takes, so the kernel drops every further SYN and the
// attempt waits for the operating system's own time-out. Linux only, like the tests.

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lbtest {

class SilentPort {
public:
    SilentPort()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        for (const int fd : {filler_, listener_})
            if (fd >= 0)
                ::close(fd);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    bool isValid() const { return port_ != 0; }
    QString port() const { return QString::number(port_); }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

}  // namespace lbtest
