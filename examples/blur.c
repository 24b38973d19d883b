/* A radial blur of a picture with libkessrond, reading and writing it with
 * libvips:
 *
 *   blur IN OUT [AMOUNT]      (AMOUNT in percent, 18 when not given)
 *
 * Build it against the installed library:
 *   cc blur.c $(pkg-config --cflags --libs kessrond vips) -o blur
 */
#include <stdio.h>
#include <stdlib.h>

#include <kessrond/kessrond.h>
#include <vips/vips.h>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s IN OUT [AMOUNT]\n", argv[0]);
    return 2;
  }
  const double amount = argc == 4 ? atof(argv[3]) : 18;

  /* Eight-bit sRGB with alpha: four bytes a pixel, red first and alpha last,
   * which is the word kessrond takes (alpha in the top byte). */
  VipsImage* in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  if (!in) vips_error_exit("cannot read %s", argv[1]);
  /* Float samples (a 32-bit TIFF) hold 0 to 1 in the picture's own encoding,
   * as image editors show them: scaled to 0-255, rounded and tagged so,
   * rather than converted from linear light (libvips' reading of RGB
   * floats, which comes out much brighter). */
  if (vips_band_format_isfloat(vips_image_get_format(in))) {
    VipsImage *scaled = NULL, *rounded = NULL, *tagged = NULL;
    const VipsInterpretation shown =
        vips_image_get_bands(in) >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
    if (vips_linear1(in, &scaled, 255.0, 0.0, NULL) ||
        vips_round(scaled, &rounded, VIPS_OPERATION_ROUND_RINT, NULL) ||
        vips_copy(rounded, &tagged, "interpretation", shown, NULL))
      vips_error_exit("cannot read %s", argv[1]);
    g_object_unref(scaled);
    g_object_unref(rounded);
    g_object_unref(in);
    in = tagged;
  }
  VipsImage *srgb = NULL, *rgba = NULL, *bytes = NULL;
  if (vips_colourspace(in, &srgb, VIPS_INTERPRETATION_sRGB, NULL) ||
      (vips_image_hasalpha(srgb) ? vips_copy(srgb, &rgba, NULL)
                                 : vips_addalpha(srgb, &rgba, NULL)) ||
      vips_cast_uchar(rgba, &bytes, NULL))
    vips_error_exit("cannot read %s", argv[1]);
  const int width = vips_image_get_width(bytes), height = vips_image_get_height(bytes);
  size_t size = 0;
  kessrond_pixel* pixels = vips_image_write_to_memory(bytes, &size);
  if (!pixels) vips_error_exit("cannot decode %s", argv[1]);

  /* In place, rows packed (stride 0), the centre in the middle. */
  const kessrond_status status = kessrond_rad_blur(pixels, width, height, 0, amount, 0, 0, 0);
  if (status != KESSROND_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], kessrond_status_text(status));
    return 1;
  }

  VipsImage* out = vips_image_new_from_memory(pixels, size, width, height, 4, VIPS_FORMAT_UCHAR);
  if (!out || vips_image_write_to_file(out, argv[2], NULL))
    vips_error_exit("cannot write %s", argv[2]);
  printf("%s: %d x %d, RadBlur amount %g (libkessrond %s, %s kernels)\n", argv[2], width, height,
         amount, kessrond_version(), kessrond_kernel_level());
  g_object_unref(out);
  g_free(pixels);
  g_object_unref(bytes);
  g_object_unref(rgba);
  g_object_unref(srgb);
  g_object_unref(in);
  vips_shutdown();
  return 0;
}
