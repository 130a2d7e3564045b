/*
 * Manages the companies and which one of them is active. Each write that depends on an earlier
 * read does both in one transaction, so the active flag and the duplicate check rest on current
 * data. Creating, switching and removing are the operations that move the active flag; general
 * updates drop it. Validation runs before the transaction opens, and the live queries reuse the
 * same query functions as the plain reads.
 */
#include "data/repositories/empresa_repo.h"

#include <stdexcept>
#include <utility>

#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "core/validators/cadastro_validator.h"
#include "data/repositories/regras_cadastro.h"

namespace quenora {

namespace {

std::string selectEmpresas(AppDatabase& db) {
    return "SELECT " + db.empresas().colunasSelect() + " FROM \"empresas\"";
}

std::optional<Empresa> consultarAtiva(AppDatabase& db) {
    const auto linha = db.selectUm(selectEmpresas(db) + " WHERE \"ativa\" = 1 LIMIT 1");
    return linha ? std::optional(lerEmpresa(*linha)) : std::nullopt;
}

std::vector<Empresa> consultarTodas(AppDatabase& db) {
    std::vector<Empresa> empresas;
    for (const auto& linha : db.select(selectEmpresas(db) + " ORDER BY \"razao_social\" ASC, \"id\" ASC")) {
        empresas.push_back(lerEmpresa(linha));
    }
    return empresas;
}

// Raw deletes of everything that belongs to a company, children before parents; each takes
// the company id for every placeholder.
struct ApagarDaEmpresa {
    const char* sql;
    // Must equal the number of question marks in sql, because remover builds its parameter list
    // from it.
    int marcadores;
};
// The first three deletes find their rows through subqueries on notas and exportacoes, so they
// must run while those rows still exist. Moved after them, the subqueries would match nothing and
// the child rows would be left out.
constexpr ApagarDaEmpresa kApagarDadosDaEmpresa[] = {
    {"DELETE FROM exportacao_notas WHERE exportacao_id IN (SELECT id FROM exportacoes WHERE empresa_id = ?) "
     "OR nota_id IN (SELECT id FROM notas WHERE empresa_id = ?)",
     2},
    {"DELETE FROM nota_eventos WHERE nota_id IN (SELECT id FROM notas WHERE empresa_id = ?)", 1},
    {"DELETE FROM log_entries WHERE nota_id IN (SELECT id FROM notas WHERE empresa_id = ?)", 1},
    {"DELETE FROM exportacoes WHERE empresa_id = ?", 1},
    {"DELETE FROM notas WHERE empresa_id = ?", 1},
    {"DELETE FROM tomadores WHERE empresa_id = ?", 1},
    {"DELETE FROM servicos WHERE empresa_id = ?", 1},
    {"DELETE FROM certificado_meta WHERE empresa_id = ?", 1},
};

}  // namespace

EmpresaRepo::EmpresaRepo(std::shared_ptr<AppDatabase> db, FonteAgora agora)
    : _db(std::move(db)), _agora(std::move(agora)) {}

std::optional<Empresa> EmpresaRepo::obterAtiva() {
    return consultarAtiva(*_db);
}

std::optional<Empresa> EmpresaRepo::obterPorId(std::int64_t id) {
    const auto linha = _db->selectUm(selectEmpresas(*_db) + " WHERE \"id\" = ?", {id});
    return linha ? std::optional(lerEmpresa(*linha)) : std::nullopt;
}

std::vector<Empresa> EmpresaRepo::listarTodas() {
    return consultarTodas(*_db);
}

std::optional<Empresa> EmpresaRepo::_porCnpj(const std::string& cnpj) {
    const auto linha = _db->selectUm(selectEmpresas(*_db) + " WHERE \"cnpj\" = ?", {cnpj});
    return linha ? std::optional(lerEmpresa(*linha)) : std::nullopt;
}

Observacao EmpresaRepo::observarAtiva(std::function<void(const std::optional<Empresa>&)> assinante) {
    // The watch lives inside the database, so a plain pointer to it cannot dangle.
    AppDatabase* db = _db.get();
    return _db->watch<std::optional<Empresa>>(
        {"empresas"}, [db] { return consultarAtiva(*db); }, std::move(assinante));
}

Observacao EmpresaRepo::observarTodas(std::function<void(const std::vector<Empresa>&)> assinante) {
    // The query captures the database pointer and not this, so it uses nothing of the EmpresaRepo
    // object after this call returns.
    AppDatabase* db = _db.get();
    return _db->watch<std::vector<Empresa>>(
        {"empresas"}, [db] { return consultarTodas(*db); }, std::move(assinante));
}

Empresa EmpresaRepo::criar(EmpresasCompanion dados) {
    regras_cadastro::validarEmpresa(dados);
    return _db->transaction([&] {
        // Checking inside the transaction lets the exception carry the existing company, and the
        // throw comes before anything is written.
        if (dados.cnpj) {
            if (auto existente = _porCnpj(*dados.cnpj)) {
                throw CnpjDuplicadoException(std::move(*existente));
            }
        }
        // Has to be read before the insert; afterwards the new row itself would be found and no
        // company would ever count as the first.
        const bool primeira = !_db->selectUm("SELECT 1 FROM \"empresas\" LIMIT 1").has_value();
        dados.ativa = primeira;
        const auto id = _db->insert(_db->empresas(), dados.valores());
        return obterPorId(id).value();
    });
}

Empresa EmpresaRepo::atualizar(std::int64_t id, EmpresasCompanion dados) {
    // Dropped so that a general edit can neither leave two companies active nor leave none.
    dados.ativa.reset();
    regras_cadastro::validarEmpresa(dados);
    dados.updatedAt = _agora();
    return _db->transaction([&] {
        _db->update(_db->empresas(), dados.valores(), "\"id\" = ?", {id});
        auto empresa = obterPorId(id);
        // An unknown id makes the UPDATE change no rows without an error, so the read-back is what
        // detects it.
        if (!empresa) {
            throw std::logic_error("EmpresaRepo::atualizar: empresa " + std::to_string(id) + " inexistente");
        }
        return std::move(*empresa);
    });
}

void EmpresaRepo::atualizarAmbiente(int ambiente) {
    EmpresasCompanion dados;
    dados.ambienteAtivo = ambiente;
    // _atualizarAtiva does not validate, so a caller with a value to check must do it before
    // handing dados over.
    regras_cadastro::validarEmpresa(dados);
    _atualizarAtiva(std::move(dados), "Nenhuma empresa ativa para atualizar ambiente.");
}

void EmpresaRepo::atualizarImExigida(std::optional<bool> imExigida) {
    EmpresasCompanion dados;
    dados.imExigidaMunicipio = imExigida;
    _atualizarAtiva(std::move(dados), "Nenhuma empresa ativa para atualizar IM.");
}

// Finds the active company and updates it by id in one transaction, so the change lands on the
// company that was active when it was looked up. The callers supply the message for the case where
// none is active.
void EmpresaRepo::_atualizarAtiva(EmpresasCompanion dados, const std::string& mensagemSemAtiva) {
    dados.updatedAt = _agora();
    _db->transaction([&] {
        const auto ativa = obterAtiva();
        if (!ativa) {
            throw BusinessException(mensagemSemAtiva);
        }
        _db->update(_db->empresas(), dados.valores(), "\"id\" = ?", {ativa->id});
    });
}

// Clears the old flag before setting the new one, so two rows are not active at the same time.
// Choosing the company that is already active turns it off and on again and ends in the same
// state.
void EmpresaRepo::definirAtiva(std::int64_t id) {
    _db->transaction([&] {
        EmpresasCompanion desativar;
        desativar.ativa = false;
        _db->update(_db->empresas(), desativar.valores(), "\"ativa\" = 1");
        EmpresasCompanion ativar;
        ativar.ativa = true;
        // An unknown id would leave no company active; refuse it and roll back.
        if (_db->update(_db->empresas(), ativar.valores(), "\"id\" = ?", {id}) == 0) {
            throw NotFoundException("Empresa não encontrada (id " + std::to_string(id) + ").");
        }
    });
}

void EmpresaRepo::remover(std::int64_t id) {
    _db->transaction([&] {
        const auto empresa = obterPorId(id);
        // Must be read before the deletes, since the row that holds the flag is gone afterwards.
        const bool eraAtiva = empresa && empresa->ativa;
        for (const auto& [sql, marcadores] : kApagarDadosDaEmpresa) {
            // The parentheses build a list of marcadores copies of id: two for the first
            // statement, one for each of the others.
            _db->execute(sql, Parametros(static_cast<std::size_t>(marcadores), ValorDb{id}));
        }
        _db->remove(_db->empresas(), "\"id\" = ?", {id});
        if (eraAtiva) {
            // MIN over an empty table still returns one row, holding null, so proxima can be
            // dereferenced and an empty menorId means no company is left. With ids 1, 4 and 7,
            // removing an active 1 activates 4. definirAtiva opens its own transaction inside this
            // one, so transaction has to support nesting.
            const auto proxima = _db->selectUm("SELECT MIN(\"id\") FROM \"empresas\"");
            if (const auto menorId = proxima->ler<std::optional<std::int64_t>>(0)) {
                definirAtiva(*menorId);
            }
        }
    });
}

}  // namespace quenora
