# Sourced by the scripts whose steps need root: sets asRoot to the command
# prefix those steps run with (nothing as root, sudo for a user who has it),
# or stops with one line when there is neither.
# Usage: needRoot SCRIPT WHY   (e.g. needRoot test "the tests run as root")
needRoot() {
    asRoot=()
    [ "$(id -u)" -ne 0 ] || return 0
    if ! command -v sudo >/dev/null; then
        echo "$1: $2, and there is no sudo here: run this as root" >&2
        exit 77
    fi
    asRoot=(sudo)
}
