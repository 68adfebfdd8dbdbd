#!/usr/bin/env bash
# Checks what users and other programs get: the installed tree, the manual pages, the shell
# completion, the card library as a package for other projects, the Debian package and the DOS
# release.
#
#   scripts/ci-package.sh [BUILD_DIR]      # default: build/ (the default preset, already built)
#
# With ULTRA_INSTALL_DEB=1 (set by CI, on a throwaway machine, as root) the Debian package is also
# installed with apt and removed again; otherwise it is only unpacked into a scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# The scratch folder lies in the build folder, so that the installed launcher sits under the same
# folders as the build's own, whose owners decide whether it may read its setting and run.
work=$(mktemp -d "$build/ci-package.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() {  # what actual expected
    [ "$2" == "$3" ] || fail "$1: got [$2], expected [$3]"
}

# The programs of programs/list (or of the list named), one a line, in its order.
program_names() { sed -n 's/^\([a-z][a-z0-9_]*\)[ \t].*/\1/p' "${1:-$root/programs/list}"; }
# The DOS release's README.TXT (as UTF-8) describes each EXE on a line of its own
# ("  TOMBIX.EXE   stores ..."), one for each program of the list given, and no other. Its lines
# are written by hand in packaging/dos/readme.in.
check_readme_txt_programs() {  # what README.TXT.utf8 list
    expect "$1: the programs README.TXT describes (packaging/dos/readme.in)" \
        "$(sed -n 's/^  \([0-9A-Z]*\.EXE\)  .*/\1/p' "$2" | sort | tr '\n' ' ')" \
        "$(program_names "$3" | tr '[:lower:]' '[:upper:]' | sed 's/$/.EXE/' | sort | tr '\n' ' ')"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "ci-package: $build is not a configured build" >&2; exit 2; }
cmake --build "$build" -j "$(nproc)" >/dev/null

export ULTRASOUND_AUDIO=off LC_ALL=C.UTF-8
unset ULTRASND
# A voice file and a wave file made by an independent tool.
sox -q -n -r 11025 -b 8 -e unsigned -c 1 "$work/drum.voc" synth 0.5 sine 440
sox -q -n -r 22050 -b 16 -e signed -c 2 "$work/Song.WAV" synth 0.5 sine 880

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
lib=$(cache_value CMAKE_INSTALL_LIBDIR)
libexec=$(cache_value CMAKE_INSTALL_LIBEXECDIR)
# What is checked is read from programs/list and from what installing writes (the install
# manifest of each package's component), never listed here by hand: a program added to the list
# is checked everywhere below. These are set once the tree is installed:
tools_files=()  # the files of ultrasound-tools, relative to the prefix (etc/: the launcher's setting)
dev_files=()    # those of libultrasound-dev
pages=()        # the manual pages, by name
binaries=()     # every executable file of the tools (ELF), relative to the prefix
# installs COMPONENT of a build (this one unless given) into prefix $2 and prints its files,
# relative to $2, sorted.
install_component() {  # component prefix [build]
    local from=${3:-$build}
    cmake --install "$from" --prefix "$2" --component "$1" >/dev/null
    sed "s|^$2/||" "$from/install_manifest_$1.txt" | sort
}

# Every installed file is there, the programs executable; the launcher's setting (etc/) lies
# under folder $3.
check_tree() {  # what prefix setting-folder
    local file
    for file in "${tools_files[@]}" "${dev_files[@]}"; do
        case $file in
            etc/*) [ -f "$3/${file#etc/}" ] || fail "$1: $file is missing" ;;
            *) [ -f "$2/$file" ] || fail "$1: $file is missing" ;;
        esac
    done
    for file in "${binaries[@]}"; do
        [ -x "$2/$file" ] || fail "$1: $file is not executable"
    done
}

# Runs the programs of bin folder $2 on a fresh card in $work/$1 and writes what they print.
run_programs() {  # name bin
    local dir=$work/$1
    mkdir -p "$dir"
    cp "$work/drum.voc" "$work/Song.WAV" "$dir/"
    (
        cd "$dir"
        export ULTRASOUND_CARD=$dir/card PATH=$2:$PATH
        ultracard new --base 240 --memory 512 >/dev/null
        tombix -L drum.voc; echo "rc $?"
        radnel -l song.wav; echo "rc $?"
        tombix; echo "rc $?"
        kelpin -X -L4; echo "rc $?"
        # The launcher, without root or ports: ULTRASND is unset, so it opens no port, and the
        # program it starts from its own folder drives the real card, not the emulated one that
        # holds DRUM and SONG here, and finds none.
        realcard || echo "rc $?"
        realcard tombix || echo "rc $?"
        # The card is heard: the renderer that the run starts is found from the program's folder.
        ULTRASOUND_AUDIO=$dir/heard.wav tombix 1 >/dev/null
        ultracard advance 2000 >/dev/null
        flock card.renderer true
        echo "heard $(( $(stat -c %s heard.wav 2>/dev/null || echo 0) > 10000 ))"
        for program in $(program_names) ultracard; do "$program" --version; done
    ) > "$dir/out.txt" 2>&1
}
run_programs reference "$build/programs:$build/tools"
grep -q '^ 1  DRUM  .* 8 Mono' "$work/reference/out.txt" \
    || fail "the build's own programs did not store DRUM: $(cat "$work/reference/out.txt")"
grep -q '^ 2  SONG  .*16 Stereo' "$work/reference/out.txt" \
    || fail "the build's own programs did not store SONG"
grep -q '^heard 1$' "$work/reference/out.txt" \
    || fail "the build's own programs were not heard"
# shellcheck disable=SC2046  # the names of the list, one word each
expect "--version of each program" \
    "$(tail -n "$(($(program_names | wc -l) + 1))" "$work/reference/out.txt")" \
    "$(printf '%s '"$version"'\n' $(program_names) ultracard)"
# (Run by root with no login user, the launcher also says that it runs the program as root.)
expect "realcard without root or ports" \
    "$(grep -e '^realcard' -e '^Error' -e '^rc [12]$' "$work/reference/out.txt" |
       grep -v '^realcard: running tombix as root: ')" \
"realcard: usage: realcard [--search] tombix|radnel|kelpin|cardkit|patnel [ARGUMENTS...]
rc 2
realcard: ULTRASND names no card base (for example ULTRASND=240,1,1,5,7); give --search to try every base from 200 to 2A0; no card
Error: No Ultrasound card found.
rc 1"

# Checks the manual pages under $2: each renders without a warning, and man finds it.
check_manuals() {  # what prefix
    local page warnings wide other see_also
    for page in "${pages[@]}"; do
        warnings=$(zcat "$2/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1)
        expect "$1: groff warnings for $page.1" "$warnings" ""
        warnings=$(MANWIDTH=80 man --warnings -l "$2/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        expect "$1: man warnings for $page.1" "$warnings" ""
        # Shown at 80 columns, no line is wider (an example cannot be wrapped by man).
        wide=$(MANWIDTH=80 man -l "$2/share/man/man1/$page.1.gz" 2>/dev/null |
               while IFS= read -r line; do ((${#line} <= 80)) || echo "$line"; done)
        expect "$1: lines of $page(1) over 80 columns" "$wide" ""
        expect "$1: man -w $page" "$(MANPATH=$2/share/man man -w "$page")" \
            "$2/share/man/man1/$page.1.gz"
        zgrep -q "ultrasound-tools $version" "$2/share/man/man1/$page.1.gz" \
            || fail "$1: $page.1 does not carry version $version"
        # SEE ALSO names every other page.
        see_also=$(MANWIDTH=80 man -l "$2/share/man/man1/$page.1.gz" 2>/dev/null |
                   sed -n '/^SEE ALSO/,/^[A-Z]/p')
        for other in "${pages[@]}"; do
            [ "$other" = "$page" ] || [[ $see_also == *"$other(1)"* ]] \
                || fail "$1: the SEE ALSO of $page(1) does not name $other(1)"
        done
    done
    # Each page's NAME line is found by the word the card is known by: apropos on an index of
    # these pages alone, made as mandb makes the system's.
    local home=$work/man-home-$1
    mkdir -p "$home"
    HOME=$home MANPATH=$2/share/man mandb --quiet --user-db >/dev/null 2>&1
    expect "$1: apropos ultrasound" \
        "$(HOME=$home MANPATH=$2/share/man apropos ultrasound | sed 's/ .*//' | sort | tr '\n' ' ')" \
        "$(printf '%s\n' "${pages[@]}" | sort | tr '\n' ' ')"
}

# Builds the consumer project against prefix $2, with CMake and with pkg-config, and runs it.
check_consumer() {  # what prefix
    local out=$work/consumer-$1 card=$work/consumer-$1/card
    mkdir -p "$out"
    if ! cmake -S "$root/tests/consumer" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$2" \
            >"$out/log" 2>&1 || ! cmake --build "$out/cmake" >>"$out/log" 2>&1; then
        fail "$1: the consumer project does not build with find_package: $(tail -n 20 "$out/log")"
        return
    fi
    local pc=(env PKG_CONFIG_PATH="$2/$lib/pkgconfig" pkg-config)
    expect "$1: pkg-config version" "$("${pc[@]}" --modversion ultrasound)" "$version"
    # shellcheck disable=SC2046
    if ! g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$out/poke_peek_pc" \
            "$root/tests/consumer/poke_peek.cpp" $("${pc[@]}" --cflags --libs ultrasound-emulated) \
            >>"$out/log" 2>&1 ||
       ! g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$out/own_seam_pc" \
            "$root/tests/consumer/own_seam.cpp" $("${pc[@]}" --cflags --libs ultrasound) \
            >>"$out/log" 2>&1; then
        fail "$1: the consumer does not build with pkg-config: $(tail -n 20 "$out/log")"
        return
    fi
    local program
    for program in "$out/cmake/poke_peek" "$out/poke_peek_pc"; do
        rm -f "$card"
        ULTRASOUND_CARD=$card "$2/bin/ultracard" new --base 260 --memory 256 >/dev/null
        expect "$1: ${program##*/}" "$(ULTRASOUND_CARD=$card "$program" 2>&1; echo "rc $?")" \
            "card at 260 with 256 KB: Hello
rc 0"
        # The installed dump tool sees what the program wrote.
        ULTRASOUND_CARD=$card "$2/bin/kelpin" 3FF00 -L1 | grep "^3FF00  Hello  " >/dev/null \
            || fail "$1: kelpin does not show the bytes that ${program##*/} wrote"
    done
    for program in "$out/cmake/own_seam" "$out/own_seam_pc"; do
        expect "$1: ${program##*/}" "$("$program" 2>&1; echo "rc $?")" \
            "base port 0, lowest port touched 363, through the seam
rc 0"
    done
}

# Builds the installed example (a tone on the emulated card) under prefix $2, with its own CMake
# project and with pkg-config, runs each on a scratch card and measures what the card played.
check_example() {  # what prefix
    local out=$work/example-$1 examples=$2/share/doc/libultrasound-dev/examples
    mkdir -p "$out/bin"
    if [ ! -f "$examples/tone.cpp" ] || [ ! -f "$examples/CMakeLists.txt" ]; then
        fail "$1: the example is not installed in ${examples#"$2"/}"
        return
    fi
    # shellcheck disable=SC2046
    if ! cmake -S "$examples" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$2" >"$out/log" 2>&1 ||
       ! cmake --build "$out/cmake" >>"$out/log" 2>&1 ||
       ! g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$out/tone_pc" "$examples/tone.cpp" \
            $(env PKG_CONFIG_PATH="$2/$lib/pkgconfig" pkg-config --cflags --libs ultrasound-emulated) \
            >>"$out/log" 2>&1; then
        fail "$1: the installed example does not build: $(tail -n 20 "$out/log")"
        return
    fi
    # Run from a bin folder beside the installed libexec, it finds the card's renderer as the
    # programs do, and is heard (into a file).
    ln -sfn "$2/$libexec" "$out/$libexec"
    local program card=$out/card length pitch
    for program in "$out/cmake/tone" "$out/tone_pc"; do
        cp "$program" "$out/bin/tone"
        rm -f "$card" "$out/tone.wav"
        ULTRASOUND_CARD=$card "$2/bin/ultracard" new --base 220 >/dev/null
        expect "$1: ${program##*/}" \
            "$(ULTRASOUND_CARD=$card ULTRASOUND_AUDIO=$out/tone.wav "$out/bin/tone" 2>&1; echo "rc $?")" \
            "tone: 440 Hz for 1000 ms on voice 0 of the card at 220
rc 0"
        ULTRASOUND_CARD=$card "$2/bin/ultracard" advance 2000 >/dev/null
        flock "$card.renderer" true
        # The sound from its first to its last audible frame, and its pitch in the middle.
        length=$(sox "$out/tone.wav" -n silence 1 1 0.5% reverse silence 1 1 0.5% reverse stat 2>&1 |
                 sed -n 's/^Length (seconds): *//p')
        pitch=$(sox "$out/tone.wav" -n trim 0.1 0.8 remix - stat 2>&1 | sed -n 's/^Rough *frequency: *//p')
        awk -v s="$length" -v f="$pitch" 'BEGIN { exit !(s > 0.98 && s < 1.02 && f > 435 && f < 445) }' \
            || fail "$1: ${program##*/} played [$length] s at [$pitch] Hz, not 1.00 s at 440 Hz"
    done
}

# The completion files under $2, loaded by bash-completion as an interactive shell loads them,
# offer what they should in a folder of sample files.
check_completion() {  # what prefix
    local dir=$work/completion-$1
    mkdir -p "$dir/Sounds" "$dir/home/snd"
    touch "$dir/"{a.voc,B.VOC,c.wav,D.Wav,e.txt} "$dir/home/snd/x.voc" "$dir/home/y.Voc"
    local result
    result=$(cd "$dir" && HOME=$dir/home XDG_DATA_DIRS=$2/share PATH=$2/bin:$PATH \
                 BASH_COMPLETION_USER_DIR=$dir/none bash -c '
        source /usr/share/bash-completion/bash_completion
        # complete LINE: completes at the end of LINE as bash does (its words split at blanks and
        # around "="), loading the command'"'"'s completion; prints the replies, sorted.
        complete_line() {
            COMP_LINE=$1 COMP_POINT=${#1}
            read -r -a COMP_WORDS <<< "${1//=/ = }"
            [[ $1 == *[\ =] ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMPREPLY=()
            complete -p "${COMP_WORDS[0]}" >/dev/null 2>&1 || __load_completion "${COMP_WORDS[0]}"
            local function
            function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
            printf "%s " "$1:"
            "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
            echo
        }
        complete_line "tombix "
        complete_line "tombix CL"
        complete_line "radnel -L "
        complete_line "radnel c"
        complete_line "tombix -"
        complete_line "kelpin -"
        complete_line "tombix ~/"
        complete_line "tombix ~/snd/"
        complete_line "ultracard "
        complete_line "ultracard --card x new --"
        complete_line "ultracard --card=~/s"
        complete_line "ultracard -c a"
        complete_line "ultracard new --base="
        complete_line "ultracard new --memory 5"
        complete_line "ultracard megaem "
        complete_line "ultracard record "
        complete_line "realcard "
        complete_line "realcard --search "
        complete_line "realcard --search tombix "
        complete_line "realcard radnel -L "
        complete_line "realcard kelpin -"
        complete_line "realcard tombix --search "
    ' 2>&1)
    expect "$1: completion" "$result" \
"tombix : B.VOC Sounds a.voc clear help home index init load play stop 
tombix CL: CLEAR 
radnel -L : D.Wav Sounds c.wav clear help home index init load play stop 
radnel c: c.wav clear 
tombix -: --help --version -? -C -I -L -P -S -X 
kelpin -: --help --version -L -X 
tombix ~/: ~/snd ~/y.Voc 
tombix ~/snd/: ~/snd/x.voc 
ultracard : advance map megaem new off play record show 
ultracard --card x new --: --base --help --memory 
ultracard --card=~/s: ~/snd 
ultracard -c a: a.voc 
ultracard new --base=: 200 210 220 230 240 250 260 270 280 290 2A0 
ultracard new --memory 5: 512 
ultracard megaem : --help off on 
ultracard record : D.Wav Sounds c.wav home 
realcard : --help --search --version cardkit kelpin patnel radnel tombix 
realcard --search : cardkit kelpin patnel radnel tombix 
realcard --search tombix : B.VOC Sounds a.voc clear help home index init load play stop 
realcard radnel -L : D.Wav Sounds c.wav clear help home index init load play stop 
realcard kelpin -: --help --version -L -X 
realcard tombix --search : B.VOC Sounds a.voc clear help home index init load play stop "
}

# Each installed header compiles on its own, and the library's names stay in its own namespace:
# a program that includes every header may still give any of those names a meaning of its own.
check_headers() {  # what prefix
    local out=$work/headers-$1 header
    mkdir -p "$out"
    local compile=(g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$2/include")
    local headers
    headers=$(cd "$2/include" && find ultrasound -name '*.h' | sort)
    [ -n "$headers" ] || fail "$1: no headers installed"
    for header in $headers; do
        printf '#include <%s>\n' "$header" > "$out/alone.cpp"
        "${compile[@]}" "$out/alone.cpp" > "$out/log" 2>&1 \
            || fail "$1: <$header> does not compile on its own: $(head -n 5 "$out/log")"
    done
    # The names: every function and variable that the library defines.
    local names
    names=$(nm -C --defined-only "$2/$lib/libultrasound.a" \
            | sed -n 's/^[0-9a-f]* [BDRT] gus::\([A-Za-z0-9_]*\)\((.*)\)\{0,1\}$/\1/p' | sort -u)
    [[ $names == *GusInit* && $names == *BasePort* ]] || fail "$1: the library's names: [$names]"
    { sed 's/.*/#include <&>/' <<< "$headers"
      sed 's/.*/int &;/' <<< "$names"
      echo 'int GusPorts, HexAddressText;'; } > "$out/names.cpp"
    "${compile[@]}" "$out/names.cpp" > "$out/log" 2>&1 \
        || fail "$1: the headers put names into the global namespace: $(head -n 5 "$out/log")"
}

# What a program that links the library under prefix $2 is told to link besides the library's own
# archives (the pkg-config files, the CMake package): each from the compiler's own packages or
# from one that package $3 depends on, so that it links wherever the package is installed.
check_link_needs() {  # what prefix deb
    local needs pc name file owner
    needs=$(depends_on "$3")
    local names=()
    for pc in ultrasound ultrasound-emulated; do
        for name in $(env PKG_CONFIG_PATH="$2/$lib/pkgconfig" pkg-config --libs-only-l --static "$pc"); do
            names+=("${name#-l}")
        done
    done
    for name in $(sed -n 's/.*INTERFACE_LINK_LIBRARIES "\([^"]*\)".*/\1/p' \
                      "$2/$lib/cmake/ultrasound/ultrasoundConfig.cmake" | tr ';' ' '); do
        [[ $name == *::* ]] || names+=("${name#-l}")
    done
    for name in $(printf '%s\n' "${names[@]}" | sort -u); do
        [[ $name == ultrasound || $name == ultrasound_emulated ]] && continue
        file=$(realpath -s "$(g++ -print-file-name="lib$name.so")")
        owner=$(dpkg -S "$file" 2>/dev/null | sed 's/:.*//')
        [[ $owner == libc6-dev || $owner == libstdc++-*-dev || $owner == libgcc-*-dev ]] && continue
        [[ -n $owner && $needs == *" $owner "* ]] \
            || fail "$1: a program linking the library links -l$name (of ${owner:-no package}), which ${3##*/} does not depend on"
    done
}

# The names of the packages a package depends on, between blanks.
depends_on() { echo " $(dpkg-deb -f "$1" Depends | sed 's/([^)]*)//g; s/[,|]/ /g' | xargs) "; }

# The README's example is the consumer program.
expect "README example" "$(sed -n '/^```cpp$/,/^```$/p' "$root/README.md" | sed '1d;$d')" \
    "$(sed 1d "$root/tests/consumer/poke_peek.cpp")"

# ---- The installed tree.
prefix=$work/prefix
mapfile -t tools_files < <(install_component tools "$prefix")
mapfile -t dev_files < <(install_component dev "$prefix")
mapfile -t pages < <(printf '%s\n' "${tools_files[@]}" | sed -n 's|^share/man/man1/\(.*\)\.1\.gz$|\1|p')
mapfile -t binaries < <(for file in "${tools_files[@]}"; do
                            readelf -h "$prefix/$file" >/dev/null 2>&1 && echo "$file"; done)
# What the list's programs, the card tool and the launcher each bring: the program, its manual
# page and its completion; and the card's renderer and the launcher's setting.
for program in $(program_names) ultracard realcard; do
    for file in "bin/$program" "share/man/man1/$program.1.gz" \
                "share/bash-completion/completions/$program"; do
        [[ " ${tools_files[*]} " == *" $file "* ]] || fail "install: $file is not installed"
    done
done
for file in "$libexec/ultrasound/card-renderer" etc/realcard.conf; do
    [[ " ${tools_files[*]} " == *" $file "* ]] || fail "install: $file is not installed"
done
expect "installed binaries" "$(printf '%s\n' "${binaries[@]}" | sort | tr '\n' ' ')" \
    "$({ echo "$libexec/ultrasound/card-renderer"
         for program in $(program_names) ultracard realcard; do echo "bin/$program"; done; } |
       sort | tr '\n' ' ')"
check_tree "install" "$prefix" "$prefix/etc"
run_programs installed "$prefix/bin"
# The installed setting, PREFIX/etc/realcard.conf, is read only where root alone can change it
# and every folder above it: in a prefix under a folder others can write (the temporary folder)
# the launcher refuses it and says so in one line, in place of its line on the base it would
# have opened. Apart from that the run is the build's.
refused="realcard: [^ ]* \(may be changed by users other than root\|does not belong to root\); no card"
root_alone=1
for folder in / $(dirname "$prefix/etc" | tr / ' ' | awk '{ p = ""; for (i = 1; i <= NF; ++i) { p = p "/" $i; print p } }') "$prefix/etc"; do
    [ "$(stat -c %u "$folder")" = 0 ] && [ -z "$(find "$folder" -maxdepth 0 \( -perm -o+w -o \( -perm -g+w ! -gid 0 \) \))" ] ||
        root_alone=0
done
expect "installed programs' refused setting" "$(grep -c "^$refused$" "$work/installed/out.txt")" \
    "$((1 - root_alone))"
no_base="^realcard: ULTRASND names no card base "
expect "installed programs" "$(grep -v "^$refused$" "$work/installed/out.txt")" \
    "$(if ((root_alone)); then cat "$work/reference/out.txt"; else
           grep -v "$no_base" "$work/reference/out.txt"; fi)"
check_manuals "install" "$prefix"
check_completion "install" "$prefix"
check_consumer "install" "$prefix"
check_example "install" "$prefix"
check_headers "install" "$prefix"
# What the library needs from the program is the seam alone: nothing of the emulated card. (And
# what the hardening brings: the position-independent code's offset table, from the linker, and
# the stack protector's failure routine, from the C library.)
archive=$prefix/$lib/libultrasound.a
expect "what libultrasound.a needs" \
    "$(comm -23 <(nm -C --undefined-only "$archive" | sed -n 's/^ *U //p' | sort -u) \
                <(nm -C --defined-only "$archive" | sed -n 's/^[0-9a-f]* [A-Za-z] //p' | sort -u))" \
"_GLOBAL_OFFSET_TABLE_
__stack_chk_fail
platform::CallDos(platform::DosRegisters&)
platform::GetEnvironment(char const*, platform::ShortString&)
platform::PortInByte(unsigned short)
platform::PortInWord(unsigned short)
platform::PortOutByte(unsigned short, unsigned char)
platform::PortOutWord(unsigned short, unsigned short)"

# ---- The Debian packages: ultrasound-tools and libultrasound-dev.
# make_debs BUILD OUT [UMASK]: the packages of a build, into folder OUT, made under UMASK (022).
make_debs() {
    (umask "${3:-022}" && cd "$work" && cpack -G DEB --config "$1/CPackConfig.cmake" -B "$2" \
        >"$2.log" 2>&1) || { cat "$2.log"; fail "cpack -G DEB failed for $1"; }
}
# The checks of the packages, each a function below, share this: run_check WHAT CHECK [ARGS...]
# runs one and, when it found faults, says which check found how many (each fault has its FAIL
# line already).
run_check() {  # what check args...
    local before=$failures
    "${@:2}"
    ((failures == before)) || echo "ci-package: $1: $((failures - before)) failure(s)"
}
# The files and links package $1 holds, one a line, as the install manifest names them: relative
# to /usr, and etc/... for what lies in /etc.
package_files() {  # deb
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||; s|^\./||' | sort
}

# Each package's fields, its changelog and lintian's verdict.
check_package_fields() {  # deb
    local name lint long
    name=$(dpkg-deb -f "$1" Package)
    expect "$name: version" "$(dpkg-deb -f "$1" Version)" "$version"
    expect "$name: maintainer" "$(dpkg-deb -f "$1" Maintainer)" "$(cache_value ULTRA_MAINTAINER)"
    long=$(dpkg-deb -f "$1" Description | awk 'length > 80')
    expect "$name: description lines over 80 columns" "$long" ""
    # Debian's changelog, of this version, in the package's own documentation folder.
    dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/share/doc/$name/changelog.gz" \
        | gzip -d > "$work/$name.changelog"
    expect "$name: changelog version" \
        "$(dpkg-parsechangelog -l "$work/$name.changelog" -S Version 2>&1)" "$version"
    # Debian's own checks. The info level is not held against the packages: it holds
    # hardening-no-fortify-functions for programs whose every checkable call is proved safe by
    # the compiler, and unneeded .comment sections.
    lint=$(lintian --fail-on error,warning "$1" 2>&1) || fail "lintian on $name: $lint"
}

# What the packages depend on: the tools on what the programs link, the sound library only
# recommended; the library's package on nothing the tools do not, nor on anything a program
# linking it would need.
check_package_depends() {
    local depends need runtime
    depends=$(depends_on "$deb")
    for runtime in libc6 libstdc++6; do
        [[ $depends == *" $runtime "* ]] || fail "ultrasound-tools depends on [$depends], not on $runtime"
    done
    [[ $depends != *pulse* ]] || fail "package depends on the sound library: $depends"
    expect "package recommends" "$(dpkg-deb -f "$deb" Recommends)" "libpulse0"
    for need in $(depends_on "$dev_deb"); do
        [[ $depends == *" $need "* ]] || fail "libultrasound-dev depends on $need, which the tools do not"
    done
    check_link_needs "install" "$prefix" "$dev_deb"
}

# Each package holds what installing its component writes, nothing more or less; the launcher's
# setting is the administrator's (a conffile).
check_package_files() {
    expect "ultrasound-tools: files" "$(package_files "$deb")" \
        "$(printf '%s\n' "${tools_files[@]}" | sort)"
    expect "libultrasound-dev: files" "$(package_files "$dev_deb")" \
        "$(printf '%s\n' "${dev_files[@]}" | sort)"
    expect "package conffiles" "$(dpkg-deb -I "$deb" conffiles)" "/etc/realcard.conf"
}

# Every binary under $1 is hardened: position-independent, RELRO and bound at start, the stack
# protector; and it loads the C and C++ run times, not a copy of its own.
check_hardening() {  # usr
    local binary file headers
    for binary in "${binaries[@]}"; do
        file=$1/$binary
        headers=$(readelf -hldW "$file" 2>&1)
        grep -q 'Type: *DYN' <<< "$headers" || fail "$binary is not position-independent"
        grep -q 'GNU_RELRO' <<< "$headers" || fail "$binary has no RELRO segment"
        grep -q 'FLAGS.*BIND_NOW' <<< "$headers" || fail "$binary is not bound at start"
        grep -q 'Requesting program interpreter' <<< "$headers" || fail "$binary is linked statically"
        nm -D "$file" | grep ' U __stack_chk_fail' >/dev/null || fail "$binary has no stack protector"
    done
    # _FORTIFY_SOURCE leaves no mark in a binary whose calls are all proved safe: the build's own
    # commands carry it, and the programs that make checkable calls show them.
    if [ "$(cache_value CMAKE_BUILD_TYPE)" != Debug ] && [ -f "$build/compile_commands.json" ]; then
        expect "compile commands without _FORTIFY_SOURCE=2" \
            "$(grep '"command"' "$build/compile_commands.json" | grep -v -c -e '-D_FORTIFY_SOURCE=2')" 0
    fi
    for binary in bin/ultracard "$libexec/ultrasound/card-renderer"; do
        nm -D "$1/$binary" | grep '_chk@' >/dev/null || fail "$binary calls no checked function"
    done
}

# The manual pages are dated from the changelog's latest entry, not from the day of the build; no
# file names this machine's build; the copyright file names the licence.
check_package_texts() {  # unpacked
    local changelog_date leaks
    changelog_date=$(dpkg-parsechangelog -l "$work/ultrasound-tools.changelog" -S Date)
    expect "manual page date" \
        "$(zcat "$1/usr/share/man/man1/tombix.1.gz" | sed -n 's/^\.TH TOMBIX 1 \([^ ]*\) .*/\1/p')" \
        "$(date -u -d "$changelog_date" +%Y-%m-%d)"
    leaks=$(grep -rlF -e "$build" -e "$root" "$1" || true)
    expect "files naming the build folder" "$leaks" ""
    grep -q '^License: MIT' "$1/usr/share/doc/ultrasound-tools/copyright" \
        || fail "package: the copyright file names no MIT licence"
}

# The unpacked packages as the installed tree was checked: files, programs, pages, the library.
check_unpacked() {  # unpacked
    check_tree "package" "$1/usr" "$1/etc"
    run_programs unpacked "$1/usr/bin"
    expect "packaged programs" "$(cat "$work/unpacked/out.txt")" "$(cat "$work/reference/out.txt")"
    check_manuals "package" "$1/usr"
    check_consumer "package" "$1/usr"
    check_example "package" "$1/usr"
    check_headers "package" "$1/usr"
}

# The same sources built again elsewhere, only what is packaged, and under umask 002 (as a user of
# a group of their own has it), give the same bytes and pass lintian as well; with
# SOURCE_DATE_EPOCH given, its date is the packages' and the manual pages'.
check_rebuilt() {
    local again=$work/again package again_deb lint writable
    (umask 002 && cmake -S "$root" -B "$again" -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)" \
        -DULTRA_TESTS=OFF -DULTRA_BENCH=OFF >"$work/again.log" 2>&1 &&
        cmake --build "$again" -j "$(nproc)" >>"$work/again.log" 2>&1) \
        || fail "the second build failed: $(tail -n 20 "$work/again.log")"
    make_debs "$again" "$work/deb-again" 002
    for package in "$deb" "$dev_deb"; do
        again_deb=$work/deb-again/${package##*/}
        cmp -s "$package" "$again_deb" \
            || fail "${package##*/} differs when built again elsewhere under umask 002"
        lint=$(lintian --fail-on error,warning "$again_deb" 2>&1) \
            || fail "lintian on ${package##*/} made under umask 002: $lint"
        writable=$(dpkg-deb -c "$again_deb" | awk '$1 ~ /^.....w|^........w/')
        expect "${package##*/} made under umask 002: entries others may write" "$writable" ""
    done
    SOURCE_DATE_EPOCH=86400 cmake "$again" >>"$work/again.log" 2>&1 &&
        cmake --build "$again" --target manual_pages >>"$work/again.log" 2>&1 \
        || fail "the build with SOURCE_DATE_EPOCH failed: $(tail -n 20 "$work/again.log")"
    SOURCE_DATE_EPOCH=86400 make_debs "$again" "$work/deb-epoch"
    expect "manual page date with SOURCE_DATE_EPOCH" \
        "$(sed -n 's/^\.TH TOMBIX 1 \([^ ]*\) .*/\1/p' "$again/packaging/man/tombix.1")" 1970-01-02
    expect "package times with SOURCE_DATE_EPOCH" \
        "$(dpkg-deb -c "$work/deb-epoch/${deb##*/}" | awk '{print $4}' | sort -u)" 1970-01-02
}

# Installed with apt (on a throwaway machine, as root), the packages work as unpacked; then they
# are removed again.
check_apt() {
    if dpkg-query -W ultrasound-tools >/dev/null 2>&1 || [ -e /usr/bin/tombix ]; then
        fail "ultrasound-tools is already installed here; not installing the package"
        return
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "$deb" "$dev_deb" >"$work/apt.log" 2>&1 \
        || fail "apt install failed: $(tail -n 5 "$work/apt.log")"
    expect "tombix on PATH" "$(command -v tombix)" "/usr/bin/tombix"
    run_programs apt /usr/bin
    expect "programs installed by apt" "$(cat "$work/apt/out.txt")" "$(cat "$work/reference/out.txt")"
    check_consumer "apt" /usr
    check_example "apt" /usr
    # A minimal image may tell dpkg to leave manual pages out.
    if ! grep -rqs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d; then
        expect "man -w tombix" "$(man -w tombix)" "/usr/share/man/man1/tombix.1.gz"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ultrasound-tools libultrasound-dev \
        >/dev/null 2>&1 || fail "apt purge failed"
}

make_debs "$build" "$work/deb"
deb=$(ls "$work"/deb/ultrasound-tools_*.deb 2>/dev/null | head -n 1)
dev_deb=$(ls "$work"/deb/libultrasound-dev_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ] || [ -z "$dev_deb" ]; then
    fail "the Debian packages were not made: $(ls "$work/deb")"
else
    for package in "$deb" "$dev_deb"; do
        run_check "${package##*/}: fields" check_package_fields "$package"
    done
    run_check "dependencies" check_package_depends
    run_check "files" check_package_files
    unpacked=$work/unpacked
    dpkg-deb -x "$deb" "$unpacked"
    dpkg-deb -x "$dev_deb" "$unpacked"
    run_check "hardening" check_hardening "$unpacked/usr"
    run_check "dates, paths and copyright" check_package_texts "$unpacked"
    run_check "the unpacked packages" check_unpacked "$unpacked"
    run_check "a second build" check_rebuilt
    if [ "${ULTRA_INSTALL_DEB:-}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
        run_check "apt install" check_apt
    fi
fi

# ---- A new player: in a copy of the sources, one more line of programs/list (with an existing
# loader) and its program file, and nothing else. Every file made from the list must follow:
# what is installed and packaged, the launcher's help, completion, the manual pages, the DOS
# release.
check_new_player() {
    local copy=$work/fourth/src out=$work/fourth/build usr=$work/fourth/prefix
    mkdir -p "$copy"
    if ! git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - | tar -C "$copy" -xf -; then
        fail "new player: the sources could not be copied (a git clone is needed)"
        return
    fi
    # What a new player brings: its format unit (layout header, loader, host notes), its program
    # file and its man section, at the paths they take in the tree; then its one list line.
    local fixture=$root/tests/package/new_player
    cp -R "$fixture/loaders" "$fixture/programs" "$fixture/packaging" "$copy/"
    printf 'fourth  LoadRawFile  raw\n' >> "$copy/programs/list"
    # and the line of the DOS release's README.TXT that describes it, written by hand as the others.
    sed -i '/^  KELPIN\.EXE /i\  FOURTH.EXE   the same for tagged raw files (.RAW)' "$copy/packaging/dos/readme.in"
    if ! cmake -S "$copy" -B "$out" -DCMAKE_BUILD_TYPE=Release -DULTRA_TESTS=OFF -DULTRA_BENCH=OFF \
            -DCMAKE_CXX_COMPILER_LAUNCHER="$(cache_value CMAKE_CXX_COMPILER_LAUNCHER)" \
            -DCMAKE_C_COMPILER_LAUNCHER="$(cache_value CMAKE_C_COMPILER_LAUNCHER)" \
            >"$work/fourth/log" 2>&1 ||
       ! cmake --build "$out" -j "$(nproc)" >>"$work/fourth/log" 2>&1; then
        fail "new player: the copy with a fourth player does not build: $(tail -n 20 "$work/fourth/log")"
        return
    fi
    # Nothing is missing for it, not even a warning (a player without its man section gets one).
    expect "new player: warnings of the build" "$(grep -i -A3 'warning' "$work/fourth/log")" ""
    local files file page see_also
    mapfile -t files < <(install_component tools "$usr" "$out")
    for file in bin/fourth share/man/man1/fourth.1.gz share/bash-completion/completions/fourth; do
        [[ " ${files[*]} " == *" $file "* ]] || fail "new player: $file is not installed"
    done
    # The launcher runs it, and its help names it within 80 columns.
    expect "new player: the launcher's usage" "$("$usr/bin/realcard" 2>&1 | head -n 1)" \
        "realcard: usage: realcard [--search] $(program_names | tr '\n' '|')fourth [ARGUMENTS...]"
    local help
    help=$("$usr/bin/realcard" --help)
    [[ $help == *fourth* ]] || fail "new player: the launcher's help does not name it: $help"
    expect "new player: lines of the launcher's help over 80 columns" \
        "$(awk 'length > 80' <<< "$help")" ""
    # Every other page names it in SEE ALSO; the launcher's names it in its synopsis and files.
    for file in "${files[@]}"; do
        page=$(sed -n 's|^share/man/man1/\(.*\)\.1\.gz$|\1|p' <<< "$file")
        [ -n "$page" ] && [ "$page" != fourth ] || continue
        see_also=$(MANWIDTH=80 man -l "$usr/$file" 2>/dev/null | sed -n '/^SEE ALSO/,/^[A-Z]/p')
        [[ $see_also == *"fourth(1)"* ]] || fail "new player: the SEE ALSO of $page(1) does not name it"
    done
    MANWIDTH=80 man -l "$usr/share/man/man1/realcard.1.gz" 2>/dev/null | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' |
        grep fourth >/dev/null || fail "new player: the synopsis of realcard(1) does not name it"
    zgrep -q '/usr/bin/fourth' "$usr/share/man/man1/realcard.1.gz" \
        || fail "new player: the FILES of realcard(1) do not name /usr/bin/fourth"
    # It stores its files and its notes say why it refuses one.
    local dir=$work/fourth/run
    mkdir -p "$dir"
    printf 'RAW8\x40\x1f\x80\xff\x00\x80' > "$dir/tone.raw"
    : > "$dir/empty.raw"
    expect "new player: a store, a refusal and the listing" "$(cd "$dir" &&
        export ULTRASOUND_CARD=$dir/card PATH=$usr/bin:$PATH &&
        ultracard new --base 240 --memory 512 >/dev/null &&
        { fourth -L tone.raw; echo "rc $?"; fourth -L empty.raw; echo "rc $?"; fourth; } 2>&1 |
        grep -e '^ *[0-9]  ' -e '^rc' -e 'fourth:')" \
"rc 0
fourth: empty.raw: no RAW8 header and rate at its start
fourth: empty.raw: not stored
rc 2
 1  TONE      00400h  00403h   8000   8 Mono       0.0s  "
    # Completion: it completes its own files and words, and the launcher offers it.
    dir=$work/fourth/completion
    mkdir -p "$dir"
    touch "$dir/a.raw" "$dir/b.voc"
    expect "new player: completion" "$(cd "$dir" && XDG_DATA_DIRS=$usr/share PATH=$usr/bin:$PATH \
        BASH_COMPLETION_USER_DIR=$dir/none bash -c '
        source /usr/share/bash-completion/bash_completion
        for line in "fourth " "realcard f" "realcard fourth -L "; do
            read -r -a COMP_WORDS <<< "$line"
            [[ $line == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
            __load_completion "${COMP_WORDS[0]}"
            "$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")" \
                "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            echo "$line: $(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")"
        done' 2>&1)" \
"fourth : a.raw clear help index init load play stop 
realcard f: fourth 
realcard fourth -L : a.raw clear help index init load play stop "
    # The package holds what installing writes, and the hardening loop's binaries are its own.
    local fourth_deb
    (cd "$work/fourth" && cpack -G DEB --config "$out/CPackConfig.cmake" -B "$work/fourth/deb" \
        >"$work/fourth/deb.log" 2>&1) || fail "new player: cpack failed: $(tail -n 5 "$work/fourth/deb.log")"
    fourth_deb=$(ls "$work"/fourth/deb/ultrasound-tools_*.deb 2>/dev/null | head -n 1)
    expect "new player: package files" "$(package_files "$fourth_deb" | grep fourth)" \
        "$(printf '%s\n' "${files[@]}" | grep fourth)"
    expect "new player: binaries the hardening loop checks" \
        "$(for file in "${files[@]}"; do readelf -h "$usr/$file" >/dev/null 2>&1 && echo "$file"; done |
           grep fourth)" bin/fourth
    # The DOS release holds it.
    local zip
    zip=$(bash "$copy/packaging/dos/release.sh" "$work/fourth/dos" 2>>"$work/fourth/log") ||
        fail "new player: the DOS release failed: $(tail -n 5 "$work/fourth/log")"
    unzip -Z1 "$zip" 2>/dev/null | grep -x FOURTH.EXE >/dev/null || fail "new player: the DOS zip holds no FOURTH.EXE"
    unzip -p "$zip" README.TXT | iconv -f CP437 -t UTF-8 | tr -d '\r' >"$work/fourth/README.TXT.utf8"
    check_readme_txt_programs "new player" "$work/fourth/README.TXT.utf8" "$copy/programs/list"
}
run_check "a new player" check_new_player

# ---- The DOS release.
dos=$work/dos
zip_file=$(bash "$root/packaging/dos/release.sh" "$dos")
expect "DOS zip name" "${zip_file##*/}" "ultrasound-tools-dos-$version.zip"
# The notes: the pages of readme.in, in its order, and the licence.
mapfile -t notes < <(sed -n 's/^@PAGE //p' "$root/packaging/dos/readme.in")
texts=("${notes[@]}" LICENSE.TXT)
mapfile -t executables < <(program_names | tr '[:lower:]' '[:upper:]' | sed 's/$/.EXE/')
expect "DOS zip contents" "$(unzip -Z1 "$zip_file" | sort | tr '\n' ' ')" \
    "$(printf '%s\n' "${executables[@]}" HELLO.VOC dosbox.conf "${texts[@]}" | sort | tr '\n' ' ')"
mkdir -p "$dos/unzipped"
(cd "$dos/unzipped" && unzip -q "$zip_file")
for text in "${texts[@]}"; do
    file=$dos/unzipped/$text
    lines=$(wc -l < "$file")
    expect "$text lines ending in CR LF" "$(grep -c $'\r$' "$file")" "$lines"
    # DOSBox has no MORE: each file is read with TYPE, on a screen of 25 rows that also shows the
    # command line and the next prompt, so 23 lines keep the title in sight.
    ((lines <= 23)) || fail "$text has $lines lines: its title scrolls off DOSBox's 25 rows (23 fit)"
    expect "$text lines over 80 columns" "$(tr -d '\r' < "$file" | awk 'length > 80')" ""
    [ "$(tr -d '\r\n\t\040-\176' < "$file" | wc -c)" -eq 0 ] || [ "$text" = LISTING.TXT ] \
        || fail "$text holds bytes beyond ASCII"
    iconv -f CP437 -t UTF-8 "$file" | tr -d '\r' > "$dos/$text.utf8" || fail "$text is not CP437"
done
# The notes are code page 437: the banners' beta sign is byte E1, and they read back as the
# source they were made from, one file after another as README.TXT lists them.
grep -q $'V0.6\xE1' "$dos/unzipped/LISTING.TXT" || fail "LISTING.TXT: no CP437 beta sign"
expect "the notes as UTF-8" \
    "$(for text in "${texts[@]::${#texts[@]}-1}"; do echo "@PAGE $text"; cat "$dos/$text.utf8"; done)" \
    "$(sed "s/@VERSION@/$version/" "$root/packaging/dos/readme.in")"
expect "LICENSE.TXT" "$(cat "$dos/LICENSE.TXT.utf8")" "$(cat "$root/LICENSE")"
# What the release's dosbox.conf echoes at start fits DOSBox's 80 columns.
expect "dosbox.conf: echoed lines over 80 columns" \
    "$(sed -n '/^\[autoexec\]/,$s/^@\{0,1\}echo \(.*\)/\1/p' "$dos/unzipped/dosbox.conf" |
       grep -v '^off$' | awk 'length > 80')" ""
# README.TXT lists every other note, and so does the README's section on the release.
expect "the notes README.TXT lists" \
    "$(sed -n 's/^  \([0-9A-Z]*\.TXT\) .*/\1/p' "$dos/README.TXT.utf8" | sort | tr '\n' ' ')" \
    "$(printf '%s\n' "${texts[@]:1}" | sort | tr '\n' ' ')"
check_readme_txt_programs "DOS release" "$dos/README.TXT.utf8" "$root/programs/list"
expect "the notes the README lists" \
    "$(sed -n '/^### The release/,/^### /p' "$root/README.md" | tr '\n' ' ' |
       sed 's/.*the files it lists (\([^)]*\), all from.*/\1/' | grep -o '[0-9A-Z]*\.TXT' |
       sort | tr '\n' ' ')" \
    "$(printf '%s\n' "${notes[@]:1}" | sort | tr '\n' ' ')"
# The sizes the README gives the EXEs ("14.4 KB (`TOMBIX.EXE`)", or one size for several in the
# brackets) are theirs, to within 1 KB, and it gives one for each EXE of the list.
sizes=$(tr '\n' ' ' < "$root/README.md" | grep -o '[0-9.]* KB *(`[A-Z0-9]*\.EXE`[^)]*)' |
        sed 's/^\([0-9.]*\) KB *(\(.*\))$/\1 \2/; s/[`,]/ /g' |
        awk '{ for (i = 2; i <= NF; i++) print $1, $i }')
[ -n "$sizes" ] || fail "the README gives no sizes of the EXEs"
expect "EXEs whose size the README does not give (the DOS edition's Building)" \
    "$(printf '%s\n' "${executables[@]}" | grep -vxF -f <(awk '{ print $2 }' <<< "$sizes") || true)" ""
while read -r size exe; do
    [ -n "$exe" ] || continue
    actual=$(stat -c %s "$dos/unzipped/$exe" 2>/dev/null || echo 0)
    awk -v said="$size" -v bytes="$actual" 'BEGIN { d = said - bytes / 1024; exit !(d < 1 && d > -1) }' \
        || fail "the README gives $exe as $size KB; it is $(awk -v b="$actual" 'BEGIN { printf "%.1f", b / 1024 }') KB (the DOS edition's Building)"
done <<< "$sizes"
# The EXEs are the ones the DOSBox test (tests/dos/run.sh) builds and runs: the same command.
bash "$root/platform/dos/build.sh" "$dos/again" "$root/tests/dos/probe.cpp" \
    "$root/tests/dos/idle.cpp" >/dev/null
for exe in "${executables[@]}"; do
    cmp -s "$dos/unzipped/$exe" "$dos/again/$exe" || fail "$exe in the zip differs from a new build"
done
# The release's own dosbox.conf runs the programs with the card enabled.
if command -v dosbox >/dev/null; then
    (
        cd "$dos/unzipped"
        HOME=$dos SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
            dosbox -conf dosbox.conf -c "TOMBIX -L HELLO.VOC" -c "TOMBIX > LIST.TXT" -c exit \
            >"$dos/dosbox.log" 2>&1
    ) || fail "DOSBox with the release's dosbox.conf: $(tail -n 5 "$dos/dosbox.log")"
    grep -q $'^ 1  HELLO  ' "$dos/unzipped/LIST.TXT" 2>/dev/null \
        || fail "TOMBIX in DOSBox with dosbox.conf did not store HELLO.VOC: $(cat "$dos/unzipped/LIST.TXT")"
fi

if [ "$failures" -ne 0 ]; then
    echo "ci-package: $failures failure(s)"
    exit 1
fi
echo "ci-package: installed tree, manual pages, completion, library package, Debian package" \
     "and DOS release all right"
