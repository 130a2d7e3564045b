#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quenora {

// Optional parts of every error of the family, given by name:
// BusinessException("...", {.code = "PERIODO_VAZIO", .hint = "..."}).
struct ErroDetalhes {
    std::optional<std::string> code;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

// Root of the errors a user can act on. what() is the Portuguese message;
// toString() is "TypeName: message", shown unchanged by several screens.
class AppException : public std::exception {
  public:
    const std::string& message() const noexcept { return _message; }
    const std::optional<std::string>& code() const noexcept { return _code; }
    const std::optional<std::string>& detail() const noexcept { return _detail; }
    const std::optional<std::string>& hint() const noexcept { return _hint; }

    const char* what() const noexcept override { return _message.c_str(); }
    std::string toString() const { return std::string(typeName()) + ": " + _message; }
    virtual const char* typeName() const noexcept = 0;

  protected:
    AppException(std::string message, ErroDetalhes detalhes);

  private:
    std::string _message;
    std::optional<std::string> _code;
    std::optional<std::string> _detail;
    std::optional<std::string> _hint;
};

#define QUENORA_APP_EXCEPTION(Nome, Base)                                \
    class Nome : public Base {                                           \
      public:                                                            \
        explicit Nome(std::string message, ErroDetalhes detalhes = {})   \
            : Base(std::move(message), std::move(detalhes)) {}           \
        const char* typeName() const noexcept override { return #Nome; } \
    }

class BusinessException : public AppException {
  public:
    explicit BusinessException(std::string message, ErroDetalhes detalhes = {})
        : AppException(std::move(message), std::move(detalhes)) {}
    const char* typeName() const noexcept override { return "BusinessException"; }
};

QUENORA_APP_EXCEPTION(NotFoundException, BusinessException);
QUENORA_APP_EXCEPTION(NotaStatusException, BusinessException);
QUENORA_APP_EXCEPTION(NetworkException, AppException);
QUENORA_APP_EXCEPTION(SefinException, AppException);
QUENORA_APP_EXCEPTION(CertificateException, AppException);

#undef QUENORA_APP_EXCEPTION

struct ValidacaoDetalhes {
    std::optional<std::string> field;
    std::optional<std::string> code;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

class ValidationException : public AppException {
  public:
    explicit ValidationException(std::string message, ValidacaoDetalhes detalhes = {});
    const std::optional<std::string>& field() const noexcept { return _field; }
    const char* typeName() const noexcept override { return "ValidationException"; }

  private:
    std::optional<std::string> _field;
};

enum class XmlImportErroCategoria {
    arquivoNaoXml,
    xmlCorrompido,
    formatoNaoReconhecido,
    campoObrigatorioAusente,
};

class XmlImportException : public AppException {
  public:
    explicit XmlImportException(XmlImportErroCategoria categoria, std::vector<std::string> campos = {},
                                ErroDetalhes detalhes = {});
    XmlImportErroCategoria categoria() const noexcept { return _categoria; }
    const std::vector<std::string>& campos() const noexcept { return _campos; }
    const char* typeName() const noexcept override { return "XmlImportException"; }

    static std::string _mensagemPadrao(XmlImportErroCategoria categoria,
                                       const std::vector<std::string>& campos);

  private:
    XmlImportErroCategoria _categoria;
    std::vector<std::string> _campos;
};

// A failed SQLite statement: SQLite's own message and its extended result code,
// so constraint failures reach callers as one typed error.
class DatabaseException : public AppException {
  public:
    DatabaseException(std::string message, int codigoSqlite);
    int codigoSqlite() const noexcept { return _codigoSqlite; }
    bool violouRestricao() const noexcept;
    // A UNIQUE index refused the row (another writer took the value first).
    bool violouUnicidade() const noexcept;
    // Another connection held the database beyond the busy timeout.
    bool bancoOcupado() const noexcept;
    const char* typeName() const noexcept override { return "DatabaseException"; }

  private:
    int _codigoSqlite;
};

// The text form of any error: toString() for the family, what() otherwise.
std::string textoDoErro(const std::exception& erro);

}  // namespace quenora
