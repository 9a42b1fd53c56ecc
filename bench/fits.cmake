# One crawling iteration and one differential-evolution generation against
# CalculateReflectivity alone.
if(TARGET model_core)
  veltrane_bench(fits_bench model_core)
endif()
