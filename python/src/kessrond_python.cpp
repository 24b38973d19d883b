// The Python face: kessrond._kessrond, one function per filter over numpy
// arrays, built over the public C face alone. Each function's parameters,
// defaults and docstring come from the filters' table
// (kessrond_filter_info_of), so a parameter added there shows up here.
//
// An image is a C-contiguous H x W x 4 uint8 array (RGBA or BGRA bytes: alpha
// is the last one) or an H x W uint32 array of packed pixels; rows may be
// further apart than W pixels (a view of part of a larger image), in which
// case only the W pixels of each row are read or written. Everything is
// checked before anything is written, and the interpreter lock is released
// while the filter runs.
//
// The functions read their own arguments (image and the parameters by
// position or name, out, inplace and keep_opaque by name only), so a wrong
// one gets Python's own TypeError with a "did you mean", not a dump of the
// arrays. The lock is released and taken back with PyEval_SaveThread and
// PyEval_RestoreThread in plain code, never in a destructor: a daemon thread
// that finishes its call while the interpreter is exiting is parked there
// (Python 3.11 would end it by unwinding, which a noexcept frame turns into
// an abort). On the main thread, the call's progress callback takes the lock
// for a moment about every 50 ms to run Python's signal handlers, so Ctrl-C
// stops a long call at once with KeyboardInterrupt (a short one is not
// followed: it ends about as soon).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <kessrond/kessrond.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// Long enough for every row of the table; a filter with more parameters
// makes the module fail to import with a clear message.
constexpr int kMaxParams = 16;

// Names handed to pybind11 must outlive the module's functions.
std::deque<std::string>& KeptNames() {
  // A deque is used because adding at the end never moves the strings already in it. Pointers
  // handed out earlier therefore stay valid, even for short strings whose characters may sit
  // inside the string object itself; a vector could move those when it grows.
  static std::deque<std::string> names;
  return names;
}
// The returned pointer belongs to the list, not to the caller. Nothing removes an entry, so it can
// be given to pybind11 without freeing.
const char* Keep(std::string s) { return KeptNames().emplace_back(std::move(s)).c_str(); }

// "offsetX" -> "offset_x", "stepExponent" -> "step_exponent".
std::string SnakeCase(const char* name) {
  // An underscore goes before each ASCII capital except one at the very start, so a run of
  // capitals is split letter by letter: "aBC" gives "a_b_c". Digits and other characters pass
  // through unchanged.
  std::string out;
  for (const char* p = name; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') {
      if (!out.empty()) out += '_';
      out += static_cast<char>(*p - 'A' + 'a');
    } else {
      out += *p;
    }
  }
  return out;
}

const char* KindName(kessrond_kind kind) {
  switch (kind) {
    case KESSROND_KIND_INTEGER:
      return "integer";
    case KESSROND_KIND_CHOICE:
      return "choice";
    default:
      return "number";
  }
}

const char* ScaleText(kessrond_scale scale) {
  switch (scale) {
    case KESSROND_SCALE_WIDTH:
      return " times the width";
    case KESSROND_SCALE_HEIGHT:
      return " times the height";
    case KESSROND_SCALE_SHORTER_SIDE:
      return " times the shorter side";
    default:
      return "";
  }
}

std::string Repr(double v, kessrond_kind kind) {
  // Whole kinds go through an integer so that a stored 2.0 prints as "2". Plain numbers use
  // Python's own repr, which reads back as the same double; that call needs the interpreter lock.
  if (kind != KESSROND_KIND_NUMBER) return std::to_string(static_cast<long long>(v));
  return py::repr(py::float_(v)).cast<std::string>();
}

// A number in a sentence: 1000, 0.35, 6.283185307179586.
std::string Prose(double v) {
  std::string s = Repr(v, KESSROND_KIND_NUMBER);
  // Only a final ".0" is dropped: "1000.0" becomes "1000", while "0.35" and exponent forms such as
  // "1e+20" stay as they are.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

std::string ShapeText(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.shape(i));
  }
  // Python writes a one-element tuple with a comma, so a flat array of five items shows as "(5,)",
  // just as its shape prints in numpy.
  if (a.ndim() == 1) s += ",";
  return s + ")";
}

std::string Text(py::handle h) { return py::str(h).cast<std::string>(); }

// Sets the Python error first, because error_already_set takes over the error that is pending when
// it is built. The interpreter lock must be held. Since this never returns, callers need no return
// or break after it.
[[noreturn]] void Fail(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw py::error_already_set();
}

// An array taken apart: where its W x H pixels lie.
struct Image {
  py::array array;
  kessrond_pixel* pixels = nullptr;
  ptrdiff_t stride = 0;  // in pixels
  int32_t width = 0, height = 0;
  bool packed = false;  // H x W uint32 (otherwise H x W x 4 uint8)
};

const char* const kExpected =
    "a C-contiguous H x W x 4 uint8 array (RGBA or BGRA, alpha last) or an H x W uint32 array "
    "of packed pixels";

// Reads `object` as an image; `what` is "image" or "out". Raises TypeError
// or ValueError saying what was expected.
Image ReadImage(py::handle object, const std::string& fn, const char* what) {
  const std::string who = fn + ": " + what;
  if (!py::isinstance<py::array>(object)) {
    Fail(PyExc_TypeError, who + " must be a numpy array, " + kExpected + ", not " +
                              std::string(Py_TYPE(object.ptr())->tp_name) +
                              " (of a Pillow image: np.asarray(picture.convert(\"RGBA\")))");
  }
  Image im;
  im.array = py::reinterpret_borrow<py::array>(object);
  const py::array& a = im.array;
  const py::dtype dt = a.dtype();
  const bool u8 = dt.kind() == 'u' && dt.itemsize() == 1;
  const bool u32 = dt.kind() == 'u' && dt.itemsize() == 4;
  // Only for the messages: str(dtype) costs more than a small image's call.
  const auto got_text = [&] { return Text(dt) + " array of shape " + ShapeText(a); };
  const char order = dt.byteorder();
  const bool native = order == '=' || order == '|' ||
                      order == (std::endian::native == std::endian::little ? '<' : '>');
  if (u32 && !native) {
    Fail(PyExc_TypeError, who + " is a " + got_text() + " in the other byte order; expected " +
                              kExpected + " in native order (" + what + ".astype(np.uint32))");
  }
  if (!u8 && !u32) {
    Fail(PyExc_TypeError, who + " is a " + got_text() + "; expected " + kExpected +
                              ((dt.kind() == 'f') ? " (a float picture in 0..1: "
                                                    "(a * 255).round().astype(np.uint8))"
                                                  : ""));
  }
  if (u8) {
    if (a.ndim() == 3 && a.shape(2) == 3) {
      Fail(PyExc_ValueError,
           who + " is a " + got_text() +
               " with 3 channels; the filters need a fourth, alpha: "
               "np.dstack([a, np.full(a.shape[:2], 255, np.uint8)]) (Pillow: "
               "image.convert(\"RGBA\"); OpenCV: cv2.cvtColor(frame, cv2.COLOR_BGR2BGRA))");
    }
    if (a.ndim() == 2) {
      Fail(PyExc_ValueError, who + " is a " + got_text() + ", one grey channel; expected " +
                                 kExpected + ": np.dstack([a, a, a, np.full_like(a, 255)])");
    }
    if (a.ndim() != 3 || a.shape(2) != 4) {
      Fail(PyExc_ValueError, who + " is a " + got_text() + "; expected " + kExpected);
    }
  } else if (a.ndim() != 2) {
    Fail(PyExc_ValueError, who + " is a " + got_text() + "; expected " + kExpected);
  }
  im.packed = u32;
  const py::ssize_t h = a.shape(0), w = a.shape(1);
  if (h == 0 || w == 0) {
    Fail(PyExc_ValueError, who + " is empty (shape " + ShapeText(a) + ")");
  }
  if (h > std::numeric_limits<int32_t>::max() || w > std::numeric_limits<int32_t>::max()) {
    Fail(PyExc_ValueError, who + " is too large (shape " + ShapeText(a) + ")");
  }
  // Pixels must lie 4 bytes apart within a row, the bytes of a pixel one
  // apart; rows may be further apart than W pixels, by whole pixels. The
  // stride of a dimension of length 1 does not matter.
  const bool pixel_ok = (w == 1 || a.strides(1) == 4) && (u32 || a.strides(2) == 1);
  const py::ssize_t row = a.strides(0);
  const bool row_ok = h == 1 || (row > 0 && row % 4 == 0 && row / 4 >= w);
  if (!pixel_ok || !row_ok) {
    Fail(PyExc_ValueError, who +
                               " is not C-contiguous (strides of a flipped, transposed or "
                               "stepped view); np.ascontiguousarray(" +
                               what + ") copies it");
  }
  if (reinterpret_cast<std::uintptr_t>(a.data()) % alignof(kessrond_pixel) != 0) {
    Fail(PyExc_ValueError,
         who + " does not start on a 4-byte boundary; " + what + ".copy() makes an aligned copy");
  }
  im.width = static_cast<int32_t>(w);
  im.height = static_cast<int32_t>(h);
  im.stride = h == 1 ? static_cast<ptrdiff_t>(w) : static_cast<ptrdiff_t>(row / 4);
  im.pixels = static_cast<kessrond_pixel*>(const_cast<void*>(a.data()));
  return im;
}

py::array NewLike(const Image& im) {
  if (im.packed) return py::array_t<uint32_t>({im.height, im.width});
  return py::array_t<uint8_t>(
      {static_cast<py::ssize_t>(im.height), static_cast<py::ssize_t>(im.width), py::ssize_t{4}});
}

// A parameter's value: None is its default for this image size, a choice
// may be given by name, anything else must convert to float.
double ParamValue(kessrond_filter f, const kessrond_param_info& p, int index, py::handle v,
                  const Image& im, const std::string& fn) {
  if (v.is_none()) return kessrond_default_value(f, index, im.width, im.height);
  if (PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr());
  const std::string name = SnakeCase(p.name);
  if (p.kind == KESSROND_KIND_CHOICE && py::isinstance<py::str>(v)) {
    const std::string text = v.cast<std::string>();
    std::string names;
    for (int i = 0; p.choices && p.choices[i]; ++i) {
      if (text == p.choices[i]) return i;
      names += std::string(i ? ", " : "") + "\"" + p.choices[i] + "\"";
    }
    Fail(PyExc_ValueError,
         fn + ": " + name + " is \"" + text + "\"; expected one of " + names + " or their numbers");
  }
  if (py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v)) {
    Fail(PyExc_TypeError,
         fn + ": " + name + " must be a number, not " + std::string(Py_TYPE(v.ptr())->tp_name));
  }
  const double d = PyFloat_AsDouble(v.ptr());
  if (d == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      Fail(PyExc_TypeError,
           fn + ": " + name + " must be a number, not " + std::string(Py_TYPE(v.ptr())->tp_name));
    }
    throw py::error_already_set();
  }
  return d;
}

// One call of filter f: checks everything, then runs the filter without the
// interpreter lock. Returns the array that holds the result.
// ---- The interpreter lock ---------------------------------------------

bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// The lock taken back after a call. While the interpreter exits, a thread
// that takes it back is ended by the interpreter (by unwinding its stack):
// instead, such a thread (a daemon thread finishing its call) waits here
// for the process to end, as it would have waited for the lock.
void Relock(PyThreadState* state) {
  while (Finalizing()) std::this_thread::sleep_for(std::chrono::seconds(1));
  PyEval_RestoreThread(state);
}

unsigned long& MainThread() {
  static unsigned long id = 0;
  return id;
}

// The call's progress callback: on the main thread, Python's signal
// handlers run (a KeyboardInterrupt stops the call at its next chunk).
struct Progress {
  PyThreadState* state = nullptr;
  bool main = false;
  bool raised = false;
};

int CheckSignals(void* data, double /*fraction*/) {
  auto* p = static_cast<Progress*>(data);
  if (!p->main || p->raised || Finalizing()) return p->raised ? 1 : 0;
  PyEval_RestoreThread(p->state);
  const int status = PyErr_CheckSignals();  // the exception stays set on this thread
  p->state = PyEval_SaveThread();
  if (status < 0) p->raised = true;
  return p->raised ? 1 : 0;
}

py::object Run(kessrond_filter f, py::handle image, const py::handle* values, int count,
               py::handle out, bool inplace, bool keep_opaque) {
  const kessrond_filter_info* info = kessrond_filter_info_of(f);
  const std::string fn = info->id;
  Image src = ReadImage(image, fn, "image");
  std::array<double, kMaxParams> params{};
  for (int i = 0; i < count; ++i) {
    params[i] = ParamValue(f, info->params[i], i, values[i], src, fn);
  }
  Image dst;
  py::object result;
  if (inplace) {
    if (!out.is_none()) Fail(PyExc_ValueError, fn + ": give out= or inplace=True, not both");
    if (!src.array.writeable()) {
      Fail(PyExc_ValueError, fn + ": inplace=True but image is read-only (np.asarray of a "
                                  "Pillow image is; np.array(picture) makes a writable copy)");
    }
    dst = src;
  } else if (!out.is_none()) {
    dst = ReadImage(out, fn, "out");
    if (dst.packed != src.packed || dst.width != src.width || dst.height != src.height) {
      Fail(PyExc_ValueError, fn + ": out is a " + Text(dst.array.dtype()) + " array of shape " +
                                 ShapeText(dst.array) +
                                 "; it must have the dtype and shape of image, " +
                                 Text(src.array.dtype()) + " " + ShapeText(src.array));
    }
    if (!dst.array.writeable()) Fail(PyExc_ValueError, fn + ": out is read-only");
    // out may share memory with image in any way, as in the C face, which
    // then reads the image from a copy: the result is that of two arrays.
  } else {
    dst.array = NewLike(src);
    dst.pixels = static_cast<kessrond_pixel*>(dst.array.mutable_data());
    dst.stride = src.width;
  }
  result = dst.array;

  // Only the main thread runs signal handlers, and only a long call needs
  // stopping: a call of fewer than 2^23 pixel passes (about 60 ms on one
  // thread) ends about as soon as a Ctrl-C would stop it. Other calls get
  // no callback and spare the copies a call that may be stopped works on.
  Progress progress;
  progress.main = PyThread_get_thread_ident() == MainThread();
  const double work = static_cast<double>(src.width) * src.height *
                      std::max(1, kessrond_pass_count(f, src.width, src.height, params.data(),
                                                      static_cast<size_t>(count)));
  const bool followed = progress.main && work >= 8388608.0;
  kessrond_call_options options{sizeof(kessrond_call_options),
                                keep_opaque ? KESSROND_KEEP_OPAQUE : 0u,
                                followed ? &CheckSignals : nullptr, &progress};
  // Nothing between the release and Relock throws or touches a Python object.
  progress.state = PyEval_SaveThread();
  const kessrond_status status =
      kessrond_apply_with(f, src.pixels, src.stride, dst.pixels, dst.stride, src.width, src.height,
                          params.data(), static_cast<size_t>(count), nullptr, &options);
  Relock(progress.state);
  if (progress.raised) throw py::error_already_set();  // KeyboardInterrupt, or the handler's own
  switch (status) {
    case KESSROND_OK:
      return result;
    case KESSROND_ERROR_MEMORY:
      throw std::bad_alloc();
    case KESSROND_ERROR_SIZE:
      Fail(PyExc_ValueError,
           fn + ": " + kessrond_status_text(status) + " (shape " + ShapeText(src.array) + ")");
    default:
      Fail(PyExc_RuntimeError, fn + ": " + kessrond_status_text(status));
  }
}

// The docstring: a signature line, the summary, every parameter with its
// meaning, default and useful range.
std::string Docstring(const kessrond_filter_info* info) {
  std::string sig = std::string(info->id) + "(image";
  std::string params;
  for (int i = 0; i < info->param_count; ++i) {
    const kessrond_param_info& p = info->params[i];
    const std::string name = SnakeCase(p.name);
    const bool follows = p.default_scale != KESSROND_SCALE_ABSOLUTE;
    const std::string def = follows ? "None" : Repr(p.default_value, p.kind);
    sig += ", " + name + "=" + def;
    params +=
        "    " + name + " (" + KindName(p.kind) + ", default " +
        (follows ? std::string("None: ") + (p.default_text ? p.default_text : "follows the size")
                 : def) +
        "): " + p.description;
    // The useful range, unless the description already gives it.
    const std::string description = p.description;
    if (p.useful_min < p.useful_max && std::isfinite(p.useful_min) && std::isfinite(p.useful_max) &&
        description.find("(useful") == std::string::npos &&
        description.find("(any") == std::string::npos) {
      params += " Useful values: " + Prose(p.useful_min) + " to " + Prose(p.useful_max) +
                ScaleText(p.map_scale) + ".";
    }
    if (p.kind == KESSROND_KIND_CHOICE && p.choices) {
      params += " Values:";
      for (int c = 0; p.choices[c]; ++c) {
        params +=
            std::string(c ? "," : "") + " " + std::to_string(c) + " or \"" + p.choices[c] + "\"";
      }
      params += ".";
    }
    params += "\n";
  }
  sig += std::string(", *, out=None") + (info->in_place ? ", inplace=False" : "") +
         ", keep_opaque=False) -> numpy.ndarray";
  std::string summary = info->summary;
  if (!summary.empty() && summary.back() != '.') summary += '.';
  std::string doc = sig + "\n\n" + summary + " Kessrond." + info->name + " in Lua.\n\n";
  doc +=
      "    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,\n"
      "        rows C-contiguous (a view of a region of a larger image works too).\n";
  doc += params;
  doc +=
      "    out: an array of image's dtype and shape to write the result into; it may\n"
      "        share memory with image (image itself, too): the image is then read first.\n";
  if (info->in_place) {
    doc += "    inplace: True to filter image itself (it must be writable).\n";
  }
  doc +=
      "    keep_opaque: True to give an image whose every alpha is 255 a result whose\n"
      "        every alpha is 255 (truncation otherwise takes a unit or a few of alpha\n"
      "        from the multi-pass blurs); other images are not changed by it.\n";
  doc +=
      "\nNumbers are read as floats; integer parameters are truncated toward zero (NaN and\n"
      "values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a\n"
      "parameter's default. Returns a new array like image, or out";
  doc += info->in_place ? ", or image itself with\ninplace=True." : ".";
  doc += "\nThe interpreter lock is released while the filter runs.";
  return doc;
}

py::dict ParamDict(kessrond_filter f, int index) {
  const kessrond_param_info& p = kessrond_filter_info_of(f)->params[index];
  py::dict d;
  d["name"] = SnakeCase(p.name);
  d["lua_name"] = p.name;
  d["label"] = p.label;
  d["description"] = p.description;
  d["kind"] = KindName(p.kind);
  d["is_amount"] = p.is_amount != 0;
  const bool follows = p.default_scale != KESSROND_SCALE_ABSOLUTE;
  if (follows) {
    d["default"] = py::none();
  } else if (p.kind == KESSROND_KIND_NUMBER) {
    d["default"] = p.default_value;
  } else {
    d["default"] = static_cast<long long>(p.default_value);
  }
  d["default_text"] = p.default_text ? py::cast(p.default_text) : py::none();
  d["useful"] = py::make_tuple(p.useful_min, p.useful_max);  // times useful_scale
  d["useful_scale"] = p.map_scale == KESSROND_SCALE_ABSOLUTE
                          ? std::string("absolute")
                          : std::string(ScaleText(p.map_scale)).substr(11);
  py::list choices;
  for (int c = 0; p.choices && p.choices[c]; ++c) choices.append(p.choices[c]);
  d["choices"] = p.choices ? py::object(py::tuple(choices)) : py::object(py::none());
  return d;
}

py::dict FilterDict(kessrond_filter f) {
  const kessrond_filter_info* info = kessrond_filter_info_of(f);
  py::dict d;
  d["name"] = info->name;
  d["id"] = info->id;
  d["summary"] = info->summary;
  d["in_place"] = info->in_place != 0;
  py::list params;
  for (int i = 0; i < info->param_count; ++i) params.append(ParamDict(f, i));
  d["params"] = py::tuple(params);
  return d;
}

// ---- Arguments ----------------------------------------------------------

// Edits between two words, a swap of neighbours counting as one.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// " (did you mean 'angle'?)", as the tool says it, or "": the nearest name
// within one edit of a short word, two of a longer one, three of a long one.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& names) {
  const std::string w = Lower(word);
  std::string best;
  std::size_t distance = 0;
  for (const std::string& n : names) {
    const std::size_t d = std::min(Distance(w, Lower(n)), Distance(SnakeCase(word.c_str()), n));
    if (best.empty() || d < distance) {
      best = n;
      distance = d;
    }
  }
  const std::size_t allowed = w.size() <= 4 ? 1 : w.size() <= 10 ? 2 : 3;
  return !best.empty() && distance <= allowed ? " (did you mean '" + best + "'?)" : "";
}

// A flag: True or False (a numpy bool or an integer reads as its truth).
bool Flag(py::handle v, const std::string& fn, const char* name) {
  if (PyBool_Check(v.ptr()) || PyLong_Check(v.ptr()) ||
      std::string(Py_TYPE(v.ptr())->tp_name).rfind("numpy.bool", 0) == 0) {
    const int truth = PyObject_IsTrue(v.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
  }
  Fail(PyExc_TypeError, fn + "(): " + name + " must be True or False, not " +
                            std::string(Py_TYPE(v.ptr())->tp_name));
}

// One call as Python reads a def's arguments: image and the parameters by
// position or by name, out, inplace (in-place filters) and keep_opaque by
// name only; the messages are Python's own.
// A filter's argument names, made once: image and the parameters, then
// every keyword it takes.
struct Names {
  std::vector<std::string> positional, keywords;
};

Names MakeNames(const kessrond_filter_info* info) {
  Names n;
  n.positional.push_back("image");
  for (int i = 0; i < info->param_count; ++i)
    n.positional.push_back(SnakeCase(info->params[i].name));
  n.keywords = n.positional;
  n.keywords.push_back("out");
  if (info->in_place) n.keywords.push_back("inplace");
  n.keywords.push_back("keep_opaque");
  return n;
}

py::object Call(kessrond_filter f, const Names& argument_names, py::args args, py::kwargs kwargs) {
  const kessrond_filter_info* info = kessrond_filter_info_of(f);
  const int count = info->param_count;
  const std::vector<std::string>& names = argument_names.positional;
  const std::string fn = info->id;
  const std::size_t positional = args.size();
  if (positional > names.size()) {
    Fail(PyExc_TypeError, fn + "() takes from 1 to " + std::to_string(names.size()) +
                              " positional arguments but " + std::to_string(positional) +
                              (positional == 1 ? " was" : " were") + " given");
  }
  std::array<py::handle, kMaxParams + 1> given{};
  for (std::size_t i = 0; i < positional; ++i) given[i] = args[i];
  py::handle out = py::none();
  bool inplace = false, keep_opaque = false;
  for (const auto& item : kwargs) {
    const std::string key = py::str(item.first).cast<std::string>();
    const auto at = std::find(names.begin(), names.end(), key);
    if (at != names.end()) {
      const std::size_t i = static_cast<std::size_t>(at - names.begin());
      if (given[i]) Fail(PyExc_TypeError, fn + "() got multiple values for argument '" + key + "'");
      given[i] = item.second;
    } else if (key == "out") {
      out = item.second;
    } else if (key == "inplace" && info->in_place) {
      inplace = Flag(item.second, fn, "inplace");
    } else if (key == "keep_opaque") {
      keep_opaque = Flag(item.second, fn, "keep_opaque");
    } else {
      std::string hint = DidYouMean(key, argument_names.keywords);
      if (hint.empty() && key == "inplace") {
        hint = " (" + fn +
               " reads image and writes a new array or out=image; only the "
               "in-place filters take inplace=True)";
      }
      Fail(PyExc_TypeError, fn + "() got an unexpected keyword argument '" + key + "'" + hint);
    }
  }
  if (!given[0]) Fail(PyExc_TypeError, fn + "() missing 1 required positional argument: 'image'");
  std::array<py::handle, kMaxParams> values;
  for (int i = 0; i < count; ++i) values[i] = given[i + 1] ? given[i + 1] : py::handle(Py_None);
  return Run(f, given[0], values.data(), count, out, inplace, keep_opaque);
}

void DefineFilter(py::module_& m, kessrond_filter f) {
  const kessrond_filter_info* info = kessrond_filter_info_of(f);
  // Kept for the life of the process, as the function is.
  const Names* names = new Names(MakeNames(info));
  m.def(
      Keep(info->id),
      [f, names](py::args args, py::kwargs kwargs) { return Call(f, *names, args, kwargs); },
      Keep(Docstring(info)));
}

}  // namespace

PYBIND11_MODULE(_kessrond, m) {
  py::options options;
  options.disable_function_signatures();  // each docstring starts with its own
  m.doc() =
      "Kessrond's seven image filters on numpy arrays: spin, zoom and twirl blurs, exact to the "
      "bit and the same words as the Lua module gives.";
  m.attr("__version__") = kessrond_version();
  MainThread() =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  py::list filters;
  for (int i = 0; i < KESSROND_FILTER_COUNT; ++i) {
    const auto f = static_cast<kessrond_filter>(i);
    const kessrond_filter_info* info = kessrond_filter_info_of(f);
    if (!info || info->param_count < 0 || info->param_count > kMaxParams) {
      throw std::runtime_error("kessrond: the filters' table has a row this module cannot take");
    }
    DefineFilter(m, f);
    filters.append(FilterDict(f));
  }
  m.attr("filters") = py::tuple(filters);

  m.def(
      "defaults",
      [](const std::string& name, int32_t width, int32_t height) {
        const int found = kessrond_find_filter(name.c_str());
        if (found < 0) Fail(PyExc_ValueError, "defaults: no filter named \"" + name + "\"");
        const auto f = static_cast<kessrond_filter>(found);
        const kessrond_filter_info* info = kessrond_filter_info_of(f);
        py::dict d;
        for (int i = 0; i < info->param_count; ++i) {
          const double v = kessrond_default_value(f, i, width, height);
          const py::str key(SnakeCase(info->params[i].name));
          if (info->params[i].kind == KESSROND_KIND_NUMBER) {
            d[key] = v;
          } else {
            d[key] = static_cast<long long>(v);
          }
        }
        return d;
      },
      py::arg("filter"), py::arg("width"), py::arg("height"),
      "defaults(filter, width, height) -> dict\n\n"
      "The value every parameter of filter (its function name, \"rot_hard_blur\", or its Lua "
      "name, \"RotHardBlur\") takes when it is None or not given, for a width x height image.");
  m.def("version", &kessrond_version, "version() -> str\n\nThe library's version, \"0.3.0\".");
  m.def(
      "kernel_level", &kessrond_kernel_level,
      "kernel_level() -> str\n\nThe kernels in use: \"reference\", \"portable\", \"sse2\", \"avx2\" or "
      "\"avx512\" (every level gives the same words).");
  m.def(
      "set_threads", [](int n) { return kessrond_set_threads(n); }, py::arg("n"),
      "set_threads(n) -> int\n\nThe most threads one call uses, the calling one included: n of "
      "1 or more caps it, 0 or below goes back to the default (the CPUs the process may use, or "
      "OMP_NUM_THREADS), as in the C face. Returns the cap in force before.");
}
