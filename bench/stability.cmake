# The stability plot's 21 x 21 cost map against CalculateReflectivity +
# DataSetCost alone.
veltrane_bench(stability_bench simulation_core)
