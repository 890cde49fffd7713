# Bash completion for corvane-cli: its commands, options, ports and files.
_corvane_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="info ports backup flash restore cycle load-a load-b doctor inspect"
  local global="--port --wait --trace --quiet --json --help --version"

  case $prev in
    --port)
      local ports
      ports=$(compgen -G '/dev/ttyACM*'; compgen -G '/dev/ttyUSB*')
      COMPREPLY=($(compgen -W "$ports" -- "$cur"))
      return ;;
    --trace|--ini)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --wait|--clock|--type|--revision)
      return ;;
  esac

  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --port|--wait|--trace) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  case $command in
    "") COMPREPLY=($(compgen -W "$global $commands" -- "$cur")) ;;
    flash) COMPREPLY=($(compgen -W "--all --help" -- "$cur")); _corvane_cli_files rom ;;
    restore) COMPREPLY=($(compgen -W "--yes --verify --help" -- "$cur")); _corvane_cli_files nast ;;
    cycle) COMPREPLY=($(compgen -W "--dir --no-verify --all --help" -- "$cur")); _corvane_cli_files rom ;;
    backup) COMPREPLY=($(compgen -W "--dir --all --help" -- "$cur")) ;;
    load-a) COMPREPLY=($(compgen -W "--clock --type --help" -- "$cur")); _corvane_cli_files ;;
    load-b) COMPREPLY=($(compgen -W "--type --revision --help" -- "$cur")); _corvane_cli_files ;;
    doctor) COMPREPLY=($(compgen -W "--ini --help" -- "$cur")) ;;
    *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
  esac
}

# Adds the folders and the files ending in ".EXTENSION" (any file without one) to the choices.
_corvane_cli_files() {
  [[ $cur == -* ]] && return
  local IFS=$'\n'
  if [ -n "$1" ]; then
    COMPREPLY+=($(compgen -d -- "$cur") $(compgen -f -X "!*.$1" -- "$cur"))
  else
    COMPREPLY+=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _corvane_cli corvane-cli
