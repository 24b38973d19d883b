/* The seven filters as GEGL operations, kessrond:rot-blur-l and so on, in
 * one plug-in module over the public C face.
 *
 * Every operation is built from the filters' table: one GType per filter,
 * sharing one class and one instance layout, its properties made from the
 * filter's parameter rows when its class is first used. Properties say what
 * GIMP needs to build a dialog: labels, descriptions, slider ranges (the
 * useful ranges), degrees for angles, and the centre as a position relative
 * to the image with the keys that let GIMP pick it on the canvas.
 *
 * A spin blur about a far centre reads pixels anywhere in the image, so an
 * operation needs the whole input for any part of its output, and any
 * change of the input changes the whole output. It computes the whole
 * image in one process call, which GEGL makes on one thread (the filters
 * spread the work over their own threads) and caches.
 *
 * Pixels are asked for as 8-bit non-linear RGBA, alpha last: in memory the
 * filters' own words, so the results are exactly theirs.
 *
 * Besides the filter's parameters, every operation has "keep-opaque" (off
 * by default, so the results stay the filters' words): an input whose every
 * pixel is opaque then gives an opaque output. The operation reports its
 * progress to GEGL while the filter runs.
 */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <gegl.h>
#include <gegl-plugin.h>

#include <kessrond/kessrond.h>

/* The most parameters a filter has after the image size. */
#define KESSROND_GEGL_MAX_PARAMS 16

/* How a property's value becomes the filter's parameter. */
typedef enum {
  MAP_AS_IS,    /* the same number */
  MAP_CENTRE,   /* a position relative to the image: offset = (v - 0.5) * size */
  MAP_FRACTION, /* a fraction of the image's width, height or shorter side */
  MAP_DEGREES   /* degrees for a parameter in radians */
} Mapping;

typedef struct {
  Mapping mapping;
  kessrond_scale scale; /* MAP_CENTRE and MAP_FRACTION: the size it is measured against */
  kessrond_kind kind;
  double default_value; /* MAP_FRACTION: the property's default */
} PropertyMap;

typedef struct {
  GeglOperationFilterClass parent_class;
  kessrond_filter filter;
  int param_count;
  PropertyMap map[KESSROND_GEGL_MAX_PARAMS];
} KessrondOpClass;

typedef struct {
  GeglOperationFilter parent_instance;
  /* The properties' values, one for each parameter (property id - 1). */
  double value[KESSROND_GEGL_MAX_PARAMS];
  gboolean keep_opaque; /* the property after the parameters */
} KessrondOp;

/* Class data: the filter's number, pointed to by every registration. */
static const kessrond_filter filter_numbers[KESSROND_FILTER_COUNT] = {
    KESSROND_ROT_BLUR_L, KESSROND_ROT_BLUR_S,    KESSROND_ROT_HARD_BLUR, KESSROND_WHIRLPOOL,
    KESSROND_RAD_BLUR,   KESSROND_RAD_HARD_BLUR, KESSROND_DIR_HARD_BLUR};

/* The enum type of each choice parameter, registered with the module. */
static GType choice_types[KESSROND_FILTER_COUNT][KESSROND_GEGL_MAX_PARAMS];

static const double kPi = 3.141592653589793;

/* ---- Names ------------------------------------------------------------- */

/* "rot_blur_l" -> "rot-blur-l" */
static gchar* kebab_from_id(const char* id) {
  gchar* name = g_strdup(id);
  for (gchar* c = name; *c; ++c)
    if (*c == '_') *c = '-';
  return name;
}

/* "stepExponent" -> "step-exponent" */
static gchar* kebab_from_camel(const char* camel) {
  GString* name = g_string_new(NULL);
  for (const char* c = camel; *c; ++c) {
    if (g_ascii_isupper(*c)) {
      if (name->len) g_string_append_c(name, '-');
      g_string_append_c(name, g_ascii_tolower(*c));
    } else {
      g_string_append_c(name, *c);
    }
  }
  return g_string_free(name, FALSE);
}

/* "rot_blur_s", "mode" -> "KessrondRotBlurSMode" */
static gchar* camel_type_name(const char* prefix, const char* id, const char* suffix) {
  GString* name = g_string_new(prefix);
  gboolean upper = TRUE;
  for (const char* c = id; *c; ++c) {
    if (*c == '_') {
      upper = TRUE;
      continue;
    }
    g_string_append_c(name, upper ? g_ascii_toupper(*c) : *c);
    upper = FALSE;
  }
  if (suffix && *suffix) {
    g_string_append_c(name, g_ascii_toupper(suffix[0]));
    g_string_append(name, suffix + 1);
  }
  return g_string_free(name, FALSE);
}

/* ---- From properties to parameters ------------------------------------- */

/* Nearest whole number, kept inside the 32-bit range. */
static double whole(double v) {
  v = floor(v + 0.5);
  if (!(v >= -2147483648.0)) return -2147483648.0;
  if (v > 2147483647.0) return 2147483647.0;
  return v;
}

static double degrees_to_radians(double degrees) { return (degrees * kPi) / 180; }

static double parameter_value(kessrond_filter filter, int index, const PropertyMap* map, double v,
                              int32_t width, int32_t height) {
  double p = v;
  switch (map->mapping) {
    case MAP_CENTRE:
      p = (v - 0.5) * kessrond_scale_size(map->scale, width, height);
      break;
    case MAP_FRACTION:
      /* The default is the filter's own, in whole pixels (half the shorter
       * side of a 61-pixel one is 30); other values are that many sizes. */
      p = v == map->default_value ? kessrond_default_value(filter, index, width, height)
                                  : v * kessrond_scale_size(map->scale, width, height);
      break;
    case MAP_DEGREES:
      p = degrees_to_radians(v);
      break;
    case MAP_AS_IS:
      break;
  }
  /* A whole-pixel offset is the nearest one, not the truncated one, so a
   * centre picked on the canvas lands where it was picked. */
  if (map->mapping != MAP_AS_IS && map->kind != KESSROND_KIND_NUMBER) p = whole(p);
  return p;
}

/* The degrees whose conversion gives the table's default in radians
 * exactly, so the operation's default is the filter's default. */
static double degrees_for(double radians) {
  double d = radians * 180 / kPi;
  double best = d;
  double probe = d;
  for (int i = 0; i < 8; ++i, probe = nextafter(probe, INFINITY))
    if (degrees_to_radians(probe) == radians) return probe;
  probe = d;
  for (int i = 0; i < 8; ++i, probe = nextafter(probe, -INFINITY))
    if (degrees_to_radians(probe) == radians) return probe;
  return best;
}

/* ---- Properties -------------------------------------------------------- */

static const GParamFlags kFlags =
    (GParamFlags)(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);

/* The centre: where it lies on the image, 0 to 1 across, as GIMP's
 * coordinate picker sets it. */
static GParamSpec* centre_pspec(const kessrond_param_info* p, kessrond_scale axis) {
  const gboolean x = axis == KESSROND_SCALE_WIDTH;
  const gboolean whole_pixels = p->kind != KESSROND_KIND_NUMBER;
  gchar* blurb = g_strdup_printf(
      "%s position of the centre as a fraction of the image's %s: 0 the %s edge, 1 the %s edge, "
      "0.5 the middle (the default). It may lie outside the image.%s",
      x ? "Horizontal" : "Vertical", x ? "width" : "height", x ? "left" : "top",
      x ? "right" : "bottom", whole_pixels ? " Rounded to the nearest whole pixel." : "");
  GParamSpec* pspec = gegl_param_spec_double(
      x ? "center-x" : "center-y", x ? "Centre x" : "Centre y", blurb, -G_MAXDOUBLE, G_MAXDOUBLE,
      0.5 + p->default_value, 0.0, 1.0, 1.0, kFlags);
  g_free(blurb);
  gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(pspec), 3);
  gegl_param_spec_set_property_key(pspec, "unit", "relative-coordinate");
  gegl_param_spec_set_property_key(pspec, "axis", x ? "x" : "y");
  return pspec;
}

static const char* size_words(kessrond_scale scale) {
  switch (scale) {
    case KESSROND_SCALE_WIDTH:
      return "width";
    case KESSROND_SCALE_HEIGHT:
      return "height";
    default:
      return "shorter side";
  }
}

/* A length whose default follows the image (a radius): a fraction of that
 * size, so the effect keeps its shape whatever the picture's size. */
static GParamSpec* fraction_pspec(const kessrond_param_info* p, const gchar* name) {
  gchar* blurb = g_strdup_printf(
      "A fraction of the image's %s: %g, the default, is %s in whole pixels. In pixels: %s",
      size_words(p->default_scale), p->default_value,
      p->default_text ? p->default_text : "the filter's default", p->description);
  GParamSpec* pspec =
      gegl_param_spec_double(name, p->label, blurb, -G_MAXDOUBLE, G_MAXDOUBLE, p->default_value,
                             p->map_low, p->map_high, 1.0, kFlags);
  g_free(blurb);
  gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(pspec), 3);
  return pspec;
}

/* An angle the filter reads in radians, given in degrees clockwise on the
 * screen (x right, y down). */
static GParamSpec* degrees_pspec(const kessrond_param_info* p, const gchar* name) {
  const double low = p->useful_min * 180 / kPi, high = p->useful_max * 180 / kPi;
  gchar* blurb = g_strdup_printf(
      "In degrees, clockwise on the screen: 0 points right, 90 down (useful %g to %g). The "
      "filter reads it in radians: %s",
      low, high, p->description);
  GParamSpec* pspec = gegl_param_spec_double(name, p->label, blurb, -G_MAXDOUBLE, G_MAXDOUBLE,
                                             degrees_for(p->default_value), low, high, 1.0, kFlags);
  g_free(blurb);
  gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(pspec), 2);
  gegl_param_spec_set_property_key(pspec, "unit", "degree");
  gegl_param_spec_set_property_key(pspec, "direction", "cw");
  return pspec;
}

/* Every other parameter as the filter reads it: the slider over the useful
 * range, any value accepted (the filters take every value safely, and many
 * outside the useful range have a documented effect). */
static GParamSpec* plain_pspec(kessrond_filter filter, int index, const kessrond_param_info* p,
                               const gchar* name) {
  GParamSpec* pspec;
  switch (p->kind) {
    case KESSROND_KIND_CHOICE:
      pspec = gegl_param_spec_enum(name, p->label, p->description, choice_types[filter][index],
                                   (gint)p->default_value, kFlags);
      break;
    case KESSROND_KIND_INTEGER:
      pspec = gegl_param_spec_int(name, p->label, p->description, G_MININT32, G_MAXINT32,
                                  (gint)p->default_value, (gint)p->useful_min, (gint)p->useful_max,
                                  1.0, kFlags);
      break;
    default:
      pspec = gegl_param_spec_double(name, p->label, p->description, -G_MAXDOUBLE, G_MAXDOUBLE,
                                     p->default_value, p->useful_min, p->useful_max, 1.0, kFlags);
      break;
  }
  /* Angles are in degrees; the names say which parameters are angles. */
  if (strcmp(p->name, "angle") == 0) gegl_param_spec_set_property_key(pspec, "unit", "degree");
  return pspec;
}

static void kessrond_op_set_property(GObject* object, guint id, const GValue* value,
                                     GParamSpec* pspec) {
  KessrondOp* self = (KessrondOp*)object;
  const KessrondOpClass* klass = (const KessrondOpClass*)G_OBJECT_GET_CLASS(object);
  if (id == (guint)klass->param_count + 1) {
    self->keep_opaque = g_value_get_boolean(value);
    return;
  }
  if (id < 1 || id > (guint)klass->param_count) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  switch (G_PARAM_SPEC_VALUE_TYPE(pspec)) {
    case G_TYPE_DOUBLE:
      self->value[id - 1] = g_value_get_double(value);
      break;
    case G_TYPE_INT:
      self->value[id - 1] = g_value_get_int(value);
      break;
    default: /* a choice */
      self->value[id - 1] = g_value_get_enum(value);
      break;
  }
}

static void kessrond_op_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  const KessrondOp* self = (const KessrondOp*)object;
  const KessrondOpClass* klass = (const KessrondOpClass*)G_OBJECT_GET_CLASS(object);
  if (id == (guint)klass->param_count + 1) {
    g_value_set_boolean(value, self->keep_opaque);
    return;
  }
  if (id < 1 || id > (guint)klass->param_count) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  switch (G_PARAM_SPEC_VALUE_TYPE(pspec)) {
    case G_TYPE_DOUBLE:
      g_value_set_double(value, self->value[id - 1]);
      break;
    case G_TYPE_INT:
      g_value_set_int(value, (gint)self->value[id - 1]);
      break;
    default:
      g_value_set_enum(value, (gint)self->value[id - 1]);
      break;
  }
}

/* ---- Regions: the whole input for anything ----------------------------- */

static GeglRectangle whole_input(GeglOperation* operation, const GeglRectangle* roi) {
  const GeglRectangle* in = gegl_operation_source_get_bounding_box(operation, "input");
  if (!in || gegl_rectangle_is_infinite_plane(in)) return *roi;
  return *in;
}

static GeglRectangle get_required_for_output(GeglOperation* operation, const gchar* input_pad,
                                             const GeglRectangle* roi) {
  (void)input_pad;
  return whole_input(operation, roi);
}

static GeglRectangle get_invalidated_by_change(GeglOperation* operation, const gchar* input_pad,
                                               const GeglRectangle* roi) {
  (void)input_pad;
  return whole_input(operation, roi);
}

static GeglRectangle get_cached_region(GeglOperation* operation, const GeglRectangle* roi) {
  return whole_input(operation, roi);
}

/* ---- Processing -------------------------------------------------------- */

static void prepare(GeglOperation* operation) {
  const Babl* space = gegl_operation_get_source_space(operation, "input");
  const Babl* format = babl_format_with_space("R'G'B'A u8", space);
  gegl_operation_set_format(operation, "input", format);
  gegl_operation_set_format(operation, "output", format);
}

/* The input as it is, when the filter cannot run: an image too large for
 * it, no memory. GEGL gets a picture either way and the user a warning. */
static gboolean pass_through(GeglBuffer* input, GeglBuffer* output, const GeglRectangle* rect,
                             const char* filter_name, const char* why) {
  g_warning("kessrond: %s left the image as it is: %s", filter_name, why);
  gegl_buffer_copy(input, rect, GEGL_ABYSS_NONE, output, rect);
  return TRUE;
}

/* The filter's progress, handed on to GEGL (GIMP shows it); the call runs
 * to its end. */
static int report_progress(void* data, double fraction) {
  gegl_operation_progress((GeglOperation*)data, fraction, "");
  return 0;
}

static gboolean process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output,
                        const GeglRectangle* rect, gint level) {
  (void)level; /* sizes in pixels mean pixels of the whole image: always level 0 */
  const KessrondOp* self = (const KessrondOp*)operation;
  const KessrondOpClass* klass = (const KessrondOpClass*)G_OBJECT_GET_CLASS(operation);
  const kessrond_filter_info* info = kessrond_filter_info_of(klass->filter);
  const Babl* format = gegl_operation_get_format(operation, "output");
  const int32_t width = rect->width, height = rect->height;
  if (width <= 0 || height <= 0) return TRUE;

  /* The filters take images of fewer than 2^31 bytes. */
  const guint64 count = (guint64)width * (guint64)height;
  if (count >= (G_GUINT64_CONSTANT(1) << 29))
    return pass_through(input, output, rect, info->name, "the image is too large for it");

  const gboolean in_place = info->in_place != 0;
  kessrond_pixel* source = g_try_malloc(count * sizeof(kessrond_pixel));
  kessrond_pixel* destination = in_place ? source : g_try_malloc(count * sizeof(kessrond_pixel));
  if (!source || !destination) {
    g_free(source);
    if (!in_place) g_free(destination);
    return pass_through(input, output, rect, info->name, "no memory for the image");
  }
  gegl_buffer_get(input, rect, 1.0, format, source, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);

  double params[KESSROND_GEGL_MAX_PARAMS];
  for (int i = 0; i < klass->param_count; ++i)
    params[i] = parameter_value(klass->filter, i, &klass->map[i], self->value[i], width, height);

  const kessrond_pixel* result = NULL;
  kessrond_call_options options = {sizeof(kessrond_call_options),
                                   self->keep_opaque ? KESSROND_KEEP_OPAQUE : 0u, report_progress,
                                   operation};
  gegl_operation_progress(operation, 0.0, "");
  const kessrond_status status =
      kessrond_apply_with(klass->filter, source, 0, destination, 0, width, height, params,
                          (size_t)klass->param_count, &result, &options);
  gegl_operation_progress(operation, 1.0, "");
  gboolean done = TRUE;
  if (status == KESSROND_OK)
    gegl_buffer_set(output, rect, 0, format, result, GEGL_AUTO_ROWSTRIDE);
  else
    done = pass_through(input, output, rect, info->name, kessrond_status_text(status));
  g_free(source);
  if (!in_place) g_free(destination);
  return done;
}

/* ---- Classes ----------------------------------------------------------- */

static void kessrond_op_class_init(gpointer g_class, gpointer class_data) {
  KessrondOpClass* klass = (KessrondOpClass*)g_class;
  GObjectClass* object_class = G_OBJECT_CLASS(g_class);
  GeglOperationClass* operation_class = GEGL_OPERATION_CLASS(g_class);
  GeglOperationFilterClass* filter_class = GEGL_OPERATION_FILTER_CLASS(g_class);
  const kessrond_filter filter = *(const kessrond_filter*)class_data;
  const kessrond_filter_info* info = kessrond_filter_info_of(filter);

  klass->filter = filter;
  klass->param_count = MIN(info->param_count, KESSROND_GEGL_MAX_PARAMS);
  object_class->set_property = kessrond_op_set_property;
  object_class->get_property = kessrond_op_get_property;

  for (int i = 0; i < klass->param_count; ++i) {
    const kessrond_param_info* p = &info->params[i];
    PropertyMap* map = &klass->map[i];
    gchar* name = kebab_from_camel(p->name);
    GParamSpec* pspec;
    map->kind = p->kind;
    if (p->default_scale == KESSROND_SCALE_ABSOLUTE &&
        (p->map_scale == KESSROND_SCALE_WIDTH || p->map_scale == KESSROND_SCALE_HEIGHT)) {
      map->mapping = MAP_CENTRE;
      map->scale = p->map_scale;
      pspec = centre_pspec(p, p->map_scale);
    } else if (p->default_scale != KESSROND_SCALE_ABSOLUTE && p->kind == KESSROND_KIND_NUMBER) {
      map->mapping = MAP_FRACTION;
      map->scale = p->default_scale;
      map->default_value = p->default_value;
      pspec = fraction_pspec(p, name);
    } else if (strcmp(p->name, "direction") == 0) {
      map->mapping = MAP_DEGREES;
      pspec = degrees_pspec(p, name);
    } else {
      map->mapping = MAP_AS_IS;
      pspec = plain_pspec(filter, i, p, name);
    }
    g_free(name);
    g_object_class_install_property(object_class, (guint)i + 1, pspec);
  }
  g_object_class_install_property(
      object_class, (guint)klass->param_count + 1,
      g_param_spec_boolean(
          "keep-opaque", "Keep opaque",
          "An image with no transparency comes out with none: the multi-pass blurs otherwise "
          "take a unit or a few of alpha in places, as every output value is truncated. Off: "
          "the filter's own values.",
          FALSE, kFlags));

  operation_class->prepare = prepare;
  operation_class->get_required_for_output = get_required_for_output;
  operation_class->get_invalidated_by_change = get_invalidated_by_change;
  operation_class->get_cached_region = get_cached_region;
  /* One call for the whole image; the filter runs its own threads. */
  operation_class->threaded = FALSE;
  filter_class->process = process;

  gchar* op_name = kebab_from_id(info->id);
  gchar* full_name = g_strconcat("kessrond:", op_name, NULL);
  gchar* title = g_strconcat("Kessrond ", info->name, NULL);
  const gboolean twist = filter == KESSROND_WHIRLPOOL;
  /* No "license" key: GEGL hides an operation whose licence it does not
   * know among those the application accepts. */
  gegl_operation_class_set_keys(operation_class, "name", full_name, "title", title, "categories",
                                twist ? "distort" : "blur", "description", info->summary,
                                "position-dependent", "true", NULL);
  g_free(title);
  g_free(full_name);
  g_free(op_name);
}

static void kessrond_op_init(GTypeInstance* instance, gpointer g_class) {
  (void)instance;
  (void)g_class;
}

/* The enum of a choice parameter: values 0, 1, ... named by the table. */
static GType register_choice(GTypeModule* module, const kessrond_filter_info* info,
                             const kessrond_param_info* p) {
  gchar* type_name = camel_type_name("Kessrond", info->id, p->name);
  GType type = g_type_from_name(type_name);
  if (type == 0) {
    int n = 0;
    while (p->choices[n]) ++n;
    /* Kept for the life of the process, as the type is. */
    GEnumValue* values = g_new0(GEnumValue, n + 1);
    for (int v = 0; v < n; ++v) {
      gchar* label = g_strdup(p->choices[v]);
      label[0] = g_ascii_toupper(label[0]);
      values[v].value = v;
      values[v].value_name = label;
      values[v].value_nick = p->choices[v];
    }
    type = g_type_module_register_enum(module, type_name, values);
  }
  g_free(type_name);
  return type;
}

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule* module);
G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module);

static const GeglModuleInfo module_info = {GEGL_MODULE_ABI_VERSION};

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule* module) {
  (void)module;
  return &module_info;
}

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
  for (int f = 0; f < KESSROND_FILTER_COUNT; ++f) {
    const kessrond_filter_info* info = kessrond_filter_info_of(filter_numbers[f]);
    if (!info || info->param_count > KESSROND_GEGL_MAX_PARAMS) continue;
    for (int i = 0; i < info->param_count; ++i)
      if (info->params[i].kind == KESSROND_KIND_CHOICE && info->params[i].choices)
        choice_types[filter_numbers[f]][i] = register_choice(module, info, &info->params[i]);
    const GTypeInfo type_info = {sizeof(KessrondOpClass),
                                 NULL,
                                 NULL,
                                 kessrond_op_class_init,
                                 NULL,
                                 &filter_numbers[f],
                                 sizeof(KessrondOp),
                                 0,
                                 kessrond_op_init,
                                 NULL};
    gchar* type_name = camel_type_name("KessrondGegl", info->id, NULL);
    gegl_module_register_type(module, GEGL_TYPE_OPERATION_FILTER, type_name, &type_info, 0);
    g_free(type_name);
  }
  return TRUE;
}
