#include "tema_barra_titulo.h"

#include <dwmapi.h>

namespace quenora::runner::windows {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; named by number, older SDK headers lack the constant.
constexpr DWORD kAtributoModoEscuro = 20;

constexpr wchar_t kChaveTema[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kValorTema[] = L"AppsUseLightTheme";

}  // namespace

std::optional<bool> appsUsamTemaClaro() {
    DWORD valor = 0;
    DWORD tamanho = sizeof(valor);
    const LSTATUS resultado =
        RegGetValueW(HKEY_CURRENT_USER, kChaveTema, kValorTema, RRF_RT_REG_DWORD, nullptr, &valor, &tamanho);
    if (resultado != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return valor != 0;
}

void aplicarTemaBarraTitulo(HWND janela) {
    const std::optional<bool> claro = appsUsamTemaClaro();
    if (!claro) {
        return;
    }
    const BOOL escuro = *claro ? FALSE : TRUE;
    DwmSetWindowAttribute(janela, kAtributoModoEscuro, &escuro, sizeof(escuro));
}

}  // namespace quenora::runner::windows
