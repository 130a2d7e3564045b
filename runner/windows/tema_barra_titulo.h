#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace quenora::runner::windows {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme":
// true for light apps, false for dark, none when the value cannot be read.
std::optional<bool> appsUsamTemaClaro();

// DwmSetWindowAttribute's shape; the test program records the calls through it.
using DefinirAtributoJanela = std::function<HRESULT(HWND, DWORD, const void*, DWORD)>;

// DWMWA_USE_IMMERSIVE_DARK_MODE; named by number, older SDK headers lack the constant.
inline constexpr DWORD kAtributoModoEscuro = 20;

// Dark title bar (DWM attribute 20, immersive dark mode) when apps use the dark theme, light
// otherwise; leaves the window alone when the setting cannot be read.
void aplicarTemaBarraTitulo(HWND janela);
void aplicarTemaBarraTitulo(HWND janela, const DefinirAtributoJanela& definir);

}  // namespace quenora::runner::windows
