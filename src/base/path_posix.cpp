/*
 * Defines the default path syntax as POSIX, exported through path.h's extern declaration.
 */
#include "base/path.h"

namespace base {

const PathSyntax kNativePathSyntax = PathSyntax::kPosix;

}  // namespace base
