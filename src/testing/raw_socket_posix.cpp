/*
 * Puts the loopback sockets on POSIX descriptors: a Handle holds the descriptor itself and is cast
 * back to int for each system call. A test listens, passes the port to its client, then accepts
 * and exchanges bytes on the accepted handle.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/raw_socket.h"

namespace testkit::sock {

Handle ListenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    // The port was left 0 for bind, so the kernel picked one; getsockname writes it into a, in
    // network byte order.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

Handle Accept(Handle listener) {
    int c = ::accept(static_cast<int>(listener), nullptr, nullptr);
    return c < 0 ? kInvalid : c;
}

long Read(Handle s, char* buf, std::size_t n) {
    return ::read(static_cast<int>(s), buf, n);
}

void WriteAll(Handle s, const char* data, std::size_t n) {
    (void)!::write(static_cast<int>(s), data, n);
}

void Close(Handle s) {
    ::close(static_cast<int>(s));
}

void ShutdownAndClose(Handle s) {
    ::shutdown(static_cast<int>(s), SHUT_RDWR);
    ::close(static_cast<int>(s));
}

}  // namespace testkit::sock
