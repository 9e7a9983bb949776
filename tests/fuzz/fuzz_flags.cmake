# Instrumentation for the fuzz build: every object, the program's library
# included, is compiled for coverage-guided fuzzing with AddressSanitizer and
# UndefinedBehaviorSanitizer. Included from the top-level CMakeLists.txt
# before any target is defined.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "DFESCAN_FUZZ needs clang (libFuzzer); configure with CMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined -g)
add_link_options(-fsanitize=address,undefined)
