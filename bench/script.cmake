if(TARGET script_core)
  veltrane_bench(script_bench script_core)
endif()
