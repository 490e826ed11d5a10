// Bytes as the rows of get, rm and the other row commands. What is taken are rows 1 to 64,
// and they read back the same from the plain list of them; what is refused says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/row_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman::host;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<int> rows = {7};  // appended to, never replaced
  std::string error;
  if (!ParseRowList(text, &rows, &error)) {
    if (error.empty() || rows.empty() || rows.front() != 7) std::abort();
    return 0;
  }
  if (rows.size() < 2 || rows.front() != 7) std::abort();
  std::string plain;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i] < 1 || rows[i] > kMaxRowNumber) std::abort();
    plain += (i > 1 ? "," : "") + std::to_string(rows[i]);
  }
  std::vector<int> again;
  if (!ParseRowList(plain, &again, &error)) std::abort();
  if (again != std::vector<int>(rows.begin() + 1, rows.end())) std::abort();
  return 0;
}
