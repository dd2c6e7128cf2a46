#pragma once
// A loopback fake of a pack server for tests: serves the files of a folder
// by name over HTTP/1.1 on 127.0.0.1 (a port of its own), on the thread's
// event loop. Header-only.
#include "support/pack_mirror.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::testing {

// Serves the files of a folder by name; a path can be made to answer 404 or
// to announce more bytes than it sends before closing.
class FakePackServer {
public:
    explicit FakePackServer(std::filesystem::path folder) : folder_(std::move(folder)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }
    void not_found(const std::string& name) { missing_.insert(name); }
    void truncate(const std::string& name) { truncated_.insert(name); }
    void serve_all() {
        missing_.clear();
        truncated_.clear();
    }
    const std::vector<std::string>& requests() const { return requests_; }

private:
    void answer(QTcpSocket& socket) {
        buffer_[&socket] += socket.readAll().toStdString();
        const std::string& request = buffer_[&socket];
        if (request.find("\r\n\r\n") == std::string::npos) return;
        const auto start = request.find(' ') + 2;
        const std::string name = request.substr(start, request.find(' ', start) - start);
        requests_.push_back(name);
        buffer_.erase(&socket);
        const std::filesystem::path file = folder_ / name;
        std::string reply;
        if (missing_.contains(name) || !std::filesystem::is_regular_file(file)) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
        } else {
            const std::string body = file_contents(file);
            const bool cut = truncated_.contains(name);
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + (cut ? body.substr(0, body.size() / 3) : body);
        }
        socket.write(reply.data(), static_cast<qint64>(reply.size()));
        socket.disconnectFromHost();
    }

    std::filesystem::path folder_;
    QTcpServer server_;
    std::set<std::string> missing_;
    std::set<std::string> truncated_;
    std::map<QTcpSocket*, std::string> buffer_;
    std::vector<std::string> requests_;
};

}  // namespace kelvara::testing
