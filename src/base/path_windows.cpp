/*
 * Defines the default path syntax as Windows, exported through path.h's extern declaration.
 */
#include "base/path.h"

namespace base {

const PathSyntax kNativePathSyntax = PathSyntax::kWindows;

}  // namespace base
