# The graph windows' logic against plain baselines: the smoothing tool, the
# image window's byte map, the contour and surface views, the wave-packet map.
if(TARGET graphs_core)
  veltrane_bench(smoothing_bench graphs_core)
  veltrane_bench(graph2d_bench graphs_core)
  veltrane_bench(contour_bench graphs_core)
  veltrane_bench(wavepacket_bench graphs_core)
endif()
