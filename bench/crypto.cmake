# The software ciphers against Nettle, and the CRC and TKIP against memcpy of the
# same bytes; the CRC also against zlib's.
if(TARGET zel_crypto)
  find_package(ZLIB REQUIRED)
  zel_bench(crypto_bench SOURCES crypto_bench.cpp ${PROJECT_SOURCE_DIR}/tests/base/rules_abort.cpp
    LIBS zel_security zel_crypto PkgConfig::NETTLE ZLIB::ZLIB)
endif()
