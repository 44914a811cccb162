# The Windows back-ends of platform/ and their tests, cross-compiled with mingw-w64 (see
# cmake/mingw-w64.cmake and scripts/test-windows); the tests run under wine. Only the parts of
# platform/ that need nothing but the C++ library and the Windows API are built here.
enable_language(C)
include(cmake/warnings.cmake)

set(platform_dir ${PROJECT_SOURCE_DIR}/src/qv_term_desktop/platform)
file(GLOB windows_sources CONFIGURE_DEPENDS ${platform_dir}/*.h ${platform_dir}/*.cpp ${platform_dir}/windows/*.h
     ${platform_dir}/windows/*.cpp)
add_library(qv_platform STATIC ${windows_sources})
target_include_directories(qv_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
# Windows 10 and later; Unicode entry points only.
target_compile_definitions(qv_platform PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                                              WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(qv_platform PUBLIC crypt32 user32 kernel32 advapi32)
qv_warnings(qv_platform)

if(QV_BUILD_TESTS)
  # GoogleTest from Debian's source package, built with the cross compiler.
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform/windows/*.cpp
       ${PROJECT_SOURCE_DIR}/tests/platform/windows/*.h)
  add_executable(test_platform_windows ${test_sources})
  target_include_directories(test_platform_windows PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_platform_windows PRIVATE qv_platform GTest::gtest_main shell32 ole32)
  qv_warnings(test_platform_windows)
endif()
