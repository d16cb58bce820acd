#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   pg_fixture.sh start <state-dir>   initdb in a fresh temporary folder, start the server on a
#                                     Unix socket in that folder, create database "qvtest" with
#                                     citext, and write <state-dir>/pg.info (key=value lines).
#   pg_fixture.sh stop <state-dir>    stop the server and delete the cluster.
# PostgreSQL refuses to run as root, so under root the server runs as the "postgres" user.
# A failed start writes "error=<reason>" into pg.info; it exits non-zero only under CI=true, so
# that the PostgreSQL cases fail there and are skipped on a machine without PostgreSQL.
set -u
cmd="${1:-}"
state="${2:-}"
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop <state-dir>" >&2
  exit 2
fi
info="$state/pg.info"

find_bindir() {
  local d
  if command -v pg_config >/dev/null 2>&1; then
    d="$(pg_config --bindir 2>/dev/null)"
    if [ -x "$d/initdb" ]; then echo "$d"; return 0; fi
  fi
  d="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -n "$d" ] && [ -x "$d/initdb" ]; then echo "$d"; return 0; fi
  return 1
}

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
  local cluster="$1" bindir
  [ -n "$cluster" ] && [ -d "$cluster" ] || return 0
  if bindir="$(find_bindir)" && [ -f "$cluster/data/postmaster.pid" ]; then
    as_pg "$bindir/pg_ctl" -D "$cluster/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$cluster"
}

fail() {
  mkdir -p "$state"
  echo "error=$*" >"$info"
  echo "pg_fixture: $*" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 0
}

case "$cmd" in
  start)
    mkdir -p "$state" || { echo "pg_fixture: cannot create $state" >&2; exit 1; }
    # a cluster left over from an interrupted run
    if [ -f "$info" ]; then stop_cluster "$(sed -n 's/^cluster=//p' "$info")"; fi
    rm -f "$info"
    bindir="$(find_bindir)" || fail "PostgreSQL server binaries (initdb, pg_ctl) not found; install the postgresql package"
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      fail "running as root but there is no postgres user to run the server"
    fi
    cluster="$(mktemp -d /tmp/qvpg.XXXXXX)" || fail "cannot create a temporary folder"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$cluster"; fi
    chmod 700 "$cluster"
    if ! as_pg "$bindir/initdb" -D "$cluster/data" -A trust -U qvtest -E UTF8 --locale=C -N >"$cluster/initdb.log" 2>&1; then
      reason="initdb failed: $(tail -n 3 "$cluster/initdb.log" | tr '\n' ' ')"
      rm -rf "$cluster"
      fail "$reason"
    fi
    if ! as_pg "$bindir/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
        -o "-k $cluster -c listen_addresses='' -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=100" \
        start >/dev/null 2>&1; then
      reason="the server did not start: $(tail -n 3 "$cluster/server.log" 2>/dev/null | tr '\n' ' ')"
      stop_cluster "$cluster"
      fail "$reason"
    fi
    if ! "$bindir/psql" -X -q -h "$cluster" -p 5432 -U qvtest -d postgres -c "CREATE DATABASE qvtest" >/dev/null 2>&1 ||
       ! "$bindir/psql" -X -q -h "$cluster" -p 5432 -U qvtest -d qvtest -c "CREATE EXTENSION IF NOT EXISTS citext" >/dev/null 2>&1; then
      stop_cluster "$cluster"
      fail "cannot create the test database with the citext extension"
    fi
    {
      echo "cluster=$cluster"
      echo "host=$cluster"
      echo "port=5432"
      echo "dbname=qvtest"
      echo "user=qvtest"
    } >"$info"
    echo "pg_fixture: PostgreSQL running in $cluster"
    ;;
  stop)
    if [ -f "$info" ]; then stop_cluster "$(sed -n 's/^cluster=//p' "$info")"; fi
    rm -f "$info"
    ;;
  *)
    echo "usage: $0 start|stop <state-dir>" >&2
    exit 2
    ;;
esac
