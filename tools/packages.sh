# The Debian 12 packages the project needs, in one place, and the step that
# installs the missing ones. Sourced by tools/run and tools/test.

# Building and running the program.
FRETBOARD_RUN_PACKAGES=(
    cmake ninja-build g++ pkgconf
    qt6-base-dev qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core
    libxcb1-dev libxcb-randr0-dev
)

# Everything the tests need on top: the test and benchmark libraries, clang
# with its sanitizer and fuzzer runtime, the aarch64 cross compiler with
# qemu, real X sessions (Xvfb; Xorg with the dummy driver and xrandr for two
# monitors; the window manager, tools, DAMAGE for watching what is drawn) for
# the end-to-end tests, and the validators of the installed tree and of the
# package.
FRETBOARD_TEST_PACKAGES=(
    libgtest-dev googletest libbenchmark-dev
    clang-14 libclang-rt-14-dev
    g++-aarch64-linux-gnu qemu-user
    xvfb openbox x11-utils xdotool imagemagick libx11-dev python3
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils libxcb-damage0-dev
    desktop-file-utils appstream lintian dpkg-dev file
)

fretboard_install_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local apt=(apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            apt=(sudo apt-get)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them as root: apt-get install ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "Installing the missing Debian packages: ${missing[*]}"
    "${apt[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
