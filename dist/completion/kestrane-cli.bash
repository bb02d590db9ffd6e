# bash completion for kestrane-cli
# The word lists follow `kestrane-cli --help`; tests/completion checks that they agree with it.

_kestrane_cli_commands="save load diff report replace monitor emergency"
_kestrane_cli_global="--help --version"
_kestrane_cli_connection="--tcp --unit --rtu --baud --parity --stop --slave --usb"
declare -gA _kestrane_cli_options=(
    [save]="$_kestrane_cli_connection -o --gateways --dated --keep --json --connect-wait"
    [load]="$_kestrane_cli_connection --yes"
    [diff]="$_kestrane_cli_connection --json"
    [report]="$_kestrane_cli_connection -o --title"
    [replace]="$_kestrane_cli_connection --yes --map"
    [monitor]="--tcp --usb -o --csv --rotate --stats --decode"
    [emergency]="$_kestrane_cli_connection --json --gateways -o --start --address --group --yes --wait"
)
# Options whose next word is their value rather than a file or another option.
_kestrane_cli_valued="--tcp --unit --rtu --baud --parity --stop --slave --usb -o --output --gateways
    --keep --connect-wait --title --map --start --address --group --rotate --decode"

# Adds the files under $1 ending in one of the extensions $2... (and folders, to go down into).
_kestrane_cli_files()
{
    local cur=$1 ext f
    shift
    compopt -o filenames 2>/dev/null
    while IFS= read -r f; do
        [ -n "$f" ] && COMPREPLY+=("$f")
    done < <(compgen -d -- "$cur")
    for ext in "$@"; do
        while IFS= read -r f; do
            [ -n "$f" ] && [ ! -d "$f" ] && COMPREPLY+=("$f")
        done < <(compgen -f -X "!*.$ext" -- "$cur")
    done
}

# Serial ports: the usual USB adapters, and under a typed path any character device or a link
# to one (a pty link made by socat, /dev/serial/by-id/...).
_kestrane_cli_ports()
{
    local cur=$1 f
    compopt -o filenames 2>/dev/null
    if [[ $cur != */* ]]; then
        for f in /dev/ttyUSB* /dev/ttyACM*; do
            [ -c "$f" ] && COMPREPLY+=("$f")
        done
        return
    fi
    while IFS= read -r f; do
        if [ -d "$f" ] || [ -c "$f" ]; then
            COMPREPLY+=("$f")
        fi
    done < <(compgen -f -- "$cur")
}

_kestrane_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    local command="" i w
    COMPREPLY=()
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if [[ " $_kestrane_cli_commands " == *" $w "* ]]; then
            command=$w
            break
        fi
    done
    if [ -z "$command" ]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$_kestrane_cli_global" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$_kestrane_cli_commands" -- "$cur")
        fi
        return 0
    fi

    local many=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        [ "${COMP_WORDS[i]}" = "--gateways" ] && many=1
    done
    case $prev in
        --rtu|--usb) _kestrane_cli_ports "$cur"; return 0 ;;
        --gateways) _kestrane_cli_files "$cur" txt json; return 0 ;;
        --decode) _kestrane_cli_files "$cur" txt csv; return 0 ;;
        --parity) mapfile -t COMPREPLY < <(compgen -W "none even odd" -- "$cur"); return 0 ;;
        --stop) mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur"); return 0 ;;
        --baud) mapfile -t COMPREPLY < <(compgen -W "9600 19200 38400 57600 115200" -- "$cur"); return 0 ;;
        --start) mapfile -t COMPREPLY < <(compgen -W "function duration" -- "$cur"); return 0 ;;
        --rotate) mapfile -t COMPREPLY < <(compgen -W "daily" -- "$cur"); return 0 ;;
        -o|--output)
            case $command in
                report) _kestrane_cli_files "$cur" html pdf csv ;;
                monitor) _kestrane_cli_files "$cur" txt csv ;;
                save) if [ -n "$many" ]; then _kestrane_cli_files "$cur"; else _kestrane_cli_files "$cur" dnp; fi ;;
                *) _kestrane_cli_files "$cur" ;;
            esac
            return 0 ;;
    esac
    if [[ " ${_kestrane_cli_valued//$'\n'/ } " == *" $prev "* ]]; then
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${_kestrane_cli_options[$command]}" -- "$cur")
        return 0
    fi
    case $command in
        load|diff|report|replace) _kestrane_cli_files "$cur" dnp ;;
    esac
    return 0
}
complete -F _kestrane_cli kestrane-cli
