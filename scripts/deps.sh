#!/usr/bin/env bash
# Usage: scripts/deps.sh [--test] [--data] [--web]
#
# Installs what building, running and testing the piece need, from Debian's
# packages. Idempotent: when everything is there it prints nothing and
# touches nothing. Runs apt-get directly as root, through sudo otherwise.
# Without a group: what building and running need.
#
# Options:
#   --test      also what the whole test suite needs
#   --data      also what remaking bin/data/ needs (scripts/make_music.sh, make_noise.sh)
#   --web       also what the web build and its browser tests need
#               (scripts/build-web.sh, tests/web): Emscripten, Node.js with
#               npm, Debian's chromium and firefox-esr, and the tests' npm packages as
#               tests/web/package-lock.json pins them (npm ci, run again
#               only when the lockfile changes; no browser is downloaded)
#   -h, --help  this text
#
# Exit codes: 0 everything is there; 1 installing failed or needs root
# without sudo; 2 a wrong command line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/scriptHelp.sh"

web=""
packages=(
  cmake ninja-build g++ pkg-config git
  libglfw3-dev libepoxy-dev libstb-dev libmpg123-dev libopenal-dev
  libtinyexr-dev libgl1-mesa-dri libssl-dev libimgui-dev
  libegl-dev libegl-mesa0 ffmpeg parallel rsync openssh-client libaubio-dev
  xvfb xauth
)
for group in "$@"; do
  case "$group" in
    --test)
      packages+=(
        openbox xdotool wmctrl x11-utils libx11-dev imagemagick
        openssh-server iproute2
        slurmctld slurmd slurm-client munge
        libgtest-dev libbenchmark-dev
        clang libclang-rt-14-dev clang-tidy clang-format cppcheck
      ) ;;
    --data)
      packages+=(lame sox libsox-fmt-mp3) ;;
    --web)
      web=1
      packages+=(emscripten node-acorn nodejs chromium firefox-esr)
      # npm comes with some builds of nodejs, and as a package of its own
      # with Debian's.
      command -v npm >/dev/null || packages+=(npm) ;;
    --help|-h)
      scriptHelp
      exit 0 ;;
    *)
      scriptUsageError deps scripts/deps.sh "unknown group '$group'; the groups are --test, --data and --web" ;;
  esac
done

# The browser tests' packages, installed from the lockfile when it is new
# or changed; puppeteer-core downloads no browser of its own.
webPackages() {
  local folder root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  folder="$root/tests/web"
  cmp -s "$folder/package-lock.json" "$folder/node_modules/.piece-lockfile" && return 0
  echo "deps: installing the browser tests' npm packages (npm ci in tests/web)"
  local log
  log="$(mktemp)"
  if ! (cd "$folder" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund) >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "deps: npm ci failed in tests/web" >&2
    return 1
  fi
  rm -f "$log"
  cp "$folder/package-lock.json" "$folder/node_modules/.piece-lockfile"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  [[ -z "$web" ]] || webPackages
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "deps: ${missing[*]} missing; installing needs root, and sudo is not installed" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "deps: installing ${missing[*]}"
# apt-get's own output is shown only when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq &&
       "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "deps: apt-get failed; nothing more was installed" >&2
  exit 1
fi
[[ -z "$web" ]] || webPackages
