// The simulator's option string: "IMAGE[,name=value...]".
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "sim/sim_image.h"
#include "sim/sim_player.h"

namespace mpman::sim {
namespace {

// A whole number, decimal or 0x-hex, from lo to hi; the whole text must be the number.
bool ParseNumber(std::string_view text, std::uint64_t lo, std::uint64_t hi, std::uint64_t* out) {
  // A bare "0x" is too short for the prefix test, stays decimal and fails at the 'x'. Leading
  // zeros do not mean octal: "010" is ten.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // from_chars skips no blanks and takes no plus sign, nor a minus for an unsigned type. Overflow
  // shows in ec, trailing characters in ptr, and out stays untouched on failure.
  if (ec != std::errc() || ptr != end || value < lo || value > hi) return false;
  *out = value;
  return true;
}

// A decimal number with an optional fraction and exponent ("0.01", "2.5e-5"), read without
// the library's floating-point parser, which the Windows plug-in cannot link (it carries code
// for later processors than the Pentium). Up to 19 significant digits are kept; a power of
// ten up to 1e22 is exact, so such a text converts correctly rounded.
bool ParseDecimal(std::string_view text, double* out) {
  std::size_t i = 0;
  std::uint64_t mantissa = 0;
  int digits = 0;
  int scale = 0;  // the power of ten the mantissa is to be multiplied by
  bool any = false;
  auto take = [&](bool fraction) {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      any = true;
      if (digits < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Leading zeros do not use up the 19 digits, a count that fits 64 bits whatever the digits
        // are. "0.01" ends as mantissa 1 with scale -2.
        if (mantissa != 0) ++digits;
        if (fraction) --scale;
      } else if (!fraction) {
        // A whole-number digit past the nineteenth is dropped but still stands for a factor of
        // ten; a dropped fraction digit needs no correction.
        ++scale;
      }
      ++i;
    }
  };
  take(false);
  if (i < text.size() && text[i] == '.') {
    ++i;
    take(true);
  }
  // Refuses an empty text, "." and "e5", while "5." and ".5" pass.
  if (!any) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Stops growing at five digits, so a long exponent cannot overflow the int; its remaining
      // digits are still read past.
      if (exponent < 10000) exponent = exponent * 10 + (text[i] - '0');
    }
    scale += negative ? -exponent : exponent;
  }
  if (i != text.size()) return false;
  double value = static_cast<double>(mantissa);
  double power = 1;
  // The bound on power keeps it finite and ends the loop early for huge scales. "2.5e-5" has
  // mantissa 25 and scale -6, so it becomes 25 / 1e6; dividing by an exact power avoids
  // multiplying by a rounded 1e-6.
  for (int n = scale < 0 ? -scale : scale; n > 0 && power < 1e300; --n) power *= 10;
  *out = scale < 0 ? value / power : value * power;
  return true;
}

bool ParseProbability(std::string_view text, double* out) {
  double value = 0;
  if (!ParseDecimal(text, &value) || !(value >= 0 && value <= 1)) return false;
  *out = value;
  return true;
}

bool ParseFlag(std::string_view text, bool* out) {
  if (text != "0" && text != "1") return false;
  *out = text == "1";
  return true;
}

// Block numbers joined by '+': "3+17" gives 3 and 17. An empty piece is no number, so "" and "3+"
// are refused. The list is replaced only when the whole text parses, and a later "bad" item
// replaces an earlier one instead of adding to it.
bool ParseBadList(std::string_view text, std::vector<int>* out) {
  std::vector<int> bad;
  while (true) {
    const std::size_t plus = text.find('+');
    std::uint64_t block = 0;
    if (!ParseNumber(text.substr(0, plus), 0, kMaxImageBlocks - 1, &block)) return false;
    bad.push_back(static_cast<int>(block));
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  *out = std::move(bad);
  return true;
}

// One "name=value" item into options; false with error naming it.
bool ParseItem(std::string_view item, SimOptions* o, std::string* error) {
  const std::size_t eq = item.find('=');
  const std::string_view name = item.substr(0, eq);
  if (eq == std::string_view::npos || eq == 0) {
    *error = "simulator option '" + std::string(item) + "' is not of the form name=value";
    return false;
  }
  const std::string_view value = item.substr(eq + 1);
  constexpr std::uint64_t kIntMax = std::numeric_limits<int>::max();
  constexpr std::uint64_t kLongMax = std::numeric_limits<long>::max();
  std::uint64_t n = 0;
  // The range of a numeric option, for the words of a value outside it.
  std::uint64_t lo = 0, hi = 0;
  // Notes the range even when the value fails, for the message at the end. hi stays 0 for options
  // that do not come through here, which is how that message tells them apart.
  auto number = [&](std::uint64_t low, std::uint64_t high, std::uint64_t* out) {
    lo = low;
    hi = high;
    return ParseNumber(value, low, high, out);
  };
  bool ok = false;
  bool known = true;
  if (name == "blocks") {
    ok = number(1, kMaxImageBlocks, &n);
    if (ok) o->blocks = static_cast<int>(n);
  } else if (name == "large") {
    ok = ParseFlag(value, &o->large);
  } else if (name == "geometry") {
    // Sets the same field as "large", so the later of the two items wins.
    ok = value == "standard" || value == "large";
    if (ok) o->large = value == "large";
  } else if (name == "bad") {
    ok = ParseBadList(value, &o->bad);
  } else if (name == "spare") {
    ok = number(0, 0xFFFF, &n);
    if (ok) o->spareWord = static_cast<std::uint16_t>(n);
  } else if (name == "busy") {
    ok = number(0, kIntMax, &n);
    if (ok) o->busyReads = static_cast<int>(n);
  } else if (name == "format") {
    ok = number(0, kIntMax, &n);
    if (ok) o->formatSeconds = static_cast<int>(n);
  } else if (name == "absent") {
    ok = ParseFlag(value, &o->absent);
  } else if (name == "seed") {
    ok = number(0, std::numeric_limits<std::uint64_t>::max(), &o->seed);
  } else if (name == "flip") {
    ok = ParseProbability(value, &o->readFlip);
  } else if (name == "wfault") {
    ok = ParseProbability(value, &o->writeFault);
  } else if (name == "hsstop") {
    ok = number(0, kLongMax, &n);
    if (ok) o->handshakeStopAfter = static_cast<long>(n);
  } else if (name == "failcmd") {
    ok = number(1, kLongMax, &n);
    if (ok) o->failCommand = static_cast<long>(n);
  } else if (name == "failfrom") {
    ok = number(1, kLongMax, &n);
    if (ok) o->failFromCommand = static_cast<long>(n);
  } else if (name == "powercut") {
    ok = number(0, kLongMax, &n);
    if (ok) o->powerCutAfter = static_cast<long>(n);
  } else if (name == "wlost" || name == "wfail" || name == "wcut" || name == "rwrong") {
    // The limit is that of the largest image, not o->blocks, since a "blocks" item may still
    // follow. The four options share this range and differ only in the field they set.
    ok = number(0, kMaxImageBlocks - 1, &n);
    int& block = name == "wlost"   ? o->lostAnswerBlock
                 : name == "wfail" ? o->failWritesFrom
                 : name == "wcut"  ? o->cutAtWrite
                                   : o->wrongReadBlock;
    if (ok) block = static_cast<int>(n);
  } else if (name == "rwrongat") {
    ok = number(0, kSectorBytes - 1, &n);
    if (ok) o->wrongReadAt = static_cast<int>(n);
  } else {
    known = false;
  }
  if (!known) {
    *error = "unknown simulator option '" + std::string(name) + "'";
    return false;
  }
  std::uint64_t any = 0;
  // Parsing again without the range tells a number out of range from a text that is none:
  // "blocks=9000" is answered with "from 1 to 8192", "blocks=abc" as malformed. A number too large
  // for 64 bits counts as malformed too.
  if (!ok && hi != 0 && ParseNumber(value, 0, std::numeric_limits<std::uint64_t>::max(), &any)) {
    // An upper limit that is merely the type's own is left out of the message. Where long has 32
    // bits, this covers the options limited by kIntMax as well.
    const std::string range = hi >= kLongMax
                                  ? "of at least " + std::to_string(lo)
                                  : "from " + std::to_string(lo) + " to " + std::to_string(hi);
    *error = "simulator option '" + std::string(name) + "' takes a number " + range + ", not '" +
             std::string(value) + "'";
    return false;
  }
  if (!ok) {
    *error = "simulator option '" + std::string(name) + "' has a malformed value '" +
             std::string(value) + "'";
    return false;
  }
  return true;
}

}  // namespace

bool ParseSimOptions(const std::string& text, SimOptions* options, std::string* error) {
  std::string_view rest = text;
  if (rest.substr(0, 4) == "sim:") rest.remove_prefix(4);
  // Items go into a fresh SimOptions, so options not named get their defaults rather than what the
  // caller's object held, and a failure leaves that object as it was.
  SimOptions parsed;
  std::size_t comma = rest.find(',');
  parsed.image = std::string(rest.substr(0, comma));
  // "sim:p.img,blocks=1024,bad=3+17" gives the image "p.img" and two items, applied from left to
  // right. The image path ends at the first comma and so cannot contain one. A trailing comma
  // leaves an empty item, which ParseItem refuses.
  while (comma != std::string_view::npos) {
    rest.remove_prefix(comma + 1);
    comma = rest.find(',');
    if (!ParseItem(rest.substr(0, comma), &parsed, error)) return false;
  }
  *options = std::move(parsed);
  return true;
}

}  // namespace mpman::sim
