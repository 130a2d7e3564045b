#pragma once

// The developer's contact shown on the configuration screen: settings of the build, given as
// compile definitions (-DQUENORA_DESENVOLVEDOR_NOME="..." and the others) or these defaults.
#ifndef QUENORA_DESENVOLVEDOR_NOME
#define QUENORA_DESENVOLVEDOR_NOME "Quenora Sistemas Fiscais"
#endif
#ifndef QUENORA_DESENVOLVEDOR_EMAIL
#define QUENORA_DESENVOLVEDOR_EMAIL "suporte@quenora.example"
#endif
#ifndef QUENORA_DESENVOLVEDOR_TELEFONE
#define QUENORA_DESENVOLVEDOR_TELEFONE "(11) 4000-1234"
#endif
#ifndef QUENORA_DESENVOLVEDOR_CHAT
#define QUENORA_DESENVOLVEDOR_CHAT "https://chat.quenora.example/suporte"
#endif

namespace quenora::desenvolvedor {

inline constexpr const char* kNome = QUENORA_DESENVOLVEDOR_NOME;
inline constexpr const char* kEmail = QUENORA_DESENVOLVEDOR_EMAIL;
inline constexpr const char* kTelefone = QUENORA_DESENVOLVEDOR_TELEFONE;
// Opened in the default browser when the phone number is tapped.
inline constexpr const char* kLinkChat = QUENORA_DESENVOLVEDOR_CHAT;

}  // namespace quenora::desenvolvedor
