/*
 * Reads NFS-e and DPS documents: extrairPrestador collects the provider's data for an import,
 * extrairValoresIss the ISS figures of an NFS-e. Both turn the bytes into UTF-8 according to the
 * declared encoding, parse them, and check the root's name and namespace before reading any field.
 * The field helpers return an empty optional for text that is missing or does not fit, and the
 * callers decide what that means. The import reports problems as XmlImportException with a
 * category; the ISS reader lets the parser's own exception through and leaves unreadable figures
 * empty.
 */
#include "services/arquivos/nfse_xml_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <regex>
#include <vector>

#include "core/errors/app_exception.h"
#include "services/arquivos/xml_nfse_p.h"

namespace quenora {

namespace {

using namespace xmlnfse;

constexpr std::string_view kSubstituto = "\xEF\xBF\xBD";  // U+FFFD

// Latin-1 bytes equal their code points, so those from 0x80 up take two UTF-8 bytes: 0xE9 becomes
// 0xC3 0xA9.
void acrescentarLatin1(std::string& saida, unsigned char byte) {
    if (byte < 0x80) {
        saida += static_cast<char>(byte);
    } else {
        saida += static_cast<char>(0xC0 | (byte >> 6));
        saida += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

std::string decodificarLatin1(std::string_view bytes) {
    std::string texto;
    // An eighth more leaves room for accented letters, which double in size; the string still
    // grows if there are more.
    texto.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        acrescentarLatin1(texto, static_cast<unsigned char>(c));
    }
    return texto;
}

// windows-1252 differs from Latin-1 only in 0x80-0x9F, where it has printable characters
// (euro sign, typographic quotes and dashes); its five unassigned bytes become U+FFFD.
std::string decodificarWindows1252(std::string_view bytes) {
    static constexpr char16_t kFaixa80a9F[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string texto;
    texto.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 || byte > 0x9F) {
            acrescentarLatin1(texto, byte);
            continue;
        }
        const char16_t ponto = kFaixa80a9F[byte - 0x80];
        // No entry of the table is below 0x80, so two or three bytes suffice: 0x8A gives U+0160 as
        // C5 A0, and 0x80 gives U+20AC as E2 82 AC.
        if (ponto < 0x800) {
            texto += static_cast<char>(0xC0 | (ponto >> 6));
        } else {
            texto += static_cast<char>(0xE0 | (ponto >> 12));
            texto += static_cast<char>(0x80 | ((ponto >> 6) & 0x3F));
        }
        texto += static_cast<char>(0x80 | (ponto & 0x3F));
    }
    return texto;
}

// Continuation bytes have the bit pattern 10xxxxxx.
bool continuacao(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at i, or 0 (overlongs, surrogates and values
// above U+10FFFF are malformed).
std::size_t sequenciaUtf8(std::string_view bytes, std::size_t i) {
    // `b` does not check bounds: `i` must be inside the text, and each branch compares `resta`
    // before it looks past the first byte.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const std::size_t resta = bytes.size() - i;
    const unsigned char b0 = b(0);
    if (b0 < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return resta >= 2 && continuacao(b(1)) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (resta < 3 || !continuacao(b(1)) || !continuacao(b(2))) {
            return 0;
        }
        // After E0 a second byte below A0 would encode a value under U+0800, which fits in two
        // bytes; after ED one from A0 up would be a surrogate, U+D800 to U+DFFF.
        if ((b0 == 0xE0 && b(1) < 0xA0) || (b0 == 0xED && b(1) >= 0xA0)) {
            return 0;
        }
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (resta < 4 || !continuacao(b(1)) || !continuacao(b(2)) || !continuacao(b(3))) {
            return 0;
        }
        // After F0 a second byte below 90 would encode a value under U+10000; after F4 one from 90
        // up would pass U+10FFFF.
        if ((b0 == 0xF0 && b(1) < 0x90) || (b0 == 0xF4 && b(1) >= 0x90)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

std::string decodificarUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);  // a byte-order mark is not part of the text
    }
    std::string texto;
    texto.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = sequenciaUtf8(bytes, i);
        if (n == 0) {
            // A malformed byte and the continuation bytes after it become a single U+FFFD: C0 AF
            // gives one, and E9 followed by a space gives one and keeps the space. At least one
            // byte is consumed, so the loop ends.
            texto += kSubstituto;
            ++i;
            while (i < bytes.size() && continuacao(static_cast<unsigned char>(bytes[i]))) {
                ++i;
            }
            continue;
        }
        texto.append(bytes.substr(i, n));
        i += n;
    }
    return texto;
}

std::string rotuloDeCodificacao(std::string_view bytes) {
    static const std::regex kDeclaracao(R"re(encoding\s*=\s*["']([^"']+)["'])re", std::regex::icase);
    // A named copy, since the match refers to its characters. 100 bytes are enough to cover the
    // XML declaration at the start without searching the whole document.
    const std::string inicio(bytes.substr(0, 100));
    std::smatch achado;
    if (!std::regex_search(inicio, achado, kDeclaracao)) {
        return "UTF-8";
    }
    std::string rotulo = achado[1].str();
    // In upper case, so that _decodificar compares the labels whatever their case.
    std::transform(rotulo.begin(), rotulo.end(), rotulo.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return rotulo;
}

bool branco(const std::optional<std::string>& texto) {
    return !texto || aparar(*texto).empty();
}

// `a` wins whenever it has visible text; blank text counts as absent, so an empty element does not
// hide the value in `b`.
std::optional<std::string> primeiroNaoVazio(const std::optional<std::string>& a,
                                            const std::optional<std::string>& b) {
    if (!branco(a)) {
        return aparar(*a);
    }
    if (!branco(b)) {
        return aparar(*b);
    }
    return std::nullopt;
}

std::optional<std::string> textoDe(const xmlNode* elemento) {
    if (elemento == nullptr) {
        return std::nullopt;
    }
    return textoInterno(elemento);
}

// Inner text of the first descendant of that name.
std::optional<std::string> textoDescendente(const xmlNode* inicio, std::string_view nome) {
    return textoDe(descendente(inicio, nome));
}

std::optional<std::string> textoCaminho(const xmlNode* inicio, std::string_view caminhoFilhos) {
    return textoDe(caminho(inicio, caminhoFilhos));
}

// "12.345.678/0001-95" becomes "12345678000195". The length is not checked here; extrairPrestador
// does that.
std::string normalizarCnpj(std::string_view texto) {
    std::string digitos;
    std::copy_if(texto.begin(), texto.end(), std::back_inserter(digitos),
                 [](unsigned char c) { return std::isdigit(c) != 0; });
    return digitos;
}

std::optional<int> inteiro(const std::optional<std::string>& texto) {
    if (!texto) {
        return std::nullopt;
    }
    std::string valor = aparar(*texto);
    // from_chars does not accept a leading plus sign.
    if (!valor.empty() && valor.front() == '+') {
        valor.erase(0, 1);
    }
    int resultado = 0;
    const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), resultado);
    // The whole text must be a number that fits: "3a", an empty text and an overflow all give no
    // value rather than a partial one.
    if (valor.empty() || erro != std::errc{} || fim != valor.data() + valor.size()) {
        return std::nullopt;
    }
    return resultado;
}

std::optional<std::string> aparadoOuAusente(const std::optional<std::string>& texto) {
    if (branco(texto)) {
        return std::nullopt;
    }
    return aparar(*texto);
}

// Digits, optionally a point and one or two decimals, read as hundredths.
std::optional<std::int64_t> centesimos(const std::optional<std::string>& texto, const std::regex& padrao) {
    if (!texto) {
        return std::nullopt;
    }
    const std::string valor = aparar(*texto);
    std::smatch partes;
    // A comma, a sign or a third decimal does not match and gives no value, which stays distinct
    // from zero.
    if (!std::regex_match(valor, partes, padrao)) {
        return std::nullopt;
    }
    std::string decimais = partes[2].matched ? partes[2].str() : std::string();
    // Padding on the right makes the decimals hundredths: "1234.5" gives "1234" and "50", read as
    // 123450; without decimals "00" is added. Whole digits avoid the rounding of floating point.
    decimais.resize(2, '0');
    const std::string digitos = partes[1].str() + decimais;
    std::int64_t resultado = 0;
    const auto [fim, erro] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), resultado);
    // The pattern admits digits alone, so what can fail here is a number too large for 64 bits.
    if (erro != std::errc{}) {
        return std::nullopt;
    }
    return resultado;
}

std::optional<std::int64_t> parseCentavos(const std::optional<std::string>& texto) {
    static const std::regex kPadrao(R"(^(\d+)(?:\.(\d{1,2}))?$)");
    return centesimos(texto, kPadrao);
}

// One digit before the point, so the range is 0 to 9.99: "2.5" gives 250, while "10.00" gives no
// value.
std::optional<std::int64_t> parseAliquota(const std::optional<std::string>& texto) {
    static const std::regex kPadrao(R"(^(\d)(?:\.(\d{1,2}))?$)");
    return centesimos(texto, kPadrao);
}

// The approximate Simples tax percentage (pTotTribSN, e.g. 6.00) as percent × 100, when it is
// one the company form accepts: 0.01 to 99.99.
std::optional<std::int64_t> parsePercentualSimples(const std::optional<std::string>& texto) {
    static const std::regex kPadrao(R"(^(\d{1,2})(?:\.(\d{1,2}))?$)");
    const auto escalada = centesimos(texto, kPadrao);
    // The pattern caps the value at 99.99; zero has to be rejected here.
    if (!escalada || *escalada < 1) {
        return std::nullopt;
    }
    return escalada;
}

// Gives malformed XML the import's own category; extrairValoresIss calls lerXml directly and keeps
// the original exception.
XmlDocPtr lerParaImportacao(const std::string& texto) {
    try {
        return lerXml(texto);
    } catch (const XmlMalFormadoException&) {
        throw XmlImportException(XmlImportErroCategoria::xmlCorrompido);
    }
}

// The name alone is not enough: a root with an accepted name in another namespace is refused.
bool raizNacional(const xmlNode* raiz, std::initializer_list<std::string_view> nomes) {
    const bool nomeAceito =
        std::any_of(nomes.begin(), nomes.end(), [&](std::string_view nome) { return casaNome(raiz, nome); });
    return nomeAceito && namespaceDe(raiz) == kNamespaceNfse;
}

// Type "1" decides by itself. Type "2" is checked against the amounts, as `v` can be part of `r`
// only when `r` is at least as large: 5000 and 5000 give sim, 5000 and 1200 give nao. With `v` at
// 0, an amount missing or another type, the answer stays desconhecido.
IssRetido decidirRetencao(const std::string& tipo, std::optional<std::int64_t> v,
                          std::optional<std::int64_t> r) {
    if (tipo == "1") {
        return IssRetido::nao;
    }
    if (tipo == "2" && v && r) {
        if (*v >= 1 && *r >= *v) {
            return IssRetido::sim;
        }
        if (*r < *v) {
            return IssRetido::nao;
        }
    }
    return IssRetido::desconhecido;
}

}  // namespace

// Returns UTF-8 on every path. A label not listed here is read as UTF-8 too, with U+FFFD for the
// bytes that do not fit, instead of being refused.
std::string NfseXmlParser::_decodificar(std::string_view bytes) {
    const std::string rotulo = rotuloDeCodificacao(bytes);
    if (rotulo == "ISO-8859-1" || rotulo == "ISO8859-1" || rotulo == "ISO_8859-1" || rotulo == "LATIN1" ||
        rotulo == "LATIN-1") {
        return decodificarLatin1(bytes);
    }
    if (rotulo == "WINDOWS-1252" || rotulo == "CP1252") {
        return decodificarWindows1252(bytes);
    }
    return decodificarUtf8(bytes);
}

PrestadorXml NfseXmlParser::extrairPrestador(std::string_view bytes, std::string nomeArquivo) const {
    const std::string texto = _decodificar(bytes);
    // Checked before parsing so that a file that is no XML at all gets its own category, not the
    // one for corrupted XML. decodificarUtf8 has already removed a byte-order mark, which would
    // hide the '<'.
    if (!aparar(texto).starts_with('<')) {
        throw XmlImportException(XmlImportErroCategoria::arquivoNaoXml);
    }

    const XmlDocPtr doc = lerParaImportacao(texto);
    const xmlNode* documento = raiz(*doc);
    // Searched at any depth because infDPS lies deeper in an NFSe document than in a bare DPS.
    const xmlNode* infDps = descendente(documento, "infDPS");
    const xmlNode* prest = descendente(infDps, "prest");
    if (!raizNacional(documento, {"NFSe", "DPS"}) || infDps == nullptr || prest == nullptr) {
        throw XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido);
    }
    const bool nfse = casaNome(documento, "NFSe");
    // Only an NFSe is searched for emit. Where both have a value, emit is preferred to prest in
    // the fields below.
    const xmlNode* emit = nfse ? descendente(documento, "emit") : nullptr;

    const auto cnpjTexto = primeiroNaoVazio(textoDescendente(emit, "CNPJ"), textoDescendente(prest, "CNPJ"));
    // No CNPJ text at all means an unrecognised format; one with the wrong number of digits is
    // reported further down as a missing field.
    if (!cnpjTexto) {
        throw XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido);
    }
    const auto nome = primeiroNaoVazio(textoDescendente(emit, "xNome"), textoDescendente(prest, "xNome"));
    // infDPS/cLocEmi comes first; the municipality of the address is the fallback, and its path
    // differs between emit and prest.
    auto municipio = aparadoOuAusente(textoDescendente(infDps, "cLocEmi"));
    if (!municipio) {
        municipio =
            primeiroNaoVazio(textoCaminho(emit, "enderNac/cMun"), textoCaminho(prest, "end/endNac/cMun"));
    }
    const auto opcao = inteiro(textoCaminho(prest, "regTrib/opSimpNac"));
    const auto regimeEspecial = textoCaminho(prest, "regTrib/regEspTrib");
    const auto regimeApuracao = textoCaminho(prest, "regTrib/regApTribSN");

    const std::string cnpj = normalizarCnpj(*cnpjTexto);
    // Every missing field is gathered before throwing, so the error names them all at once.
    std::vector<std::string> ausentes;
    if (cnpj.size() != 14) {
        ausentes.emplace_back("cnpj");
    }
    // A DPS names its provider only optionally (the API fills the name in from the CNPJ): the
    // user is asked for it instead. The issuer of an NFS-e (emit/xNome) is always named.
    if (!nome && nfse) {
        ausentes.emplace_back("razaoSocial");
    }
    if (!municipio) {
        ausentes.emplace_back("codigoMunicipioIbge");
    }
    // Also reached when the element exists but its text is not a whole number.
    if (!opcao) {
        ausentes.emplace_back("opcaoSimplesNacional");
    }
    if (!ausentes.empty()) {
        throw XmlImportException(XmlImportErroCategoria::campoObrigatorioAusente, std::move(ausentes));
    }

    PrestadorXml prestador;
    prestador.cnpj = cnpj;
    prestador.razaoSocial = nome;
    prestador.codigoMunicipioIbge = *municipio;
    prestador.opcaoSimplesNacional = *opcao;
    prestador.inscricaoMunicipal =
        primeiroNaoVazio(textoDescendente(emit, "IM"), textoDescendente(prest, "IM"));
    // These two are optional: blank or non-numeric text leaves them empty and does not fail the
    // import.
    prestador.regimeEspecialTributacao = branco(regimeEspecial) ? std::nullopt : inteiro(regimeEspecial);
    prestador.regimeApuracaoSimplesNacional = branco(regimeApuracao) ? std::nullopt : inteiro(regimeApuracao);
    prestador.pTotTribSnEscalada =
        parsePercentualSimples(textoCaminho(infDps, "valores/trib/totTrib/pTotTribSN"));
    // The layout's e-mail of the issuer (emit) and of the provider (prest) is `email`.
    prestador.email = primeiroNaoVazio(textoDescendente(emit, "email"), textoDescendente(prest, "email"));
    prestador.telefone = primeiroNaoVazio(textoDescendente(emit, "fone"), textoDescendente(prest, "fone"));
    prestador.nomeArquivo = std::move(nomeArquivo);
    return prestador;
}

NfseValoresIss NfseXmlParser::extrairValoresIss(std::string_view xml) const {
    // Malformed XML leaves here as XmlMalFormadoException. `doc` owns the tree, so it must live as
    // long as the node pointers below are used.
    const XmlDocPtr doc = lerXml(_decodificar(xml));
    const xmlNode* documento = raiz(*doc);
    // A bare DPS is refused here, unlike in extrairPrestador: the figures are read from infNFSe.
    if (!raizNacional(documento, {"NFSe"})) {
        throw NfseFormatoException();
    }
    const xmlNode* infNfse = filho(documento, "infNFSe");
    // A direct child on purpose: infDPS has a `valores` of its own, as the next path shows, and a
    // search at any depth could mix the two.
    const xmlNode* valores = filho(infNfse, "valores");
    const auto tipoRetencao = textoCaminho(infNfse, "DPS/infDPS/valores/trib/tribMun/tpRetISSQN");

    const auto v = parseCentavos(textoCaminho(valores, "vISSQN"));
    const auto r = parseCentavos(textoCaminho(valores, "vTotalRet"));

    NfseValoresIss resultado;
    // A missing type becomes an empty text, which decidirRetencao answers with desconhecido.
    resultado.issRetido = decidirRetencao(aparar(tipoRetencao.value_or("")), v, r);
    if (resultado.issRetido == IssRetido::sim) {
        // `v` has a value here, since decidirRetencao gives sim only when it is at least 1. For
        // desconhecido the field stays empty, so unknown is not mistaken for zero.
        resultado.issRetidoCentavos = v;
    } else if (resultado.issRetido == IssRetido::nao) {
        resultado.issRetidoCentavos = 0;
    }
    // Each figure stands alone: one that is missing or unreadable stays empty and does not affect
    // the others or the retention.
    resultado.baseIssCentavos = parseCentavos(textoCaminho(valores, "vBC"));
    resultado.aliquotaIssEscalada = parseAliquota(textoCaminho(valores, "pAliqAplic"));
    resultado.valorLiquidoCentavos = parseCentavos(textoCaminho(valores, "vLiq"));
    return resultado;
}

}  // namespace quenora
