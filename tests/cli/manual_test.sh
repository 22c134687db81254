#!/usr/bin/env bash
# zeldump's manual page as help2man made it from --help: every option an
# entry of its own (.TP), the option and its argument on the tag line alone
# and the description below it, as many entries as --help lists options.
# An option line that help2man could not split becomes a hanging paragraph
# (.HP) with the option and its description run together on one line.
# Usage: manual_test.sh MANUAL.1.gz ZELDUMP
set -uo pipefail
manual=$1 zeldump=$2
page=$(gzip -dc "$manual") || exit 1
options=$(sed -n '/^\.SH OPTIONS$/,/^\.S[HS] /p' <<<"$page" | sed '1d;$d')
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}
# The option lines of --help: two spaces, then a dash.
listed=$("$zeldump" --help | grep -c '^  -')
entries=$(grep -c '^\.TP$' <<<"$options")
[ "$entries" -eq "$listed" ] || fail "$entries entries in OPTIONS, --help lists $listed options"
other=$(grep -A1 -E '^\.(HP|IP|PP|P)( |$)' <<<"$options")
[ -z "$other" ] || fail "entries that are no option paragraphs (the option and its text on one line): $other"
# Each tag: the option's bold name, its other name and its argument, and
# nothing of the description.
while IFS= read -r tag; do
  plain=$(sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' <<<"$tag")
  [[ $plain =~ ^-[-a-z]+(,--[-a-z]+)?(\ [A-Z]+(:[^ ]+)?)?$ ]] || fail "the tag '$plain' is not an option with its argument alone"
done < <(grep -A1 '^\.TP$' <<<"$options" | grep -v '^\.TP$\|^--$')
[ $failures -eq 0 ] || exit 1
echo "manual page: $entries options, each on its own line with its description below"
