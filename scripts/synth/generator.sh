# Sourced by make_music.sh and make_noise.sh: the command line, the check for
# tools and a scratch folder with a generator from this folder compiled in it.
#   source .../synth/generator.sh
#   startGenerator NAME DEFAULT_OUT "$@"   sets root, out and work
#   requireTools g++ lame
#   compileGenerator synth                 builds $work/synth from synth.cpp

# Prints the caller's header comment for --help, rejects extra arguments and
# makes the scratch folder, which goes when the script ends however it ends.
startGenerator() {
  local name="$1" default="$2" script="${BASH_SOURCE[1]}"
  shift 2
  root="$(cd "$(dirname "$script")/.." && pwd)"
  source "$root/scripts/lib/scriptHelp.sh"
  if [[ "${1:-}" == "--help" || "${1:-}" == "-h" ]]; then
    scriptHelp "$script"
    exit 0
  fi
  if [[ $# -gt 1 || "${1:-}" == -* ]]; then
    scriptUsageError "$name" "scripts/$name.sh" "expected at most one argument, the file to write"
  fi
  out="${1:-$root/$default}"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}

requireTools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; run scripts/deps.sh --data" >&2; exit 1; }
  done
}

compileGenerator() {
  g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$work/$1" "$root/scripts/synth/$1.cpp"
}

# Moves a finished file from the scratch folder to its place.
installOutput() {
  mkdir -p "$(dirname "$out")"
  mv "$1" "$out"
}
