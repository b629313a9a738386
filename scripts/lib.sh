# Shared by the scripts: where the project lies, and installing missing Debian packages.
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Installs the named Debian packages that are not installed yet (apt-get update once).
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

build_packages=(cmake make g++ pkg-config libgtest-dev qt6-base-dev libx11-dev libxtst-dev
                libwayland-dev libwayland-bin libxkbcommon-dev
                fonts-ipafont-gothic)
test_packages=("${build_packages[@]}" clang libclang-rt-14-dev libbenchmark-dev xvfb xauth
               openbox chromium python3 python3-websocket x11-utils
               sway wayland-protocols qt6-wayland xwayland x11-xserver-utils wl-clipboard)
