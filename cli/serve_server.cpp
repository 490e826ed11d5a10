/*
 * Serves the browser page and its JSON interface, and runs the work on the player as jobs. Each
 * request passes Guard before it is routed; a handler then checks its input, begins a job through
 * jobs_, calls player_, ends the job and answers. Progress and results also reach open pages
 * through the event stream, which reads from jobs_. An upload differs in that its job outlives the
 * request that reserved it, so several threads watch upload_ under uploadMutex_ and end it when it
 * is abandoned. Bind has to succeed before Url or Run is called, and Stop makes Run return.
 */
#include "cli/serve_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "cli/serve_http.h"
#include "cli/serve_page.h"

namespace mpman::cli {
namespace {

using namespace serve;

// A list of rows: a JSON array of whole numbers. False with the response set.
bool Rows(const nlohmann::json& body, httplib::Response& response, std::vector<int>* rows) {
  // False can leave the earlier numbers of the list in rows, so callers drop it then.
  const auto found = body.find("rows");
  if (found == body.end() || !found->is_array() || found->empty() || found->size() > 64) {
    Refuse(response, 400, "\"rows\" must list the rows (1 to 64), as the table numbers them");
    return false;
  }
  for (const nlohmann::json& row : *found) {
    // The value is compared as 64 bits before it is narrowed to int: 4294967297 is refused, not
    // taken for row 1.
    if (!row.is_number_integer() || row.get<std::int64_t>() < 1 || row.get<std::int64_t>() > 64) {
      Refuse(response, 400, "a row is a number from 1 to 64, as the table numbers them");
      return false;
    }
    // Order and duplicates are kept as sent.
    rows->push_back(row.get<int>());
  }
  return true;
}

// Content-Disposition for a file called name: a plain ASCII fallback and the UTF-8 name.
std::string AttachmentHeader(const std::string& name) {
  // Works on bytes, not characters. Quotes, backslashes and control characters become underscores
  // in the fallback, since they could end the quoted string or the header. "é.mp3" gives "__.mp3"
  // and "%C3%A9.mp3".
  std::string ascii;
  std::string encoded;
  for (unsigned char c : name) {
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the NUL. c is unsigned, so 0xC3 prints as C3; a
      // signed char would be widened to FFFFFFC3.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

// The guard starts with the token but no hosts; Bind replaces it once the port is known.
ServeServer::ServeServer(ServePlayer& player, std::string folder, std::string token)
    : player_(player),
      folder_(std::move(folder)),
      guard_(std::move(token), {}),
      server_(std::make_unique<httplib::Server>()) {
  // Every open page holds one connection for its events; the rest serve the requests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  // A kept-alive connection holds its thread while idle, so a short timeout hands the thread back
  // to the pool.
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(10);
  Routes();
}

ServeServer::~ServeServer() = default;

bool ServeServer::Bind(const std::string& address, int port, std::string* problem) {
  // Cleared so that an older error is not reported as the reason; if it is still 0 after a
  // failure, the text falls back to "the system refused it".
  errno = 0;
  // With port 0 the system picks a free port and the call returns it. Both ways of binding give -1
  // on failure.
  int bound = port == 0 ? server_->bind_to_any_port(address)
                        : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    const int error = errno;
    std::string why = error == EADDRINUSE      ? "the port is taken by another program"
                      : error == EACCES        ? "this user may not listen on a port below 1024"
                      : error == EADDRNOTAVAIL ? "no interface of this machine has that address"
                      : error != 0             ? std::strerror(error)
                                               : "the system refused it";
    // An IPv6 address gets brackets to set its colons apart from the port: ::1 with port 8080
    // shows as [::1]:8080.
    const std::string shown =
        address.find(':') != std::string::npos ? "[" + address + "]" : address;
    *problem = "cannot listen on " + shown + ":" + std::to_string(port) + ": " + why;
    return false;
  }
  address_ = address;
  port_ = bound;
  // The accepted hosts depend on the port, which for port 0 is known only now. The token is
  // carried over.
  guard_ = RequestGuard(guard_.token(), HostsFor(address, bound));
  return true;
}

// Needs a successful Bind: before it the list of hosts is empty and front has nothing to give.
std::string ServeServer::Url() const {
  return "http://" + guard_.hosts().front() + "/?token=" + guard_.token();
}

// Blocks until the server stops listening.
void ServeServer::Run() {
  // The first directory read takes the same path as a job from a page. The empty request gives it
  // an empty owner, and the answer is thrown away.
  httplib::Request none;
  httplib::Response ignored;
  RunJob("read", none, ignored,
         [this](JobFeedback&, nlohmann::json&) { return player_.Directory(); });
  // An upload whose files stop coming ends within its bound even when no page is open.
  std::atomic<bool> listening{true};
  std::thread ticker([this, &listening] {
    while (listening && !stopped_) {
      DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  // Stop may have been called during the first read; then there is nothing to listen for.
  if (!stopped_) server_->listen_after_bind();
  // Ends the ticker also when listening stopped without Stop. The join has to come before this
  // function returns, because the ticker holds a reference to the local flag; it takes up to about
  // 250 ms.
  listening = false;
  ticker.join();
}

void ServeServer::Stop() {
  // Only the first call does the work. A later one returns at once, perhaps before the first has
  // finished.
  if (stopped_.exchange(true)) return;
  jobs_.Stop();
  // An upload still waiting for its files has nobody to end it.
  DropWaitingUpload(true, "mpman serve stopped; nothing was stored");
  jobs_.WaitIdle();
  // Comes last, so that the server still runs while the jobs finish. It makes listen_after_bind in
  // Run return.
  server_->stop();
}

// False means that the response is already complete, as a refusal or a redirect, and no route may
// run.
bool ServeServer::Guard(const httplib::Request& request, httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  RequestFacts facts;
  facts.host = request.get_header_value("Host");
  facts.origin = request.get_header_value("Origin");
  facts.cookie = request.get_header_value("Cookie");
  facts.queryToken = request.get_param_value("token");
  facts.fetchSite = request.get_header_value("Sec-Fetch-Site");
  GuardVerdict verdict = guard_.Check(facts);
  if (!verdict.allowed) {
    // The connection goes too: a refused request's body is never read.
    response.set_header("Connection", "close");
    Refuse(response, verdict.status, verdict.reason);
    return false;
  }
  // Only the page itself is redirected. A request to another path with the token in its query goes
  // on to its route, since a redirect would hand it the page instead of its answer.
  if (verdict.fromQuery && request.method == "GET" && request.path == "/") {
    // From now on the cookie carries the token, and the address bar and history lose it.
    response.set_header("Set-Cookie", guard_.CookieHeader());
    response.set_redirect("/", 303);
    return false;
  }
  return true;
}

// Ends a reserved upload that is not receiving a file, when always is set, its job was cancelled
// or no bytes came for longer than kUploadIdle. The ticker, the event streams, BeginJob, the
// cancel route and Stop all call it; the mutex lets one of them end the upload, and the others
// then find upload_ empty. The mutex is not recursive, so a caller must not hold it.
void ServeServer::DropWaitingUpload(bool always, const std::string& message) {
  std::lock_guard<std::mutex> lock(uploadMutex_);
  if (!upload_ || upload_->receiving) return;
  // With always set the outcome is "cancelled" and message is used; an upload that merely ran out
  // of time ends as "failed" with the text below.
  const bool cancelled = always || jobs_.CancelRequested(upload_->job);
  if (!cancelled && std::chrono::steady_clock::now() - upload_->lastActivity <= kUploadIdle) {
    return;
  }
  // The files go before the job's end is reported, so "nothing was stored" is said after the
  // cleanup. The reset comes last because End still needs the job's id.
  upload_->RemoveFiles();
  jobs_.End(upload_->job, cancelled ? "cancelled" : "failed",
            cancelled ? message
                      : "the upload was given up: no file's bytes came for " +
                            std::to_string(kUploadIdle.count()) + " seconds; nothing was stored");
  upload_.reset();
}

// After true the caller owes an EndJob with this id; after false the 409 is already in the
// response.
bool ServeServer::BeginJob(const std::string& kind, const httplib::Request& request,
                           httplib::Response& response, std::uint64_t* id) {
  // An abandoned upload still has its job open. Ending it here spares the new job from waiting for
  // the ticker's next round.
  DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
  std::string refusal;
  if (jobs_.Begin(kind, Owner(request), id, &refusal)) return true;
  Refuse(response, 409, refusal);
  return false;
}

// The directory is reported as changed after failed and cancelled jobs too, as they may have got
// partway.
void ServeServer::EndJob(std::uint64_t id, const ServeResult& result) {
  jobs_.End(id, OutcomeName(result.outcome), result.message);
  jobs_.DirectoryChanged();
}

// A cancelled job answers 200 with its text under "message". A failure has its text under "error",
// with 400 when the request was refused and 500 otherwise.
void ServeServer::AnswerResult(httplib::Response& response, const ServeResult& result,
                               nlohmann::json body) {
  body["outcome"] = OutcomeName(result.outcome);
  body[result.outcome == ServeResult::kFailed ? "error" : "message"] = result.message;
  Answer(response, result.outcome != ServeResult::kFailed ? 200 : result.refused ? 400 : 500, body);
}

// Runs work on the request's own thread, so the answer comes only when the job has ended. work may
// add members to body, which are sent on failure too; AnswerResult adds the outcome and the text.
// Because work is done before this returns, callers can capture their locals by reference.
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

// Holds one pool thread for as long as the page listens.
void ServeServer::Events(const httplib::Request& request, httplib::Response& response) {
  const std::string client = request.get_param_value("client");
  jobs_.StreamOpened(client);
  // httplib calls the provider again for each piece, after this function has returned, so the
  // position in the events lives on the heap. The first Wait starts from 0.
  auto seen = std::make_shared<std::uint64_t>(0);
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, seen](std::size_t, httplib::DataSink& sink) {
        // done closes the chunked stream in an orderly way; true says that this is no error.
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
        // A failed write gives false, which ends the stream and leads to the StreamClosed below,
        // the counterpart of StreamOpened above.
        return sink.write(text.data(), text.size());
      },
      [this, client](bool) { jobs_.StreamClosed(client); });
}

// A file of the player, or a recovered one, to the browser: into the folder first, then out of
// it, removed once sent.
void ServeServer::SendFile(const httplib::Request& request, httplib::Response& response,
                           const std::string& kind, int number) {
  // Both kinds share one counter, so two requests for the same row get different paths: download-6
  // may be followed by recover-file-7. A request that BeginJob refuses uses up a number too.
  const std::string path = folder_ + "/" + kind + "-" + std::to_string(++fileCounter_);
  std::uint64_t id = 0;
  if (!BeginJob(kind, request, response, &id)) return;
  JobFeedback feedback(jobs_, id);
  std::string name;
  ServeResult result = kind == "download" ? player_.Download(number, path, &name, feedback)
                                          : player_.CopyRecovered(number, path, &name, feedback);
  // The job ends before the browser gets a byte. The rest needs only the copy in the folder, so a
  // slow browser does not keep the player's job open.
  EndJob(id, result);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::FILE* in = result.done() && !error ? std::fopen(path.c_str(), "rb") : nullptr;
  // Also reached when the copy failed or was cancelled, and remove then clears whatever part of it
  // exists. Such a result keeps its own outcome; only a copy that was done but cannot be opened is
  // turned into a failure.
  if (in == nullptr) {
    std::remove(path.c_str());
    if (result.done()) result = ServeResult::Failed("cannot read back " + path);
    AnswerResult(response, result, nlohmann::json::object());
    return;
  }
  // The provider and the callback after it share this pointer. When httplib lets go of both,
  // whether the file was sent whole or the browser left midway, the deleter closes the file and
  // then removes it.
  auto file = std::shared_ptr<std::FILE>(in, [path](std::FILE* f) {
    std::fclose(f);
    std::remove(path.c_str());
  });
  response.status = 200;
  response.set_header("Content-Disposition", AttachmentHeader(name));
  response.set_content_provider(
      static_cast<std::size_t>(size), "application/octet-stream",
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // One call sends at most 64 kB, and httplib calls again with a later offset until size is
        // reached: 100000 bytes go as 65536 and then 34464.
        char buffer[64 * 1024];
        if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
        const std::size_t got =
            std::fread(buffer, 1, length < sizeof buffer ? length : sizeof buffer, file.get());
        // Nothing read before the end means that the file is shorter than announced. False then
        // breaks off the transfer; true without a write would have httplib ask for the same offset
        // again.
        return got > 0 && sink.write(buffer, got);
      },
      [file](bool) {});
}

void ServeServer::Routes() {
  httplib::Server& server = *server_;
  // Handled sends the response as Guard left it, without looking for a route.
  server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        return Guard(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                        : httplib::Server::HandlerResponse::Handled;
      });
  // httplib calls this for any error status, including those that Refuse has set. A body already
  // there is kept, so only httplib's own errors, such as 404 for an unknown path, get their text
  // here.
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

  // The page's own files; nothing else is served from outside /api/.
  for (const ServePageFile* file = ServePageFiles(); file->path != nullptr; ++file) {
    // The handler keeps only the pointer, so the table has to outlive the server. An entry with a
    // null path ends it.
    server.Get(file->path, [file](const httplib::Request&, httplib::Response& response) {
      // Scripts and styles load only from this server and inline ones are blocked, so new page
      // code belongs in the files of this table.
      response.set_header("Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; style-src 'self'; img-src "
                          "'self' blob: data:; connect-src 'self'; form-action 'none'; "
                          "frame-ancestors 'none'; base-uri 'none'");
      response.set_content(reinterpret_cast<const char*>(file->bytes), file->size, file->type);
    });
  }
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
    // Asked before the drop: dropping a waiting upload ends its job, and a Cancel after that could
    // find nothing to cancel and wrongly lead to the 409.
    bool cancelled = jobs_.Cancel(0);
    DropWaitingUpload(true, "the upload was cancelled; nothing was stored");
    if (!cancelled) {
      Refuse(response, 409, "no job is running");
      return;
    }
    Answer(response, 200, {{"message", "cancelling"}});
  });

  server.Post("/api/preflight", [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
    TakeUploadList(request, reader, response, false);
  });
  server.Post("/api/upload", [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
    TakeUploadList(request, reader, response, true);
  });

  server.Put(
      R"(/api/upload/(\d{1,9})/(\d{1,3}))",
      [this](const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader) { ReceiveFile(request, response, reader); });

  // One to three digits cannot make std::stoi throw. The range of rows is not tested here, so 999
  // reaches player_.Download.
  server.Get(R"(/api/download/(\d{1,3}))",
             [this](const httplib::Request& request, httplib::Response& response) {
               SendFile(request, response, "download", std::stoi(request.matches[1].str()));
             });
  server.Get(R"(/api/recover/(\d{1,5}))",
             [this](const httplib::Request& request, httplib::Response& response) {
               SendFile(request, response, "recover-file", std::stoi(request.matches[1].str()));
             });

  server.Post("/api/delete", [this](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
    nlohmann::json body;
    std::vector<int> rows;
    // Rows runs only on a body that ReadJson accepted, and whichever of the two fails has set the
    // response.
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
    // Both iterators are compared with end first, since the tests after that dereference them.
    if (row == body.end() || name == body.end() || !row->is_number_integer() ||
        !name->is_string() || row->get<std::int64_t>() < 1 || row->get<std::int64_t>() > 64) {
      Refuse(response, 400, "a rename needs the \"row\" (1 to 64) and the new \"name\"");
      return;
    }
    const std::string newName = name->get<std::string>();
    // Checked before RunJob, so a bad name is answered without starting a job.
    const std::string problem = PageNameProblem(newName);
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
    // Only the JSON value true goes on; a missing member, false, 1 or "true" is refused before a
    // job begins.
    if (erase == body.end() || !erase->is_boolean() || !erase->get<bool>()) {
      Refuse(response, 400,
             "initialization erases every file on the player; send {\"erase\": true} to go ahead");
      return;
    }
    RunJob("init", request, response,
           [&](JobFeedback& feedback, nlohmann::json&) { return player_.Format(feedback); });
  });

  server.Get("/api/check", [this](const httplib::Request& request, httplib::Response& response) {
    RunJob("check", request, response, [&](JobFeedback& feedback, nlohmann::json& body) {
      nlohmann::json report;
      ServeResult result = player_.Check(&report, feedback);
      // Added on failure as well; the report is null when Check has not filled it.
      body["report"] = report;
      return result;
    });
  });
  server.Get("/api/map", [this](const httplib::Request& request, httplib::Response& response) {
    std::uint64_t id = 0;
    // RunJob does not fit, since success is answered with the picture itself. Only a failure or a
    // cancel gets the JSON form.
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
      // Starts as an empty array rather than null, so that finding nothing still gives the page a
      // list.
      nlohmann::json files = nlohmann::json::array();
      ServeResult result = player_.Recoverable(&files, feedback);
      body["files"] = files;
      return result;
    });
  });
}

}  // namespace mpman::cli
