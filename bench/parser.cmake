if(TARGET parser_core)
  veltrane_bench(parser_bench parser_core)
endif()
