// Every TCP socket this program opens runs with TCP_NODELAY.
//
// Qt 5's HTTP client writes a request's header and its body in two writes and
// gives no way to set socket options on its connections. With Nagle's algorithm
// on, the body then waits for the peer to acknowledge the header, and a peer that
// holds its acknowledgement until it can answer (every server on a kept-alive
// connection) holds it for its delayed-ACK time: about 40 ms a request, plain and
// over TLS. The program opens its sockets through Qt, MariaDB's client and the
// browser engine; the latter two set the option themselves already.
//
// The libc function is wrapped here: the program's own definition of socket()
// comes first for every library, and it asks libc's for the socket. The build
// links this file into every program of the project (see src/CMakeLists.txt).
#include <cerrno>

#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
using SocketFunction = int (*)(int, int, int);

SocketFunction libcSocket()
{
    static const SocketFunction next = reinterpret_cast<SocketFunction>(dlsym(RTLD_NEXT, "socket"));
    return next;
}
} // namespace

extern "C" int socket(int domain, int type, int protocol) noexcept
{
    const SocketFunction next = libcSocket();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = next(domain, type, protocol);
    // SOCK_NONBLOCK and SOCK_CLOEXEC may be or-ed into the type.
    if (fd >= 0 && (domain == AF_INET || domain == AF_INET6) && (type & 0xf) == SOCK_STREAM) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}
