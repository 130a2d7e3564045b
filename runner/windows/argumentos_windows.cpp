/*
 * Fetches the process's wide command line, splits it as Windows does and converts each argument to
 * UTF-8 on its own. If the split fails, the list is empty.
 */
#include "argumentos_windows.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>

namespace quenora::runner::windows {

namespace {

constexpr int kMaxCaracteres = 32767;

// CommandLineToArgvW returns the pointers and their strings as one block, so a single LocalFree
// releases everything.
struct LiberarLocal {
    void operator()(wchar_t** argumentos) const { LocalFree(argumentos); }
};
using ArgvPtr = std::unique_ptr<wchar_t*, LiberarLocal>;

}  // namespace

std::string paraUtf8(const wchar_t* texto) {
    if (texto == nullptr) {
        return {};
    }
    const int comprimento = static_cast<int>(wcsnlen(texto, kMaxCaracteres));
    // The first call only measures. An explicit length means no terminator is counted, and zero
    // covers both empty and invalid text.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texto, comprimento, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string resultado(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, texto, comprimento, resultado.data(), bytes,
                            nullptr, nullptr) != bytes) {
        return {};
    }
    return resultado;
}

std::vector<std::string> argumentosUtf8() {
    int quantidade = 0;
    ArgvPtr argumentos(CommandLineToArgvW(GetCommandLineW(), &quantidade));
    std::vector<std::string> resultado;
    if (!argumentos) {
        return resultado;
    }
    for (int i = 1; i < quantidade; ++i) {
        // A failed conversion still adds an empty string, so later arguments keep their positions.
        resultado.push_back(paraUtf8(argumentos.get()[i]));
    }
    return resultado;
}

}  // namespace quenora::runner::windows
