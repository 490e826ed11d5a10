/*
 * Decides from a request's headers and query whether it may pass, and makes the two things that
 * decision rests on: the token and the list of Host values. HostsFor turns the listening address
 * and port into "host:port" strings, and a RequestGuard keeps them with the token without changing
 * either. Check then goes from Host through Origin and fetch site to the token, and the first test
 * that fails gives the reason. The host list must not be empty, because the refusal of a foreign
 * Host quotes its first entry.
 */
#include "web/serve_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>
#include <random>

namespace mpman::web {
namespace {

// Equal strings, in a time that depends only on their lengths.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of all positions, so the loop has no early end that would tell how
  // many leading characters were right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string MakeToken() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Eight digits and the closing NUL. The padding keeps the token at 32 characters: a draw of
    // 0x2a becomes "0000002a".
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
    token += part;
  }
  return token;
}

// Walks the pairs between semicolons and returns the first match: "a=1; mpman_token=ab" gives "ab"
// for mpman_token. A piece without "=" is passed over.
std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::size_t start = header.find_first_not_of(' ', at);
    if (start != std::string::npos && start < end) {
      std::string pair = header.substr(start, end - start);
      std::size_t equals = pair.find('=');
      if (equals != std::string::npos && pair.compare(0, equals, name) == 0 &&
          equals == name.size()) {
        return pair.substr(equals + 1);
      }
    }
    at = end + 1;
  }
  return {};
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "[::1]" ||
         Lower(address) == "localhost";
}

std::vector<std::string> HostsFor(const std::string& address, int port) {
  const std::string suffix = ":" + std::to_string(port);
  auto host = [&](const std::string& a) {
    // A bare IPv6 address needs brackets to keep its colons apart from the port: "::1" with 8080
    // becomes "[::1]:8080". One that already has them stays as it is.
    const bool v6 = a.find(':') != std::string::npos && a.front() != '[';
    return (v6 ? "[" + a + "]" : a) + suffix;
  };
  std::vector<std::string> hosts;
  if (address != "0.0.0.0" && address != "::") {
    hosts.push_back(host(address));
    if (IsLoopback(address) && address != "localhost") hosts.push_back("localhost" + suffix);
    return hosts;
  }
  // Every address: the page answers under each of this machine's own, the first one that is
  // not loopback printed.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
      // getifaddrs may list an interface that has no address.
      if (item->ifa_addr == nullptr) continue;
      char text[INET6_ADDRSTRLEN] = "";
      const int family = item->ifa_addr->sa_family;
      if (family == AF_INET && address == "0.0.0.0") {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(item->ifa_addr)->sin_addr, text,
                  sizeof text);
      } else if (family == AF_INET6 && address == "::") {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(item->ifa_addr)->sin6_addr, text,
                  sizeof text);
      }
      // Still empty when the entry is of the other family, or of none that has an IP address.
      if (text[0] == '\0') continue;
      const std::string name = host(text);
      if (IsLoopback(text)) {
        hosts.push_back(name);
      } else {
        hosts.insert(hosts.begin(), name);
      }
    }
    freeifaddrs(list);
  }
  // Added even when getifaddrs fails, so the list has at least one entry for Check to quote.
  hosts.push_back("localhost" + suffix);
  return hosts;
}

RequestGuard::RequestGuard(std::string token, std::vector<std::string> hosts)
    : token_(std::move(token)), hosts_(std::move(hosts)) {}

GuardVerdict RequestGuard::Check(const RequestFacts& facts) const {
  GuardVerdict verdict;
  bool hostKnown = false;
  // Only the request's side is put in lower case, so an entry of hosts_ has to be in lower case to
  // match.
  for (const std::string& host : hosts_) hostKnown = hostKnown || Lower(facts.host) == host;
  if (!hostKnown) {
    verdict.reason =
        "this page answers only to " + hosts_.front() + ", not to Host '" + facts.host + "'";
    return verdict;
  }
  // No Origin passes on to the next test, but the text "null", which browsers send for an opaque
  // origin, is refused like a foreign one.
  if (!facts.origin.empty()) {
    bool originKnown = false;
    for (const std::string& host : hosts_) {
      originKnown = originKnown || Lower(facts.origin) == "http://" + host;
    }
    if (!originKnown) {
      verdict.reason = "requests from " + facts.origin + " are refused";
      return verdict;
    }
  }
  if (Lower(facts.fetchSite) == "cross-site") {
    verdict.reason = "requests that another site makes are refused";
    return verdict;
  }
  const std::string cookie = CookieValue(facts.cookie, kTokenCookie);
  // A wrong query token does not end the check: a right cookie below still lets the request in.
  // The test for empty keeps an absent token from ever equalling an empty token_.
  if (!facts.queryToken.empty() && SameSecret(facts.queryToken, token_)) {
    verdict.allowed = true;
    verdict.fromQuery = true;
    return verdict;
  }
  if (!cookie.empty() && SameSecret(cookie, token_)) {
    verdict.allowed = true;
    return verdict;
  }
  // Only a request with neither token gets 401; a wrong one keeps the verdict's initial 403.
  if (facts.queryToken.empty() && cookie.empty()) {
    verdict.status = 401;
    verdict.reason = "the token is missing: open the address that mpman serve printed";
  } else {
    verdict.reason = "the token is wrong: open the address that mpman serve printed";
  }
  return verdict;
}

// With no Max-Age or Expires this is a session cookie.
std::string RequestGuard::CookieHeader() const {
  return std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace mpman::web
