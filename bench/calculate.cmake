# "Calculate Reflectivity" as the window runs it, beside the part of it that
# keeps infinite and NaN results out (the copy of the curves and the checks).
veltrane_bench(calculate_bench simulation_core)
