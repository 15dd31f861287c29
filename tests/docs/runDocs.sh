#!/usr/bin/env bash
# Runs every command that README.md and docs/*.md show, in a copy of the
# project, and checks that each block ends with exit code 0 and leaves git
# status clean outside out/.
#   runDocs.sh SOURCE_DIR BUILD_DIR
#
# What is run: every fenced block opened by ```sh, as one bash script
# (set -e) started in the project's folder, so that a "cd bin" holds for the
# lines after it in its block. Other blocks (``` alone, ```text, indented)
# are shown, never run: the text beside them says why. Markers:
# - a line "<!-- docs test: needs PROGRAM... -->" before a block: the block
#   is skipped, with a line saying so, when a program is not installed;
# - "[docs test runs it with ARGS]" in a command's comment: each "--opt V"
#   of ARGS takes the place of that option's value in the command, or is
#   added, and other words are added at the end, inside the parentheses of
#   a "(cd DIR && ...)" (a shorter range for what takes minutes);
# - "[docs test stops it after N s]": the command is sent Ctrl-C after N
#   seconds and must then end with 130 (or 0 before).
# The fuzz tests that a block starts through CTest run 3 s each
# (PIECE_FUZZ_SECONDS, tests/fuzz/runFuzz.sh) in place of 30.
# The copy is of every file git would commit, in a fresh repository, with
# the build's outputs linked in (build/ and the track files in bin/): the
# test reuses the build and never builds anything itself. Runs inside
# tests/xsession.sh, so that commands needing a display have one.
set -uo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do [[ -e "$f" || -L "$f" ]] && printf '%s\0' "$f"; done |
   tar -cf - --null -T -) | tar -xf - -C "$tree" || { echo "docs: cannot copy the project" >&2; exit 1; }
git -C "$tree" init -q &&
  git -C "$tree" add -A &&
  git -C "$tree" -c user.name=docs -c user.email=docs@localhost commit -qm copy ||
  { echo "docs: cannot make the copy's repository" >&2; exit 1; }
ln -s "$build_dir" "$tree/build"
# .gitignore's "build/" matches a folder, not a link to one.
echo /build >>"$tree/.git/info/exclude"
# The track files are where this build writes them: the project's bin/ for
# build/, the build's own bin/ for any other build folder.
tracks_dir="$build_dir/bin"
[[ "$build_dir" == "$source_dir/build" ]] && tracks_dir="$source_dir/bin"
mkdir -p "$tree/bin" && cp "$tracks_dir"/*.track "$tree/bin/" || { echo "docs: no track files in $tracks_dir: build first" >&2; exit 1; }

# The blocks, each as: "#block FILE:LINE NEEDS" and its lines, the markers
# turned into the commands that run.
extract() {
  awk -v file="$1" '
    function rewrite(line,   at, comment, command, args, n, w, i, opt, pattern, close_paren) {
      if (match(line, /\[docs test runs it with [^]]*\]/)) {
        args = substr(line, RSTART + 24, RLENGTH - 25)
        at = index(line, " #")
        command = at ? substr(line, 1, at - 1) : line
        comment = at ? substr(line, at) : ""
        sub(/[ \t]+$/, "", command)
        # A command in a subshell, "(cd bin && ...)", takes them inside.
        close_paren = ""
        if (command ~ /\)$/) { close_paren = ")"; command = substr(command, 1, length(command) - 1) }
        n = split(args, w, " ")
        for (i = 1; i <= n; i++) {
          if (w[i] ~ /^--/ && i < n && w[i + 1] !~ /^--/) {
            opt = w[i]; pattern = " " opt "[ =][^ ]+"
            if (match(command, pattern)) command = substr(command, 1, RSTART) opt " " w[i + 1] substr(command, RSTART + RLENGTH)
            else command = command " " opt " " w[i + 1]
            i++
          } else command = command " " w[i]
        }
        line = command close_paren "  " comment
      }
      if (match(line, /\[docs test stops it after [0-9]+ s\]/)) {
        n = substr(line, RSTART + 26, RLENGTH - 29)
        line = "timeout --preserve-status -s INT -k 20 " n " " line
        sub(/ #/, " || stopped $? #", line)
        if (line !~ /stopped/) line = line " || stopped $?"
      }
      return line
    }
    /^```sh[ \t]*$/ { inblock = 1; print "#block " file ":" NR " " needs; needs = ""; next }
    inblock && /^```[ \t]*$/ { inblock = 0; next }
    inblock { print rewrite($0); next }
    /^<!-- docs test: needs .* -->/ { needs = $0; sub(/^<!-- docs test: needs /, "", needs); sub(/ -->.*/, "", needs); next }
    /[^ \t]/ { needs = "" }
  ' "$1"
}

export PIECE_FUZZ_SECONDS=3
failures=0 blocks=0 skipped=0
run_block() {
  local where="$1" needs="$2" script="$3" program missing=""
  for program in $needs; do command -v "$program" >/dev/null || missing+=" $program"; done
  if [[ -n "$missing" ]]; then
    echo "docs: $where skipped:$missing not installed"
    skipped=$((skipped + 1))
    return
  fi
  blocks=$((blocks + 1))
  local start=$SECONDS status=0
  (cd "$tree" && bash -c "set -eo pipefail
stopped() { [[ \$1 -eq 130 ]] || { echo \"docs: stopped with \$1, not 130\" >&2; return 1; }; }
$script") >"$work/log" 2>&1 || status=$?
  local dirty
  dirty=$(git -C "$tree" status --porcelain --untracked-files=all | grep -v '^?? out/' || true)
  if [[ $status -ne 0 || -n "$dirty" ]]; then
    failures=$((failures + 1))
    echo "docs: $where FAILED (exit $status, $((SECONDS - start)) s):"
    sed 's/^/    | /' <<<"$script"
    tail -30 "$work/log" | sed 's/^/    > /'
    [[ -n "$dirty" ]] && { echo "    changed outside out/:"; sed 's/^/    /' <<<"$dirty"; }
    git -C "$tree" checkout -q -- . && git -C "$tree" clean -qfd -e out/ -e build -e 'bin/*.track'
  else
    echo "docs: $where ok ($((SECONDS - start)) s)"
  fi
}

for doc in "$tree/README.md" "$tree"/docs/*.md; do
  where="" needs="" script=""
  while IFS= read -r line; do
    if [[ "$line" == "#block "* ]]; then
      [[ -n "$where" ]] && run_block "$where" "$needs" "$script"
      read -r _ where needs <<<"$line"
      where="${where#"$tree/"}" script=""
    else
      script+="$line"$'\n'
    fi
  done < <(extract "$doc")
  [[ -n "$where" ]] && run_block "$where" "$needs" "$script"
done
echo "docs: $blocks blocks run, $failures failed, $skipped skipped"
(( blocks > 0 && failures == 0 ))
