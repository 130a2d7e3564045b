#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenora {

// An error or alert of the national data environment: "Codigo", "Descricao", "Complemento".
struct ErroAdn {
    std::string codigo;
    std::string descricao;
    std::string complemento;

    bool operator==(const ErroAdn&) const = default;
};

// One distributed document of a batch ("LoteDFe").
struct DocumentoDfe {
    std::int64_t nsu = 0;
    std::optional<std::string> chaveAcesso;
    std::string tipoDocumento;  // "NENHUM", "DPS", "PEDIDO_REGISTRO_EVENTO", "NFSE", "EVENTO", "CNC"
    std::optional<std::string> tipoEvento;  // "CANCELAMENTO", "CANCELAMENTO_POR_OFICIO", ...
    std::optional<std::string> arquivoXml;  // gzip + Base64, as received
    std::optional<std::string> dataHoraGeracao;

    bool operator==(const DocumentoDfe&) const = default;
};

// The answer of GET /DFe/{NSU}?lote=true and GET /NFSe/{chave}/Eventos
// ("LoteDistribuicaoNSUResponse"), the same on 200, 400 and 404.
struct LoteDistribuicao {
    static constexpr std::string_view kRejeicao = "REJEICAO";
    static constexpr std::string_view kNenhumDocumento = "NENHUM_DOCUMENTO_LOCALIZADO";
    static constexpr std::string_view kDocumentosLocalizados = "DOCUMENTOS_LOCALIZADOS";

    std::string statusProcessamento;
    std::vector<DocumentoDfe> documentos;  // in NSU order
    std::vector<ErroAdn> alertas;
    std::vector<ErroAdn> erros;
    std::optional<std::string> tipoAmbiente;  // "PRODUCAO" / "HOMOLOGACAO"
    std::optional<std::string> versaoAplicativo;
    std::optional<std::string> dataHoraProcessamento;
    int itensSemNsu = 0;  // entries dropped because they carried no usable NSU

    bool operator==(const LoteDistribuicao&) const = default;
};

// An NSU has 1 to 15 digits and is not 0.
constexpr std::int64_t kMaiorNsu = 999'999'999'999'999;

// A batch with an NSU that is not one (negative, fractional, not digits, more than 15 digits):
// the text shows the value received.
class NsuInvalidoException : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Reads the JSON text of an answer. std::invalid_argument when it is not a JSON object with a
// "StatusProcessamento" text; NsuInvalidoException when an item carries an NSU that is not one
// (no item of such a batch may be handled: the NSUs after it could not be trusted either).
// Items without an NSU are counted in `itensSemNsu` and left out.
LoteDistribuicao lerLoteDistribuicao(std::string_view json);

}  // namespace quenora
