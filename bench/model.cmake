# Reflectivity kernels and the resolution folding against a plain transcription.
if(TARGET model_core)
  veltrane_bench(model_bench model_core)
endif()
