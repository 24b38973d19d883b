// kessrond demo [IMAGE] [--out DIR] [--thumb N]: every filter with its
// defaults and a contact sheet; kessrond sample OUT: the bundled sample.
#pragma once

#include <string>
#include <vector>

namespace kessrond_tool {

// The whole commands (ARGS without the command word); the exit status.
int Demo(const std::string& exeDir, const std::vector<std::string>& args);
int Sample(const std::vector<std::string>& args);

}  // namespace kessrond_tool
