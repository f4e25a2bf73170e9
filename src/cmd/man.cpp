/*
 * Turns the command tree into manual pages, as pairs of file name and roff text. ManPages builds
 * the same tree that newRoot gives the program, adds the version and help flags throughout, and
 * then renders one page for each command that cli::ManCommands returns. Info supplies what the
 * tree does not hold: date, source, exit codes, environment variables and files. The flags must be
 * added before rendering, or the pages would lack options that the help screens show.
 */
#include "cmd/man.h"

#include <functional>

#include "cli/man.h"
#include "cmd/root.h"
#include "version/version.h"

namespace cmd {
namespace {

cli::ManInfo Info() {
    cli::ManInfo info;
    // The build date (a release's), so that the same sources give the same pages.
    const std::string date = version::Date;
    // Checks only the length and the two dashes, then cuts off the time: YYYY-MM-DDThh:mm:ssZ
    // becomes YYYY-MM-DD. With a build date of another shape, info.date keeps its default.
    if (date.size() >= 10 && date[4] == '-' && date[7] == '-') info.date = date.substr(0, 10);
    info.source = std::string("vantyx ") + version::Version;
    info.manual = "Vantyx Manual";
    // A section is a heading, an introduction, which may be empty, and pairs of term and
    // description. Sections in info.every are printed on all pages, those in info.root on the
    // root's page alone. The text is written by hand, so a changed exit code or variable has to be
    // changed here too.
    info.every.push_back({"EXIT STATUS",
                          "",
                          {
                              {"0", "Success."},
                              {"1",
                               "Any other failure: a usage error, not logged in, no link "
                               "file, and so on."},
                              {"2", "The API refused the credentials (HTTP 401 or 403)."},
                              {"3", "Any other API error."},
                              {"4",
                               "A time-out: deploy --wait ran past --wait-timeout, or a "
                               "request got no answer within 30 seconds."},
                          }});
    info.root.push_back(
        {"ENVIRONMENT",
         "A flag wins over the environment, the environment over the files.",
         {
             {"VANTYX_API_URL", "The API base URL (--api-url)."},
             {"VANTYX_API_TOKEN", "The API token (--token); overrides the configuration file."},
             {"VANTYX_PROJECT_ID", "The project, by UUID or name (--project)."},
             {"VANTYX_APP_ID", "The application, by UUID or name (--app)."},
             {"VANTYX_CONFIG", "The whole path of the configuration file."},
             {"XDG_CONFIG_HOME",
              "Without VANTYX_CONFIG, the configuration lives in $XDG_CONFIG_HOME/vantyx."},
             {"VANTYX_RELEASE_URL",
              "The release origin of the update check and of vantyx upgrade (whose --base-url "
              "wins)."},
             {"VANTYX_NO_UPDATE_CHECK",
              "Any non-empty value turns the background update check off."},
             {"NO_COLOR, TERM", "NO_COLOR, or TERM=dumb, turns the spinner animation off."},
             {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY", "The proxies of HTTP requests."},
             {"SSL_CERT_FILE, SSL_CERT_DIR", "Extra CA certificates."},
             {"BROWSER", "The browser that vantyx login opens, tried first."},
         }});
    info.root.push_back(
        {"FILES",
         "",
         {
             {"~/.config/vantyx/config.yml",
              "The user configuration: the API token and URL and the active project, written "
              "with mode 0600. $XDG_CONFIG_HOME/vantyx/config.yml when XDG_CONFIG_HOME is set; "
              "$VANTYX_CONFIG when that is set."},
             {"~/.config/vantyx/last-version-check.json",
              "The update check's answer, kept for an hour, beside config.yml."},
             {"vantyx.yml",
              "The link file that vantyx link writes: the project and application of its "
              "directory and of every directory below it."},
         }});
    return info;
}

// Visits the command and then its children, down to the leaves, so that pages of nested commands
// list --help as well.
void InitHelpFlags(cli::Command& c) {
    c.InitDefaultHelpFlag();
    for (cli::Command* child : c.Commands()) InitHelpFlags(*child);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ManPages(Session& s) {
    // The tree must live until the loop below ends, because ManCommands hands out pointers to its
    // commands; the finished pages are plain strings and do not depend on it.
    auto root = newRoot(s);
    // As the help screens show them.
    root->InitDefaultVersionFlag();
    InitHelpFlags(*root);
    // Built once and passed to every page, so all pages carry the same date and source.
    const cli::ManInfo info = Info();
    std::vector<std::pair<std::string, std::string>> pages;
    for (const cli::Command* c : cli::ManCommands(*root))
        pages.emplace_back(cli::ManName(*c) + ".1", cli::ManPage(*c, info));
    return pages;
}

}  // namespace cmd
