# Compiler settings that every target of the project links: the language
# standard, warnings, hardening, and the sanitizers when they are asked for.
add_library(fretboard_build_options INTERFACE)
target_compile_features(fretboard_build_options INTERFACE cxx_std_20)

if(MSVC)
    target_compile_options(fretboard_build_options INTERFACE /W4 /utf-8 /permissive-)
else()
    target_compile_options(fretboard_build_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Probes of stack frames larger than a page, so that a stack cannot grow
    # over a neighbouring mapping, and on x86 the markers of indirect branch
    # targets and returns that the processor's control-flow enforcement
    # checks. Neither costs anything measurable here (bench/: the core and the
    # window's start-up); the Debian package build adds them too.
    target_compile_options(fretboard_build_options INTERFACE -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
        target_compile_options(fretboard_build_options INTERFACE -fcf-protection)
    endif()
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Relocations resolved and made read-only at start, as Debian builds do.
    target_link_options(fretboard_build_options INTERFACE LINKER:-z,relro,-z,now)
endif()

if(FRETBOARD_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(fretboard_build_options INTERFACE ${sanitizers})
    target_link_options(fretboard_build_options INTERFACE ${sanitizers})
endif()
