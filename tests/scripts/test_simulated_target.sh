#!/usr/bin/env bash
# The simulated target scripts/run starts beside Kelvara: started, it hands
# out the adapter file (naming the example device packs) and OpenOCD
# configuration Kelvara is given, and real OpenOCD reads the running example
# firmware through it; a reset-and-halt stops the core at its reset vector
# before it runs an instruction, and what was written into the board's
# flash region stays there across a reset, as in a real part's flash;
# stopped, nothing of it is left running or on disk. A target that cannot
# start says why and leaves nothing behind. Exits 77 (skipped) without QEMU,
# OpenOCD or the example firmware.
#
#   test_simulated_target.sh <scripts/simulated-target.sh> <kelvara_target_sim> <example firmware> <example packs>
set -uo pipefail
library="$1" simulator="$2" firmware="$3" packs="$4"
for tool in qemu-system-arm openocd python3; do
  command -v "$tool" >/dev/null || { echo "[  SKIPPED ] $tool is not installed"; exit 77; }
done
[ -f "$firmware" ] || { echo "[  SKIPPED ] the example firmware was not built"; exit 77; }
source "$library"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'sim_stop; rm -rf -- "$scratch"' EXIT

# Every process and file the target made is gone.
check_stopped() {
  local qemu="$1" sim="$2" shm="$3"
  kill -0 "$qemu" 2>/dev/null && fail "QEMU ($qemu) still runs"
  kill -0 "$sim" 2>/dev/null && fail "the simulator ($sim) still runs"
  [ -e "$shm" ] && fail "the shared-memory file $shm is left"
  return 0
}

# Started in a runtime folder whose name holds a comma, which QEMU's
# options would otherwise split at.
runtime=$(mktemp -d "$scratch/run,time.XXXXXX")
if ! sim_start "$simulator" "$firmware" "$runtime" "$packs"; then
  fail "the target did not start"
else
  qemu=$SIM_QEMU_PID sim=$SIM_PID shm=$SIM_SHM
  [ "$SIM_ADAPTER_FILE" = "$runtime/adapter.json" ] || fail "adapter file $SIM_ADAPTER_FILE"
  python3 - "$SIM_ADAPTER_FILE" "$runtime" "$packs" <<'EOF' || fail "the adapter file"
import json, os, sys
d = json.load(open(sys.argv[1]))
runtime = sys.argv[2]
assert list(d) == ["id", "name", "adapter_config", "target_config", "device_packs"], d
assert os.path.isabs(d["device_packs"]) and os.path.samefile(d["device_packs"], sys.argv[3]), d
assert d["id"] == "simulated-target", d
assert d["name"] == "Simulated target (example firmware)", d
assert d["adapter_config"] == runtime + "/adapter.cfg", d
assert d["target_config"] == runtime + "/target.cfg", d
port = open(runtime + "/sim.port").read().strip()
assert open(d["adapter_config"]).read().splitlines() == [
    "adapter driver remote_bitbang", "remote_bitbang host 127.0.0.1", "remote_bitbang port " + port,
    "transport select jtag"], open(d["adapter_config"]).read()
assert open(d["target_config"]).read().splitlines() == [
    "jtag newtap sim cpu -irlen 4 -expected-id 0x4ba00477", "dap create sim.dap -chain-position sim.cpu",
    "target create sim.cpu cortex_m -dap sim.dap"], open(d["target_config"]).read()
EOF
  # The live block's signature, and its millisecond counter moving; while it
  # is read without pause for a second, the firmware runs on (watching does
  # not stop it: nothing is attached to the emulator's gdbstub).
  out=$(cd "$runtime" && timeout 30 openocd -f adapter.cfg -f target.cfg \
    -c "gdb_port disabled; telnet_port disabled; tcl_port disabled; init" \
    -c "set first [read_memory 0x21000000 32 2]; puts \"READ \$first\"" \
    -c "set deadline [expr {[clock milliseconds] + 10000}]" \
    -c "while {[set now [read_memory 0x21000004 32 1]] == [lindex \$first 1] && [clock milliseconds] < \$deadline} {}" \
    -c "puts \"READ \$now\"; set t0 [clock milliseconds]; set u0 [read_memory 0x21000004 32 1]" \
    -c "while {[clock milliseconds] - \$t0 < 1000} { read_memory 0x21000000 32 16 }" \
    -c "puts \"TICKS [expr {[read_memory 0x21000004 32 1] - \$u0}]\"; shutdown" 2>&1)
  reads=$(printf '%s\n' "$out" | sed -n 's/^READ //p')
  set -- $reads
  [ "${1:-}" = "0xc0ffee42" ] || fail "OpenOCD read no signature: $out"
  [ -n "${3:-}" ] && [ $(( ${3:-0} )) -gt $(( ${2:-0} )) ] || fail "the counter did not move: $reads"
  ticks=$(printf '%s\n' "$out" | sed -n 's/^TICKS //p')
  [ "${ticks:-0}" -ge 300 ] || fail "the firmware ran ${ticks:-no} ms in a second of reads: $out"
  # Reset and halt: the core stops at its reset vector. A word written into
  # the flash region (inside the image's build-id note) is still there after
  # the next reset, which runs the firmware again.
  out=$(cd "$runtime" && timeout 30 openocd -f adapter.cfg -f target.cfg \
    -c "gdb_port disabled; telnet_port disabled; tcl_port disabled; init" \
    -c "set vector [lindex [read_memory 0x21100004 32 1] 0]; reset halt; set pc [lindex [reg pc] 2]" \
    -c "puts \"HALTED [format 0x%08x [expr {\$vector & ~1}]] [format 0x%08x \$pc]\"" \
    -c "write_memory 0x21100050 32 0x5aa5c33c; set up [read_memory 0x21000004 32 1]; reset run" \
    -c "set deadline [expr {[clock milliseconds] + 10000}]" \
    -c "while {[read_memory 0x21000004 32 1] >= \$up && [clock milliseconds] < \$deadline} {}" \
    -c "puts \"KEPT [read_memory 0x21100050 32 1] [read_memory 0x21000004 32 1] \$up\"; shutdown" 2>&1)
  set -- $(printf '%s\n' "$out" | sed -n 's/^HALTED //p')
  [ -n "${1:-}" ] && [ "${1:-}" = "${2:-}" ] ||
    fail "reset halt stopped at ${2:-nothing}, not at the reset vector ${1:-}: $out"
  set -- $(printf '%s\n' "$out" | sed -n 's/^KEPT //p')
  [ "${1:-}" = "0x5aa5c33c" ] || fail "the flash region lost what was written across a reset: $out"
  [ -n "${3:-}" ] && [ $(( ${2:-0} )) -lt $(( ${3:-0} )) ] || fail "the firmware did not start again: $out"
  sim_stop
  check_stopped "$qemu" "$sim" "$shm"
  [ -z "$SIM_PID$SIM_QEMU_PID$SIM_SHM" ] || fail "sim_stop kept its state"
fi

# What cannot start says why and leaves nothing running.
printf 'not an ELF' >"$scratch/broken.elf"
for case in missing broken no-packs; do
  runtime=$(mktemp -d "$scratch/fail.XXXXXX")
  elf="$scratch/$case.elf" case_packs="$packs"
  case $case in
    missing) expected="was not built" ;;
    broken) expected="is not an ELF file" ;;
    no-packs) expected="no device packs folder" elf="$firmware" case_packs="$scratch/no-packs" ;;
  esac
  if message=$(sim_start "$simulator" "$elf" "$runtime" "$case_packs" 2>&1); then
    fail "$case firmware: the target started"
    sim_stop
  fi
  [[ "$message" == *"$expected"* ]] || fail "$case firmware: said '$message', not '$expected'"
  leftovers=$(find /dev/shm -maxdepth 1 -name 'kelvara-sim.*' -newer "$runtime" 2>/dev/null)
  [ -z "$leftovers" ] || fail "$case firmware: left $leftovers"
done
# The failing start ran in a subshell: its processes are checked by name of
# the runtime folder they were given.
pgrep -f "$scratch/fail" >/dev/null && fail "a process of a failed start still runs"

[ "$failures" -eq 0 ] && echo "simulated target: all checks passed"
exit $(( failures > 0 ))
