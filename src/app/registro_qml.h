#pragma once

class QQmlEngine;

namespace quenora {

class Aplicacao;

// Roboto and the Material Icons font, from the library's resources.
void registrarFontes();

// The C++ types and singletons the QML views use (modules Quenora.App and Quenora.Ui).
void registrarTiposQml(QQmlEngine& engine, Aplicacao& aplicacao);

}  // namespace quenora
