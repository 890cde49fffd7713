#!/usr/bin/env bash
# The bash completion of corvane-cli, sourced as bash would, against a fake corvane-cli on PATH
# that lists ports and devices (one of them with a name that tries to run a command). With the
# path of a real corvane-cli it also checks that each command's offered options are the ones
# the command's --help names.
# Usage: tests/packaging/completion_test.sh [COMPLETION_FILE [CORVANE_CLI]]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
completion=$(realpath "${1:-$here/../../packaging/corvane-cli.bash}")
real_cli=${2:+$(realpath "$2")}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/bin" "$work/files/backups"
cat >"$work/bin/corvane-cli" <<FAKE
#!/bin/sh
[ "\$1" = ports ] || exit 2
cat <<'LIST'
COM1 /dev/ttyACM0
COM17 /dev/ttyUSB0
device ttyACM0 "Caldervonite Bootloader (COM1)" COM1 location 1-1.4.2 serial CV0001
device ttyUSB0 "Evil \$(touch $work/ran) \\\`touch $work/ran\\\` location 9-9" - location 3-2 serial
device ttyACM5 "No place" COM6
device ttyACM6 "Odd place" COM7 location 4-\$(ran) serial
COM20 /dev/\$(ran)
LIST
FAKE
printf '#!/bin/sh\ntouch "%s/ran"\n' "$work" >"$work/bin/ran"
chmod +x "$work/bin/corvane-cli" "$work/bin/ran"
# odd[1].rom is also a pattern that matches odd1.rom: offered as it is named, once each.
touch "$work/files/new.rom" "$work/files/old.nast" "$work/files/notes.txt" \
      "$work/files/odd[1].rom" "$work/files/odd1.rom"

# Completes the words (the last one is the word being typed) in the files folder and prints the
# choices sorted, one per line.
complete_words() {
  (cd "$work/files" && PATH="$work/bin:$PATH" bash -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _corvane_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@") | sort -u | sed '/^$/d'
}

global="--device --help --json --port --quiet --trace --version --wait"
coms=$(for n in $(seq 32); do echo "COM$n"; done)
# expected choices (words) | the command line, the word being typed last ('' for none)
cases=(
  "doctor|corvane-cli do"
  "info inspect|corvane-cli --wait 5 --port COM3 in"
  "--device --dry-run|corvane-cli flash --d"
  "--dry-run --verify --yes $global|corvane-cli restore --"
  "$global|corvane-cli info --"
  "--all --dir --no-verify $global|corvane-cli cycle --"
  "--revision --type $global|corvane-cli load-b --"
  "--clock --type $global|corvane-cli load-a --"
  "--ini $global|corvane-cli doctor --"
  "--all --dir $global|corvane-cli --json backup --"
  "backups new.rom odd1.rom odd[1].rom|corvane-cli flash ''"
  "odd1.rom odd[1].rom|corvane-cli --port COM2 cycle od"
  "backups old.nast|corvane-cli restore --yes ''"
  "backups new.rom odd1.rom odd[1].rom old.nast|corvane-cli inspect ''"
  "backups new.rom notes.txt odd1.rom odd[1].rom old.nast|corvane-cli load-a ''"
  "backups|corvane-cli backup --dir ''"
  "backups|corvane-cli cycle new.rom --dir ''"
  "COM3 COM30 COM31 COM32|corvane-cli --port COM3"
  "$(echo $coms) /dev/ttyACM0 /dev/ttyUSB0 /dev/\$(ran)|corvane-cli --port ''"
  "1-1.4.2 3-2 4-\$(ran)|corvane-cli --device ''"
  "1-1.4.2|corvane-cli info --device 1-1"
  "|corvane-cli --wait ''"
)
for entry in "${cases[@]}"; do
  expected=$(tr ' ' '\n' <<<"${entry%%|*}" | sort -u | sed '/^$/d')
  eval "words=(${entry#*|})"
  actual=$(complete_words "${words[@]}")
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: ${entry#*|}"
    echo "  expected: $(echo $expected)"
    echo "  offered:  $(echo $actual)"
    failures=$((failures + 1))
  fi
done
if [ -e "$work/ran" ]; then
  echo "FAIL: a device's name was run as a command"
  failures=$((failures + 1))
fi

# Each command's options as its own --help names them, against what the completion offers.
if [ -n "$real_cli" ]; then
  for command in $(complete_words corvane-cli '' | grep -v '^-'); do
    help=$(LC_ALL=C LANGUAGE='' "$real_cli" "$command" --help 2>&1)
    # A command the program lacks gets the whole program's help.
    if ! grep -qE "^Usage: [^ ]*corvane-cli $command( |\$)" <<<"$help"; then
      echo "FAIL: the completion offers the command $command, which corvane-cli does not have"
      failures=$((failures + 1))
      continue
    fi
    documented=$(sed -n -E 's/^ {0,6}(-[a-z],)?(--[a-z][a-z-]*).*/\2/p' <<<"$help" |
                 grep -vx -- --help | sort -u)
    offered=$(complete_words corvane-cli "$command" -- | grep -vxF -f <(tr ' ' '\n' <<<"$global") |
              sort -u)
    if [ "$documented" != "$offered" ]; then
      echo "FAIL: $command: its --help names: $(echo $documented)"
      echo "  the completion offers: $(echo $offered)"
      failures=$((failures + 1))
    fi
  done
fi

[ "$failures" = 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
