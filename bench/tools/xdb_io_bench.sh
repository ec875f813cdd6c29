#!/usr/bin/env bash
# Whole-program timing of xdb import and export beside the sqlite3 shell on
# the same data: xdb import of a CSV file against sqlite3's .import of it
# into a plain table, and xdb export against sqlite3 -csv of the same rows
# in key order. Rounds are paired (the two programs back to back, their
# order alternating); each round's pair is printed, then the median ratio
# (xdb / sqlite3) and its range, and the load average.
#
#   bash bench/tools/xdb_io_bench.sh [ROUNDS]
#
# Settings (environment):
#   XDB        the xdb program (default build/release/tools/xdb/xdb; build it
#              with: flock /tmp/qdb-build.lock cmake --build build/release -j2 --target xdb)
#   RECORDS    records in the CSV file (default 1000000)
#   BENCH_DIR  working folder (default: a new one under /tmp, removed at the end)
set -euo pipefail

cd "$(dirname "$0")/../.."
ROUNDS=${1:-5}
XDB=${XDB:-build/release/tools/xdb/xdb}
RECORDS=${RECORDS:-1000000}
[ -x "$XDB" ] || { echo "no xdb program at $XDB" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

if [ -n "${BENCH_DIR:-}" ]; then
  mkdir -p "$BENCH_DIR"
  WORK=$BENCH_DIR
else
  WORK=$(mktemp -d /tmp/xdb-io-bench-XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
fi

cat > "$WORK/Table.SFD" <<'SFD'
QuorvelDB schema 1
Code	10	key	notnull
Name	40	-	notnull
City	30	-	null
Qty	8	-	null
Note	60	-	null
SFD

# Rows in key order; every seventh note holds a comma and quotes, so both
# programs quote cells.
CSV=$WORK/data.csv
if [ ! -s "$CSV" ]; then
  awk -v n="$RECORDS" 'BEGIN {
    print "Code,Name,City,Qty,Note"
    for (i = 1; i <= n; i++) {
      note = (i % 7 == 0) ? "\"note " i ", said \"\"so\"\"\"" : "note " i
      printf "K%08d,Name number %d,City %d,%d,%s\n", i, i, i % 97, i % 1000, note
    }
  }' > "$CSV"
fi

now() { date +%s.%N; }
# Runs a command and prints its wall time in seconds.
timed() {
  local start end
  start=$(now)
  "$@"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

xdb_import() {
  rm -f "$WORK"/X.XDB*
  "$XDB" import "$WORK/X.XDB" "$CSV" --create --schema "$WORK/Table.SFD" > /dev/null
}
sqlite_import() {
  rm -f "$WORK"/plain.db*
  sqlite3 "$WORK/plain.db" \
    "CREATE TABLE t(Code TEXT, Name TEXT, City TEXT, Qty TEXT, Note TEXT)" \
    ".import --csv --skip 1 $CSV t"
}
xdb_export() { "$XDB" export "$WORK/X.XDB" > "$WORK/xdb-out.csv"; }
sqlite_export() {
  sqlite3 -csv -header "$WORK/X.XDB" \
    "SELECT f0 AS Code, f1 AS Name, f2 AS City, f3 AS Qty, f4 AS Note FROM qdb_records ORDER BY f0" \
    > "$WORK/sqlite-out.csv"
}

# Prints "name: median ratio, range" for the ratios on standard input.
summary() {
  sort -g | awk -v name="$1" '{ r[NR] = $1 } END {
    m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "%s: median ratio %.2f (range %.2f to %.2f over %d rounds)\n", name, m, r[1], r[NR], NR
  }'
}

measure() {  # name xdb-function sqlite-function
  local name=$1 ratios=""
  echo "$name ($RECORDS records): round  xdb s  sqlite3 s  ratio"
  for round in $(seq 1 "$ROUNDS"); do
    local x s
    if [ $((round % 2)) -eq 1 ]; then
      x=$(timed "$2"); s=$(timed "$3")
    else
      s=$(timed "$3"); x=$(timed "$2")
    fi
    local ratio
    ratio=$(awk -v x="$x" -v s="$s" 'BEGIN { printf "%.3f", x / s }')
    printf "  %d  %s  %s  %s\n" "$round" "$x" "$s" "$ratio"
    ratios+="$ratio"$'\n'
  done
  printf "%s" "$ratios" | summary "$name"
}

echo "load average before: $(cat /proc/loadavg)"
measure import xdb_import sqlite_import
# Export reads the file the last xdb import made.
measure export xdb_export sqlite_export
# Both exports hold every record (the sqlite3 shell quotes more cells and
# ends lines in LF, so the texts differ).
for out in xdb-out.csv sqlite-out.csv; do
  lines=$(wc -l < "$WORK/$out")
  [ "$lines" -eq $((RECORDS + 1)) ] || echo "note: $out has $lines lines, not $((RECORDS + 1))"
done
echo "load average after: $(cat /proc/loadavg)"
