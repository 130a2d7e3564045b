#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Safe to run repeatedly: only missing packages are fetched.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format git
  # domain libraries
  libsqlite3-dev sqlite3 libxml2-dev libxml2-utils libxmlsec1-dev xmlsec1 libssl-dev openssl
  libcurl4-openssl-dev zlib1g-dev libzip-dev nlohmann-json3-dev libcli11-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libqrencode-dev fonts-croscore
  libsecret-1-dev libglib2.0-dev libcpp-httplib-dev
  # tests and benchmarks (lld links the test programs)
  libgtest-dev libgmock-dev libbenchmark-dev lld
  poppler-utils zbar-tools unzip zip jq
  # a real SMTP server (STARTTLS, AUTH) for the e-mail tests
  python3-aiosmtpd
  # backtraces of a crashed test's core (test.sh) and of Qt Test's crash handler
  gdb
  # remaking the DANFSe logo's JPEG 2000 (opj_compress) when the PNG changes
  libopenjp2-tools
  gnome-keyring dbus dbus-x11 libsecret-tools
  # UI
  qt6-base-dev qt6-declarative-dev qt6-tools-dev libqt6opengl6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript qml6-module-qtquick-shapes qml6-module-qttest
  qml6-module-qt-labs-folderlistmodel
  qt6-qpa-plugins libgl1-mesa-dri xvfb xauth
  # driving the real window in the new-user pass (mouse and keyboard) and its screenshots
  xdotool x11-apps imagemagick
  fonts-roboto-unhinted fonts-material-design-icons-iconfont
  # the toolkit's own texts in Portuguese; the desktop's file dialogs through the XDG portal
  qt6-translations-l10n qt6-xdgdesktopportal-platformtheme
  # Windows host: built with MinGW-w64, its test program run under Wine
  g++-mingw-w64-x86-64 wine64
  # the Debian package: manual page, and the validators of the package test
  help2man lintian desktop-file-utils appstream file man-db
)

# One query for all of them: a built tree starts without a second spent per package.
declare -A installed=()
while read -r nome estado; do
  [ "$estado" = "install ok installed" ] && installed[${nome%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando pacotes: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
