# Reflectivity kernels and the resolution folding against a plain transcription.
veltrane_bench(reflectivity_bench reflectivity_core)
