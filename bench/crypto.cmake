# The software ciphers against Nettle, and the CRC against memcpy of the same bytes.
if(TARGET zel_crypto)
  zel_bench(crypto_bench SOURCES crypto_bench.cpp LIBS zel_crypto PkgConfig::NETTLE)
endif()
