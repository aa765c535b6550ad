#!/bin/sh
# The tests' own PostgreSQL: a fresh cluster in a temporary folder, reached only through a Unix
# socket in that folder (no TCP port), run by an unprivileged user.
#   postgres.sh start STATE   starts it and writes the folder to the file STATE
#   postgres.sh stop STATE    stops it and removes the folder (also after a failed start)
#   postgres.sh pause STATE   stops it, keeping its data
#   postgres.sh resume STATE  starts it again on the same data
# As root (CI) the cluster belongs to the postgres system user of Debian's package; initdb
# refuses to run as root.
set -eu
bin=/usr/lib/postgresql/15/bin
action=$1
state=$2
as=""
[ "$(id -u)" -eq 0 ] && as="runuser -u postgres --"

pgctl() {
  $as "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=300" "$@"
}

case "$action" in
start)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tovrik-pg-XXXXXX")
  echo "$dir" >"$state"
  chmod 755 "$dir"
  [ -n "$as" ] && chown postgres "$dir"
  $as "$bin/initdb" -D "$dir/data" -A trust -U tovrik -E UTF8 --locale=C -N >"$dir/initdb.log"
  pgctl start >/dev/null
  # Every test database is made from template1: give it the trigram extension once.
  "$bin/psql" -q -h "$dir" -U tovrik -d template1 -c "CREATE EXTENSION IF NOT EXISTS pg_trgm" >/dev/null
  ;;
stop)
  [ -f "$state" ] || exit 0
  dir=$(cat "$state")
  if [ -d "$dir/data" ]; then pgctl -m immediate stop >/dev/null 2>&1 || true; fi
  rm -rf "$dir" "$state"
  ;;
pause)
  dir=$(cat "$state")
  pgctl -m fast stop >/dev/null
  ;;
resume)
  dir=$(cat "$state")
  pgctl start >/dev/null
  ;;
*)
  echo "usage: postgres.sh start|stop|pause|resume STATE" >&2
  exit 2
  ;;
esac
