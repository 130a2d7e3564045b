#pragma once

// Private to DanfsePdfBuilder: the DANFSe's content as plain data, and its rendering on one
// fixed A4 page with cairo and pango.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenora::danfse {

// Label above value; an empty label is left out, an empty value shows "-".
struct Celula {
    std::string rotulo;
    std::string valor;
    double flex = 1;
    bool destaque = false;  // light grey background
};

// One table row; a title, when present, is an extra first cell with flex 2.
struct Linha {
    std::vector<Celula> celulas;
    std::optional<std::string> titulo;
};

// Rows stacked; the title is shown only as the title cell of the first row.
struct Secao {
    std::optional<std::string> titulo;
    std::vector<Linha> linhas;
};

// One line of 7-point text with a thin rule below.
struct Faixa {
    std::string texto;
    bool centro = false;
    bool negrito = false;
};

struct Cabecalho {
    bool homologacao = false;
    std::string municipio;        // "Município: ..."
    std::string ambienteGerador;  // "Ambiente Gerador: ..."
    std::string tipoAmbiente;     // "Tipo de Ambiente: ..."
};

struct Identificacao {
    Secao dados;
    std::string conteudoQr;
    std::string textoQr;
};

// Takes all the height the other blocks leave.
struct Espaco {};

using Bloco = std::variant<Cabecalho, Identificacao, Secao, Faixa, Espaco>;

struct ArquivosRecursos {
    std::filesystem::path fonteRegular;
    std::filesystem::path fonteNegrito;
    std::filesystem::path logo;
    // The logo laid over the header's grey, as lossless JPEG 2000: embedded in every PDF as it
    // is, so no PDF re-compresses the logo's pixels.
    std::filesystem::path logoJp2;
};

// The two fonts (as a font map that sees only them), the decoded logo and the texts the last
// page shaped (its labels and titles serve the next page). Not thread-safe: one rendering at a
// time may use an instance.
class Recursos;

// Throws std::runtime_error when a font or the logo cannot be loaded.
std::shared_ptr<Recursos> carregarRecursos(const ArquivosRecursos& arquivos);

// The logo laid over the header's grey as a binary PPM (P6): the pixels the PDF shows, which
// the JPEG 2000 logo must decode to. Throws std::runtime_error when the PNG cannot be read.
std::string logoSobreOFundoPpm(const std::filesystem::path& png);

// The PDF bytes of one A4 page. Text that does not fit the fixed frame is cut with an
// ellipsis. A watermark, when given, crosses the page diagonally over everything. Throws
// std::runtime_error when the PDF cannot be written.
std::string renderizarPdf(const std::vector<Bloco>& blocos, Recursos& recursos, const std::string& titulo,
                          const std::string& marcaDagua = {});

}  // namespace quenora::danfse
