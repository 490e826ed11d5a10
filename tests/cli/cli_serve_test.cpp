// mpman serve's own rules, with a scripted player behind the server: the door (token,
// cookie, Host, Origin), one job at a time, the limits of what a request may send, cancel,
// a page that closes, progress reaching every page, and the temporary folder. The jobs on a
// real (simulated) player are in mpman_serve_test.cpp.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/cli/serve_support.h"
#include "web/serve_command.h"
#include "web/serve_guard.h"

namespace mpman::cli::test {
namespace {

using namespace std::chrono_literals;

// A player that stores what it is given, and can be told to hold an upload at its first
// block until it is cancelled or let go.
class ScriptedPlayer final : public web::ServePlayer {
 public:
  // Bytes the player claims to have free. CheckUpload compares whole uploads with it and storing
  // does not lower it, so each check in a test starts from the same 100000.
  std::int64_t room = 100000;
  // Flipped by the test while the server's thread is inside Upload, hence atomic.
  std::atomic<bool> hold{false};
  // Tests spin on this before acting, so they know the job is inside the player and not still on
  // its way there. It falls back to false on a cancel only; letting an upload go leaves it true.
  std::atomic<bool> holding{false};
  // Counts calls to Upload, cancelled ones too, so 0 proves that a refused or abandoned upload
  // never reached the player.
  std::atomic<int> uploads{0};
  // Guards stored between jobs and listings. Tests read stored without it, but only after the
  // answer that ends the job has come back.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> stored;  // name, bytes

  web::ServeResult Directory() override { return web::ServeResult::Done("read"); }
  nlohmann::json Listing() override {
    std::lock_guard<std::mutex> lock(mutex);
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Positions count from 1, the same numbering Download expects in its row.
      entries.push_back({{"position", i + 1}, {"name", stored[i].first}});
    }
    return {{"entries", entries}};
  }
  web::ServeResult CheckUpload(const std::vector<web::ServeUpload>& files, bool* fits,
                               std::vector<std::string>* words) override {
    // Sizes are measured from the files at the given paths, not taken from announced numbers, and
    // it is their sum that must fit.
    std::int64_t total = 0;
    for (const web::ServeUpload& file : files)
      total += static_cast<std::int64_t>(ReadFile(file.path).size());
    *fits = total <= room;
    words->assign(1, *fits ? "they fit" : "not enough room");
    // Done even when the files do not fit: the verdict travels in fits and words, and the result
    // says only that the check itself ran.
    return web::ServeResult::Done({});
  }
  // Walks the files in order, reporting each one, and stores them together only after the last. A
  // cancel noticed at the second of three files therefore leaves stored exactly as it was, with no
  // first file in it.
  web::ServeResult Upload(const std::vector<web::ServeUpload>& files,
                          web::ServeFeedback& feedback) override {
    ++uploads;
    for (std::size_t i = 0; i < files.size(); ++i) {
      feedback.File(static_cast<int>(i), static_cast<int>(files.size()), files[i].name, 10);
      // Cancellation is looked at only inside this wait, so an upload that is not held runs to its
      // end. The 5 ms sleep bounds how long a cancel or a release goes unnoticed.
      while (hold) {
        holding = true;
        if (feedback.Cancelled()) {
          holding = false;
          return web::ServeResult::Cancelled("cancelled");
        }
        std::this_thread::sleep_for(5ms);
      }
      feedback.Fraction(1);
    }
    // Locked only now, after the waiting is over, so a held upload does not block Listing or
    // Download on the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    for (const web::ServeUpload& file : files) stored.emplace_back(file.name, ReadFile(file.path));
    return web::ServeResult::Done("stored");
  }
  web::ServeResult Download(const web::ServeRow& shown, const std::string& path, std::string* name,
                            web::ServeFeedback&) override {
    std::lock_guard<std::mutex> lock(mutex);
    const int row = shown.row;
    // Rows count from 1, so row 2 is stored[1]. The range is checked before the subtraction,
    // because row 0 would turn into a huge unsigned index. The name and size in shown are not
    // compared here.
    if (row < 1 || row > static_cast<int>(stored.size()))
      return web::ServeResult::Refused("no row");
    *name = stored[static_cast<std::size_t>(row - 1)].first;
    WriteFile(path, stored[static_cast<std::size_t>(row - 1)].second);
    return web::ServeResult::Done("copied");
  }
  // Delete, Reorder, Rename and Format answer with success but leave stored alone, so a test can't
  // judge them by the listing, only by the server's answers.
  web::ServeResult Delete(const std::vector<web::ServeRow>&) override {
    return web::ServeResult::Done("deleted");
  }
  web::ServeResult Reorder(const std::vector<web::ServeRow>&) override {
    return web::ServeResult::Done("ordered");
  }
  web::ServeResult Rename(const web::ServeRow&, const std::string&) override {
    return web::ServeResult::Done("renamed");
  }
  web::ServeResult Format(web::ServeFeedback&) override {
    return web::ServeResult::Done("formatted");
  }
  web::ServeResult Check(nlohmann::json* report, web::ServeFeedback&) override {
    *report = {{"sound", true}};
    return web::ServeResult::Done("sound");
  }
  web::ServeResult MapSvg(std::string* svg) override {
    *svg = "<svg/>";
    return web::ServeResult::Done("map");
  }
  web::ServeResult Recoverable(nlohmann::json* files, web::ServeFeedback&) override {
    *files = nlohmann::json::array();
    return web::ServeResult::Done("none");
  }
  // Recoverable lists no files, so there is no index that could be copied; refusing each one keeps
  // the two in agreement.
  web::ServeResult CopyRecovered(int, const std::string&, std::string*,
                                 web::ServeFeedback&) override {
    return web::ServeResult::Refused("none");
  }
};

// Builds the body that announces an upload, such as {"files":[{"name":"a.mp3","size":5}]}. The
// sizes are only a promise: tests may send fewer bytes, more, or none.
std::string UploadList(const std::vector<std::pair<std::string, std::size_t>>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, size] : files) list.push_back({{"name", name}, {"size", size}});
  return nlohmann::json{{"files", list}}.dump();
}

class ServeRules : public testing::Test {
 protected:
  // Declared before rig_, which is built from it: members are destroyed in reverse order, so the
  // player outlives the server that calls it.
  ScriptedPlayer player_;
  ServerRig rig_{player_};

  // Reserves an upload of files and returns its job number (0 on failure).
  std::uint64_t Reserve(const std::vector<std::pair<std::string, std::size_t>>& files,
                        const std::string& owner = "") {
    httplib::Headers headers = rig_.Cookie();
    // Ties the job to the page whose EventReader carries the same name; when that page closes, the
    // job is cancelled. Without an owner no page's closing is meant to touch it.
    if (!owner.empty()) headers.emplace("X-Mpman-Client", owner);
    auto answer = rig_.Bare()->Post("/api/upload", headers, UploadList(files), "application/json");
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    // A refusal is recorded as a failure but does not stop the test, so a test for which job 0
    // would be misleading has to assert on the number itself.
    return answer && answer->status == 200 ? Body(answer)["job"].get<std::uint64_t>() : 0;
  }
  // index is the file's place in the reserved list, from 0. The call for the last file also waits
  // for the player, since its answer carries the job's outcome; with hold set it must run on its
  // own thread, or the test could never let the player go.
  Reply Send(std::uint64_t job, int index, const std::string& bytes) {
    return Keep(
        rig_.Client()->Put("/api/upload/" + std::to_string(job) + "/" + std::to_string(index),
                           bytes, "application/octet-stream"));
  }
};

// --- The door --------------------------------------------------------------------------------

struct DoorCase {
  const char* what;
  std::string host;    // "": the listening address; "*": leave the port's own
  std::string origin;  // "": none; "self": the page's own
  // The whole value of the Cookie header, so a case can put other cookies around the token.
  std::string cookie;
  // Pasted straight after the path, so it brings its own question mark.
  std::string query;
  int status;
};

// Two refusals are told apart: 401 when no token is shown under the right name, 403 when a wrong
// one is shown or when Host or Origin does not belong to the page. A good token does not make up
// for a foreign Host or Origin.
TEST_F(ServeRules, EveryRequestShowsTheTokenFromTheListeningAddressAndOrigin) {
  const std::string self = rig_.host();
  const std::string port = std::to_string(rig_.port());
  const std::string good = std::string("mpman_token=") + kTestToken;
  const std::vector<DoorCase> cases = {
      {"no token at all", self, "", "", "", 401},
      {"a wrong token in the query", self, "", "", "?token=00000000000000000000000000000000", 403},
      {"a token one digit short", self, "", "",
       std::string("?token=") + std::string(kTestToken).substr(1), 403},
      {"a wrong cookie", self, "", "mpman_token=ffffffffffffffffffffffffffffffff", "", 403},
      {"the token under another cookie's name", self, "", std::string("other=") + kTestToken, "",
       401},
      {"the cookie", self, "", good, "", 200},
      {"the cookie among others", self, "", "a=1; " + good + "; b=2", "", 200},
      {"the token in the query", self, "", "", std::string("?token=") + kTestToken, 200},
      {"localhost for 127.0.0.1", "localhost:" + port, "", good, "", 200},
      {"a rebound name", "evil.example:" + port, "", good, "", 403},
      {"another port", "127.0.0.1:1", "", good, "", 403},
      {"no Host", "", "", good, "", 403},
      {"the page's own Origin", self, "http://" + self, good, "", 200},
      {"a foreign Origin", self, "http://evil.example", good, "", 403},
      {"a foreign Origin with the token in the query", self, "http://evil.example", "",
       std::string("?token=") + kTestToken, 403},
      {"the Origin of a sandboxed frame", self, "null", good, "", 403},
      {"https on the same address", self, "https://" + self, good, "", 403},
  };
  for (const DoorCase& c : cases) {
    // Written by hand because an HTTP client would fill in Host itself, and some cases need it
    // absent or false. An empty field leaves its header out.
    std::string request = "GET /api/state" + c.query + " HTTP/1.1\r\n";
    if (!c.host.empty()) request += "Host: " + c.host + "\r\n";
    if (!c.origin.empty()) request += "Origin: " + c.origin + "\r\n";
    if (!c.cookie.empty()) request += "Cookie: " + c.cookie + "\r\n";
    // Asks the server to close after answering, so that reading the raw answer has a definite end.
    request += "Connection: close\r\n\r\n";
    const std::string answer = rig_.Raw(request);
    // Twelve characters are "HTTP/1.1 " (nine) and the three digits of the status.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what << "\n"
                                                                            << answer;
  }
}

TEST_F(ServeRules, TheFirstLoadMovesTheTokenIntoAStrictHttpOnlyCookie) {
  auto bare = rig_.Bare();
  auto first = bare->Get((std::string("/?token=") + kTestToken).c_str());
  ASSERT_TRUE(first);
  // The redirect must not be followed here, or the answer seen would be the page's and the
  // Set-Cookie header would be lost with the 303.
  EXPECT_EQ(first->status, 303);
  // The bare path takes the token out of the address the browser shows and keeps in its history.
  EXPECT_EQ(first->get_header_value("Location"), "/");
  EXPECT_EQ(first->get_header_value("Set-Cookie"),
            std::string("mpman_token=") + kTestToken + "; Path=/; HttpOnly; SameSite=Strict");

  auto page = rig_.Client()->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>MPMan player</title>"), std::string::npos);
  // Nothing is loaded from elsewhere: no address in the page, and the policy allows none.
  for (const char* outside : {"http://", "https://", "//cdn", "@import", "@font-face"}) {
    EXPECT_EQ(page->body.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("http"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);
}

TEST(ServeGuard, CookieValueFindsOnlyTheWholeName) {
  EXPECT_EQ(web::CookieValue("mpman_token=abc", "mpman_token"), "abc");
  // Spaces before a name are skipped, while the value runs up to the semicolon unchanged, so "abc
  // " keeps its trailing space.
  EXPECT_EQ(web::CookieValue("x=1;  mpman_token=abc ;y=2", "mpman_token"), "abc ");
  // The wanted name is the tail of one longer name here and the head of another in the next line;
  // a plain substring search would fall for the first.
  EXPECT_EQ(web::CookieValue("xmpman_token=abc", "mpman_token"), "");
  EXPECT_EQ(web::CookieValue("mpman_token_old=abc", "mpman_token"), "");
  EXPECT_EQ(web::CookieValue("", "mpman_token"), "");
}

TEST(ServeGuard, TheHostsOfAListenerAreItsAddressAndLocalhostOnLoopback) {
  using Hosts = std::vector<std::string>;
  EXPECT_EQ(web::HostsFor("127.0.0.1", 8080), (Hosts{"127.0.0.1:8080", "localhost:8080"}));
  // An IPv6 address goes in brackets, as in a Host header, because its own colons would otherwise
  // run into the one before the port.
  EXPECT_EQ(web::HostsFor("::1", 80), (Hosts{"[::1]:80", "localhost:80"}));
  // Not a loopback address, so localhost is not accepted for it.
  EXPECT_EQ(web::HostsFor("192.0.2.5", 1), (Hosts{"192.0.2.5:1"}));
  // Every address: this machine's own, loopback among them, never a foreign name.
  const Hosts any = web::HostsFor("0.0.0.0", 9);
  EXPECT_NE(std::find(any.begin(), any.end(), "127.0.0.1:9"), any.end());
  EXPECT_EQ(any.back(), "localhost:9");
  // The wildcard is only something to listen on; no browser page should be accepted under it as a
  // Host.
  for (const std::string& host : any) EXPECT_EQ(host.find("0.0.0.0"), std::string::npos);
}

// Either a whole numeric address or localhost in any case is taken, with a port from 0 to 65535.
// An IPv6 address without brackets is refused: in "::1:8080" nothing tells the port from the last
// group. Other names are refused too, even well-formed ones.
TEST(ServeGuard, ListenTakesAnAddressAndAPort) {
  struct Case {
    const char* text;
    const char* address;  // null: refused
    int port;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1:8080", "127.0.0.1", 8080},
                                         {"[::1]:0", "::1", 0},
                                         {"0.0.0.0:65535", "0.0.0.0", 65535},
                                         {"LocalHost:8080", "localhost", 8080},
                                         {"999.1.1.1:80", nullptr, 0},
                                         {"player.example:80", nullptr, 0},
                                         {"127.0.0.1", nullptr, 0},
                                         {":8080", nullptr, 0},
                                         {"127.0.0.1:", nullptr, 0},
                                         {"127.0.0.1:65536", nullptr, 0},
                                         {"127.0.0.1:80a", nullptr, 0},
                                         {"::1:8080", nullptr, 0},
                                         {"[::1:8080", nullptr, 0}}) {
    std::string address, problem;
    // Starts at -1, not 0, so that a parser that forgot to set the port would fail the "[::1]:0"
    // case.
    int port = -1;
    const bool parsed = web::ParseListen(c.text, &address, &port, &problem);
    EXPECT_EQ(parsed, c.address != nullptr) << c.text << ": " << problem;
    // Compared only when an address was both expected and parsed; the null of a refused case must
    // not be compared with a std::string.
    if (parsed && c.address != nullptr) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(ServeGuard, TokensAreFreshAndLong) {
  const std::string a = web::MakeToken();
  // 32 hexadecimal digits carry 128 bits.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, web::MakeToken());
}

// --- Jobs ------------------------------------------------------------------------------------

// Row 1 as a page shows it.
const char kDeleteRow1[] = R"({"rows":[{"row":1,"name":"a.mp3","size":5}]})";

// The first job is parked inside the player, so the slot is surely taken while six other kinds of
// request are tried in turn. Each must name the upload that blocks it and not merely fail.
TEST_F(ServeRules, ASecondJobWhileOneRunsIsRefusedWithTheFirstNamed) {
  player_.hold = true;
  const std::uint64_t job = Reserve({{"a.mp3", 5}});
  // Needs its own thread, since the answer to this file comes only when the held upload ends.
  std::thread sender([&] { Send(job, 0, "abcde"); });
  while (!player_.holding) std::this_thread::sleep_for(5ms);

  auto client = rig_.Client();
  const std::vector<std::pair<std::string, Reply>> others = {
      {"delete", Keep(client->Post("/api/delete", kDeleteRow1, "application/json"))},
      {"upload", Keep(client->Post("/api/upload", UploadList({{"b.mp3", 3}}), "application/json"))},
      {"download", Keep(client->Get("/api/download/1"))},
      {"map", Keep(client->Get("/api/map"))},
      {"check", Keep(client->Get("/api/check"))},
      {"init", Keep(client->Post("/api/init", R"({"erase":true})", "application/json"))},
  };
  for (const auto& [what, answer] : others) {
    EXPECT_EQ(answer.status, 409) << what;
    EXPECT_EQ(answer.json["error"],
              "an upload is running; wait until it ends (or cancel it), then try again")
        << what;
  }
  // Let go before the join: the sender returns only once the player has finished.
  player_.hold = false;
  sender.join();
  // Still 1, so the second upload was turned away before the player saw it.
  EXPECT_EQ(player_.uploads, 1);
  // The same request that got 409 above now succeeds, which shows that the slot was freed and that
  // the request itself was sound.
  EXPECT_EQ(client->Post("/api/delete", kDeleteRow1, "application/json")->status, 200);
}

TEST_F(ServeRules, TheBytesSentAreTheBytesUploadedAndTheFolderIsEmptiedAfter) {
  // Different sizes and contents, so swapped or mixed files would show. 70000 bytes is also as
  // long as the upload list refused elsewhere with 413: the limit on such lists must not apply to
  // a file's bytes.
  const std::string first = Pattern(70000, 1);
  const std::string second = Pattern(1234, 2);
  const std::uint64_t job = Reserve({{"one.mp3", first.size()}, {"two words.txt", second.size()}});
  EXPECT_EQ(Send(job, 0, first).status, 200);
  // The last of the two announced files sets the player going, so this answer, unlike the first,
  // carries the player's own message.
  Reply last = Send(job, 1, second);
  EXPECT_EQ(last.status, 200) << last.body;
  EXPECT_EQ(last.json["message"], "stored");
  ASSERT_EQ(player_.stored.size(), 2u);
  EXPECT_EQ(player_.stored[0], std::make_pair(std::string("one.mp3"), first));
  EXPECT_EQ(player_.stored[1], std::make_pair(std::string("two words.txt"), second));
  EXPECT_TRUE(rig_.FolderContents().empty());

  // Row 2 is the second file, as rows count from 1.
  auto download = rig_.Client()->Get("/api/download/2");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, second);
  // As the browser sees it (the client here decodes header values).
  const std::string raw =
      rig_.Raw("GET /api/download/2 HTTP/1.1\r\nHost: " + rig_.host() +
               "\r\nCookie: mpman_token=" + kTestToken + "\r\nConnection: close\r\n\r\n");
  // The name is sent twice: quoted with its space kept, and in the UTF-8 form, where the space
  // becomes %20.
  EXPECT_NE(raw.find("Content-Disposition: attachment; filename=\"two words.txt\"; "
                     "filename*=UTF-8''two%20words.txt\r\n"),
            std::string::npos)
      << raw;
  // Sent and gone from the folder.
  for (int i = 0; i < 100 && !rig_.FolderContents().empty(); ++i) std::this_thread::sleep_for(10ms);
  // The loop above allows about a second, because a client can hold the whole body before the
  // server has removed its copy.
  EXPECT_TRUE(rig_.FolderContents().empty());
}

TEST_F(ServeRules, AnUploadOverTheRoomIsRefusedBeforeItsBytes) {
  auto client = rig_.Client();
  // Each file alone would fit in the room of 100000; together they make 120000, so only a check of
  // the sum refuses them.
  auto over = client->Post("/api/upload", UploadList({{"a.mp3", 60000}, {"b.mp3", 60000}}),
                           "application/json");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(Body(over)["error"], "not enough room");
  EXPECT_TRUE(rig_.FolderContents().empty());

  // One file of 2^40 bytes, a tebibyte, must be refused without leaving anything in the temporary
  // folder.
  auto huge = client->Post("/api/upload", UploadList({{"a.mp3", std::size_t{1} << 40}}),
                           "application/json");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_TRUE(rig_.FolderContents().empty());

  // A file's body larger than announced is refused on its Content-Length: the answer comes
  // within a second, although the 100 MB it claims never follow (reading them would wait
  // for the read timeout, 10 s).
  const std::uint64_t job = Reserve({{"a.mp3", 10}});
  const std::string answer = rig_.Raw(
      "PUT /api/upload/" + std::to_string(job) + "/0 HTTP/1.1\r\nHost: " + rig_.host() +
          "\r\nCookie: mpman_token=" + kTestToken + "\r\nContent-Length: 100000000\r\n\r\nabc",
      1000);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413") << answer;
  // Neither refused list nor the oversized body got as far as the player.
  EXPECT_EQ(player_.uploads, 0);
}

// Each request is wrong in one respect, and the status must come with an error text the page can
// show. The row cases mark the edges: 0 and 65 are both outside the player's 64 places, and a
// number in quotes or with a fraction is no row at all.
TEST_F(ServeRules, RequestsThatCannotBeAJobAreRefusedAndChangeNothing) {
  auto client = rig_.Client();
  struct Case {
    const char* path;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"/api/delete", "not json", 400},
      {"/api/delete", "[1]", 400},
      {"/api/delete", R"({"rows":[]})", 400},
      {"/api/delete", R"({"rows":[{"row":0,"name":"a.mp3","size":5}]})", 400},
      {"/api/delete", R"({"rows":[{"row":65,"name":"a.mp3","size":5}]})", 400},
      {"/api/delete", R"({"rows":[{"row":"1","name":"a.mp3","size":5}]})", 400},
      {"/api/delete", R"({"rows":[{"row":1.5,"name":"a.mp3","size":5}]})", 400},
      {"/api/order", R"({"rows":{"a":1}})", 400},
      // A row without what the page showed in it could name any file by now.
      {"/api/delete", R"({"rows":[1]})", 400},
      {"/api/delete", R"({"rows":[{"row":1}]})", 400},
      {"/api/delete", R"({"rows":[{"row":1,"name":"a.mp3"}]})", 400},
      {"/api/delete", R"({"rows":[{"row":1,"name":"a.mp3","size":-1}]})", 400},
      {"/api/order", R"({"rows":[{"row":1,"name":7,"size":5}]})", 400},
      {"/api/order", R"({"rows":[2,1]})", 400},
      {"/api/rename", R"({"row":1,"name":"b.mp3"})", 400},
      {"/api/rename", R"({"row":{"row":1,"size":5},"name":"b.mp3"})", 400},
      {"/api/rename", R"({"row":{"row":1,"name":"a.mp3","size":5}})", 400},
      {"/api/rename", R"({"row":{"row":1,"name":"a.mp3","size":5},"name":"../../etc/passwd"})",
       400},
      {"/api/rename", R"({"row":{"row":1,"name":"a.mp3","size":5},"name":".."})", 400},
      {"/api/init", R"({})", 400},
      {"/api/init", R"({"erase":"yes"})", 400},
      {"/api/upload", R"({"files":[{"name":"../x.mp3","size":3}]})", 400},
      {"/api/upload", R"({"files":[{"name":"a/b.mp3","size":3}]})", 400},
      {"/api/upload", R"({"files":[{"name":".","size":3}]})", 400},
      {"/api/upload", R"({"files":[{"name":"a.mp3","size":-1}]})", 400},
      {"/api/upload", R"({"files":[{"name":"a.mp3"}]})", 400},
      {"/api/upload", R"({"files":[]})", 400},
      {"/api/upload", std::string(70000, ' '), 413},
  };
  for (const Case& c : cases) {
    // One client sends them all, so a refusal must also leave the server ready for the next
    // request.
    auto answer = client->Post(c.path, c.body, "application/json");
    ASSERT_TRUE(answer) << c.path << " " << c.body;
    EXPECT_EQ(answer->status, c.status) << c.path << " " << c.body << "\n" << answer->body;
    EXPECT_TRUE(Body(answer)["error"].is_string()) << c.path << " " << c.body;
  }
  nlohmann::json many = nlohmann::json::array();
  // One more than the 64 that fit. At one byte each they come to 65 bytes, far below the room, so
  // only their number can be the reason for the refusal.
  for (int i = 0; i < 65; ++i) many.push_back({{"name", "f" + std::to_string(i)}, {"size", 1}});
  auto tooMany =
      client->Post("/api/upload", nlohmann::json{{"files", many}}.dump(), "application/json");
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->status, 413);
  EXPECT_EQ(Body(tooMany)["error"],
            "the player holds at most 64 files; 65 were chosen; nothing was stored");

  EXPECT_EQ(client->Get("/api/../../etc/passwd")->status, 404);
  EXPECT_EQ(client->Get("/api/download/x")->status, 404);
  // No upload was accepted in this test, so there is no job 1 to receive the bytes.
  EXPECT_EQ(client->Put("/api/upload/1/0", "abc", "text/plain")->status, 404);
  EXPECT_EQ(player_.uploads, 0);
  EXPECT_TRUE(rig_.FolderContents().empty());
}

TEST_F(ServeRules, CancelStopsTheUploadAndLeavesNothingBehind) {
  // Cancelled while its files are still arriving: nothing reaches the player.
  std::uint64_t job = Reserve({{"a.mp3", 5}, {"b.mp3", 5}});
  // Accepted, but the job goes on waiting for its second file, so the player has not been called
  // yet.
  EXPECT_EQ(Send(job, 0, "abcde").status, 200);
  // The request names no job: it applies to whichever one is running.
  auto cancel = rig_.Client()->Post("/api/cancel", "", "text/plain");
  EXPECT_EQ(cancel->status, 200);
  // The number died with the cancel, so a file still on its way finds no job and gets 404 instead
  // of reviving it.
  EXPECT_EQ(Send(job, 1, "abcde").status, 404);
  EXPECT_EQ(player_.uploads, 0);
  EXPECT_TRUE(rig_.FolderContents().empty());

  // Cancelled while the player takes it.
  player_.hold = true;
  // This reservation also shows that the first cancel freed the slot.
  job = Reserve({{"a.mp3", 5}});
  Reply last;
  std::thread sender([&] { last = Send(job, 0, "abcde"); });
  while (!player_.holding) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rig_.Client()->Post("/api/cancel", "", "text/plain")->status, 200);
  // Joined before last is read, since the other thread writes it.
  sender.join();
  EXPECT_EQ(last.json["outcome"], "cancelled");
  EXPECT_TRUE(player_.stored.empty());
  EXPECT_TRUE(rig_.FolderContents().empty());
  // With nothing left to cancel the request is a conflict, not a silent success.
  EXPECT_EQ(rig_.Client()->Post("/api/cancel", "", "text/plain")->status, 409);
}

TEST_F(ServeRules, AFileCutShortCancelsTheWholeUpload) {
  const std::uint64_t job = Reserve({{"a.mp3", 1000}});
  // Promises 1000 bytes and sends 300. The missing 700 can't be made good later, so the whole job
  // has to go, not just this file.
  rig_.Raw("PUT /api/upload/" + std::to_string(job) + "/0 HTTP/1.1\r\nHost: " + rig_.host() +
               "\r\nCookie: mpman_token=" + kTestToken + "\r\nContent-Length: 1000\r\n\r\n" +
               std::string(300, 'x'),
           200);
  // Opened after the broken request, so the cancel may already be over; the test relies on a new
  // page being told how the last job ended.
  EventReader events(rig_, "watcher");
  EXPECT_TRUE(events.WaitFor(
      [&](const nlohmann::json& j) { return j["id"] == job && j["outcome"] == "cancelled"; }));
  EXPECT_EQ(player_.uploads, 0);
  EXPECT_TRUE(rig_.FolderContents().empty());
}

// An upload whose files never come ends by itself, with no other job to push it out and no
// page open, and the next page to look sees why.
TEST_F(ServeRules, AnUploadWhoseFilesNeverComeIsGivenUpWithinSeconds) {
  const std::uint64_t job = Reserve({{"a.mp3", 1000}});
  // Stops here on a failed reservation, as the loop below would otherwise wait for a job that
  // never was.
  ASSERT_NE(job, 0u);
  const auto start = std::chrono::steady_clock::now();
  nlohmann::json state;
  // Twice the 10 seconds named in the message, which leaves room for a slow machine. The state is
  // polled, not streamed, because an event stream would count as an open page.
  while (std::chrono::steady_clock::now() - start < 20s) {
    state = Body(rig_.Client()->Get("/api/state"))["job"];
    if (state["running"] == false) break;
    std::this_thread::sleep_for(100ms);
  }
  // The finished job is still reported under its number, so a page that looks late can learn what
  // became of it.
  EXPECT_EQ(state["id"], job);
  EXPECT_EQ(state["running"], false);
  EXPECT_EQ(state["outcome"], "failed");
  EXPECT_EQ(state["message"],
            "the upload was given up: no file's bytes came for 10 seconds; nothing was stored");
  EXPECT_TRUE(rig_.FolderContents().empty());
  // The slot is free again.
  EXPECT_NE(Reserve({{"b.mp3", 10}}), 0u);
}

TEST_F(ServeRules, ClosingThePageThatStartedAnUploadCancelsIt) {
  player_.hold = true;
  // Both pages are connected before the reservation, so the job's owner is already known to the
  // server when the job starts.
  EventReader owner(rig_, "page-1");
  EventReader other(rig_, "page-2");
  const std::uint64_t job = Reserve({{"a.mp3", 5}}, "page-1");
  Reply last;
  std::thread sender([&] { last = Send(job, 0, "abcde"); });
  while (!player_.holding) std::this_thread::sleep_for(5ms);
  // Every open page hears the job's progress.
  for (EventReader* page : {&owner, &other}) {
    EXPECT_TRUE(page->WaitFor([&](const nlohmann::json& j) {
      return j["id"] == job && j["running"] == true && j["phase"] == "transferring" &&
             j["file_name"] == "a.mp3";
    }));
  }
  // hold is still set, so the sender can return only if this closing cancels the job.
  owner.Close();
  sender.join();
  EXPECT_EQ(last.json["outcome"], "cancelled");
  EXPECT_TRUE(other.WaitFor(
      [&](const nlohmann::json& j) { return j["id"] == job && j["outcome"] == "cancelled"; }));
  EXPECT_TRUE(player_.stored.empty());

  // Another page closing does not touch a job it did not start.
  player_.hold = false;
  EventReader third(rig_, "page-3");
  // Owned by page-2, whose reader is still open, while the page that closes next is a third one.
  const std::uint64_t next = Reserve({{"b.mp3", 3}}, "page-2");
  third.Close();
  // Getting "done" also shows that the cancelled job before it freed the slot.
  EXPECT_EQ(Send(next, 0, "xyz").json["outcome"], "done");
}

TEST_F(ServeRules, StopCancelsTheRunningJob) {
  player_.hold = true;
  const std::uint64_t job = Reserve({{"a.mp3", 5}});
  Reply last;
  std::thread sender([&] { last = Send(job, 0, "abcde"); });
  while (!player_.holding) std::this_thread::sleep_for(5ms);
  // hold is never lifted in this test, so the join below returns only because stopping cancels the
  // job. The sender's answer is not examined: the connection may go down with the server.
  rig_.server().Stop();
  sender.join();
  EXPECT_TRUE(player_.stored.empty());
  EXPECT_TRUE(rig_.FolderContents().empty());
}

// --- Capacity ---------------------------------------------------------------------------------

// Connections that each send a request's first line and then one header line at a time, as a
// client that means to hold the server's connections does; none ever ends its headers.
class SlowHeaders {
 public:
  // A connection that fails is skipped, so fewer than count may be held; callers check held()
  // before relying on the number.
  SlowHeaders(int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = Connect(port);
      if (fd < 0) continue;
      // No blank line follows, so the headers stay unfinished and the request is not yet one the
      // server can answer.
      const std::string start = "GET / HTTP/1.1\r\nHost: x\r\n";
      send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      fds_.push_back(fd);
    }
    // Started only after fds_ is complete. The list does not change from then on, so both threads
    // may read it without a lock.
    thread_ = std::thread([this] {
      while (!stop_) {
        // MSG_NOSIGNAL keeps a connection the server has closed from killing the test with
        // SIGPIPE, and MSG_DONTWAIT keeps one full buffer from holding up the others.
        for (int fd : fds_) send(fd, "X: y\r\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  ~SlowHeaders() {
    // The thread must be finished before the descriptors are closed, or it could write to a number
    // the system has already given to another connection.
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  int held() const { return static_cast<int>(fds_.size()); }
  // How many the server has closed (their reading side sees the end).
  int Closed() const {
    // Any answer is read away first, then a result of 0 or an error other than "nothing yet"
    // counts as closed. Each call counts afresh, so the result is a total, not the number closed
    // since the last call.
    int closed = 0;
    for (int fd : fds_) {
      char buffer[512];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++closed;
    }
    return closed;
  }

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Gives a request two seconds to arrive, so that slow clients are cut off within the time a test
// can wait. The other limits keep their defaults.
web::httpd::Limits QuickLimits(int connections, int perClient) {
  web::httpd::Limits limits;
  limits.connections = connections;
  limits.perClient = perClient;
  limits.requestTime = 2s;
  return limits;
}

// Holds only the player, because each test builds its rig with its own limits. As a local variable
// the rig is gone before the player is.
class ServeCapacity : public testing::Test {
 protected:
  ScriptedPlayer player_;
};

TEST_F(ServeCapacity, SlowHeadersAndOpenStreamsLeaveThePageAndItsJobsWorking) {
  // 100 slow connections and 30 streams make 130 from one address, over its share of 128, so some
  // of the slow ones must make way before the page is even asked for.
  ServerRig rig(player_, QuickLimits(256, 128));
  SlowHeaders slow(rig.port(), 100);
  ASSERT_EQ(slow.held(), 100);
  std::vector<std::unique_ptr<EventReader>> streams;
  for (int i = 0; i < 30; ++i) {
    streams.push_back(std::make_unique<EventReader>(rig, "tab-" + std::to_string(i)));
  }
  // Any event will do: it proves that the stream was accepted and is live before the page is
  // tried.
  for (auto& stream : streams) {
    ASSERT_TRUE(stream->WaitFor([](const nlohmann::json&) { return true; }));
  }

  // The page loads, as a browser loads it: the document, its style and script, the state.
  auto page = rig.Client();
  // A page starved of connections fails here after five seconds instead of stalling the test.
  page->set_read_timeout(5);
  for (const char* path : {"/", "/page.css", "/page.js", "/api/state"}) {
    auto answer = page->Get(path);
    ASSERT_TRUE(answer) << path << " did not answer";
    EXPECT_EQ(answer->status, 200) << path;
  }
  // And a job runs through it, heard by every open page.
  httplib::Headers headers = rig.Cookie();
  auto reserved =
      rig.Bare()->Post("/api/upload", headers, UploadList({{"a.mp3", 3}}), "application/json");
  ASSERT_TRUE(reserved);
  ASSERT_EQ(reserved->status, 200) << reserved->body;
  const std::uint64_t job = Body(reserved)["job"].get<std::uint64_t>();
  auto sent =
      page->Put("/api/upload/" + std::to_string(job) + "/0", "abc", "application/octet-stream");
  ASSERT_TRUE(sent);
  EXPECT_EQ(Body(sent)["outcome"], "done") << sent->body;
  for (auto& stream : streams) {
    EXPECT_TRUE(stream->WaitFor(
        [&](const nlohmann::json& j) { return j["id"] == job && j["outcome"] == "done"; }));
  }

  // One client held more than its share: the slow ones went first to make room, and the rest
  // are cut off when their time for the headers is up, not left to trickle.
  for (int i = 0; i < 100 && slow.Closed() < slow.held(); ++i) std::this_thread::sleep_for(50ms);
  // The loop above waits up to 100 times 50 ms, five seconds, against the two that the headers are
  // given.
  EXPECT_EQ(slow.Closed(), slow.held());
  const web::httpd::Counts counts = rig.server().connections();
  EXPECT_GT(counts.shed, 0);
  EXPECT_GT(counts.timedOut, 0);
  // Each slow connection is counted once, either as shed or as timed out. How the 100 divide
  // depends on timing, so only the sum is fixed.
  EXPECT_EQ(counts.shed + counts.timedOut, 100);
  // Making room was always possible, so nobody had to be turned away with a 503.
  EXPECT_EQ(counts.refused, 0);
  // The streams are untouched by all of it.
  for (auto& stream : streams) EXPECT_FALSE(stream->Ended());
}

TEST_F(ServeCapacity, FullOfBusyConnectionsTheNextIsTold503AndWaitingOnesAreShedFirst) {
  // Ten connections in all and six from one address. The three idle ones and the first three
  // streams fill the share; the fourth, fifth and sixth streams each push out one idle connection,
  // which gives the three shed below.
  ServerRig rig(player_, QuickLimits(10, 6));
  // Idle connections from the same client: shed, oldest first, when room is needed.
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(Connect(rig.port()));
  // Lets the server take in the idle connections first; arriving later, they would not be the ones
  // in the way.
  std::this_thread::sleep_for(100ms);
  std::vector<std::unique_ptr<EventReader>> streams;
  for (int i = 0; i < 6; ++i) {
    streams.push_back(std::make_unique<EventReader>(rig, "tab-" + std::to_string(i)));
    // Waiting for an event each time makes a stream busy before the next one connects, so it can't
    // be mistaken for an idle connection and shed.
    ASSERT_TRUE(streams.back()->WaitFor([](const nlohmann::json&) { return true; })) << i;
  }
  EXPECT_EQ(rig.server().connections().shed, 3);
  EXPECT_EQ(rig.server().connections().refused, 0);

  // Six streams from one client are its share: its next connection has nothing to shed.
  const std::string state = "GET /api/state HTTP/1.1\r\nHost: " + rig.host() +
                            "\r\nCookie: mpman_token=" + kTestToken + "\r\n\r\n";
  // Four of the ten places are still free, so it is the share of one address that refuses this
  // request, not the total.
  const std::string full = rig.Raw(state, 2000);
  EXPECT_EQ(full.substr(0, 12), "HTTP/1.1 503") << full;
  EXPECT_NE(full.find("Retry-After: 5"), std::string::npos) << full;
  EXPECT_NE(full.find("mpman serve has all the connections it takes (10, 6 from one address) "
                      "busy; close a page, or try again shortly"),
            std::string::npos)
      << full;
  EXPECT_EQ(rig.server().connections().refused, 1);

  // A page closed gives its room back.
  streams.back()->Close();
  streams.pop_back();
  std::string answer;
  // The server may notice the closed page a little late, so the request is repeated. Early tries
  // may be refused and counted, which is why refused is not looked at again.
  for (int i = 0; i < 50; ++i) {
    answer = rig.Raw(state, 2000);
    if (answer.substr(0, 12) == "HTTP/1.1 200") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
  // The server shed these long ago, but the descriptors on this side still belong to the test.
  for (int fd : idle) close(fd);
}

// A job on a real port takes minutes, longer than a connection may sit silent: the time the
// job takes is not silence, and its answer still comes.
TEST_F(ServeCapacity, AJobLongerThanTheIdleTimeStillGetsItsAnswer) {
  web::httpd::Limits limits = QuickLimits(16, 8);
  // One second of silence is allowed, so the wait of 2.5 seconds below outlasts both this and the
  // two seconds of the request time.
  limits.idleSeconds = 1;
  ServerRig rig(player_, limits);
  httplib::Headers headers = rig.Cookie();
  auto reserved =
      rig.Bare()->Post("/api/upload", headers, UploadList({{"a.mp3", 3}}), "application/json");
  ASSERT_TRUE(reserved);
  ASSERT_EQ(reserved->status, 200) << reserved->body;
  const std::uint64_t job = Body(reserved)["job"].get<std::uint64_t>();
  // Set before the file is sent, since this single file starts the player at once.
  player_.hold = true;
  Reply last;
  std::thread sender([&] {
    last = Keep(rig.Client()->Put("/api/upload/" + std::to_string(job) + "/0", "abc",
                                  "application/octet-stream"));
  });
  while (!player_.holding) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(2500ms);
  player_.hold = false;
  sender.join();
  EXPECT_EQ(last.status, 200) << last.body;
  EXPECT_EQ(last.json["outcome"], "done") << last.body;
}

TEST(ServeLimits, TheCapLeavesRoomForAJobUnderALowLimitOfOpenFiles) {
  // With plenty of open files the cap is 256, and one address may have half of it.
  EXPECT_EQ(web::httpd::LimitsForOpenFiles(1024).connections, 256);
  EXPECT_EQ(web::httpd::LimitsForOpenFiles(1024).perClient, 128);
  const web::httpd::Limits low = web::httpd::LimitsForOpenFiles(64);
  // 64 less 24 and 16 leaves 24 connections, so one address gets 12.
  EXPECT_EQ(low.connections, 64 - 24 - 16);
  EXPECT_EQ(low.perClient, low.connections / 2);
  // 20 less 24 and 16 would be -20; the cap stops at a floor of 4 instead of going to zero or
  // below.
  EXPECT_EQ(web::httpd::LimitsForOpenFiles(20).connections, 4);
}

}  // namespace
}  // namespace mpman::cli::test
