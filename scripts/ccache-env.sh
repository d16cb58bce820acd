# Sourced by scripts/test, run and bench (with $root set): one compiler cache per user, shared by
# every clone on the machine, so a fresh clone does not start cold. Settings already in the
# environment win.
if [ -z "${CCACHE_DIR:-}" ]; then
  if [ -n "${XDG_CACHE_HOME:-}" ]; then
    CCACHE_DIR="$XDG_CACHE_HOME/ccache"
  elif [ -n "${HOME:-}" ]; then
    CCACHE_DIR="$HOME/.cache/ccache"
  else
    CCACHE_DIR="$root/build/ccache"
  fi
fi
export CCACHE_DIR
# Paths inside the clone are hashed relative to it (the build also maps them in debug info), so
# clones in different folders hit the same entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
# A size cap, through the environment only: a limit the user set in ccache's configuration stays,
# and no configuration file is written.
if [ -z "${CCACHE_MAXSIZE:-}" ] && command -v ccache >/dev/null &&
  ccache --show-config 2>/dev/null | grep -q '^(default) max_size '; then
  export CCACHE_MAXSIZE=5G
fi
