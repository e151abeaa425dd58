# Shared build helpers: third-party packages, warning flags, module and test targets.
include(GoogleTest)
find_package(Threads REQUIRED)
if(WIN32)
  # The cross build for Windows: the dependencies come from the prefix that
  # scripts/build-windows-deps makes; there is no window backend.
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDeps.cmake)
  set(VONTRE_WINDOW_BACKEND OFF)
  if(CMAKE_CROSSCOMPILING)
    # Test programs run under Wine, in a prefix of this build directory; their
    # CTest names begin with wine_.
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefix
        ${PROJECT_SOURCE_DIR}/scripts/wine-run)
    set(VONTRE_TEST_PREFIX wine_)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  find_package(Boost 1.81 REQUIRED COMPONENTS url)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(GTest REQUIRED)
  find_package(CURL REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  find_package(benchmark QUIET)
  set(VONTRE_WINDOW_BACKEND ON)
endif()

set(VONTRE_WARNINGS -Wall -Wextra)

# The Sanitize build type: the C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal. `make test` builds it in a
# build directory of its own on every run, so it is made for a short build:
# no optimisation and no debug information, and the address checks as calls
# instead of inline code (the same checks; about a third less compile time).
set(vontre_sanitize_flags "-O0 -fsanitize=address,undefined -fno-sanitize-recover=all --param=asan-instrumentation-with-call-threshold=0")
set(CMAKE_C_FLAGS_SANITIZE "${vontre_sanitize_flags}")
set(CMAKE_CXX_FLAGS_SANITIZE "${vontre_sanitize_flags}")
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined")
set(CMAKE_SHARED_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined")

# vontre_module(<name> [DEPS <targets...>] [SOURCES <files...>])
# A static library vontre_<name> from the .cpp files of the calling directory
# (or the SOURCES given), with src/ on the include path: headers are included
# as "module/unit.h".
function(vontre_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(vontre_${name} STATIC ${sources})
  target_include_directories(vontre_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(vontre_${name} PRIVATE ${VONTRE_WARNINGS})
  target_link_libraries(vontre_${name} PUBLIC ${ARG_DEPS})
endfunction()

# vontre_test(<name> SOURCES <files...> DEPS <targets...> [LABEL <label>] [TIMEOUT <s>] [SERIAL])
# A GoogleTest executable whose cases CTest runs one by one (120 s each unless
# another timeout is given; with SERIAL, each while no other test runs),
# labelled "unit" unless another label is given; in the Sanitize build CTest
# runs each executable once with all its cases. The target vontre_unit_tests
# builds every executable labelled "unit" (what the sanitizer build runs).
function(vontre_test name)
  cmake_parse_arguments(ARG "SERIAL" "LABEL;TIMEOUT" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VONTRE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    # One process per executable: every start under the sanitizers costs time.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS ${ARG_LABEL})
  else()
    set(serial)
    if(ARG_SERIAL)
      set(serial RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${VONTRE_TEST_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL} ${serial})
  endif()
  if(ARG_LABEL STREQUAL "unit")
    add_dependencies(vontre_unit_tests ${name})
  endif()
endfunction()

# Adds every immediate sub-directory of the calling directory that has a CMakeLists.txt.
function(vontre_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
