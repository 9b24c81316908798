# The stages both VM pipelines share, scripts/vm-run (a student's run) and
# scripts/verify/* (a class's re-run), sourced by each: the clock, the run
# record, the kernel's make line, the accelerator check and the bounded boot
# of a test VM. Defines functions and nothing else; state comes in as
# arguments or as the variables named below.
#
#   now                         microseconds since the epoch
#   since START                 seconds from START (a `now`) until now, "12.3"
#   record, recordStage, recordSum, machinery
#                               the run record, run.txt: scripts/lib/run-record.sh,
#                               its one writer
#   kernelMakeFor SRC OBJ       sets the array kernelMake to the kernel's make
#                               line for that tree and object folder
#   kernelTarget                the make target and file of the image booted,
#                               in the object folder (vmlinux)
#   runShowingProgress LOG ESTIMATE_FILE CMD...
#                               runs a step (a kernel build, say), its output
#                               in LOG; on a terminal, a line every five
#                               seconds with the time so far, the kernel
#                               files built and, for a whole build, from
#                               ESTIMATE_FILE (/dev/null for none) the share
#                               and time left; returns CMD's status
#   saveBuildEstimate LOG ESTIMATE_FILE SECONDS
#                               keeps a whole build's size and time there
# Lines meant for a terminal start with "$progressName:" (default vm-run).
#   accelerator                 prints kvm where the host really offers
#                               hardware virtualisation, else tcg
#   bootVm ACCEL IMAGE INITRD CONSOLE SUBMISSION QEMU_LOG BOOT PROBE HARNESS
#                               boots the test VM with a clock the host
#                               chose (recorded) and waits, bounded: BOOT
#                               seconds until the guest's init speaks, then
#                               the guest's own limits (PROBE, HARNESS) with
#                               room. Records the vm stage and leaves its
#                               seconds in vmSeconds; returns 0 when the VM
#                               ended by itself, 1 on a timeout (recorded),
#                               2 when qemu failed (its status in
#                               qemuStatus). On a terminal, a line every
#                               five seconds while it waits. $bootAppend, when
#                               set, goes at the end of the kernel's command
#                               line; $tscProgram, when set, is the
#                               host-tsc-khz built beside the harness. The
#                               run record's last "probe-calls WORD" (see
#                               recordProbeCalls) goes there too.
#   recordProbeCalls GRADE PRISTINE PATCHED
#                               records "probe-calls WORD": the system calls
#                               the patched system call table adds, as the
#                               probe takes them from the kernel command line
#                               (`proclog-grade kernel-calls`)
#
# Exit statuses the pipelines share: 8 the machinery failed (machinery).

vmStagesRepo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$vmStagesRepo/scripts/lib/run-record.sh"

now() { echo "${EPOCHREALTIME/[.,]/}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }


# The fixed time, version, user and host make a kernel depend on its source
# only. The version is that of this recipe (the configuration and the image
# booted): a claim made with an earlier one tells so in its kbuild line
# ("#1 ...") rather than by an image nobody can build again. The C locale
# keeps the compiler's quotes plain ASCII (the kernel's Makefile drops
# LC_ALL, so the others are set).
kernelRecipe=2
kernelMakeFor() { # kernelMakeFor SRC OBJ
    kernelMake=(env -u LC_ALL LANG=C LC_CTYPE=C LC_MESSAGES=C make -C "$1" O="$2"
        KBUILD_BUILD_TIMESTAMP="Thu Jan  1 00:00:00 UTC 1970" KBUILD_BUILD_VERSION=$kernelRecipe
        KBUILD_BUILD_USER=proclog KBUILD_BUILD_HOST=vm)
}

kernelTarget=vmlinux

# Kbuild's short lines ("  CC      kernel/fork.o"): the files a build did.
kbuildSteps() { grep -cE '^  (CC|AS|LD|AR|HOSTCC|HOSTLD|GEN|OBJCOPY|WRAP|SYSHDR|SYSTBL|UPD|VDSO) ' "$1" || true; }

runShowingProgress() { # runShowingProgress LOG ESTIMATE_FILE CMD...
    local log=$1 estimate=$2 status=0 pid beat=
    shift 2
    "$@" >"$log" 2>&1 </dev/null &
    pid=$!
    # The heartbeat runs beside the wait, so that a step ends as soon as its
    # command does.
    if [ -t 1 ]; then
        progressLines "$log" "$estimate" &
        beat=$!
    fi
    wait "$pid" || status=$?
    if [ -n "$beat" ]; then
        kill "$beat" 2>/dev/null || true
        wait "$beat" 2>/dev/null || true
    fi
    return $status
}
progressLines() { # progressLines LOG ESTIMATE_FILE: a line every five seconds
    local log=$1 started=$SECONDS steps total=0 seconds=0 line sleeper=
    [ -f "$2" ] && read -r total seconds <"$2" 2>/dev/null || true
    [[ "$total" =~ ^[0-9]+$ && "$seconds" =~ ^[0-9]+$ ]] || total=0
    # Stopped with TERM: the sleep goes with it.
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    while :; do
        sleep 5 &
        sleeper=$!
        wait $sleeper
        steps=$(kbuildSteps "$log")
        line="$((SECONDS - started))s so far"
        [ "$steps" -eq 0 ] || line+=", $steps kernel files built"
        if [ "$total" -gt 0 ]; then
            line+="; a whole build is $total files, $seconds s last time"
            if [ "$steps" -gt 0 ] && [ "$steps" -lt "$total" ]; then
                line+=" ($((steps * 100 / total))%, about $(((SECONDS - started) * (total - steps) / steps))s left)"
            fi
        fi
        printf '%s:     %s\n' "${progressName:-vm-run}" "$line"
    done
}
# After a whole build (from an empty object tree): its size and time.
saveBuildEstimate() { # saveBuildEstimate LOG ESTIMATE_FILE SECONDS
    printf '%s %s\n' "$(kbuildSteps "$1")" "${3%.*}" >"$2"
}

# A paravirtual /dev/kvm cannot boot a stock kernel and hangs it: KVM only
# with the Intel or AMD module loaded and no PVM.
accelerator() {
    if [ -r /dev/kvm ] && [ -w /dev/kvm ] && [ ! -e /sys/module/kvm_pvm ] &&
        { [ -e /sys/module/kvm_intel ] || [ -e /sys/module/kvm_amd ]; }; then
        echo kvm
    else
        echo tcg
    fi
}

recordProbeCalls() { # recordProbeCalls GRADE PRISTINE PATCHED
    local word status=0
    word=$("$1" kernel-calls "$2" "$3") || status=$?
    # 1: the student's table could not be read, and the word says none.
    [ $status -le 1 ] || machinery "Linux's own system call table could not be read ($2)"
    record probe-calls "$word"
}

# loglevel=3 lets the first line of an oops through ("kernel BUG at", at
# KERN_CRIT, comes before the oops raises the console's level for the rest)
# and keeps the chatter of the boot off the console; the harness reads the
# ring buffer, which holds everything whatever the console shows.
# The guest's clock starts where the host says (scripts/vm/guest-clock,
# recorded as clock-base), and its log holds a whole run: the verdict holds
# the transcript's messages to those seconds and every message found to the
# kernel's own log.
# qboot, where qemu ships it, starts a -kernel boot in a fraction of
# SeaBIOS's time under emulation (about 0.15 s less). The image is vmlinux,
# which qemu starts at its PVH entry point. noapictimer: a single CPU needs
# no local APIC timer, whose calibration and check take 0.2 s of every boot
# under emulation; the PIT ticks instead.
bootVm() {
    local accel=$1 image=$2 initrd=$3 console=$4 submission=$5 qemuLog=$6
    local bootLimit=$7 probeLimit=$8 harnessLimit=$9
    local started pid deadline phase=boot hung= limit status=0 lastNote=$SECONDS firmware=()
    local polls=0 flooded= consoleLimit=$((8 << 20)) serialLimit=$((16 << 20))
    local clockBase clockStart
    [ ! -f /usr/share/qemu/qboot.rom ] || firmware=(-bios /usr/share/qemu/qboot.rom)
    # Emulated, the guest reads the host's own counter; told its rate, it
    # need not time it against the PIT, which fails on a busy host and
    # leaves the guest a jiffies clock and 0.2 s more of boot.
    local tscKhz=
    if [ "$accel" = tcg ] && [ -n "${tscProgram:-}" ] && [ -x "$tscProgram" ] &&
        grep -qw constant_tsc /proc/cpuinfo 2>/dev/null; then
        tscKhz=$("$tscProgram" 2>/dev/null) || tscKhz=
        [[ "$tscKhz" =~ ^[0-9]{6,8}$ ]] || tscKhz=
    fi
    # The probe's calls, as the host read them from the patch's table.
    local probeCalls
    probeCalls=$(sed -n 's/^probe-calls //p' "$runDir/run.txt" 2>/dev/null | tail -n 1)
    [[ "$probeCalls" =~ ^proclog_(calls|candidates)=[0-9a-z,]{1,200}$ ]] || probeCalls=
    read -r clockBase clockStart < <("$vmStagesRepo/scripts/vm/guest-clock")
    record clock-base "$clockBase"
    started=$(now)
    # qemu dies with whoever started it (verify killed with -9 included).
    setpriv --pdeathsig KILL qemu-system-x86_64 -accel "$accel" "${firmware[@]}" -m 256M -smp 1 -nographic -no-reboot \
        -nic none -monitor none -rtc "base=$clockStart" -kernel "$image" -initrd "$initrd" \
        -append "console=ttyS0 loglevel=3 log_buf_len=1M panic=-1 noapictimer${tscKhz:+ tsc_early_khz=$tscKhz} proclog_probe_limit=$probeLimit proclog_harness_limit=$harnessLimit${probeCalls:+ $probeCalls}${bootAppend:+ $bootAppend}" \
        -serial "file:$console" -serial "file:$submission" \
        </dev/null >"$qemuLog" 2>&1 &
    pid=$!
    # The host polls the console; the guest bounds its own stages.
    deadline=$((SECONDS + bootLimit))
    while kill -0 "$pid" 2>/dev/null; do
        # What the guest writes is bounded: past these the VM is stopped and
        # the console cut, with a line that says so (checked each second).
        polls=$((polls + 1))
        if [ $((polls % 20)) -eq 0 ]; then
            if [ "$(stat -c %s "$console" 2>/dev/null || echo 0)" -gt $consoleLimit ]; then
                flooded="$consoleLimit bytes of its console"
            elif [ "$(stat -c %s "$submission" 2>/dev/null || echo 0)" -gt $serialLimit ]; then
                flooded="$serialLimit bytes of its submission channel"
            fi
        fi
        if [ -n "$flooded" ]; then
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            truncate -s "$consoleLimit" "$console"
            truncate -s 0 "$submission"
            printf '\n[cut here: the guest wrote more than the %s kept; the VM was stopped]\n' "$flooded" >>"$console"
            vmSeconds=$(since "$started")
            record stage vm ok "$vmSeconds"
            return 1
        fi
        if [ $phase = boot ] && grep -q '^vm: init' "$console" 2>/dev/null; then
            phase=guest
            deadline=$((SECONDS + probeLimit + harnessLimit + 30))
        fi
        if [ $SECONDS -ge $deadline ]; then
            hung=$phase
            break
        fi
        if [ -t 1 ] && [ $((SECONDS - lastNote)) -ge 5 ]; then
            lastNote=$SECONDS
            printf '%s:     the VM has run %ss (%s)\n' "${progressName:-vm-run}" "$(since "$started")" \
                "$([ $phase = boot ] && echo "the kernel boots" || echo "the suite runs")"
        fi
        sleep 0.05
    done
    if [ -n "$hung" ]; then
        kill "$pid" 2>/dev/null || true
        sleep 1
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        limit=$bootLimit
        [ "$hung" = boot ] || limit=$((probeLimit + harnessLimit + 30))
        vmSeconds=$(since "$started")
        record stage vm timeout "$vmSeconds" "$hung" "$limit"
        return 1
    fi
    wait "$pid" || status=$?
    if [ $status -ne 0 ]; then
        qemuStatus=$status
        return 2
    fi
    vmSeconds=$(since "$started")
    record stage vm ok "$vmSeconds"
    return 0
}
