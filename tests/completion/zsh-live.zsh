# Types each given line with a TAB into an interactive zsh (in a pseudo-terminal, with compinit
# and the completion folder on fpath) and appends the line the completion made of it to OUT.
# Usage: zsh -f zsh-live.zsh COMPLETION_DIR OUT LINE...
zmodload zsh/zpty || exit 1
dir=$1 out=$2
shift 2
zpty -b z zsh -f -i
zpty -w z "PS1='>'; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "dump() { print -r -- \"\$BUFFER\" >> ${(q)out}; BUFFER=; }; zle -N dump; bindkey '^X' dump"
for line in "$@"; do
    zpty -w -n z "$line"$'\t\x18'
done
zpty -w z "print -r -- DONE >> ${(q)out}"
for i in {1..600}; do
    [[ -f $out ]] && grep -qx DONE $out && break
    sleep 0.1
done
zpty -d z
