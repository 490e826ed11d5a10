#include "cli/serve_server.h"

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/serve_page.h"

namespace mpman::cli {
namespace {

constexpr std::size_t kMaxRequestBody = 64 * 1024;
// The player's directory has 64 entries: no list can be longer.
constexpr std::size_t kMaxUploadFiles = 64;
// No player holds more; larger sizes are refused without creating anything.
constexpr std::int64_t kMaxUploadSize = std::int64_t{1} << 32;
// An upload reserved and then left without a byte for this long is given up.
constexpr std::chrono::seconds kUploadIdle{30};
constexpr std::chrono::milliseconds kHeartbeat{1000};

std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Answer(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(Dump(body), "application/json; charset=utf-8");
}

void Refuse(httplib::Response& response, int status, const std::string& why) {
  Answer(response, status, {{"error", why}});
}

// The body of a small request, as JSON. False, with the response set, when it is too long,
// cannot be read or is no JSON object.
bool ReadJson(const httplib::Request& request, const httplib::ContentReader& reader,
              httplib::Response& response, nlohmann::json* body) {
  const std::string length = request.get_header_value("Content-Length");
  if (!length.empty() &&
      (length.size() > 6 || length.find_first_not_of("0123456789") != std::string::npos ||
       std::stoul(length) > kMaxRequestBody)) {
    Refuse(response, 413, "the request is larger than the 64 kB a request may have");
    return false;
  }
  std::string text;
  bool tooLong = false;
  bool read = reader([&](const char* data, std::size_t size) {
    if (text.size() + size > kMaxRequestBody) {
      tooLong = true;
      return false;
    }
    text.append(data, size);
    return true;
  });
  if (tooLong) {
    Refuse(response, 413, "the request is larger than the 64 kB a request may have");
    return false;
  }
  if (!read) {
    Refuse(response, 400, "the request was cut short");
    return false;
  }
  *body = nlohmann::json::parse(text, nullptr, false);
  if (!body->is_object()) {
    Refuse(response, 400, "the request is no JSON object");
    return false;
  }
  return true;
}

// A list of rows: a JSON array of whole numbers. False with the response set.
bool Rows(const nlohmann::json& body, httplib::Response& response, std::vector<int>* rows) {
  const auto found = body.find("rows");
  if (found == body.end() || !found->is_array() || found->empty() || found->size() > 64) {
    Refuse(response, 400, "\"rows\" must list the rows (1 to 64), as the table numbers them");
    return false;
  }
  for (const nlohmann::json& row : *found) {
    if (!row.is_number_integer() || row.get<std::int64_t>() < 1 || row.get<std::int64_t>() > 64) {
      Refuse(response, 400, "a row is a number from 1 to 64, as the table numbers them");
      return false;
    }
    rows->push_back(row.get<int>());
  }
  return true;
}

// Why a name from the page cannot even be a file name in a folder (the checks of put follow).
std::string NameProblem(const std::string& name) {
  if (name.empty()) return "a file without a name cannot be stored";
  if (name == "." || name == "..") return "'" + name + "' is no file name";
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return "the name '" + name + "' holds a folder; only a file's own name can be stored";
  }
  return {};
}

// Content-Disposition for a file called name: a plain ASCII fallback and the UTF-8 name.
std::string AttachmentHeader(const std::string& name) {
  std::string ascii;
  std::string encoded;
  for (unsigned char c : name) {
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

const char* OutcomeName(ServeResult::Outcome outcome) {
  switch (outcome) {
    case ServeResult::kDone:
      return "done";
    case ServeResult::kCancelled:
      return "cancelled";
    case ServeResult::kFailed:
      break;
  }
  return "failed";
}

std::string Owner(const httplib::Request& request) {
  return request.get_header_value("X-Mpman-Client");
}

}  // namespace

// The server's side of a job's progress.
class ServeServer::JobFeedback final : public ServeFeedback {
 public:
  JobFeedback(JobBoard& jobs, std::uint64_t id) : jobs_(jobs), id_(id) {}
  void File(int index, int count, const std::string& name, std::int64_t bytes) override {
    jobs_.BeginFile(id_, index, count, name, bytes);
  }
  void Fraction(double done) override { jobs_.Fraction(id_, done); }
  bool Cancelled() override { return jobs_.CancelRequested(id_); }

 private:
  JobBoard& jobs_;
  std::uint64_t id_;
};

// An upload between its reservation and the transfer to the player.
struct ServeServer::Upload {
  std::uint64_t job = 0;
  std::vector<ServeUpload> files;
  std::vector<std::int64_t> sizes;
  std::vector<bool> received;
  std::size_t receivedCount = 0;
  bool receiving = false;  // a file's body is being read
  std::chrono::steady_clock::time_point lastActivity;

  void RemoveFiles() const {
    for (const ServeUpload& file : files) std::remove(file.path.c_str());
  }
};

ServeServer::ServeServer(ServePlayer& player, std::string folder, std::string token)
    : player_(player),
      folder_(std::move(folder)),
      guard_(std::move(token), {}),
      server_(std::make_unique<httplib::Server>()) {
  // Every open page holds one connection for its events; the rest serve the requests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(10);
  Routes();
}

ServeServer::~ServeServer() = default;

bool ServeServer::Bind(const std::string& address, int port, std::string* problem) {
  int bound = port == 0 ? server_->bind_to_any_port(address)
                        : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    *problem = "cannot listen on " + address + ":" + std::to_string(port) +
               (port == 0 ? "" : ": the port is taken or not allowed");
    return false;
  }
  address_ = address;
  port_ = bound;
  guard_ = RequestGuard(guard_.token(), HostsFor(address, bound));
  return true;
}

std::string ServeServer::Url() const {
  return "http://" + guard_.hosts().front() + "/?token=" + guard_.token();
}

void ServeServer::Run() {
  httplib::Request none;
  httplib::Response ignored;
  RunJob("read", none, ignored,
         [this](JobFeedback&, nlohmann::json&) { return player_.Directory(); });
  if (!stopped_) server_->listen_after_bind();
}

void ServeServer::Stop() {
  if (stopped_.exchange(true)) return;
  jobs_.Stop();
  // An upload still waiting for its files has nobody to end it.
  DropWaitingUpload(true, "mpman serve stopped; nothing was stored");
  jobs_.WaitIdle();
  server_->stop();
}

bool ServeServer::Guard(const httplib::Request& request, httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  RequestFacts facts;
  facts.host = request.get_header_value("Host");
  facts.origin = request.get_header_value("Origin");
  facts.cookie = request.get_header_value("Cookie");
  facts.queryToken = request.get_param_value("token");
  GuardVerdict verdict = guard_.Check(facts);
  if (!verdict.allowed) {
    // The connection goes too: a refused request's body is never read.
    response.set_header("Connection", "close");
    Refuse(response, verdict.status, verdict.reason);
    return false;
  }
  if (verdict.fromQuery && request.method == "GET" && request.path == "/") {
    // From now on the cookie carries the token, and the address bar and history lose it.
    response.set_header("Set-Cookie", guard_.CookieHeader());
    response.set_redirect("/", 303);
    return false;
  }
  return true;
}

void ServeServer::DropWaitingUpload(bool always, const std::string& message) {
  std::lock_guard<std::mutex> lock(uploadMutex_);
  if (!upload_ || upload_->receiving) return;
  if (!always && !jobs_.CancelRequested(upload_->job) &&
      std::chrono::steady_clock::now() - upload_->lastActivity <= kUploadIdle) {
    return;
  }
  upload_->RemoveFiles();
  jobs_.End(upload_->job, "cancelled", message);
  upload_.reset();
}

bool ServeServer::BeginJob(const std::string& kind, const httplib::Request& request,
                           httplib::Response& response, std::uint64_t* id) {
  DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
  std::string refusal;
  if (jobs_.Begin(kind, Owner(request), id, &refusal)) return true;
  Refuse(response, 409, refusal);
  return false;
}

void ServeServer::EndJob(std::uint64_t id, const ServeResult& result) {
  jobs_.End(id, OutcomeName(result.outcome), result.message);
  jobs_.DirectoryChanged();
}

void ServeServer::AnswerResult(httplib::Response& response, const ServeResult& result,
                               nlohmann::json body) {
  body["outcome"] = OutcomeName(result.outcome);
  body[result.outcome == ServeResult::kFailed ? "error" : "message"] = result.message;
  Answer(response, result.outcome != ServeResult::kFailed ? 200 : result.refused ? 400 : 500, body);
}

template <typename Work>
void ServeServer::RunJob(const std::string& kind, const httplib::Request& request,
                         httplib::Response& response, Work work) {
  std::uint64_t id = 0;
  if (!BeginJob(kind, request, response, &id)) return;
  JobFeedback feedback(jobs_, id);
  nlohmann::json body = nlohmann::json::object();
  ServeResult result = work(feedback, body);
  EndJob(id, result);
  AnswerResult(response, result, body);
}

void ServeServer::State(httplib::Response& response) {
  nlohmann::json state = jobs_.Snapshot();
  state["listing"] = player_.Listing();
  Answer(response, 200, state);
}

void ServeServer::Events(const httplib::Request& request, httplib::Response& response) {
  const std::string client = request.get_param_value("client");
  jobs_.StreamOpened(client);
  auto seen = std::make_shared<std::uint64_t>(0);
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, seen](std::size_t, httplib::DataSink& sink) {
        if (stopped_) {
          sink.done();
          return true;
        }
        nlohmann::json event;
        *seen = jobs_.Wait(*seen, kHeartbeat, &event);
        // A heartbeat is what finds out that the page has gone.
        std::string text =
            event.is_null() ? std::string(": -\n\n") : "data: " + Dump(event) + "\n\n";
        // An upload reserved but left without its files by a page that vanished.
        DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
        return sink.write(text.data(), text.size());
      },
      [this, client](bool) { jobs_.StreamClosed(client); });
}

void ServeServer::Routes() {
  httplib::Server& server = *server_;
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        return Guard(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                        : httplib::Server::HandlerResponse::Handled;
      });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.body.empty()) {
      Refuse(response, response.status,
             response.status == 404
                 ? "there is no " + request.path + " here"
                 : "the request was refused (HTTP " + std::to_string(response.status) + ")");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        Refuse(response, 500, "the request could not be handled");
      });

  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'unsafe-inline'; style-src "
                        "'unsafe-inline'; img-src 'self' blob: data:; connect-src 'self'; "
                        "form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
    response.set_content(ServePage(), "text/html; charset=utf-8");
  });
  server.Get("/api/state",
             [this](const httplib::Request&, httplib::Response& response) { State(response); });
  server.Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
    Events(request, response);
  });

  server.Post("/api/refresh", [this](const httplib::Request& request, httplib::Response& response) {
    RunJob("read", request, response,
           [this](JobFeedback&, nlohmann::json&) { return player_.Directory(); });
  });

  server.Post("/api/cancel", [this](const httplib::Request&, httplib::Response& response) {
    bool cancelled = jobs_.Cancel(0);
    DropWaitingUpload(true, "the upload was cancelled; nothing was stored");
    if (!cancelled) {
      Refuse(response, 409, "no job is running");
      return;
    }
    Answer(response, 200, {{"message", "cancelling"}});
  });

  // The pre-flight and the reservation of an upload share the reading of the list.
  auto uploadList = [this](const httplib::Request& request, const httplib::ContentReader& reader,
                           httplib::Response& response, bool reserve) {
    nlohmann::json body;
    if (!ReadJson(request, reader, response, &body)) return;
    const auto list = body.find("files");
    if (list == body.end() || !list->is_array() || list->empty()) {
      Refuse(response, 400, "\"files\" must list the files, each with its name and size");
      return;
    }
    if (list->size() > kMaxUploadFiles) {
      Refuse(response, 413,
             "the player holds at most 64 files; " + std::to_string(list->size()) +
                 " were chosen; nothing was stored");
      return;
    }
    std::vector<std::string> names;
    std::vector<std::int64_t> sizes;
    for (const nlohmann::json& file : *list) {
      const auto name = file.is_object() ? file.find("name") : file.end();
      const auto size = file.is_object() ? file.find("size") : file.end();
      if (name == file.end() || size == file.end() || !name->is_string() ||
          !size->is_number_integer() || size->get<std::int64_t>() < 0) {
        Refuse(response, 400, "each file needs a \"name\" and a \"size\" in bytes");
        return;
      }
      const std::string problem = NameProblem(name->get<std::string>());
      if (!problem.empty()) {
        Refuse(response, 400, problem + "; nothing was stored");
        return;
      }
      if (size->get<std::int64_t>() >= kMaxUploadSize) {
        Refuse(response, 413,
               name->get<std::string>() + " is larger than any player holds; nothing was stored");
        return;
      }
      names.push_back(name->get<std::string>());
      sizes.push_back(size->get<std::int64_t>());
    }

    std::uint64_t id = 0;
    if (!BeginJob(reserve ? "upload" : "preflight", request, response, &id)) return;
    // Files of the announced sizes, holes only, so that the pre-flight measures them as put
    // measures PC files; an upload then writes the bytes into them.
    auto upload = std::make_shared<Upload>();
    upload->job = id;
    upload->sizes = sizes;
    upload->received.assign(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string path = folder_ + "/upload-" + std::to_string(id) + "-" + std::to_string(i);
      upload->files.push_back({path, names[i]});
      std::error_code error;
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file != nullptr) std::fclose(file);
      std::filesystem::resize_file(path, static_cast<std::uintmax_t>(sizes[i]), error);
      if (file == nullptr || error) {
        upload->RemoveFiles();
        jobs_.End(id, "failed", "cannot make room for the upload in " + folder_);
        Refuse(response, 500, "cannot make room for the upload in " + folder_);
        return;
      }
    }
    bool fits = false;
    std::vector<std::string> words;
    ServeResult checked = player_.CheckUpload(upload->files, &fits, &words);
    if (!checked.done() || !fits || !reserve) {
      upload->RemoveFiles();
      std::string message = checked.done() ? "" : checked.message;
      for (const std::string& line : words) message += (message.empty() ? "" : "\n") + line;
      jobs_.End(id, checked.done() ? "done" : "failed", message);
      jobs_.DirectoryChanged();
      if (!checked.done()) {
        Refuse(response, 500, message);
      } else {
        Answer(response, fits || reserve ? (fits ? 200 : 413) : 200,
               {{"fits", fits}, {"words", words}, {reserve ? "error" : "message", message}});
      }
      return;
    }
    jobs_.Phase(id, "receiving");
    jobs_.DirectoryChanged();
    upload->lastActivity = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> lock(uploadMutex_);
      upload_ = upload;
    }
    Answer(response, 200, {{"job", id}, {"fits", true}, {"words", words}});
  };
  server.Post("/api/preflight",
              [uploadList](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
                uploadList(request, reader, response, false);
              });
  server.Post("/api/upload",
              [uploadList](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
                uploadList(request, reader, response, true);
              });

  server.Put(R"(/api/upload/(\d{1,9})/(\d{1,3}))", [this](const httplib::Request& request,
                                                          httplib::Response& response,
                                                          const httplib::ContentReader& reader) {
    const std::uint64_t job = std::stoull(request.matches[1].str());
    const std::size_t index = std::stoul(request.matches[2].str());
    std::shared_ptr<Upload> upload;
    {
      std::lock_guard<std::mutex> lock(uploadMutex_);
      if (!upload_ || upload_->job != job) {
        Refuse(response, 404, "there is no upload " + std::to_string(job) + " waiting for files");
        return;
      }
      if (index >= upload_->files.size() || upload_->received[index] || upload_->receiving) {
        Refuse(response, 409,
               "file " + std::to_string(index) + " of this upload is not the one awaited");
        return;
      }
      // Only the announced size was checked against the player: nothing else is read.
      const std::string length = request.get_header_value("Content-Length");
      const std::string expected = std::to_string(upload_->sizes[index]);
      if (length != expected) {
        response.set_header("Connection", "close");
        Refuse(response, length.empty() ? 411 : 413,
               upload_->files[index].name + ": the upload announced " + expected +
                   " bytes; send exactly those");
        return;
      }
      upload_->receiving = true;
      upload = upload_;
    }
    const ServeUpload& file = upload->files[index];
    const std::int64_t size = upload->sizes[index];
    jobs_.BeginFile(job, static_cast<int>(index), static_cast<int>(upload->files.size()), file.name,
                    size);
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    std::int64_t got = 0;
    bool written = out != nullptr;
    bool read =
        written && reader([&](const char* data, std::size_t length) {
          if (got + static_cast<std::int64_t>(length) > size || jobs_.CancelRequested(job)) {
            return false;
          }
          if (std::fwrite(data, 1, length, out) != length) {
            written = false;
            return false;
          }
          got += static_cast<std::int64_t>(length);
          jobs_.Fraction(job, static_cast<double>(got) / static_cast<double>(size));
          return true;
        });
    if (out != nullptr && std::fclose(out) != 0) written = false;

    {
      std::lock_guard<std::mutex> lock(uploadMutex_);
      upload->receiving = false;
      upload->lastActivity = std::chrono::steady_clock::now();
      if (!read || !written || got != size || jobs_.CancelRequested(job)) {
        // A page closed mid-file, a cancel, a short body: the whole list goes.
        const bool cancelled = jobs_.CancelRequested(job) || (!read && written);
        upload->RemoveFiles();
        upload_.reset();
        const ServeResult result =
            cancelled ? ServeResult::Cancelled("the upload was cancelled; nothing was stored")
                      : ServeResult::Failed("cannot keep " + file.name + " in " + folder_ +
                                            "; nothing was stored");
        EndJob(job, result);
        AnswerResult(response, result, nlohmann::json::object());
        return;
      }
      upload->received[index] = true;
      if (++upload->receivedCount < upload->files.size()) {
        Answer(response, 200, {{"received", index}});
        return;
      }
      upload_.reset();
    }
    // Every byte is here: now the player, outside the lock, so that Cancel and the
    // event streams go on.
    jobs_.Phase(job, "transferring");
    JobFeedback feedback(jobs_, job);
    ServeResult result = player_.Upload(upload->files, feedback);
    upload->RemoveFiles();
    EndJob(job, result);
    AnswerResult(response, result, nlohmann::json::object());
  });

  // A file of the player, or a recovered one, to the browser: into the folder first, then
  // out of it, removed once sent.
  auto sendFile = [this](const httplib::Request& request, httplib::Response& response,
                         const std::string& kind, int number) {
    const std::string path = folder_ + "/" + kind + "-" + std::to_string(++fileCounter_);
    std::uint64_t id = 0;
    if (!BeginJob(kind, request, response, &id)) return;
    JobFeedback feedback(jobs_, id);
    std::string name;
    ServeResult result = kind == "download" ? player_.Download(number, path, &name, feedback)
                                            : player_.CopyRecovered(number, path, &name, feedback);
    EndJob(id, result);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::FILE* in = result.done() && !error ? std::fopen(path.c_str(), "rb") : nullptr;
    if (in == nullptr) {
      std::remove(path.c_str());
      if (result.done()) result = ServeResult::Failed("cannot read back " + path);
      AnswerResult(response, result, nlohmann::json::object());
      return;
    }
    auto file = std::shared_ptr<std::FILE>(in, [path](std::FILE* f) {
      std::fclose(f);
      std::remove(path.c_str());
    });
    response.status = 200;
    response.set_header("Content-Disposition", AttachmentHeader(name));
    response.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
          const std::size_t got =
              std::fread(buffer, 1, length < sizeof buffer ? length : sizeof buffer, file.get());
          return got > 0 && sink.write(buffer, got);
        },
        [file](bool) {});
  };
  server.Get(R"(/api/download/(\d{1,3}))",
             [sendFile](const httplib::Request& request, httplib::Response& response) {
               sendFile(request, response, "download", std::stoi(request.matches[1].str()));
             });
  server.Get(R"(/api/recover/(\d{1,5}))",
             [sendFile](const httplib::Request& request, httplib::Response& response) {
               sendFile(request, response, "recover-file", std::stoi(request.matches[1].str()));
             });

  server.Post("/api/delete", [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
    nlohmann::json body;
    std::vector<int> rows;
    if (!ReadJson(request, reader, response, &body) || !Rows(body, response, &rows)) return;
    RunJob("delete", request, response,
           [&](JobFeedback&, nlohmann::json&) { return player_.Delete(rows); });
  });
  server.Post("/api/order", [this](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& reader) {
    nlohmann::json body;
    std::vector<int> rows;
    if (!ReadJson(request, reader, response, &body) || !Rows(body, response, &rows)) return;
    RunJob("order", request, response,
           [&](JobFeedback&, nlohmann::json&) { return player_.Reorder(rows); });
  });
  server.Post("/api/rename", [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
    nlohmann::json body;
    if (!ReadJson(request, reader, response, &body)) return;
    const auto row = body.find("row");
    const auto name = body.find("name");
    if (row == body.end() || name == body.end() || !row->is_number_integer() ||
        !name->is_string() || row->get<std::int64_t>() < 1 || row->get<std::int64_t>() > 64) {
      Refuse(response, 400, "a rename needs the \"row\" (1 to 64) and the new \"name\"");
      return;
    }
    const std::string newName = name->get<std::string>();
    const std::string problem = NameProblem(newName);
    if (!problem.empty()) {
      Refuse(response, 400, problem + "; nothing was changed");
      return;
    }
    RunJob("rename", request, response,
           [&](JobFeedback&, nlohmann::json&) { return player_.Rename(row->get<int>(), newName); });
  });
  server.Post("/api/init", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
    nlohmann::json body;
    if (!ReadJson(request, reader, response, &body)) return;
    const auto erase = body.find("erase");
    if (erase == body.end() || !erase->is_boolean() || !erase->get<bool>()) {
      Refuse(response, 400,
             "initialization erases every file on the player; send {\"erase\": true} to go ahead");
      return;
    }
    RunJob("init", request, response,
           [&](JobFeedback& feedback, nlohmann::json&) { return player_.Format(feedback); });
  });

  server.Get("/api/check", [this](const httplib::Request& request, httplib::Response& response) {
    RunJob("check", request, response, [&](JobFeedback&, nlohmann::json& body) {
      nlohmann::json report;
      ServeResult result = player_.Check(&report);
      body["report"] = report;
      return result;
    });
  });
  server.Get("/api/map", [this](const httplib::Request& request, httplib::Response& response) {
    std::uint64_t id = 0;
    if (!BeginJob("map", request, response, &id)) return;
    std::string svg;
    ServeResult result = player_.MapSvg(&svg);
    EndJob(id, result);
    if (!result.done()) {
      AnswerResult(response, result, nlohmann::json::object());
      return;
    }
    response.status = 200;
    response.set_content(svg, "image/svg+xml");
  });
  server.Get("/api/recover", [this](const httplib::Request& request, httplib::Response& response) {
    RunJob("recover", request, response, [&](JobFeedback& feedback, nlohmann::json& body) {
      nlohmann::json files = nlohmann::json::array();
      ServeResult result = player_.Recoverable(&files, feedback);
      body["files"] = files;
      return result;
    });
  });
}

}  // namespace mpman::cli
