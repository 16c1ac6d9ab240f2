# Sourced by the benchmark scripts: the parts they share. row and
# results_table use the caller's rows (the file of the table's rows) and
# work (its work directory).

# bench_options ARGS...: the options --quick and --keep, into quick and keep
# (0 or 1); anything else stops the script with its usage line.
bench_options() {
  local arg
  quick=0 keep=0
  for arg in "$@"; do
    case "$arg" in
      --quick) quick=1 ;;
      --keep) keep=1 ;;
      *) echo "usage: $0 [--quick] [--keep]" >&2; exit 2 ;;
    esac
  done
}

# median: the median of the numbers on standard input, one a line; nan for
# none.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row FIELDS...: one row of the results, its fields separated by tabs.
row() {
  local IFS=$'\t'
  printf '%s\n' "$*" >>"$rows"
}

# results_table HEADINGS...: the rows as a Markdown table under HEADINGS,
# written to $work/results.md and printed after a line on the machine (and
# on the mode, for a script with --quick).
results_table() {
  {
    printf '|'
    printf ' %s |' "$@"
    printf '\n|'
    printf -- '---|%.0s' "$@"
    printf '\n'
    awk -F'\t' -v n=$# '{ line = "|"; for (i = 1; i <= n; i++) line = line " " $i " |"; print line }' "$rows"
  } >"$work/results.md"
  local mode=""
  case "${quick:-}" in
    1) mode="; quick mode" ;;
    0) mode="; full run" ;;
  esac
  echo
  echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)$mode"
  cat "$work/results.md"
}

# bench_session CGI_DIR CODE: logs in to the installation whose programs and
# global.dat are in CGI_DIR with CODE, as the login form does, and prints
# the session's cookie ("X10X=<token>"): the administration programs take
# a session, never the code itself. The login stores the code hashed and
# makes the session key; an installation given copies of the data
# directory's verify.dat and session.key (bench_share_session) takes the
# same cookie.
bench_session() {
  local body="PASSWORD=$2&SETVERIFY=true" cookie
  cookie=$(cd "$1" && printf '%s' "$body" |
    env -i REQUEST_METHOD=POST CONTENT_LENGTH=${#body} GATEWAY_INTERFACE=CGI/1.1 ./halvik.exe |
    sed -n 's/^Set-Cookie: *\(X10X=[^;]*\);.*/\1/p')
  if [ -z "$cookie" ]; then
    echo "bench: the login to the installation of $1 failed" >&2
    exit 1
  fi
  echo "$cookie"
}

# bench_share_session FROM_DATA TO_DATA: the session of FROM_DATA's login
# (bench_session) valid in TO_DATA too.
bench_share_session() { cp "$1/verify.dat" "$1/session.key" "$2/"; }

# bench_page_totals: the TOTALS row of a main accounts table (the page on
# standard input) as "displays clicks".
bench_page_totals() {
  sed -n 's|.*<b>TOTALS</b></th><td[^>]*>\([0-9]*\)</td><td></td><td[^>]*>\([0-9]*\)</td>.*|\1 \2|p'
}
