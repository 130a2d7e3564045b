/*
 * Turns the JSON text of an answer into a LoteDistribuicao. The status is required and tested
 * first, so a batch without it is refused before its items are looked at. The helpers read
 * optional members leniently, while a malformed NSU throws and abandons the whole batch. The
 * accepted items are sorted by NSU at the end, because the sync moves its position forward
 * document by document.
 */
#include "services/sincronizacao/lote_distribuicao.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace quenora {

namespace {

using nlohmann::json;

// Absent and null both give none. A value that is not text comes back as its JSON form, so the
// number 1 gives "1".
std::optional<std::string> texto(const json& objeto, const char* membro) {
    const auto it = objeto.find(membro);
    if (it == objeto.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The limit of 15 digits also keeps std::stoll from overflowing. "0012" passes and is read as 12;
// "000" is refused.
bool nsuValido(std::string_view texto) {
    return !texto.empty() && texto.size() <= 15 &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           texto.find_first_not_of('0') != std::string_view::npos;
}

// NSUs come as numbers; a digits-only text is accepted too. None when the item has no NSU.
std::optional<std::int64_t> nsu(const json& objeto) {
    const auto it = objeto.find("NSU");
    if (it == objeto.end() || it->is_null()) {
        return std::nullopt;
    }
    const std::string valor = it->is_string() ? it->get<std::string>() : it->dump();
    // A number goes through the same digits test as a text, so -5 fails on its sign.
    if ((!it->is_string() && !it->is_number_integer()) || !nsuValido(valor)) {
        throw NsuInvalidoException(valor.substr(0, 40));
    }
    return std::stoll(valor);
}

// A bare text becomes a description with the other two fields empty; items of other kinds are
// skipped.
std::vector<ErroAdn> erros(const json& objeto, const char* membro) {
    std::vector<ErroAdn> lista;
    const auto it = objeto.find(membro);
    if (it == objeto.end() || !it->is_array()) {
        return lista;
    }
    for (const auto& item : *it) {
        if (item.is_object()) {
            lista.push_back({texto(item, "Codigo").value_or(""), texto(item, "Descricao").value_or(""),
                             texto(item, "Complemento").value_or("")});
        } else if (item.is_string()) {
            lista.push_back({"", item.get<std::string>(), ""});
        }
    }
    return lista;
}

}  // namespace

LoteDistribuicao lerLoteDistribuicao(std::string_view texto_) {
    // With exceptions turned off, a parse failure gives a discarded value, which fails the object
    // test below.
    const json corpo = json::parse(texto_, nullptr, false);
    if (!corpo.is_object()) {
        throw std::invalid_argument("a resposta não é um objeto JSON");
    }
    const auto status = texto(corpo, "StatusProcessamento");
    if (!status || status->empty()) {
        throw std::invalid_argument("a resposta não traz StatusProcessamento");
    }
    LoteDistribuicao lote;
    lote.statusProcessamento = *status;
    lote.alertas = erros(corpo, "Alertas");
    lote.erros = erros(corpo, "Erros");
    lote.tipoAmbiente = texto(corpo, "TipoAmbiente");
    lote.versaoAplicativo = texto(corpo, "VersaoAplicativo");
    lote.dataHoraProcessamento = texto(corpo, "DataHoraProcessamento");
    if (const auto itens = corpo.find("LoteDFe"); itens != corpo.end() && itens->is_array()) {
        for (const auto& item : *itens) {
            const auto numero = item.is_object() ? nsu(item) : std::nullopt;
            if (!numero) {
                ++lote.itensSemNsu;
                continue;
            }
            DocumentoDfe documento;
            documento.nsu = *numero;
            documento.chaveAcesso = texto(item, "ChaveAcesso");
            documento.tipoDocumento = texto(item, "TipoDocumento").value_or("NENHUM");
            documento.tipoEvento = texto(item, "TipoEvento");
            documento.arquivoXml = texto(item, "ArquivoXml");
            documento.dataHoraGeracao = texto(item, "DataHoraGeracao");
            lote.documentos.push_back(std::move(documento));
        }
    }
    // Stable, so of two items with the same NSU the first received stays first, and that is the
    // one the sync handles.
    std::stable_sort(lote.documentos.begin(), lote.documentos.end(),
                     [](const DocumentoDfe& a, const DocumentoDfe& b) { return a.nsu < b.nsu; });
    return lote;
}

}  // namespace quenora
