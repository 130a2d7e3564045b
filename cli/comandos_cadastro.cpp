/*
 * Registers the `empresa`, `tomador`, `servico`, `notas` and `log` command groups, which read and
 * change the records of the default database and answer in JSON. Options are tied to shared
 * structs during registration; once parsing is done, a command's lambda opens the database, works
 * out the company where it needs one, calls a repository or service and turns the rows into JSON
 * through the paraJson overloads. Options left out stay std::nullopt, which lets an edit leave
 * columns alone and lets a default be told from a typed value. Refusals leave the lambda as
 * exceptions.
 */
#include <memory>
#include <optional>
#include <string>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "core/validators/regime_tributario_validator.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/remocao_cadastro.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"
#include "services/log_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// Called from inside the command lambdas, not during registration, so a command line that fails to
// parse opens no database. A command that needs several repositories opens it once and hands the
// same pointer to each.
std::shared_ptr<AppDatabase> abrirBanco() {
    return std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
}

// Date-times go out as Unix seconds.
Json valor(DataHora instante) {
    return instante.time_since_epoch().count();
}
// For a date-time the non-template overload above is the better match, so this one serves the
// plain values that the JSON library converts by itself.
template <class T>
Json valor(const T& v) {
    return v;
}
// An absent value becomes null instead of a missing key, so the objects of a list share the same
// keys. The inner call picks an overload again, which is how an optional date-time also comes out
// as a number of seconds.
template <class T>
Json valor(const std::optional<T>& v) {
    return v ? valor(*v) : Json(nullptr);
}

// ordered_json prints the keys in the order written here. They are the command's output format, so
// renaming one breaks whatever reads that output.
Json paraJson(const Empresa& e) {
    return {{"id", e.id},
            {"cnpj", e.cnpj},
            {"razaoSocial", e.razaoSocial},
            {"inscricaoMunicipal", valor(e.inscricaoMunicipal)},
            {"codigoMunicipioIbge", e.codigoMunicipioIbge},
            {"opcaoSimplesNacional", e.opcaoSimplesNacional},
            {"regimeApuracaoSimplesNacional", valor(e.regimeApuracaoSimplesNacional)},
            {"regimeEspecialTributacao", valor(e.regimeEspecialTributacao)},
            {"pTotTribSnEscalada", valor(e.pTotTribSnEscalada)},
            {"email", e.email},
            {"telefone", valor(e.telefone)},
            {"ambienteAtivo", e.ambienteAtivo},
            {"serieDps", e.serieDps},
            {"ultimaNfseEmitida", valor(e.ultimaNfseEmitida)},
            {"imExigidaMunicipio", valor(e.imExigidaMunicipio)},
            {"ativa", e.ativa},
            {"createdAt", valor(e.createdAt)},
            {"updatedAt", valor(e.updatedAt)}};
}

Json paraJson(const Tomadore& t) {
    return {{"id", t.id},
            {"empresaId", t.empresaId},
            {"documento", t.documento},
            {"tipoDocumento", t.tipoDocumento},
            {"nomeRazaoSocial", t.nomeRazaoSocial},
            {"logradouro", t.logradouro},
            {"numero", t.numero},
            {"complemento", valor(t.complemento)},
            {"bairro", t.bairro},
            {"codigoMunicipioIbge", t.codigoMunicipioIbge},
            {"cep", t.cep},
            {"uf", t.uf},
            {"email", valor(t.email)},
            {"ativo", t.ativo},
            {"createdAt", valor(t.createdAt)},
            {"updatedAt", valor(t.updatedAt)},
            {"paisIso", valor(t.paisIso)},
            {"motivoSemNif", valor(t.motivoSemNif)},
            {"codigoPostalExterior", valor(t.codigoPostalExterior)},
            {"cidadeExterior", valor(t.cidadeExterior)},
            {"estadoProvinciaExterior", valor(t.estadoProvinciaExterior)}};
}

Json paraJson(const Servico& s) {
    return {{"id", s.id},
            {"empresaId", s.empresaId},
            {"descricao", s.descricao},
            {"codigoNbs", s.codigoNbs},
            {"codigoTributacaoNacionalIss", s.codigoTributacaoNacionalIss},
            {"valorPadraoCentavos", s.valorPadraoCentavos},
            {"ativo", s.ativo},
            {"createdAt", valor(s.createdAt)},
            {"updatedAt", valor(s.updatedAt)}};
}

// Takes the joined row because the customer's name is not part of the note itself; it is null when
// the join brought none. The status goes out both as stored and as its label, and amounts stay in
// whole centavos: 12345 is R$ 123,45.
Json paraJson(const NotaComTomador& item) {
    const Nota& n = item.nota;
    return {{"id", n.id},
            {"empresaId", n.empresaId},
            {"ambiente", n.ambiente},
            {"status", n.status},
            {"statusRotulo", rotuloStatusNota(n.status)},
            {"chaveAcesso", valor(n.chaveAcesso)},
            {"serieDps", n.serieDps},
            {"numeroDps", n.numeroDps},
            {"competencia", n.competencia},
            {"tomadorId", n.tomadorId},
            {"tomadorNome", valor(item.tomadorNome)},
            {"servicoId", valor(n.servicoId)},
            {"descricaoServico", n.descricaoServico},
            {"valorCentavos", n.valorCentavos},
            {"emitidaEm", valor(n.emitidaEm)},
            {"createdAt", valor(n.createdAt)},
            {"updatedAt", valor(n.updatedAt)}};
}

Json paraJson(const LogEntry& l) {
    return {{"id", l.id},
            {"acao", l.acao},
            {"notaId", valor(l.notaId)},
            {"detalhe", l.detalhe},
            {"ocorridaEm", valor(l.ocorridaEm)}};
}

template <class Lista>
Json listaJson(const Lista& itens) {
    // A default-constructed Json is null, so without array() an empty list would print as null
    // instead of [].
    Json lista = Json::array();
    for (const auto& item : itens) {
        lista.push_back(paraJson(item));
    }
    return lista;
}

// An option that is present only when given on the command line.
template <class T>
CLI::Option* opcional(CLI::App& comando, const std::string& nome, std::optional<T>& destino,
                      const std::string& descricao) {
    // CLI11 calls the lambda during parsing and only if the option appears. It holds `destino` by
    // reference, so that variable must outlive the registering function; callers pass fields of an
    // object that the command's action also holds through a shared_ptr.
    return comando.add_option_function<T>(
        nome, [&destino](const T& v) { destino = v; }, descricao);
}

// Copies an option given on the command line into the companion's column.
template <class T>
void copiarSeDado(Campo<T>& campo, const std::optional<T>& dado) {
    if (dado) {
        campo = *dado;
    }
}
// For nullable columns the overload above cannot be deduced, since its T would have to be both
// Nulavel<X> and X. A given option holds a real value, so this can fill a nullable column but not
// set it to null.
template <class T>
void copiarSeDado(Campo<Nulavel<T>>& campo, const std::optional<T>& dado) {
    if (dado) {
        campo = Nulavel<T>(*dado);
    }
}

// The company a catalogue command works on: the one given, else the active one.
std::int64_t empresaDoCadastro(EmpresaRepo& empresas, std::optional<std::int64_t> escolhida,
                               const std::string& mensagemSemEmpresa) {
    // A given id is checked first, so that a mistyped one is reported here and not carried into an
    // insert or shown as an empty list. It does not need to be the active company, nor does it
    // become so.
    if (escolhida) {
        if (!empresas.obterPorId(*escolhida)) {
            throw NotFoundException("Empresa não encontrada (id " + std::to_string(*escolhida) + ").");
        }
        return *escolhida;
    }
    const auto ativa = empresas.obterAtiva();
    // The wording changes with the catalogue, while the code stays the same for both.
    if (!ativa) {
        throw BusinessException(mensagemSemEmpresa, {.code = "SEM_EMPRESA"});
    }
    return ativa->id;
}

// Notes keep their customers and services: the removal goes through the domain rule and is
// refused with the screens' message.
template <class Repo, class Regra, class Nome>
Json removerDoCatalogo(std::int64_t id, Regra regra, Nome nome) {
    auto db = abrirBanco();
    Repo repo(db);
    NotaRepo notas(db);
    // Read before the rule runs, because the rule also does the removal. The copy supplies the
    // name for the refusal message and shows afterwards whether there was an entry at all.
    const auto entrada = repo.obterPorId(id);
    // A filled result means the rule refused, and its content goes into the message; an empty one
    // means it let the removal through. An unknown id that is not refused ends as `removidos: 0`,
    // not as an error.
    if (const auto comNotas = regra(notas, repo, id)) {
        throw BusinessException(mensagemRemocaoComNotas(nome(entrada.value()), *comNotas),
                                {.code = "POSSUI_NOTAS"});
    }
    return Json{{"removidos", entrada ? 1 : 0}};
}

constexpr const char* kSemEmpresaTomadores = "Cadastre uma empresa antes de adicionar tomadores.";
constexpr const char* kSemEmpresaServicos = "Cadastre uma empresa antes de adicionar serviços.";

// The company options shared by `empresa criar` and `empresa editar`; each is written only when
// given on the command line.
struct OpcoesEmpresa {
    std::optional<std::string> cnpj, razaoSocial, codigoMunicipioIbge, email;
    std::optional<std::string> inscricaoMunicipal, telefone, serieDps;
    std::optional<int> opcaoSimplesNacional, regimeApuracaoSimplesNacional, regimeEspecialTributacao,
        ambiente;
    std::optional<std::int64_t> pTotTribSnEscalada, ultimaNfseEmitida;
    // Absent is a third state beside true and false: the stored column can be null, meaning not
    // known.
    std::optional<bool> imExigidaMunicipio;
};

constexpr const char* kAjudaRegimeApuracao =
    "Regime de apuração do Simples Nacional, só e sempre na opção 3 (ME/EPP): 1 federais e municipal "
    "pelo SN; 2 federais pelo SN e ISSQN por fora; 3 federais e municipal por fora do SN";

// `obrigatorias` is true for creating, where the identification fields must be present, and false
// for editing, where any subset will do. `o` is referenced by the option callbacks and has to stay
// alive until parsing ends.
void adicionarOpcoesEmpresa(CLI::App& comando, OpcoesEmpresa& o, bool obrigatorias) {
    // This helper may capture by reference because it is called only inside this function. What
    // outlives the call is the reference to the field, kept by opcional.
    const auto identificacao = [&](const std::string& nome, std::optional<std::string>& destino,
                                   const std::string& descricao) {
        auto* opcao = opcional(comando, nome, destino, descricao);
        if (obrigatorias) {
            opcao->required();
        }
    };
    identificacao("--cnpj", o.cnpj, "CNPJ, 14 dígitos");
    identificacao("--razao-social", o.razaoSocial, "Razão social");
    identificacao("--codigo-municipio-ibge", o.codigoMunicipioIbge, "Município, código IBGE");
    identificacao("--email", o.email, "E-mail");
    opcional(comando, "--inscricao-municipal", o.inscricaoMunicipal, "Inscrição municipal");
    opcional(comando, "--opcao-simples-nacional", o.opcaoSimplesNacional, "0, 1, 2 ou 3");
    opcional(comando, "--regime-apuracao-sn", o.regimeApuracaoSimplesNacional, kAjudaRegimeApuracao);
    opcional(comando, "--regime-especial-tributacao", o.regimeEspecialTributacao, "Código do regime");
    // Scaling by 100 keeps two decimal places in an integer: 6.15% is given as 615.
    opcional(comando, "--p-tot-trib-sn-escalada", o.pTotTribSnEscalada, "Percentual × 100");
    opcional(comando, "--telefone", o.telefone, "Telefone");
    opcional(comando, "--ambiente", o.ambiente, "1 Produção, 2 Homologação");
    opcional(comando, "--serie-dps", o.serieDps, "Série da DPS");
    opcional(comando, "--ultima-nfse-emitida", o.ultimaNfseEmitida, "Última NFS-e emitida fora daqui");
    opcional(comando, "--im-exigida-municipio", o.imExigidaMunicipio, "true ou false");
}

// The given options into the companion. The regime de apuração is checked with the option and
// the special regime as they will be stored (`atual`: the stored company, for an edit), through
// the same rule as the configuration screen, and kept only for option 3.
EmpresasCompanion dadosDaEmpresa(const OpcoesEmpresa& o, const std::optional<Empresa>& atual) {
    // Fields start absent, and the ones not given stay that way, which is how an edit leaves their
    // columns untouched. The regime de apuração is not among the copies because it depends on the
    // option and is worked out at the end.
    EmpresasCompanion dados;
    copiarSeDado(dados.cnpj, o.cnpj);
    copiarSeDado(dados.razaoSocial, o.razaoSocial);
    copiarSeDado(dados.codigoMunicipioIbge, o.codigoMunicipioIbge);
    copiarSeDado(dados.email, o.email);
    copiarSeDado(dados.inscricaoMunicipal, o.inscricaoMunicipal);
    copiarSeDado(dados.opcaoSimplesNacional, o.opcaoSimplesNacional);
    copiarSeDado(dados.regimeEspecialTributacao, o.regimeEspecialTributacao);
    copiarSeDado(dados.pTotTribSnEscalada, o.pTotTribSnEscalada);
    copiarSeDado(dados.telefone, o.telefone);
    copiarSeDado(dados.ambienteAtivo, o.ambiente);
    copiarSeDado(dados.serieDps, o.serieDps);
    copiarSeDado(dados.ultimaNfseEmitida, o.ultimaNfseEmitida);
    copiarSeDado(dados.imExigidaMunicipio, o.imExigidaMunicipio);

    // Editing only the special regime of a company stored with option 3 is therefore checked
    // against 3. For a new company without the option the check assumes 0.
    const int opcao = o.opcaoSimplesNacional.value_or(atual ? atual->opcaoSimplesNacional : 0);
    const auto especial = o.regimeEspecialTributacao
                              ? o.regimeEspecialTributacao
                              : (atual ? atual->regimeEspecialTributacao : std::nullopt);
    // A regime given on the line is checked as given (and refused for another option); the
    // stored one follows the option: kept for option 3, dropped for any other.
    const auto apuracao = o.regimeApuracaoSimplesNacional
                              ? o.regimeApuracaoSimplesNacional
                              : RegimeTributarioValidator::regimeApuracaoEfetivo(
                                    opcao, atual ? atual->regimeApuracaoSimplesNacional : std::nullopt);
    // Has to come before the next line, which would silently drop a regime that does not fit. Take
    // a company stored with option 3 and regime 2: changing only the option to 1 resolves the
    // regime to none, but typing `--regime-apuracao-sn 2` along with it brings the 2 here to be
    // refused.
    RegimeTributarioValidator::exigir(opcao, apuracao, especial);
    // Unlike the copied fields, this one is set on each call, so an edit that does not mention the
    // regime still writes it. That is what removes the stored regime when the option moves away
    // from 3.
    dados.regimeApuracaoSimplesNacional = RegimeTributarioValidator::regimeApuracaoEfetivo(opcao, apuracao);

    // Another municipality may or may not require the registration: unknown again, unless given.
    if (atual && o.codigoMunicipioIbge && *o.codigoMunicipioIbge != atual->codigoMunicipioIbge &&
        !o.imExigidaMunicipio) {
        // emplace() without arguments makes the field present but empty, so null is written.
        // Leaving it absent would keep the answer that belonged to the previous municipality.
        // Repeating the code already stored does not get here.
        dados.imExigidaMunicipio.emplace();
    }
    return dados;
}

void registrarEmpresa(CLI::App& app) {
    auto* empresa = app.add_subcommand("empresa", "Empresas (prestadores)");
    empresa->require_subcommand(1);

    auto criarOp = std::make_shared<OpcoesEmpresa>();
    auto* criar = empresa->add_subcommand("criar", "Cadastra uma empresa (a primeira fica ativa)");
    adicionarOpcoesEmpresa(*criar, *criarOp, true);
    aoExecutar(*criar, [criarOp] {
        // std::nullopt says there is no stored company, so the regime check rests on the typed
        // options and the defaults.
        return paraJson(EmpresaRepo(abrirBanco()).criar(dadosDaEmpresa(*criarOp, std::nullopt)));
    });

    // The id sits beside the shared options so that one shared_ptr keeps both alive through
    // parsing and execution.
    struct OpcoesEditar {
        std::int64_t id = 0;
        OpcoesEmpresa empresa;
    };
    auto editarOp = std::make_shared<OpcoesEditar>();
    auto* editar = empresa->add_subcommand(
        "editar", "Altera os dados de uma empresa; o que não for informado fica como está");
    editar->add_option("id", editarOp->id, "Id da empresa")->required();
    adicionarOpcoesEmpresa(*editar, editarOp->empresa, false);
    aoExecutar(*editar, [editarOp] {
        auto db = abrirBanco();
        EmpresaRepo repo(db);
        // Loaded before the options are converted, because dadosDaEmpresa needs the stored values
        // to judge a partial edit.
        const auto atual = repo.obterPorId(editarOp->id);
        if (!atual) {
            throw NotFoundException("Empresa não encontrada (id " + std::to_string(editarOp->id) + ").");
        }
        auto dados = dadosDaEmpresa(editarOp->empresa, atual);
        // The same refusal as creating one: another company's CNPJ is named.
        if (dados.cnpj) {
            // The company itself is skipped, so sending its own CNPJ again is accepted. The
            // comparison is on the exact text. The loop takes a mutable reference so the found row
            // can be moved into the exception, and the throw ends the loop before that row could
            // be read again.
            for (auto& outra : repo.listarTodas()) {
                if (outra.id != atual->id && outra.cnpj == *dados.cnpj) {
                    throw CnpjDuplicadoException(std::move(outra));
                }
            }
        }
        return paraJson(repo.atualizar(atual->id, std::move(dados)));
    });

    auto* listar = empresa->add_subcommand("listar", "Lista as empresas por razão social");
    aoExecutar(*listar, [] { return listaJson(EmpresaRepo(abrirBanco()).listarTodas()); });

    auto usarId = std::make_shared<std::int64_t>(0);
    auto* usar = empresa->add_subcommand("usar", "Torna a empresa ativa");
    usar->add_option("id", *usarId, "Id da empresa")->required();
    aoExecutar(*usar, [usarId] {
        EmpresaRepo repo(abrirBanco());
        repo.definirAtiva(*usarId);
        // Prints the company the repository reports as active after the change, not the id that
        // was asked for; value() throws if there is none.
        return paraJson(repo.obterAtiva().value());
    });

    auto removerId = std::make_shared<std::int64_t>(0);
    auto* remover = empresa->add_subcommand("remover", "Exclui a empresa e todos os seus dados");
    remover->add_option("id", *removerId, "Id da empresa")->required();
    aoExecutar(*remover, [removerId] {
        EmpresaRepo repo(abrirBanco());
        // An unknown id is an error here, whereas the catalogue removals below report a count.
        if (!repo.obterPorId(*removerId)) {
            throw NotFoundException("Empresa não encontrada (id " + std::to_string(*removerId) + ").");
        }
        repo.remover(*removerId);
        // Asked for after the removal, so it shows which company is active now, if any, and not
        // the one just deleted.
        const auto ativa = repo.obterAtiva();
        return Json{{"removida", *removerId}, {"ativa", ativa ? paraJson(*ativa) : Json(nullptr)}};
    });
}

void registrarTomador(CLI::App& app) {
    auto* tomador = app.add_subcommand("tomador", "Tomadores (clientes) da empresa ativa");
    tomador->require_subcommand(1);

    struct OpcoesCriar {
        // The plain strings are the values handed to insert() in any case, empty when not given.
        // The optionals are columns that can stay null or values with a default.
        std::string documento, nome, logradouro, numero, bairro, codigoMunicipioIbge, cep, uf;
        std::optional<std::string> complemento, email;
        std::optional<int> tipoDocumento;
        std::optional<std::int64_t> empresa;
        std::optional<std::string> pais, codigoPostal, cidade, estadoProvincia;
        std::optional<int> motivoSemNif;
    };
    auto criarOp = std::make_shared<OpcoesCriar>();
    auto* criar = tomador->add_subcommand("criar", "Cadastra um tomador");
    // Not marked as required, because a customer abroad may have no NIF. The action checks it once
    // the type of customer is known.
    criar->add_option("--documento", criarOp->documento,
                      "CPF ou CNPJ, só dígitos; no exterior, o NIF (vazio com --motivo-sem-nif)");
    criar->add_option("--nome", criarOp->nome, "Nome ou razão social")->required();
    criar->add_option("--logradouro", criarOp->logradouro, "Logradouro")->required();
    criar->add_option("--numero", criarOp->numero, "Número")->required();
    criar->add_option("--bairro", criarOp->bairro, "Bairro")->required();
    criar->add_option("--codigo-municipio-ibge", criarOp->codigoMunicipioIbge, "Município, código IBGE");
    criar->add_option("--cep", criarOp->cep, "CEP, 8 dígitos");
    criar->add_option("--uf", criarOp->uf, "UF");
    opcional(*criar, "--pais", criarOp->pais,
             "Tomador no exterior: país, código ISO de duas letras (ex.: US)");
    opcional(*criar, "--motivo-sem-nif", criarOp->motivoSemNif,
             "Exterior sem NIF: 0 não informado na origem, 1 dispensado, 2 não exigido");
    opcional(*criar, "--codigo-postal", criarOp->codigoPostal, "Exterior: código postal");
    opcional(*criar, "--cidade", criarOp->cidade, "Exterior: cidade");
    opcional(*criar, "--estado-provincia", criarOp->estadoProvincia, "Exterior: estado, província ou região");
    opcional(*criar, "--complemento", criarOp->complemento, "Complemento");
    opcional(*criar, "--email", criarOp->email, "E-mail");
    opcional(*criar, "--tipo-documento", criarOp->tipoDocumento, "1 CPF, 2 CNPJ (padrão: pelo tamanho)");
    opcional(*criar, "--empresa", criarOp->empresa, "Id da empresa (padrão: a ativa)");
    aoExecutar(*criar, [criarOp] {
        const auto& o = *criarOp;
        auto db = abrirBanco();
        EmpresaRepo empresas(db);
        const auto empresaId = empresaDoCadastro(empresas, o.empresa, kSemEmpresaTomadores);
        // An explicit type wins, then --pais, then the length of the document: 14 characters make
        // a CNPJ and any other length counts as a CPF. A 14-character NIF given with `--pais` is
        // thus still a customer abroad.
        const int tipo = o.tipoDocumento.value_or(o.pais                     ? kTomadorExterior
                                                  : o.documento.size() == 14 ? kTomadorCnpj
                                                                             : kTomadorCpf);
        // CLI11 cannot mark these as required, since they do not apply abroad. The test looks at
        // the resolved type and not at --pais, so a type given explicitly decides. It also stops
        // an empty document that the length rule has just taken for a CPF.
        if (tipo != kTomadorExterior &&
            (o.documento.empty() || o.codigoMunicipioIbge.empty() || o.cep.empty() || o.uf.empty())) {
            throw BusinessException(
                "Informe --documento, --codigo-municipio-ibge, --cep e --uf (ou --pais para um tomador no "
                "exterior).");
        }
        auto dados = TomadoresCompanion::insert(empresaId, o.documento, tipo, o.nome, o.logradouro, o.numero,
                                                o.bairro, o.codigoMunicipioIbge, o.cep, o.uf);
        if (tipo == kTomadorExterior) {
            // Passing the optional itself makes each column present, with null where the option
            // was left out. For a customer in Brazil the block is skipped and these columns stay
            // absent from the insert.
            dados.paisIso.emplace(o.pais);
            dados.motivoSemNif.emplace(o.motivoSemNif);
            dados.codigoPostalExterior.emplace(o.codigoPostal);
            dados.cidadeExterior.emplace(o.cidade);
            dados.estadoProvinciaExterior.emplace(o.estadoProvincia);
        }
        copiarSeDado(dados.complemento, o.complemento);
        copiarSeDado(dados.email, o.email);
        TomadorRepo repo(db);
        // The row is read back by its new id, so the answer shows what was stored, including the
        // id and the timestamps, which are not set here.
        return paraJson(repo.obterPorId(repo.inserir(dados)).value());
    });

    struct OpcoesListar {
        std::optional<std::int64_t> empresa;
        std::optional<std::string> busca;
    };
    auto listarOp = std::make_shared<OpcoesListar>();
    auto* listar = tomador->add_subcommand("listar", "Lista os tomadores ativos por nome");
    opcional(*listar, "--empresa", listarOp->empresa, "Id da empresa (padrão: a ativa)");
    opcional(*listar, "--busca", listarOp->busca, "Parte do nome ou do documento (até 20 resultados)");
    aoExecutar(*listar, [listarOp] {
        auto db = abrirBanco();
        EmpresaRepo empresas(db);
        const auto empresaId = empresaDoCadastro(empresas, listarOp->empresa, kSemEmpresaTomadores);
        TomadorRepo repo(db);
        // Both queries stay within the company found above; --busca only chooses between searching
        // and listing the active entries.
        return listaJson(listarOp->busca ? repo.buscar(*listarOp->busca, empresaId)
                                         : repo.listarAtivos(empresaId));
    });

    auto removerId = std::make_shared<std::int64_t>(0);
    auto* remover = tomador->add_subcommand("remover", "Remove (oculta) um tomador");
    remover->add_option("id", *removerId, "Id do tomador")->required();
    aoExecutar(*remover, [removerId] {
        // The repository type must be written out because no parameter mentions it; the rule and
        // the name getter are deduced. The getter supplies what the refusal message calls the
        // entry: the name here, the description for a service.
        return removerDoCatalogo<TomadorRepo>(*removerId, removerTomadorSemNotas,
                                              [](const Tomadore& t) { return t.nomeRazaoSocial; });
    });
}

void registrarServico(CLI::App& app) {
    auto* servico = app.add_subcommand("servico", "Catálogo de serviços da empresa ativa");
    servico->require_subcommand(1);

    struct OpcoesCriar {
        std::string descricao, codigoNbs, codigoTributacaoNacionalIss;
        std::optional<std::int64_t> valorPadraoCentavos, empresa;
    };
    auto criarOp = std::make_shared<OpcoesCriar>();
    auto* criar = servico->add_subcommand("criar", "Cadastra um serviço");
    criar->add_option("--descricao", criarOp->descricao, "Descrição")->required();
    criar->add_option("--codigo-nbs", criarOp->codigoNbs, "Código NBS")->required();
    criar
        ->add_option("--codigo-tributacao-nacional-iss", criarOp->codigoTributacaoNacionalIss,
                     "Código de tributação nacional (cTribNac)")
        ->required();
    opcional(*criar, "--valor-padrao-centavos", criarOp->valorPadraoCentavos, "Valor proposto, em centavos");
    opcional(*criar, "--empresa", criarOp->empresa, "Id da empresa (padrão: a ativa)");
    aoExecutar(*criar, [criarOp] {
        const auto& o = *criarOp;
        auto db = abrirBanco();
        EmpresaRepo empresas(db);
        const auto empresaId = empresaDoCadastro(empresas, o.empresa, kSemEmpresaServicos);
        auto dados =
            ServicosCompanion::insert(empresaId, o.descricao, o.codigoNbs, o.codigoTributacaoNacionalIss);
        // insert() does not take this value, so without the option the column is left out instead
        // of being written as 0 from here. Amounts are in centavos: 15000 is R$ 150,00.
        copiarSeDado(dados.valorPadraoCentavos, o.valorPadraoCentavos);
        ServicoRepo repo(db);
        return paraJson(repo.obterPorId(repo.inserir(dados)).value());
    });

    // A lone option needs no struct, but it still has to outlive this function, because opcional
    // keeps a reference to the inner optional.
    auto listarEmpresa = std::make_shared<std::optional<std::int64_t>>();
    auto* listar = servico->add_subcommand("listar", "Lista os serviços ativos por descrição");
    opcional(*listar, "--empresa", *listarEmpresa, "Id da empresa (padrão: a ativa)");
    aoExecutar(*listar, [listarEmpresa] {
        auto db = abrirBanco();
        EmpresaRepo empresas(db);
        // The company is resolved before the query runs, so a wrong id or the lack of an active
        // company ends in an exception and not in an empty list.
        return listaJson(
            ServicoRepo(db).listarAtivos(empresaDoCadastro(empresas, *listarEmpresa, kSemEmpresaServicos)));
    });

    auto removerId = std::make_shared<std::int64_t>(0);
    auto* remover = servico->add_subcommand("remover", "Remove (oculta) um serviço");
    remover->add_option("id", *removerId, "Id do serviço")->required();
    aoExecutar(*remover, [removerId] {
        // Same path as for customers, with the rule that looks for notes using this service.
        return removerDoCatalogo<ServicoRepo>(*removerId, removerServicoSemNotas,
                                              [](const Servico& s) { return s.descricao; });
    });
}

void registrarNotas(CLI::App& app) {
    auto* notas = app.add_subcommand("notas", "Notas da empresa ativa");
    notas->require_subcommand(1);

    struct OpcoesListar {
        std::optional<std::string> competencia, tomador;
    };
    auto listarOp = std::make_shared<OpcoesListar>();
    auto* listar =
        notas->add_subcommand("listar", "Lista as notas do ambiente ativo, das mais novas às mais antigas");
    opcional(*listar, "--competencia", listarOp->competencia, "Parte da competência (AAAA-MM), ex.: 2025");
    opcional(*listar, "--tomador", listarOp->tomador, "Parte do nome do tomador");
    aoExecutar(*listar, [listarOp] {
        auto db = abrirBanco();
        // There is no --empresa here: the active company decides both whose notes are listed and,
        // through its ambienteAtivo, from which environment. Notes of its other environment appear
        // only after that setting is changed.
        const auto ativa = EmpresaRepo(db).obterAtiva();
        if (!ativa) {
            // Having no company yet is not an error when only listing notes, so the result is [],
            // whereas the catalogue commands refuse with SEM_EMPRESA.
            return Json::array();
        }
        return listaJson(NotaRepo(db).listarPorAmbienteComTomador(ativa->ambienteAtivo, ativa->id,
                                                                  listarOp->competencia, listarOp->tomador));
    });
}

void registrarLog(CLI::App& app) {
    auto* log = app.add_subcommand("log", "Histórico de ações");
    log->require_subcommand(1);
    auto* listar = log->add_subcommand("listar", "As 200 ações mais recentes");
    // No company or environment is passed, so the history is not narrowed to the active company
    // here.
    aoExecutar(*listar, [] { return listaJson(LogService(abrirBanco()).listarRecentes()); });
}

}  // namespace

// Must be called before the arguments are parsed, since the groups do not exist until then. The
// order of the calls is the order in which the help shows them.
void registrarComandosCadastro(CLI::App& app) {
    registrarEmpresa(app);
    registrarTomador(app);
    registrarServico(app);
    registrarNotas(app);
    registrarLog(app);
}

}  // namespace quenora::cli
