/* zelmlib: the diffuse-scattering calculation as a shared library.
 *
 * Every export unpacks the model from a 1000-value parameter array (the order
 * of the values of "mult.ent" without separators and comments), runs the
 * kernel and writes base-10 logarithms of the intensities (-10 below 1e-10)
 * into the caller's arrays. Angles are in mrad, wavelengths in Angstrom.
 * Maps are 200 x 200 doubles: the value of incidence (or wavelength) index i
 * and exit index f, both from 1, lies at (f - 1) * 200 + (i - 1); positions
 * beyond the point counts are not written. Lists hold up to 1000 values.
 *
 * Spin channels: pp (polariser +, analyser +), mm, pm, mp.
 * One call at a time: the library keeps one calculation state.
 * A stop (a count out of range, a singular matrix) prints one line on standard
 * error and ends the calling process with exit code 1, unless the process has
 * installed a stop handler (zelm_set_stop_handler).
 */
#ifndef ZELMLIB_ZELMLIB_H
#define ZELMLIB_ZELMLIB_H

#include <stdint.h>

#if defined(ZELMLIB_BUILDING)
#define ZELMLIB_API __attribute__((visibility("default")))
#else
#define ZELMLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZELM_PARAMETER_COUNT 1000
#define ZELM_LIST_SIZE 1000
#define ZELM_MAP_SIDE 200

/* Receives the one-line message of a stop. */
typedef void (*zelm_stop_handler)(const char* message, void* context);

/* For callers that run the calculation in their own process. With a handler
 * installed, a stop no longer ends the process: the handler is called with
 * the stop's message and `context`, on the thread that called the export,
 * and the export then returns without writing into any of the caller's
 * arrays. The handler must return; the message lives only for its call.
 * The library stays usable for the next call. A null handler brings back the
 * stop that ends the process. One handler serves the whole process. */
ZELMLIB_API void zelm_set_stop_handler(zelm_stop_handler handler, void* context);

/* Roughness diffuse scattering (channel pp) of n angle pairs (1..1000;
 * n <= 0 writes nothing): out[k] for alpha_i[k], alpha_f[k]. */
ZELMLIB_API void zelm1d_nonpol(const double* params, int32_t n, const double* alpha_i,
                               const double* alpha_f, double* out);

/* Roughness diffuse scattering (channel pp) on the grids of the parameters
 * (nn_i, nn_f at most 200). */
ZELMLIB_API void zelm_nonpol(const double* params, double* map);

/* The same at the incidence angle alphai_min over nn_i wavelengths
 * lambda_min + j (lambda_max - lambda_min) / nn_i and the exit grid. */
ZELMLIB_API void zelm_nonpol_tof(const double* params, double lambda_min, double lambda_max,
                                 double* map);

/* Polarised terms of n angle pairs: rough (pp); magnetic xx pp, mm, pm, mp;
 * magnetic yy pp, mm, pm, mp; total pp, mm, pm, mp. */
ZELMLIB_API void zelm1d_pol(const double* params, int32_t n, const double* alpha_i,
                            const double* alpha_f, double* rough, double* magxx_pp,
                            double* magxx_mm, double* magxx_pm, double* magxx_mp, double* magyy_pp,
                            double* magyy_mm, double* magyy_pm, double* magyy_mp, double* total_pp,
                            double* total_mm, double* total_pm, double* total_mp);

/* The 13 values of zelm1d_pol as maps on the grids of the parameters. */
ZELMLIB_API void zelm_pol(const double* params, double* rough, double* magxx_pp, double* magxx_mm,
                          double* magxx_pm, double* magxx_mp, double* magyy_pp, double* magyy_mm,
                          double* magyy_pm, double* magyy_mp, double* total_pp, double* total_mm,
                          double* total_pm, double* total_mp);

#ifdef __cplusplus
}
#endif

#endif
