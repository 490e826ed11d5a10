// What the handlers of mpman serve share: its limits and the forms of its answers. Only
// web/serve_*.cpp include it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "web/serve_httpd.h"
#include "web/serve_player.h"

namespace mpman::web::serve {

inline constexpr std::size_t kMaxRequestBody = 64 * 1024;
// The player's directory has 64 entries: no list can be longer.
inline constexpr std::size_t kMaxUploadFiles = 64;
// No player holds more; larger sizes are refused without creating anything.
inline constexpr std::int64_t kMaxUploadSize = std::int64_t{1} << 32;
// An upload reserved and then left without a byte for this long is given up, and every page
// told: a page that went away, or a client that never sends the files.
inline constexpr std::chrono::seconds kUploadIdle{10};
inline constexpr std::chrono::milliseconds kHeartbeat{1000};

std::string Dump(const nlohmann::json& value);
void Answer(httpd::Response& response, int status, const nlohmann::json& body);
void Refuse(httpd::Response& response, int status, const std::string& why);
// The media type of a Content-Type header, in lower case and without its parameters.
std::string MediaType(const std::string& contentType);
// Whether a request may send its JSON body: sent as application/json (415 otherwise, before a
// byte is read) and announced at most 64 kB long (413). False with the response set.
bool JsonAllowed(const httpd::Request& request, httpd::Response& response);

// Takes a small request's JSON body and hands it, once whole, to the route; a body that is no
// JSON object is answered 400, one longer than 64 kB ends the connection.
class JsonExchange final : public httpd::Exchange {
 public:
  using Route = std::function<void(const httpd::Request&, const nlohmann::json&, httpd::Response&)>;
  JsonExchange(httpd::Request request, Route route)
      : request_(std::move(request)), route_(std::move(route)) {}
  bool Body(const char* data, std::size_t size) override;
  void Finish(httpd::Response& response) override;
  void Abandoned() override {}

 private:
  httpd::Request request_;
  Route route_;
  std::string text_;
};

// Why a name from the page cannot be stored, by the player's rule for names
// (device/stored_name.h), before the checks of put and mv; empty when it can.
std::string PageNameProblem(const std::string& name);
const char* OutcomeName(ServeResult::Outcome outcome);
// The page that sent the request (its X-Mpman-Client), empty when unknown.
std::string Owner(const httpd::Request& request);

}  // namespace mpman::web::serve
