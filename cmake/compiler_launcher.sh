#!/bin/sh
# Runs one compile through ccache: <this> <ccache> <compiler> <arguments...>.
#
# A precompiled header (.gch) holds the absolute paths of the clone that made
# it, so ccache, which hashes the .gch into every compile that uses it, would
# never serve those compiles to another clone. After a compile that writes a
# .gch, this writes "<name>.gch.sum" beside it: a digest of what the header is
# made of (the compiler's version, the flags and the header's preprocessed
# text with every macro, with this clone's folders taken out), which ccache
# hashes in the .gch's place. If the digest cannot be made the .sum is
# removed and ccache falls back to hashing the .gch itself.
export CCACHE_PCH_EXTSUM=true
"$@" || exit $?

output=""
previous=""
for argument in "$@"; do
    [ "$previous" = "-o" ] && output="$argument"
    previous="$argument"
done
case "$output" in
    *.gch) ;;
    *) exit 0 ;;
esac

source_root=$(cd "$(dirname "$0")/.." && pwd)
build_root=$(pwd)
sum="$output.sum"
rm -f "$sum"
shift  # ccache

# The same compile without its output and dependency-file arguments.
skip=""
for argument in "$@"; do
    shift
    if [ -n "$skip" ]; then skip=""; continue; fi
    case "$argument" in
        -o|-MT|-MF|-MQ) skip=1; continue ;;
        -c|-MD|-MMD) continue ;;
    esac
    set -- "$@" "$argument"
done

text="$output.sum.in"
if { "$1" --version && printf '%s\n' "$@" && "$@" -E -P -dD; } > "$text" 2>/dev/null; then
    sed -e "s|$build_root|<build>|g" -e "s|$source_root|<source>|g" "$text" | sha256sum | cut -d' ' -f1 > "$sum.tmp" &&
        mv "$sum.tmp" "$sum"
fi
rm -f "$text" "$sum.tmp"
exit 0
