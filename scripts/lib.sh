# Shared by the scripts: where the project lies, and installing missing Debian packages.
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Installs the named Debian packages that are not installed yet (apt-get update once).
# With --no-install-recommends first, without what they only recommend.
ensure_packages() {
  local options=()
  if [ "${1:-}" = --no-install-recommends ]; then
    options=(--no-install-recommends)
    shift
  fi
  local missing=()
  for pkg in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  # Another apt run (an unattended upgrade, a second script) holds the lock for a while.
  local wait_lock=(-o DPkg::Lock::Timeout=600)
  if [ -z "${apt_lists_updated:-}" ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" update -q
    apt_lists_updated=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -q "${options[@]}" "${missing[@]}"
}

build_packages=(cmake make g++ pkg-config libgtest-dev qt6-base-dev libx11-dev libxtst-dev libxres-dev libxdamage-dev
                libwayland-dev libwayland-bin libxkbcommon-dev libdbus-1-dev libatspi2.0-dev
                fonts-ipafont-gothic scdoc)
# The end-to-end desktops: window managers, sway with XWayland, headless KWin, keyboard maps,
# a session bus, fcitx5 with Mozc and its GTK modules (Chromium loads one), and
# xclip as a clipboard reader that is not the page.
desktop_packages=(openbox xfwm4 metacity kwin-x11 kwin-wayland sway xwayland x11-xserver-utils x11-xkb-utils
                  dbus-daemon dbus-bin fcitx5 fcitx5-mozc fcitx5-frontend-gtk3 fcitx5-frontend-gtk4 xclip)
# A headless GNOME Shell for the tests of Listoria's Shell extension (without
# what a GNOME desktop recommends: the tests start the Shell alone), gsettings
# and gdbus (libglib2.0-bin), and Node, which checks the syntax of the
# extension's ES modules, as no GNOME Shell 45 runs on Debian 12.
gnome_test_packages=(gnome-shell libglib2.0-bin nodejs)
# The Debian 13 root of tests/debian13/root: debootstrap makes it, zstd packs its cached tarball.
debian13_root_packages=(debootstrap zstd)
# The Windows program: cross-built with mingw-w64 (posix threads), packed by CPack
# with the guide and the licence turned into Windows text files by unix2dos.
windows_build_packages=(cmake make python3 g++-mingw-w64-x86-64-posix dos2unix)
# ... and tested under Wine on Xvfb, in a Japanese locale generated on the spot.
windows_test_packages=("${windows_build_packages[@]}" googletest wine wine64 xvfb locales
                       fonts-ipafont-gothic)
# The end-to-end browsers (Chromium in app and ordinary windows, Firefox ESR) are
# read back over the DevTools protocol and WebDriver BiDi with python3-websocket.
test_packages=("${build_packages[@]}" clang libclang-rt-14-dev libbenchmark-dev libxdamage-dev xvfb xauth
               chromium firefox-esr python3 python3-websocket x11-utils imagemagick dpkg-dev
               wayland-protocols qt6-wayland wl-clipboard unzip
               at-spi2-core python3-gi gir1.2-atspi-2.0
               lintian appstream desktop-file-utils
               "${desktop_packages[@]}" "${windows_test_packages[@]}")
