#!/usr/bin/env bash
# Checks that the README shows the programs' help word for word: each block between
#   <!-- help: PROGRAM ARGS... -->  and  <!-- end help -->
# must hold, in a fenced block, what `PROGRAM ARGS...` prints from the given build. With --fix
# the blocks are rewritten from the programs instead.
# Usage: scripts/check-readme-help.sh [--fix] BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
build=${1:?usage: scripts/check-readme-help.sh [--fix] BUILD_DIR}
[ -d "$build" ] || { echo "check-readme-help: no build folder $build" >&2; exit 2; }

exec python3 - "$fix" "$build" README.md <<'PY'
import difflib, os, re, shlex, subprocess, sys

fix, build, readme = sys.argv[1] == "1", sys.argv[2], sys.argv[3]
programs = {"corvane-cli": os.path.join(build, "cli", "corvane-cli"),
            "corvane-sim": os.path.join(build, "sim", "corvane-sim")}
block = re.compile(r"(<!-- help: (.+?) -->\n```text\n)(.*?)(```\n<!-- end help -->)", re.S)

text = open(readme, encoding="utf-8").read()
seen, failures = set(), []

def expected(match):
    words = shlex.split(match.group(2))
    if words[0] not in programs:
        failures.append(f"{readme}: no program {words[0]!r} in a help block")
        return match.group(0)
    seen.add(words[0])
    # No terminal and a fixed environment: the help must not depend on either.
    run = subprocess.run([programs[words[0]]] + words[1:], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, env={"PATH": os.environ.get("PATH", ""),
                                                        "LC_ALL": "C.UTF-8"})
    if run.returncode != 0:
        failures.append(f"`{match.group(2)}` exited with status {run.returncode}: {run.stderr}")
        return match.group(0)
    if run.stdout != match.group(3):
        if not fix:
            diff = difflib.unified_diff(match.group(3).splitlines(True), run.stdout.splitlines(True),
                                        f"README.md ({match.group(2)})", f"`{match.group(2)}`")
            failures.append("".join(diff))
    return match.group(1) + run.stdout + match.group(4)

updated = block.sub(expected, text)
for name in programs:
    if name not in seen:
        failures.append(f"{readme}: no help block for {name} (<!-- help: {name} --help -->)")
if failures:
    print("\n".join(failures), file=sys.stderr)
    if not fix:
        print("The README's help differs from the programs'; run scripts/check-readme-help.sh "
              "--fix BUILD_DIR to take the programs' text.", file=sys.stderr)
    sys.exit(1)
if fix and updated != text:
    open(readme, "w", encoding="utf-8").write(updated)
    print(f"{readme}: help blocks rewritten")
PY
