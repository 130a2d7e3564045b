#pragma once

namespace quenora::runner::windows {

// Attaches to the parent process's console; when there is none and a debugger is present,
// creates one and reopens stdout and stderr on it.
void anexarOuCriarConsole();

}  // namespace quenora::runner::windows
