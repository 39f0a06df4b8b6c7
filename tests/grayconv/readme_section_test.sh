#!/usr/bin/env bash
# The commands of one README section for a release download (the zip, the Linux
# archive), run as they stand in a folder laid out as that download is (the
# programs at its top, the pictures of docs/ below it): each must succeed. The
# section must come before the first command that needs the source tree.
#   readme_section_test.sh README.md "SECTION" "COMMAND PREFIX" DOCS_DIR FILE...
set -u
readme=${1:?usage: readme_section_test.sh README.md SECTION PREFIX DOCS_DIR FILE...}
section=${2:?} prefix=${3:?} docs=${4:?}
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The native program's settings file, kept out of the user's own.
export XDG_CONFIG_HOME="$work/config"
cp "$@" "$work/"
mkdir "$work/docs" && cp "$docs"/*.png "$work/docs/"
shipped=$(ls -A "$work/docs")

heading=$(grep -nxF "## $section" "$readme" | head -1 | cut -d: -f1)
[ -n "$heading" ] || { echo "FAIL README.md has no section '## $section'"; exit 1; }
source_tree=$(grep -n '\./build\.sh demo' "$readme" | head -1 | cut -d: -f1)
if [ -n "$source_tree" ] && [ "$source_tree" -lt "$heading" ]; then
    echo "FAIL README.md names ./build.sh demo (line $source_tree) before its section '$section' (line $heading)"
    exit 1
fi
commands=$(awk -v want="## $section" '/^## /{on = ($0 == want)} on' "$readme" |
    awk -v prefix="$prefix " 'index($0, prefix) == 1 { sub(/ *#.*/, ""); print }')
[ -n "$commands" ] || { echo "FAIL the section '$section' shows no '$prefix' command"; exit 1; }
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
# The examples write into the user's folder, never into the download's own docs/.
if [ "$(ls -A "$work/docs")" != "$shipped" ]; then
    echo "FAIL the commands wrote into the download's docs/:" $(ls -A "$work/docs" | grep -vxF "$shipped")
    fail=1
fi
exit $fail
