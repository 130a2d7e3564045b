# bash completion for quenora-cli: subcommands and options are read from the program's own
# help for the words typed so far, so they follow the installed version.
_quenora_cli() {
    local atual=${COMP_WORDS[COMP_CWORD]}
    local ajuda
    ajuda=$("${COMP_WORDS[0]}" "${COMP_WORDS[@]:1:COMP_CWORD-1}" --help 2>/dev/null) || ajuda=""
    if [[ $atual == -* ]]; then
        local opcoes
        opcoes=$(sed -n 's/^  \(-[^ ]*\).*/\1/p' <<<"$ajuda" | tr ',' '\n' | grep -- '^--')
        mapfile -t COMPREPLY < <(compgen -W "$opcoes" -- "$atual")
        return
    fi
    local subcomandos
    subcomandos=$(sed -n '/^Subcomandos:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p' <<<"$ajuda")
    if [[ -n $subcomandos ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcomandos" -- "$atual")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$atual")
    fi
}
complete -o filenames -F _quenora_cli quenora-cli
