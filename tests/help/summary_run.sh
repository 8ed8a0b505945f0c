#!/usr/bin/env bash
# test.sh's closing line (tools/scripts/test_summary.py) on runs of known outcome: a CTest
# project of one passing, one failing, one skipped, one disabled and one missing test, and
# page tests' outputs, one with checks skipped; a skipped test is never counted as passed, and a failure or a report that
# does not say how its run went fails the summary.
#   summary_run.sh SCRATCH_DIR
. "$(dirname "$0")/../support/script_preamble.sh" || exit 1
summary=$root/tools/scripts/test_summary.py
in_scratch "$1"
mkdir project
cat >project/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(outcomes NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME disabled COMMAND true)
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
add_test(NAME missing COMMAND /nonexistent/program)
CMAKE
cmake -S project -B build >/dev/null
ctest --test-dir build --output-junit "$PWD/mixed.xml" >/dev/null 2>&1 || true
sed -i 's/COMMAND false/COMMAND true/; /missing/d' project/CMakeLists.txt
cmake -S project -B build >/dev/null
ctest --test-dir build --output-junit "$PWD/clean.xml" >/dev/null 2>&1
printf 'ok   a check\nThe page in Chromium:\n100%% tests passed, 0 tests failed out of 7\n' >page.txt
printf 'ok   a check\n' >page_cut.txt
printf 'skip a-package: not installed\nskip b-package: not installed\nok   a check\n100%% tests passed, 0 tests failed out of 1\n' >models.txt

# expect LINE EXIT_CODE REPORT...
expect() {
  local line=$1 code=$2 got got_code=0
  shift 2
  got=$("$summary" "$@" 2>/dev/null) || got_code=$?
  if [ "$got" = "$line" ] && [ "$got_code" = "$code" ]; then
    echo "ok   $* -> $line, exit $code"
  else
    echo "FAIL $* -> \"$got\", exit $got_code; wanted \"$line\", exit $code"
    status=1
  fi
}
expect "tests: 1 passed, 2 failed, 2 skipped" 1 mixed.xml
expect "tests: 11 passed, 0 failed, 4 skipped" 0 clean.xml clean.xml page.txt
expect "tests: 2 passed, 0 failed, 2 skipped" 1 clean.xml page_cut.txt
expect "tests: 2 passed, 0 failed, 2 skipped" 1 clean.xml missing.xml
expect "tests: 8 passed, 0 failed, 2 skipped" 0 page.txt models.txt
exit "$status"
