#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db/rows.h"

namespace quenora {

struct AnexoEmail {
    std::string nomeArquivo;  // plain ASCII
    std::string tipoMime;
    std::string conteudo;
};

// One message as it goes to the SMTP server. Texts are UTF-8; the headers are encoded when
// the message is sent.
struct MensagemEmail {
    std::string remetenteNome;
    std::string remetenteEmail;
    std::vector<std::string> para;
    std::optional<std::string> responderPara;
    std::string assunto;
    std::string corpo;
    std::string messageId;  // with the angle brackets
    DataHora data{};
    std::vector<AnexoEmail> anexos;
};

namespace email {

// A header value as mail clients expect it: printable ASCII as it is, anything else as RFC 2047
// encoded-words (UTF-8, Base64), never splitting a character. Line breaks become spaces.
std::string codificarCabecalho(std::string_view texto);

// "Nome <endereco>" with the name quoted or encoded as needed; the bare address without a name.
std::string enderecoComNome(std::string_view nome, std::string_view endereco);

// An address a header can carry safely: local@domain, no spaces, commas, brackets or controls.
bool enderecoValido(std::string_view endereco);

// Splits a list typed by a person (commas, semicolons, spaces or line breaks) and checks each
// address; ValidationException names the first invalid one. Repeated addresses go once.
std::vector<std::string> lerDestinatarios(std::string_view texto);

// "<random hex@domain of the sender>".
std::string novoMessageId(std::string_view remetente);

// RFC 5322 date, in UTC.
std::string dataRfc5322(DataHora data);

}  // namespace email

}  // namespace quenora
