# Sourced by the project's shell scripts: one way to answer --help and to
# report a wrong command line, as the C++ tools do.
#   source .../scripts/lib/scriptHelp.sh
#   scriptHelp [SCRIPT] prints the header comment of SCRIPT, by default the
#                       calling script (from its second line to the first
#                       line that is not a comment)
#   scriptUsageError NAME COMMAND MESSAGE
#                       "NAME: MESSAGE" and "Try 'COMMAND --help'." on
#                       stderr, and exit 2

scriptHelp() {
  sed -n '2,/^[^#]/p' "${1:-${BASH_SOURCE[1]}}" | sed '$d; s/^# \{0,1\}//'
}

scriptUsageError() {
  echo "$1: $3" >&2
  echo "Try '$2 --help'." >&2
  exit 2
}
