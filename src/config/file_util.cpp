/*
 * Gives the config code base's displayable path as a plain string.
 */
#include "config/file_util.h"

#include "base/sanitize.h"

namespace config {

std::string ShownPath(const std::string& path) {
    return base::ShownPath(path).str();
}

}  // namespace config
