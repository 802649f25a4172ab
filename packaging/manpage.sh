#!/bin/sh
# Writes the manual page orvelle(1) from the program's own usage texts:
# `orvelle --help` for the synopsis and each command named there whose
# `orvelle COMMAND --help` succeeds for a section of its own, so the page
# lists what the program accepts and nothing else.
#   manpage.sh ORVELLE_BINARY VERSION OUTPUT
set -eu
bin=$1 version=$2 out=$3

usage=$(timeout 30 "$bin" --help)
# The commands: the first word after "orvelle" on the usage lines, when it is a word.
commands=$(printf '%s\n' "$usage" | sed -n 's/^ *orvelle \([a-z][a-z]*\).*/\1/p' | awk '!seen[$0]++')

# Text shown as is: backslashes and hyphens escaped, no line read as a request.
verbatim() {
  printf '.nf\n'
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  printf '.fi\n'
}

tmp="$out.tmp"
{
  printf '.TH ORVELLE 1 "" "orvelle %s" "User Commands"\n' "$version"
  printf '.SH NAME\norvelle \\- play a music\\-synced show of OpenGL scenes, and tools to make one\n'
  printf '.SH SYNOPSIS\n'
  # The command lines and their continuations ("[--option ...").
  printf '%s\n' "$usage" | awk '
    /^ *orvelle / { sub(/^ */, ""); print; going = 1; next }
    going && /^ +\[-/ { sub(/^ */, "        "); print; next }
    { going = 0 }' | verbatim
  printf '.SH DESCRIPTION\n'
  printf 'Without a command, \\fBorvelle\\fR plays the show full screen with its music.\n'
  printf 'The commands draw frames headless, profile them, check a show, read its beats,\n'
  printf 'write its script in samples, join the pieces of a render made on many machines,\n'
  printf 'pack and unpack its archive, publish it as a web page or start a new show.\n'
  printf '.PP\n'
  printf '%s\n' "$usage" | sed '1{/^usage:$/d}' | verbatim
  printf '.SH COMMANDS\n'
  for command in $commands; do
    printf '.SS %s\n' "$command"
    if help=$(timeout 30 "$bin" "$command" --help 2>/dev/null) && [ -n "$help" ]; then
      printf '%s\n' "$help" | verbatim
    else
      printf 'See the synopsis.\n'
    fi
  done
  printf '.SH FILES\n'
  printf '.TP\n.I orla.pak\n'
  printf 'The show played when no \\fB\\-\\-pak\\fR is given, looked for in the working folder first.\n'
  printf '.TP\n.I PREFIX/share/orvelle/orla.pak\n'
  printf 'The show installed with the program (PREFIX is the folder above the one holding\n'
  printf 'the program, such as \\fI/usr\\fR), played when the working folder has none.\n'
  printf '.TP\n.I PREFIX/share/orvelle/web/\n'
  printf 'The browser build of the engine that \\fBorvelle publish\\fR puts beside a show.\n'
  printf '.SH EXIT STATUS\n'
  printf '0 on success, 1 on a failure or a show with errors, 2 on a wrong command line,\n'
  printf '128 plus the signal number when stopped by SIGINT or SIGTERM.\n'
} >"$tmp"
mv "$tmp" "$out"
