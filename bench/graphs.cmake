if(TARGET graphs_core)
  veltrane_bench(smoothing_bench graphs_core)
  veltrane_bench(contour_bench graphs_core)
endif()
