#!/usr/bin/env bash
# Server tables beside raw libpq, all on one private local server
# (scripts/pg-server.sh, in a folder under /tmp; no outside service), in
# paired rounds (the two sides back to back):
#   - the engine's full scan of 100,000 records (First, every field, Next to
#     the end) against one libpq query reading the same rows in key order;
#   - 10,000 posts (Append, fields, Post, each committed) against 10,000
#     prepared INSERTs with bound values, each committed on its own;
#   - the explorer's first painted page (--render-png, the whole process) on a
#     server table of 1,000,000 records against the same on 12 records.
# The first two come from server_bench (Google Benchmark; one process a
# round runs both sides). Each round is printed, then the median of the
# per-round ratios with their range, and the load average before and after.
#
#   bash bench/server/server_bench.sh [ROUNDS]
#
# Needs the release build of server_bench, quorvel-explorer and xdb
# (cmake --build build/release --target server_bench quorvel-explorer xdb).
# The server's tables are made at each run (about 30 s for the large one) and
# thrown away with the server. PARTS picks the measures (scan post explorer).
set -euo pipefail

cd "$(dirname "$0")/../.."
ROUNDS=${1:-3}
PARTS=${PARTS:-scan post explorer}
R=build/release
B=$R/bench/server/server_bench
E=$R/tools/explorer/quorvel-explorer
X=$R/tools/xdb/xdb
for program in "$B" "$E" "$X"; do
  [ -x "$program" ] || { echo "server_bench: build $program first (release)" >&2; exit 1; }
done
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d /tmp/qdb-server-bench.XXXXXX)
# As root the server runs as another user, who must pass through.
chmod 755 "$work"
stop() {
  bash scripts/pg-server.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
bash scripts/pg-server.sh start "$work/pg" >/dev/null
export QDB_PG_SOCKET=$work/pg/run QDB_PG_USER=qdb_test QDB_PG_DATABASE=qdb_test
uri="postgresql:///qdb_test?host=$(readlink -f "$work/pg/run")&user=qdb_test"
psql_run() { psql -X -q -v ON_ERROR_STOP=1 -h "$work/pg/run" -U qdb_test -d qdb_test "$@"; }

. bench/support/pairs.sh

# bench_pair NAME FILTER_OURS FILTER_PEER: ROUNDS runs of server_bench, each
# timing both sides once (wall-clock ms, as Google Benchmark reports them).
bench_pair() {
  local name=$1 ours=$2 peer=$3 ratios=()
  echo "== $name"
  for ((i = 1; i <= ROUNDS; i++)); do
    local csv a b ratio
    csv=$("$B" --benchmark_filter="^($ours|$peer)\$" --benchmark_format=csv 2>/dev/null)
    # Rows: "name",iterations,real_time,...
    a=$(awk -F, -v n="\"$ours\"" '$1 == n { print $3 }' <<<"$csv")
    b=$(awk -F, -v n="\"$peer\"" '$1 == n { print $3 }' <<<"$csv")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')
    printf '   round %d: %.1f ms / %.1f ms = %.2f\n' "$i" "$a" "$b" "$ratio"
    ratios+=("$ratio")
  done
  ratio_summary "$name" "${ratios[@]}"
}

if [[ " $PARTS " == *" explorer "* ]]; then
  # The sample table and one of 1,000,000 records shaped like it, made by
  # the suite's own tools, then filled on the server and vacuumed, so that
  # the timed opens find a settled table.
  "$X" sample "$work/s12.XDB" >/dev/null
  "$X" copy "$work/s12.XDB" "$uri#s12" >/dev/null
  "$X" copy "$work/s12.XDB" "$uri#big1m" >/dev/null
  psql_run -c "DELETE FROM big1m" -c "INSERT INTO big1m(version, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9)
    SELECT 1, lpad((i / 10000)::text, 3, '0'), lpad((i / 100 % 100)::text, 2, '0'), lpad((i % 100)::text, 2, '0'),
      'Menu ' || i, 'Sub menu description ' || i, 'TPackageForm' || i, 'package' || i || '.pkg', '1.0',
      '2024-01-01', 'u' || (i / 100 % 10000)
    FROM generate_series(0, 999999) AS i" -c "VACUUM ANALYZE big1m" -c "VACUUM ANALYZE s12"
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ " $PARTS " == *" scan "* ]]; then
  bench_pair "engine scan / libpq query, 100,000 records" BM_Scan_Engine/100000 BM_Scan_Raw/100000
fi
if [[ " $PARTS " == *" post "* ]]; then
  bench_pair "engine posts / libpq INSERTs, 10,000 records" BM_Post_Engine/10000/iterations:3/real_time \
    BM_Post_Raw/10000/iterations:3/real_time
fi
if [[ " $PARTS " == *" explorer "* ]]; then
  program_pair "explorer first page on the server, 1M / 12 records" \
    "$E '$uri#big1m' --render-png $work/e.png" "$E '$uri#s12' --render-png $work/e.png"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
