#pragma once
// Drivers of the completion scripts in the real shells and helpers to read what they
// print, shared by the tests that run them (completion_shell_test.cpp,
// completion_names_test.cpp). Each driver prints "== <line>" and then the
// candidates the shell offers for that line.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

// Calls the completion function the way readline would for one line with the cursor at
// its end: COMP_WORDS split at blanks and at runs of "=" or ":" (COMP_WORDBREAKS). compopt
// only works inside a real completion, so a stand-in prints what was asked of it.
// Arguments: "full" or "bare" (without bash-completion), the script, COMP_TYPE, lines.
const char kBashDriver[] = R"(mode=$1 script=$2 type=$3
shift 3
if [[ $mode == full ]]; then
    source /usr/share/bash-completion/bash_completion || exit 2
fi
source "$script" || exit 2
compopt() { printf 'compopt %s\n' "$*"; }
for line in "$@"; do
    printf '== %s\n' "$line"
    COMP_LINE=$line COMP_POINT=${#line} COMP_TYPE=$type
    COMP_WORDS=()
    w=
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == [[:blank:]] ]]; then
            [[ -n $w ]] && COMP_WORDS+=("$w")
            w=
        elif [[ $c == [=:] ]]; then
            [[ -n $w && $w != [=:]* ]] && { COMP_WORDS+=("$w"); w=; }
            w+=$c
        else
            [[ $w == [=:]* ]] && { COMP_WORDS+=("$w"); w=; }
            w+=$c
        fi
    done
    COMP_WORDS+=("$w")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vantyx vantyx "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}"
done
)";

// Types each line into an interactive zsh in a pseudo-terminal, presses TAB and records
// every match completion adds (compadd -O gives the ones that fit the word). Arguments:
// "source:<script>" or "fpath:<dir>", the record file, lines.
const char kZshDriver[] = R"(zmodload zsh/zpty || exit 2
load=$1 out=$2
shift 2
integer step=0
# Runs a command in the shell under test and waits until it has, and until the line
# editor is back: the marker appears in the output only (the echoed command shows the
# arithmetic unexpanded), and the prompt is drawn once the editor has the terminal in raw
# mode again. Keys typed before that meet the terminal's own line editing, where ^U
# erases the line typed so far before the shell ever sees it.
run() {
    (( step++ ))
    zpty -w z "$1; print -r -- SYNC\$(( $step + 0 ))END"
    zpty -r z x "*SYNC${step}END*<ready>*" || exit 3
}
zpty -b z zsh -f -i
run "PS1='<ready>%# '; setopt no_beep no_prompt_sp; stty rows 50 columns 200"
if [[ $load == source:* ]]; then
    run "autoload -Uz compinit && compinit -u -D && source ${(q)load#source:}"
else
    run "fpath=(${(q)load#fpath:} \$fpath); autoload -Uz compinit && compinit -u -D"
fi
# ^X^K empties the line; unlike ^U it means nothing to the terminal.
run "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no; LISTMAX=10000; bindkey '^X^K' kill-whole-line"
run 'compadd() { local -a __m; if (( ${@[(I)-[OAD]*]} == 0 )); then builtin compadd -O __m "$@"; print -rl -- ${__m} >>'${(q)out}'; fi; builtin compadd "$@"; }'
for line in "$@"; do
    run "print -r -- '== '${(q)line} >>${(q)out}"
    zpty -wn z "$line"$'\t'$'\C-x\C-k'
done
run true
zpty -d z
)";

// Arguments: the script, lines.
const char kFishDriver[] = R"(source $argv[1]; or exit 2
for line in $argv[2..-1]
    echo "== $line"
    complete -C "$line"
end
)";

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every file below dir with its content.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        out[e.path().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
    }
    return out;
}

// Candidates per line: "== <line>" starts a section, each further line is a candidate.
inline std::map<std::string, std::vector<std::string>> Sections(const std::string& text) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.starts_with("== ")) {
            current = line.substr(3);
            out[current];
        } else if (!current.empty() && !line.empty()) {
            out[current].push_back(line);
        }
    }
    return out;
}

}  // namespace e2e
