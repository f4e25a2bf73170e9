#include "config/limits.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <sstream>
#include <string>

#include "config/yaml_util.h"

namespace config {
namespace {

struct TooDeep {
    int line;
};

// Counts the real nesting from the parser's events, without building any nodes.
class DepthCounter final : public YAML::EventHandler {
  public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  const std::string&) override {}
    void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        Enter(m);
    }
    void OnSequenceEnd() override { --depth_; }
    void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        Enter(m);
    }
    void OnMapEnd() override { --depth_; }

  private:
    void Enter(const YAML::Mark& m) {
        if (++depth_ > kMaxNesting) throw TooDeep{m.line + 1};
    }
    int depth_ = 0;
};

base::Error TooDeepError(int line) {
    return base::Error::New(
        fmt::format("yaml: line {}: nesting deeper than {} levels", line, kMaxNesting));
}

}  // namespace

base::Error ErrFileTooLarge() {
    static const base::Error e =
        base::Error::New(fmt::format("file is larger than {} MiB", kMaxFileBytes >> 20));
    return e;
}

base::Error CheckWritable(std::string_view text) {
    if (text.size() <= kMaxFileBytes) return {};
    return base::Error::New(
        fmt::format("not written: the file would be larger than {} MiB, which cannot be read "
                    "back (a name or value is too long)",
                    kMaxFileBytes >> 20));
}

base::Error CheckNesting(std::string_view text) {
    // yaml-cpp guards its own recursion (it gives up at a few thousand levels), so the
    // event parse is safe on any input; it builds no nodes.
    try {
        std::istringstream in{yaml::WithLineFeeds(text)};
        YAML::Parser parser(in);
        DepthCounter counter;
        parser.HandleNextDocument(counter);
    } catch (const TooDeep& e) {
        return TooDeepError(e.line);
    } catch (const std::exception&) {
        // Syntax errors: the parse proper reports them.
    }
    return {};
}

}  // namespace config
