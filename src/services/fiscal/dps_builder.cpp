#include "services/fiscal/dps_builder.h"

#include <stdexcept>

#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "core/utils/texto.h"
#include "core/utils/texto_sefin.h"
#include "core/validators/cadastro_validator.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/competencia_validator.h"
#include "core/validators/cpf_validator.h"
#include "core/validators/nbs_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "core/validators/utf8_validator.h"
#include "services/fiscal/iss_retention_calculator.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "services/fiscal/xml_writer.h"

namespace quenora {

namespace {

constexpr int kTipoCpf = 1;
constexpr int kOpcaoMeEpp = 3;

[[noreturn]] void falhar(std::string mensagem, const char* campo) {
    throw ValidationException(std::move(mensagem), {.field = campo});
}

void exigirNada(const std::optional<std::string>& mensagem, const char* campo) {
    if (mensagem) {
        falhar(*mensagem, campo);
    }
}

// Names and the description: the layout takes no blank at either end and no empty element.
std::string exigirTexto(std::string_view valor, const char* campo, const char* mensagemVazio) {
    const auto aparado = texto::aparar(valor);
    if (aparado.empty()) {
        falhar(mensagemVazio, campo);
    }
    return std::string(aparado);
}

// The layout's single-line fields, trimmed and checked by its rule; required ones may not end up empty.
std::string exigirLinhaPreenchida(std::string_view valor, const texto_sefin::CampoLinha& campo,
                                  const char* campoDados, const char* mensagemVazio) {
    auto linha = texto_sefin::exigirLinha(valor, campo);
    if (linha.empty()) {
        falhar(mensagemVazio, campoDados);
    }
    return linha;
}

bool regimeImpedeRetencao(const std::optional<int>& regime) {
    if (!regime) {
        return false;
    }
    switch (*regime) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 9:
            return true;
        default:
            return false;
    }
}

bool presenteENaoVazio(const std::optional<std::string>& valor) {
    return valor && !valor->empty();
}

// Two implied decimals: sign, integer part, ".", two digits.
std::string comDuasCasas(std::int64_t valor) {
    const std::uint64_t magnitude =
        valor < 0 ? 0 - static_cast<std::uint64_t>(valor) : static_cast<std::uint64_t>(valor);
    std::string texto = valor < 0 ? "-" : "";
    texto += std::to_string(magnitude / 100);
    texto.push_back('.');
    texto.push_back(static_cast<char>('0' + magnitude % 100 / 10));
    texto.push_back(static_cast<char>('0' + magnitude % 10));
    return texto;
}

}  // namespace

DpsBuilder::DpsBuilder(std::shared_ptr<const Relogio> relogio,
                       std::shared_ptr<const TabelaClassificacaoIbsCbs> classificacao,
                       std::shared_ptr<TabelasOficiaisService> tabelas)
    : _relogio(relogio ? std::move(relogio) : Relogio::sistema()),
      _classificacao(std::move(classificacao)),
      _tabelas(tabelas ? std::move(tabelas) : std::make_shared<TabelasOficiaisService>()) {}

std::string DpsBuilder::_gerarIdDps(std::string_view codigoMunicipioIbge, std::string_view cnpj,
                                    std::string_view serie, std::int64_t numeroDps) {
    const auto ibge = texto::preencherEsquerda(codigoMunicipioIbge, 7);
    const auto cnpjPad = texto::preencherEsquerda(cnpj, 14);
    const auto seriePad = texto::preencherEsquerda(serie, 5);
    const auto numero = texto::preencherEsquerda(std::to_string(numeroDps), 15);
    std::string id = "DPS" + ibge + "2" + cnpjPad + seriePad + numero;
    const auto tamanho = texto::contarCaracteres(id);
    if (tamanho != kTamanhoIdDps) {
        throw std::logic_error("Id do infDPS com tamanho inválido: " + std::to_string(tamanho) +
                               " chars (esperado " + std::to_string(kTamanhoIdDps) + "). IBGE=" + ibge +
                               ", CNPJ=" + cnpjPad + ", série=" + seriePad + ", nDPS=" + numero + ".");
    }
    return id;
}

std::optional<std::string> DpsBuilder::recusaCnpjAlfanumericoPrestador(std::string_view cnpj) {
    if (!CnpjValidator::ehAlfanumerico(cnpj)) {
        return std::nullopt;
    }
    return "O CNPJ alfanumérico do prestador (" + CnpjValidator::format(cnpj) +
           ") ainda não é aceito pelo leiaute nacional da NFS-e. A nota não foi enviada.";
}

std::optional<std::string> DpsBuilder::recusaCnpjAlfanumericoTomador(std::string_view nome, int tipoDocumento,
                                                                     std::string_view documento) {
    if (tipoDocumento == kTipoCpf || !CnpjValidator::ehAlfanumerico(documento)) {
        return std::nullopt;
    }
    return "O tomador " + std::string(texto::aparar(nome)) + " tem CNPJ alfanumérico (" +
           CnpjValidator::format(documento) +
           "), que o leiaute nacional da NFS-e ainda não aceita. A nota não foi enviada.";
}

void DpsBuilder::_validar(const DpsDados& d, const Relogio& relogio) {
    if (d.ambiente != 1 && d.ambiente != 2) {
        falhar("Ambiente inválido: " + std::to_string(d.ambiente) + ". Use 1 (produção) ou 2 (homologação).",
               "ambiente");
    }
    if (!CnpjValidator::isValid(d.cnpjPrestador)) {
        falhar("CNPJ do prestador inválido.", "cnpjPrestador");
    }
    if (auto recusa = recusaCnpjAlfanumericoPrestador(d.cnpjPrestador)) {
        falhar(*recusa, "cnpjPrestador");
    }
    const bool cpf = d.tomadorTipoDocumento == kTipoCpf;
    if (!(cpf ? CpfValidator::isValid(d.tomadorDocumento) : CnpjValidator::isValid(d.tomadorDocumento))) {
        falhar(std::string("Documento do tomador inválido para o tipo informado (") + (cpf ? "CPF" : "CNPJ") +
                   ").",
               "tomadorDocumento");
    }
    if (!cpf && CnpjValidator::ehAlfanumerico(d.tomadorDocumento)) {
        Utf8Validator::exigir(d.tomadorNome, "tomadorNome", "O nome do tomador");
    }
    if (auto recusa =
            recusaCnpjAlfanumericoTomador(d.tomadorNome, d.tomadorTipoDocumento, d.tomadorDocumento)) {
        falhar(*recusa, "tomadorDocumento");
    }
    exigirNada(ObrigatorioValidator::validateCep(d.tomadorCep), "tomadorCep");
    exigirNada(ObrigatorioValidator::validateCodigoIbge(d.codigoMunicipioIbgePrestador),
               "codigoMunicipioIbgePrestador");
    exigirNada(ObrigatorioValidator::validateCodigoIbge(d.codigoMunicipioIbgePrestacao),
               "codigoMunicipioIbgePrestacao");
    exigirNada(ObrigatorioValidator::validateCodigoIbge(d.tomadorMunicipioIbge), "tomadorMunicipioIbge");
    exigirNada(NbsValidator::validate(d.codigoNbs), "codigoNbs");
    exigirNada(CTribNacValidator::validate(d.codigoTributacaoIss), "codigoTributacaoIss");
    if (!CompetenciaValidator::isValid(d.competencia, relogio)) {
        falhar("Competência inválida: \"" + d.competencia + "\". Use AAAA-MM com mês 01-12 e não no futuro.",
               "competencia");
    }
    if (d.observacoes && texto::contarCaracteres(*d.observacoes) > kMaximoObservacoes) {
        falhar("Observações excedem 2000 caracteres.", "observacoes");
    }
    // The API refuses a description with nothing to read; pasted text may hold only zero-width
    // or other invisible characters, which trimming alone does not see.
    if (texto::semCaractereVisivel(d.descricaoServico)) {
        falhar(
            "Descrição do serviço é obrigatória: o texto informado está em branco ou só tem caracteres "
            "invisíveis.",
            "descricaoServico");
    }
    if (d.valorCentavos < 1) {
        falhar("Valor do serviço deve ser maior que zero.", "valorCentavos");
    }
    if (d.issRetido) {
        if (d.opcaoSimplesNacional != 3) {
            falhar("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional.", "issRetido");
        }
        if (regimeImpedeRetencao(d.regimeEspecialTributacao)) {
            falhar("Retenção de ISS não é permitida com regime especial de tributação (E0588).", "issRetido");
        }
        if (!d.aliquotaIssEscalada ||
            *d.aliquotaIssEscalada < IssRetentionCalculator::kAliquotaMinimaRetencao ||
            *d.aliquotaIssEscalada > IssRetentionCalculator::kAliquotaMaximaRetencao) {
            falhar("Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção.", "aliquotaIssEscalada");
        }
    }
    _validarRegimeTributario(d);
    _validarLimites(d);
}

void DpsBuilder::_validarLimites(const DpsDados& d) {
    exigirNada(CadastroValidator::validateOpcaoSimples(d.opcaoSimplesNacional), "opcaoSimplesNacional");
    exigirNada(CadastroValidator::validateRegimeEspecial(d.regimeEspecialTributacao),
               "regimeEspecialTributacao");
    exigirNada(CadastroValidator::validatePTotTribSn(d.pTotTribSnEscalada), "pTotTribSnEscalada");
    exigirNada(CadastroValidator::validateValor(d.valorCentavos, "Valor do serviço"), "valorCentavos");
    exigirNada(CadastroValidator::validateNumeroDps(d.numeroDps), "numeroDps");
    exigirNada(SerieDpsValidator::validate(d.serie), "serie");
    struct Texto {
        const std::string* valor;
        const char* campo;
        const char* rotulo;
    };
    const Texto textos[] = {
        {&d.tomadorNome, "tomadorNome", "O nome do tomador"},
        {&d.descricaoServico, "descricaoServico", "A descrição do serviço"},
        {&d.tomadorLogradouro, "tomadorLogradouro", "O logradouro"},
        {&d.tomadorNumero, "tomadorNumero", "O número"},
        {&d.tomadorBairro, "tomadorBairro", "O bairro"},
        {d.tomadorComplemento ? &*d.tomadorComplemento : nullptr, "tomadorComplemento", "O complemento"},
        {d.tomadorEmail ? &*d.tomadorEmail : nullptr, "tomadorEmail", "O e-mail"},
        {d.observacoes ? &*d.observacoes : nullptr, "observacoes", "O campo Informações complementares"},
        {d.imPrestador ? &*d.imPrestador : nullptr, "imPrestador", "A inscrição municipal"},
    };
    for (const auto& t : textos) {
        if (t.valor != nullptr) {
            Utf8Validator::exigir(*t.valor, t.campo, t.rotulo);
        }
    }
    if (presenteENaoVazio(d.tomadorEmail)) {
        exigirNada(ObrigatorioValidator::validateEmail(texto_sefin::normalizarLinha(*d.tomadorEmail).valor),
                   "tomadorEmail");
    }
}

void DpsBuilder::_validarRegimeTributario(const DpsDados& d) {
    // A regime de apuração left over for another option is never written (E0162), so it is not
    // held against the DPS either.
    RegimeTributarioValidator::exigir(d.opcaoSimplesNacional,
                                      RegimeTributarioValidator::regimeApuracaoEfetivo(
                                          d.opcaoSimplesNacional, d.regimeApuracaoSimplesNacional),
                                      d.regimeEspecialTributacao);
}

void DpsBuilder::_validarMunicipios(const DpsDados& d) const {
    std::shared_ptr<const MunicipiosIbge> municipios;
    try {
        municipios = _tabelas->municipios();
    } catch (const std::exception& erro) {
        throw BusinessException(
            "Não foi possível ler a tabela de municípios do IBGE instalada com o Quenora. Reinstale o "
            "programa.",
            {.code = "TABELA_MUNICIPIOS", .detail = erro.what()});
    }
    struct Codigo {
        const std::string& valor;
        const char* campo;
        const char* deQue;
    };
    const Codigo codigos[] = {
        {d.codigoMunicipioIbgePrestador, "codigoMunicipioIbgePrestador", "do município do prestador"},
        {d.codigoMunicipioIbgePrestacao, "codigoMunicipioIbgePrestacao", "do local da prestação"},
        {d.tomadorMunicipioIbge, "tomadorMunicipioIbge", "do município do tomador"},
    };
    for (const auto& codigo : codigos) {
        if (!municipios->contem(codigo.valor)) {
            falhar(std::string("Código IBGE ") + codigo.deQue + " (" + codigo.valor +
                       ") não consta na tabela de municípios do IBGE. Confira o código.",
                   codigo.campo);
        }
    }
}

ClassificacaoIbsCbs DpsBuilder::_classificacaoIbsCbs(const DpsDados& dados) const {
    const auto nbs = texto::extrairDigitos(dados.codigoNbs);
    const auto ctrib = texto::extrairDigitos(dados.codigoTributacaoIss);
    std::string chave;
    if (ctrib.size() >= 4) {
        chave = ctrib.substr(0, 2) + "." + ctrib.substr(2, 2) + "|" + nbs;
    }
    const auto tabela = _classificacao ? _classificacao : TabelaClassificacaoIbsCbs::padrao();
    const auto* classificacao = chave.empty() ? nullptr : tabela->procurar(chave);
    if (classificacao == nullptr) {
        falhar(
            "Não há classificação IBS/CBS configurada para este serviço. Verifique o código NBS e a "
            "tributação "
            "nacional.",
            "codigoNbs");
    }
    return *classificacao;
}

std::string DpsBuilder::_competenciaToDate(std::string_view competencia, const Relogio& relogio) {
    if (!CompetenciaValidator::isValid(competencia, relogio)) {
        falhar("Competência inválida: \"" + std::string(competencia) +
                   "\". Use o formato AAAA-MM com mês entre 01 e 12 e não no futuro.",
               "competencia");
    }
    return std::string(competencia.substr(0, 7)) + "-01";
}

bool DpsBuilder::_informaAliquota(const DpsDados& d) {
    // With an agreement active (every municipality the API serves), only an ME/EPP that apportions the
    // ISS through the Simples states the rate, and only when the customer withholds it.
    return d.issRetido && d.opcaoSimplesNacional == kOpcaoMeEpp && d.regimeApuracaoSimplesNacional == 1;
}

std::string DpsBuilder::_formatValor(std::int64_t centavos) {
    return comDuasCasas(centavos);
}

std::string DpsBuilder::_formatAliquota(std::int64_t escalada) {
    return comDuasCasas(escalada);
}

std::string DpsBuilder::build(const DpsDados& d) const {
    // One reading of the clock for the whole document: the checks and dhEmi see the same instant.
    const auto agora = _relogio->agora();
    const RelogioFixo relogio{agora, _relogio->offsetLocal(agora)};
    _validar(d, relogio);
    _validarMunicipios(d);
    std::optional<ClassificacaoIbsCbs> ibsCbs;
    if (d.competencia >= kInicioIbsCbs) {
        ibsCbs = _classificacaoIbsCbs(d);
    }
    const auto dCompet = _competenciaToDate(d.competencia, relogio);
    // Text elements are never empty and never start or end with a blank; a required one that would
    // be empty is refused naming its field.
    using texto_sefin::exigirLinha;
    const auto opcional = [](const std::optional<std::string>& valor, const texto_sefin::CampoLinha& campo) {
        return valor ? exigirLinha(*valor, campo) : std::string();
    };
    const auto nome =
        exigirTexto(d.tomadorNome, "tomadorNome", "Informe o nome ou a razão social do tomador.");
    const auto logradouro = exigirLinhaPreenchida(d.tomadorLogradouro, texto_sefin::kLogradouro,
                                                  "tomadorLogradouro", "Informe o logradouro do tomador.");
    const auto numero =
        exigirLinhaPreenchida(d.tomadorNumero, texto_sefin::kNumero, "tomadorNumero",
                              "Informe o número do endereço do tomador (use \"S/N\" se não houver).");
    const auto complemento = opcional(d.tomadorComplemento, texto_sefin::kComplemento);
    const auto bairro = exigirLinhaPreenchida(d.tomadorBairro, texto_sefin::kBairro, "tomadorBairro",
                                              "Informe o bairro do tomador.");
    const auto email = opcional(d.tomadorEmail, texto_sefin::kEmail);
    const auto observacoes = opcional(d.observacoes, texto_sefin::kObservacoes);
    const std::string descricao(texto::aparar(d.descricaoServico));  // not blank: checked above

    XmlWriter w(2048 + descricao.size() + observacoes.size());
    w.declaracao();
    w.iniciarElemento("DPS");
    w.atributo("versao", kVersao);
    w.atributo("xmlns", kNamespace);
    w.iniciarElemento("infDPS");
    w.atributo("Id", d.idDps);
    w.elementoComTexto("tpAmb", std::to_string(d.ambiente));
    w.elementoComTexto("dhEmi", DataFormatter::formatIso8601WithOffset(agora, relogio));
    w.elementoComTexto("verAplic", kVerAplic);
    w.elementoComTexto("serie", d.serie);
    w.elementoComTexto("nDPS", std::to_string(d.numeroDps));
    w.elementoComTexto("dCompet", dCompet);
    w.elementoComTexto("tpEmit", "1");
    w.elementoComTexto("cLocEmi", d.codigoMunicipioIbgePrestador);

    w.iniciarElemento("prest");
    w.elementoComTexto("CNPJ", d.cnpjPrestador);
    if (presenteENaoVazio(d.imPrestador)) {
        w.elementoComTexto("IM", *d.imPrestador);
    }
    w.iniciarElemento("regTrib");
    w.elementoComTexto("opSimpNac", std::to_string(d.opcaoSimplesNacional));
    // Only an ME/EPP declares how it apportions its taxes; the API refuses it for the other options (E0162).
    if (d.opcaoSimplesNacional == kOpcaoMeEpp) {
        w.elementoComTexto("regApTribSN", std::to_string(*d.regimeApuracaoSimplesNacional));
    }
    w.elementoComTexto("regEspTrib", std::to_string(d.regimeEspecialTributacao.value_or(0)));
    w.encerrarElemento();  // regTrib
    w.encerrarElemento();  // prest

    w.iniciarElemento("toma");
    w.elementoComTexto(d.tomadorTipoDocumento == kTipoCpf ? "CPF" : "CNPJ", d.tomadorDocumento);
    w.elementoComTexto("xNome", nome);
    w.iniciarElemento("end");
    w.iniciarElemento("endNac");
    w.elementoComTexto("cMun", d.tomadorMunicipioIbge);
    w.elementoComTexto("CEP", d.tomadorCep);
    w.encerrarElemento();  // endNac
    w.elementoComTexto("xLgr", logradouro);
    w.elementoComTexto("nro", numero);
    if (!complemento.empty()) {
        w.elementoComTexto("xCpl", complemento);
    }
    w.elementoComTexto("xBairro", bairro);
    w.encerrarElemento();  // end
    if (!email.empty()) {
        w.elementoComTexto("email", email);
    }
    w.encerrarElemento();  // toma

    w.iniciarElemento("serv");
    w.iniciarElemento("locPrest");
    w.elementoComTexto("cLocPrestacao", d.codigoMunicipioIbgePrestacao);
    w.encerrarElemento();  // locPrest
    w.iniciarElemento("cServ");
    w.elementoComTexto("cTribNac", d.codigoTributacaoIss);
    w.elementoComTexto("xDescServ", descricao);
    w.elementoComTexto("cNBS", d.codigoNbs);
    w.encerrarElemento();  // cServ
    if (!observacoes.empty()) {
        w.iniciarElemento("infoCompl");
        w.elementoComTexto("xInfComp", observacoes);
        w.encerrarElemento();
    }
    w.encerrarElemento();  // serv

    w.iniciarElemento("valores");
    w.iniciarElemento("vServPrest");
    w.elementoComTexto("vServ", _formatValor(d.valorCentavos));
    w.encerrarElemento();  // vServPrest
    w.iniciarElemento("trib");
    w.iniciarElemento("tribMun");
    w.elementoComTexto("tribISSQN", "1");
    w.elementoComTexto("tpRetISSQN", d.issRetido ? "2" : "1");
    if (_informaAliquota(d)) {
        w.elementoComTexto("pAliq", _formatAliquota(*d.aliquotaIssEscalada));
    }
    w.encerrarElemento();  // tribMun
    w.iniciarElemento("totTrib");
    if (d.pTotTribSnEscalada) {
        w.elementoComTexto("pTotTribSN", _formatAliquota(*d.pTotTribSnEscalada));
    } else {
        w.iniciarElemento("vTotTrib");
        w.elementoComTexto("vTotTribFed", "0.00");
        w.elementoComTexto("vTotTribEst", "0.00");
        w.elementoComTexto("vTotTribMun", "0.00");
        w.encerrarElemento();  // vTotTrib
    }
    w.encerrarElemento();  // totTrib
    w.encerrarElemento();  // trib
    w.encerrarElemento();  // valores

    if (ibsCbs) {
        w.iniciarElemento("IBSCBS");
        w.elementoComTexto("finNFSe", "0");
        w.elementoComTexto("cIndOp", ibsCbs->cIndOp);
        w.elementoComTexto("indDest", "0");
        w.iniciarElemento("valores");
        w.iniciarElemento("trib");
        w.iniciarElemento("gIBSCBS");
        w.elementoComTexto("CST", ibsCbs->cst);
        w.elementoComTexto("cClassTrib", ibsCbs->cClassTrib);
        w.encerrarElemento();  // gIBSCBS
        w.encerrarElemento();  // trib
        w.encerrarElemento();  // valores
        w.encerrarElemento();  // IBSCBS
    }

    w.encerrarElemento();  // infDPS
    w.encerrarElemento();  // DPS
    return std::move(w).concluir();
}

}  // namespace quenora
