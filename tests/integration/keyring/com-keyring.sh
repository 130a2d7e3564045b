#!/usr/bin/env bash
# Runs a program (with its arguments) inside a private D-Bus session that has a throwaway
# gnome-keyring, unlocked with a throwaway password, in a temporary home. Nothing of the
# user's own session or keyrings is touched; the daemon ends with the session.
set -euo pipefail

temporario=$(mktemp -d)
trap 'rm -rf "$temporario"' EXIT
export HOME="$temporario/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$temporario/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# shellcheck disable=SC2016
exec dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "%s" "senha-descartavel-do-chaveiro" | gnome-keyring-daemon --unlock --components=secrets)"
  exec "$@"
' keyring "$@"
