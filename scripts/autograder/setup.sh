#!/usr/bin/env bash
# Run once, as root, when the platform builds the autograder's image: installs
# from Debian's packages what the VM run and its sandbox need, and builds the
# base kernel (the bundle's Linux version with the reference facility) into
# the image, so that each submission pays only for its own incremental build.
set -euo pipefail
usage() { echo "Usage: setup.sh   (as root, once, when the platform builds the image); takes no arguments"; }
case "${1:-}" in
'') ;;
-h | --help) usage; exit 0 ;;
*) echo "setup.sh: unknown argument '$1'" >&2; usage >&2; exit 64 ;;
esac
source=$(cd "$(dirname "$0")" && pwd)
# Where the sandbox runs without namespaces, its user sees the bundle as
# any user does: nothing of it may be writable but by root, whatever the
# platform's umask and unzip left.
umask 022
chown -R 0:0 "$source"
chmod -R go-w "$source"
chmod go-w "$source/.."
prefix=$source/proclog
share=$prefix/share/proclog
started=$SECONDS

# The kernel source of the bundle's version alone: the lists name every
# version's, and another's may not be in the image's registry at all.
. "$share/scripts/lib/kernel-version.sh"
version=$(sed -n 's/^kernel=//p' "$source/settings" | head -n 1)
loadKernelVersion "${version:-$kernelDefaultVersion}" || { echo "setup: $kernelVersionProblem" >&2; exit 1; }
packages=("$kernelSourcePackage")
for list in "$share/scripts/packages/vm.list" "$share/scripts/packages/verify.list" "$source/runtime.list"; do
    while read -r package _; do
        case "$package" in '' | '#'* | linux-source-*) continue ;; esac
        packages+=("$package")
    done <"$list"
done
echo "setup: installing ${#packages[@]} packages from Debian's registry"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
chmod 0755 "$source/run_autograder"

# The cache lives in the image; every submission's build starts from it.
export PROCLOG_VERIFY_CACHE=$source/cache/verify
echo "setup: building the base kernel, Linux $kernelVersion (a few minutes)"
"$share/scripts/verify/prepare-base" --jobs "$(nproc)" --kernel "$kernelVersion"
echo "setup: done in $((SECONDS - started)) s"
