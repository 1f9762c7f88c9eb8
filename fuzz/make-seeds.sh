#!/usr/bin/env bash
# Regenerates the seed corpora under fuzz/corpus/<target>/ from the project's own files: the fixture
# warriors of tests/fixtures/ and files written by the program's own writers (through
# build-fuzz/seed_writer). Needs nothing outside the repository (pMARS's reports come from the pmars
# on PATH when there is one). The seeds are committed; run this again when a writer changes.
#
#   fuzz/make-seeds.sh [BUILD_DIR]     (default: build-fuzz, built if needed)
set -euo pipefail

fuzz=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
repo=$(dirname "$fuzz")
build=${1:-$repo/build-fuzz}
warriors=$repo/tests/fixtures

if [ ! -x "$build/seed_writer" ]; then
  cmake -S "$fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target seed_writer >/dev/null
fi

corpus=$fuzz/corpus
fresh() { rm -rf "${corpus:?}/$1"; mkdir -p "$corpus/$1"; }

# Defaults files as the program writes them.
fresh defaults
"$build/seed_writer" defaults "$corpus/defaults"

# Number texts: the forms the program writes and some it only reads.
fresh number_text
i=0
for t in ' 95 ' ' .5 ' '-4' ' 1E+07' '1E-08' ' 16777217 ' '-.1234567' '3.5D2' '  +12e3xyz' '.' '-' 'E5' \
         '1e999' ' 0 ' '99999999999999999999'; do
  i=$((i + 1))
  printf '%s' "$t" >"$corpus/number_text/n$i"
done

# Warrior files: the fixture warriors (not written by the program) and warriors it writes.
fresh warrior_file
for w in "$warriors"/*.red; do cp "$w" "$corpus/warrior_file/"; done
chmod u+w "$corpus/warrior_file/"*
printf '%s\r\n' ";Kestrune Warrior" ";name CbCb" ";assert 1" "mov.i  $ 123 , @-4   " "spl.ab <-2   , > 1   " end >"$corpus/warrior_file/CbCb.red"
printf ';Kestrune Warrior\r\n' >"$corpus/warrior_file/first-line-only.red"
"$build/seed_writer" warriors "$corpus/warrior_file"

# Reproduction: a parent name, a parent file, and bytes the target reads settings and draws from.
fresh reproduction
for w in "$corpus/warrior_file/"[A-Z][a-z].red "$corpus/warrior_file/CbCb.red" "$warriors/stone.red" "$warriors/tabbed.red"; do
  n=${w##*/}
  { printf 'CbCb'; cat "$w"; head -c 96 /dev/zero | tr '\0' '\125'; } >"$corpus/reproduction/${n%.red}"
done

# Items and lines: warriors (CR LF and LF line ends, tabs), a defaults file, and item texts.
fresh items
for w in stone.red paper.red tabbed.red; do cp "$warriors/$w" "$corpus/items/$w"; done
chmod u+w "$corpus/items/"*
cp "$corpus/defaults/builtin.def" "$corpus/items/builtin.def"
printf '\0\1\2  "quoted, with comma" rest,next\r\nline two\rline three\n,,\n' >"$corpus/items/quoted"
printf '\0\0\0\0 12,dat,mov,spl,jmz,jmn,jmp,djn,add,sub,cmp,slt,sne\r\n' >"$corpus/items/list"

# Instruction options: the keys of answers (1, 2, 3, typed words, Enter; Esc leaves).
fresh instruction_menu
printf '1  mov   spl jmp \r\033' >"$corpus/instruction_menu/spaces"
printf '1jmpz x\r2a b ab\r3#$ @\r\033' >"$corpus/instruction_menu/cut"
printf '2\r1\r3   \r\033' >"$corpus/instruction_menu/empty"
printf '1mov,spl\r2"x,y" z\r\033' >"$corpus/instruction_menu/comma"
{ printf '1'; for i in $(seq 101); do printf 'w%d ' "$i"; done; printf '\r\r\033'; } >"$corpus/instruction_menu/too-many"
{ printf '3'; for i in $(seq 50); do printf '%s ' "$((i % 10))"; done; printf '\r\033'; } >"$corpus/instruction_menu/full"

# Command words: fragment, first name, second name and a display option, each ended by a backslash
# and one more character (how the target's data provider cuts strings; a doubled backslash is one).
fresh command_words
i=0
for t in 'pmars -b' 'pmars -b -l 200 -d 200' 'pmarsv -b' '"my pmars" -b' "nice -n 5 'pmars' -b" \
         'pmars -b | tee log' 'FOO=1 pmars' 'cd /tmp' '/usr/local/bin/pmars -b -F 100'; do
  for names in 'warcode/Ab.red\xtest.war' "a b;c\x\$HOME 'q'" '-rf\x"x"'; do
    i=$((i + 1))
    printf '%s\\x%s\\x%s' "$t" "$names" '-v 404' >"$corpus/command_words/c$i"
  done
done

# pMARS reports: real ones when pMARS is installed, else one written as pMARS writes it.
pmars_report() {  # ROUNDS WARRIOR1 WARRIOR2
  if command -v pmars >/dev/null 2>&1; then
    (cd "$warriors" && pmars -b -r "$1" "$2" "$3" </dev/null 2>/dev/null)
  else
    printf '%s by someone scores %d\n%s by another scores %d\nResults: 1 2 3\n' "${2%.red}" 17 "${3%.red}" 9
  fi
}

# pMARS's listings of the fixture warriors (what kestrune import reads), when a pmars is on PATH.
fresh warrior_import
if command -v pmars >/dev/null 2>&1; then
  i=0
  for w in "$warriors"/*.red "$warriors"/import/*.red; do
    i=$((i + 1))
    pmars -r 0 "$w" >"$corpus/warrior_import/l$i" 2>/dev/null || true
  done
fi

# Score files: two names (ends as for command words), the file, and bytes for the rounds.
fresh score_file
i=0
for pair in "stone.red paper.red" "seeker.red sitter.red" "standby.red longname.red"; do
  set -- $pair
  i=$((i + 1))
  { printf 'Stone Dwarf\\xPaper Boat\\x'; pmars_report 10 "$1" "$2"; printf '\0\12\1\0\0\5\0'; } >"$corpus/score_file/s$i"
done

# Benchmark output files: the warrior's name line, then the reports appended one after the other.
fresh benchmark_report
{ printf ';name Stone Dwarf\\x'; pmars_report 20 stone.red paper.red; pmars_report 20 stone.red standby.red; printf '\2\0'; } \
  >"$corpus/benchmark_report/two"
{ printf ';name AbAb\\x'; printf 'AbAb by x scores 45\nOpp by y scores 12\nResults: 1 2 3\n'; printf '\1\0'; } \
  >"$corpus/benchmark_report/one"
{ printf 'no name\\x'; printf 'A scores 1\nB\nshort\n'; printf '\1\1'; } >"$corpus/benchmark_report/short"

# Progress logs: a directory name, then rows as evolve --log writes them (a resumed run, a hall's
# scores, a row cut short); the last byte says whether the header comes first. Logs that bring their
# own header: one of the first 13 columns, one with a column of its own and a quoted mask.
fresh progress_log
row() { printf '2026-12-26T00:%02d:00Z,%s\r\n' "$1" "$2"; }
{ printf '/home/a/soup <&> \xc3\xa9\\x'; for m in 1 2 3; do row "$m" "$((m * 60)).0,$((m * 4000)),$((100 + m)),230,$((m * 2000)),$((m * 1990)),$((m * 2000)),66.7,12.35,$((9 - m)),0.400,,$((200 - m)),,,,"; done
  row 4 "0.0,12000,103,229,0,0,0,0.0,12.01,6,0.410,187.5,150,160.25,6,*.red,20"; printf '2026-12-26T00:05:00Z,60.0,16'; printf '\1'; } \
  >"$corpus/progress_log/resumed"
{ printf 'x\\x'; row 1 '0.0,0,95,0,0,0,0,0.0,,0,,,0,,,,'; printf '\1'; } >"$corpus/progress_log/empty"
{ printf 'other\\xrank,cell,name\r\n1,Aa,AaAa\r\n'; printf '\0'; } >"$corpus/progress_log/other"
{ printf 'older\\xtime,seconds,iteration,survival_score,warriors,births,removals,battles,battles_per_second,mean_lines,lineages,largest_lineage_share,best_hall_score\r\n'
  row 1 '0.0,0,95,234,0,0,0,0.0,13.66,234,0.004,'; row 2 '60.0,51894,125,218,26936,26952,24958,398.4,16.53,1,1.000,271.6'; printf '\0'; } \
  >"$corpus/progress_log/older"
{ printf 'own\\xtime,note,iteration,seconds,survival_score,warriors,births,removals,battles,battles_per_second,mean_lines,lineages,largest_lineage_share,best_hall_score,hall_mask\r\n'
  printf '2026-12-26T00:01:00Z,"a, ""b""",500,60.0,117,230,1,1,1,1.0,12.35,7,0.400,,"x,*.red"\r\n'; printf '\0'; } \
  >"$corpus/progress_log/own"

# Run files: a restart file (ended as for command words) and a population file, as the program
# writes them and as a user might leave them.
fresh run_files
printf ' 3             17 \r\n\\x 0 \r\n 95 \r\n\5' >"$corpus/run_files/written"
printf ' 21 , 21\\x 16777217 \r\n 125.5 \r\n\0' >"$corpus/run_files/large"
printf '2\\x-4\r\n\1' >"$corpus/run_files/short"

echo "make-seeds: $(find "$corpus" -type f | wc -l) seed files under $corpus"
