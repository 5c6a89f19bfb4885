# bash completion for lumaveil (installed in /usr/share/bash-completion/completions)
_lumaveil()
{
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="status connect disconnect servers account lockdown allow-lan split diagnostics help --version"
    local cmd=${words[1]-} sub=${words[2]-}

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    case $cmd in
    status) COMPREPLY=($(compgen -W "--json" -- "$cur")) ;;
    servers | connect)
        local flags="--json"
        [[ $cmd == connect ]] && flags="--wait"
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$flags" -- "$cur"))
        else
            local codes
            codes=$(lumaveil __complete-servers 2>/dev/null | cut -f1)
            COMPREPLY=($(compgen -W "$codes $flags" -- "$cur"))
        fi
        ;;
    account)
        if ((cword == 2)); then
            COMPREPLY=($(compgen -W "login create show logout" -- "$cur"))
        elif [[ $sub == show ]]; then
            COMPREPLY=($(compgen -W "--json --reveal" -- "$cur"))
        fi
        ;;
    lockdown | allow-lan) ((cword == 2)) && COMPREPLY=($(compgen -W "on off" -- "$cur")) ;;
    split)
        if ((cword == 2)); then
            COMPREPLY=($(compgen -W "on off list add remove run" -- "$cur"))
        elif [[ $sub == add || $sub == remove ]] && ((cword == 3)); then
            COMPREPLY=($(compgen -f -X '!*.desktop' -- "$cur"))
        elif [[ $sub == run ]]; then
            if ((cword == 3)); then
                COMPREPLY=($(compgen -W "--" -- "$cur"))
            else
                COMPREPLY=($(compgen -c -- "$cur"))
            fi
        fi
        ;;
    diagnostics)
        if ((cword == 2)); then
            COMPREPLY=($(compgen -W "export" -- "$cur"))
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    help) ((cword == 2)) && COMPREPLY=($(compgen -W "status connect disconnect servers account lockdown allow-lan split diagnostics" -- "$cur")) ;;
    esac
}
complete -F _lumaveil lumaveil
