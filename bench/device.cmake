# What the device layer costs per 1,514-byte data frame on the host-target road:
# from the station's transmit entry to the bulk-out transfer, and from the bulk-in
# completion to the receive upcall, against a copy of the frame. Runs the device
# over the bench's adapter.
if(TARGET zelsim_kernel AND TARGET zelsim_adapter AND TARGET zel_driver)
  zel_bench(device_bench
    SOURCES
      device_bench.cpp
      ${PROJECT_SOURCE_DIR}/tests/common/lmac/device/bench/device_rig.cpp
    LIBS zelsim_host zelsim_adapter zel_driver zelsim_kernel)
endif()
