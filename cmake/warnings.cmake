# Our own code builds clean under -Wall -Wextra; third-party headers come in as SYSTEM includes.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# One library for one area of the program, from the sources handed in: static, or shared where
# QV_LIBRARY_TYPE says so. An area that has no sources yet is an interface library, so the targets
# above it link the same either way.
set(QV_LIBRARY_TYPE STATIC)
function(qv_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(cpp ${ARG_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${target} ${QV_LIBRARY_TYPE} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    qv_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Compile definitions seen by a target and everything that links it, whatever its kind.
function(qv_public_definitions target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_compile_definitions(${target} INTERFACE ${ARGN})
  else()
    target_compile_definitions(${target} PUBLIC ${ARGN})
  endif()
endfunction()
