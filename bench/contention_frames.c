/* What a host that filters frame after frame pays per call, and how soon a
 * long call stops when asked to, for one or two builds of libkessrond side
 * by side (each loaded with dlopen from its path):
 *
 *   contention_frames frames LIB... [CALLS]
 *       each multi-pass blur, 1920 x 1080, every call on a fresh copy of a
 *       frame (a new buffer, as a Python host's copy makes), with 0, 5 and
 *       30 ms between calls: median and p90 ms, and per call the page
 *       faults and the system CPU of the process during the call; the
 *       builds take turns call by call
 *   contention_frames cancel LIB [THREADS]
 *       a 16000 x 12000 RotBlur_S of 360 degrees stopped at its first
 *       progress report: ms from the callback's answer to the return
 *       (THREADS 0: all cores)
 *
 * Build: cc -O2 bench/contention_frames.c -Iinclude -ldl -o contention_frames
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "kessrond/kessrond.h"

typedef kessrond_status (*apply_fn)(kessrond_filter, const kessrond_pixel*, ptrdiff_t,
                                    kessrond_pixel*, ptrdiff_t, int32_t, int32_t, const double*,
                                    size_t, const kessrond_pixel**, const kessrond_call_options*);
typedef int (*threads_fn)(int);

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

static apply_fn load(const char* path, threads_fn* threads) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    exit(2);
  }
  apply_fn apply = (apply_fn)dlsym(lib, "kessrond_apply_with");
  *threads = (threads_fn)dlsym(lib, "kessrond_set_threads");
  if (!apply || !*threads) {
    fprintf(stderr, "%s: no kessrond_apply_with\n", path);
    exit(2);
  }
  return apply;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static int frames(int libs, char** paths, int calls) {
  static const struct {
    const char* name;
    kessrond_filter filter;
    double params[5];
  } blurs[] = {{"RotBlur_L", KESSROND_ROT_BLUR_L, {30, 0, 0, 0, 0}},
               {"RotBlur_S", KESSROND_ROT_BLUR_S, {30, 0, 0, 0, 0}},
               {"RadBlur", KESSROND_RAD_BLUR, {30, 0, 0, 0, 0}}};
  const int w = 1920, h = 1080, gaps[] = {0, 5, 30};
  const size_t bytes = (size_t)w * h * 4;
  apply_fn apply[2];
  threads_fn threads[2];
  for (int l = 0; l < libs; ++l) apply[l] = load(paths[l], &threads[l]);
  kessrond_pixel* frame = malloc(bytes);
  uint32_t s = 7;
  for (size_t i = 0; i < (size_t)w * h; ++i) frame[i] = (s = s * 1664525u + 1013904223u);
  double* ms = malloc(sizeof(double) * calls);
  printf(
      "| filter | gap ms | build | median ms | p90 ms | p90 / median | faults per call | system ms per call |\n");
  printf("|---|---|---|---|---|---|---|---|\n");
  for (size_t b = 0; b < sizeof blurs / sizeof blurs[0]; ++b) {
    for (int g = 0; g < 3; ++g) {
      double* times[2];
      long faults[2] = {0, 0};
      double system[2] = {0, 0};
      for (int l = 0; l < libs; ++l) times[l] = malloc(sizeof(double) * calls);
      for (int c = 0; c < calls; ++c) {
        for (int l = 0; l < libs; ++l) {
          kessrond_pixel* image = malloc(bytes);
          memcpy(image, frame, bytes);
          struct rusage before, after;
          getrusage(RUSAGE_SELF, &before);
          const double start = now_ms();
          apply[l](blurs[b].filter, NULL, 0, image, 0, w, h, blurs[b].params, 5, NULL, NULL);
          times[l][c] = now_ms() - start;
          getrusage(RUSAGE_SELF, &after);
          faults[l] += after.ru_minflt - before.ru_minflt;
          system[l] += (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e3 +
                       (after.ru_stime.tv_usec - before.ru_stime.tv_usec) * 1e-3;
          free(image);
          if (gaps[g]) usleep(gaps[g] * 1000);
        }
      }
      for (int l = 0; l < libs; ++l) {
        memcpy(ms, times[l], sizeof(double) * calls);
        qsort(ms, calls, sizeof(double), by_value);
        const double median = ms[calls / 2], p90 = ms[calls * 9 / 10];
        printf("| %s | %d | %s | %.2f | %.2f | %.2f | %.1f | %.2f |\n", blurs[b].name, gaps[g],
               libs == 2 ? (l == 0 ? "base" : "new") : "new", median, p90, p90 / median,
               (double)faults[l] / calls, system[l] / calls);
        free(times[l]);
      }
    }
  }
  return 0;
}

static double g_answered;
static int stop_now(void* user, double fraction) {
  (void)user;
  (void)fraction;
  g_answered = now_ms();
  return 1;
}

static int cancel(const char* path, int threads) {
  threads_fn set_threads;
  apply_fn apply = load(path, &set_threads);
  set_threads(threads);
  const int w = 16000, h = 12000;
  kessrond_pixel* image = calloc((size_t)w * h, 4);
  for (size_t i = 0; i < (size_t)w * h; i += 7) image[i] = (kessrond_pixel)(i * 2654435761u);
  const double params[] = {360, 0, 0, 0, 0};
  const kessrond_call_options options = {sizeof options, 0, stop_now, NULL};
  const double start = now_ms();
  const kessrond_status status =
      apply(KESSROND_ROT_BLUR_S, NULL, 0, image, 0, w, h, params, 5, NULL, &options);
  const double end = now_ms();
  printf(
      "RotBlur_S %d x %d, %s: status %d, first report %.0f ms into the call, returned %.1f ms after the answer\n",
      w, h, threads == 1 ? "one thread" : "all threads", status, g_answered - start,
      end - g_answered);
  return status == KESSROND_CANCELLED ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "frames") == 0) {
    const int libs = argc >= 4 && strstr(argv[3], ".so") ? 2 : 1;
    const int calls = argc > 2 + libs ? atoi(argv[2 + libs]) : 200;
    return frames(libs, argv + 2, calls > 10 ? calls : 10);
  }
  if (argc >= 3 && strcmp(argv[1], "cancel") == 0)
    return cancel(argv[2], argc > 3 ? atoi(argv[3]) : 0);
  fprintf(stderr, "usage: contention_frames frames LIB [LIB] [CALLS] | cancel LIB [THREADS]\n");
  return 2;
}
