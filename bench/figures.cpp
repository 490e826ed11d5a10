/*
 * Holds the measured figures in one map for the whole program, where a lookup of a missing name
 * fails without adding it.
 */
#include "bench/figures.h"

#include <map>

namespace mpman::bench {
namespace {

std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}

}  // namespace

void SetFigure(const std::string& key, double value) {
  Figures()[key] = value;
}

void BestFigure(const std::string& key, double value) {
  // emplace leaves an existing value alone: after 5, a 7 is dropped and a 3 replaces it.
  auto [it, inserted] = Figures().emplace(key, value);
  if (!inserted && value < it->second) it->second = value;
}

bool GetFigure(const std::string& key, double* value) {
  auto it = Figures().find(key);
  if (it == Figures().end()) return false;
  *value = it->second;
  return true;
}

}  // namespace mpman::bench
