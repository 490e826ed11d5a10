// The HTTP side of `mpman serve`: the page, the API behind it and the event stream, on the
// bounded server of web/serve_httpd.h, over a ServePlayer.
//
//   GET  /                    the page (with ?token=: sets the cookie, then back to /)
//   GET  /page.css, /page.js  the page's style and script
//   GET  /api/state           the directory as last read, and the job
//   GET  /api/events?client=  server-sent events: every change of the job or the directory
//   POST /api/refresh         reads the directory again
//   POST /api/preflight       {"files": [{"name", "size"}]}: would they fit, in put's words
//   POST /api/upload          the same list: reserves the job, answers {"job": id}
//   PUT  /api/upload/ID/N     file N's bytes; after the last the files go to the player
//   GET  /api/download/ROW    the file in that row, as an attachment (?name=&size=: the file
//                             the page showed there)
//   POST /api/delete          {"rows": [ROW..]}, each ROW {"row", "name", "size"} as shown
//   POST /api/order           {"rows": [ROW..]}: these first, in that order
//   POST /api/rename          {"row": ROW, "name": the new name}
//   POST /api/init            {"erase": true}
//   GET  /api/check           the findings
//   GET  /api/map             the memory map, SVG
//   GET  /api/recover         the recoverable files;  GET /api/recover/N: one of them
//   POST /api/cancel          cancels the job that runs
//
// Every request passes the RequestGuard first (web/serve_guard.h). One job at a time
// (web/serve_jobs.h); a second is answered 409 with the line that names the first. Request
// bodies other than an upload's file are JSON (415 when they are not sent as such), read up
// to 64 kB; a file's body is refused by its Content-Length, before it is read, unless it is
// exactly the size announced and checked. Nothing is written on the PC but in the temporary
// folder given. A job on a row that no longer holds the file the page showed there (the
// player changed since the page read it) is refused whole with 409, nothing changed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/serve_guard.h"
#include "web/serve_httpd.h"
#include "web/serve_jobs.h"
#include "web/serve_player.h"

namespace mpman::web {

class ServeServer {
 public:
  // player is not owned. folder: an existing empty folder of the server's own.
  ServeServer(ServePlayer& player, std::string folder, std::string token,
              httpd::Limits limits = httpd::Limits());
  ~ServeServer();
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  // Binds address:port (port 0: one the system picks). False with problem.
  bool Bind(const std::string& address, int port, std::string* problem);
  int port() const { return http_.port(); }
  // The address to open: http://HOST:PORT/?token=TOKEN
  std::string Url() const;

  // Serves until Stop. Reads the directory first, so that the page has it. False with problem
  // when the server could not start.
  bool Run(std::string* problem);
  // From any thread: cancels the job, waits for it to end, closes the event streams and
  // stops listening.
  void Stop();

  httpd::Counts connections() { return http_.counts(); }
  JobBoard& jobs() { return jobs_; }

 private:
  struct Upload;
  class JobFeedback;
  class FileExchange;

  // The first look at a request, once its headers are in (httpd::Handler).
  std::unique_ptr<httpd::Exchange> Handle(const httpd::Request& request, httpd::Response& response);
  // The routes of a request the guard let through.
  std::unique_ptr<httpd::Exchange> Route(const httpd::Request& request, httpd::Response& response);
  // The routes whose request is a JSON object.
  void JsonRoute(const httpd::Request& request, const nlohmann::json& body,
                 httpd::Response& response);
  // POST /api/preflight (reserve false) and /api/upload.
  void TakeUploadList(const httpd::Request& request, const nlohmann::json& body,
                      httpd::Response& response, bool reserve);
  // PUT /api/upload/ID/N: the exchange that takes the file, or null with the refusal set.
  std::unique_ptr<httpd::Exchange> ReceiveFile(const httpd::Request& request,
                                               httpd::Response& response, std::uint64_t job,
                                               std::size_t index);
  // GET /api/download/ROW and /api/recover/N.
  void SendFile(const httpd::Request& request, httpd::Response& response, const std::string& kind,
                int number);
  bool Guard(const httpd::Request& request, httpd::Response& response);
  void State(httpd::Response& response);
  void Events(const httpd::Request& request, httpd::Response& response);
  // Ends an upload that waits for its files: always, or when it was cancelled or has had no
  // file for kUploadIdle (its page went, or a client never sent them).
  void DropWaitingUpload(bool always, const std::string& message);
  // Reserves the job slot (after dropping an upload left waiting), else answers 409 with the
  // line naming the job that runs.
  bool BeginJob(const std::string& kind, const httpd::Request& request, httpd::Response& response,
                std::uint64_t* id);
  // Ends the job with result and has the pages read the directory again.
  void EndJob(std::uint64_t id, const ServeResult& result);
  // The result as the answer: 200 done or cancelled, 400 refused, 500 failed.
  void AnswerResult(httpd::Response& response, const ServeResult& result, nlohmann::json body);
  // Runs one short job: reserves the slot, runs work, ends it and answers.
  template <typename Work>
  void RunJob(const std::string& kind, const httpd::Request& request, httpd::Response& response,
              Work work);

  ServePlayer& player_;
  std::string folder_;
  RequestGuard guard_;
  JobBoard jobs_;
  httpd::Server http_;
  std::atomic<bool> stopped_{false};
  std::atomic<unsigned> fileCounter_{0};

  std::mutex uploadMutex_;
  std::shared_ptr<Upload> upload_;  // the upload being received, if any
};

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

}  // namespace mpman::web
