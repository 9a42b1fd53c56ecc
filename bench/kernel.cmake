if(TARGET zelm_kernel)
  veltrane_bench(kernel_bench zelm_kernel)
endif()
