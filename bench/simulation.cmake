# The diffraction maps of the simulation window against their point-by-point
# transcription.
veltrane_bench(diffraction_bench simulation_core)
