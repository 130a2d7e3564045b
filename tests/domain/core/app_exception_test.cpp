/*
 * Pins the exact text that the application's exceptions and its logger produce. A table of lambdas
 * builds one exception per case and compares a single string taken from it; a second test covers
 * the optional parts and catching by base type. For the logger, a subclass records lines through
 * the overridable write hook, while capturing stderr shows what is really printed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "core/logging/app_logger.h"

namespace quenora {
namespace {

struct CasoTexto {
    std::string nome;
    // A function rather than a ready string, so each case builds its own exception and chooses
    // between toString() and message().
    std::function<std::string()> textoDe;
    std::string esperado;
};

TEST(AppExceptionTest, TextFormsAndMessagesAreExact) {
    Empresa acme;
    acme.id = 3;
    acme.razaoSocial = "ACME LTDA";
    const std::vector<CasoTexto> casos = {
        {"validacao", [] { return ValidationException("CNPJ inválido").toString(); },
         "ValidationException: CNPJ inválido"},
        {"status",
         [] {
             return NotaStatusException("Nota não encontrada para atualização de status.",
                                        {.code = "NOTA_NAO_ENCONTRADA"})
                 .toString();
         },
         "NotaStatusException: Nota não encontrada para atualização de status."},
        {"negocio", [] { return BusinessException("x").toString(); }, "BusinessException: x"},
        {"naoEncontrado", [] { return NotFoundException("x").toString(); }, "NotFoundException: x"},
        {"rede", [] { return NetworkException("x").toString(); }, "NetworkException: x"},
        {"sefin", [] { return SefinException("x").toString(); }, "SefinException: x"},
        {"certificado", [] { return CertificateException("x").toString(); }, "CertificateException: x"},
        {"duplicado", [acme] { return CnpjDuplicadoException(acme).toString(); },
         "CNPJ já cadastrado para ACME LTDA (id 3)."},
        {"ausentes",
         [] {
             // message() gives the sentence alone, without the class name that toString() puts in
             // front, and the missing fields come joined by ", ".
             return XmlImportException(XmlImportErroCategoria::campoObrigatorioAusente, {"cnpj", "email"})
                 .message();
         },
         "Campo(s) obrigatório(s) ausente(s): cnpj, email"},
        {"naoXml", [] { return XmlImportException(XmlImportErroCategoria::arquivoNaoXml).toString(); },
         "XmlImportException: Arquivo selecionado não é um XML válido."},
        {"corrompido", [] { return XmlImportException(XmlImportErroCategoria::xmlCorrompido).message(); },
         "O XML está corrompido."},
        {"formato",
         [] { return XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido).message(); },
         "Formato do XML não reconhecido como NFS-e do Sistema Nacional."},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(caso.textoDe(), caso.esperado) << caso.nome;
    }
}

TEST(AppExceptionTest, OptionalPartsAndHierarchy) {
    const BusinessException periodo(
        "Nenhuma nota encontrada para os filtros informados.",
        {.code = "PERIODO_VAZIO", .hint = "Ajuste o período ou verifique o ambiente selecionado."});
    EXPECT_EQ(periodo.code(), "PERIODO_VAZIO");
    EXPECT_EQ(periodo.hint(), "Ajuste o período ou verifique o ambiente selecionado.");
    // A part left out of the options reads back as an empty optional, not as an empty string.
    EXPECT_FALSE(periodo.detail().has_value());
    EXPECT_STREQ(periodo.what(), "Nenhuma nota encontrada para os filtros informados.");

    const ValidationException campo("CNPJ inválido", {.field = "cnpjPrestador"});
    EXPECT_EQ(campo.field(), "cnpjPrestador");

    // Callers catch by base type: the subtypes must stay inside their branches.
    try {
        // An exception that no longer matched the handler would escape the test body, which gtest
        // reports as a failure, so no FAIL() is needed after the throw.
        throw NotaStatusException("x", {.code = "STATUS_TERMINAL"});
    } catch (const BusinessException& e) {
        EXPECT_EQ(e.code(), "STATUS_TERMINAL");
    }
    const XmlImportException semCampos(XmlImportErroCategoria::xmlCorrompido);
    EXPECT_TRUE(semCampos.campos().empty());
    // A plain standard exception gives just its what(), while an application exception gives its
    // toString() form, class name included.
    EXPECT_EQ(textoDoErro(std::runtime_error("falhou")), "falhou");
    EXPECT_EQ(textoDoErro(SefinException("x")), "SefinException: x");
}

class LoggerCapturado : public AppLogger {
  public:
    using AppLogger::AppLogger;
    std::vector<std::string> linhas;

  protected:
    void escrever(std::string_view linha) noexcept override {
        AppLogger::escrever(linha);
        // The view is copied into an owned string, because the text it points to may be gone once
        // the call returns.
        linhas.emplace_back(linha);
    }
};

TEST(AppLoggerTest, ErrorLineCarriesTheErrorTextFormAndTaggedStack) {
    // Built with false, the logger prints nothing to stderr, yet both lines still reach escrever,
    // so they can be checked here.
    LoggerCapturado logger(false);
    const CertificateException erro("Certificado não configurado.");
    logger.error("[SefinService] emitir falhou", &erro, "frame1\nframe2");
    ASSERT_EQ(logger.linhas.size(), 2u);
    EXPECT_EQ(logger.linhas[0],
              "[ERROR] [SefinService] emitir falhou CertificateException: Certificado não configurado.");
    // The stack goes on a line of its own that repeats the bracketed tag of the message, and its
    // inner line break is kept.
    EXPECT_EQ(logger.linhas[1], "[SefinService] stack: frame1\nframe2");
}

TEST(AppLoggerTest, ReleaseLoggerWritesNothing) {
    AppLogger release(false);
    // gtest allows one stderr capture at a time: each one must be ended by GetCapturedStderr()
    // before the next begins.
    testing::internal::CaptureStderr();
    release.info("[Teste] info");
    release.error("[Teste] erro", std::runtime_error("x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    AppLogger desenvolvimento(true);
    testing::internal::CaptureStderr();
    desenvolvimento.info("[Teste] info");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Teste] info\n");
}

}  // namespace
}  // namespace quenora
