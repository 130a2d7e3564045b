/*
 * Gives the process a console to write to. A new one is allocated only under a debugger, and only
 * then are the streams redirected.
 */
#include "console_windows.h"

#include <windows.h>

#include <io.h>
#include <cstdio>
#include <iostream>

namespace quenora::runner::windows {

namespace {

void reabrirNoConsole(FILE* fluxo, DWORD identificador) {
    FILE* reaberto = nullptr;
    if (freopen_s(&reaberto, "CONOUT$", "w", fluxo) != 0) {
        // Reopening failed: point the C descriptor at the console's handle instead.
        const int descritor = _fileno(fluxo);
        const HANDLE handle = GetStdHandle(identificador);
        if (handle != INVALID_HANDLE_VALUE && descritor >= 0) {
            const int novo = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
            if (novo >= 0) {
                _dup2(novo, descritor);
            }
        }
    }
    // Without a buffer, output appears at once and is not lost if the process stops abruptly.
    setvbuf(fluxo, nullptr, _IONBF, 0);
}

}  // namespace

void anexarOuCriarConsole() {
    // The order matters: the debugger is checked only after attaching to the parent has failed.
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) {
        return;
    }
    if (!AllocConsole()) {
        return;
    }
    reabrirNoConsole(stdout, STD_OUTPUT_HANDLE);
    reabrirNoConsole(stderr, STD_ERROR_HANDLE);
    // Keeps the C++ streams in step with the reopened C ones.
    std::ios::sync_with_stdio();
}

}  // namespace quenora::runner::windows
