#!/usr/bin/env bash
# A private, throwaway PostgreSQL 15 server for the tests, reachable only
# through a Unix socket in its own folder:
#
#   pg-server.sh start DIR   initdb into DIR/run/data and start the server,
#                            its socket in DIR/run
#   pg-server.sh stop DIR    stop it and remove DIR/run
#   pg-server.sh halt DIR    stop it as an administrator would (pg_ctl stop
#                            -m fast: every session is ended), keeping its data
#   pg-server.sh resume DIR  start a halted server again on the same data
#
# Database users: qdb_test (the superuser the tests run as; no password over
# the socket) and qdb_pw (password "qdb-pw-secret", checked with
# scram-sha-256, for the tests of a password login). The database is
# qdb_test; it sorts text by language rules by default (as many servers do),
# so that the tests show the store's order does not depend on that. As root,
# the server runs as the system user qdbpg (made once when missing), since
# the server refuses to run as root.
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|halt|resume DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# The server's own folder (data, socket, log) is DIR/run. As root the
# server runs as the system user qdbpg, who may not be allowed into DIR (a
# checkout under /root, say): its folder is then made under /tmp and DIR/run
# leads there.
run=$dir/run
data=$run/data

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id qdbpg >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin qdbpg
  fi
  as_owner=(runuser -u qdbpg --)
fi

stop_server() {
  if [ -f "$data/postmaster.pid" ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
}

remove_run() {
  if [ -L "$run" ]; then
    target=$(readlink "$run")
    rm -f "$run"
    case "$target" in /tmp/qdb-pg.*) rm -rf "$target" ;; esac
  else
    rm -rf "$run"
  fi
}

case "$action" in
  start)
    [ -x "$bin/initdb" ] || { echo "pg-server: $bin/initdb is missing (package postgresql-15)" >&2; exit 1; }
    # A server a killed run left behind goes first.
    stop_server
    remove_run
    if [ ${#as_owner[@]} -gt 0 ]; then
      owned=$(mktemp -d /tmp/qdb-pg.XXXXXX)
      chown qdbpg "$owned"
      ln -s "$owned" "$run"
    else
      mkdir -p "$run"
    fi
    "${as_owner[@]}" "$bin/initdb" -D "$data" -U qdb_test -E UTF8 --locale=C --auth-local=trust \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Nothing listens on TCP, so no port can clash with another run; the
    # socket lies in the folder. The data is thrown away after the tests, so
    # nothing needs to survive a crash of the machine: no fsync.
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$(readlink -f "$run")'
fsync = off
synchronous_commit = off
full_page_writes = off
password_encryption = 'scram-sha-256'
max_connections = 40
shared_buffers = 32MB
EOF
    cat >"$data/pg_hba.conf" <<EOF
local all qdb_pw scram-sha-256
local all all trust
EOF
    "${as_owner[@]}" "$bin/pg_ctl" -D "$data" -l "$run/server.log" -w -t 60 start >/dev/null ||
      { echo "pg-server: the server did not start:" >&2; cat "$run/server.log" >&2; exit 1; }
    "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$run" -U qdb_test -d postgres \
      -c "CREATE DATABASE qdb_test TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C' LOCALE_PROVIDER icu ICU_LOCALE 'en-US'" \
      -c "CREATE ROLE qdb_pw LOGIN PASSWORD 'qdb-pw-secret'" \
      -c "GRANT ALL ON DATABASE qdb_test TO qdb_pw" ||
      { echo "pg-server: the server started but could not be set up" >&2; stop_server; exit 1; }
    echo "pg-server: running, socket in $run"
    ;;
  stop)
    stop_server
    remove_run
    ;;
  halt)
    "${as_owner[@]}" "$bin/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
    ;;
  resume)
    "${as_owner[@]}" "$bin/pg_ctl" -D "$data" -l "$run/server.log" -w -t 60 start >/dev/null ||
      { echo "pg-server: the server did not start again:" >&2; cat "$run/server.log" >&2; exit 1; }
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
