# fish completion for lumaveil (installed in /usr/share/fish/vendor_completions.d)
set -l commands status connect disconnect servers account lockdown allow-lan split diagnostics help

complete -c lumaveil -f
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -l version -d "the program's version"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a status -d "the connection, protection and account"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a connect -d "connect to a server"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a disconnect -d "disconnect the VPN"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a servers -d "list the servers"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a account -d "sign in, create, show or sign out"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a lockdown -d "block traffic outside the VPN"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a allow-lan -d "let local traffic bypass the VPN"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a split -d "split tunnelling"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a diagnostics -d "export the diagnostics archive"
complete -c lumaveil -n "not __fish_seen_subcommand_from $commands" -a help -d "show help"

complete -c lumaveil -n "__fish_seen_subcommand_from status" -l json -d "one JSON object"
complete -c lumaveil -n "__fish_seen_subcommand_from servers" -l json -d "one JSON object"
complete -c lumaveil -n "__fish_seen_subcommand_from connect" -l wait -d "return once connected or failed"
complete -c lumaveil -n "__fish_seen_subcommand_from connect servers" -a "(lumaveil __complete-servers 2>/dev/null)"
complete -c lumaveil -n "__fish_seen_subcommand_from account; and not __fish_seen_subcommand_from login create show logout" -a "login create show logout"
complete -c lumaveil -n "__fish_seen_subcommand_from account; and __fish_seen_subcommand_from show" -l json -d "one JSON object"
complete -c lumaveil -n "__fish_seen_subcommand_from account; and __fish_seen_subcommand_from show" -l reveal -d "the number in full"
complete -c lumaveil -n "__fish_seen_subcommand_from lockdown allow-lan; and not __fish_seen_subcommand_from on off" -a "on off"
complete -c lumaveil -n "__fish_seen_subcommand_from split; and not __fish_seen_subcommand_from on off list add remove run" -a "on off list add remove run"
complete -c lumaveil -n "__fish_seen_subcommand_from split; and __fish_seen_subcommand_from add remove" -F
complete -c lumaveil -n "__fish_seen_subcommand_from diagnostics; and not __fish_seen_subcommand_from export" -a export
complete -c lumaveil -n "__fish_seen_subcommand_from diagnostics; and __fish_seen_subcommand_from export" -F
complete -c lumaveil -n "__fish_seen_subcommand_from help" -a "$commands"
