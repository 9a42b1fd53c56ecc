if(TARGET graphs_core)
  veltrane_bench(smoothing_bench graphs_core)
  # The wave-packet map against a plain transcription.
  veltrane_bench(wavepacket_bench graphs_core)
endif()
if(TARGET graphs_core)
  veltrane_bench(graph2d_bench graphs_core)
endif()
