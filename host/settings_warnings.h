// What the host says about its settings file, and the paths in it made usable.
//
// The core reads the file by its own rules and keeps silent about what it does not take; a
// user who writes RIOport=0x278 gets the port at 888 without a word. mpman reads the file
// once more, only to warn: a line that is no setting, a key mpman does not know, a key set
// twice (the first counts), a RIOport that is not a plain decimal number (with what the core
// makes of it), a NUL that ends a line's text, a line longer than the reader keeps, and a
// file without the [Vornex] section. The values the core reads stay as they are.
//
// A value longer than the 259 characters the plug-in's buffers hold is told too. The core
// behind mpman keeps those buffers, so it would read such a value cut; a cut RIOport or
// RIOdevice opens another port or makes another player image, so the run is refused unless
// --port stands in for them. RIOSPath is joined to the file names by mpman itself, which
// uses it whole.
//
// The paths of the file are made to mean what their user meant: "~" at their start is the
// home folder, and a relative RIOSPath or sim: image of RIOdevice is taken from the settings
// file's folder, not from wherever mpman happens to be started.
#pragma once

#include <string>
#include <vector>

#include "host/layered_settings.h"

namespace mpman::host {

struct SettingsReport {
  std::vector<std::string> warnings;  // one line each, "FILE:LINE: ..." or "FILE: ..."
  std::string refusal;                // why the run must not go on; empty when it may
};

// text: the file's bytes (host/settings_file.h). portGiven: --port was given, so the file's
// RIOport and RIOdevice are not used.
SettingsReport SettingsWarnings(const std::string& path, const std::string& text, bool portGiven);

// path with "~" or "~/" at its start replaced by home (unchanged when home is empty), then,
// when still relative and not empty, put under folder.
std::string ResolvePath(const std::string& path, const std::string& home,
                        const std::string& folder);

// Lays resolved RIOSPath and RIOdevice values of the file over settings (their values as
// the file gives them), so that what the host uses and what the core reads agree. Empty, or
// why a path cannot be resolved: a "~" when no home folder is known (it would otherwise
// become a folder named "~").
std::string ResolveSettingsPaths(LayeredSettings& settings, const std::string& settingsPath);

}  // namespace mpman::host
