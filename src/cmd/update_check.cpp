// The background update check is not part of this build yet: the hook's call starts
// nothing and main's wait returns at once.
#include "cmd/root.h"

namespace cmd {

void startBackgroundUpdateCheck(Session&, const std::string&) {}

void PrintUpdateNoticeIfAny(Session&, base::Duration) {}

}  // namespace cmd
