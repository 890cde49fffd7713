#!/usr/bin/env bash
# The message catalogues (po/): fails when po/corvane.pot is not what xgettext makes from the
# sources now (a text added or changed without regenerating it), when po/ru.po lacks a
# translation of any text or has a fuzzy one, or when msgfmt --check finds a fault.
# Usage: scripts/check-catalogues.sh            check
#        scripts/check-catalogues.sh --update   regenerate corvane.pot, fold the translations in
#                                               po/pending/*.po into ru.po, merge ru.po with the
#                                               new template; then translate what it reports
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh gettext git

pot=po/corvane.pot
languages=(ru)

# Every file of the programs whose texts a person reads: the command line, the emulator, and the
# platform code that gives them texts of their own.
sources() {
  git ls-files -co --exclude-standard -- 'cli/*.cpp' 'cli/*.h' 'sim/app/*.cpp' 'sim/app/*.h' \
    'core/platform/*.cpp' 'core/platform/*.h' 'core/base/texts.h' | LC_ALL=C sort
}

# The template as xgettext makes it from the sources now. The file names (without line numbers)
# say where a text is used without changing the template at every edit nearby.
make_template() {
  local out=$1
  sources | xgettext --files-from=- --output="$out" --language=C++ --from-code=UTF-8 \
    --keyword= --keyword=Tr --keyword=TrNoop --add-location=file --sort-by-file \
    --package-name=corvane --msgid-bugs-address=corvane@localhost --no-wrap
  # A template with no texts is not written at all; an empty one keeps the steps below simple.
  [ -f "$out" ] || : >"$out"
}

# The template without its creation date, which changes at every run.
stable() {
  grep -v '^"POT-Creation-Date:' "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
make_template "$tmp/corvane.pot"

if [ "${1:-}" = "--update" ]; then
  if [ -f "$pot" ] && diff -q <(stable "$pot") <(stable "$tmp/corvane.pot") >/dev/null; then
    echo "catalogues: $pot is up to date"
  else
    cp "$tmp/corvane.pot" "$pot"
    echo "catalogues: $pot regenerated"
  fi
  shopt -s nullglob
  pending=(po/pending/*.po)
  for language in "${languages[@]}"; do
    po=po/$language.po
    if [ ! -f "$po" ]; then
      msginit --no-translator --locale="$language" --input="$pot" --output-file="$po" --no-wrap
    fi
    if ((${#pending[@]})); then
      # msgcat keeps the first translation it sees and the first file's header: the catalogue's
      # own translations (and header) first, then those written for the texts it lacks.
      msgattrib --translated --no-wrap "$po" -o "$tmp/translated.po"
      msgcat --use-first --no-wrap "$tmp/translated.po" "${pending[@]}" "$po" -o "$tmp/joined.po"
      cp "$tmp/joined.po" "$po"
    fi
    msgmerge --quiet --update --backup=none --no-wrap "$po" "$pot"
    # Texts no longer in the sources are dropped rather than kept as obsolete entries.
    msgattrib --no-obsolete --no-wrap -o "$po" "$po"
  done
  if ((${#pending[@]})); then
    echo "catalogues: folded in ${pending[*]}; remove them once ru.po is committed"
  fi
fi

status=0
if [ ! -f "$pot" ] || ! diff -u <(stable "$pot") <(stable "$tmp/corvane.pot") >"$tmp/pot.diff"; then
  sed -n '1,40p' "$tmp/pot.diff"
  echo "catalogues: $pot is not what the sources give; run scripts/check-catalogues.sh --update"
  status=1
fi
for language in "${languages[@]}"; do
  po=po/$language.po
  if ! msgfmt --check --output-file=/dev/null "$po"; then
    echo "catalogues: msgfmt --check fails on $po"
    status=1
    continue
  fi
  # Compared with the template the sources give now, so a text added without regenerating is
  # caught here too.
  missing=$(msgcmp --use-untranslated "$po" "$tmp/corvane.pot" 2>&1 >/dev/null || true)
  untranslated=$(msgattrib --untranslated --no-obsolete "$po" | grep -c '^msgid ' || true)
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po" | grep -c '^msgid ' || true)
  # msgattrib's output holds the header entry too when it prints anything.
  ((untranslated > 0)) && untranslated=$((untranslated - 1))
  ((fuzzy > 0)) && fuzzy=$((fuzzy - 1))
  if [ -n "$missing" ]; then
    echo "$missing" | sed -n '1,20p'
    echo "catalogues: $po lacks texts of the sources"
    status=1
  fi
  if ((untranslated > 0)); then
    msgattrib --untranslated --no-obsolete "$po" | sed -n '1,40p'
    echo "catalogues: $po has $untranslated untranslated text(s)"
    status=1
  fi
  if ((fuzzy > 0)); then
    msgattrib --only-fuzzy --no-obsolete "$po" | sed -n '1,40p'
    echo "catalogues: $po has $fuzzy fuzzy translation(s); check them and remove the fuzzy mark"
    status=1
  fi
done
((status == 0)) && echo "catalogues: template current, every text translated"
exit $status
