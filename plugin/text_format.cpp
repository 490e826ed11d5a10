#include "plugin/text_format.h"

#include <cstdint>
#include <cstring>

namespace mpman::plugin {
namespace {

// The characters of the text as they come; those past the room are counted, not written.
class Writer {
 public:
  Writer(char* out, std::size_t size) : out_(out), size_(size) {}
  void Put(char c) {
    if (size_ != 0 && count_ < size_ - 1) out_[count_] = c;
    ++count_;
  }
  void Repeat(char c, std::size_t n) {
    for (; n > 0; --n) Put(c);
  }
  void Write(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put(text[i]);
  }
  // Ends the text; the length it has, or -1 when it does not fit an int.
  int Finish() {
    if (size_ != 0) out_[count_ < size_ ? count_ : size_ - 1] = '\0';
    return count_ > static_cast<std::size_t>(INT32_MAX) ? -1 : static_cast<int>(count_);
  }

 private:
  char* out_;
  std::size_t size_;
  std::size_t count_ = 0;
};

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // none
  enum class Length {
    kInt,
    kChar,
    kShort,
    kLong,
    kLongLong,
    kMax,
    kSize,
    kPtrdiff
  } length = Length::kInt;
};

int ReadNumber(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < 100000000) n = n * 10 + (*p - '0');
    ++p;
  }
  return n;
}

// The width of the padding that brings n characters to the conversion's field width.
std::size_t Padding(const Spec& spec, std::size_t n) {
  const auto width = static_cast<std::size_t>(spec.width);
  return width > n ? width - n : 0;
}

void PutText(Writer& w, const Spec& spec, const char* text, std::size_t n) {
  const std::size_t pad = Padding(spec, n);
  if (!spec.left) w.Repeat(' ', pad);
  w.Write(text, n);
  if (spec.left) w.Repeat(' ', pad);
}

// An integer: prefix (sign or 0x), at least precision digits, padded to the width.
void PutInteger(Writer& w, Spec spec, std::uintmax_t magnitude, bool negative, unsigned base,
                bool upper, bool isSigned) {
  char digits[32];
  std::size_t count = 0;
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (std::uintmax_t v = magnitude; v != 0; v /= base) digits[count++] = alphabet[v % base];
  const std::size_t precision = spec.precision < 0 ? 1 : static_cast<std::size_t>(spec.precision);
  std::size_t zeros = precision > count ? precision - count : 0;
  // "%#o" makes the first digit a 0.
  if (base == 8 && spec.alternate && zeros == 0 && (count == 0 || digits[count - 1] != '0')) {
    zeros = 1;
  }
  char prefix[2];
  std::size_t prefixLength = 0;
  if (negative) {
    prefix[prefixLength++] = '-';
  } else if (isSigned && spec.plus) {
    prefix[prefixLength++] = '+';
  } else if (isSigned && spec.space) {
    prefix[prefixLength++] = ' ';
  } else if (base == 16 && spec.alternate && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  std::size_t length = prefixLength + zeros + count;
  // The 0 flag pads with zeros after the prefix, unless a precision or - is given.
  if (spec.zero && !spec.left && spec.precision < 0) {
    zeros += Padding(spec, length);
    length = prefixLength + zeros + count;
  }
  const std::size_t pad = Padding(spec, length);
  if (!spec.left) w.Repeat(' ', pad);
  w.Write(prefix, prefixLength);
  w.Repeat('0', zeros);
  while (count > 0) w.Put(digits[--count]);
  if (spec.left) w.Repeat(' ', pad);
}

std::intmax_t SignedArgument(const Spec& spec, std::va_list& args) {
  switch (spec.length) {
    case Spec::Length::kChar:
      return static_cast<signed char>(va_arg(args, int));
    case Spec::Length::kShort:
      return static_cast<short>(va_arg(args, int));
    case Spec::Length::kLong:
      return va_arg(args, long);
    case Spec::Length::kLongLong:
      return va_arg(args, long long);
    case Spec::Length::kMax:
      return va_arg(args, std::intmax_t);
    case Spec::Length::kSize:
      return static_cast<std::intmax_t>(va_arg(args, std::size_t));
    case Spec::Length::kPtrdiff:
      return va_arg(args, std::ptrdiff_t);
    case Spec::Length::kInt:
      break;
  }
  return va_arg(args, int);
}

std::uintmax_t UnsignedArgument(const Spec& spec, std::va_list& args) {
  switch (spec.length) {
    case Spec::Length::kChar:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case Spec::Length::kShort:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    case Spec::Length::kLong:
      return va_arg(args, unsigned long);
    case Spec::Length::kLongLong:
      return va_arg(args, unsigned long long);
    case Spec::Length::kMax:
      return va_arg(args, std::uintmax_t);
    case Spec::Length::kSize:
      return va_arg(args, std::size_t);
    case Spec::Length::kPtrdiff:
      return static_cast<std::uintmax_t>(va_arg(args, std::ptrdiff_t));
    case Spec::Length::kInt:
      break;
  }
  return va_arg(args, unsigned);
}

}  // namespace

int FormatTextV(char* out, std::size_t size, const char* format, std::va_list args) {
  Writer w(out, size);
  std::va_list ap;
  va_copy(ap, args);
  int result = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      w.Put(*p);
      continue;
    }
    ++p;
    Spec spec;
    for (;; ++p) {
      if (*p == '-')
        spec.left = true;
      else if (*p == '+')
        spec.plus = true;
      else if (*p == ' ')
        spec.space = true;
      else if (*p == '#')
        spec.alternate = true;
      else if (*p == '0')
        spec.zero = true;
      else
        break;
    }
    if (*p == '*') {
      spec.width = va_arg(ap, int);
      // A negative width given as an argument is the - flag and its magnitude.
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
      }
      ++p;
    } else {
      spec.width = ReadNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        spec.precision = va_arg(ap, int);
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        spec.precision = ReadNumber(p);
      }
    }
    switch (*p) {
      case 'h':
        spec.length = p[1] == 'h' ? Spec::Length::kChar : Spec::Length::kShort;
        p += p[1] == 'h' ? 2 : 1;
        break;
      case 'l':
        spec.length = p[1] == 'l' ? Spec::Length::kLongLong : Spec::Length::kLong;
        p += p[1] == 'l' ? 2 : 1;
        break;
      case 'j':
        spec.length = Spec::Length::kMax;
        ++p;
        break;
      case 'z':
        spec.length = Spec::Length::kSize;
        ++p;
        break;
      case 't':
        spec.length = Spec::Length::kPtrdiff;
        ++p;
        break;
      default:
        break;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        const std::intmax_t value = SignedArgument(spec, ap);
        const std::uintmax_t magnitude =
            value < 0 ? 0 - static_cast<std::uintmax_t>(value) : static_cast<std::uintmax_t>(value);
        PutInteger(w, spec, magnitude, value < 0, 10, false, true);
        break;
      }
      case 'u':
        PutInteger(w, spec, UnsignedArgument(spec, ap), false, 10, false, false);
        break;
      case 'o':
        PutInteger(w, spec, UnsignedArgument(spec, ap), false, 8, false, false);
        break;
      case 'x':
      case 'X':
        PutInteger(w, spec, UnsignedArgument(spec, ap), false, 16, *p == 'X', false);
        break;
      case 'c': {
        const char c = static_cast<char>(va_arg(ap, int));
        PutText(w, spec, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(ap, const char*);
        if (text == nullptr) text = "(null)";
        std::size_t n = 0;
        // With a precision, no more of the text is read than it lets through.
        if (spec.precision < 0) {
          n = std::strlen(text);
        } else {
          while (n < static_cast<std::size_t>(spec.precision) && text[n] != '\0') ++n;
        }
        PutText(w, spec, text, n);
        break;
      }
      case '%':
        w.Put('%');
        break;
      default:
        result = -1;
        break;
    }
    if (result != 0 || *p == '\0') break;
  }
  va_end(ap);
  const int length = w.Finish();
  return result != 0 ? -1 : length;
}

}  // namespace mpman::plugin
