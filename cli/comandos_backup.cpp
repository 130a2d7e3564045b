/*
 * Registers the `backup` command group, whose subcommands create, check, restore and configure
 * backups. Registration only ties options to shared structs; the work happens later, when the
 * lambda given to aoExecutar runs and returns a JSON object. Creating and configuring start from
 * the default database and the BackupConfig stored in it, while checking and restoring take the
 * .zip path straight to static BackupService calls. Progress, where a subcommand offers it,
 * travels as a callback built by progressoNoTerminal.
 */
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/backup_config_repo.h"
#include "platform/configuracoes.h"
#include "services/backup/backup_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// "NN% etapa" on stderr each time the whole percentage changes, when asked for or when stderr is
// a terminal (stdout keeps only the JSON).
ProgressoBackup progressoNoTerminal(bool pedido) {
    // A redirected stderr gets no progress lines unless they were requested, so log files stay
    // short by default; the service then receives a default-constructed callback.
    if (!pedido && ::isatty(STDERR_FILENO) == 0) {
        return {};
    }
    // The last printed value is shared because a lambda's own copy of an int is const, and copies
    // of the callback would each keep a separate count. Starting at -1 lets 0% be printed.
    auto ultimo = std::make_shared<int>(-1);
    return [ultimo](double fracao, std::string_view etapa) {
        // Rounding down keeps the figure from running ahead: 0.999 shows 99, and 100 appears only
        // when the fraction reaches 1. A new stage that starts within the same percent prints
        // nothing until the number moves.
        const int porcento = static_cast<int>(std::floor(fracao * 100));
        if (porcento != *ultimo) {
            *ultimo = porcento;
            std::cerr << porcento << "% " << etapa << std::endl;
        }
    };
}

struct OpcoesCriar {
    std::string pasta;
    // 0 stands for "not given"; the option's range starts at 1, so it cannot be typed.
    int manter = 0;
    bool seAlterado = false;
    bool progresso = false;
};

// Shared by `verificar` and `restaurar`; the former registers no --destino, so the field stays
// empty there.
struct OpcoesArquivo {
    std::string arquivo;
    std::string destino;
    bool progresso = false;
};

Json criar(const OpcoesCriar& opcoes) {
    auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    const BackupConfig config = BackupConfigRepo(db).ler();
    // A folder given on the line applies to this run only and is not saved. With neither a given
    // nor a stored folder the result is empty, which is refused just below.
    const std::string pasta = !opcoes.pasta.empty() ? opcoes.pasta : config.pasta.value_or("");
    if (pasta.empty()) {
        throw BusinessException(
            "Nenhuma pasta de backup foi escolhida. Informe --pasta ou escolha a pasta em Configuração.");
    }
    // `--manter 5` over a stored 30 keeps 5; without the option the stored 30 applies.
    const int manter = opcoes.manter > 0 ? opcoes.manter : config.manterUltimos;
    const BackupService servico(db, configuracoes::pastaDocumentos());
    const auto resultado =
        servico.criar(pasta, manter, opcoes.seAlterado, progressoNoTerminal(opcoes.progresso));
    return {{"criado", resultado.criado},
            {"arquivo", resultado.arquivo.string()},
            {"arquivos", resultado.arquivos},
            {"reaproveitados", resultado.reaproveitados},
            {"removidos", resultado.removidos}};
}

// Loads the stored configuration, changes only what was given and saves it whole, so `--manter 10`
// alone leaves the folder as it was.
Json configurar(const std::string& pasta, int manter) {
    auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    BackupConfigRepo repo(db);
    BackupConfig config = repo.ler();
    if (!pasta.empty()) {
        // A relative path would point elsewhere when a later run starts in another directory. From
        // /srv/app, `../bk/./x` becomes /srv/bk/x; the cleanup works on the text alone, so the
        // folder need not exist yet.
        config.pasta = fs::absolute(pasta).lexically_normal().string();
    }
    if (manter != 0) {
        config.manterUltimos = manter;
    }
    repo.salvar(config);
    return {{"pasta", config.pasta ? Json(*config.pasta) : Json(nullptr)},
            {"manterUltimos", config.manterUltimos}};
}

}  // namespace

void registrarComandosBackup(CLI::App& app) {
    auto* backup = app.add_subcommand("backup", "Backups completos: banco de dados e arquivos das notas");
    backup->require_subcommand(1);

    // CLI11 writes into these fields while parsing, after this function has returned. The lambda's
    // shared_ptr keeps them alive until then, which a local struct would not be.
    auto opcoesCriar = std::make_shared<OpcoesCriar>();
    auto* cmdCriar = backup->add_subcommand("criar", "Cria um backup na pasta escolhida");
    cmdCriar->add_option("--pasta", opcoesCriar->pasta,
                         "Pasta dos backups (padrão: a escolhida em Configuração)");
    cmdCriar->add_option("--manter", opcoesCriar->manter, "Quantos backups recentes manter (padrão: 30)")
        ->check(CLI::Range(1, BackupConfig::kManterUltimosMaximo));
    cmdCriar->add_flag("--se-alterado", opcoesCriar->seAlterado,
                       "Só cria se algo mudou desde o último backup");
    cmdCriar->add_flag("--progresso", opcoesCriar->progresso, "Mostra o andamento em stderr");
    aoExecutar(*cmdCriar, [opcoesCriar] { return criar(*opcoesCriar); });

    auto opcoesVerificar = std::make_shared<OpcoesArquivo>();
    auto* cmdVerificar =
        backup->add_subcommand("verificar", "Confere os hashes e a integridade de um backup");
    cmdVerificar->add_option("arquivo", opcoesVerificar->arquivo, "O arquivo .zip do backup")->required();
    cmdVerificar->add_flag("--progresso", opcoesVerificar->progresso, "Mostra o andamento em stderr");
    aoExecutar(*cmdVerificar, [opcoesVerificar] {
        const auto r = BackupService::verificar(opcoesVerificar->arquivo,
                                                progressoNoTerminal(opcoesVerificar->progresso));
        // `valido` is a constant: the object is built only after verificar has returned, so a
        // check that throws prints no such result.
        return Json{{"arquivo", r.arquivo.string()},    {"valido", true},
                    {"versaoEsquema", r.versaoEsquema}, {"criadoEm", r.criadoEm},
                    {"arquivos", r.arquivos},           {"bytes", r.bytes}};
    });

    auto opcoesRestaurar = std::make_shared<OpcoesArquivo>();
    auto* cmdRestaurar =
        backup->add_subcommand("restaurar", "Restaura um backup numa pasta de documentos nova");
    cmdRestaurar->add_option("arquivo", opcoesRestaurar->arquivo, "O arquivo .zip do backup")->required();
    cmdRestaurar->add_option("--destino", opcoesRestaurar->destino, "Pasta nova (inexistente ou vazia)")
        ->required();
    cmdRestaurar->add_flag("--progresso", opcoesRestaurar->progresso, "Mostra o andamento em stderr");
    aoExecutar(*cmdRestaurar, [opcoesRestaurar] {
        const auto r = BackupService::restaurar(opcoesRestaurar->arquivo, opcoesRestaurar->destino,
                                                progressoNoTerminal(opcoesRestaurar->progresso));
        return Json{{"pasta", r.pasta.string()},
                    {"versaoEsquemaBackup", r.versaoEsquemaBackup},
                    {"versaoEsquema", r.versaoEsquemaAtual},
                    {"arquivos", r.arquivos},
                    {"empresas", r.empresas},
                    {"notas", r.notas}};
    });

    // The empty string and 0 are the "not given" values that configurar tests for.
    auto pasta = std::make_shared<std::string>();
    auto manter = std::make_shared<int>(0);
    auto* cmdConfigurar = backup->add_subcommand("configurar", "Escolhe a pasta dos backups automáticos");
    cmdConfigurar->add_option("--pasta", *pasta, "Pasta dos backups");
    cmdConfigurar->add_option("--manter", *manter, "Quantos backups recentes manter")
        ->check(CLI::Range(1, BackupConfig::kManterUltimosMaximo));
    aoExecutar(*cmdConfigurar, [pasta, manter] { return configurar(*pasta, *manter); });
}

}  // namespace quenora::cli
