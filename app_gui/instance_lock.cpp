#include "app_gui/instance_lock.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

// After winsock2.h, which must come first.
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessel::gui {
namespace {

constexpr char kGreeting[] = "tessel-analyzer\n";
constexpr int kGreetingLength = sizeof kGreeting - 1;
// How long the window waits for a caller to close its connection.
constexpr int kCallerCloseMs = 1000;

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;

bool start_sockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

NativeSocket open_socket() {
    // The last flag keeps child processes from inheriting the handle, as SOCK_CLOEXEC does in the
    // POSIX branch.
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

void close_socket(NativeSocket socket) {
    closesocket(socket);
}

std::string last_error() {
    return "Winsock error " + std::to_string(WSAGetLastError());
}

void set_receive_timeout(NativeSocket socket, int timeout_ms) {
    const DWORD timeout = static_cast<DWORD>(timeout_ms);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
}

int receive(NativeSocket socket, char* buffer, int length) {
    return recv(socket, buffer, length, 0);
}

int send_all(NativeSocket socket, const char* data, int length) {
    return send(socket, data, length, 0);
}

void allow_holder_to_come_forward() {
    AllowSetForegroundWindow(ASFW_ANY);
}

// A socket accepted from the listener takes over its notification by the event loop, which
// makes it non-blocking: that is undone, so that its receive time-out applies.
void make_blocking(NativeSocket socket) {
    WSAEventSelect(socket, nullptr, 0);
    u_long non_blocking = 0;
    ioctlsocket(socket, FIONBIO, &non_blocking);
}
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;

bool start_sockets() {
    return true;
}

NativeSocket open_socket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void close_socket(NativeSocket socket) {
    ::close(socket);
}

std::string last_error() {
    return std::strerror(errno);
}

void set_receive_timeout(NativeSocket socket, int timeout_ms) {
    timeval timeout{};
    timeout.tv_sec = timeout_ms / 1000;
    timeout.tv_usec = (timeout_ms % 1000) * 1000;
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

int receive(NativeSocket socket, char* buffer, int length) {
    return static_cast<int>(::recv(socket, buffer, static_cast<std::size_t>(length), 0));
}

int send_all(NativeSocket socket, const char* data, int length) {
    return static_cast<int>(::send(socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL));
}

// A window manager other than Windows' decides itself whether a window may come forward.
void allow_holder_to_come_forward() {}

void make_blocking(NativeSocket socket) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags != -1) {
        ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    }
}
#endif

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(std::uint16_t port, std::string& error) {
    if (!start_sockets()) {
        error = last_error();
        return nullptr;
    }
    const NativeSocket socket = open_socket();
    if (socket == kNoSocket) {
        error = last_error();
        return nullptr;
    }
    const sockaddr_in address = loopback(port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 1) != 0) {
        error = last_error();
        close_socket(socket);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(static_cast<std::intptr_t>(socket)));
}

InstanceLock::~InstanceLock() {
    close();
}

void InstanceLock::close() {
    // The marker makes a repeated call do nothing, such as the destructor after an explicit close.
    // Otherwise a descriptor number reused meanwhile could be closed.
    if (socket_ != static_cast<std::intptr_t>(kNoSocket)) {
        close_socket(static_cast<NativeSocket>(socket_));
        socket_ = static_cast<std::intptr_t>(kNoSocket);
    }
}

void InstanceLock::answer_caller() {
    if (socket_ == static_cast<std::intptr_t>(kNoSocket)) {
        return;
    }
    const NativeSocket caller = ::accept(static_cast<NativeSocket>(socket_), nullptr, nullptr);
    if (caller == kNoSocket) {
        return;
    }
    // The caller closes first, once it has the greeting: the side that closes first keeps its
    // end of the connection for a while, and this end is on the lock's port, which a later
    // start must be able to bind again at once.
    make_blocking(caller);
    send_all(caller, kGreeting, kGreetingLength);
    set_receive_timeout(caller, kCallerCloseMs);
    char rest = 0;
    while (receive(caller, &rest, 1) > 0) {
    }
    close_socket(caller);
}

bool InstanceLock::holder_answers(std::uint16_t port, int timeout_ms) {
    if (!start_sockets()) {
        return false;
    }
    const NativeSocket socket = open_socket();
    if (socket == kNoSocket) {
        return false;
    }
    allow_holder_to_come_forward();
    const sockaddr_in address = loopback(port);
    bool answered = false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        set_receive_timeout(socket, timeout_ms);
        char reply[kGreetingLength] = {};
        int received = 0;
        while (received < kGreetingLength) {
            const int got = receive(socket, reply + received, kGreetingLength - received);
            if (got <= 0) {
                break;
            }
            received += got;
        }
        answered = received == kGreetingLength &&
                   std::string(reply, static_cast<std::size_t>(received)) == kGreeting;
    }
    close_socket(socket);
    return answered;
}

}  // namespace tessel::gui
