# The send path's packet copy against memcpy; needs the bench's kernel.
if(TARGET zelsim_kernel AND TARGET zel_driver)
  zel_bench(buffers_bench SOURCES buffers_bench.cpp LIBS zel_driver zelsim_kernel)
endif()
