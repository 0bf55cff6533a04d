/*
 * Uses a listening loopback socket as a lock: acquire creates, binds and listens, and the object
 * it returns owns the socket until close or the destructor releases it. The platform differences
 * sit in helpers defined once for Winsock and once for POSIX, so acquire and close are written
 * once.
 */
#include "app_gui/instance_lock.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessel::gui {
namespace {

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
#endif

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
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 1) != 0) {
        // Read before close_socket, which may overwrite the system's last error.
        error = last_error();
        close_socket(socket);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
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

}  // namespace tessel::gui
