/*
 * A test HTTP/1.0 server on 127.0.0.1. The constructor binds a port the system picks and starts an
 * acceptor thread, which starts one handler thread for each connection. Each handler reads up to
 * the blank line and takes the path between the first two spaces. Under the mutex it counts the
 * request and copies that path's Route, then writes a header and as much body as the Route allows.
 * Set and Requests share that mutex, so routes can change while the server runs.
 */
#pragma once
// A small HTTP/1.0 server of ours on 127.0.0.1 for the update check's tests:
// each path answers with a status and a body, and can announce more bytes
// than it sends, stall half-way, or send slowly.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

struct Route {
  int status = 200;
  std::string body;
  int64_t announced = -1;  // Content-Length; -1: the body's size
  size_t sendOnly = std::string::npos;  // send this many body bytes, then close
  bool stall = false;                   // after sendOnly bytes, hold the connection open
  DWORD pieceDelayMs = 0;               // a pause after every piece of 4 KiB
};

class LocalHttpServer {
 public:
  // Port 0 lets the system choose a free port, which getsockname reads back; if bind or listen
  // fails, port_ stays 0 and no acceptor starts.
  LocalHttpServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 8) != 0) {
      return;
    }
    int size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }

  // Closing the listener makes accept fail and ends Accept. Shutting down the open clients then
  // wakes handlers blocked in recv or select, so the joins below can return.
  ~LocalHttpServer() {
    stopping_ = true;
    closesocket(listener_);
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (SOCKET client : open_) shutdown(client, SD_BOTH);
    }
    for (std::thread& t : handlers_) {
      if (t.joinable()) t.join();
    }
    WSACleanup();
  }

  int port() const { return port_; }
  std::wstring Base() const { return L"http://127.0.0.1:" + std::to_wstring(port_); }

  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(lock_);
    routes_[path] = std::move(route);
  }
  int Requests(const std::string& path) {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_[path];
  }

 private:
  void Accept() {
    while (!stopping_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) break;
      // A handler is stored under the lock; after the acceptor is joined, nothing more is added to
      // handlers_.
      std::lock_guard<std::mutex> lock(lock_);
      open_.push_back(client);
      handlers_.emplace_back([this, client] { Serve(client); });
    }
  }

  void Serve(SOCKET client) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) return Close(client);
      request.append(buffer, static_cast<size_t>(got));
    }
    // For "GET /update.bin HTTP/1.0", start is 4 and path is "/update.bin". Paths with no route
    // are still counted and answered 404 "not here".
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    Route route;
    {
      std::lock_guard<std::mutex> lock(lock_);
      ++requests_[path];
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        route.status = 404;
        route.body = "not here";
      } else {
        route = it->second;
      }
    }
    // Example: a 10000-byte body, announced 20000, sendOnly 5000. The header says 20000, then
    // pieces of 4096 and 904 bytes go out before the close or stall.
    int64_t announced = route.announced >= 0 ? route.announced : static_cast<int64_t>(route.body.size());
    // Every status other than 200 gets the reason "Other".
    std::string head = "HTTP/1.0 " + std::to_string(route.status) + (route.status == 200 ? " OK" : " Other") +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(announced) +
                       "\r\nConnection: close\r\n\r\n";
    if (!SendAll(client, head.data(), head.size())) return Close(client);
    // The default sendOnly of npos sends the whole body.
    size_t count = std::min(route.sendOnly, route.body.size());
    for (size_t at = 0; at < count && !stopping_;) {
      size_t piece = std::min<size_t>(4096, count - at);
      if (!SendAll(client, route.body.data() + at, piece)) return Close(client);
      at += piece;
      if (route.pieceDelayMs > 0) Sleep(route.pieceDelayMs);
    }
    // A stalled server keeps the connection open and sends nothing more.
    while (route.stall && !stopping_) {
      fd_set read;
      FD_ZERO(&read);
      FD_SET(client, &read);
      timeval wait = {0, 100000};
      // Waking every 100 ms lets stopping_ be seen; a readable socket whose recv gives 0 or less
      // means the client closed.
      int ready = select(0, &read, nullptr, nullptr, &wait);
      if (ready > 0 && recv(client, buffer, sizeof(buffer), 0) <= 0) break;  // the client went away
    }
    Close(client);
  }

  static bool SendAll(SOCKET client, const char* data, size_t size) {
    while (size > 0) {
      int sent = send(client, data, static_cast<int>(size), 0);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }

  // SD_SEND ends the stream after the data already sent. Removing the socket from open_ keeps the
  // destructor from shutting down a closed handle.
  void Close(SOCKET client) {
    shutdown(client, SD_SEND);
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (*it == client) {
        open_.erase(it);
        break;
      }
    }
    closesocket(client);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> handlers_;
  // Sockets still being served, shut down by the destructor.
  std::vector<SOCKET> open_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> requests_;
};

}  // namespace httptest
