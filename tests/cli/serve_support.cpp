/*
 * Gives tests a live mpman serve in two ways: as a child process, whose printed address yields the
 * port and token, or as a ServeServer run by a thread of the test itself. Both hand out HTTP
 * clients that send the token as a cookie; the in-process rig also takes raw text over a plain
 * socket. The rig must be bound before its thread starts, and its constructor waits until no job
 * is running. The event reader collects parsed events in its own thread and shares them with the
 * test under a mutex.
 */
#include "tests/cli/serve_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace mpman::cli::test {

// The caller owns the descriptor and has to close it; on failure it is closed here.
int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

std::vector<std::string> ServeArguments(const std::string& image,
                                        const std::vector<std::string>& extra) {
  std::vector<std::string> args = extra;
  // The extra options come first because they belong before the command. Listening on port 0 lets
  // the system pick a free port, which is then read from the output.
  args.insert(args.end(), {"--port", "sim:" + image, "serve", "--listen", "127.0.0.1:0"});
  return args;
}

}  // namespace

// An early return leaves port_ at 0 and token_ empty, which is how ok() reports a failed start.
ServedProgram::ServedProgram(const std::string& folder, const std::string& image, int openFiles,
                             const std::vector<std::string>& extra)
    : child_({folder, {}, "", openFiles}, ServeArguments(image, extra)) {
  if (!child_.WaitForOutput(" (Ctrl-C stops)")) return;
  const std::string& line = child_.output();
  const std::string lead = "http://127.0.0.1:";
  const std::size_t at = line.find(lead);
  const std::size_t token = line.find("?token=", at);
  if (at == std::string::npos || token == std::string::npos) return;
  // stoi stops at the first character that is no digit, so the rest of the address does no harm.
  // The 7 below is the length of "?token=".
  port_ = std::stoi(line.substr(at + lead.size()));
  token_ = line.substr(token + 7, 32);
}

std::unique_ptr<httplib::Client> ServedProgram::Client() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_default_headers({{"Cookie", "mpman_token=" + token_}});
  client->set_read_timeout(30);
  return client;
}

std::size_t ServedProgram::OpenHandles() const {
  // Files only: the sockets of connections the server is still closing come and go with the
  // machine's load, while a leaked handle on the image stays.
  const std::filesystem::path fds = "/proc/" + std::to_string(child_.pid()) + "/fd";
  std::size_t files = 0;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    // A descriptor may be closed between the listing and this read; it is then not counted.
    if (error) continue;
    if (target.rfind("socket:", 0) == 0 || target.rfind("pipe:", 0) == 0 ||
        target.rfind("anon_inode:", 0) == 0) {
      continue;
    }
    ++files;
  }
  return files;
}

Outcome ServedProgram::Stop() {
  child_.Signal(SIGINT);
  return child_.Finish();
}

// Bind comes before the thread so that port() is settled when the first client is made. If it
// fails, no thread is started, which the destructor allows for.
ServerRig::ServerRig(web::ServePlayer& player, web::httpd::Limits limits)
    : server_(std::make_unique<web::ServeServer>(player, folder_.path(), kTestToken, limits)) {
  std::string problem;
  if (!server_->Bind("127.0.0.1", 0, &problem)) {
    ADD_FAILURE() << problem;
    return;
  }
  thread_ = std::thread([this] {
    std::string failure;
    if (!server_->Run(&failure)) ADD_FAILURE() << failure;
  });
  // Until the first read of the directory has ended, every job would be refused.
  auto client = Client();
  // Up to 500 tries with pauses of 10 ms, so about 5 s beside the time of the requests.
  for (int i = 0; i < 500; ++i) {
    httplib::Result state = client->Get("/api/state");
    if (state && state->status == 200 && !Body(state)["job"]["running"].get<bool>()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the server did not come up";
}

// Stop has to come before the join, since the thread ends only when Run returns.
ServerRig::~ServerRig() {
  server_->Stop();
  if (thread_.joinable()) thread_.join();
}

// The names come in no particular order, so sort them before comparing several.
std::vector<std::string> ServerRig::FolderContents() const {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder_.path())) {
    names.push_back(item.path().filename().string());
  }
  return names;
}

httplib::Headers ServerRig::Cookie() const {
  return {{"Cookie", std::string("mpman_token=") + kTestToken}};
}

std::unique_ptr<httplib::Client> ServerRig::Client() const {
  auto client = Bare();
  client->set_default_headers(Cookie());
  return client;
}

std::unique_ptr<httplib::Client> ServerRig::Bare() const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port());
  client->set_read_timeout(30);
  return client;
}

std::string ServerRig::Raw(const std::string& text, int timeoutMs, bool endWrites) const {
  int fd = Connect(port());
  if (fd < 0) return "(no connection)";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection the
    // server has closed into an error instead of a SIGPIPE that would end the test program. An
    // answer may still be waiting then, so reading goes on.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (endWrites) shutdown(fd, SHUT_WR);
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // The short poll lets the deadline be checked while the server is silent.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

nlohmann::json Body(const httplib::Result& result) {
  if (!result) return nullptr;
  // With exceptions off, text that is no JSON parses to a discarded value, which becomes null
  // below.
  nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
  return body.is_discarded() ? nlohmann::json() : body;
}

Reply Keep(const httplib::Result& result) {
  Reply reply;
  if (!result) return reply;
  reply.status = result->status;
  reply.body = result->body;
  reply.json = Body(result);
  return reply;
}

EventReader::EventReader(const ServerRig& rig, const std::string& client) {
  fd_ = Connect(rig.port());
  const std::string request = "GET /api/events?client=" + client +
                              " HTTP/1.1\r\nHost: " + rig.host() +
                              "\r\nCookie: mpman_token=" + kTestToken + "\r\n\r\n";
  send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  thread_ = std::thread([this] {
    std::string pending;
    while (!closed_) {
      pollfd p{fd_, POLLIN, 0};
      // Waking every 50 ms lets the loop notice Close on a quiet stream.
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended_ = true;
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      // Chunked framing aside, each event is one "data: {...}" line.
      std::size_t at;
      // One read may hold several events or part of one; an unfinished event stays in pending for
      // the next read. For "data: {}" and its blank line, at is 0 and end is 8: the 2 characters
      // from 6 are parsed and 10 erased, along with any framing before them.
      while ((at = pending.find("data: ")) != std::string::npos) {
        std::size_t end = pending.find("\n\n", at);
        if (end == std::string::npos) break;
        nlohmann::json event =
            nlohmann::json::parse(pending.substr(at + 6, end - at - 6), nullptr, false);
        pending.erase(0, end + 2);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!event.is_discarded()) events_.push_back(event);
      }
    }
  });
}

EventReader::~EventReader() {
  Close();
}

// Returns a copy, so the caller can walk it while the thread goes on adding.
std::vector<nlohmann::json> EventReader::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// The exchange lets only the first call through, so the destructor after an explicit Close does
// nothing. The join precedes close because the thread still polls fd_, whose number could
// otherwise be reused under it.
void EventReader::Close() {
  if (closed_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

}  // namespace mpman::cli::test
