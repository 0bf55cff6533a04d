/*
 * Runs a loopback server on one background thread that takes connections, keeps them open and
 * replies at most to a version request. Each successful accept queues the next, so the event loop
 * always has work until an accept fails or the destructor stops it. The handlers all run on that
 * thread, which is why the list of held connections needs no lock.
 */
#include "support/silent_port.hpp"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace tessel::crawler::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class SilentPort::Impl {
  public:
    explicit Impl(Kind kind)
        : kind_(kind), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        // Queued before the thread starts: run() returns at once when the context has no work.
        accept_next();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Impl() {
        // Stopping comes first, since a pending accept would keep run() going and join() would
        // wait for ever.
        io_.stop();
        thread_.join();
    }

    int port() const { return acceptor_.local_endpoint().port(); }

  private:
    struct Held {
        explicit Held(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        asio::streambuf request;
        std::string answer;
    };

    void accept_next() {
        auto held = std::make_shared<Held>(io_);
        acceptor_.async_accept(held->socket, [this, held](boost::system::error_code error) {
            if (error) {
                return;
            }
            // This reference keeps the socket open after the handler returns. Without it a
            // never_answers caller would see the connection close instead of waiting.
            held_.push_back(held);
            if (kind_ == Kind::silent_socket) {
                read_request(held);
            }
            accept_next();
        });
    }

    // Answers the version request; the handshake on the socket path gets no answer.
    void read_request(const std::shared_ptr<Held>& held) {
        asio::async_read_until(held->socket, held->request, "\r\n\r\n",
                               [this, held](boost::system::error_code error, std::size_t) {
                                   if (error) {
                                       return;
                                   }
                                   std::string line;
                                   std::istream text(&held->request);
                                   std::getline(text, line);
                                   // A handshake's first line starts with another path, so it
                                   // fails this prefix test and the caller is left waiting.
                                   if (line.rfind("GET /json/version", 0) == 0) {
                                       answer_version(held);
                                   }
                               });
    }

    void answer_version(const std::shared_ptr<Held>& held) {
        const std::string body = R"({"Browser": "Silent/1.0", "User-Agent": "Silent/1.0", )"
                                 R"("webSocketDebuggerUrl": "ws://127.0.0.1:)" +
                                 std::to_string(port()) + R"(/devtools/browser/silent"})";
        // Kept in the held connection because asio::buffer only points at the text, which must
        // outlive the asynchronous write.
        held->answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
        asio::async_write(held->socket, asio::buffer(held->answer),
                          [](boost::system::error_code, std::size_t) {});
    }

    const Kind kind_;
    // Declared before the acceptor and the held sockets so that it is destroyed after them, as
    // they refer to it.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<Held>> held_;
    std::thread thread_;
};

SilentPort::SilentPort(Kind kind) : impl_(std::make_unique<Impl>(kind)) {}

SilentPort::~SilentPort() = default;

int SilentPort::port() const {
    return impl_->port();
}

}  // namespace tessel::crawler::testing
