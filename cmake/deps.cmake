# Third-party libraries. The subsystems see only what the platform interfaces need; the host gets the rest.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)

# What libqel links: crypto (MD5), zip, JSON, text and module loading.
add_library(qel_deps INTERFACE)
target_include_directories(qel_deps SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(qel_deps INTERFACE Threads::Threads ${CMAKE_DL_LIBS} OpenSSL::Crypto ICU::uc ICU::i18n
                      PkgConfig::LIBZIP)

# What the host adds: the HTTP transport.
add_library(qel_host_deps INTERFACE)
target_link_libraries(qel_host_deps INTERFACE Threads::Threads CURL::libcurl)

# The loopback test server, compiled with the flags its package gives.
add_library(qel_httplib INTERFACE)
target_link_libraries(qel_httplib INTERFACE PkgConfig::HTTPLIB)
