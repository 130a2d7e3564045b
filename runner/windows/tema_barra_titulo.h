#pragma once

#include <windows.h>

#include <optional>

namespace quenora::runner::windows {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme":
// true for light apps, false for dark, none when the value cannot be read.
std::optional<bool> appsUsamTemaClaro();

// Dark title bar (DWM attribute 20, immersive dark mode) when apps use the dark theme; leaves
// the window alone when the setting cannot be read.
void aplicarTemaBarraTitulo(HWND janela);

}  // namespace quenora::runner::windows
