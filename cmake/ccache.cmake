find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  # The project's own cache, with paths taken relative to the tree, also when a target is built
  # straight with cmake --build: every build folder and work tree then shares one cache.
  if(DEFINED ENV{CCACHE_DIR})
    set(default_dir "$ENV{CCACHE_DIR}")
  else()
    set(default_dir "$ENV{HOME}/.cache/qv-term-ccache")
  endif()
  set(QV_CCACHE_DIR "${default_dir}" CACHE PATH "The compiler cache of the project")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_DIR=${QV_CCACHE_DIR}
                                  CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QV_CCACHE})
endif()
