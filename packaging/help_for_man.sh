#!/bin/sh
# The help text help2man turns into the manual page, taken from the program
# and the README so that the page cannot drift from them: the top-level help,
# each subcommand's usage as one more synopsis line, each subcommand's own help
# under a Commands heading in place of the one-line list, and the README's
# table of environment variables.
#   VORN_MAN_PROGRAM=path/to/vorn_books_ui VORN_MAN_README=README.md \
#     help_for_man.sh --help | --version
set -eu
program=${VORN_MAN_PROGRAM:?the program to describe}
readme=${VORN_MAN_README:?the README with the environment table}

case ${1:-} in
  --version) exec "$program" --version ;;
  --help) ;;
  *) echo "usage: VORN_MAN_PROGRAM=PROGRAM VORN_MAN_README=README $0 --help | --version" >&2; exit 2 ;;
esac

# help2man does not see the exit status, only the text: every help is read in
# full first, so a failing program leaves the text empty and help2man fails.
help_text() {
  top=$("$program" --help) || exit 1
  commands=$(printf '%s\n' "$top" | sed -n '/^Subcommands:$/,/^$/s/^  \([^ ]\{1,\}\) .*/\1/p')
  [ -n "$commands" ] || { echo "$0: no subcommands in the help of $program" >&2; exit 1; }

  printf '%s\n' "$top" | sed '/^Usage:/q'
  for command in $commands; do
    help=$("$program" "$command" --help) || exit 1
    printf '%s\n' "$help" | sed -n 's/^Usage: /   or: /p'
  done
  printf '%s\n' "$top" | sed '1,/^Usage:/d; /^Subcommands:$/,/^$/d'

  # help2man makes "*Name*" a section, and a line ending in ":" over an indented
  # one a subsection. The subcommands' "Options:" and "Positionals:" headings
  # are dropped: help2man would take "Options:" for the page's OPTIONS section.
  printf '\n*Commands*\n'
  for command in $commands; do
    help=$("$program" "$command" --help) || exit 1
    printf '%s\n' "$help" | awk '
      NR == 1 { about = $0; next }
      /^Usage: / { sub(/^Usage: [^ ]+ /, ""); printf "\n%s:\n  %s\n\n", $0, about; next }
      /^(Options|Positionals):$/ || /^$/ { next }
      { print }'
  done

  # The rows of the README's "## Environment" table, without Markdown quotes.
  environment=$(awk '
    /^## / { inside = ($0 == "## Environment"); next }
    inside && /^\| `/ {
      sub(/^\| /, ""); sub(/ \|$/, ""); gsub(/`/, "")
      split_at = index($0, " | ")
      printf "  %s  %s\n", substr($0, 1, split_at - 1), substr($0, split_at + 3)
    }' "$readme") || exit 1
  [ -n "$environment" ] || { echo "$0: no environment table in $readme" >&2; exit 1; }
  printf '\nEnvironment:\n%s\n' "$environment"
}

text=$(help_text)
printf '%s\n' "$text"
