/*
 * Checks JSON requests and forms JSON answers for the handlers. JsonAllowed judges the headers
 * before a body is taken, then JsonExchange gathers the body under the same limit and passes the
 * parsed object to its route. Refusals that are answered go through Refuse, so a client finds the
 * message under "error".
 */
#include "web/serve_http.h"

#include "host/name_rule.h"

namespace mpman::web::serve {

std::string Dump(const nlohmann::json& value) {
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw on them.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Answer(httpd::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.Content(Dump(body), "application/json; charset=utf-8");
}

void Refuse(httpd::Response& response, int status, const std::string& why) {
  Answer(response, status, {{"error", why}});
}

std::string MediaType(const std::string& contentType) {
  // Without a ";" find gives npos and substr takes the whole text. "Application/JSON ;
  // charset=utf-8" ends as "application/json".
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return type;
}

bool JsonAllowed(const httpd::Request& request, httpd::Response& response) {
  // A form of another site can send text/plain, form fields or multipart, never this type.
  if (MediaType(request.Header("Content-Type")) != "application/json") {
    response.Set("Connection", "close");
    Refuse(response, 415, "this request takes a JSON body, sent as Content-Type: application/json");
    return false;
  }
  const std::string length = request.Header("Content-Length");
  // A length that was sent but could not be read as a number counts as too large. A request
  // without one, such as a chunked one, passes here and is measured in JsonExchange::Body.
  if (!length.empty() && (!request.hasContentLength || request.contentLength > kMaxRequestBody)) {
    response.Set("Connection", "close");
    Refuse(response, 413, "the request is larger than the 64 kB a request may have");
    return false;
  }
  return true;
}

bool JsonExchange::Body(const char* data, std::size_t size) {
  if (text_.size() + size > kMaxRequestBody) return false;
  text_.append(data, size);
  return true;
}

void JsonExchange::Finish(httpd::Response& response) {
  // Parsing without exceptions gives a discarded value for bad or empty text, which is no object
  // either and gets the same 400.
  const nlohmann::json body = nlohmann::json::parse(text_, nullptr, false);
  if (!body.is_object()) {
    Refuse(response, 400, "the request is no JSON object");
    return;
  }
  route_(request_, body, response);
}

std::string PageNameProblem(const std::string& name) {
  // The player keeps no NUL; a name from JSON may hold one.
  if (name.find('\0') != std::string::npos) return "a name may not hold a NUL character";
  const std::string problem = host::StoredNameWords(name);
  if (problem.empty()) return {};
  return "the name '" + name + "' " + problem;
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

std::string Owner(const httpd::Request& request) {
  return request.Header("X-Mpman-Client");
}

}  // namespace mpman::web::serve
