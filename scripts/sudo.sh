# Sourced by the scripts that change the system: $SUDO runs a command as root,
# through sudo unless the script already runs as root.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
