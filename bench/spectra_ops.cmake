if(TARGET spectra_core)
  veltrane_bench(spectra_ops_bench spectra_core)
endif()
