# Paired whole-program timing for the benchmark scripts (sourced): the two
# sides of a round run back to back, and the summary is the median of the
# per-round ratios with their range. The caller sets ROUNDS.

seconds() {  # seconds CMD...: wall time of one run, its output discarded
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}

ratio_summary() {  # ratio_summary NAME RATIO...: the median and the range
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v n="$name" '{ r[NR] = $1 } END {
    m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "   %s: median %.2f (range %.2f-%.2f)\n", n, m, r[1], r[NR] }'
}

# program_pair NAME "OURS" "PEER": ROUNDS paired runs of two commands.
program_pair() {
  local name=$1 ours=$2 peer=$3 ratios=()
  echo "== $name"
  for ((i = 1; i <= ROUNDS; i++)); do
    local a b ratio
    a=$(seconds bash -c "$ours")
    b=$(seconds bash -c "$peer")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')
    printf '   round %d: %.3f s / %.3f s = %.2f\n' "$i" "$a" "$b" "$ratio"
    ratios+=("$ratio")
  done
  ratio_summary "$name" "${ratios[@]}"
}
