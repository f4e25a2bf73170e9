#pragma once
// The log of a deployment read line by line: the same request and the same decoding as
// GetDeploymentLogs, but the lines are handed out one at a time instead of kept, so that
// following a long log costs about its response body, not a value tree plus a list.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "api/client.h"
#include "api/records.h"
#include "base/context.h"
#include "base/error.h"

namespace api {

// Called with each line's position (from 0) and the line; an error stops the reading
// and is returned as it is.
using LogLineFn = std::function<base::Error(size_t index, const DeploymentLogLine& line)>;

// Fetches the whole log and calls each for every line, in order. Returns the number of
// lines, or no number when the response had no list (member missing or null). A
// response that cannot be decoded calls each for no line at all.
base::Result<std::optional<size_t>> ForEachDeploymentLogLine(const Client& c,
                                                             const base::Context& ctx,
                                                             std::string_view app,
                                                             std::string_view deployment,
                                                             const LogLineFn& each);

// The decoding alone, for a body already received.
base::Result<std::optional<size_t>> DecodeLogLines(std::string_view body, const LogLineFn& each);

}  // namespace api
