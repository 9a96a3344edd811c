# The data-out packer and the data-in parser against memcpy of the same bytes,
# and how full bulk-out transfers are at saturation. Pure routines: no kernel.
zel_bench(usb_bench SOURCES usb_bench.cpp LIBS zel_base)
