# Sourced by our scripts whose usage is the comment they open with, so the two cannot drift
# apart. It is not run on its own.
#
#   usage   prints the running script's opening comment (the lines after the shebang up to the
#           first one that is not a comment), each without its leading "# " or "#"

usage() {
  awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"
}
