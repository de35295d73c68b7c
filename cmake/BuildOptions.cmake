# Compiler settings that every target of the project links: the language
# standard, warnings, and the sanitizers when they are asked for.
add_library(fretboard_build_options INTERFACE)
target_compile_features(fretboard_build_options INTERFACE cxx_std_20)

if(MSVC)
    target_compile_options(fretboard_build_options INTERFACE /W4 /utf-8 /permissive-)
else()
    target_compile_options(fretboard_build_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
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
