#pragma once
// Self-update: the release origin, the background version check and the upgrade.

#include <string_view>

namespace updater {

// Where releases are published: /version.txt and one archive per platform.
inline constexpr std::string_view defaultReleaseOrigin = "https://releases.vantyx.dev";

// Removes the executable left beside the running one by an earlier upgrade.
// Not part of this build yet: does nothing.
void CleanupWindowsLeftover();

}  // namespace updater
