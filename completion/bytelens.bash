# SPDX-License-Identifier: MIT
# Bash completion for bytelens: the option names in any case (/n gives
# /NUMBER:), the values of CHARS, FORMAT and TEST behind their ':', and host
# file and folder names (/et still gives /etc/). Plain bash, compgen and
# compopt only: the bash-completion package is not needed.
#
# The word is read from the command line as the shell reads it, escapes and
# quotes ('...', "..." and $'...') included, so a completion never replaces
# it by another word. Names with blanks are offered, quoted for the shell:
# the program takes a quoted argument as one name. A name that it would read
# as something else (a:b, a drive; a\b, a folder; -C or --help, an option
# it refuses or the usage; -, the standard stream) is offered as ./a:b,
# ./a\b, ./-C, ./--help, ./-.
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

# The word under the cursor as the shell reads the line: its value, with
# quotes and escapes taken out (_bytelens_value); the part of that value
# that readline keeps and does not replace (_bytelens_kept): up to the
# opening quote when one is still open, else up to the last COMP_WORDBREAKS
# character that is neither quoted nor escaped; and the open quote
# (_bytelens_quote), if any.
_bytelens_word() {
    local line=$1 value= quote= escaped= char digits
    local -i index kept=0 opened=0
    for ((index = 0; index < ${#line}; index++)); do
        char=${line:index:1}
        if [[ -n $escaped ]]; then
            escaped=
            value+=$char
        elif [[ $quote == "\$'" ]]; then
            # ANSI-C quoting: the backslash escapes as bash reads them.
            if [[ $char == "'" ]]; then
                quote=
            elif [[ $char == '\' ]]; then
                char=${line:index+1:1}
                ((index++))
                case $char in
                    [abefnrtv]) printf -v char "\\$char" ;;
                    E) char=$'\e' ;;
                    x)
                        digits=${line:index+1:2}
                        digits=${digits%%[!0-9a-fA-F]*}
                        digits=${digits:0:2}
                        if [[ -n $digits ]]; then
                            printf -v char "\\x$digits"
                            ((index += ${#digits}))
                        else
                            char='\x'
                        fi
                        ;;
                    [0-7])
                        digits=${line:index:3}
                        digits=${digits%%[!0-7]*}
                        printf -v char "\\$digits"
                        ((index += ${#digits} - 1))
                        ;;
                esac
                value+=$char
            else
                value+=$char
            fi
        elif [[ $quote == "'" ]]; then
            [[ $char == "'" ]] && quote= || value+=$char
        elif [[ $char == '\' ]]; then
            # Within double quotes a backslash escapes only $ ` " and itself.
            if [[ $quote == '"' && ${line:index+1:1} != [\$\`\"\\] ]]; then
                value+=$char
            else
                escaped=1
            fi
        elif [[ $quote == '"' ]]; then
            [[ $char == '"' ]] && quote= || value+=$char
        elif [[ $char == '$' && ${line:index+1:1} == "'" ]]; then
            quote="\$'"
            opened=${#value}
            ((index++))
        elif [[ $char == [\'\"] ]]; then
            quote=$char
            opened=${#value}
        elif [[ $char == [[:space:]\;\|\&\<\>\(\)] ]]; then
            # A new word begins.
            value=
            kept=0
        else
            value+=$char
            [[ $COMP_WORDBREAKS == *"$char"* ]] && kept=${#value}
        fi
    done
    [[ -n $quote ]] && kept=$opened
    _bytelens_value=$value
    _bytelens_kept=${value:0:kept}
    _bytelens_quote=$quote
}

# Whether compgen's name is one: a name with a line feed comes in pieces,
# which name nothing. A name behind ~ or $ is as compgen found it.
_bytelens_found() {
    [[ $1 == [~\$]* || -e $1 || -L $1 ]]
}

# The names compgen finds for the typed word that are names
# (_bytelens_found), one to an element of _bytelens_names.
_bytelens_found_names() {
    local name
    _bytelens_names=()
    while IFS= read -r name; do
        _bytelens_found "$name" && _bytelens_names+=("$name")
    done < <(compgen -f -- "$1")
}

# A name as the program reads it: one without a '/' that holds ':' (a
# drive) or '\' (a folder), or that begins with '-' (an option the program
# refuses, the usage, the standard stream), goes behind ./ to name the file
# itself.
_bytelens_as_file() {
    local name=$1
    if [[ $name != */* && ( $name == *[:\\]* || $name == -* ) ]]; then
        name=./$name
    fi
    printf '%s' "$name"
}

# Text to insert as it stands: quoted for the shell, as the open quote (if
# any) needs it; fails for a text that quote cannot hold.
_bytelens_quoted() {
    local text=$1 quote=$2
    case $quote in
        "'")
            [[ $text == *"'"* ]] && return 1
            printf '%s' "$text"
            ;;
        '"')
            text=${text//\\/\\\\}
            text=${text//\"/\\\"}
            text=${text//\$/\\\$}
            text=${text//\`/\\\`}
            printf '%s' "$text"
            ;;
        "\$'")
            text=${text//\\/\\\\}
            text=${text//\'/\\\'}
            text=${text//$'\t'/\\t}
            text=${text//$'\n'/\\n}
            printf '%s' "$text"
            ;;
        *)
            [[ -z $text ]] && return 0
            printf '%q' "$text"
            ;;
    esac
}

_bytelens() {
    local _bytelens_value _bytelens_kept _bytelens_quote
    _bytelens_word "${COMP_LINE:0:COMP_POINT}"
    local typed=$_bytelens_value kept=$_bytelens_kept quote=$_bytelens_quote
    COMPREPLY=()

    local head=${typed%/*} piece=${typed##*/}
    local -a offers=() _bytelens_names
    _bytelens_found_names "$typed"
    local filenames=
    if [[ $typed == */* && $head != [~\$]* && ! -d $head ]]; then
        # Behind a '/' that follows nothing, a file name or another option:
        # option names, or after a name's ':' the values of CHARS, FORMAT or
        # TEST; and host paths, which are names too.
        local before=${typed:0:${#typed}-${#piece}}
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
        for path in "${_bytelens_names[@]}"; do
            # Readline is not told that these are file names (it would quote
            # the option's ':'), so a folder gets its '/' here.
            [[ -d $path ]] && path+=/
            paths+=("$path")
        done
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
        filenames=1
        compopt -o filenames 2>/dev/null
        local name
        for name in "${_bytelens_names[@]}"; do
            offers+=("$(_bytelens_as_file "$name")")
        done
    fi

    # Each reply replaces what readline does not keep of the word. Readline
    # quotes file names itself; anything else goes in as it is written here.
    local offer reply
    for offer in "${offers[@]}"; do
        [[ $offer == "$kept"* ]] || continue
        reply=${offer:${#kept}}
        if [[ -z $filenames ]]; then
            reply=$(_bytelens_quoted "$reply" "$quote") || continue
        fi
        COMPREPLY+=("$reply")
    done
    return 0
}

complete -F _bytelens bytelens
