if(TARGET graphs_core)
  veltrane_bench(smoothing_bench graphs_core)
endif()
