/* What the workbench page needs from the library beyond its own calls: the
 * filters' table as one JSON text, read once by the page, so that every
 * label, description, default, range and choice shown comes from the
 * library itself. The page calls kessrond_apply, kessrond_default_value,
 * kessrond_map_unit_value and the rest of the C face directly. */
#include <kessrond/kessrond.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Text {
  char* data;
  size_t length, capacity;
  int failed;
} Text;

static void put(Text* t, const char* s, size_t n) {
  if (t->failed) return;
  if (t->length + n + 1 > t->capacity) {
    size_t capacity = t->capacity ? t->capacity : 4096;
    while (t->length + n + 1 > capacity) capacity *= 2;
    char* grown = (char*)realloc(t->data, capacity);
    if (!grown) {
      t->failed = 1;
      return;
    }
    t->data = grown;
    t->capacity = capacity;
  }
  memcpy(t->data + t->length, s, n);
  t->length += n;
  t->data[t->length] = 0;
}

static void raw(Text* t, const char* s) { put(t, s, strlen(s)); }

static void string(Text* t, const char* s) {
  if (!s) {
    raw(t, "null");
    return;
  }
  raw(t, "\"");
  for (; *s; ++s) {
    const unsigned char c = (unsigned char)*s;
    char escaped[8];
    if (c == '"' || c == '\\') {
      escaped[0] = '\\';
      escaped[1] = (char)c;
      put(t, escaped, 2);
    } else if (c < 0x20) {
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      raw(t, escaped);
    } else {
      put(t, (const char*)&c, 1);
    }
  }
  raw(t, "\"");
}

/* A double as the shortest text that reads back as the same double. */
static void number(Text* t, double v) {
  char text[40];
  if (!isfinite(v)) {
    raw(t, "null");
    return;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, v);
    if (strtod(text, NULL) == v) break;
  }
  raw(t, text);
}

static void field(Text* t, const char* name) {
  raw(t, "\"");
  raw(t, name);
  raw(t, "\":");
}

static void integer(Text* t, long v) {
  char text[24];
  snprintf(text, sizeof text, "%ld", v);
  raw(t, text);
}

static void param(Text* t, const kessrond_param_info* p) {
  raw(t, "{");
  field(t, "name"), string(t, p->name), raw(t, ",");
  field(t, "label"), string(t, p->label), raw(t, ",");
  field(t, "description"), string(t, p->description), raw(t, ",");
  field(t, "kind"), integer(t, p->kind), raw(t, ",");
  field(t, "isAmount"), raw(t, p->is_amount ? "true" : "false"), raw(t, ",");
  field(t, "defaultValue"), number(t, p->default_value), raw(t, ",");
  field(t, "defaultScale"), integer(t, p->default_scale), raw(t, ",");
  field(t, "defaultText"), string(t, p->default_text), raw(t, ",");
  field(t, "usefulMin"), number(t, p->useful_min), raw(t, ",");
  field(t, "usefulMax"), number(t, p->useful_max), raw(t, ",");
  field(t, "mapLow"), number(t, p->map_low), raw(t, ",");
  field(t, "mapHigh"), number(t, p->map_high), raw(t, ",");
  field(t, "mapScale"), integer(t, p->map_scale), raw(t, ",");
  field(t, "choices");
  if (p->choices) {
    raw(t, "[");
    for (int i = 0; p->choices[i]; ++i) {
      if (i) raw(t, ",");
      string(t, p->choices[i]);
    }
    raw(t, "]");
  } else {
    raw(t, "null");
  }
  raw(t, "}");
}

/* The table as JSON: {"version", "kernelLevel", "filters": [{"name", "id",
 * "summary", "inPlace", "params": [...]}, ...]} in the filters' order; the
 * text lives as long as the module. NULL if memory ran out. */
__attribute__((used, visibility("default"))) const char* kessrond_web_table(void) {
  static Text t;
  if (t.data && !t.failed) return t.data;
  t.length = 0;
  t.failed = 0;
  raw(&t, "{");
  field(&t, "version"), string(&t, kessrond_version()), raw(&t, ",");
  field(&t, "kernelLevel"), string(&t, kessrond_kernel_level()), raw(&t, ",");
  field(&t, "filters"), raw(&t, "[");
  for (int f = 0; f < KESSROND_FILTER_COUNT; ++f) {
    const kessrond_filter_info* info = kessrond_filter_info_of((kessrond_filter)f);
    if (f) raw(&t, ",");
    raw(&t, "{");
    field(&t, "name"), string(&t, info->name), raw(&t, ",");
    field(&t, "id"), string(&t, info->id), raw(&t, ",");
    field(&t, "summary"), string(&t, info->summary), raw(&t, ",");
    field(&t, "inPlace"), raw(&t, info->in_place ? "true" : "false"), raw(&t, ",");
    field(&t, "params"), raw(&t, "[");
    for (int i = 0; i < info->param_count; ++i) {
      if (i) raw(&t, ",");
      param(&t, &info->params[i]);
    }
    raw(&t, "]}");
  }
  raw(&t, "]}");
  return t.failed ? NULL : t.data;
}
