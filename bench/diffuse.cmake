if(TARGET zelm_kernel)
  veltrane_bench(diffuse_bench zelm_kernel)
endif()
