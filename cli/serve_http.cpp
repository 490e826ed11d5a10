/*
 * Shapes the answers of the HTTP handlers and checks what they are sent. Answers and refusals take
 * one path, through Answer and Dump, so a refusal is a JSON object with an "error" member.
 * ReadJson writes its own refusal into the response, so a caller that gets false just returns.
 * Nothing here keeps state between calls.
 */
#include "cli/serve_http.h"

#include "device/stored_name.h"

namespace mpman::cli::serve {

std::string Dump(const nlohmann::json& value) {
  // The default handler throws on a string that is not valid UTF-8; replace writes U+FFFD in its
  // place, so the answer still goes out.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Answer(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(Dump(body), "application/json; charset=utf-8");
}

void Refuse(httplib::Response& response, int status, const std::string& why) {
  Answer(response, status, {{"error", why}});
}

std::string MediaType(const std::string& contentType) {
  // Without a semicolon find gives npos, and substr takes the whole header. "Application/JSON ;
  // charset=utf-8" ends as "application/json".
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return type;
}

bool ReadJson(const httplib::Request& request, const httplib::ContentReader& reader,
              httplib::Response& response, nlohmann::json* body) {
  // Checked before a byte of the body is read: a form of another site can send text/plain,
  // form fields or multipart, never this type.
  if (MediaType(request.get_header_value("Content-Type")) != "application/json") {
    // The body stays unread, so the connection cannot carry a next request.
    response.set_header("Connection", "close");
    Refuse(response, 415, "this request takes a JSON body, sent as Content-Type: application/json");
    return false;
  }
  const std::string length = request.get_header_value("Content-Length");
  // Digits only, and at most six, keep std::stoul from throwing. 65536 passes, 65537 is refused,
  // and a missing length is left to the count below.
  if (!length.empty() &&
      (length.size() > 6 || length.find_first_not_of("0123456789") != std::string::npos ||
       std::stoul(length) > kMaxRequestBody)) {
    Refuse(response, 413, "the request is larger than the 64 kB a request may have");
    return false;
  }
  std::string text;
  bool tooLong = false;
  bool read = reader([&](const char* data, std::size_t size) {
    // Returning false ends the read and makes reader return false too, which is why tooLong is
    // looked at before read.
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
  // With exceptions off, a parse error gives a discarded value. That is no object either, so one
  // test catches broken JSON, arrays and bare values.
  if (!body->is_object()) {
    Refuse(response, 400, "the request is no JSON object");
    return false;
  }
  return true;
}

std::string PageNameProblem(const std::string& name) {
  // The player keeps no NUL; a name from JSON may hold one.
  if (name.find('\0') != std::string::npos) return "a name may not hold a NUL character";
  const mpman::NameProblem problem = StoredNameProblem(name.c_str(), name.size());
  if (problem == mpman::NameProblem::kNone) return {};
  char text[128];
  return "the name '" + name + "' " + DescribeNameProblem(problem, name.size(), text, sizeof text);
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

}  // namespace mpman::cli::serve
