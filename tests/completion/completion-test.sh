#!/usr/bin/env bash
# Loads the shipped completion for kestrane-cli in bash or zsh, completes commands, options, files
# and serial ports, and checks that the commands and options it offers are exactly those that
# `kestrane-cli --help` lists, so that an option added to the program without completion fails.
# Usage: completion-test.sh bash|zsh KESTRANE_CLI COMPLETION_DIR
set -uo pipefail
export LC_ALL=C
shell=$1 cli=$(realpath "$2") dir=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v "$shell" >/dev/null; then
    if [ "${CI:-}" = "true" ]; then
        echo "FAIL: $shell is not installed (scripts/deps installs it)"
        exit 1
    fi
    echo "SKIP: $shell is not installed"
    exit 77
fi

# Prints what completing the given words offers (the last word is the one being completed),
# sorted, one a line.
if [ "$shell" = bash ]; then
    # shellcheck source=/dev/null
    source "$dir/kestrane-cli.bash" || exit 1
    complete_words() {
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMPREPLY=()
        _kestrane_cli
        [ ${#COMPREPLY[@]} -gt 0 ] && printf '%s\n' "${COMPREPLY[@]}" | sort -u
    }
else
    # Outside a completion widget compadd and _files do not work; these stand-ins offer what the
    # real ones would for the same arguments: the words that start with the one being completed,
    # and the files under it that match the pattern (with the folders, to go down into).
    complete_words() {
        zsh -f -c '
            fpath=("$1" $fpath); shift
            autoload -Uz _kestrane-cli
            compadd() {
                while [[ $1 != -- ]]; do shift; done; shift
                local w
                for w in "$@"; do [[ $w == ${(b)words[CURRENT]}* ]] && print -r -- $w; done
            }
            _files() {
                setopt localoptions nullglob
                local cur=${(b)words[CURRENT]}
                print -rl -- ${~cur}*(/)
                [[ $1 == -g ]] && print -rl -- ${~cur}${~2}
            }
            words=("$@"); CURRENT=$#
            _kestrane-cli' zsh "$dir" "$@" | sed '/^$/d' | sort -u
    }
fi

# Runs one case: the words to complete, then "::", then what must be offered.
check() {
    local -a words=()
    while [ "${1-::}" != "::" ]; do words+=("$1"); shift; done
    shift
    local want got
    want=$(printf '%s\n' "$@" | sed '/^$/d' | sort -u)
    got=$(complete_words "${words[@]}")
    [ "$got" = "$want" ] || fail "${words[*]}<TAB>: offered [${got//$'\n'/ }], expected [${want//$'\n'/ }]"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.dnp b.txt c.json d.html e.csv plain
ln -s /dev/ptmx ttyV0  # a link to a pty device, as socat makes

check kestrane-cli sa :: save
check kestrane-cli re :: report replace
check kestrane-cli --v :: --version
check kestrane-cli save --ga :: --gateways
check kestrane-cli emergency --tcp h --st :: --start --stop
check kestrane-cli monitor --tcp h --r :: --rotate
check kestrane-cli load --tcp h "" :: a.dnp sub
check kestrane-cli diff a.dnp s :: sub
check kestrane-cli save --gateways "" :: b.txt c.json sub
check kestrane-cli report a.dnp -o "" :: d.html e.csv sub
check kestrane-cli save --tcp h -o "" :: a.dnp sub
check kestrane-cli save --gateways b.txt -o "" :: sub
check kestrane-cli monitor --decode "" :: b.txt e.csv sub
check kestrane-cli save --rtu ./tt :: ./ttyV0
check kestrane-cli save --rtu ./ :: ./sub ./ttyV0
check kestrane-cli monitor --usb ./ :: ./sub ./ttyV0
check kestrane-cli save --rtu x --parity "" :: even none odd
check kestrane-cli emergency --tcp h --start "" :: duration function
check kestrane-cli save --tcp "" ::
check kestrane-cli report a.dnp --title "" ::

# The commands and options `--help` lists: each usage line (and the lines that continue it)
# belongs to its command; ПОДКЛЮЧЕНИЕ stands for the connection options of that section.
help=$("$cli" --help) || { echo "FAIL: $cli --help"; exit 1; }
options_in() { grep -oE -- '(^|[][ |])--?[a-z][a-z-]*' | sed -E 's/^[][ |]//' | sort -u; }
usage=$(printf '%s\n' "$help" | sed -n '/^Использование:/,/^$/p' | awk '
    /^  kestrane-cli -/ { cmd = "-"; print cmd "\t" $0; next }
    /^  kestrane-cli / { cmd = $2 }
    cmd != "" && NF > 0 { print cmd "\t" $0 }')
connection=$(printf '%s\n' "$help" | sed -n '/^ПОДКЛЮЧЕНИЕ:/,/^$/p' | options_in)
commands=$(printf '%s\n' "$usage" | cut -f1 | grep -v '^-$' | sort -u)
[ -n "$commands" ] && [ -n "$connection" ] || fail "could not read commands and options from --help"

check kestrane-cli "" :: $commands
check kestrane-cli - :: $(printf '%s\n' "$usage" | awk -F'\t' '$1 == "-" { print $2 }' | options_in)
for command in $commands; do
    lines=$(printf '%s\n' "$usage" | awk -F'\t' -v c="$command" '$1 == c { print $2 }')
    want=$(printf '%s\n' "$lines" | options_in)
    if printf '%s\n' "$lines" | grep -q 'ПОДКЛЮЧЕНИЕ'; then
        want=$(printf '%s\n%s\n' "$want" "$connection" | sort -u)
    fi
    check kestrane-cli "$command" - :: $want
done

# In zsh also the real thing: an interactive zsh with compinit completes a typed line.
if [ "$shell" = zsh ]; then
    typed=("kestrane-cli sa" "kestrane-cli save --ga" "kestrane-cli load --tcp h a"
           "kestrane-cli save --gateways b" "kestrane-cli save --rtu ./tt")
    made=("kestrane-cli save " "kestrane-cli save --gateways " "kestrane-cli load --tcp h a.dnp "
          "kestrane-cli save --gateways b.txt " "kestrane-cli save --rtu ./ttyV0 ")
    touch a.txt b.dnp ttyfile
    timeout 120 zsh -f "$here/zsh-live.zsh" "$dir" "$work/typed" "${typed[@]}"
    mapfile -t got < <(grep -vx DONE "$work/typed" 2>/dev/null)
    for i in "${!typed[@]}"; do
        [ "${got[i]-}" = "${made[i]}" ] ||
            fail "zsh: ${typed[i]}<TAB> made [${got[i]-}], expected [${made[i]}]"
    done
fi

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed ($shell)"
