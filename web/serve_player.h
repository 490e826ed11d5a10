// What `mpman serve` asks of the player, in the page's terms: each call is one job on the
// player, run to its end on the calling thread, with the rows numbered as mpman ls numbers
// them (from 1) and every failure in the words mpman prints after "mpman: ".
//
// The server speaks only to this interface; web/serve_session_player.cpp implements it on the
// core's player session (one session per job, as one mpman command is one session), and the
// tests of the server's own rules put a scripted player behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mpman::web {

struct ServeResult {
  enum Outcome { kDone, kFailed, kCancelled } outcome = kDone;
  // One line for the user: what was done, why it failed, or what a cancel left.
  std::string message;
  // The request itself was wrong (a row not on the player, a name the player cannot take),
  // as opposed to the player failing: the page's fault, answered with 4xx.
  bool refused = false;
  // A row no longer holds the file the page showed in it (the player was changed from
  // elsewhere since the page read it): nothing was done, and the page must read again.
  bool changed = false;

  bool done() const { return outcome == kDone; }
  static ServeResult Done(std::string message) { return {kDone, std::move(message)}; }
  static ServeResult Failed(std::string message) { return {kFailed, std::move(message)}; }
  static ServeResult Refused(std::string message) { return {kFailed, std::move(message), true}; }
  static ServeResult Changed(std::string message) {
    return {kFailed, std::move(message), true, true};
  }
  static ServeResult Cancelled(std::string message) { return {kCancelled, std::move(message)}; }
};

// A row the page acts on, with the file it showed there: the job goes ahead only when the
// row, read afresh from the player, still holds a file of that name and size, so that an
// outside change between the page's read and the job never makes it act on another file.
struct ServeRow {
  int row = 0;       // from 1, as mpman ls numbers the rows
  std::string name;  // as the listing gave it (UTF-8)
  std::int64_t size = 0;
};

// What a running job tells the server, and how it learns of a cancel.
class ServeFeedback {
 public:
  virtual ~ServeFeedback() = default;
  // A file begins: index from 0 of count, its name and size.
  virtual void File(int index, int count, const std::string& name, std::int64_t bytes) = 0;
  // Share of the current file (or of the format, the scan) done, 0 to 1.
  virtual void Fraction(double done) = 0;
  // Read by the job before each block (the adapter hands it on as the session's cancel).
  virtual bool Cancelled() = 0;
};

// A file of an upload: where its bytes are on this PC, and the name it gets on the player.
struct ServeUpload {
  std::string path;
  std::string name;
};

class ServePlayer {
 public:
  virtual ~ServePlayer() = default;

  // The player's directory as the page shows it (see ListingJson in the adapter): the
  // figures, the room that really fits, and the rows. Every call below that reaches the
  // player refreshes it; Directory reads it anew.
  virtual ServeResult Directory() = 0;
  virtual nlohmann::json Listing() = 0;

  // The pre-flight of an upload, as mpman put runs it: fits, and the one line (or, when a
  // file cannot be stored, one line per file) that mpman put would print. Writes nothing.
  virtual ServeResult CheckUpload(const std::vector<ServeUpload>& files, bool* fits,
                                  std::vector<std::string>* words) = 0;
  virtual ServeResult Upload(const std::vector<ServeUpload>& files, ServeFeedback& feedback) = 0;

  // Copies row into the PC file path (removed again on failure or cancel); name: the name
  // it is stored under, for the browser's download. A row whose name is empty is taken
  // without comparing it to what a page showed.
  virtual ServeResult Download(const ServeRow& row, const std::string& path, std::string* name,
                               ServeFeedback& feedback) = 0;
  // Each refuses the whole job (ServeResult::Changed) when a row no longer holds what the
  // page showed in it.
  virtual ServeResult Delete(const std::vector<ServeRow>& rows) = 0;
  virtual ServeResult Reorder(const std::vector<ServeRow>& rows) = 0;
  virtual ServeResult Rename(const ServeRow& row, const std::string& name) = 0;
  virtual ServeResult Format(ServeFeedback& feedback) = 0;

  // {"sound": bool, "total": n, "findings": [{"kind", "text"}...]}, from the directory and
  // every listed block's own record (as mpman check: one sector of each, its progress told).
  virtual ServeResult Check(nlohmann::json* report, ServeFeedback& feedback) = 0;
  // The SVG of mpman map --svg.
  virtual ServeResult MapSvg(std::string* svg) = 0;
  // The deleted files that can be recovered, numbered from 1: [{"number", "name",
  // "name_trusted", "type", "complete", "bytes", "blocks"}...]. The scan is kept for
  // CopyRecovered until the directory changes.
  virtual ServeResult Recoverable(nlohmann::json* files, ServeFeedback& feedback) = 0;
  virtual ServeResult CopyRecovered(int number, const std::string& path, std::string* name,
                                    ServeFeedback& feedback) = 0;
};

}  // namespace mpman::web
