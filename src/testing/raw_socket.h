#pragma once
// Plain TCP sockets on the loopback interface for test servers that need the bytes exactly
// as they arrive (test-only). A socket is an integer on every system.

#include <cstddef>
#include <cstdint>

namespace testkit::sock {

using Handle = std::intptr_t;
constexpr Handle kInvalid = -1;

// A socket listening on 127.0.0.1 on a free port, written to `port`.
Handle ListenLoopback(int& port);
// The next connection, or kInvalid once the listening socket is shut down.
Handle Accept(Handle listener);
// As read(2): bytes read, 0 at the end, negative on an error.
long Read(Handle s, char* buf, std::size_t n);
void WriteAll(Handle s, const char* data, std::size_t n);
void Close(Handle s);
// Ends a blocked Accept on another thread, then closes.
void ShutdownAndClose(Handle s);

}  // namespace testkit::sock
