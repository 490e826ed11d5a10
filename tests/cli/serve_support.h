// The rig of the tests of mpman serve: a ServeServer on 127.0.0.1 and a free port, in a
// thread of the test, with a temporary folder of its own and a known token; clients that
// carry the token (or not), raw requests for what no well-behaved client sends, and a reader
// of the event stream.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/program_support.h"
#include "web/serve_server.h"

namespace mpman::cli::test {

inline constexpr const char kTestToken[] = "0123456789abcdef0123456789abcdef";

class ServerRig {
 public:
  explicit ServerRig(web::ServePlayer& player, web::httpd::Limits limits = web::httpd::Limits());
  ~ServerRig();

  int port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  const std::string& folder() const { return folder_.path(); }
  web::ServeServer& server() { return *server_; }
  // The files in the server's folder (what it keeps on the PC's disk at this moment).
  std::vector<std::string> FolderContents() const;

  // A client whose requests carry the token in the cookie, as the page's do.
  std::unique_ptr<httplib::Client> Client() const;
  // A client that carries nothing.
  std::unique_ptr<httplib::Client> Bare() const;
  // Default headers of Client(), for requests that add their own.
  httplib::Headers Cookie() const;

  // Sends text as it stands on a new connection and returns what came back before the
  // server closed it or timeoutMs passed. endWrites: the sending side is closed after text,
  // as a client that has nothing more to say (or vanished) closes it.
  std::string Raw(const std::string& text, int timeoutMs = 3000, bool endWrites = false) const;

 private:
  TempFolder folder_;
  std::unique_ptr<web::ServeServer> server_;
  std::thread thread_;
};

// mpman serve started as a user starts it (on the simulated player image, listening on
// 127.0.0.1), with the address it printed taken apart.
class ServedProgram {
 public:
  // extra: options before the command (--trace FILE). openFiles: its ulimit -n, 0 for ours.
  ServedProgram(const std::string& folder, const std::string& image, int openFiles = 0,
                const std::vector<std::string>& extra = {});
  bool ok() const { return port_ > 0 && token_.size() == 32; }
  // A client that carries the token in the cookie, as the page does.
  std::unique_ptr<httplib::Client> Client() const;
  // The files (not sockets, pipes or event handles) the server holds open at this moment.
  std::size_t OpenHandles() const;
  // Ctrl-C, and what came of it.
  Outcome Stop();

 private:
  Child child_;
  int port_ = 0;
  std::string token_;
};

// A new connection to 127.0.0.1:port; -1 when none could be made.
int Connect(int port);

// The parsed body of a JSON answer; null when it is none.
nlohmann::json Body(const httplib::Result& result);

// An answer kept past its request: status 0 when none came.
struct Reply {
  int status = 0;
  std::string body;
  nlohmann::json json;
};
Reply Keep(const httplib::Result& result);

// Reads the event stream of one page in a thread until Close or the server ends it.
class EventReader {
 public:
  EventReader(const ServerRig& rig, const std::string& client);
  ~EventReader();
  // Waits (up to 10 s) for an event whose job satisfies want; false when none came.
  template <typename Want>
  bool WaitFor(Want want);
  std::vector<nlohmann::json> Events();
  // Closes the connection, as a page closed by its user does.
  void Close();
  // Whether the server ended the stream.
  bool Ended() const { return ended_; }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<nlohmann::json> events_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> ended_{false};
};

template <typename Want>
bool EventReader::WaitFor(Want want) {
  for (int i = 0; i < 1000; ++i) {
    for (const nlohmann::json& event : Events()) {
      if (want(event["job"])) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace mpman::cli::test
