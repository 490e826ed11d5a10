// What the handlers of mpman serve share: its limits and the forms of its answers. Only
// cli/serve_*.cpp include it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/serve_player.h"

namespace mpman::cli::serve {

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
void Answer(httplib::Response& response, int status, const nlohmann::json& body);
void Refuse(httplib::Response& response, int status, const std::string& why);
// The media type of a Content-Type header, in lower case and without its parameters.
std::string MediaType(const std::string& contentType);
// The body of a small request, as JSON. False, with the response set, when it is not sent as
// application/json (415, before it is read), is too long, cannot be read or is no JSON object.
bool ReadJson(const httplib::Request& request, const httplib::ContentReader& reader,
              httplib::Response& response, nlohmann::json* body);
// Why a name from the page cannot be stored, by the player's rule for names
// (device/stored_name.h), before the checks of put and mv; empty when it can.
std::string PageNameProblem(const std::string& name);
const char* OutcomeName(ServeResult::Outcome outcome);
// The page that sent the request (its X-Mpman-Client), empty when unknown.
std::string Owner(const httplib::Request& request);

}  // namespace mpman::cli::serve
