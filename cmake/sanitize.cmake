# QV_SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; a report
# ends the program at once (no recovery), so a test that triggers one fails. scripts/test runs
# the suite so in its own build folder.
option(QV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QV_SANITIZE)
  # Not optimised and with line tables only: the instrumented build then compiles in a fifth of
  # the time (the checks make the optimiser slow) and still names the file and line of every
  # report.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O0 -g1 -DNDEBUG")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Shared libraries: every test program links the whole tree, and instrumented code is large
  # (several hundred MB per program when linked statically), so each library is kept once.
  set(QV_LIBRARY_TYPE SHARED)
endif()

# QV_FUZZ (clang only, scripts/fuzz) builds every library for libFuzzer and the fuzz targets.
option(QV_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)
if(QV_FUZZ)
  # clang 14 cannot emit the function-type check for coroutine bodies ("Cannot represent a
  # difference across sections"): that one check is left out.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
