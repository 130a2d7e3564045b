/*
 * Builds the application's typed errors and turns any exception into display text. Constructors
 * pass the message and optional details up to the common base, while subclasses keep their own
 * extras. Database errors keep SQLite's result code, which the predicates sort by its low byte or
 * by its full value.
 */
#include "core/errors/app_exception.h"

namespace quenora {

namespace {
constexpr int kSqliteConstraint = 19;  // SQLITE_CONSTRAINT; extended codes keep it in the low byte
// The extended code is 8 * 256 + 19, so its low byte is still the plain constraint code.
constexpr int kSqliteConstraintUnique = 2067;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
}  // namespace

AppException::AppException(std::string message, ErroDetalhes detalhes)
    : _message(std::move(message)),
      _code(std::move(detalhes.code)),
      _detail(std::move(detalhes.detail)),
      _hint(std::move(detalhes.hint)) {}

ValidationException::ValidationException(std::string message, ValidacaoDetalhes detalhes)
    : AppException(std::move(message), {.code = std::move(detalhes.code),
                                        .detail = std::move(detalhes.detail),
                                        .hint = std::move(detalhes.hint)}),
      _field(std::move(detalhes.field)) {}

// The base is initialised before the members, so the message reads campos before it is moved into
// _campos.
XmlImportException::XmlImportException(XmlImportErroCategoria categoria, std::vector<std::string> campos,
                                       ErroDetalhes detalhes)
    : AppException(_mensagemPadrao(categoria, campos), std::move(detalhes)),
      _categoria(categoria),
      _campos(std::move(campos)) {}

std::string XmlImportException::_mensagemPadrao(XmlImportErroCategoria categoria,
                                                const std::vector<std::string>& campos) {
    switch (categoria) {
        case XmlImportErroCategoria::arquivoNaoXml:
            return "Arquivo selecionado não é um XML válido.";
        case XmlImportErroCategoria::xmlCorrompido:
            return "O XML está corrompido.";
        case XmlImportErroCategoria::formatoNaoReconhecido:
            return "Formato do XML não reconhecido como NFS-e do Sistema Nacional.";
        case XmlImportErroCategoria::campoObrigatorioAusente: {
            std::string texto = "Campo(s) obrigatório(s) ausente(s): ";
            for (std::size_t i = 0; i < campos.size(); ++i) {
                if (i > 0) {
                    texto += ", ";
                }
                texto += campos[i];
            }
            return texto;
        }
    }
    // Reached only by a value outside the enumerators, which gives an empty message.
    return {};
}

DatabaseException::DatabaseException(std::string message, int codigoSqlite)
    : AppException(std::move(message), {}), _codigoSqlite(codigoSqlite) {}

// Masking accepts the whole constraint family: 2067 & 0xff is 19.
bool DatabaseException::violouRestricao() const noexcept {
    return (_codigoSqlite & 0xff) == kSqliteConstraint;
}

// Compares the full code, so a plain 19 or another constraint kind does not count as a uniqueness
// failure.
bool DatabaseException::violouUnicidade() const noexcept {
    return _codigoSqlite == kSqliteConstraintUnique;
}

bool DatabaseException::bancoOcupado() const noexcept {
    // Extended variants count too: 261 & 0xff is 5, which is busy.
    const int base = _codigoSqlite & 0xff;
    return base == kSqliteBusy || base == kSqliteLocked;
}

// An exception outside the family, such as CnpjDuplicadoException, fails the cast and gives its
// what() text without a type prefix.
std::string textoDoErro(const std::exception& erro) {
    if (const auto* app = dynamic_cast<const AppException*>(&erro)) {
        return app->toString();
    }
    return erro.what();
}

}  // namespace quenora
