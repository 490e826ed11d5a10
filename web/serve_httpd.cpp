/*
 * Runs an HTTP server on libmicrohttpd, one thread per connection, and turns the library's
 * callbacks into calls of the handler and its Exchange. Bind opens the socket; Run starts the
 * daemon on it and blocks until Stop. OnRequest sees a request first with its headers, then with
 * each piece of its body, then at its end, and OnCompleted frees what it held. Meanwhile
 * connections_ has a record of each connection under mutex_: OnConnection uses it to shed waiting
 * connections over the caps, and Watch to cut those past their deadline. The handler and its
 * Exchange are called without that mutex.
 */
#include "web/serve_httpd.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace mpman::web::httpd {

// What the server knows of one connection; every field under the server's mutex.
struct Server::Connection {
  int fd = -1;
  std::string client;
  // kWaiting lasts until a request's headers are in, and is the only state that ShedOldest may
  // end. kBusy lasts until the request is completed, unless its answer is a stream; kStreaming has
  // no deadline.
  enum State { kWaiting, kBusy, kStreaming } state = kWaiting;
  std::chrono::steady_clock::time_point since;     // in this state
  std::chrono::steady_clock::time_point deadline;  // for the request (or body) it sends
  bool refused = false;  // over the cap with nothing to shed: answered 503
  bool cut = false;      // shut down by the server; it goes as soon as its thread sees it
};

namespace {

using Clock = std::chrono::steady_clock;
// No clock reading is later than this, so Watch leaves such a connection alone.
constexpr Clock::time_point kNever = Clock::time_point::max();
// Connections beyond the cap that are still taken in, to be told 503 rather than dropped.
constexpr int kOverflow = 16;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

// One request between its headers and its end.
struct RequestState {
  // Null when the handler answered at once, and for a refused connection.
  std::unique_ptr<Exchange> exchange;
  bool finished = false;  // Finish was called (or nothing was to be taken)
  bool stopped = false;   // Body wanted no more
};

// An event stream's bytes between its source and the connection.
struct StreamState {
  StreamSource source;
  std::function<void()> ended;
  // What the source gave last; the bytes before at are already handed over.
  std::string pending;
  std::size_t at = 0;
};

ssize_t ReadStream(void* context, std::uint64_t, char* buffer, std::size_t max) {
  auto* stream = static_cast<StreamState*>(context);
  // Asks the source until it gives bytes or ends, so a source with nothing to say must wait inside
  // its call, or this loop spins. Whatever it adds in the call that returns false is not sent.
  while (stream->at >= stream->pending.size()) {
    stream->pending.clear();
    stream->at = 0;
    if (!stream->source(&stream->pending)) return MHD_CONTENT_READER_END_OF_STREAM;
  }
  // With 5000 bytes pending and room for 4096, the first call hands over 4096 and the next the
  // other 904.
  const std::size_t n = std::min(max, stream->pending.size() - stream->at);
  std::memcpy(buffer, stream->pending.data() + stream->at, n);
  stream->at += n;
  return static_cast<ssize_t>(n);
}

// The library calls this when it lets go of the response, also when the client left early. Answer
// calls it itself when no response could be made, so ended runs once either way.
void FreeStream(void* context) {
  auto* stream = static_cast<StreamState*>(context);
  if (stream->ended) stream->ended();
  delete stream;
}

MHD_Result CollectHeader(void* context, MHD_ValueKind, const char* key, const char* value) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(
      key != nullptr ? key : "", value != nullptr ? value : "");
  return MHD_YES;
}

MHD_Result CollectQuery(void* context, MHD_ValueKind, const char* key, const char* value) {
  if (key != nullptr) {
    // emplace keeps the first of repeated keys: "?token=a&token=b" gives "a".
    static_cast<std::map<std::string, std::string>*>(context)->emplace(
        key, value != nullptr ? value : "");
  }
  return MHD_YES;
}

// MHD's own lines (a malformed request, a refused connection) are no news to the user.
void Quiet(void*, const char*, va_list) {}

}  // namespace

Limits LimitsForOpenFiles(long openFiles) {
  Limits limits;
  // stdio, the listener, the server's own pipes, and what one job holds at once.
  constexpr long kReserved = 24;
  // Can be negative: 20 open files give 20 - 24 - 16 = -20, which the lower bounds below turn into
  // 4 connections, 2 of them per client.
  const long room = openFiles - kReserved - kOverflow;
  if (room < limits.connections) {
    limits.connections = static_cast<int>(std::max(4L, room));
    limits.perClient = std::max(2, limits.connections / 2);
  }
  return limits;
}

// Names match in any case and the first of repeated headers wins. An absent header and an empty
// one look the same to the caller.
std::string Request::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers) {
    if (Lower(key) == wanted) return value;
  }
  return {};
}

std::string Request::Query(const std::string& name) const {
  const auto found = query.find(name);
  return found == query.end() ? std::string() : found->second;
}

// Replaces a header of the same name in any case, so calling Content after Set leaves one
// Content-Type.
void Response::Set(const std::string& name, const std::string& value) {
  for (auto& header : headers) {
    if (Lower(header.first) == Lower(name)) {
      header.second = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

void Response::Content(std::string text, const std::string& type) {
  body = std::move(text);
  Set("Content-Type", type);
}

// libmicrohttpd's callbacks, with the server's privates in reach.
struct Callbacks {
  static void OnConnection(void* self, MHD_Connection* connection, void** context,
                           MHD_ConnectionNotificationCode what) {
    auto& server = *static_cast<Server*>(self);
    std::lock_guard<std::mutex> lock(server.mutex_);
    if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* record = static_cast<Server::Connection*>(*context);
      // Taken off the list before it is deleted, both under the mutex, so Watch, ShedOldest and
      // counts cannot meet a freed record.
      server.connections_.erase(
          std::remove(server.connections_.begin(), server.connections_.end(), record),
          server.connections_.end());
      delete record;
      *context = nullptr;
      return;
    }
    auto* record = new Server::Connection;
    const MHD_ConnectionInfo* fd =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    record->fd = fd != nullptr ? fd->connect_fd : -1;
    record->client = peer != nullptr ? AddressText(peer->client_addr) : std::string();
    record->since = Clock::now();
    record->deadline = record->since + server.limits_.requestTime;
    server.connections_.push_back(record);
    *context = record;
    int fromClient = 0;
    int live = 0;
    for (const Server::Connection* other : server.connections_) {
      // A cut connection stays on the list until its thread closes it, but no longer takes a
      // place.
      if (other->cut) continue;
      ++live;
      if (other->client == record->client) ++fromClient;
    }
    // The new connection is already counted, so a limit of 12 lets twelve in and the thirteenth
    // sheds. A client over its own limit loses one of its own waiting connections, not somebody
    // else's. If none can go, the new one is marked, and OnRequest answers it with 503.
    if (fromClient > server.limits_.perClient) {
      if (!server.ShedOldest(record->client, record)) record->refused = true;
    } else if (live > server.limits_.connections) {
      if (!server.ShedOldest("", record)) record->refused = true;
    }
  }

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* upload,
                              std::size_t* uploadSize, void** context) {
    auto& server = *static_cast<Server*>(self);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* record =
        info != nullptr ? static_cast<Server::Connection*>(info->socket_context) : nullptr;
    auto* state = static_cast<RequestState*>(*context);
    // The library passes a null context on the first call for a request, when the headers are in
    // and no body has been taken. The state is stored there before anything can return, so
    // OnCompleted frees it however the request ends.
    if (state == nullptr) {
      state = new RequestState;
      *context = state;
      Request request;
      request.method = method != nullptr ? method : "";
      request.path = url != nullptr ? url : "";
      MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &request.headers);
      MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectQuery, &request.query);
      const std::string length = request.Header("Content-Length");
      // Eighteen digits fit in 64 bits, so stoull cannot overflow and throw. Anything longer, or
      // with a character that is no digit, leaves hasContentLength unset.
      if (!length.empty() && length.size() <= 18 &&
          length.find_first_not_of("0123456789") == std::string::npos) {
        request.hasContentLength = true;
        request.contentLength = std::stoull(length);
      }
      request.chunked =
          Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos;
      bool refused = false;
      {
        // Held only to copy from the record and update it. The handler runs after it is released
        // and may therefore call counts or Stop, which lock the same mutex.
        std::lock_guard<std::mutex> lock(server.mutex_);
        if (record != nullptr) {
          request.client = record->client;
          refused = record->refused;
          record->state = Server::Connection::kBusy;
          record->since = Clock::now();
          // The body has as long again as the headers had, and its length at the least rate.
          const bool body = request.chunked || request.contentLength > 0;
          // Whole seconds: 2,500,000 bytes at a least rate of 1,000,000 a second give 2 and so
          // 2000 ms, on top of requestTime. The lower bound of 1 prevents a division by zero.
          const auto forBody = std::chrono::milliseconds(
              1000 * static_cast<std::int64_t>(request.contentLength /
                                               static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                   1, server.limits_.minBodyRate))));
          // Without a body nothing more is due from the client, and the handler may take as long
          // as it needs.
          record->deadline = body ? record->since + server.limits_.requestTime + forBody : kNever;
        }
      }
      Response response;
      if (refused) {
        std::lock_guard<std::mutex> lock(server.mutex_);
        ++server.counts_.refused;
        response.status = 503;
        response.Set("Retry-After", "5");
        response.Set("Connection", "close");
        response.Content("{\"error\":\"mpman serve has all the connections it takes (" +
                             std::to_string(server.limits_.connections) + ", " +
                             std::to_string(server.limits_.perClient) +
                             " from one address) busy; close a page, or try again shortly\"}",
                         "application/json; charset=utf-8");
        state->finished = true;
        return static_cast<MHD_Result>(server.Answer(connection, record, response));
      }
      // If an exchange comes back, this response is dropped and the answer is the one that Finish
      // fills in.
      state->exchange = server.handler_(request, response);
      if (!state->exchange) {
        state->finished = true;
        return static_cast<MHD_Result>(server.Answer(connection, record, response));
      }
      return MHD_YES;
    }
    // Setting the size to 0 afterwards tells the library that the whole piece was taken; it would
    // offer the rest again otherwise.
    if (*uploadSize > 0) {
      // A body that the exchange wants no more of ends the connection: an answer cannot be
      // queued while a body comes, and reading the rest would serve nobody.
      if (state->stopped || !state->exchange->Body(upload, *uploadSize)) {
        // finished stays false, so OnCompleted will call the exchange's Abandoned.
        state->stopped = true;
        return MHD_NO;
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    // The answer is already queued, so the closing call has nothing left to do.
    if (state->finished) return MHD_YES;
    {
      // The body is complete. From here the time is the server's own, and Watch must not cut the
      // connection while Finish works.
      std::lock_guard<std::mutex> lock(server.mutex_);
      if (record != nullptr) record->deadline = kNever;
    }
    Response response;
    state->exchange->Finish(response);
    state->finished = true;
    return static_cast<MHD_Result>(server.Answer(connection, record, response));
  }

  static void OnCompleted(void* self, MHD_Connection* connection, void** context,
                          MHD_RequestTerminationCode) {
    auto& server = *static_cast<Server*>(self);
    auto* state = static_cast<RequestState*>(*context);
    if (state != nullptr) {
      // An exchange whose request ended before Finish, by a lost connection, a cut or a refused
      // body, learns it here. One that had Finish is not told again, even if its answer could not
      // be delivered.
      if (state->exchange && !state->finished) state->exchange->Abandoned();
      delete state;
      *context = nullptr;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* record =
        info != nullptr ? static_cast<Server::Connection*>(info->socket_context) : nullptr;
    std::lock_guard<std::mutex> lock(server.mutex_);
    if (record != nullptr) {
      // The next request has its own time from now.
      record->state = Server::Connection::kWaiting;
      record->since = Clock::now();
      // A kept-alive connection that sends no further request within this time is cut by Watch.
      record->deadline = record->since + server.limits_.requestTime;
    }
  }
};

Server::Server(Limits limits, Handler handler) : limits_(limits), handler_(std::move(handler)) {}

Server::~Server() {
  // Stop only signals, so Run must have returned before the server is destroyed: its threads use
  // these members.
  Stop();
  // Run gives the socket to the daemon and sets this to -1, so this closes one that was bound but
  // never run.
  if (listenFd_ >= 0) close(listenFd_);
}

bool Server::Bind(const std::string& address, int port, std::string* problem) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // Expects an IPv6 address without brackets; inet_pton takes none. A length left at 0 marks text
  // that is no address.
  const bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1)
      length = 0;
    else
      length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton resolves no names, so this one is translated by hand.
    const std::string numeric = Lower(address) == "localhost" ? "127.0.0.1" : address;
    if (inet_pton(AF_INET, numeric.c_str(), &in4->sin_addr) != 1)
      length = 0;
    else
      length = sizeof *in4;
  }
  const std::string shown = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  if (length == 0) {
    *problem = "cannot listen on " + shown + ": that is no IP address";
    return false;
  }
  // SOCK_CLOEXEC keeps programs started from this process from inheriting the socket and holding
  // the port.
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // SO_REUSEADDR allows a restart on the same port while old connections are still in TIME_WAIT.
  // IPV6_V6ONLY makes "::" take IPv6 alone, in line with HostsFor, which lists only addresses of
  // that family for it.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (v6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
      bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 128) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    if (fd >= 0) close(fd);
    *problem = "cannot listen on " + shown + ": " +
               (error == EADDRINUSE      ? "the port is taken by another program"
                : error == EACCES        ? "this user may not listen on a port below 1024"
                : error == EADDRNOTAVAIL ? "no interface of this machine has that address"
                                         : std::strerror(error));
    return false;
  }
  socklen_t size = sizeof storage;
  // Port 0 lets the system choose, and only the bound socket knows which port it got.
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  listenFd_ = fd;
  return true;
}

// Sends one of three forms, tried in this order: a stream, an open file, or the text in body.
// Stream and file are handed over: the library releases them with the response, and the failure
// branches do so here.
int Server::Answer(MHD_Connection* connection, Connection* record, Response& response) {
  MHD_Response* answer = nullptr;
  if (response.stream) {
    auto* stream =
        new StreamState{std::move(response.stream), std::move(response.streamEnded), {}, 0};
    answer =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, ReadStream, stream, FreeStream);
    if (answer == nullptr) {
      FreeStream(stream);
      return MHD_NO;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the connection out of Watch's reach, since a stream may stay open for as long as its
    // source goes on.
    if (record != nullptr) record->state = Connection::kStreaming;
  } else if (response.fd >= 0) {
    answer = MHD_create_response_from_fd(static_cast<std::size_t>(response.size), response.fd);
    if (answer == nullptr) {
      close(response.fd);
      return MHD_NO;
    }
  } else {
    // Copied because the caller's Response is gone before the library has finished sending.
    answer = MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                             MHD_RESPMEM_MUST_COPY);
    if (answer == nullptr) return MHD_NO;
  }
  for (const auto& [name, value] : response.headers) {
    MHD_add_response_header(answer, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
  // Gives up only this function's reference; a queued response lives until it is sent. If queueing
  // failed, this was the last one, and the stream or file is released now.
  MHD_destroy_response(answer);
  return queued;
}

// The caller holds mutex_. An empty client means a connection of any client may go.
bool Server::ShedOldest(const std::string& client, const Connection* keep) {
  Connection* oldest = nullptr;
  for (Connection* connection : connections_) {
    // keep is the connection that has just come in. It is waiting too, and without this test it
    // could be chosen itself when no other one waits.
    if (connection == keep || connection->cut || connection->state != Connection::kWaiting) {
      continue;
    }
    if (!client.empty() && connection->client != client) continue;
    if (oldest == nullptr || connection->since < oldest->since) oldest = connection;
  }
  if (oldest == nullptr) return false;
  // Its thread sees the end of the stream and closes it; the record goes then.
  shutdown(oldest->fd, SHUT_RDWR);
  // Keeps Watch and a later ShedOldest from shutting the same connection down and counting it
  // twice.
  oldest->cut = true;
  ++counts_.shed;
  return true;
}

// Runs in its own thread and looks about every 100 ms, so a connection may outlive its deadline by
// about that much. It only shuts the socket down; closing is left to the connection's thread,
// which still uses the descriptor.
void Server::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    for (Connection* connection : connections_) {
      if (connection->cut || connection->state == Connection::kStreaming) continue;
      if (now > connection->deadline) {
        shutdown(connection->fd, SHUT_RDWR);
        connection->cut = true;
        ++counts_.timedOut;
      }
    }
    // Releases the mutex while it waits, and Stop ends the wait early.
    wake_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

bool Server::Run(std::string* problem) {
  if (listenFd_ < 0) {
    *problem = "the server has no address to listen on";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop came before Run, which counts as a normal end.
    if (stopping_) return true;
  }
  // The library's limit lies kOverflow above the server's own, so connections over the cap still
  // reach OnConnection and can be answered. The port argument is 0 because the socket from Bind is
  // used instead.
  daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
          MHD_USE_ERROR_LOG,
      0, nullptr, nullptr, &Callbacks::OnRequest, this, MHD_OPTION_LISTEN_SOCKET, listenFd_,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.connections + kOverflow),
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
      static_cast<MHD_NotifyConnectionCallback>(&Callbacks::OnConnection), this,
      MHD_OPTION_NOTIFY_COMPLETED,
      static_cast<MHD_RequestCompletedCallback>(&Callbacks::OnCompleted), this,
      MHD_OPTION_THREAD_STACK_SIZE, static_cast<std::size_t>(2 * 1024 * 1024),
      MHD_OPTION_EXTERNAL_LOGGER, static_cast<MHD_LogCallback>(&Quiet), nullptr, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *problem = "cannot start the HTTP server";
    return false;
  }
  std::thread watcher([this] { Watch(); });
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Tests the flag before it waits, so a Stop that came while the daemon was starting is not
    // missed.
    wake_.wait(lock, [this] { return stopping_; });
  }
  watcher.join();
  // Waits for every connection's thread; the handlers end theirs once they are told to stop.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  listenFd_ = -1;  // closed with the daemon
  return true;
}

// Returns without waiting for Run to end. It locks a mutex and so must not be called from a signal
// handler. The flag is not reset, and a later Run returns at once.
void Server::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
}

Counts Server::counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  // shed, timedOut and refused are running totals; the numbers of connections are counted afresh
  // in this copy, without those already cut. Streams count as busy.
  Counts counts = counts_;
  counts.open = 0;
  for (const Connection* connection : connections_) {
    if (connection->cut) continue;
    ++counts.open;
    if (connection->state == Connection::kWaiting)
      ++counts.waiting;
    else
      ++counts.busy;
  }
  return counts;
}

}  // namespace mpman::web::httpd
