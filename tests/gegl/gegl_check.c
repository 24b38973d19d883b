/* The GEGL tests' helper, over the public C face and GEGL itself:
 *
 *   gegl_check make FILE.png W H [opaque|flat]
 *       writes a W x H test picture: noisy colours, and alpha from 0 to 255
 *       (whole rows and columns transparent, others half or fully opaque);
 *       opaque: every alpha 255; flat: one opaque colour
 *   gegl_check compare IN.png OUT.png FILTER [--crop X Y W H] [--keep-opaque] [name=value ...]
 *       runs FILTER on IN.png through kessrond_apply (with KESSROND_KEEP_OPAQUE),
 *       parameters by their Lua names (the others at their defaults for IN's
 *       size), and checks that OUT.png (or its crop of the whole result) holds
 *       the same words
 *   gegl_check process IN.png OPERATION [property=value ...]
 *       runs the operation on IN.png in a graph of its own, then frees
 *       everything: prints how often the operation reported progress and
 *       whether the fractions rose from 0 to 1 (and GEGL's own note at exit
 *       if a buffer was left)
 *   gegl_check list
 *       every kessrond: operation GEGL knows with its properties: type,
 *       default, value and slider ranges and the keys GIMP reads
 *
 * Pictures are read and written by GEGL as R'G'B'A u8, the filters' words.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gegl.h>
#include <gegl-paramspecs.h>

#include <kessrond/kessrond.h>

/* Four bytes a pixel, in memory order red, green, blue, alpha, with colour not premultiplied. Read
   as a little-endian 32-bit word, that puts alpha in the top byte and red in the lowest, the
   layout make builds with its shifts. */
static const Babl* words_format(void) { return babl_format("R'G'B'A u8"); }

/* Returns the picture as tightly packed rows that the caller must g_free, and its extent in *rect.
   NULL is the only failure signal: it covers both a missing buffer and an empty extent. */
static kessrond_pixel* load(const char* path, GeglRectangle* rect) {
  GeglBuffer* buffer = NULL;
  GeglNode* graph = gegl_node_new();
  GeglNode* node = gegl_node_new_child(graph, "operation", "gegl:load", "path", path, NULL);
  GeglNode* sink =
      gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &buffer, NULL);
  gegl_node_link(node, sink);
  gegl_node_process(sink);
  /* The sink has handed over its own reference to the buffer, so the graph can go before the
     pixels are read. */
  g_object_unref(graph);
  kessrond_pixel* pixels = NULL;
  *rect = buffer ? *gegl_buffer_get_extent(buffer) : (GeglRectangle){0, 0, 0, 0};
  if (rect->width > 0 && rect->height > 0) {
    pixels = g_new(kessrond_pixel, (gsize)rect->width * rect->height);
    /* Scale 1.0 copies without resampling, and the automatic row stride leaves no gap between
       rows, so pixel (x, y) lands at y * width + x. */
    gegl_buffer_get(buffer, rect, 1.0, words_format(), pixels, GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
  }
  if (buffer) g_object_unref(buffer);
  if (!pixels) fprintf(stderr, "gegl_check: cannot read %s\n", path);
  return pixels;
}

/* Each step can be undone (a shifted xor or an odd multiplier), so different inputs give different
   words. The noise depends on the pixel index alone, which makes a picture of a given size
   repeatable. */
static uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

/* A NULL kind keeps the varied alpha. Any other kind makes the picture opaque, and only "flat"
   also replaces the colours. */
static int make(const char* path, int width, int height, const char* kind) {
  GeglRectangle rect = {0, 0, width, height};
  kessrond_pixel* pixels = g_new(kessrond_pixel, (gsize)width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t colour = mix((uint32_t)(y * width + x) * 2654435761U) & 0xffffffU;
      uint32_t alpha = 255;
      /* Rows 5, 18, 31 and columns 3, 20, 37 and so on are transparent and win over the 8 x 8
         blocks. A block whose diagonal number is 1 modulo 3 gets alpha 128 to 227: at (8, 0), 1 %
         3 == 1 gives 128 + 8 = 136. */
      if (y % 13 == 5 || x % 17 == 3)
        alpha = 0;
      else if ((x / 8 + y / 8) % 3 == 1)
        alpha = 128 + (uint32_t)(x + y) % 100;
      /* a smooth area too, where blurs keep gradients */
      if (x < width / 3 && y < height / 2)
        colour = (uint32_t)(x * 7) << 16 | (uint32_t)(y * 4) << 8 | 90;
      /* These two overrides come after the noise, the alpha pattern and the smooth area, since
         they have to replace all of them. */
      if (kind && strcmp(kind, "flat") == 0) colour = 0x0080ff;
      if (kind) alpha = 255;
      pixels[y * width + x] = alpha << 24 | colour;
    }
  GeglBuffer* buffer = gegl_buffer_new(&rect, words_format());
  gegl_buffer_set(buffer, &rect, 0, words_format(), pixels, GEGL_AUTO_ROWSTRIDE);
  GeglNode* graph = gegl_node_new();
  GeglNode* source =
      gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", buffer, NULL);
  GeglNode* save =
      gegl_node_new_child(graph, "operation", "gegl:png-save", "path", path, "bitdepth", 8, NULL);
  /* The buffer is filled before the graph runs, because processing the save node is what pulls the
     pixels through and writes the file. */
  gegl_node_link(source, save);
  gegl_node_process(save);
  g_object_unref(graph);
  g_object_unref(buffer);
  g_free(pixels);
  return 0;
}

/* Arguments start at IN.png, the command word being stripped by main. Returns 0 when the words
   match, 1 when the size or a pixel differs, and 2 when the comparison could not be made. */
static int compare(int argc, char** argv) {
  if (argc < 3) return 2;
  const int filter = kessrond_find_filter(argv[2]);
  const kessrond_filter_info* info = kessrond_filter_info_of((kessrond_filter)filter);
  if (!info) {
    fprintf(stderr, "gegl_check: no filter %s\n", argv[2]);
    return 2;
  }
  GeglRectangle in_rect, out_rect;
  kessrond_pixel* source = load(argv[0], &in_rect);
  kessrond_pixel* got = load(argv[1], &out_rect);
  if (!source || !got) return 2;
  const int32_t width = in_rect.width, height = in_rect.height;
  GeglRectangle crop = {0, 0, width, height};
  kessrond_call_options options = {sizeof(kessrond_call_options), 0, NULL, NULL};

  /* One entry per parameter is filled, so param_count must stay within 16. Defaults go in first,
     for IN's size, and each name=value then replaces just its own entry; a repeated name keeps the
     last value. */
  double params[16];
  for (int i = 0; i < info->param_count; ++i)
    params[i] = kessrond_default_value((kessrond_filter)filter, i, width, height);
  for (int a = 3; a < argc; ++a) {
    /* The crop affects only the comparison; the filter still runs on the whole of IN. With fewer
       than four words after it, --crop falls through to the name=value parsing and is reported as
       an unknown parameter. */
    if (strcmp(argv[a], "--crop") == 0 && a + 4 < argc) {
      crop.x = atoi(argv[a + 1]);
      crop.y = atoi(argv[a + 2]);
      crop.width = atoi(argv[a + 3]);
      crop.height = atoi(argv[a + 4]);
      a += 4;
      continue;
    }
    if (strcmp(argv[a], "--keep-opaque") == 0) {
      options.flags = KESSROND_KEEP_OPAQUE;
      continue;
    }
    /* Lengths are compared as well as characters, or "na=3" would match a parameter called "name".
       A word without '=' skips the loop and ends in the error below. */
    const char* eq = strchr(argv[a], '=');
    int found = -1;
    for (int i = 0; eq && i < info->param_count; ++i)
      if (strlen(info->params[i].name) == (size_t)(eq - argv[a]) &&
          strncmp(info->params[i].name, argv[a], (size_t)(eq - argv[a])) == 0)
        found = i;
    if (found < 0) {
      fprintf(stderr, "gegl_check: %s has no parameter %s\n", info->name, argv[a]);
      return 2;
    }
    /* Parses with a decimal point whatever the locale, so 0.5 is not cut to 0 where a comma is the
       separator. */
    params[found] = g_ascii_strtod(eq + 1, NULL);
  }

  /* The comparison reads through want, the pointer the call hands back, and not through
     destination, so both source and destination must stay allocated until the loop ends. */
  kessrond_pixel* destination = g_new0(kessrond_pixel, (gsize)width * height);
  const kessrond_pixel* want = NULL;
  const kessrond_status status =
      kessrond_apply_with((kessrond_filter)filter, source, 0, destination, 0, width, height, params,
                          (size_t)info->param_count, &want, &options);
  if (status != KESSROND_OK) {
    fprintf(stderr, "gegl_check: %s: %s\n", info->name, kessrond_status_text(status));
    return 2;
  }
  /* Sizes are settled first because the loop indexes got by the crop's width. */
  if (out_rect.width != crop.width || out_rect.height != crop.height) {
    fprintf(stderr, "gegl_check: %s is %dx%d, expected %dx%d\n", argv[1], out_rect.width,
            out_rect.height, crop.width, crop.height);
    return 1;
  }
  long differ = 0;
  for (int y = 0; y < crop.height; ++y)
    for (int x = 0; x < crop.width; ++x) {
      /* The result has rows of IN's width, OUT rows of the crop's width, so the crop must lie
         inside IN. With IN 100 wide and --crop 10 20 30 40, OUT's (1, 2) is got[61] and is held
         against want[22 * 100 + 11] = want[2211]. */
      const kessrond_pixel w = want[(crop.y + y) * width + crop.x + x];
      const kessrond_pixel g = got[y * crop.width + x];
      /* The increment runs only for a differing word: all are counted, and just the first is
         printed. */
      if (w != g && differ++ == 0)
        fprintf(stderr, "gegl_check: %s at (%d, %d): 0x%08x, the filter gives 0x%08x\n", argv[1],
                crop.x + x, crop.y + y, g, w);
    }
  if (differ) {
    fprintf(stderr, "gegl_check: %ld of %d words differ\n", differ, crop.width * crop.height);
    return 1;
  }
  g_free(destination);
  g_free(source);
  g_free(got);
  return 0;
}

typedef struct {
  int reports;
  double first, last;
  /* Cleared by a fraction below the one before it and never set again. Equal fractions pass: 0,
     0.5, 0.5, 1 counts as rising, 0, 0.6, 0.4, 1 does not. */
  gboolean rising;
} Progress;

/* GeglNode's "progress": the fraction only. */
static void on_progress(GeglNode* node, gdouble fraction, gpointer data) {
  (void)node;
  Progress* p = data;
  if (p->reports++ == 0)
    p->first = fraction;
  else if (fraction < p->last)
    p->rising = FALSE;
  p->last = fraction;
}

/* Relies on main for at least two arguments, the picture and the operation. Properties are set
   before the nodes are linked and run. */
static int process(int argc, char** argv) {
  GeglNode* graph = gegl_node_new();
  GeglNode* load = gegl_node_new_child(graph, "operation", "gegl:load", "path", argv[0], NULL);
  GeglNode* op = gegl_node_new_child(graph, "operation", argv[1], NULL);
  GeglBuffer* buffer = NULL;
  GeglNode* sink =
      gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &buffer, NULL);
  for (int a = 2; a < argc; ++a) {
    /* Splits at the first '=' only, so a value may contain more of them. Without one, kv[1] is
       NULL and the word is refused. */
    gchar** kv = g_strsplit(argv[a], "=", 2);
    GParamSpec* pspec = kv[1] ? gegl_node_find_property(op, kv[0]) : NULL;
    if (!pspec) {
      fprintf(stderr, "gegl_check: %s has no property %s\n", argv[1], argv[a]);
      return 2;
    }
    GValue text = G_VALUE_INIT, value = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    g_value_set_string(&text, kv[1]);
    g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pspec));
    /* GLib has no built-in transform from a string to a number or boolean, so these types are
       parsed by hand. Only the exact word "true" gives TRUE. */
    if (G_PARAM_SPEC_VALUE_TYPE(pspec) == G_TYPE_BOOLEAN)
      g_value_set_boolean(&value, strcmp(kv[1], "true") == 0);
    else if (G_PARAM_SPEC_VALUE_TYPE(pspec) == G_TYPE_DOUBLE)
      g_value_set_double(&value, g_ascii_strtod(kv[1], NULL));
    else if (G_PARAM_SPEC_VALUE_TYPE(pspec) == G_TYPE_INT)
      g_value_set_int(&value, atoi(kv[1]));
    else if (G_IS_PARAM_SPEC_ENUM(pspec)) {
      /* Tries the nick first, then reads the text as the enum's number; a word that is neither
         becomes 0. */
      const GEnumValue* e = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(pspec)->enum_class, kv[1]);
      g_value_set_enum(&value, e ? e->value : atoi(kv[1]));
    } else
      g_value_transform(&text, &value);
    gegl_node_set_property(op, kv[0], &value);
    g_value_unset(&text);
    g_value_unset(&value);
    g_strfreev(kv);
  }
  Progress progress = {0, 0, 0, TRUE};
  /* Connected to the operation itself, not the sink, and before processing so the first report is
     counted. The handler writes to this stack variable, which has to outlive the run. */
  g_signal_connect(op, "progress", G_CALLBACK(on_progress), &progress);
  gegl_node_link_many(load, op, sink, NULL);
  gegl_node_process(sink);
  /* Both references are dropped before returning, so that a buffer GEGL still finds at exit is one
     the operation left behind. */
  if (buffer) g_object_unref(buffer);
  g_object_unref(graph);
  printf("progress %d reports, from %g to %g, %s\n", progress.reports, progress.first,
         progress.last, progress.rising ? "rising" : "not rising");
  return 0;
}

/* Prints nothing for a key the property does not have. */
static void print_key(GParamSpec* pspec, const char* key) {
  const gchar* value = gegl_param_spec_get_property_key(pspec, key);
  if (value) printf(" %s=%s", key, value);
}

static int list(void) {
  guint n = 0;
  gchar** operations = gegl_list_operations(&n);
  for (guint o = 0; o < n; ++o) {
    if (!g_str_has_prefix(operations[o], "kessrond:")) continue;
    printf("%s \"%s\" %s\n", operations[o], gegl_operation_get_key(operations[o], "title"),
           gegl_operation_get_key(operations[o], "categories"));
    guint count = 0;
    GParamSpec** pspecs = gegl_operation_list_properties(operations[o], &count);
    for (guint p = 0; p < count; ++p) {
      GParamSpec* s = pspecs[p];
      printf("  %s \"%s\"", s->name, g_param_spec_get_nick(s));
      /* GEGL's spec extends GLib's, so one object is viewed as both: default and hard limits come
         from GLib's part, slider limits from GEGL's. */
      if (GEGL_IS_PARAM_SPEC_DOUBLE(s)) {
        const GParamSpecDouble* d = G_PARAM_SPEC_DOUBLE(s);
        const GeglParamSpecDouble* u = GEGL_PARAM_SPEC_DOUBLE(s);
        printf(" double default=%.15g range=%g..%g ui=%.15g..%.15g", d->default_value, d->minimum,
               d->maximum, u->ui_minimum, u->ui_maximum);
      } else if (GEGL_IS_PARAM_SPEC_INT(s)) {
        const GParamSpecInt* i = G_PARAM_SPEC_INT(s);
        const GeglParamSpecInt* u = GEGL_PARAM_SPEC_INT(s);
        printf(" int default=%d range=%d..%d ui=%d..%d", i->default_value, i->minimum, i->maximum,
               u->ui_minimum, u->ui_maximum);
      } else if (G_IS_PARAM_SPEC_ENUM(s)) {
        const GParamSpecEnum* e = G_PARAM_SPEC_ENUM(s);
        /* Nicks are printed because they are the spelling process accepts for an enum value. */
        printf(" enum default=%s values=",
               g_enum_get_value(e->enum_class, e->default_value)->value_nick);
        for (guint v = 0; v < e->enum_class->n_values; ++v)
          printf("%s%s", v ? "," : "", e->enum_class->values[v].value_nick);
      } else if (G_IS_PARAM_SPEC_BOOLEAN(s)) {
        printf(" boolean default=%s", G_PARAM_SPEC_BOOLEAN(s)->default_value ? "true" : "false");
      }
      print_key(s, "unit");
      print_key(s, "axis");
      print_key(s, "direction");
      printf("\n");
    }
    /* Frees the array only; the specs belong to the operation's class. */
    g_free(pspecs);
  }
  g_free(operations); /* the names are GEGL's */
  return 0;
}

int main(int argc, char** argv) {
  /* Runs before the argument count is tested, as GEGL may take its own options out of argv. */
  gegl_init(&argc, &argv);
  int status = 2;
  if ((argc == 5 || argc == 6) && strcmp(argv[1], "make") == 0)
    status = make(argv[2], atoi(argv[3]), atoi(argv[4]), argc == 6 ? argv[5] : NULL);
  else if (argc >= 4 && strcmp(argv[1], "process") == 0)
    status = process(argc - 2, argv + 2);
  else if (argc >= 5 && strcmp(argv[1], "compare") == 0)
    status = compare(argc - 2, argv + 2);
  else if (argc == 2 && strcmp(argv[1], "list") == 0)
    status = list();
  else
    fprintf(stderr, "usage: gegl_check make|compare|list ... (see the source)\n");
  /* Reached by every command, failed ones included, after its graphs are done; this is where GEGL
     can report buffers still alive. */
  gegl_exit();
  return status;
}
