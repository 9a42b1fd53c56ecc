# One crawling iteration and one differential-evolution generation against
# CalculateReflectivity alone.
veltrane_bench(fits_bench fitting_core)
