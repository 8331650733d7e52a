# Bash completion for bytelens: the option names in any case (/n gives
# /NUMBER:), the values of CHARS, FORMAT and TEST behind their ':', and host
# file and folder names (/et still gives /etc/). Plain bash, compgen and
# compopt only: the bash-completion package is not needed.
#
# Installed as share/bash-completion/completions/bytelens, where the
# bash-completion package finds it; without that package, source this file
# (from ~/.bashrc, say).

# A name (an option or a value, in upper case) as the continuation of what
# was typed of it: the typed letters kept, the rest in lower case when the
# last typed letter is a lower-case one.
_bytelens_continue() {
    local typed=$1 name=$2
    local rest=${name:${#typed}}
    [[ ${typed: -1} == [a-z] ]] && rest=${rest,,}
    printf '%s' "$typed$rest"
}

_bytelens() {
    local line=${COMP_LINE:0:COMP_POINT}
    # The whole word up to the cursor, from the last blank: bash's own
    # COMP_WORDS are cut at ':' and '=' as well.
    local word=${line##*[[:space:]]}
    # Readline replaces only the text behind the word's last COMP_WORDBREAKS
    # character, so every reply leaves out the part up to it.
    local keep=${#word}
    while ((keep > 0)) && [[ $COMP_WORDBREAKS != *"${word:keep-1:1}"* ]]; do
        ((keep--))
    done
    local kept=${word:0:keep}
    # An opening quote is no part of the name.
    local lead=
    [[ $word == [\"\']* ]] && lead=${word:0:1}
    local typed=${word:${#lead}}
    COMPREPLY=()

    local head=${typed%/*} piece=${typed##*/}
    local -a offers=()
    if [[ $typed == */* && $head != [~\$]* && ! -d $head ]]; then
        # Behind a '/' that follows nothing, a file name or another option:
        # option names, or after a name's ':' the values of CHARS, FORMAT or
        # TEST; and host paths, which are names too.
        local before=$lead${typed:0:${#typed}-${#piece}}
        local -a upper=() continued=()
        local option
        if [[ $piece == *:* ]]; then
            local name=${piece%%:*} value=${piece#*:} values=
            if [[ -n $name ]]; then
                for option in CHARS:ON:OFF FORMAT:HEX:OCT:DEC TEST:ON:OFF; do
                    [[ ${option%%:*} == "${name^^}"* ]] && values=${option#*:}
                done
            fi
            local choice
            for choice in ${values//:/ }; do
                [[ $choice != "${value^^}"* ]] && continue
                upper+=("$before$name:$choice")
                continued+=("$before$name:$(_bytelens_continue "$value" "$choice")")
            done
        else
            for option in NUMBER SKIP CHARS FORMAT TEST; do
                [[ $option != "${piece^^}"* ]] && continue
                upper+=("$before$option:")
                continued+=("$before$(_bytelens_continue "$piece" "$option"):")
            done
        fi
        local -a paths=()
        local path
        while IFS= read -r path; do
            # Readline is not told that these are file names (it would quote
            # the option's ':'), so a folder gets its '/' here.
            [[ -d $path ]] && path+=/
            paths+=("$lead$path")
        done < <(compgen -f -- "$typed")
        # One offer is taken whole, in upper case; among several, readline
        # keeps only what they share, which must not drop a typed letter.
        if ((${#upper[@]} + ${#paths[@]} == 1)); then
            offers=("${upper[@]}" "${paths[@]}")
        else
            offers=("${continued[@]}" "${paths[@]}")
        fi
        # Nothing ends an option's name or a folder yet: no blank behind them.
        local offer
        for offer in "${offers[@]}"; do
            [[ $offer == *: || $offer == */ ]] && compopt -o nospace 2>/dev/null
        done
    else
        # File and folder names: readline quotes them and ends a folder with
        # '/', a file with a blank.
        compopt -o filenames 2>/dev/null
        local name
        while IFS= read -r name; do
            offers+=("$lead$name")
        done < <(compgen -f -- "$typed")
    fi

    local offer
    for offer in "${offers[@]}"; do
        [[ $offer == "$kept"* ]] && COMPREPLY+=("${offer:${#kept}}")
    done
    return 0
}

complete -F _bytelens bytelens
