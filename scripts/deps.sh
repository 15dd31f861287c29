#!/usr/bin/env bash
# Installs what building, running and testing the piece need, from Debian's
# packages. Idempotent: when everything is there it prints nothing and
# touches nothing.
#   scripts/deps.sh          build and run
#   scripts/deps.sh --test   build, run and the whole test suite
#   scripts/deps.sh --data   remake bin/data/ (scripts/make_music.sh, make_noise.sh)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libglfw3-dev libepoxy-dev libstb-dev libmpg123-dev libopenal-dev
  libtinyexr-dev libgl1-mesa-dri
  libegl-dev libegl-mesa0 ffmpeg parallel rsync openssh-client
  xvfb xauth
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    openbox xdotool wmctrl x11-utils libx11-dev imagemagick
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
  )
fi
if [[ "${1:-}" == "--data" ]]; then
  packages+=(
    lame sox libsox-fmt-mp3
  )
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
