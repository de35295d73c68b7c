# Compiler settings that every target of the project links: the language
# standard, warnings, hardening, and the sanitizers when they are asked for.
add_library(fretboard_build_options INTERFACE)
target_compile_features(fretboard_build_options INTERFACE cxx_std_20)

if(MSVC)
    target_compile_options(fretboard_build_options INTERFACE /W4 /utf-8 /permissive-)
else()
    target_compile_options(fretboard_build_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
endif()
# Each is left out where the builder's own flags have it already, so that a
# command line names it once: a Debian package build passes those of
# dpkg-buildflags, which from Debian 13 on include the first two.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Probes of stack frames larger than a page, so that a stack cannot grow
    # over a neighbouring mapping, and on x86 the markers of indirect branch
    # targets and returns that the processor's control-flow enforcement
    # checks. Neither costs anything measurable here (bench/: the core and the
    # window's start-up).
    set(hardening -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
        list(APPEND hardening -fcf-protection)
    endif()
    separate_arguments(given UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
    foreach(flag IN LISTS hardening)
        if(NOT flag IN_LIST given)
            target_compile_options(fretboard_build_options INTERFACE ${flag})
        endif()
    endforeach()
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Relocations resolved and made read-only at start, as Debian builds do.
    separate_arguments(given UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
    foreach(option relro now)
        if(NOT "-Wl,-z,${option}" IN_LIST given)
            target_link_options(fretboard_build_options INTERFACE LINKER:-z,${option})
        endif()
    endforeach()
endif()

if(FRETBOARD_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(fretboard_build_options INTERFACE ${sanitizers})
    target_link_options(fretboard_build_options INTERFACE ${sanitizers})
endif()
