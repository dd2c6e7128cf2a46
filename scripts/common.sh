# Shared by the scripts: paths, ccache and CMake configuration.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The compiler cache lives outside the clone, shared by every clone on the
# machine: paths under the clone are hashed relative to it, and the build
# folder's name is left out, so a fresh clone (CI) reuses what another clone
# compiled and rebuilds only what changed.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvara/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
# A test build (sanitizers, debug information) and a Release build side by
# side need about 6 GB; a smaller cap evicts one while the other builds.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"

# configure <build dir> <cmake args...>: configures once, again only when asked.
configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
  fi
}
