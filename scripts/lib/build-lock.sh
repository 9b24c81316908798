# Sourced by the scripts that configure or build into a build folder: two
# builds into one folder at once overwrite each other's objects and fail at
# the link. The lock is held for the configure and build only, never for
# what runs the result, so a second script waits only as long as a build.
# Usage: lockBuildFolder SCRIPT DIR ... unlockBuildFolder
lockBuildFolder() {
    local script=$1 dir=$2 holder
    mkdir -p "$dir"
    buildLockFile=$dir/.build.lock
    # Opened for appending: a waiter must not wipe the holder's pid.
    exec {buildLockFd}>>"$buildLockFile"
    if ! flock -n "$buildLockFd"; then
        holder=$(head -c 16 "$buildLockFile" 2>/dev/null | tr -dc 0-9)
        echo "$script: waiting for another build of ${dir%/}/${holder:+ (pid $holder)} to finish"
        flock "$buildLockFd"
    fi
    echo $$ >"$buildLockFile"
}
unlockBuildFolder() {
    [ -n "${buildLockFd:-}" ] || return 0
    : >"$buildLockFile"
    exec {buildLockFd}>&-
    buildLockFd=
}
