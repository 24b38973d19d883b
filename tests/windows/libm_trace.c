/* Linked into a traced build of the module with -Wl,--wrap=<function>: logs
 * every call of the C library's transcendental functions as
 *   name argument-bits [argument-bits] result-bits
 * to the file named by KESSROND_LIBM_TRACE, so two platforms' logs for the
 * same filter call show which results differ. Run with one thread. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

double __real_sin(double);
double __real_cos(double);
double __real_exp(double);
double __real_log(double);
double __real_pow(double, double);
double __real_atan2(double, double);

static FILE *trace_file(void) {
  static FILE *f;
  if (!f) {
    const char *path = getenv("KESSROND_LIBM_TRACE");
    f = fopen(path ? path : "libm_trace.txt", "w");
  }
  return f;
}

static unsigned long long bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return (unsigned long long)u;
}

static double note1(const char *name, double x, double r) {
  fprintf(trace_file(), "%s %016llx %016llx\n", name, bits(x), bits(r));
  return r;
}

static double note2(const char *name, double x, double y, double r) {
  fprintf(trace_file(), "%s %016llx %016llx %016llx\n", name, bits(x), bits(y), bits(r));
  return r;
}

double __wrap_sin(double x) { return note1("sin", x, __real_sin(x)); }
double __wrap_cos(double x) { return note1("cos", x, __real_cos(x)); }
double __wrap_exp(double x) { return note1("exp", x, __real_exp(x)); }
double __wrap_log(double x) { return note1("log", x, __real_log(x)); }
double __wrap_pow(double x, double y) { return note2("pow", x, y, __real_pow(x, y)); }
double __wrap_atan2(double y, double x) { return note2("atan2", y, x, __real_atan2(y, x)); }

/* GCC merges the sine and cosine of one argument into one sincos call. */
void __real_sincos(double, double *, double *);
void __wrap_sincos(double x, double *s, double *c) {
  __real_sincos(x, s, c);
  note1("sin", x, *s);
  note1("cos", x, *c);
}

#ifdef __cplusplus
}
#endif
