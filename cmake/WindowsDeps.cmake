# The third-party targets of the Windows cross build, under the names the
# Linux build gets from find_package and pkg-config, so that the modules link
# the same names on both. The static libraries come from the prefix that
# scripts/build-windows-deps prints; Boost and nlohmann/json are header-only.
set(VONTRE_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows dependencies (scripts/build-windows-deps)")
if(NOT IS_DIRECTORY "${VONTRE_WINDOWS_DEPS}/lib")
  message(FATAL_ERROR "VONTRE_WINDOWS_DEPS must name the prefix that scripts/build-windows-deps prints")
endif()
set(deps_include "${VONTRE_WINDOWS_DEPS}/include")
set(deps_lib "${VONTRE_WINDOWS_DEPS}/lib")

# vontre_windows_dep(<target> LIBS <archive names...> [DEFINES <...>] [SYSTEM_LIBS <...>])
function(vontre_windows_dep target)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINES;SYSTEM_LIBS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(archives)
  foreach(lib ${ARG_LIBS})
    if(NOT EXISTS "${deps_lib}/lib${lib}.a")
      message(FATAL_ERROR "${deps_lib}/lib${lib}.a is missing: run scripts/build-windows-deps again")
    endif()
    list(APPEND archives "${deps_lib}/lib${lib}.a")
  endforeach()
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${deps_include}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${archives};${ARG_SYSTEM_LIBS}")
endfunction()

# Boost.Asio and Beast need Winsock; Boost.URL is compiled once from its
# header-only sources.
vontre_windows_dep(Boost::headers SYSTEM_LIBS ws2_32 mswsock)
vontre_windows_dep(Boost::boost SYSTEM_LIBS Boost::headers)
add_library(vontre_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/boost_url.cpp)
target_link_libraries(vontre_boost_url PUBLIC Boost::headers)
target_compile_definitions(vontre_boost_url PUBLIC BOOST_URL_NO_LIB)
add_library(Boost::url ALIAS vontre_boost_url)
vontre_windows_dep(nlohmann_json::nlohmann_json)

vontre_windows_dep(PkgConfig::RE2 LIBS re2)
vontre_windows_dep(PkgConfig::UTF8PROC LIBS utf8proc DEFINES UTF8PROC_STATIC)
vontre_windows_dep(PkgConfig::SODIUM LIBS sodium DEFINES SODIUM_STATIC SYSTEM_LIBS advapi32)
vontre_windows_dep(PkgConfig::BROTLI LIBS brotlienc-static brotlidec-static brotlicommon-static)
vontre_windows_dep(CURL::libcurl LIBS curl DEFINES CURL_STATICLIB SYSTEM_LIBS ws2_32 crypt32 secur32 bcrypt advapi32)

vontre_windows_dep(GTest::gtest LIBS gtest SYSTEM_LIBS Threads::Threads)
vontre_windows_dep(GTest::gmock LIBS gmock SYSTEM_LIBS GTest::gtest)
vontre_windows_dep(GTest::gtest_main LIBS gtest_main SYSTEM_LIBS GTest::gtest)
