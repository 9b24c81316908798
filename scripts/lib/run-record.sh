# The one writer of run.txt, the record of a VM run's host side that
# `proclog-grade vm-verdict` reads (tools/vm/console.h, parseRunRecord, holds
# the grammar). Sourced through scripts/lib/vm-stages.sh by scripts/vm-run
# and scripts/verify/*; every line goes through `record`, which refuses a
# key the reader does not know. State: $runDir, the run's folder.
#
#   record KEY WORDS...         appends "KEY WORDS..." to "$runDir/run.txt";
#                               KEY one of runRecordKeys (a line given as one
#                               string is split at its first space)
#   recordStage NAME RESULT START [DETAIL...]
#                               "stage NAME RESULT SECONDS DETAIL..."
#   recordSum KEY FILE          "KEY CRC LENGTH" of FILE (image-sum,
#                               received-sum)
#   machinery REASON...         records "machinery REASON" and calls
#                               machineryEnd (the caller's; default: exit 8)

# What each key's words are, in tools/vm/console.h; a test holds this list
# to the keys the reader takes.
runRecordKeys=(stage machinery image-sum received-sum kernel kernel-config source-tree isolation
    clock-base harness probe-calls)

record() { # record KEY WORDS...
    local line="$*" key
    key=${line%% *}
    if [[ " ${runRecordKeys[*]} " != *" $key "* ]] || [ "$key" = "$line" ]; then
        echo "record: '$line' is no line of run.txt (its keys: ${runRecordKeys[*]})" >&2
        return 64
    fi
    printf '%s\n' "$line" >>"$runDir/run.txt"
}
recordStage() { # recordStage NAME RESULT START [DETAIL...]
    local name=$1 result=$2 start=$3
    shift 3
    record stage "$name" "$result" "$(since "$start")" "$@"
}
recordSum() { # recordSum KEY FILE
    record "$1" "$(cksum <"$2" | awk '{ print $1, $2 }')"
}
machineryEnd() { exit 8; }
machinery() {
    record machinery "$*"
    machineryEnd
}
