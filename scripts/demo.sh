#!/usr/bin/env bash
# A narrated tour of the vantyx client against the local platform sandbox:
#
#   scripts/demo.sh <build dir>        (make demo builds both binaries and calls this)
#
# Runs on a fresh machine without network access. The tour uses a temporary HOME and
# configuration file, so the user's own vantyx configuration is never touched, and it
# stops the sandbox however it ends.
set -u

build=${1:?usage: scripts/demo.sh <build dir>}
vantyx_bin=$(cd "$build" 2>/dev/null && pwd)/vantyx
sandbox_bin=$(cd "$build" 2>/dev/null && pwd)/sandbox/vantyx-sandbox
for bin in "$vantyx_bin" "$sandbox_bin"; do
    if [ ! -x "$bin" ]; then
        echo "demo: $bin is missing; build it first (make demo does)" >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantyx-demo.XXXXXX")
sandbox_pid=""
cleanup() {
    if [ -n "$sandbox_pid" ]; then
        kill "$sandbox_pid" 2>/dev/null
        wait "$sandbox_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -t 1 ]; then
    bold=$'\033[1m' dim=$'\033[2m' reset=$'\033[0m'
else
    bold="" dim="" reset=""
fi

say() { printf '\n%s%s%s\n' "$bold" "$*" "$reset"; }
note() { printf '%s%s%s\n' "$dim" "$*" "$reset"; }

# Shows a word the way a user would type it in a shell.
shell_word() {
    case $1 in
        *[!A-Za-z0-9_./:=@%+,-]* | "") printf "'%s'" "$1" ;;
        *) printf '%s' "$1" ;;
    esac
}

# Runs one step of the tour: shows the command line, then its output (standard output
# and standard error in the order they were written). A command that this build does not
# have yet is reported and the tour goes on.
last_out=""
step() {
    local line="vantyx" word
    for word in "$@"; do line="$line $(shell_word "$word")"; done
    printf '\n%s$ %s%s\n' "$bold" "$line" "$reset"
    local out="$tmp/step.out" code=0
    (cd "$project_dir" && "$vantyx_bin" "$@") >"$out" 2>&1 || code=$?
    cat "$out"
    last_out=$(cat "$out")
    if grep -q "not available in this build" "$out"; then
        note "(this command is not available in this build yet; the tour goes on)"
    elif [ "$code" -ne 0 ]; then
        note "(exit code $code)"
    fi
    return 0
}

# --- the sandbox -------------------------------------------------------------------------
# Deployments take a few seconds, so `deploy --wait` has something to stream.
"$sandbox_bin" --port 0 --step-ms 1200 >"$tmp/sandbox.out" 2>"$tmp/sandbox.err" &
sandbox_pid=$!
url=""
for _ in $(seq 100); do
    url=$(head -n 1 "$tmp/sandbox.out" 2>/dev/null)
    [ -n "$url" ] && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if [ -z "$url" ]; then
    echo "demo: the sandbox did not start:" >&2
    cat "$tmp/sandbox.err" >&2
    exit 1
fi

# --- a fresh, private environment ----------------------------------------------------------
export HOME="$tmp/home"
export VANTYX_CONFIG="$HOME/.config/vantyx/config.yml"
unset VANTYX_API_URL VANTYX_API_TOKEN VANTYX_PROJECT_ID VANTYX_APP_ID
# The browser: fetching the dashboard page is what confirms the login.
cat >"$tmp/browser.sh" <<'EOF'
#!/bin/sh
printf '  [browser] visiting %s\n' "$1" >&2
exec curl -fsS -o /dev/null --max-time 10 "$1"
EOF
chmod +x "$tmp/browser.sh"
export BROWSER="$tmp/browser.sh"
# Keeps the background update check off the network: API calls to 127.0.0.1 never use
# a proxy, and the release host behind this one does not answer.
export HTTPS_PROXY="$url" HTTP_PROXY="$url"
project_dir="$tmp/acme-shop"
mkdir -p "$HOME" "$project_dir"

# IDs of the sandbox's built-in account (sandbox/fixtures/default.json).
region_fra=0a3f8e21-6c4b-4d19-8e07-5f2b9c1d7a40
type_small=5f82d376-b19a-4c6e-9d5c-ae7a4b6c2f95
vantyx_git=b5e8d9dc-17f0-4c24-b3d2-04d0abc28f5b

say "vantyx tour: a local platform sandbox is running at $url"
note "Your own configuration is untouched: this tour uses HOME=$HOME."

say "1. Sign in through the browser, and see who you are"
step login --api-url "$url" --app-url "$url"
step whoami

say "2. Projects: list them, pick the active one"
step projects list
step projects use "Acme Production"

# --- projects, apps, link and unlink (begin) -------------------------------------------
say "2b. Look around: the applications of the active project, one of them in detail"
step apps list
step apps get 0f1e2d3c-4b5a-4697-8877-66554433a201
step apps list --output json --project "Side Projects"

say "2c. Link this directory to an application, check it, and unlink it again"
step link --project "Acme Production" --app web
step status
step apps get
step unlink --yes
# --- projects, apps, link and unlink (end) ---------------------------------------------

# --- apps create: every setting by flag, so nothing is asked; it links this directory ---
say "3. Create an application without questions; it links this directory to it"
note "(on a terminal, leaving flags out makes vantyx ask for them instead)"
step apps create --name shop --strategy dockerfile --region "$region_fra" \
    --instance-type "$type_small" --integration "$vantyx_git"
note "vantyx.yml now pins $project_dir to the new application:"
sed 's/^/  /' "$project_dir/vantyx.yml" 2>/dev/null || note "(no vantyx.yml was written)"
step status
# --- end of apps create ---

# --- deploy and follow ---------------------------------------------------------------------
say "4. Deploy and follow the build and release logs"
# The linked application; the seeded "web" application when this build could not create
# and link one.
target=()
if [ ! -f "$project_dir/vantyx.yml" ]; then
    target=(--project "Acme Production" --app web)
    note "(no linked application, so the tour deploys the seeded application \"web\")"
fi
step "${target[@]}" deploy --wait
note "Status changes go to standard error, the build and release log to standard output."
step "${target[@]}" deployments list --limit 5
step "${target[@]}" deployments logs
note "Add --follow to keep polling a running deployment's log; Ctrl-C stops it at once."
# --- end of deploy and follow --------------------------------------------------------------

# === env variables and custom domains ======================================================
say "5. Environment variables: values are masked in lists, in full in a dotenv export"
step env set NODE_ENV=production API_SECRET=s3cr3t-value "GREETING=hello, world"
step env list
step env export
note "(env export > .env saves them; env import .env sets them in another application)"
step env unset API_SECRET GREETING

say "6. Custom domains"
step domains add shop.acme.example
domain_id=$(printf '%s\n' "$last_out" | sed -n 's/^Added .* (\(.*\))$/\1/p' | head -n 1)
step domains list
if [ -n "$domain_id" ]; then
    step domains verify "$domain_id"
    sleep 1.5
    step domains list
else
    note "(no domain was added, so there is nothing to verify)"
fi
# === end of env variables and custom domains ===============================================

say "7. Sign out"
step logout

say "That was the tour. Try it yourself against a sandbox of your own:"
note "  $sandbox_bin --port 8080 &"
note "  vantyx --api-url http://127.0.0.1:8080 login --app-url http://127.0.0.1:8080"
