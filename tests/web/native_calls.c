/* The native library's side of the workbench tests, over the public C face:
 *
 *   native_calls calls CASES OUT      every call of the CASES table, its
 *                                     status, result and output words into OUT
 *   native_calls apply FILTER W H IN OUT v1 v2 ...
 *                                     one call on the RGBA words of IN
 *   native_calls map FILTER W H u1 u2 ...
 *                                     the frei0r mapping of 0..1 values
 *   native_calls time FILTER W H RUNS v1 v2 ...
 *                                     the median ms of RUNS calls on one thread
 *                                     (KESSROND_BENCH_LEVEL=portable, sse2 ...:
 *                                     that kernel level)
 *
 * A CASES line is "FILTER W H v1 v2 ..." (nan, inf and -inf as such; # starts
 * a comment). Every case's input is the xorshift32 sequence seeded by its
 * line number among the cases (from 1), one word a pixel, and its output
 * starts filled with 0xDEADBEEF, as the Node side makes them too. OUT holds,
 * per case: the status, where the result lies (0 the source, 1 the output),
 * the word count and the output's words, each a 32-bit little-endian word. */
#include <kessrond/kessrond.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_PARAMS 16

int web_set_kernel_level(const char* name);
#define MAX_WORDS (4 << 20)

static double number(const char* s) {
  if (strcmp(s, "nan") == 0) return NAN;
  if (strcmp(s, "-nan") == 0) return -NAN;
  if (strcmp(s, "inf") == 0) return INFINITY;
  if (strcmp(s, "-inf") == 0) return -INFINITY;
  return strtod(s, NULL);
}

static int filter_of(const char* name) {
  const int f = kessrond_find_filter(name);
  if (f < 0) {
    fprintf(stderr, "native_calls: no filter '%s'\n", name);
    exit(2);
  }
  return f;
}

static void put_word(FILE* out, uint32_t w) {
  const unsigned char b[4] = {(unsigned char)w, (unsigned char)(w >> 8), (unsigned char)(w >> 16),
                              (unsigned char)(w >> 24)};
  fwrite(b, 1, 4, out);
}

/* The words a buffer of the case needs: none past the empty and the
 * refused sizes, whose calls touch nothing. */
static size_t words_for(int32_t w, int32_t h) {
  const long long n = (long long)w * h;
  return w > 0 && h > 0 && n <= MAX_WORDS ? (size_t)n : 1;
}

static int calls(const char* cases, const char* path) {
  FILE* in = fopen(cases, "r");
  FILE* out = fopen(path, "wb");
  if (!in || !out) {
    perror("native_calls");
    return 1;
  }
  char line[4096];
  uint32_t number_of_case = 0;
  while (fgets(line, sizeof line, in)) {
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    char* tokens[MAX_PARAMS + 4];
    int n = 0;
    for (char* t = strtok(line, " \t\r\n"); t && n < MAX_PARAMS + 4; t = strtok(NULL, " \t\r\n"))
      tokens[n++] = t;
    if (n == 0) continue;
    if (n < 3) {
      fprintf(stderr, "native_calls: a case needs FILTER W H\n");
      return 2;
    }
    ++number_of_case;
    const int f = filter_of(tokens[0]);
    const int32_t w = kessrond_truncate(number(tokens[1])),
                  h = kessrond_truncate(number(tokens[2]));
    double params[MAX_PARAMS];
    const int count = n - 3;
    for (int i = 0; i < count; ++i) params[i] = number(tokens[3 + i]);
    const size_t words = words_for(w, h);
    uint32_t* src = malloc(words * 4);
    uint32_t* dst = malloc(words * 4);
    if (!src || !dst) return 1;
    uint32_t x = number_of_case;
    for (size_t i = 0; i < words; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      src[i] = x;
      dst[i] = 0xDEADBEEFu;
    }
    const kessrond_pixel* result = NULL;
    const kessrond_status status =
        kessrond_apply((kessrond_filter)f, src, 0, dst, 0, w, h, params, (size_t)count, &result);
    put_word(out, (uint32_t)status);
    put_word(out, result == src ? 0u : result == dst ? 1u : 2u);
    put_word(out, (uint32_t)words);
    for (size_t i = 0; i < words; ++i) put_word(out, dst[i]);
    free(src);
    free(dst);
  }
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}

static unsigned char* read_all(const char* path, size_t want) {
  FILE* f = fopen(path, "rb");
  unsigned char* data = malloc(want ? want : 1);
  if (!f || !data || fread(data, 1, want, f) != want) {
    fprintf(stderr, "native_calls: cannot read %zu bytes of %s\n", want, path);
    exit(1);
  }
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "calls") == 0) return calls(argv[2], argv[3]);
  if (argc >= 5 && (strcmp(argv[1], "map") == 0)) {
    const int f = filter_of(argv[2]);
    const int32_t w = atoi(argv[3]), h = atoi(argv[4]);
    for (int i = 5; i < argc; ++i)
      printf("%.17g\n", kessrond_map_unit_value((kessrond_filter)f, i - 5, number(argv[i]), w, h));
    return 0;
  }
  if (argc >= 7 && strcmp(argv[1], "apply") == 0) {
    const int f = filter_of(argv[2]);
    const int32_t w = atoi(argv[3]), h = atoi(argv[4]);
    const size_t bytes = (size_t)w * h * 4;
    unsigned char* src = read_all(argv[5], bytes);
    unsigned char* dst = malloc(bytes ? bytes : 1);
    double params[MAX_PARAMS];
    int count = 0;
    for (int i = 7; i < argc && count < MAX_PARAMS; ++i) params[count++] = number(argv[i]);
    const kessrond_pixel* result = NULL;
    const kessrond_status status =
        kessrond_apply((kessrond_filter)f, (const kessrond_pixel*)src, 0, (kessrond_pixel*)dst, 0,
                       w, h, params, (size_t)count, &result);
    if (status != KESSROND_OK) {
      fprintf(stderr, "native_calls: %s\n", kessrond_status_text(status));
      return 1;
    }
    FILE* out = fopen(argv[6], "wb");
    if (!out || fwrite(result, 1, bytes, out) != bytes || fclose(out) != 0) return 1;
    return 0;
  }
  if (argc >= 6 && strcmp(argv[1], "time") == 0) {
    const int f = filter_of(argv[2]);
    const int32_t w = atoi(argv[3]), h = atoi(argv[4]);
    const int runs = atoi(argv[5]);
    double params[MAX_PARAMS];
    int count = 0;
    for (int i = 6; i < argc && count < MAX_PARAMS; ++i) params[count++] = number(argv[i]);
    const size_t words = (size_t)w * h;
    uint32_t* src = malloc(words * 4);
    uint32_t* dst = malloc(words * 4);
    double* ms = malloc(sizeof(double) * (runs > 0 ? runs : 1));
    if (!src || !dst || !ms || runs < 1) return 1;
    uint32_t x = 1;
    for (size_t i = 0; i < words; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      src[i] = x | 0xFF000000u;
    }
    kessrond_set_threads(1);
    const char* level = getenv("KESSROND_BENCH_LEVEL");
    if (level && *level && !web_set_kernel_level(level)) {
      fprintf(stderr, "native_calls: no kernel level '%s' here\n", level);
      return 2;
    }
    for (int r = 0; r < runs; ++r) {
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      kessrond_apply((kessrond_filter)f, src, 0, dst, 0, w, h, params, (size_t)count, NULL);
      clock_gettime(CLOCK_MONOTONIC, &b);
      ms[r] = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    }
    for (int i = 1; i < runs; ++i)
      for (int j = i; j > 0 && ms[j - 1] > ms[j]; --j) {
        const double t = ms[j];
        ms[j] = ms[j - 1];
        ms[j - 1] = t;
      }
    printf("%.3f %s\n", ms[runs / 2], kessrond_kernel_level());
    return 0;
  }
  fprintf(
      stderr,
      "usage: native_calls calls CASES OUT | apply FILTER W H IN OUT v... | map FILTER W H u... | time FILTER W H RUNS v...\n");
  return 2;
}
