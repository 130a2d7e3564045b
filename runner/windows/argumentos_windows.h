#pragma once

#include <string>
#include <vector>

namespace quenora::runner::windows {

// The process's command-line arguments without the program name, each converted to UTF-8;
// an argument with invalid UTF-16 becomes empty; at most 32767 characters of each are read.
std::vector<std::string> argumentosUtf8();

// One UTF-16 text as UTF-8; empty when it holds invalid characters.
std::string paraUtf8(const wchar_t* texto);

}  // namespace quenora::runner::windows
