# WMI commands that a run of buffered register writes costs, against the floor of
# one command per 62 writes.
zel_bench(wmi_bench SOURCES wmi_bench.cpp LIBS zel_options)
