# What a qn3300 reset costs on the wire: WMI commands and register writes for a
# full reset and for a fast channel change, the mean pairs a buffered command
# carries, and the polls. Runs the reset code on the bench's register file.
if(TARGET zelsim_kernel AND TARGET zelsim_adapter)
  set(hal_src ${PROJECT_SOURCE_DIR}/src/common/lmac/hal)
  get_property(hal_common GLOBAL PROPERTY ZEL_HAL_COMMON_SOURCES)
  zel_bench(hal_bench
    SOURCES
      hal_bench.cpp
      ${PROJECT_SOURCE_DIR}/tests/common/lmac/hal/qn3300/reset_rig.cpp
      ${PROJECT_SOURCE_DIR}/tests/common/lmac/hal/qn3300/cal_double.cpp
      ${hal_common}
      ${hal_src}/qn3300/ini_arrays.cpp
      ${hal_src}/qn3300/reset.cpp
      ${hal_src}/qn3300/baseband.cpp
    LIBS zel_options zelsim_adapter zelsim_kernel)
endif()
