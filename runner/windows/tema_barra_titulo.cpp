/*
 * Reads the user's light or dark app setting from the registry and turns it into one DWM attribute
 * call. The one-argument overload just supplies the real DWM function; the decision is made in the
 * two-argument one.
 */
#include "tema_barra_titulo.h"

#include <dwmapi.h>

namespace quenora::runner::windows {

namespace {

constexpr wchar_t kChaveTema[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kValorTema[] = L"AppsUseLightTheme";

}  // namespace

std::optional<bool> appsUsamTemaClaro() {
    DWORD valor = 0;
    DWORD tamanho = sizeof(valor);
    // RRF_RT_REG_DWORD makes a value of another type fail, so it ends as none too.
    const LSTATUS resultado =
        RegGetValueW(HKEY_CURRENT_USER, kChaveTema, kValorTema, RRF_RT_REG_DWORD, nullptr, &valor, &tamanho);
    if (resultado != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return valor != 0;
}

void aplicarTemaBarraTitulo(HWND janela) {
    aplicarTemaBarraTitulo(janela, [](HWND alvo, DWORD atributo, const void* valor, DWORD tamanho) {
        return DwmSetWindowAttribute(alvo, atributo, valor, tamanho);
    });
}

void aplicarTemaBarraTitulo(HWND janela, const DefinirAtributoJanela& definir) {
    const std::optional<bool> claro = appsUsamTemaClaro();
    if (!claro) {
        return;
    }
    // The attribute is the inverse of the setting: 1 (light) gives FALSE, 0 gives TRUE.
    const BOOL escuro = *claro ? FALSE : TRUE;
    definir(janela, kAtributoModoEscuro, &escuro, sizeof(escuro));
}

}  // namespace quenora::runner::windows
