/*
 * Keeps one process-wide copy of the host's service pointers, all null until the first install.
 */
#include "entry/host_services.h"

namespace mpman {
namespace {

HostServices& Installed() {
  static HostServices services;
  return services;
}

}  // namespace

void InstallHostServices(const HostServices& services) {
  Installed() = services;
}

const HostServices& CurrentHostServices() {
  return Installed();
}

}  // namespace mpman
