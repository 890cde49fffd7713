# Bash completion for corvane-cli: its commands, every command's options, ports (COMn and the
# paths `corvane-cli ports` lists), device locations after --device, and files by kind.
# The program's output is only ever compared as text, never expanded or evaluated: a device's
# name comes from the device.

_corvane_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  local commands="info ports backup flash restore cycle load-a load-b doctor inspect"
  # Options of the program itself; they are taken after a command too.
  local global="--port --device --wait --trace --quiet --json --help --version"

  case $prev in
    --port)
      _corvane_cli_ports
      return ;;
    --device)
      _corvane_cli_locations
      return ;;
    --trace|--ini)
      _corvane_cli_files
      return ;;
    --dir)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --wait|--clock|--type|--revision)
      return ;;
  esac

  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --port|--device|--wait|--trace|--dir|--ini|--clock|--type|--revision) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  local options
  case $command in
    "") mapfile -t COMPREPLY < <(compgen -W "$global $commands" -- "$cur"); return ;;
    info|ports) options="" ;;
    backup) options="--dir --all" ;;
    flash) options="--all --dry-run" ;;
    restore) options="--yes --verify --dry-run" ;;
    cycle) options="--dir --no-verify --all" ;;
    load-a) options="--clock --type" ;;
    load-b) options="--type --revision" ;;
    doctor) options="--ini" ;;
    inspect) options="" ;;
    *) options="" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options $global" -- "$cur")
    return
  fi
  case $command in
    flash|cycle) _corvane_cli_files rom ;;
    restore) _corvane_cli_files nast ;;
    inspect) _corvane_cli_files rom nast ;;
    load-a|load-b) _corvane_cli_files ;;
  esac
}

# The corvane-cli being completed (a build folder's one, say), or the installed one.
_corvane_cli_program() {
  local program=${COMP_WORDS[0]}
  if [[ $program == */* && -x $program ]]; then
    printf '%s\n' "$program"
  else
    printf '%s\n' corvane-cli
  fi
}

# COM1..COM32 and the paths of the ports `ports` lists ("COMn PATH"); a word that starts like a
# path is also completed as a path (a port mapped nowhere yet, a pseudo-terminal).
_corvane_cli_ports() {
  local words=() number line name path rest
  for ((number = 1; number <= 32; number++)); do
    words+=("COM$number")
  done
  while IFS=' ' read -r name path rest; do
    [[ $name =~ ^COM[0-9]+$ && $path == /* ]] && words+=("$path")
  done < <(timeout 5 "$(_corvane_cli_program)" ports 2>/dev/null)
  _corvane_cli_matching "${words[@]}"
  if [[ $cur == /* || $cur == .* || $cur == ~* ]]; then
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
  fi
}

# The locations of the devices `ports` lists:
#   device INSTANCE "FRIENDLY NAME" COMn location LOCATION serial SERIAL
# The friendly name may hold spaces, quotes or the word "location": the words are read after
# its last quote.
_corvane_cli_locations() {
  local locations=() line after word location
  while IFS= read -r line; do
    [[ $line == device\ *\"* ]] || continue
    after=${line##*\"}
    IFS=' ' read -r _ word location _ <<<"$after"
    [[ $word == location && -n $location ]] && locations+=("$location")
  done < <(timeout 5 "$(_corvane_cli_program)" ports 2>/dev/null)
  _corvane_cli_matching "${locations[@]}"
}

# The given words that start with what is typed. Not compgen -W: it expands its words, and
# these come from the program's output.
_corvane_cli_matching() {
  local word
  for word in "$@"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
  return 0
}

# Adds the folders and the files ending in one of the given extensions (any file without one)
# to the choices.
_corvane_cli_files() {
  if (($# == 0)); then
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
  local extension
  for extension in "$@"; do
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$extension" -- "$cur")
  done
}

complete -o filenames -F _corvane_cli corvane-cli
