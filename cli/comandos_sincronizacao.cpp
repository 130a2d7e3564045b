/*
 * Adds the `sincronizar` subcommand, which assembles SincronizacaoService from its repositories,
 * certificate service, log and API client, runs it and prints the summary as JSON. The run covers
 * either the whole pending sequence or the one document named by --nsu. A failure can arrive as an
 * exception or inside the summary; in the second case the counts are still printed before the
 * command ends with an error.
 */
#include <cstdint>
#include <iostream>
#include <memory>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "platform/libsecret_store.h"
#include "services/sincronizacao/sincronizacao_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// Used for both "avisos" and "pendencias"; an empty vector prints as [] and not null.
Json paraJson(const std::vector<AvisoSincronizacao>& avisos) {
    Json lista = Json::array();
    for (const auto& aviso : avisos) {
        lista.push_back(Json{{"nsu", aviso.nsu}, {"motivo", aviso.motivo}});
    }
    return lista;
}

Json paraJson(const SincronizacaoResumo& r) {
    return Json{{"resumo", textoResumo(r)},
                {"lotes", r.lotes},
                {"documentos", r.documentos},
                {"notasImportadas", r.notasImportadas},
                {"enviosConfirmados", r.enviosConfirmados},
                {"cancelamentosAtualizados", r.cancelamentosAtualizados},
                {"eventosRegistrados", r.eventosRegistrados},
                {"documentosComoTomador", r.documentosComoTomador},
                {"documentosJaConhecidos", r.documentosJaConhecidos},
                {"documentosIgnorados", r.documentosIgnorados},
                {"documentosNaoImportados", r.documentosNaoImportados},
                {"documentosIlegiveis", r.documentosIlegiveis},
                {"nsuInicial", r.nsuInicial},
                {"ultimoNsu", r.ultimoNsu},
                {"avisos", paraJson(r.avisos)},
                {"pendencias", paraJson(r.pendencias)},
                {"erro", r.erro ? Json(*r.erro) : Json(nullptr)}};
}

}  // namespace

void registrarComandosSincronizacao(CLI::App& app) {
    auto* comando = app.add_subcommand("sincronizar",
                                       "Traz do Sistema Nacional as notas emitidas fora do Quenora e os "
                                       "cancelamentos (empresa e ambiente ativos)");
    auto nsu = std::make_shared<std::int64_t>(0);
    // The Option pointer is kept to tell "not given" from a typed zero: `--nsu 0` has a count of 1
    // and asks for document 0, while the default 0 alone starts a full run. The App owns the
    // Option, so the pointer is still valid in the callback.
    auto* opcaoNsu = comando->add_option(
        "--nsu", *nsu, "Processa de novo só o documento deste NSU (um documento não processado antes)");
    aoExecutar(*comando, [nsu, opcaoNsu] {
        auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        auto store = std::make_shared<LibsecretStore>();
        SincronizacaoService::Dependencias d;
        // The repositories, the certificate metadata and the log share this one AppDatabase
        // object.
        d.empresas = std::make_shared<EmpresaRepo>(db);
        d.certificados =
            std::make_shared<CertificadoService>(std::make_shared<CertificadoMetaRepo>(db), store);
        d.notas = std::make_shared<NotaRepo>(db);
        d.tomadores = std::make_shared<TomadorRepo>(db);
        d.eventos = std::make_shared<NotaEventoRepo>(db);
        d.sincronizacao = std::make_shared<SincronizacaoRepo>(db);
        d.arquivos = std::make_shared<NotaArquivoService>(nullptr);
        d.log = std::make_shared<LogService>(db);
        d.client = std::make_shared<AdnClient>();
        // `d` is moved from here and must not be used below.
        SincronizacaoService servico(std::move(d));
        // Progress goes to stderr, so stdout stays one JSON document.
        const auto resumo = opcaoNsu->count() > 0 ? servico.sincronizarNsu(*nsu)
                                                  : servico.sincronizar([](const SincronizacaoProgresso& p) {
                                                        std::cerr << textoProgresso(p) << std::endl;
                                                    });
        // The summary carries its error along with the counts reached so far. Throwing alone would
        // lose them, since aoExecutar prints only a returned value, so the JSON goes out first.
        if (resumo.erro) {
            std::cout << paraJson(resumo).dump(2) << std::endl;
            throw BusinessException(*resumo.erro);
        }
        return paraJson(resumo);
    });
}

}  // namespace quenora::cli
