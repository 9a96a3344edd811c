# What a received Beacon costs the scan with 1, 40 and 1,000 BSSs already heard.
zel_bench(scan_bench SOURCES scan_bench.cpp ${PROJECT_SOURCE_DIR}/tests/wlan/scan/scan_rig.cpp
  ${PROJECT_SOURCE_DIR}/src/wlan/scan/scan.cpp ${PROJECT_SOURCE_DIR}/src/wlan/scan/probe_response.cpp
  ${PROJECT_SOURCE_DIR}/src/wlan/scan/scan_order.cpp ${PROJECT_SOURCE_DIR}/src/wlan/mlme/beacon_receive.cpp
  LIBS zel_wlan_scan_double)
