/*
 * Turns HTTP requests into jobs on player_ and their results into answers. Handle sets the common
 * headers, lets Guard decide and passes the rest to Route; most jobs then go through RunJob, which
 * reserves the slot in jobs_, runs the work, ends the job and answers. An upload spans several
 * requests, so its state lives in upload_ under uploadMutex_, and DropWaitingUpload gives its slot
 * back when its files stop coming. Bind has to succeed before Url or Run is used, because it gives
 * the guard its hosts. Stop may come from another thread and is what makes Run return.
 */
#include "web/serve_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <system_error>
#include <thread>

#include "web/serve_http.h"
#include "web/serve_page.h"

namespace mpman::web {
namespace {

using namespace serve;

// A row as the page showed it: {"row": 1 to 64, "name", "size"}. False with the response set.
bool ShownRow(const nlohmann::json& item, httpd::Response& response, ServeRow* row) {
  // Anything but an object yields item.end(), so it fails the same test as an object without
  // "row".
  const auto number = item.is_object() ? item.find("row") : item.end();
  // The range is tested in 64 bits before the value is narrowed to int below: 4294967297 is
  // refused here instead of turning into row 1.
  if (number == item.end() || !number->is_number_integer() || number->get<std::int64_t>() < 1 ||
      number->get<std::int64_t>() > 64) {
    Refuse(response, 400, "a row is a number from 1 to 64, as the table numbers them");
    return false;
  }
  const auto name = item.find("name");
  const auto size = item.find("size");
  // A size of 0 passes. 12.0 does not, since a JSON number written with a fraction is no integer
  // to is_number_integer.
  if (name == item.end() || !name->is_string() || size == item.end() ||
      !size->is_number_integer() || size->get<std::int64_t>() < 0) {
    Refuse(response, 400,
           "each row must come with the \"name\" and \"size\" the page showed in it, so that "
           "a player changed since then is not acted on; nothing was changed");
    return false;
  }
  *row = {number->get<int>(), name->get<std::string>(), size->get<std::int64_t>()};
  return true;
}

// A list of rows as the page showed them. False with the response set.
bool Rows(const nlohmann::json& body, httpd::Response& response, std::vector<ServeRow>* rows) {
  const auto found = body.find("rows");
  // An empty list is refused, so no delete or reorder job starts without a row. Repeated rows are
  // let through; the player's side folds them.
  if (found == body.end() || !found->is_array() || found->empty() || found->size() > 64) {
    Refuse(response, 400, "\"rows\" must list the rows (1 to 64), as the table numbers them");
    return false;
  }
  for (const nlohmann::json& item : *found) {
    ServeRow row;
    // The first bad item ends the reading, with the response already set by ShownRow; the caller
    // then drops the rows gathered so far.
    if (!ShownRow(item, response, &row)) return false;
    rows->push_back(std::move(row));
  }
  return true;
}

// Content-Disposition for a file called name: a plain ASCII fallback and the UTF-8 name.
std::string AttachmentHeader(const std::string& name) {
  std::string ascii;
  std::string encoded;
  // The bytes are taken unsigned: as a negative char, 0xC3 would reach snprintf as FFFFFFC3 and be
  // cut to %FF instead of giving %C3.
  for (unsigned char c : name) {
    // A quote or backslash would end or escape the quoted string and a control byte could break
    // the header line, so each becomes an underscore. "Café.mp3" in UTF-8 gives Caf__.mp3 here, as
    // the é is two bytes, and Caf%C3%A9.mp3 in the encoded form.
    ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing null: a space gives %20.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

// The guard starts without hosts, because the port may not be known until Bind, which replaces it.
// The handler captures this, so the object has to stay where it is while http_ lives.
ServeServer::ServeServer(ServePlayer& player, std::string folder, std::string token,
                         httpd::Limits limits)
    : player_(player),
      folder_(std::move(folder)),
      guard_(std::move(token), {}),
      http_(limits, [this](const httpd::Request& request, httpd::Response& response) {
        return Handle(request, response);
      }) {}

ServeServer::~ServeServer() = default;

bool ServeServer::Bind(const std::string& address, int port, std::string* problem) {
  if (!http_.Bind(address, port, problem)) return false;
  // Uses the port really bound, which differs from the argument when that is 0. guard_ is replaced
  // without a lock, so this has to be over before Run lets requests read it.
  guard_ = RequestGuard(guard_.token(), HostsFor(address, http_.port()));
  return true;
}

std::string ServeServer::Url() const {
  // The host list is empty until Bind has succeeded, and front() needs at least one entry.
  return "http://" + guard_.hosts().front() + "/?token=" + guard_.token();
}

// Reads the directory as an ordinary job, then blocks in http_.Run on the calling thread. A failed
// read does not keep the server from starting: its answer goes into a response nobody sends, and
// the page can ask for a refresh.
bool ServeServer::Run(std::string* problem) {
  httpd::Request none;
  httpd::Response ignored;
  RunJob("read", none, ignored,
         [this](JobFeedback&, nlohmann::json&) { return player_.Directory(); });
  // An upload whose files stop coming ends within its bound even when no page is open.
  std::atomic<bool> listening{true};
  // The thread uses the local listening by reference, so it is joined before Run returns. Clearing
  // that flag ends it even when http_.Run failed and stopped_ is still false. The sleep sets how
  // late a cancelled or idle upload is noticed, and how long the join may wait.
  std::thread ticker([this, &listening] {
    while (listening && !stopped_) {
      DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  // When Stop came during the first read, the server is not started at all and Run still returns
  // true.
  const bool served = stopped_ || http_.Run(problem);
  listening = false;
  ticker.join();
  return served;
}

void ServeServer::Stop() {
  // Only the first call does the work; a second one returns at once, perhaps before the first has
  // finished.
  if (stopped_.exchange(true)) return;
  jobs_.Stop();
  // An upload still waiting for its files has nobody to end it.
  DropWaitingUpload(true, "mpman serve stopped; nothing was stored");
  // The HTTP server is stopped only after the last job has ended, so a request whose job was just
  // cancelled keeps its connection while that job winds up.
  jobs_.WaitIdle();
  http_.Stop();
}

// False means that the response is complete, either as a refusal or as the redirect that swaps the
// token for the cookie; Handle then goes no further.
bool ServeServer::Guard(const httpd::Request& request, httpd::Response& response) {
  RequestFacts facts;
  facts.host = request.Header("Host");
  facts.origin = request.Header("Origin");
  facts.cookie = request.Header("Cookie");
  facts.queryToken = request.Query("token");
  facts.fetchSite = request.Header("Sec-Fetch-Site");
  GuardVerdict verdict = guard_.Check(facts);
  if (!verdict.allowed) {
    // The connection goes too: a refused request's body is never read.
    response.Set("Connection", "close");
    Refuse(response, verdict.status, verdict.reason);
    return false;
  }
  // Only the page itself makes this swap. An /api/ request let in by its ?token= is served
  // directly and gets no cookie.
  if (verdict.fromQuery && request.method == "GET" && request.path == "/") {
    // From now on the cookie carries the token, and the address bar and history lose it.
    response.Set("Set-Cookie", guard_.CookieHeader());
    response.Set("Location", "/");
    response.status = 303;
    return false;
  }
  return true;
}

void ServeServer::DropWaitingUpload(bool always, const std::string& message) {
  std::lock_guard<std::mutex> lock(uploadMutex_);
  // An upload whose file is being read at this moment is left alone even when always is true.
  if (!upload_ || upload_->receiving) return;
  const bool cancelled = always || jobs_.CancelRequested(upload_->job);
  // Silence of exactly kUploadIdle is still tolerated. Anything longer ends the upload as failed,
  // while a cancel ends it as cancelled however recent its last file is.
  if (!cancelled && std::chrono::steady_clock::now() - upload_->lastActivity <= kUploadIdle) {
    return;
  }
  // The files go first, because once the job has ended another may take the slot. The lock is held
  // to the end, so a second caller finds upload_ empty and cannot end the same job again.
  upload_->RemoveFiles();
  jobs_.End(upload_->job, cancelled ? "cancelled" : "failed",
            cancelled ? message
                      : "the upload was given up: no file's bytes came for " +
                            std::to_string(kUploadIdle.count()) + " seconds; nothing was stored");
  upload_.reset();
}

// After true the slot stays taken until the job is ended, so every path of the caller has to reach
// EndJob, or later jobs are refused. After false the 409 is already set.
bool ServeServer::BeginJob(const std::string& kind, const httpd::Request& request,
                           httpd::Response& response, std::uint64_t* id) {
  // Removes only a cancelled or idle upload. One still active keeps the slot, and the new job is
  // refused.
  DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
  std::string refusal;
  if (jobs_.Begin(kind, Owner(request), id, &refusal)) return true;
  Refuse(response, 409, refusal);
  return false;
}

void ServeServer::EndJob(std::uint64_t id, const ServeResult& result) {
  // A changed result is recorded as refused whatever its outcome says, since the job stopped
  // before writing anything.
  jobs_.End(id, result.changed ? "refused" : OutcomeName(result.outcome), result.message);
  // Signalled after failures and plain reads too: a read can find another directory than the page
  // shows, and a failed write may have left one.
  jobs_.DirectoryChanged();
}

void ServeServer::AnswerResult(httpd::Response& response, const ServeResult& result,
                               nlohmann::json body) {
  body["outcome"] = result.changed ? "refused" : OutcomeName(result.outcome);
  // The page reads the directory again before its user chooses anew.
  if (result.changed) body["changed"] = true;
  body[result.outcome == ServeResult::kFailed ? "error" : "message"] = result.message;
  // A cancelled job is answered 200, because only kFailed leads to an error status. Among failures
  // changed is tested before refused, so a result with both set gives 409.
  const int status = result.outcome != ServeResult::kFailed ? 200
                     : result.changed                       ? 409
                     : result.refused                       ? 400
                                                            : 500;
  Answer(response, status, body);
}

// work runs on the calling thread, so the request waits for the whole job. It may add keys to
// body, and the ServeResult it returns decides both the job's recorded outcome and the answer.
template <typename Work>
void ServeServer::RunJob(const std::string& kind, const httpd::Request& request,
                         httpd::Response& response, Work work) {
  std::uint64_t id = 0;
  if (!BeginJob(kind, request, response, &id)) return;
  JobFeedback feedback(jobs_, id);
  nlohmann::json body = nlohmann::json::object();
  ServeResult result = work(feedback, body);
  EndJob(id, result);
  AnswerResult(response, result, body);
}

// Takes no job slot and uses only the listing kept from an earlier job, so the page can ask while
// a job runs.
void ServeServer::State(httpd::Response& response) {
  nlohmann::json state = jobs_.Snapshot();
  state["listing"] = player_.Listing();
  Answer(response, 200, state);
}

void ServeServer::Events(const httpd::Request& request, httpd::Response& response) {
  const std::string client = request.Query("client");
  jobs_.StreamOpened(client);
  // Holds the number Wait returned last, which the next Wait gets back. It is shared because the
  // lambda outlives this call and changes the number between its runs.
  auto seen = std::make_shared<std::uint64_t>(0);
  response.Set("Content-Type", "text/event-stream");
  // On the stream's own connection thread: it waits for the next change, or a heartbeat's
  // time, which is what finds out that the page has gone.
  response.stream = [this, seen](std::string* text) {
    if (stopped_) return false;
    // When still null after the wait, ": -" is sent, a comment line in the event-stream format
    // that browsers skip. Any other event becomes one data: message closed by a blank line.
    nlohmann::json event;
    *seen = jobs_.Wait(*seen, kHeartbeat, &event);
    if (stopped_) return false;
    *text = event.is_null() ? std::string(": -\n\n") : "data: " + Dump(event) + "\n\n";
    // An upload reserved but left without its files by a page that vanished.
    DropWaitingUpload(false, "the upload was cancelled; nothing was stored");
    return true;
  };
  // client is captured by value, since the stream ends after this call has returned.
  response.streamEnded = [this, client] { jobs_.StreamClosed(client); };
}

// A file of the player, or a recovered one, to the browser: into the folder first, then out of
// it, its name removed before it is sent (the open file goes when it has been).
void ServeServer::SendFile(const httpd::Request& request, httpd::Response& response,
                           const std::string& kind, int number) {
  // A download names the file the page showed in the row (?name=&size=); without them the
  // row is taken as it stands.
  ServeRow shown{number, request.Query("name"), 0};
  if (kind == "download" && !shown.name.empty()) {
    const std::string size = request.Query("size");
    // Ten digits at most keep stoll from overflowing, and the digits-only test shuts out the sign
    // and leading spaces that stoll would accept.
    if (size.empty() || size.size() > 10 ||
        size.find_first_not_of("0123456789") != std::string::npos) {
      Refuse(response, 400, "a download by name needs the \"size\" the page showed too");
      return;
    }
    shown.size = std::stoll(size);
  }
  // The counter is atomic and shared by both kinds, so requests running side by side get different
  // paths, such as download-1 and recover-file-2.
  const std::string path = folder_ + "/" + kind + "-" + std::to_string(++fileCounter_);
  std::uint64_t id = 0;
  if (!BeginJob(kind, request, response, &id)) return;
  JobFeedback feedback(jobs_, id);
  std::string name;
  ServeResult result = kind == "download" ? player_.Download(shown, path, &name, feedback)
                                          : player_.CopyRecovered(number, path, &name, feedback);
  // The job ends once the copy is in the folder. The slot is thus free while the file is sent, and
  // a slow browser does not hold up the next job.
  EndJob(id, result);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  const int fd = result.done() && !error ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  // Runs after a failure or a cancel as well, so a partial copy does not stay in the folder.
  std::remove(path.c_str());
  if (fd < 0) {
    // The job is already recorded as done; only this request's answer turns into a failure. A
    // result that was not done keeps its own message.
    if (result.done()) result = ServeResult::Failed("cannot read back " + path);
    AnswerResult(response, result, nlohmann::json::object());
    return;
  }
  response.status = 200;
  response.fd = fd;
  response.size = size;
  response.Set("Content-Type", "application/octet-stream");
  response.Set("Content-Disposition", AttachmentHeader(name));
}

std::unique_ptr<httpd::Exchange> ServeServer::Handle(const httpd::Request& request,
                                                     httpd::Response& response) {
  // Set before the guard is asked, so that refusals and redirects carry these headers too.
  response.Set("Cache-Control", "no-store");
  response.Set("X-Content-Type-Options", "nosniff");
  response.Set("Referrer-Policy", "no-referrer");
  if (!Guard(request, response)) return nullptr;
  std::unique_ptr<httpd::Exchange> exchange = Route(request, response);
  // Route marks an unknown path by the status alone. The other tests keep a 404 that already has
  // content from being overwritten.
  if (!exchange && response.body.empty() && response.fd < 0 && !response.stream &&
      response.status == 404) {
    Refuse(response, 404, "there is no " + request.path + " here");
  }
  return exchange;
}

// Returns an exchange when the request's body is still to be read; null means that the response is
// settled without it.
std::unique_ptr<httpd::Exchange> ServeServer::Route(const httpd::Request& request,
                                                    httpd::Response& response) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  std::smatch match;
  if (method == "GET") {
    // The page's own files; nothing else is served from outside /api/.
    if (const ServePageFile* file = FindServePageFile(path)) {
      response.Set("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: "
                   "data:; connect-src 'self'; form-action 'none'; frame-ancestors 'none'; "
                   "base-uri 'none'");
      response.Content(std::string(reinterpret_cast<const char*>(file->bytes), file->size),
                       file->type);
      return nullptr;
    }
    // Three digits keep stoi in range. Rows such as 0 or 999 still match and are refused later,
    // against the directory.
    static const std::regex download(R"(/api/download/(\d{1,3}))");
    static const std::regex recovered(R"(/api/recover/(\d{1,5}))");
    if (path == "/api/state") {
      State(response);
    } else if (path == "/api/events") {
      Events(request, response);
    } else if (std::regex_match(path, match, download)) {
      SendFile(request, response, "download", std::stoi(match[1].str()));
    } else if (std::regex_match(path, match, recovered)) {
      SendFile(request, response, "recover-file", std::stoi(match[1].str()));
    } else if (path == "/api/check") {
      // The captures by reference hold because RunJob calls the lambda before it returns. After a
      // failed check "report" is still in the answer, as null.
      RunJob("check", request, response, [&](JobFeedback& feedback, nlohmann::json& body) {
        nlohmann::json report;
        ServeResult result = player_.Check(&report, feedback);
        body["report"] = report;
        return result;
      });
    } else if (path == "/api/map") {
      // Done by hand instead of through RunJob, because a success is answered with the SVG itself
      // and only a failure with JSON.
      std::uint64_t id = 0;
      if (!BeginJob("map", request, response, &id)) return nullptr;
      std::string svg;
      ServeResult result = player_.MapSvg(&svg);
      EndJob(id, result);
      if (!result.done()) {
        AnswerResult(response, result, nlohmann::json::object());
      } else {
        response.status = 200;
        response.Content(svg, "image/svg+xml");
      }
    } else if (path == "/api/recover") {
      RunJob("recover", request, response, [&](JobFeedback& feedback, nlohmann::json& body) {
        nlohmann::json files = nlohmann::json::array();
        ServeResult result = player_.Recoverable(&files, feedback);
        body["files"] = files;
        return result;
      });
    } else {
      response.status = 404;
    }
    return nullptr;
  }
  if (method == "POST") {
    if (path == "/api/refresh") {
      RunJob("read", request, response,
             [this](JobFeedback&, nlohmann::json&) { return player_.Directory(); });
      return nullptr;
    }
    if (path == "/api/cancel") {
      // Asked before the waiting upload is dropped: dropping ends that job, and Cancel would then
      // have nothing left to cancel.
      const bool cancelled = jobs_.Cancel(0);
      DropWaitingUpload(true, "the upload was cancelled; nothing was stored");
      if (!cancelled) {
        Refuse(response, 409, "no job is running");
      } else {
        Answer(response, 200, {{"message", "cancelling"}});
      }
      return nullptr;
    }
    static const char* const kJsonRoutes[] = {"/api/preflight", "/api/upload", "/api/delete",
                                              "/api/order",     "/api/rename", "/api/init"};
    for (const char* route : kJsonRoutes) {
      if (path != route) continue;
      // Can refuse before the body is read. Otherwise the exchange hands the parsed body to
      // JsonRoute.
      if (!JsonAllowed(request, response)) return nullptr;
      return std::make_unique<JsonExchange>(
          request, [this](const httpd::Request& r, const nlohmann::json& body,
                          httpd::Response& answer) { JsonRoute(r, body, answer); });
    }
  }
  if (method == "PUT") {
    // The digit limits keep both conversions in range; a longer number does not match and ends as
    // a 404.
    static const std::regex file(R"(/api/upload/(\d{1,9})/(\d{1,3}))");
    if (std::regex_match(path, match, file)) {
      return ReceiveFile(request, response, std::stoull(match[1].str()),
                         std::stoul(match[2].str()));
    }
  }
  response.status = 404;
  return nullptr;
}

// Every path in kJsonRoutes needs its own branch here, because whatever is not matched is taken as
// /api/init.
void ServeServer::JsonRoute(const httpd::Request& request, const nlohmann::json& body,
                            httpd::Response& response) {
  const std::string& path = request.path;
  if (path == "/api/preflight" || path == "/api/upload") {
    TakeUploadList(request, body, response, path == "/api/upload");
    return;
  }
  if (path == "/api/delete" || path == "/api/order") {
    std::vector<ServeRow> rows;
    if (!Rows(body, response, &rows)) return;
    const bool remove = path == "/api/delete";
    RunJob(remove ? "delete" : "order", request, response, [&](JobFeedback&, nlohmann::json&) {
      return remove ? player_.Delete(rows) : player_.Reorder(rows);
    });
    return;
  }
  if (path == "/api/rename") {
    const auto row = body.find("row");
    const auto name = body.find("name");
    if (row == body.end() || name == body.end() || !name->is_string()) {
      Refuse(response, 400,
             "a rename needs the \"row\" as the page showed it and the new \"name\"");
      return;
    }
    ServeRow shown;
    if (!ShownRow(*row, response, &shown)) return;
    const std::string newName = name->get<std::string>();
    // The new name is judged before a job begins, so a bad one costs no access to the player.
    // Rename then asks the session about it once more, against the directory.
    const std::string problem = PageNameProblem(newName);
    if (!problem.empty()) {
      Refuse(response, 400, problem + "; nothing was changed");
      return;
    }
    RunJob("rename", request, response,
           [&](JobFeedback&, nlohmann::json&) { return player_.Rename(shown, newName); });
    return;
  }
  // /api/init
  const auto erase = body.find("erase");
  // Only the literal true counts. A missing key, false, 1 or "true" is refused before any job
  // starts.
  if (erase == body.end() || !erase->is_boolean() || !erase->get<bool>()) {
    Refuse(response, 400,
           "initialization erases every file on the player; send {\"erase\": true} to go ahead");
    return;
  }
  RunJob("init", request, response,
         [&](JobFeedback& feedback, nlohmann::json&) { return player_.Format(feedback); });
}

}  // namespace mpman::web
