# Sourced by the scripts that try the project on a clean Debian 12: a
# minimal bookworm made with debootstrap from Debian's registry, with what
# programs inside need mounted, taken down again on exit. Needs root.
#
#   makeCleanDebian CACHE_DIR LOG_FILE   sets $chroot; downloads are kept in
#                                        CACHE_DIR for the next time
#   inChroot COMMAND...                  as root in the chroot, with the
#                                        environment of a fresh login
#   inContainer COMMAND...               the same with the tree as the root
#                                        of its own mount and process
#                                        namespaces, as a container platform
#                                        starts one: a chroot cannot make the
#                                        user namespaces a sandbox inside needs
#   cleanDebianKeep=1                    keep the tree (unmounted) on exit

cleanDebianKeep=0
cleanDebianMounts=()
chroot=

removeCleanDebian() {
    local i
    for ((i = ${#cleanDebianMounts[@]} - 1; i >= 0; i--)); do
        umount "${cleanDebianMounts[i]}" 2>/dev/null || umount -l "${cleanDebianMounts[i]}" || true
    done
    cleanDebianMounts=()
    [ -n "$chroot" ] || return 0
    # Never remove a tree that still has something mounted in it.
    if [ "$cleanDebianKeep" -eq 0 ] && ! grep -q " $chroot/" /proc/mounts; then
        rm -rf --one-file-system "$chroot"
    fi
}

cleanDebianMount() { # cleanDebianMount MOUNT_ARGUMENTS... TARGET
    mount "$@"
    cleanDebianMounts+=("${!#}")
}

makeCleanDebian() {
    local cache=$1 log=$2
    mkdir -p "$cache/debs" "$cache/apt"
    chroot=$(mktemp -d "${TMPDIR:-/tmp}/proclog-chroot-XXXXXX")
    # Its / as on a machine: mktemp's 0700 would keep every user but root out.
    chmod 0755 "$chroot"
    trap removeCleanDebian EXIT
    if ! debootstrap --variant=minbase --cache-dir="$cache/debs" bookworm "$chroot" \
        http://deb.debian.org/debian >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        return 1
    fi
    # As an installed Debian 12 has it: the security archive too, which
    # carries linux-source-6.12.
    printf '%s\n' "deb http://deb.debian.org/debian bookworm main" \
        "deb http://deb.debian.org/debian bookworm-updates main" \
        "deb http://deb.debian.org/debian-security bookworm-security main" >"$chroot/etc/apt/sources.list"
    cleanDebianMount -t proc proc "$chroot/proc"
    cleanDebianMount -t sysfs sysfs "$chroot/sys"
    cleanDebianMount --bind /dev "$chroot/dev"
    cleanDebianMount --bind /dev/pts "$chroot/dev/pts"
    # The packages apt downloads are kept too.
    cleanDebianMount --bind "$cache/apt" "$chroot/var/cache/apt/archives"
    cp /etc/resolv.conf "$chroot/etc/resolv.conf"
    # As an installed machine has it: its own name resolves (sudo asks).
    printf '127.0.1.1\t%s\n' "$(hostname)" >>"$chroot/etc/hosts"
    # No services start inside the chroot.
    printf '#!/bin/sh\nexit 101\n' >"$chroot/usr/sbin/policy-rc.d"
    chmod 0755 "$chroot/usr/sbin/policy-rc.d"
}

inChroot() {
    chroot "$chroot" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 "$@"
}

inContainer() {
    unshare --mount --pid --fork --propagation private /bin/sh -c '
        set -e
        mount --rbind "$1" "$1"
        cd "$1"
        mkdir -p .host-root
        pivot_root . .host-root
        umount -l /.host-root
        rmdir /.host-root
        mount -t proc proc /proc
        shift
        exec "$@"' sh "$chroot" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 "$@"
}
