#!/bin/sh
# Writes the bash completion of orvelle from the program's own usage texts:
# `orvelle --help` and `orvelle COMMAND --help` (when it succeeds) give the
# commands, their subcommands, their options and what each option's value is
# (FILE, DIR, a word from a|b, or something to type).
#   completion.sh ORVELLE_BINARY OUTPUT
set -eu
bin=$1 out=$2

usage=$(timeout 30 "$bin" --help)
commands=$(printf '%s\n' "$usage" | sed -n 's/^ *orvelle \([a-z][a-z]*\).*/\1/p' | awk '!seen[$0]++')
texts=$(
  printf '%s\n' "$usage"
  for command in $commands; do
    help=$(timeout 30 "$bin" "$command" --help 2>/dev/null) || continue
    # Lines of a command's help that do not name the program are its own.
    printf '%s\n' "@command $command"
    printf '%s\n' "$help"
  done
)

tmp="$out.tmp"
printf '%s\n' "$texts" | awk '
  function add(list, key, word) {
    if (index(" " list[key] " ", " " word " ") == 0) list[key] = list[key] (list[key] == "" ? "" : " ") word
  }
  # The kind of value a placeholder stands for.
  function kind(token) {
    gsub(/[],.;:)]+$/, "", token)
    if (token ~ /^[a-z]+(\|[a-z]+)+$/) return "words:" token
    if (token !~ /^[A-Z]/) return ""
    if (token ~ /FILE/) return "file"
    if (token ~ /DIR/) return "dir"
    return "value"
  }
  {
    line = $0
    sub(/^usage: */, "", line)
    if ($1 == "@command") { owner = $2; next }
    if (line ~ /^ *orvelle /) {
      split(line, w, " ")
      owner = (w[2] ~ /^[a-z]+$/) ? w[2] : "-"
      if (owner != "-") {
        add(cmds, "all", owner)
        if (w[3] ~ /^[a-z]+$/) add(subs, owner, w[3])
      }
    }
    # An option followed by a space and a placeholder takes that value;
    # "[--all]" or "--from," take none.
    n = split(line, w, " ")
    for (i = 1; i <= n; i++) {
      token = w[i]
      sub(/^[[(]+/, "", token)
      if (token !~ /^--[a-z]/) continue
      option = token
      sub(/[^a-z-].*$/, "", option)
      add(opts, owner, option)
      k = (i < n && option == token) ? kind(w[i + 1]) : ""
      if (k != "" && !((owner, option) in values)) values[owner, option] = k
    }
  }
  function reply(owner, option, k) {
    k = values[owner, option]
    if (k == "file") return "compgen -f -- \"$cur\""
    if (k == "dir") return "compgen -d -- \"$cur\""
    if (k ~ /^words:/) { sub(/^words:/, "", k); gsub(/\|/, " ", k); return "compgen -W \"" k "\" -- \"$cur\"" }
    return ""
  }
  function cases(owner, i, n, o, r) {
    n = split(opts[owner], o, " ")
    for (i = 1; i <= n; i++) {
      if (!((owner, o[i]) in values)) continue
      r = reply(owner, o[i])
      printf "      %s) %s; return ;;\n", o[i], (r == "" ? ":" : "COMPREPLY=($(" r "))")
    }
  }
  END {
    pattern = cmds["all"]
    gsub(/ /, "|", pattern)
    print "# bash completion for orvelle (made from its usage text at build time)"
    print "_orvelle() {"
    print "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}"
    # The command is the first word or none; a subcommand the word after it.
    print "  local command=\"\" sub=\"\""
    print "  if ((COMP_CWORD > 1)); then"
    print "    case ${COMP_WORDS[1]} in"
    printf "      %s) command=${COMP_WORDS[1]} ;;\n", (pattern == "" ? "@" : pattern)
    print "    esac"
    print "  fi"
    print "  if [[ -n $command ]] && ((COMP_CWORD > 2)); then sub=${COMP_WORDS[2]}; fi"
    print "  COMPREPLY=()"
    print "  case $command in"
    n = split("- " cmds["all"], all, " ")
    for (c = 1; c <= n; c++) {
      owner = all[c]
      printf "    %s)\n", (owner == "-" ? "\"\"" : owner)
      print "      case $prev in"
      cases(owner)
      print "      esac"
      if (owner == "-")
        printf "      if [[ $cur == -* || COMP_CWORD -gt 1 ]]; then COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); else COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); fi ;;\n", opts["-"], cmds["all"]
      else if (subs[owner] != "")
        printf "      if [[ -z $sub && $cur != -* ]]; then COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); elif [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); else COMPREPLY=($(compgen -f -- \"$cur\")); fi ;;\n", subs[owner], opts[owner]
      else
        printf "      COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")) ;;\n", opts[owner]
    }
    print "  esac"
    print "}"
    print "complete -o filenames -F _orvelle orvelle"
  }
' >"$tmp"
mv "$tmp" "$out"
