# A whole adapter on the bench through NDIS: start-up and connect on the virtual
# clock against their waits, the start-up's register-write commands and the
# non-paged memory of one adapter.
if(TARGET zelsim_kernel AND TARGET zelsim_adapter AND TARGET zel_driver)
  zel_bench(system_bench SOURCES system_bench.cpp LIBS zelsim_host zelsim_adapter zel_driver zelsim_kernel)
endif()

# Instructions per frame on a WPA2-CCMP link through the driver, counted under
# callgrind by ./dev bench, against one copy plus Nettle's CCM.
if(TARGET zelsim_kernel AND TARGET zelsim_adapter AND TARGET zel_driver)
  zel_bench(frame_path_count SOURCES frame_path_count.cpp
    LIBS zelsim_host zelsim_adapter zel_driver zelsim_kernel PkgConfig::NETTLE)
endif()
