#!/usr/bin/env bash
# The README's "From the zip" commands, run as they stand under Wine in a folder
# laid out as the release zip is (grayconv.exe and Grayscale.dll at its top, the
# pictures of docs/ below it): each must succeed. The section must come before
# the first command that needs the source tree.
set -u
readme=${1:?usage: zip_readme_test.sh README.md BUILD_DIR DOCS_DIR}
build=${2:?} docs=${3:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/grayconv.exe" "$build/Grayscale.dll" "$work/"
mkdir "$work/docs" && cp "$docs"/*.png "$work/docs/"
shipped=$(ls -A "$work/docs")

heading=$(grep -n '^## From the zip$' "$readme" | head -1 | cut -d: -f1)
[ -n "$heading" ] || { echo "FAIL README.md has no section '## From the zip'"; exit 1; }
source_tree=$(grep -n '\./build\.sh demo' "$readme" | head -1 | cut -d: -f1)
if [ -n "$source_tree" ] && [ "$source_tree" -lt "$heading" ]; then
    echo "FAIL README.md names ./build.sh demo (line $source_tree) before its section for the zip (line $heading)"
    exit 1
fi
commands=$(awk '/^## /{on = ($0 == "## From the zip")} on' "$readme" | sed -n 's/^\(wine grayconv\.exe [^#]*\).*/\1/p' | sed 's/ *$//')
[ -n "$commands" ] || { echo "FAIL the section for the zip shows no 'wine grayconv.exe' command"; exit 1; }
fail=0
while IFS= read -r command; do
    read -ra words <<<"$command"
    if (cd "$work" && "${words[@]}") </dev/null >"$work/.out" 2>&1; then
        echo "ok   $command"
    else
        echo "FAIL $command"
        cat "$work/.out"
        fail=1
    fi
done <<<"$commands"
# The examples write into the user's folder, never into the release's own docs/.
if [ "$(ls -A "$work/docs")" != "$shipped" ]; then
    echo "FAIL the commands wrote into the release's docs/:" $(ls -A "$work/docs" | grep -vxF "$shipped")
    fail=1
fi
exit $fail
