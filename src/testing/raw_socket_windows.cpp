/*
 * Puts the loopback sockets on Winsock, whose unsigned SOCKET travels inside the signed Handle and
 * is cast back by Sock for each call. ListenLoopback also starts Winsock, so it has to run before
 * the other functions.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "testing/raw_socket.h"

namespace testkit::sock {

namespace {

SOCKET Sock(Handle s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

Handle ListenLoopback(int& port) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);  // counted: each call is matched by the process exit
    SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    int len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return static_cast<Handle>(fd);
}

Handle Accept(Handle listener) {
    SOCKET c = ::accept(Sock(listener), nullptr, nullptr);
    return c == INVALID_SOCKET ? kInvalid : static_cast<Handle>(c);
}

long Read(Handle s, char* buf, std::size_t n) {
    // A SOCKET is not a C runtime descriptor, so recv stands in for read.
    return ::recv(Sock(s), buf, static_cast<int>(n), 0);
}

void WriteAll(Handle s, const char* data, std::size_t n) {
    // send may take only part of the data: if 4 of 10 bytes go out, the next turn sends 6 from
    // data + 4.
    while (n > 0) {
        int w = ::send(Sock(s), data, static_cast<int>(n), 0);
        if (w <= 0) return;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void Close(Handle s) {
    ::closesocket(Sock(s));
}

void ShutdownAndClose(Handle s) {
    ::shutdown(Sock(s), SD_BOTH);
    ::closesocket(Sock(s));
}

}  // namespace testkit::sock
