/*
 * Turns names, addresses and dates into the text forms that e-mail headers need, and checks
 * recipient addresses typed by a person. Header text is first flattened to one line, then passed
 * through as it is or cut into Base64 encoded-words; display names are quoted when plain and take
 * the same encoding otherwise. Recipient parsing puts each address through the validity check
 * before keeping it. The functions share no mutable state, but the ones that embed an address
 * insert it as given, so it has to be checked beforehand.
 */
#include "services/email/mensagem_email.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "core/errors/app_exception.h"

namespace quenora::email {

namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bytes of UTF-8 text per encoded-word, so that each word stays within 75 characters.
constexpr std::size_t kBytesPorPalavra = 45;

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit digits. Bytes past
// the end count as zero and their digits become '=': "Ma" gives "TWE=".
std::string base64(std::string_view bytes) {
    std::string saida;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto b = [&](std::size_t k) {
            return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u;
        };
        const unsigned v = (b(0) << 16) | (b(1) << 8) | b(2);
        saida += kBase64[(v >> 18) & 63];
        saida += kBase64[(v >> 12) & 63];
        saida += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        saida += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
    }
    return saida;
}

// Bytes of 0x80 and above fail whether char is signed (negative) or unsigned (above 0x7f). Empty
// text passes.
bool asciiImprimivel(std::string_view texto) {
    return std::all_of(texto.begin(), texto.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Replaces one for one, so CRLF becomes two spaces. Without this a line break in a name or subject
// would end the header and start another.
std::string semQuebras(std::string_view texto) {
    std::string saida(texto);
    std::replace_if(
        saida.begin(), saida.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return saida;
}

// Where a chunk of at most `maximo` bytes may end without cutting a UTF-8 sequence.
std::size_t fimDoPedaco(std::string_view texto, std::size_t inicio, std::size_t maximo) {
    std::size_t fim = std::min(texto.size(), inicio + maximo);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its first byte. If
    // a two-byte "é" starts at offset 44, a limit of 45 falls inside it and the chunk ends at 44.
    while (fim < texto.size() && fim > inicio && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) {
        --fim;
    }
    return fim;
}

}  // namespace

std::string codificarCabecalho(std::string_view texto) {
    const std::string limpo = semQuebras(texto);
    // Plain text that contains "=?" is encoded too, since a reader could take it for an
    // encoded-word.
    if (asciiImprimivel(limpo) && limpo.find("=?") == std::string::npos) {
        return limpo;
    }
    std::string saida;
    for (std::size_t i = 0; i < limpo.size();) {
        // 45 bytes make 60 Base64 characters; the 12 of the prefix and suffix bring the word to
        // 72.
        const std::size_t fim = fimDoPedaco(limpo, i, kBytesPorPalavra);
        // Decoders drop the space between neighbouring encoded-words, so the chunks join again
        // without a gap.
        saida += (saida.empty() ? "" : " ") + std::string("=?UTF-8?B?") +
                 base64(std::string_view(limpo).substr(i, fim - i)) + "?=";
        i = fim;
    }
    return saida;
}

std::string enderecoComNome(std::string_view nome, std::string_view endereco) {
    const std::string limpo = semQuebras(nome);
    if (limpo.empty()) {
        return std::string(endereco);
    }
    std::string exibido;
    if (asciiImprimivel(limpo) && limpo.find("=?") == std::string::npos) {
        exibido = "\"";
        for (char c : limpo) {
            // Inside a quoted name these two characters need a backslash, or the quote would end
            // early.
            if (c == '"' || c == '\\') {
                exibido += '\\';
            }
            exibido += c;
        }
        exibido += "\"";
    } else {
        // No quotes here: an encoded-word inside a quoted string is not decoded.
        exibido = codificarCabecalho(limpo);
    }
    return exibido + " <" + std::string(endereco) + ">";
}

bool enderecoValido(std::string_view e) {
    const auto arroba = e.find('@');
    // Rejects an empty local part or domain, which also makes front() and back() below valid.
    if (arroba == std::string_view::npos || arroba == 0 || arroba + 1 >= e.size() ||
        e.find('@', arroba + 1) != std::string_view::npos || e.size() > 254) {
        return false;
    }
    const auto dominio = e.substr(arroba + 1);
    if (dominio.find('.') == std::string_view::npos || dominio.front() == '.' || dominio.back() == '.') {
        return false;
    }
    constexpr std::string_view kProibidos = " ,;<>()[]\\\"";
    return std::none_of(e.begin(), e.end(), [&](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f ||
               kProibidos.find(c) != std::string_view::npos;
    });
}

std::vector<std::string> lerDestinatarios(std::string_view texto) {
    std::vector<std::string> lista;
    std::string atual;
    const auto fechar = [&] {
        if (atual.empty()) {
            return;
        }
        if (!enderecoValido(atual)) {
            throw ValidationException("E-mail inválido: " + atual + ".", {.field = "destinatarios"});
        }
        if (std::find(lista.begin(), lista.end(), atual) == lista.end()) {
            lista.push_back(atual);
        }
        atual.clear();
    };
    for (char c : texto) {
        if (c == ',' || c == ';' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            fechar();
        } else {
            atual += c;
        }
    }
    // The last address has no separator after it.
    fechar();
    if (lista.empty()) {
        throw ValidationException("Informe ao menos um e-mail de destinatário.", {.field = "destinatarios"});
    }
    return lista;
}

std::string novoMessageId(std::string_view remetente) {
    std::array<unsigned char, 16> aleatorio{};
    // Throws rather than continue with an id that is not random.
    if (RAND_bytes(aleatorio.data(), static_cast<int>(aleatorio.size())) != 1) {
        throw std::runtime_error("RAND_bytes falhou");
    }
    std::string id = "<";
    for (unsigned char b : aleatorio) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    const auto arroba = remetente.find('@');
    id += "@" +
          std::string(arroba == std::string_view::npos ? "quenora.invalid" : remetente.substr(arroba + 1));
    return id + ">";
}

std::string dataRfc5322(DataHora data) {
    static constexpr std::array<const char*, 7> kDias = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMeses = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Floor, unlike a truncating cast, keeps the time of day non-negative for dates before 1970.
    const auto dias = std::chrono::floor<std::chrono::days>(data);
    const std::chrono::year_month_day ymd{dias};
    const std::chrono::hh_mm_ss hora{data - dias};
    const std::chrono::weekday semana{dias};
    char texto[64];
    // c_encoding counts from Sunday as 0, while months start at 1, hence the subtraction.
    std::snprintf(texto, sizeof texto, "%s, %02u %s %04d %02d:%02d:%02d +0000", kDias[semana.c_encoding()],
                  static_cast<unsigned>(ymd.day()), kMeses[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<int>(hora.hours().count()),
                  static_cast<int>(hora.minutes().count()), static_cast<int>(hora.seconds().count()));
    return texto;
}

}  // namespace quenora::email
