// The upload of mpman serve: the list announced and checked, then each file's bytes into the
// server's folder, then the files to the player.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "web/serve_http.h"
#include "web/serve_server.h"

namespace mpman::web {

using namespace serve;

// The pre-flight and the reservation of an upload share the reading of the list.
void ServeServer::TakeUploadList(const httpd::Request& request, const nlohmann::json& body,
                                 httpd::Response& response, bool reserve) {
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
    const std::string problem = PageNameProblem(name->get<std::string>());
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
}

// A file's bytes, from the request's body into the server's folder; after the last file of
// the upload, the transfer to the player.
class ServeServer::FileExchange final : public httpd::Exchange {
 public:
  FileExchange(ServeServer& server, std::shared_ptr<Upload> upload, std::size_t index,
               std::FILE* out)
      : server_(server), upload_(std::move(upload)), index_(index), out_(out) {}
  ~FileExchange() override {
    if (out_ != nullptr) std::fclose(out_);
  }
  FileExchange(const FileExchange&) = delete;
  FileExchange& operator=(const FileExchange&) = delete;

  bool Body(const char* data, std::size_t length) override {
    const std::int64_t size = upload_->sizes[index_];
    if (got_ + static_cast<std::int64_t>(length) > size ||
        server_.jobs_.CancelRequested(upload_->job)) {
      return false;
    }
    if (std::fwrite(data, 1, length, out_) != length) {
      written_ = false;
      return false;
    }
    got_ += static_cast<std::int64_t>(length);
    server_.jobs_.Fraction(upload_->job, static_cast<double>(got_) / static_cast<double>(size));
    return true;
  }

  void Finish(httpd::Response& response) override { End(&response); }
  // The page closed mid-file, a cancel, a body cut off: the whole list goes.
  void Abandoned() override { End(nullptr); }

 private:
  void End(httpd::Response* response) {
    ServeServer& server = server_;
    const std::uint64_t job = upload_->job;
    const ServeUpload& file = upload_->files[index_];
    const std::int64_t size = upload_->sizes[index_];
    if (out_ != nullptr && std::fclose(out_) != 0) written_ = false;
    out_ = nullptr;
    {
      std::lock_guard<std::mutex> lock(server.uploadMutex_);
      upload_->receiving = false;
      upload_->lastActivity = std::chrono::steady_clock::now();
      if (response == nullptr || !written_ || got_ != size || server.jobs_.CancelRequested(job)) {
        const bool cancelled =
            server.jobs_.CancelRequested(job) || (response == nullptr && written_);
        upload_->RemoveFiles();
        if (server.upload_ == upload_) server.upload_.reset();
        // A body that ended early although it came whole (chunked, against its length) is
        // the request's fault; only a file that could not be written here is the server's.
        const ServeResult result =
            cancelled  ? ServeResult::Cancelled("the upload was cancelled; nothing was stored")
            : written_ ? ServeResult::Refused(
                             file.name + ": the request sent " + std::to_string(got_) + " of the " +
                             std::to_string(size) + " bytes it announced; nothing was stored")
                       : ServeResult::Failed("cannot keep " + file.name + " in " + server.folder_ +
                                             "; nothing was stored");
        server.EndJob(job, result);
        if (response != nullptr) server.AnswerResult(*response, result, nlohmann::json::object());
        return;
      }
      upload_->received[index_] = true;
      if (++upload_->receivedCount < upload_->files.size()) {
        Answer(*response, 200, {{"received", index_}});
        return;
      }
      server.upload_.reset();
    }
    // Every byte is here: now the player, outside the lock, so that Cancel and the event
    // streams go on.
    server.jobs_.Phase(job, "transferring");
    JobFeedback feedback(server.jobs_, job);
    ServeResult result = server.player_.Upload(upload_->files, feedback);
    upload_->RemoveFiles();
    server.EndJob(job, result);
    server.AnswerResult(*response, result, nlohmann::json::object());
  }

  ServeServer& server_;
  std::shared_ptr<Upload> upload_;
  std::size_t index_;
  std::FILE* out_;
  std::int64_t got_ = 0;
  bool written_ = true;
};

std::unique_ptr<httpd::Exchange> ServeServer::ReceiveFile(const httpd::Request& request,
                                                          httpd::Response& response,
                                                          std::uint64_t job, std::size_t index) {
  std::shared_ptr<Upload> upload;
  {
    std::lock_guard<std::mutex> lock(uploadMutex_);
    if (!upload_ || upload_->job != job) {
      Refuse(response, 404, "there is no upload " + std::to_string(job) + " waiting for files");
      return nullptr;
    }
    if (index >= upload_->files.size() || upload_->received[index] || upload_->receiving) {
      Refuse(response, 409,
             "file " + std::to_string(index) + " of this upload is not the one awaited");
      return nullptr;
    }
    // A file's bytes as they are; the types a form of another site can send are refused.
    const std::string type = MediaType(request.Header("Content-Type"));
    int status = 0;
    std::string why;
    if (!type.empty() && type != "application/octet-stream") {
      status = 415;
      why = upload_->files[index].name + ": a file's bytes go as application/octet-stream, not " +
            type;
    }
    // Only the announced size was checked against the player: nothing else is read.
    const std::string length = request.Header("Content-Length");
    const std::string expected = std::to_string(upload_->sizes[index]);
    if (status == 0 && length != expected) {
      status = length.empty() ? 411 : 413;
      why = upload_->files[index].name + ": the upload announced " + expected +
            " bytes; send exactly those";
    }
    // With both, the body's own framing would decide its length, not the one checked.
    if (status == 0 && request.chunked && length != expected) status = 411;
    std::FILE* out = status == 0 ? std::fopen(upload_->files[index].path.c_str(), "wb") : nullptr;
    if (status == 0 && out == nullptr) {
      status = 500;
      why = "cannot keep " + upload_->files[index].name + " in " + folder_;
    }
    if (status != 0) {
      // The upload cannot go on without this file: it ends now, and every page hears it.
      upload_->RemoveFiles();
      jobs_.End(upload_->job, "failed", why + "; nothing was stored");
      upload_.reset();
      response.Set("Connection", "close");
      Refuse(response, status, why + "; nothing was stored");
      return nullptr;
    }
    upload_->receiving = true;
    upload = upload_;
    jobs_.BeginFile(job, static_cast<int>(index), static_cast<int>(upload->files.size()),
                    upload->files[index].name, upload->sizes[index]);
    return std::make_unique<FileExchange>(*this, upload, index, out);
  }
}

}  // namespace mpman::web
