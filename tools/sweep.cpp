/*
 * Runs one filter many times with different parameter values and arranges the results on a
 * labelled sheet. Sweep turns the arguments into a Plan, opens the output, gets the source image
 * and resolves each picture's values before Lua starts. SweepMain then runs inside the hosted call
 * and hands back thumbnails through the pointers in Job. DrawSheet lays these out, and the file is
 * committed only once it has been saved. The result rows are filled in the order of the plan's
 * rows, so one index serves both.
 */
#include "tools/sweep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/filters.h"
#include "tools/host.h"
#include "tools/image.h"
#include "tools/output_file.h"
#include "tools/picture.h"
#include "tools/progress.h"
#include "tools/text.h"

namespace kessrond_tool {

const char kSweepUsage[] =
    "usage: kessrond sweep FILTER [IMAGE] name=v1,v2,... [name=v1,v2,...] [name=v]\n"
    "                      [--out FILE] [--thumb N] [options]\n"
    "\n"
    "Runs FILTER on the bundled sample (or IMAGE) once for every listed value and\n"
    "writes a labelled contact sheet: one row per parameter given two or more\n"
    "values, in the order given, each picture N pixels wide (160). A parameter given\n"
    "one value keeps it in every picture; the others keep their defaults, as in\n"
    "`kessrond apply`. FILE is sweep-FILTER.png; the image options are those of\n"
    "`kessrond apply --help`.\n"
    "\n"
    "  kessrond sweep RotBlur_S angle=5,15,30,60 bias=-100,0,100\n"
    "  kessrond sweep Whirlpool photo.jpg mode=0,1 angle=90 --out twirl.png\n";

namespace {

constexpr int kDefaultThumb = 160;
constexpr std::size_t kMaxValues = 8;

// One row of the sheet: a parameter and the settings text of each value.
struct Row {
  // Index into the filter's params, and so also into a list of resolved values.
  std::size_t param = 0;
  std::vector<std::string> settings;  // "name=value", one per picture
};

// What the command line asks for. The filter must be set before ParsePlan runs, since the settings
// are checked against its parameters.
struct Plan {
  const Filter* filter = nullptr;
  std::vector<std::string> fixed;  // "name=value" kept in every picture
  std::vector<Row> rows;
  std::string input;  // empty: the bundled sample
  std::string output;
  int thumb = kDefaultThumb;
  ImageOptions options;
};

// One finished cell. `value` is the resolved number as formatted for the label, not the text the
// user typed.
struct Picture {
  Image thumb;
  std::string value;
  bool isDefault = false;
};

// What the hosted run reads and fills. Everything that owns memory lives
// outside it, since a Lua error unwinds past C++ destructors.
struct Job {
  const Plan* plan;
  const Image* source;
  const std::vector<std::vector<std::vector<double>>>* values;  // per row, per picture
  const std::vector<double>* defaults;
  std::vector<std::vector<Picture>>* rows;
};

// The settings of one picture: the fixed ones and, when given, one more.
Settings MakeSettings(const Plan& plan, const std::string* extra) {
  // Works on a copy, so a swept value never leaks from one picture into the next.
  std::vector<std::string> args = plan.fixed;
  if (extra) args.push_back(*extra);
  Settings settings;
  std::string error;
  ParseSettings(*plan.filter, args, settings, error);  // checked when parsed
  return settings;
}

// Parses one name=v1,v2,... argument into `plan`; false with one line.
bool AddSetting(const std::string& arg, std::vector<bool>& used, Plan& plan, std::string& error) {
  // Splits at the first '='. `angle=5,15` becomes the name `angle` and the list `5,15`, and the
  // loop makes `angle=5` and `angle=15` of it.
  const std::size_t eq = arg.find('=');
  const std::string name = arg.substr(0, eq), list = arg.substr(eq + 1);
  Row row;
  std::size_t start = 0;
  while (true) {
    // A trailing comma is not dropped: for `5,` the second pass starts at the end of the list and
    // hands the parser a setting with nothing after the '='.
    const std::size_t comma = list.find(',', start);
    const std::string setting =
        name + "=" +
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The same parser as `apply`, so a bad value reads the same.
    Settings settings;
    if (!ParseFiniteSettings(*plan.filter, {setting}, settings, error)) return false;
    // `settings` is new in each pass and holds one setting, so the first flag that is set gives
    // the parameter's index.
    row.param = static_cast<std::size_t>(
        std::find(settings.given.begin(), settings.given.end(), true) - settings.given.begin());
    row.settings.push_back(setting);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const char* canonical = plan.filter->params[row.param].name;
  // Refusing repeats also means that a parameter is either fixed or varied by a single row, never
  // both. SweepMain's default marking relies on that.
  if (used[row.param]) {
    error = std::string("parameter ") + canonical + " is given more than once";
    return false;
  }
  if (row.settings.size() > kMaxValues) {
    error = std::string("parameter ") + canonical + ": at most " + std::to_string(kMaxValues) +
            " values in one row";
    return false;
  }
  used[row.param] = true;
  // A single value makes no row: `bias=0` is kept for every picture, while `angle=5,15` becomes a
  // row of two.
  if (row.settings.size() == 1)
    plan.fixed.push_back(row.settings[0]);
  else
    plan.rows.push_back(row);
  return true;
}

bool ParsePlan(const std::vector<std::string>& args, Plan& plan, std::string& error) {
  std::vector<bool> used(plan.filter->params.size(), false);
  const std::size_t dashes = EndOfOptions(args, 1);  // "--" ends the options
  int taken = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i == dashes) continue;
    // Behind the `--`, a word that starts with '-' is no longer tried as an option and can name an
    // image.
    const bool option = i < dashes;
    if (option && (a == "--out" || a == "--thumb")) {
      if (i + 1 == args.size()) {
        error = a + " needs a value";
        return false;
      }
      // Advancing i consumes the value, so the loop does not meet it again as an argument.
      const std::string& v = args[++i];
      if (a == "--out") {
        plan.output = v;
        continue;
      }
      char* end = nullptr;
      const long t = std::strtol(v.c_str(), &end, 10);
      // `*end` rejects trailing characters, as in `160px`. An empty string would pass that test,
      // so it has its own. A number too big for long comes back as the largest or smallest long
      // and fails the range.
      if (v.empty() || *end || t < 16 || t > 1024) {
        error = "--thumb: '" + v + "' is not a width from 16 to 1024";
        return false;
      }
      plan.thumb = static_cast<int>(t);
    } else if (option && (taken = TakeImageOption(args, i, plan.options, error)) != 0) {
      // A negative result stops with the error, a positive one means the option was taken, and
      // zero lets the tests below look at the argument.
      if (taken < 0) return false;
    } else if (option && a.size() > 1 && a[0] == '-') {
      error = "sweep: unknown option '" + a + "'";
      return false;
    } else if (LooksLikeSetting(a)) {
      if (!AddSetting(a, used, plan, error)) return false;
    } else if (plan.input.empty()) {
      plan.input = a;
    } else {
      error = "sweep: one image at most ('" + plan.input + "' and '" + a + "')";
      return false;
    }
  }
  // Fixed values alone give nothing to compare, so at least one parameter needs a list.
  if (plan.rows.empty()) {
    error = "sweep " + std::string(plan.filter->name) +
            ": give at least one parameter two or more values, as name=v1,v2,...";
    return false;
  }
  if (plan.output.empty()) plan.output = "sweep-" + std::string(plan.filter->name) + ".png";
  return true;
}

// Runs in the hosted Lua state, one filter call per picture. Full-size images live in that state
// only for the length of a pass; what remains is a thumbnail in job->rows.
int SweepMain(lua_State* L) {
  auto* job = static_cast<Job*>(lua_touserdata(L, 1));
  const Plan& plan = *job->plan;
  const Filter& filter = *plan.filter;
  const Image& original = *job->source;
  RequireModule(L);
  // The module stays at this stack index throughout, and each pass cuts the stack back to it.
  const int module = lua_gettop(L);
  std::size_t total = 0, done = 0;
  for (const Row& row : plan.rows) total += row.settings.size();
  for (std::size_t r = 0; r < plan.rows.size(); ++r) {
    const Row& row = plan.rows[r];
    job->rows->emplace_back();
    for (std::size_t c = 0; c < row.settings.size(); ++c) {
      const std::vector<double>& values = (*job->values)[r][c];
      Progress::Get().Step("[" + std::to_string(++done) + "/" + std::to_string(total) + "] " +
                               filter.name + " " + row.settings[c],
                           static_cast<long long>(original.pixels.size()));
      ImageRef source, destination, result;
      RaiseUnless(L, [&](std::string& error) {
        // An in-place filter works on the source alone, so the second image is created only for
        // the others.
        return PushNewImage(L, original.width, original.height, source, error) &&
               (filter.inPlace ||
                PushNewImage(L, original.width, original.height, destination, error));
      });
      // Each picture starts from a fresh copy, because an in-place filter overwrites its input and
      // the next value would otherwise run on filtered pixels.
      std::copy(original.pixels.begin(), original.pixels.end(), source.pixels);
      CallFilter(L, module, filter, source, filter.inPlace ? nullptr : &destination, values.data(),
                 values.size(), &result);
      // The thumbnail is made while the result is still on hand, before the stack is cut and the
      // collector runs. The exact comparison with the default works because both numbers come from
      // ResolveValues for the same image size.
      job->rows->back().push_back(
          {Thumbnail(result.pixels, result.width, result.height, plan.thumb),
           FormatNumber(values[row.param]), values[row.param] == (*job->defaults)[row.param]});
      lua_settop(L, module);
      // A full collection per picture keeps big images from piling up. For a 640 x 480 source each
      // one takes 1,228,800 bytes, and a filter that is not in-place needs two per pass.
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
  }
  return 0;
}

// Opaque colours, alpha in the top byte. The one for default values is the yellow that the legend
// in DrawSheet speaks of.
constexpr std::uint32_t kBackground = 0xFF1E2127u, kTitle = 0xFFF2F2F2u, kText = 0xFFB8C0CCu,
                        kValue = 0xFFFFFFFFu, kDefaultValue = 0xFFFFC857u;

// Works in two passes: the first wraps the texts and adds up the height, the second draws. The y
// steps of the second must match the sums of the first, so a change of spacing has to be made in
// both.
Image DrawSheet(const Plan& plan, const std::vector<std::vector<Picture>>& rows,
                const std::string& title, const std::string& others) {
  const int margin = 12, line = TextHeight(1) + 4;
  // One cell size for the whole sheet, taken from the widest and the tallest thumbnail, so that
  // columns line up across rows.
  int cellW = 0, picH = 0;
  std::size_t columns = 0;
  for (const auto& row : rows) {
    columns = std::max(columns, row.size());
    for (const Picture& p : row) {
      cellW = std::max(cellW, p.thumb.width);
      picH = std::max(picH, p.thumb.height);
    }
  }
  // Four cells of 160 need 12 + 4 * (160 + 12) = 700 pixels. A long title at scale 2 can ask for
  // more, and the sheet then grows to fit it.
  const int width = std::max(margin + static_cast<int>(columns) * (cellW + margin),
                             2 * margin + TextWidth(title, 2));
  const int textW = width - 2 * margin;
  // The legend about yellow is there even when no other parameter is left to list.
  const std::vector<std::string> otherLines = WrapText(
      (others.empty() ? "" : "other parameters: " + others + "; ") + "yellow: the default value",
      textW, 1);
  std::vector<std::vector<std::string>> meanings;
  int height = margin + TextHeight(2) + 6 + static_cast<int>(otherLines.size()) * line + 6;
  for (const Row& row : plan.rows) {
    meanings.push_back(WrapText(plan.filter->params[row.param].meaning, textW, 1));
    // In order: the parameter's name, its wrapped meaning, the gap, the pictures, the value labels
    // and the margin below.
    height += TextHeight(2) + 4 + static_cast<int>(meanings.back().size()) * line + 2 + picH + 6 +
              TextHeight(2) + margin;
  }
  Image sheet(width, height, kBackground);
  int y = margin;
  DrawText(sheet, margin, y, title, 2, kTitle);
  y += TextHeight(2) + 6;
  for (const std::string& l : otherLines) {
    DrawText(sheet, margin, y, l, 1, kText);
    y += line;
  }
  y += 6;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    DrawText(sheet, margin, y, plan.filter->params[plan.rows[r].param].name, 2, kTitle);
    y += TextHeight(2) + 4;
    for (const std::string& l : meanings[r]) {
      DrawText(sheet, margin, y, l, 1, kText);
      y += line;
    }
    y += 2;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const Picture& p = rows[r][c];
      const int x = margin + static_cast<int>(c) * (cellW + margin);
      PasteOverCheckerboard(sheet, x, y, p.thumb);
      // A value too wide for its cell at scale 2 is drawn at scale 1. The height reserved is that
      // of scale 2, so either fits.
      const int scale = TextWidth(p.value, 2) <= cellW ? 2 : 1;
      // Placed below the tallest picture rather than below this one, so the labels of a row share
      // one line.
      DrawText(sheet, x, y + picH + 6, p.value, scale, p.isDefault ? kDefaultValue : kValue);
    }
    y += picH + 6 + TextHeight(2) + margin;
  }
  return sheet;
}

// Every picture's values: a list per row, one per setting.
std::vector<std::vector<std::vector<double>>> SheetValues(const Plan& plan, const Image& source) {
  std::vector<std::vector<std::vector<double>>> values;
  // Resolved against the source's size, which is also the size of the images SweepMain creates for
  // the filter.
  for (const Row& row : plan.rows) {
    values.emplace_back();
    for (const std::string& setting : row.settings)
      values.back().push_back(
          ResolveValues(MakeSettings(plan, &setting), source.width, source.height));
  }
  return values;
}

// The line of the values all pictures share: "name=value ..." of the
// parameters no row varies.
std::string SharedValues(const Plan& plan, const std::vector<double>& defaults) {
  // `defaults` already contains the fixed settings, so these show up here too: with `angle=5,15
  // bias=0` the text has `bias=0` but no angle.
  std::string others;
  for (std::size_t i = 0; i < plan.filter->params.size(); ++i) {
    if (std::none_of(plan.rows.begin(), plan.rows.end(),
                     [&](const Row& r) { return r.param == i; }))
      others += (others.empty() ? "" : " ") + std::string(plan.filter->params[i].name) + "=" +
                FormatNumber(defaults[i]);
  }
  return others;
}

}  // namespace

// Returns 0 when done or after printing help, 2 for a mistake in the arguments and 1 when the work
// itself fails. The message for the last two is left in `error`.
int Sweep(const std::string& exeDir, const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    error = "usage: kessrond sweep FILTER [IMAGE] name=v1,v2,... [--out FILE] [--thumb N]";
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kSweepUsage, stdout);
    return 0;
  }
  Plan plan;
  plan.filter = FindFilter(args[0]);
  if (!plan.filter) {
    error = UnknownFilter(args[0]);
    return 2;
  }
  // Help is looked for only ahead of a `--`, in line with how ParsePlan treats the words behind
  // it.
  const auto options = args.begin() + static_cast<long>(EndOfOptions(args, 1));
  if (std::find(args.begin(), options, "--help") != options ||
      std::find(args.begin(), options, "-h") != options) {
    std::fputs((std::string(kSweepUsage) + "\n" + FilterHelp(*plan.filter) + "\noptions:\n" +
                ImageOptionsHelp())
                   .c_str(),
               stdout);
    return 0;
  }
  if (!ParsePlan(args, plan, error)) return 2;
  // The format and the output's place are settled before any work.
  if (!ChooseFormat(plan.output, plan.options.save, plan.options.save.format, error)) return 2;
  plan.options.save.formatGiven = true;
  OutputFile output;
  if (!output.Open(plan.output, error)) return 1;
  Image source;
  std::string sourceName = "the bundled sample";
  if (plan.input.empty()) {
    source = MakeSample();
  } else {
    if (!LoadImage(plan.input, source, error, nullptr, plan.options.load)) return 1;
    sourceName = BaseName(plan.input);
  }
  // Needs the loaded image, since the values are resolved for its width and height.
  const std::vector<double> defaults =
      ResolveValues(MakeSettings(plan, nullptr), source.width, source.height);
  const std::vector<std::vector<std::vector<double>>> values = SheetValues(plan, source);
  const std::string others = SharedValues(plan, defaults);
  std::vector<std::vector<Picture>> rows;
  // The job only points at these locals, which have to outlive the hosted run. The thumbnails
  // therefore survive it in `rows`.
  Job job{&plan, &source, &values, &defaults, &rows};
  if (!RunHosted(exeDir, SweepMain, &job, error)) return 1;
  Progress::Get().Step("sheet");
  const Image sheet =
      DrawSheet(plan, rows,
                std::string(plan.filter->name) + " on " + sourceName + ", " +
                    std::to_string(source.width) + " x " + std::to_string(source.height),
                others);
  // Commit is reached only if saving succeeded; a failure of either returns 1 with the reason in
  // `error`.
  if (!SaveImage(output, sheet.width, sheet.height, sheet.pixels.data(), plan.options.save,
                 error) ||
      !output.Commit(error))
    return 1;
  Progress::Get().Done();
  // This line goes to stdout, so it is left out when the output is a stream rather than a named
  // file.
  if (!output.IsStream()) std::printf("wrote %s\n", plan.output.c_str());
  return 0;
}

}  // namespace kessrond_tool
