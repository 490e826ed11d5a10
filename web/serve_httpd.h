// The HTTP server beneath `mpman serve`, on Debian's libmicrohttpd, with the limits that keep
// its capacity out of any one client's hands:
//
//   - a connection has a bounded time to send its request's headers (from its start, or from
//     the end of its previous request), and a body a bounded time that grows with its length;
//     a client that trickles them is cut off when the time is up, not when it falls silent;
//   - connections are capped in all and per client address; beyond a cap the oldest
//     connection that waits for a request (idle, or still sending its headers) is shed to make
//     room, and only when none waits does the new one get a 503;
//   - every connection has its own thread, so that an event stream or a job that takes
//     minutes holds its own connection and nothing else: the threads are as many as the cap.
//
// The server answers requests through a Handler that sees each request once its headers are
// in and decides there: it answers at once, or it takes the body (piece by piece) and
// answers once the body is complete.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace mpman::web::httpd {

struct Limits {
  int connections = 256;  // open at once, in all
  int perClient = 128;    // open at once from one client address
  // Time for a request's headers, counted from the connection's start or the end of its last
  // request; a body gets as long again, plus its length at minBodyRate.
  std::chrono::milliseconds requestTime{10000};
  std::int64_t minBodyRate = 64 * 1024;  // bytes per second
  unsigned idleSeconds = 30;             // no byte either way for this long: the connection goes
};

// The limits for a process that may have openFiles files open: the connection cap leaves
// room for what a job opens (the port, the image and its copy, the staged files).
Limits LimitsForOpenFiles(long openFiles);

struct Request {
  std::string method;
  std::string path;                                          // decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::map<std::string, std::string> query;                  // decoded
  std::string client;                                        // the peer's address
  std::uint64_t contentLength = 0;
  bool hasContentLength = false;
  bool chunked = false;

  // The value of a header by its name in any case; empty when it is not there.
  std::string Header(const std::string& name) const;
  std::string Query(const std::string& name) const;
};

// An event stream's next piece: called again and again on the connection's own thread, it may
// wait; text to send, or false when the stream ends.
using StreamSource = std::function<bool(std::string* text)>;

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Instead of body: the open file fd, size bytes from its start, closed once sent.
  int fd = -1;
  std::uint64_t size = 0;
  // Instead of body: a stream of unknown length (sent chunked), and what to do when it ends,
  // by its own end or the client's leaving.
  StreamSource stream;
  std::function<void()> streamEnded;

  void Set(const std::string& name, const std::string& value);
  void Content(std::string text, const std::string& type);
};

// A request whose body the handler takes.
class Exchange {
 public:
  virtual ~Exchange() = default;
  // A piece of the body; false to read no more (Finish then answers).
  virtual bool Body(const char* data, std::size_t size) = 0;
  // The body is complete, or Body refused more: the answer.
  virtual void Finish(Response& response) = 0;
  // The request ended before Finish: the client went, or its body was cut off.
  virtual void Abandoned() = 0;
};

// Called once a request's headers are in. Fills response and returns null to answer at once,
// or returns the exchange that takes the body.
using Handler = std::function<std::unique_ptr<Exchange>(const Request&, Response&)>;

// The connections as the server counts them, for the tests of its limits.
struct Counts {
  int open = 0;
  int waiting = 0;   // for a request: idle, or sending its headers
  int busy = 0;      // a request being received or answered
  int shed = 0;      // cut off to make room, since the start
  int timedOut = 0;  // cut off for taking too long to send a request, since the start
  int refused = 0;   // answered 503, since the start
};

class Server {
 public:
  Server(Limits limits, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds address:port (port 0: one the system picks). False with problem.
  bool Bind(const std::string& address, int port, std::string* problem);
  int port() const { return port_; }
  // Serves until Stop. False with problem when the server cannot start.
  bool Run(std::string* problem);
  // From any thread: no new connection; the open ones are closed and Run returns once each
  // connection's thread has ended.
  void Stop();

  Counts counts();
  const Limits& limits() const { return limits_; }

  struct Connection;  // the server's record of one connection

 private:
  friend struct Callbacks;

  // Queues response on connection (whose record is record, or null); an MHD_Result.
  int Answer(MHD_Connection* connection, Connection* record, Response& response);
  // Cuts off every connection past its deadline, until Stop.
  void Watch();
  // With mutex_ held: cuts off the waiting connection that has waited longest, of client
  // (any client when empty) and other than keep. False when none waits.
  bool ShedOldest(const std::string& client, const Connection* keep);

  Limits limits_;
  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  MHD_Daemon* daemon_ = nullptr;

  std::mutex mutex_;
  std::vector<Connection*> connections_;  // in the order they opened
  Counts counts_;
  bool stopping_ = false;
  std::condition_variable wake_;  // Stop, for Run and Watch
};

}  // namespace mpman::web::httpd
