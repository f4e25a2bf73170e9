#include "updater/updater.h"

namespace updater {

void CleanupWindowsLeftover() {}

}  // namespace updater
