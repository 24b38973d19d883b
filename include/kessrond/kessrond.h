/* libkessrond: seven image filters over caller-owned 32-bit pixels.
 *
 * A pixel is one 32-bit word: alpha in bits 24-31 and three colour channels
 * in bits 16-23, 8-15 and 0-7, not premultiplied; in memory the bytes lie
 * little-endian, so alpha is the last byte (RGBA8888 or BGRA8888 bytes both
 * work: the three colour channels are treated alike). An image is `height`
 * rows of `width` pixels from the top; consecutive rows start `stride`
 * pixels apart (0 means `width`, rows packed with no gap).
 *
 * Every result is a pure function of the call's arguments, bit for bit,
 * whatever the number of threads or the processor's kernel level, and the
 * same words as the Lua module gives for the same arguments. Any number of
 * host threads may call at once; each call spreads its work over the
 * library's own worker threads and returns when it is done.
 *
 * No call ever aborts, ends or hangs its process, and none reads or writes
 * outside the W x H pixels (and the padding it never touches) of the images
 * it is given, for any parameter values: NaN, infinities and huge values
 * are read exactly as the Lua module reads them.
 */
#ifndef KESSROND_KESSROND_H
#define KESSROND_KESSROND_H

#include <stddef.h>
#include <stdint.h>

#if defined(KESSROND_STATIC)
#define KESSROND_API
#elif defined(_WIN32)
#if defined(KESSROND_BUILDING)
#define KESSROND_API __declspec(dllexport)
#else
#define KESSROND_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KESSROND_API __attribute__((visibility("default")))
#else
#define KESSROND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KESSROND_VERSION_MAJOR 0
#define KESSROND_VERSION_MINOR 3
#define KESSROND_VERSION_PATCH 0
/* 1 when these headers are of version major.minor or later:
 * #if KESSROND_VERSION_AT_LEAST(0, 3) ... #endif */
#define KESSROND_VERSION_AT_LEAST(major, minor) \
  (KESSROND_VERSION_MAJOR > (major) ||          \
   (KESSROND_VERSION_MAJOR == (major) && KESSROND_VERSION_MINOR >= (minor)))

typedef uint32_t kessrond_pixel;

/* What a call gave. Only KESSROND_OK wrote anything. */
typedef enum kessrond_status {
  KESSROND_OK = 0,           /* done: the result is in the output (or the call was an early out) */
  KESSROND_ERROR_SIZE = 1,   /* an image the filter cannot take: W*H*4 of 2^31 or more, both sizes
                                negative, or a stride below the width; nothing touched */
  KESSROND_ERROR_MEMORY = 2, /* working memory not obtained; nothing touched */
  KESSROND_ERROR_ARGUMENT = 3, /* a null image for a non-empty size, an unknown filter, a null
                                 parameter array with parameters asked for; nothing touched */
  KESSROND_CANCELLED = 4 /* the progress callback asked the call to stop (kessrond_apply_with) */
} kessrond_status;

/* The seven filters, in the Lua module's registration order. */
typedef enum kessrond_filter {
  KESSROND_ROT_BLUR_L = 0,
  KESSROND_ROT_BLUR_S = 1,
  KESSROND_ROT_HARD_BLUR = 2,
  KESSROND_WHIRLPOOL = 3,
  KESSROND_RAD_BLUR = 4,
  KESSROND_RAD_HARD_BLUR = 5,
  KESSROND_DIR_HARD_BLUR = 6,
  KESSROND_FILTER_COUNT = 7
} kessrond_filter;

/* ---- The filters by name ------------------------------------------------
 *
 * In-place filters (RotBlur_L, RotBlur_S, RadBlur) blur `buffer` in place.
 * Two-buffer filters read `source` and write every pixel of `destination`
 * (a source that shares memory with the destination is read from a copy
 * of it taken first); when the amount argument is 0 they copy the
 * source into the destination, so the destination always holds the result.
 * Integer parameters are int32_t, as the Lua module truncates them. A width
 * or height of 0 or below (only one of them) is an empty image: KESSROND_OK,
 * nothing written. Parameters mean what docs/filters.md says.
 */
KESSROND_API kessrond_status kessrond_rot_blur_l(kessrond_pixel* buffer, int32_t width,
                                                 int32_t height, ptrdiff_t stride, double angle,
                                                 double offset_x, double offset_y, double bias,
                                                 double step_exponent);
KESSROND_API kessrond_status kessrond_rot_blur_s(kessrond_pixel* buffer, int32_t width,
                                                 int32_t height, ptrdiff_t stride, double angle,
                                                 double offset_x, double offset_y, double bias,
                                                 double step_exponent);
KESSROND_API kessrond_status kessrond_rad_blur(kessrond_pixel* buffer, int32_t width,
                                               int32_t height, ptrdiff_t stride, double amount,
                                               double offset_x, double offset_y, double zoom_bias);
KESSROND_API kessrond_status kessrond_rot_hard_blur(
    const kessrond_pixel* source, ptrdiff_t source_stride, kessrond_pixel* destination,
    ptrdiff_t destination_stride, int32_t width, int32_t height, double angle, double radius,
    double offset_x, double offset_y, int32_t count, double uniformity, double curve,
    double balance, int32_t seed);
KESSROND_API kessrond_status kessrond_whirlpool(const kessrond_pixel* source,
                                                ptrdiff_t source_stride,
                                                kessrond_pixel* destination,
                                                ptrdiff_t destination_stride, int32_t width,
                                                int32_t height, double angle, double radius,
                                                int32_t offset_x, int32_t offset_y, int32_t mode);
KESSROND_API kessrond_status kessrond_rad_hard_blur(
    const kessrond_pixel* source, ptrdiff_t source_stride, kessrond_pixel* destination,
    ptrdiff_t destination_stride, int32_t width, int32_t height, double strength, double offset_x,
    double offset_y, int32_t count, double uniformity, double curve, double balance, int32_t seed);
KESSROND_API kessrond_status
kessrond_dir_hard_blur(const kessrond_pixel* source, ptrdiff_t source_stride,
                       kessrond_pixel* destination, ptrdiff_t destination_stride, int32_t width,
                       int32_t height, double strength, int32_t segment_width, double direction,
                       double uniformity, double curve, double balance, int32_t seed);

/* ---- Any filter by its number ------------------------------------------
 *
 * `params` holds the filter's parameters after the image size, in the
 * order of its table row, as doubles: an integer parameter is truncated
 * toward zero as the Lua module truncates it (NaN and values beyond 32 bits
 * become -2147483648). Parameters past `param_count` are 0, as missing Lua
 * arguments are.
 *
 * In-place filters: `destination` is blurred in place; a `source` that is
 * not null and not `destination` is first copied into it (so a host with an
 * input and an output frame passes both).
 *
 * Two-buffer filters: `source` is read and `destination` written. With a
 * null `result`, an early out (amount 0) copies the source into the
 * destination. With a `result`, *result is set to the image that holds the
 * result, as the Lua module answers: the source on an early out (the
 * destination then untouched), the destination otherwise; in-place filters
 * set it to `destination`. On an error *result is the source (in place: the
 * destination), which is untouched.
 */
KESSROND_API kessrond_status kessrond_apply(kessrond_filter filter, const kessrond_pixel* source,
                                            ptrdiff_t source_stride, kessrond_pixel* destination,
                                            ptrdiff_t destination_stride, int32_t width,
                                            int32_t height, const double* params,
                                            size_t param_count, const kessrond_pixel** result);

/* ---- A call with options ----------------------------------------------
 *
 * kessrond_apply with a progress callback, a way to stop a long call, and
 * flags; every word of a finished call is the same as kessrond_apply's.
 * A null `options` is kessrond_apply itself.
 */

/* Called on the calling thread only, at most about every 50 ms while a
 * call runs, with the fraction of its work done (0 to 1). A non-zero
 * answer stops the call at its next chunk of work: it returns
 * KESSROND_CANCELLED with nothing written (the output, and an in-place
 * filter's buffer, as they were: such a call works on copies). */
typedef int (*kessrond_progress_fn)(void* user_data, double fraction);

/* An input whose every pixel has alpha 255 gives an output whose every
 * pixel has alpha 255 (the multi-pass blurs otherwise lose a unit or a few
 * of alpha to truncation in places); other inputs are left as the filter
 * computes them. */
#define KESSROND_KEEP_OPAQUE 1u

typedef struct kessrond_call_options {
  size_t size;                   /* sizeof(kessrond_call_options): later fields are read
                                    only when this covers them */
  unsigned flags;                /* KESSROND_KEEP_OPAQUE, or 0 */
  kessrond_progress_fn progress; /* NULL: none */
  void* user_data;               /* handed to `progress` */
} kessrond_call_options;

KESSROND_API kessrond_status
kessrond_apply_with(kessrond_filter filter, const kessrond_pixel* source, ptrdiff_t source_stride,
                    kessrond_pixel* destination, ptrdiff_t destination_stride, int32_t width,
                    int32_t height, const double* params, size_t param_count,
                    const kessrond_pixel** result, const kessrond_call_options* options);

/* ---- The filters' table -------------------------------------------------*/

typedef enum kessrond_kind {
  KESSROND_KIND_NUMBER = 0,  /* a double used as it is */
  KESSROND_KIND_INTEGER = 1, /* truncated toward zero to 32 bits */
  KESSROND_KIND_CHOICE = 2   /* an integer with named values (Whirlpool's mode) */
} kessrond_kind;

/* How a host's value v in 0..1 maps onto a parameter (plug-ins whose
 * hosts limit parameters to 0..1): low + v * (high - low), times the
 * frame's width, height or shorter side where `scale` says so; integers and
 * choices are then rounded to the nearest whole number. */
typedef enum kessrond_scale {
  KESSROND_SCALE_ABSOLUTE = 0,
  KESSROND_SCALE_WIDTH = 1,
  KESSROND_SCALE_HEIGHT = 2,
  KESSROND_SCALE_SHORTER_SIDE = 3
} kessrond_scale;

typedef struct kessrond_param_info {
  const char* name;        /* as in the Lua face: "angle", "offsetX", "zoomBias" */
  const char* label;       /* for a dialog: "Angle", "Centre offset x" */
  const char* description; /* one sentence: what it does, units, the useful values */
  kessrond_kind kind;
  int is_amount;                 /* 1 for the parameter whose 0 is an early out */
  double default_value;          /* the default; see default_scale */
  kessrond_scale default_scale;  /* ABSOLUTE: default_value as it is; otherwise
                                    default_value times the size, truncated to a whole
                                    number of pixels, at least 1 */
  const char* default_text;      /* NULL, or how a default that follows the size is said:
                                    "half the shorter side" */
  double useful_min, useful_max; /* the useful range (docs/filters.md); where map_scale
                                    is not ABSOLUTE (the offsets), in units of that size */
  double map_low, map_high;      /* the 0..1 mapping, see kessrond_scale */
  kessrond_scale map_scale;
  const char* const* choices; /* KIND_CHOICE: names of the values 0, 1, ..., NULL-ended */
} kessrond_param_info;

typedef struct kessrond_filter_info {
  const char* name;    /* "RotBlur_S", as in the Lua face */
  const char* id;      /* "rot_blur_s": for Python, plug-in and file names */
  const char* summary; /* one line */
  int in_place;        /* 1: one buffer filtered in place; 0: source and destination */
  int param_count;     /* parameters after the image size */
  const kessrond_param_info* params;
} kessrond_filter_info;

/* The filter's row; NULL for a number out of range. */
KESSROND_API const kessrond_filter_info* kessrond_filter_info_of(kessrond_filter filter);
/* The filter of that Lua name or id, ignoring case; -1 when there is none. */
KESSROND_API int kessrond_find_filter(const char* name);
/* A parameter's default for a width x height image (applies default_scale). */
KESSROND_API double kessrond_default_value(kessrond_filter filter, int param, int32_t width,
                                           int32_t height);
/* The value in the filter's own units of a host's value v in 0..1 for a
 * width x height frame; v outside 0..1 is clamped to it, NaN reads as the
 * parameter's mapped default. */
KESSROND_API double kessrond_map_unit_value(kessrond_filter filter, int param, double v,
                                            int32_t width, int32_t height);
/* The size a scale stands for on a width x height frame: the width, the
 * height or the shorter side; 1 for KESSROND_SCALE_ABSOLUTE. */
KESSROND_API double kessrond_scale_size(kessrond_scale scale, int32_t width, int32_t height);
/* The conversion every whole-number argument goes through: toward zero,
 * and -2147483648 for NaN, infinities and values beyond 32 bits. */
KESSROND_API int32_t kessrond_truncate(double v);

/* ---- Questions about a call ---------------------------------------------*/

/* 1 when a call with these parameters on a width x height image is known to
 * leave the image as it is (an early out, or a multi-pass blur that finds no
 * usable sample count); 0 otherwise. Parameters as in kessrond_apply. */
KESSROND_API int kessrond_leaves_unchanged(kessrond_filter filter, int32_t width, int32_t height,
                                           const double* params, size_t param_count);
/* The number of passes a multi-pass blur makes with these parameters; 0 for
 * the single-pass filters and for an early out. */
KESSROND_API int kessrond_pass_count(kessrond_filter filter, int32_t width, int32_t height,
                                     const double* params, size_t param_count);

/* ---- The library --------------------------------------------------------*/

/* "0.3.0" */
KESSROND_API const char* kessrond_version(void);
/* The kernel level in use: "reference", "portable", "sse2", "avx2" or "avx512". */
KESSROND_API const char* kessrond_kernel_level(void);
/* One line for a status: "done", "image too large", ... */
KESSROND_API const char* kessrond_status_text(kessrond_status status);
/* The most threads a call uses, this one included: n of 1 or more caps it,
 * 0 (or below) goes back to the default (the CPUs the process may use, capped by
 * OMP_NUM_THREADS when that is set). Returns the cap in force before. */
KESSROND_API int kessrond_set_threads(int n);

#ifdef __cplusplus
}
#endif

#endif /* KESSROND_KESSROND_H */
