# The simulated target scripts/run starts beside Kelvara: QEMU runs the
# example firmware on an emulated Cortex-M3 board (mps2-an385) whose RAM is a
# shared-memory file, and kelvara_target_sim serves that RAM to OpenOCD as a
# debug probe would (remote_bitbang on a loopback port). Sourced, not run.
#
# The board has no flash of its own: a region of its shared RAM stands in
# for it (SIM_FLASH_BASE, 512 KB), the core's vector table starts there, and
# the simulator programs the firmware into it before the core first runs.
# QEMU holds no copy of the image, so a reset starts whatever was programmed
# there last (Target > Flash Target programs it with the flash algorithm of
# the device pack the adapter names; QEMU's gdbstub, on a private socket,
# gives that algorithm the core's registers while it runs).
#
#   sim_start <simulator> <firmware> <runtime dir> [<device packs folder>]
#       starts both and writes into the runtime dir (which must be private:
#       QEMU's monitor and gdbstub sockets live there) the OpenOCD
#       configuration files and the adapter file handed to Kelvara with
#       --debug-adapter, naming the device packs folder when one is given;
#       sets SIM_ADAPTER_FILE. On failure prints why, stops whatever it
#       started and returns 1.
#   sim_stop
#       stops both by their process ids and removes the shared-memory file.

SIM_QEMU_PID=""
SIM_PID=""
SIM_SHM=""
SIM_ADAPTER_FILE=""
# What the Probe picker shows; the probe id is "swd:" followed by the id.
SIM_ADAPTER_ID="simulated-target"
SIM_ADAPTER_NAME="Simulated target (example firmware)"
# Where the board's flash region starts (the example firmware is linked there).
SIM_FLASH_BASE=0x21100000

# sim_wait_for <seconds> <pid> <command...>: polls the command until it
# succeeds; fails when the process ends first or the time runs out.
sim_wait_for() {
  local seconds="$1" pid="$2"; shift 2
  local tries=$((seconds * 20))
  while ! "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# sim_end_process <pid>: asks the process to end, then forces it after two seconds.
sim_end_process() {
  local pid="$1" tries=40
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && [ "$tries" -gt 0 ]; do
    tries=$((tries - 1))
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# A text as a JSON string; fails for control characters, which no path here holds.
sim_json_string() {
  local s="$1"
  case "$s" in *[[:cntrl:]]*) return 1 ;; esac
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

sim_stop() {
  sim_end_process "$SIM_PID"
  sim_end_process "$SIM_QEMU_PID"
  SIM_PID=""
  SIM_QEMU_PID=""
  if [ -n "$SIM_SHM" ]; then
    rm -f -- "$SIM_SHM"
    SIM_SHM=""
  fi
}

# Prints why the target did not start, stops what did, and fails.
sim_fail() {
  echo "$1" >&2
  sim_stop
  return 1
}

sim_start() {
  local simulator="$1" firmware="$2" dir="$3" packs="${4:-}"
  local tool
  for tool in qemu-system-arm openocd; do
    command -v "$tool" >/dev/null 2>&1 || { sim_fail "$tool is not installed (scripts/setup installs it)"; return 1; }
  done
  [ -x "$simulator" ] || { sim_fail "$simulator was not built"; return 1; }
  [ -f "$firmware" ] || { sim_fail "$firmware was not built"; return 1; }
  # The simulator loads ELF files only: say so before anything starts.
  [ "$(LC_ALL=C head -c 4 -- "$firmware" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] ||
    { sim_fail "$firmware is not an ELF file"; return 1; }
  [ -d "$dir" ] || { sim_fail "no runtime folder $dir"; return 1; }
  [ -z "$packs" ] || [ -d "$packs" ] || { sim_fail "no device packs folder $packs"; return 1; }
  [ -d /dev/shm ] && [ -w /dev/shm ] || { sim_fail "/dev/shm is missing or not writable"; return 1; }

  # Created here, exclusively and private, before QEMU opens it: a name
  # someone else prepared in the shared folder is never used.
  if ! SIM_SHM=$(mktemp /dev/shm/kelvara-sim.XXXXXX); then
    SIM_SHM=""
    sim_fail "cannot create a shared-memory file in /dev/shm"
    return 1
  fi
  # QEMU reads commas in an option's value as separators unless doubled. It
  # starts paused (-S) with no image of its own; the simulator programs the
  # firmware into the flash region and then starts the core.
  local qmp="$dir/qmp.sock" gdb="$dir/gdb.sock"
  qemu-system-arm -M mps2-an385 -display none -serial none -monitor none -S \
    -global "armv7m.init-nsvtor=$SIM_FLASH_BASE" \
    -object "memory-backend-file,id=ram,size=16M,mem-path=${SIM_SHM//,/,,},share=on" -machine memory-backend=ram \
    -qmp "unix:${qmp//,/,,},server=on,wait=off" -gdb "unix:${gdb//,/,,},server=on,wait=off" \
    </dev/null >"$dir/qemu.log" 2>&1 &
  SIM_QEMU_PID=$!
  if ! sim_wait_for 10 "$SIM_QEMU_PID" test -S "$qmp"; then
    sim_fail "QEMU did not run the firmware: $(tail -n 3 "$dir/qemu.log" 2>/dev/null)"
    return 1
  fi

  "$simulator" --ram "$SIM_SHM" --port-file "$dir/sim.port" --qmp-socket "$qmp" --gdb-socket "$gdb" \
    --flash-image "$firmware" </dev/null >"$dir/sim.log" 2>&1 &
  SIM_PID=$!
  local started=0
  sim_wait_for 10 "$SIM_PID" test -s "$dir/sim.port" && started=1
  # A firmware the board cannot run ends QEMU within its first instructions,
  # which also takes the simulator's monitor link: QEMU is the one to blame.
  if ! kill -0 "$SIM_QEMU_PID" 2>/dev/null; then
    sim_fail "QEMU did not run the firmware: $(tail -n 3 "$dir/qemu.log" 2>/dev/null)"
    return 1
  fi
  if [ "$started" = 0 ]; then
    sim_fail "the simulated debug port did not start: $(tail -n 3 "$dir/sim.log" 2>/dev/null)"
    return 1
  fi
  local port
  port=$(head -n 1 "$dir/sim.port")
  case "$port" in
    '' | *[!0-9]*) sim_fail "the simulated debug port wrote no port number"; return 1 ;;
  esac

  printf '%s\n' "adapter driver remote_bitbang" "remote_bitbang host 127.0.0.1" "remote_bitbang port $port" \
    "transport select jtag" >"$dir/adapter.cfg"
  printf '%s\n' "jtag newtap sim cpu -irlen 4 -expected-id 0x4ba00477" \
    "dap create sim.dap -chain-position sim.cpu" "target create sim.cpu cortex_m -dap sim.dap" >"$dir/target.cfg"
  local adapter_cfg target_cfg packs_entry=""
  if ! adapter_cfg=$(sim_json_string "$dir/adapter.cfg") || ! target_cfg=$(sim_json_string "$dir/target.cfg"); then
    sim_fail "the runtime folder's path holds control characters: $dir"
    return 1
  fi
  if [ -n "$packs" ]; then
    local packs_abs
    if ! packs_abs=$(cd "$packs" && pwd -P) || ! packs_entry=$(sim_json_string "$packs_abs"); then
      sim_fail "the device packs folder cannot be named in the adapter file: $packs"
      return 1
    fi
    packs_entry=", \"device_packs\": $packs_entry"
  fi
  printf '{"id": "%s", "name": "%s", "adapter_config": %s, "target_config": %s%s}\n' \
    "$SIM_ADAPTER_ID" "$SIM_ADAPTER_NAME" "$adapter_cfg" "$target_cfg" "$packs_entry" >"$dir/adapter.json"
  SIM_ADAPTER_FILE="$dir/adapter.json"
}
