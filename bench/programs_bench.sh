#!/usr/bin/env bash
# Whole-program timings of the suite's programs beside their peers, on
# SystemMenu-shaped files of 12, 1,000,000 and 10,000,000 records:
#   - the explorer's first painted page (--render-png) on a large file
#     against the same on 12 records;
#   - xdb dump, plain and with filter lines, against the sqlite3 shell
#     printing the same rows in key order;
#   - the test application loading every record (--render-png) against a
#     QTableView over Qt's QSqlTableModel fetching every row.
# Rounds are paired (the two commands back to back, with a warm page cache);
# each pair is printed, then the median ratio and its range, and the load
# average before and after.
#
#   bash bench/programs_bench.sh [ROUNDS]
#
# Needs the release build of quorvel-explorer, quorvel-app, xdb and
# qsql_table_view (cmake --build build/release --target ...). The large files
# are made once in BIG_DIR (default /tmp/qdb-big; about 1.6 GB for both).
set -euo pipefail

cd "$(dirname "$0")/.."
ROUNDS=${1:-3}
R=build/release
BIG=${BIG_DIR:-/tmp/qdb-big}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$BIG"

make_file() {  # make_file NAME RECORDS
  local file=$BIG/$1.XDB
  [ -f "$file" ] && return
  "$R/tools/xdb/xdb" sample "$file" >/dev/null
  [ "$2" -le 12 ] && return
  sqlite3 "$file" "DELETE FROM qdb_records; PRAGMA cache_size=-400000;
    INSERT INTO qdb_records(version,f0,f1,f2,f3,f4,f5,f6,f7,f8,f9)
    WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i<$2-1)
    SELECT 1, printf('%03d',i/10000), printf('%02d',(i/100)%100), printf('%02d',i%100), 'Menu '||i,
      'Sub menu description '||i, 'TPackageForm'||i, 'package'||i||'.pkg', '1.0', '2024-01-01', 'u'||(i/100%10000)
    FROM c; PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
  # The shell is another program: its inserts leave the kept record count
  # unchecked, and every open would count the records until a writer puts
  # it right.
  "$R/tools/xdb/xdb" check "$file" --repair >/dev/null
}
make_file s12 12
make_file big1m 1000000
make_file big10m 10000000
for f in "$BIG"/*.XDB; do cat "$f" >/dev/null; done

. bench/support/pairs.sh

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
E=$R/tools/explorer/quorvel-explorer
X=$R/tools/xdb/xdb
program_pair "explorer first page, 10M / 12 records" "$E $BIG/big10m.XDB --render-png $BIG/e.png" "$E $BIG/s12.XDB --render-png $BIG/e.png"
program_pair "explorer first page, 1M / 12 records" "$E $BIG/big1m.XDB --render-png $BIG/e.png" "$E $BIG/s12.XDB --render-png $BIG/e.png"
program_pair "xdb dump / sqlite3, 1M" "$X dump $BIG/big1m.XDB" \
  "sqlite3 $BIG/big1m.XDB 'SELECT f0,f1,f2,f3,f4,f5,f6,f7,f8,f9 FROM qdb_records ORDER BY f0,f1,f2'"
program_pair "xdb dump LIKE 'Menu 976*' / sqlite3 GLOB, 1M" "$X dump $BIG/big1m.XDB --filter \"MenuDesc LIKE 'Menu 976*'\"" \
  "sqlite3 $BIG/big1m.XDB \"SELECT f0,f1,f2,f3,f4,f5,f6,f7,f8,f9 FROM qdb_records WHERE f3 GLOB 'Menu 976*' ORDER BY f0,f1,f2\""
program_pair "xdb dump SystemID = '042' / sqlite3, 1M" "$X dump $BIG/big1m.XDB --filter \"SystemID = '042'\"" \
  "sqlite3 $BIG/big1m.XDB \"SELECT f0,f1,f2,f3,f4,f5,f6,f7,f8,f9 FROM qdb_records WHERE f0 = '042' ORDER BY f0,f1,f2\""
program_pair "xdb dump SystemID < '002' / sqlite3, 1M" "$X dump $BIG/big1m.XDB --filter \"SystemID < '002'\"" \
  "sqlite3 $BIG/big1m.XDB \"SELECT f0,f1,f2,f3,f4,f5,f6,f7,f8,f9 FROM qdb_records WHERE f0 < '002' ORDER BY f0,f1,f2\""
program_pair "test application / QSqlTableModel program, 1M" "$R/app/quorvel-app --data $BIG/big1m.XDB --render-png $BIG/a.png" \
  "$R/bench/table/qsql_table_view $BIG/big1m.XDB $BIG/q.png"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
