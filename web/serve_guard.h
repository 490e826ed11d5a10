// The door of `mpman serve`: what every request must show before it reaches a handler.
//
// The page is a local service on a machine where other users, other programs and every web
// site the browser visits can reach the port. So:
//   - the secret token printed with the address is required on every request, either as
//     ?token= (the address as printed) or in the cookie the first page load sets
//     (HttpOnly, SameSite=Strict: no script reads it, no other site sends it);
//   - the Host header must name the listening address, so that a name of a foreign site
//     that a DNS rebinding pointed at 127.0.0.1 gets nothing;
//   - an Origin header, when there is one, must be the page's own, so that another site's
//     script in the same browser cannot make requests;
//   - a request that the browser marks as sent by another site (Sec-Fetch-Site: cross-site)
//     is refused whatever else it carries, for the browsers that send no Origin with it.
// Besides, every request that changes the player must declare its body's type (the
// handlers refuse any other), which no plain form of another site can send.
// The token is compared in constant time.
#pragma once

#include <string>
#include <vector>

namespace mpman::web {

inline constexpr const char kTokenCookie[] = "mpman_token";

// A fresh token: 32 hexadecimal digits from the system's random source.
std::string MakeToken();

struct RequestFacts {
  std::string host;        // the Host header, empty when absent
  std::string origin;      // the Origin header, empty when absent
  std::string cookie;      // the Cookie header, empty when absent
  std::string queryToken;  // ?token=, empty when absent
  std::string fetchSite;   // the Sec-Fetch-Site header, empty when absent
};

struct GuardVerdict {
  bool allowed = false;
  int status = 403;    // when refused: 403 (foreign Host, Origin or site, bad token), 401 (none)
  std::string reason;  // when refused, one line for the refused client
  bool fromQuery = false;  // allowed by ?token= (the page then sets the cookie)
};

class RequestGuard {
 public:
  // hosts: every Host value the page may be reached under ("127.0.0.1:8080",
  // "localhost:8080"); origins are "http://" + each of them.
  RequestGuard(std::string token, std::vector<std::string> hosts);

  GuardVerdict Check(const RequestFacts& facts) const;

  // The Set-Cookie value that carries the token from the first load on.
  std::string CookieHeader() const;
  const std::string& token() const { return token_; }
  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  std::string token_;
  std::vector<std::string> hosts_;
};

// The value of the cookie called name in a Cookie header, empty when it is not there.
std::string CookieValue(const std::string& header, const std::string& name);

// The Host values a listener on address:port answers to, the one to print first: the
// address itself, and for loopback also "localhost" (IPv6 addresses in brackets); for
// 0.0.0.0 or :: every address of this machine's interfaces of that family, and localhost.
std::vector<std::string> HostsFor(const std::string& address, int port);

// Whether address is a loopback address (127.0.0.0/8, ::1, "localhost").
bool IsLoopback(const std::string& address);

}  // namespace mpman::web
