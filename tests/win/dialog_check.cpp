// dialog_check: compares dialogs 101 and 102 as built into mpman.dll (its RT_DIALOG
// resources, read from the file) with the table below, written from the description of the
// two windows: caption, size, font, styles, and every control's id, class, text, rectangle in
// dialog units and style bits, in creation order. One line per dialog and control, "ok" or
// "differs" with both sides; exit status 1 when anything differs.
#include <windows.h>

#include <commctrl.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks two dialog templates stored in a DLL against hand-written tables and prints the outcome.
// main loads the module as data and hands each table to Check, which finds the resource, walks its
// bytes with TemplateReader and compares first the header, then the controls by position. Reading
// is strictly sequential, so a field of no interest must still be consumed or everything after it
// would be misread. A failed read leaves the reader marked as failed for good. Mismatches from
// both dialogs add up in failures, which decides the exit status.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr int kNoId = 0xFFFF;  // static texts and the group box have no id of their own

// The class name is compared without regard to case, the text exactly. Coordinates are dialog
// units, as stored in the template, so no conversion to pixels is involved.
struct Control {
  int id;
  std::string className;
  std::string text;
  int x, y, cx, cy;
  DWORD style;
};

// The order of controls matters: entry i is compared with the i-th item of the template, so one
// inserted or missing control makes the following ones differ too.
struct Dialog {
  int number;
  std::string caption;
  int cx, cy;
  int fontPoints;
  std::string fontFace;
  DWORD style;
  DWORD exStyle;
  std::vector<Control> controls;
};

// A popup with caption, system menu and modal frame, with a sunken client edge, in
// "MS Sans Serif" 8.
constexpr DWORD kDialogStyle = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

const Dialog kProgressWindow{
    101,
    "MPMan up-/dowload progress",
    221,
    126,
    8,
    "MS Sans Serif",
    kDialogStyle | WS_VISIBLE,  // visible from its creation on
    WS_EX_CLIENTEDGE,
    {
        {2, "Button", "Cancel", 85, 99, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {1059, PROGRESS_CLASSA, "", 20, 32, 149, 13, kChild | WS_BORDER},
        {kNoId, "Static", "Time:", 23, 51, 30, 12, kChild | SS_CENTER},
        {1165, "Static", "", 57, 51, 30, 12, kChild | SS_CENTER | SS_SUNKEN | WS_BORDER},
        {kNoId, "Static", "Est. time:", 105, 50, 30, 12, kChild | SS_CENTER},
        {1166, "Static", "", 139, 50, 30, 12, kChild | SS_CENTER | SS_SUNKEN | WS_BORDER},
        {1199, "Static", "", 20, 13, 184, 12, kChild | SS_LEFT | SS_SUNKEN},
        {1060, "Static", "", 175, 32, 26, 13, kChild | SS_CENTER},
        {kNoId, "Static", "Avail. mem.", 16, 71, 39, 10, kChild | SS_CENTER},
        {kNoId, "Static", "Used mem.", 68, 71, 41, 10, kChild | SS_CENTER},
        {kNoId, "Static", "Rem. mem.", 116, 71, 43, 10, kChild | SS_CENTER},
        {1000, "Static", "", 16, 81, 43, 12, kChild | SS_CENTER | SS_SUNKEN},
        {1001, "Static", "", 68, 81, 43, 12, kChild | SS_CENTER | SS_SUNKEN},
        {1002, "Static", "", 116, 81, 43, 12, kChild | SS_CENTER | SS_SUNKEN},
        {kNoId, "Static", "Entries", 167, 71, 30, 10, kChild | SS_CENTER},
        {1003, "Static", "", 166, 81, 39, 12, kChild | SS_CENTER | SS_SUNKEN},
    }};

// Unlike the progress window, this style has no WS_VISIBLE, and a template that sets it is
// reported as different.
const Dialog kContentsDialog{
    102,
    "MPMAN Info",
    249,
    185,
    8,
    "MS Sans Serif",
    kDialogStyle,
    WS_EX_CLIENTEDGE,
    {
        {1, "Button", "OK", 192, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
        {2, "Button", "Cancel", 192, 24, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        // Notifies its parent, multiple selection, expands tabs, no integral height, not
        // sorted; border, both scroll bars, tab stop.
        {1004, "ListBox", "", 13, 66, 219, 88,
         kChild | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT |
             WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP},
        {1009, "Button", "&Delete", 18, 158, 40, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {1010, "Button", "&Download", 64, 158, 40, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
        {kNoId, "Button", "Memory", 13, 7, 88, 44, kChild | BS_GROUPBOX},
        {kNoId, "Static", "Avail.:", 18, 18, 29, 8, kChild | SS_LEFT},
        {kNoId, "Static", "Used:", 18, 29, 26, 8, kChild | SS_LEFT},
        {kNoId, "Static", "Remain.:", 18, 39, 34, 8, kChild | SS_LEFT},
        {1005, "Static", "", 51, 16, 41, 8, kChild | SS_RIGHT},
        {1006, "Static", "", 51, 27, 41, 9, kChild | SS_RIGHT},
        {1007, "Static", "", 51, 39, 41, 8, kChild | SS_RIGHT},
    }};

// Reads a DLGTEMPLATEEX in place.
class TemplateReader {
 public:
  // The reader borrows the bytes, so the module they belong to must stay loaded while it is in
  // use. end_ points one past the last byte.
  TemplateReader(const std::uint8_t* begin, std::size_t size) : p_(begin), end_(begin + size) {}

  bool ok() const { return ok_; }
  std::uint16_t Word() {
    // The zero is what the caller gets when Take fails, since Take then leaves the output
    // untouched.
    std::uint16_t value = 0;
    Take(&value, 2);
    return value;
  }
  std::uint32_t Dword() {
    std::uint32_t value = 0;
    Take(&value, 4);
    return value;
  }
  // A string of UTF-16 units up to its NUL, kept as bytes (the texts here are ASCII).
  std::string Text() {
    std::string text;
    // A failed read ends the loop just as the NUL does, so a string cut off by the end of the data
    // cannot loop forever.
    for (std::uint16_t unit = Word(); ok_ && unit != 0; unit = Word()) {
      text += static_cast<char>(unit);
    }
    return text;
  }
  // A name or an ordinal: 0 none, 0xFFFF then an ordinal, else a string.
  std::string NameOrOrdinal() {
    std::uint16_t first = Word();
    if (first == 0) return "";
    if (first == 0xFFFF) {
      switch (Word()) {
        case 0x0080:
          return "Button";
        case 0x0081:
          return "Edit";
        case 0x0082:
          return "Static";
        case 0x0083:
          return "ListBox";
        case 0x0084:
          return "ScrollBar";
        case 0x0085:
          return "ComboBox";
        // Other ordinals share one placeholder, which matches no class name in the tables and so
        // shows up as a difference.
        default:
          return "#ordinal";
      }
    }
    // The unit read to tell the three forms apart is already the first character here. For "Time:"
    // it holds the T, and Text() supplies "ime:".
    std::string text(1, static_cast<char>(first));
    return text + Text();
  }
  // Alignment is counted from the start of the template, not from address zero: at offset 26 the
  // reader moves on to 28, and at 28 it stays.
  void AlignDword(const std::uint8_t* base) {
    while (ok_ && (p_ - base) % 4 != 0) ++p_;
  }
  void Skip(std::size_t bytes) { p_ += bytes; }

 private:
  void Take(void* out, std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - p_) < bytes) {
      ok_ = false;
      return;
    }
    // Copying the bytes avoids any demand on the alignment of p_. Windows is little-endian, like
    // the resource format, so no byte swapping is needed.
    std::memcpy(out, p_, bytes);
    p_ += bytes;
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

int failures = 0;

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, which a plain char above 127 could
  // be, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

template <typename T>
void Compare(const std::string& what, const T& expected, const T& built) {
  if (expected == built) return;
  std::printf("differs %s\n", what.c_str());
  ++failures;
}

std::string Hex(DWORD value) {
  char text[16];
  // The cast matches the l in the format. The result is ten characters plus the NUL, which fits
  // the buffer.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

void Check(HMODULE module, const Dialog& expected) {
  const std::string name = std::to_string(expected.number);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(expected.number), RT_DIALOG);
  if (found == nullptr) {
    std::printf("differs %s: no such dialog resource\n", name.c_str());
    ++failures;
    return;
  }
  // Resource memory belongs to the module and stays valid while that is loaded, so there is
  // nothing to free.
  const auto* begin = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  TemplateReader in(begin, SizeofResource(module, found));
  const std::uint16_t version = in.Word();
  const std::uint16_t signature = in.Word();
  // Version and signature are joined into one string so that a single comparison covers both: the
  // extended format starts with 1 and then 0xFFFF.
  Compare(name + " is a DLGTEMPLATEEX", std::string("1 ffff"),
          std::to_string(version) + (signature == 0xFFFF ? " ffff" : " other"));
  in.Dword();  // help id
  const DWORD exStyle = in.Dword();
  const DWORD style = in.Dword();
  const int count = in.Word();
  in.Word();  // x
  in.Word();  // y
  // Sizes and positions are signed 16-bit values, so the cast restores the sign: 0xFFFF becomes
  // -1, not 65535.
  const int cx = static_cast<std::int16_t>(in.Word());
  const int cy = static_cast<std::int16_t>(in.Word());
  const std::string menu = in.NameOrOrdinal();
  const std::string windowClass = in.NameOrOrdinal();
  const std::string caption = in.Text();
  // The font fields from here to the face name are present only in a template with DS_SETFONT,
  // which both expected styles include.
  const int points = in.Word();
  in.Word();  // weight
  // Italic and character set are one byte each, so a single word passes over both.
  in.Word();  // italic, charset
  const std::string face = in.Text();

  // Remembered so that the "ok" line below appears only if none of the following header
  // comparisons failed.
  const int failuresBefore = failures;
  Compare(name + " style: expected " + Hex(expected.style) + ", built " + Hex(style),
          expected.style, style);
  Compare(name + " extended style: expected " + Hex(expected.exStyle) + ", built " + Hex(exStyle),
          expected.exStyle, exStyle);
  Compare(name + " caption: built \"" + caption + "\"", expected.caption, caption);
  Compare(name + " size: built " + std::to_string(cx) + "x" + std::to_string(cy),
          std::to_string(expected.cx) + "x" + std::to_string(expected.cy),
          std::to_string(cx) + "x" + std::to_string(cy));
  Compare(name + " font: built " + std::to_string(points) + " \"" + face + "\"",
          std::to_string(expected.fontPoints) + " " + expected.fontFace,
          std::to_string(points) + " " + face);
  Compare(name + " menu and class: built \"" + menu + "\" \"" + windowClass + "\"", std::string(),
          menu + windowClass);
  Compare(name + " control count: built " + std::to_string(count),
          static_cast<int>(expected.controls.size()), count);
  if (failures == failuresBefore) {
    std::printf("ok %s \"%s\" %dx%d\n", name.c_str(), caption.c_str(), cx, cy);
  }

  // Stops at the shorter of the two lists. Surplus or missing controls get no line of their own,
  // as the count comparison above has already recorded the difference.
  for (int i = 0; i < count && i < static_cast<int>(expected.controls.size()) && in.ok(); ++i) {
    // Each item starts on a four-byte boundary, but the strings and creation data before it can
    // end on any even offset or beyond.
    in.AlignDword(begin);
    in.Dword();  // help id
    const DWORD itemExStyle = in.Dword();
    const DWORD itemStyle = in.Dword();
    const int x = static_cast<std::int16_t>(in.Word());
    const int y = static_cast<std::int16_t>(in.Word());
    const int w = static_cast<std::int16_t>(in.Word());
    const int h = static_cast<std::int16_t>(in.Word());
    // The extended format stores a 32-bit id. Masking turns the -1 of a control without an id into
    // 0xFFFF, the value of kNoId.
    const int id = static_cast<int>(in.Dword() & 0xFFFF);
    const std::string itemClass = in.NameOrOrdinal();
    const std::string text = in.NameOrOrdinal();
    // The word gives the number of bytes that follow it, and it is consumed before Skip moves past
    // them.
    in.Skip(in.Word());  // creation data

    const Control& want = expected.controls[static_cast<std::size_t>(i)];
    // Window classes are named without regard to case; the resource compiler writes them
    // in capitals.
    const std::string wantClass = Upper(want.className);
    char built[256];
    // Both sides are formatted the same way and compared as text, so the string that decides the
    // result is also the one printed.
    std::snprintf(built, sizeof built, "%d %s \"%s\" %d,%d %dx%d style %s ex %s", id,
                  Upper(itemClass).c_str(), text.c_str(), x, y, w, h, Hex(itemStyle).c_str(),
                  Hex(itemExStyle).c_str());
    char wanted[256];
    // The tables hold no extended style for controls; the expected value is fixed at 0, so any
    // extended style bit in the template counts as a difference.
    std::snprintf(wanted, sizeof wanted, "%d %s \"%s\" %d,%d %dx%d style %s ex %s", want.id,
                  wantClass.c_str(), want.text.c_str(), want.x, want.y, want.cx, want.cy,
                  Hex(want.style).c_str(), Hex(0).c_str());
    if (std::string(built) == wanted) {
      std::printf("ok %s control %s\n", name.c_str(), built);
    } else {
      std::printf("differs %s control %d: expected %s, built %s\n", name.c_str(), i, wanted, built);
      ++failures;
    }
  }
  // Reported in addition to any differences found earlier, because values read after the data ran
  // out are just zeros.
  if (!in.ok()) {
    std::printf("differs %s: the template ends early\n", name.c_str());
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dialog_check mpman.dll\n", stderr);
    // Status 2 marks wrong usage, keeping it apart from 1, which stands for a module that cannot
    // be loaded or a dialog that differs.
    return 2;
  }
  // Loading as a data file maps the DLL without running its entry point or resolving its imports,
  // so its resources can be read without executing its code.
  HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s\n", argv[1]);
    return 1;
  }
  // The second dialog is checked even if the first differs, so one run reports on both.
  Check(module, kProgressWindow);
  Check(module, kContentsDialog);
  std::printf("%s\n", failures == 0 ? "all match" : "some differ");
  return failures == 0 ? 0 : 1;
}
