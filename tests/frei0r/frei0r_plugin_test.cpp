// The frei0r plug-ins driven as a host drives them, against the library:
// what they announce, the values hosts may send (NaN, out of range, huge),
// one buffer as input and output, an empty frame, and several instances
// filtering at once, one of them from two threads as MLT does when it
// slices. Arguments: the seven plug-in files.
#include <dlfcn.h>
extern "C" {
#include <frei0r.h>
}
#include <kessrond/kessrond.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Changed only on the main thread: the filtering threads count into a vector of their own and the
// checks on it run after the joins, so a plain int is enough.
int failures = 0;

// A failed check is counted and printed, then the code runs on, so a caller that can't continue
// must return by itself. The do/while makes the macro one statement, which lets it stand under an
// if or for without braces.
#define EXPECT(cond, ...)                                  \
  do {                                                     \
    if (!(cond)) {                                         \
      ++failures;                                          \
      std::fprintf(stderr, "%s:%d: ", __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                   \
      std::fprintf(stderr, "\n");                          \
    }                                                      \
  } while (0)

// The function pointers have no initial value; they may be called only after Open has returned
// true.
struct Plugin {
  void* handle = nullptr;
  int (*init)();
  void (*plugin_info)(f0r_plugin_info_t*);
  void (*param_info)(f0r_param_info_t*, int);
  f0r_instance_t (*construct)(unsigned, unsigned);
  void (*destruct)(f0r_instance_t);
  void (*set)(f0r_instance_t, f0r_param_t, int);
  void (*get)(f0r_instance_t, f0r_param_t, int);
  void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*);
};

template <class T>
void Sym(void* handle, const char* name, T& fn) {
  // dlsym gives null for a missing name, and the cast keeps it null; Open tests the pointers
  // together at its end.
  fn = reinterpret_cast<T>(dlsym(handle, name));
}

bool Open(const char* path, Plugin& p) {
  // RTLD_LOCAL keeps the f0r_ names, which each plug-in defines alike, out of the others' symbol
  // lookup. RTLD_NOW makes an unresolved function fail here instead of at its first call.
  p.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!p.handle) return false;
  Sym(p.handle, "f0r_init", p.init);
  Sym(p.handle, "f0r_get_plugin_info", p.plugin_info);
  Sym(p.handle, "f0r_get_param_info", p.param_info);
  Sym(p.handle, "f0r_construct", p.construct);
  Sym(p.handle, "f0r_destruct", p.destruct);
  Sym(p.handle, "f0r_set_param_value", p.set);
  Sym(p.handle, "f0r_get_param_value", p.get);
  Sym(p.handle, "f0r_update", p.update);
  // f0r_deinit is looked up for its presence alone and is not kept.
  return p.init && p.plugin_info && p.param_info && p.construct && p.destruct && p.set && p.get &&
         p.update && dlsym(p.handle, "f0r_deinit");
}

std::vector<std::uint32_t> Frame(int w, int h, std::uint32_t salt) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  // The xorshift below would stay at zero if it started there; the small salts used here can't
  // cancel the constant. Equal salts give equal frames.
  std::uint32_t x = 0x9e3779b9u ^ salt;
  for (auto& v : px) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = x;
  }
  return px;
}

// The library's answer for host values `unit` on a w x h frame.
std::vector<std::uint32_t> Expected(kessrond_filter f, const std::vector<std::uint32_t>& in, int w,
                                    int h, const std::vector<double>& unit) {
  // The mapping takes the frame's size, so the same unit values can give other parameters on
  // another frame. keepOpaque is not among them: callers apply it to the result themselves.
  std::vector<double> params;
  for (std::size_t i = 0; i < unit.size(); ++i)
    params.push_back(kessrond_map_unit_value(f, static_cast<int>(i), unit[i], w, h));
  std::vector<std::uint32_t> out(in.size());
  kessrond_apply(f, in.data(), 0, out.data(), 0, w, h, params.data(), params.size(), nullptr);
  return out;
}

// Stricter than ==: a -0.0 read back where 0 is wanted fails, and a NaN equals a NaN of the same
// bits.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One instance carries its values from section to section, so the order counts: the defaults must
// be read before the first value is set.
void TestPlugin(const char* path) {
  Plugin p;
  if (!Open(path, p)) {
    EXPECT(false, "%s: not a frei0r plug-in: %s", path, dlerror());
    return;
  }
  EXPECT(p.init() == 1, "%s: f0r_init must answer 1 (GStreamer drops a plug-in otherwise)", path);
  f0r_plugin_info_t info{};
  p.plugin_info(&info);
  const std::string name = info.name ? info.name : "";
  // Looks up what follows the first space. Without a space, npos + 1 wraps to 0 and the whole name
  // is looked up.
  const int found = kessrond_find_filter(name.substr(name.find(' ') + 1).c_str());
  EXPECT(name.rfind("Kessrond ", 0) == 0 && found >= 0, "%s: plug-in name '%s'", path,
         name.c_str());
  if (found < 0) return;
  const auto f = static_cast<kessrond_filter>(found);
  const kessrond_filter_info* table = kessrond_filter_info_of(f);
  EXPECT(
      info.plugin_type == F0R_PLUGIN_TYPE_FILTER && info.color_model == F0R_COLOR_MODEL_RGBA8888 &&
          info.frei0r_version == FREI0R_MAJOR_VERSION && info.num_params == table->param_count + 1,
      "%s: plug-in info", table->name);
  const int n = table->param_count;
  // The Lua names, each explanation opening with the table's label (MLT
  // shows the name as the title), a choice's values by the host values
  // that pick them, and keepOpaque last.
  for (int i = 0; i < n; ++i) {
    // Zeroed on each turn, so a field the plug-in leaves unset shows up as null and not as the
    // previous parameter's text.
    f0r_param_info_t pi{};
    p.param_info(&pi, i);
    const kessrond_param_info& row = table->params[i];
    const std::string explanation = pi.explanation ? pi.explanation : "";
    EXPECT(pi.name && std::strcmp(pi.name, row.name) == 0 && pi.type == F0R_PARAM_DOUBLE &&
               explanation.rfind(std::string(row.label) + ". ", 0) == 0,
           "%s: parameter %d: '%s'", table->name, i, explanation.c_str());
    // The same text is wanted of every choice parameter, so one with other values needs its own
    // check here.
    if (row.kind == KESSROND_KIND_CHOICE)
      EXPECT(explanation.find("Host value 0 to 0.5 square, 0.5 to 1 fade") != std::string::npos,
             "%s: %s does not list its values: '%s'", table->name, row.name, explanation.c_str());
  }
  {
    f0r_param_info_t pi{};
    p.param_info(&pi, n);
    EXPECT(pi.name && std::strcmp(pi.name, "keepOpaque") == 0 && pi.type == F0R_PARAM_BOOL &&
               pi.explanation && std::strncmp(pi.explanation, "Keep opaque. ", 13) == 0,
           "%s: keepOpaque", table->name);
  }

  const int w = 37, h = 23;
  const auto in = Frame(w, h, static_cast<std::uint32_t>(f));

  // Defaults: every value in 0..1, mapping onto the table's default (those
  // that follow the frame's size are mapped without truncation).
  f0r_instance_t inst = p.construct(w, h);
  std::vector<double> defaults(n);
  for (int i = 0; i < n; ++i) {
    p.get(inst, &defaults[i], i);
    EXPECT(defaults[i] >= 0 && defaults[i] <= 1, "%s: default of %s is %g", table->name,
           table->params[i].name, defaults[i]);
    if (table->params[i].default_scale == KESSROND_SCALE_ABSOLUTE) {
      const double mapped = kessrond_map_unit_value(f, i, defaults[i], w, h);
      const double wanted = kessrond_default_value(f, i, w, h);
      // The tolerance is relative for large values and absolute near zero: a default of 360 may be
      // off by 3.61e-7, a default of 0 by 1e-9.
      EXPECT(std::fabs(mapped - wanted) <= 1e-9 * (1 + std::fabs(wanted)),
             "%s: default of %s maps to %.17g, the table says %.17g", table->name,
             table->params[i].name, mapped, wanted);
    }
  }

  // keepOpaque: off by default; on, a flat opaque frame stays opaque (the
  // multi-pass blurs lose alpha without it), its colours the filter's.
  {
    // Starts at a value that is neither on nor off, so a get that writes nothing is noticed.
    double keep = -1;
    p.get(inst, &keep, n);
    EXPECT(keep == 0, "%s: keepOpaque is %g by default", table->name, keep);
    const std::vector<std::uint32_t> flat(in.size(), 0xFF0080FFu);
    std::vector<double> unit = defaults;
    unit[0] = 1;  // the most of the amount
    for (int i = 0; i < n; ++i) p.set(inst, &unit[i], i);
    const auto plain = Expected(f, flat, w, h, unit);
    // On twice, then off, so switching back is covered as well. NaN >= 0.5 is false, hence NaN
    // counts as off.
    for (const double sent : {1.0, 0.7, 0.0, 0.3, std::numeric_limits<double>::quiet_NaN()}) {
      p.set(inst, const_cast<double*>(&sent), n);
      const bool on = sent >= 0.5;
      p.get(inst, &keep, n);
      EXPECT(keep == (on ? 1 : 0), "%s: keepOpaque set to %g reads back %g", table->name, sent,
             keep);
      std::vector<std::uint32_t> out(flat.size());
      p.update(inst, 0, flat.data(), out.data());
      bool same = true;
      // Only the top byte, the alpha, is forced: 0x7F102030 must come out as 0xFF102030 when on
      // and unchanged when off.
      for (std::size_t k = 0; k < out.size(); ++k)
        same = same && out[k] == (on ? plain[k] | 0xFF000000u : plain[k]);
      EXPECT(same, "%s: a flat frame with keepOpaque %g", table->name, sent);
    }
    // If these blurs kept full alpha here, the OR above would change nothing and the loop would
    // pass even with a keepOpaque that has no effect.
    if (f == KESSROND_ROT_BLUR_S || f == KESSROND_RAD_BLUR) {
      bool lost = false;
      for (const auto word : plain) lost = lost || (word >> 24) != 255;
      EXPECT(lost, "%s: a flat frame keeps its alpha without keepOpaque: the case shows nothing",
             table->name);
    }
    // Off again for the frames below, which are compared with the library's plain output.
    keep = 0;
    p.set(inst, &keep, n);
  }

  // What a host may send, and the value in 0..1 it stands for.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double sent;
    double kept;  // NaN: the parameter's default
  };
  // NaN follows 0.3, so falling back to the default can be told from keeping the last value. The
  // subnormal 1e-320 must come back bit for bit, not flushed to zero.
  const Case cases[] = {{0.3, 0.3},  {nan, nan}, {-1, 0},   {2, 1},           {1e300, 1},
                        {-1e300, 0}, {inf, 1},   {-inf, 0}, {1e-320, 1e-320}, {1, 1}};
  for (const Case& c : cases) {
    std::vector<double> kept(n);
    for (int i = 0; i < n; ++i) {
      double sent = c.sent;
      p.set(inst, &sent, i);
      kept[i] = std::isnan(c.kept) ? defaults[i] : c.kept;
      double back = -7;
      p.get(inst, &back, i);
      EXPECT(SameBits(back, kept[i]), "%s: %s set to %g reads back %g, not %g", table->name,
             table->params[i].name, c.sent, back, kept[i]);
    }
    // Filled with a pattern, so that words the plug-in fails to write don't pass as a zeroed
    // result.
    std::vector<std::uint32_t> out(in.size(), 0xdeadbeefu);
    p.update(inst, 0, in.data(), out.data());
    EXPECT(out == Expected(f, in, w, h, kept), "%s: frame for every parameter sent %g", table->name,
           c.sent);
  }

  // One buffer as input and output.
  {
    // Cut to the filter's own number of parameters; a table longer than this list would get zeros
    // for the rest.
    std::vector<double> unit = {0.3, 0.45, 0.55, 0.6, 0.2, 0.3, 0.7, 0.6, 0.01, 0.5, 0.5};
    unit.resize(n);
    for (int i = 0; i < n; ++i) p.set(inst, &unit[i], i);
    // A copy, because the update overwrites it and the expected frame still needs the untouched
    // input.
    auto both = in;
    p.update(inst, 0, both.data(), both.data());
    EXPECT(both == Expected(f, in, w, h, unit), "%s: one buffer as input and output", table->name);

    // Several instances at once, each filtering frames of its own size, the
    // first one from two threads at once.
    const int sizes[][2] = {{w, h}, {64, 9}, {5, 71}};
    std::vector<f0r_instance_t> instances;
    for (const auto& s : sizes) {
      instances.push_back(p.construct(s[0], s[1]));
      for (int i = 0; i < n; ++i) p.set(instances.back(), &unit[i], i);
    }
    // One slot per thread, so the counts need no lock.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        // Threads 0 and 1 share instance 0, thread 2 takes instance 1 and thread 3 instance 2.
        const int k = t < 2 ? 0 : t - 1;
        const int fw = sizes[k][0], fh = sizes[k][1];
        for (int frame = 0; frame < 3; ++frame) {
          // The salts, 0 to 2, 10 to 12 and so on, differ for every thread and frame, so a result
          // that leaked from another call doesn't match.
          const auto src = Frame(fw, fh, static_cast<std::uint32_t>(t * 10 + frame));
          std::vector<std::uint32_t> out(src.size());
          p.update(instances[k], frame, src.data(), out.data());
          if (out != Expected(f, src, fw, fh, unit)) ++wrong[t];
        }
      });
    // Joined before the counts are read and the instances destroyed, as the threads use both.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t)
      EXPECT(wrong[t] == 0, "%s: thread %d got %d wrong frames", table->name, t, wrong[t]);
    for (auto i : instances) p.destruct(i);
  }
  p.destruct(inst);

  // An empty frame is left alone, and stray calls do nothing.
  f0r_instance_t empty = p.construct(0, 0);
  std::uint32_t word = 0x12345678u;
  p.update(empty, 0, &word, &word);
  EXPECT(word == 0x12345678u, "%s: an empty frame was written", table->name);
  // Valid indices run from 0 to n, with n for keepOpaque, so n + 1 and -1 lie just outside. These
  // calls pass by returning; nothing is compared after them.
  p.set(empty, nullptr, 0);
  p.set(empty, &word, n + 1);
  p.set(empty, &word, -1);
  p.get(empty, nullptr, 0);
  p.update(nullptr, 0, &word, &word);
  p.destruct(empty);
  p.destruct(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // One path per filter besides the program's name. A wrong count exits with 2, failed checks with
  // 1.
  if (argc != 1 + KESSROND_FILTER_COUNT) {
    std::fprintf(stderr, "usage: frei0r_plugin_test PLUGIN.so x %d\n", KESSROND_FILTER_COUNT);
    return 2;
  }
  for (int i = 1; i < argc; ++i) TestPlugin(argv[i]);
  if (failures) std::fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
