# Sourced by the shell tests: their command line, their clean-up, their
# prerequisites and their failures, one way for all. Defines functions and
# `repo`, and sets the EXIT trap; a test adds its own steps with onExit
# instead of a trap of its own.
#
#   testCommand NAME USAGE      the name every line of the test begins with,
#                               and its usage line
#   testOption OPTION VAR       OPTION takes a value, kept in VAR
#   testFlag OPTION VAR VALUE   OPTION sets VAR to VALUE
#   parseTestArguments "$@"     -h/--help prints the usage (exit 0); an
#                               unknown argument or an option without its
#                               value is a usage error; a test with a
#                               --build option must be given it: `build`
#                               becomes absolute and `grade` its tool
#   usageError MESSAGE          the message and the usage, exit 64
#   skipTest REASON             "NAME: skipped: REASON", exit 77
#   needRootOrSkip WHY          skips unless run as root
#   needOrSkip PROGRAM WHY      skips unless PROGRAM (a path, or a name
#                               looked up in PATH) can be run
#   onExit COMMAND              runs at exit (quoted as for eval), the last
#                               added first, each whatever the others did
#   makeWorkFolder [TEMPLATE]   `work`, a new folder (mktemp -d TEMPLATE),
#                               removed at exit unless KEEP is set
#   fail MESSAGE                "NAME: FAILED: MESSAGE", counted
#   seconds START               seconds since START (an EPOCHREALTIME)
#   endTest MESSAGE             "NAME: N failed" and exit 1 after a failure,
#                               else "NAME: MESSAGE"
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
testName=test testUsage="Usage: test"
testOptions=() testOptionVars=() testFlags=() testFlagVars=() testFlagValues=()
exitSteps=()
failures=0

testCommand() {
    testName=$1 testUsage="Usage: $2"
}
testOption() {
    testOptions+=("$1") testOptionVars+=("$2")
}
testFlag() {
    testFlags+=("$1") testFlagVars+=("$2") testFlagValues+=("$3")
}

usageError() {
    echo "$testName: $*" >&2
    echo "$testUsage" >&2
    exit 64
}

# The index of $1 in the rest of the arguments, or nothing.
indexOf() {
    local word=$1 i=0
    shift
    for item in "$@"; do
        [ "$item" != "$word" ] || { echo "$i"; return 0; }
        i=$((i + 1))
    done
    return 1
}

parseTestArguments() {
    local i wantsBuild=0
    ! indexOf --build "${testOptions[@]}" >/dev/null || wantsBuild=1
    while [ $# -gt 0 ]; do
        case "$1" in
        -h | --help) echo "$testUsage"; exit 0 ;;
        esac
        if i=$(indexOf "$1" "${testOptions[@]}"); then
            [ $# -ge 2 ] || usageError "$1 needs a value"
            printf -v "${testOptionVars[i]}" '%s' "$2"
            shift 2
        elif i=$(indexOf "$1" "${testFlags[@]}"); then
            printf -v "${testFlagVars[i]}" '%s' "${testFlagValues[i]}"
            shift
        else
            usageError "unknown argument '$1'"
        fi
    done
    if [ "$wantsBuild" -eq 1 ]; then
        [ -n "${build:-}" ] || usageError "--build is needed"
        [ -d "$build" ] || usageError "no build folder $build"
        build=$(cd "$build" && pwd)
        grade=$build/proclog-grade
    fi
}

skipTest() {
    echo "$testName: skipped: $*" >&2
    exit 77
}
needRootOrSkip() {
    [ "$(id -u)" -eq 0 ] || skipTest "$* need root"
}
needOrSkip() {
    case "$1" in
    */*) [ -x "$1" ] ;;
    *) command -v "$1" >/dev/null ;;
    esac || skipTest "no $1 ($2)"
}

onExit() {
    exitSteps+=("$1")
}
runExitSteps() {
    local i
    for ((i = ${#exitSteps[@]} - 1; i >= 0; i--)); do
        eval "${exitSteps[i]}" || true
    done
}
trap runExitSteps EXIT

makeWorkFolder() {
    work=$(mktemp -d "$@")
    onExit '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"'
}

fail() {
    echo "$testName: FAILED: $*"
    failures=$((failures + 1))
}
seconds() {
    awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}
endTest() {
    [ "$failures" -eq 0 ] || { echo "$testName: $failures failed" >&2; exit 1; }
    echo "$testName: $*"
}
