/*
 * Turns companions into the column and value pairs that inserts and updates write. For a table,
 * insert fills the required fields of an otherwise empty companion, the caller may assign more,
 * and valores lists the present ones under their column names. Those names are plain strings that
 * the compiler does not compare with the schema, and a field left out of valores would be dropped
 * without an error. Neither step validates anything, so values must have passed their checks
 * before they get here.
 */
#include "data/db/companions.h"

namespace quenora {

// Strings are taken by value and moved in, so a caller that passes a temporary or moves its own
// string pays for no copy.
EmpresasCompanion EmpresasCompanion::insert(std::string cnpj, std::string razaoSocial,
                                            std::string codigoMunicipioIbge, std::string email) {
    EmpresasCompanion c;
    c.cnpj = std::move(cnpj);
    c.razaoSocial = std::move(razaoSocial);
    c.codigoMunicipioIbge = std::move(codigoMunicipioIbge);
    c.email = std::move(email);
    return c;
}

// Leaves the companion unchanged, so it can be altered and listed again. Pairs follow the order
// written here, not the order of assignment: straight after insert the list is cnpj, razao_social,
// codigo_municipio_ibge, email.
ValoresColunas EmpresasCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "cnpj", cnpj);
    incluirSePresente(v, "razao_social", razaoSocial);
    incluirSePresente(v, "inscricao_municipal", inscricaoMunicipal);
    incluirSePresente(v, "codigo_municipio_ibge", codigoMunicipioIbge);
    // This column and the next two depend on each other under RegimeTributarioValidator, yet each
    // is included on its own. An update that changes the option alone leaves the stored regimes as
    // they were, so moving from option 3 to 2 also needs regimeApuracaoSimplesNacional present and
    // holding none.
    incluirSePresente(v, "opcao_simples_nacional", opcaoSimplesNacional);
    incluirSePresente(v, "regime_apuracao_simples_nacional", regimeApuracaoSimplesNacional);
    incluirSePresente(v, "regime_especial_tributacao", regimeEspecialTributacao);
    incluirSePresente(v, "p_tot_trib_sn_escalada", pTotTribSnEscalada);
    incluirSePresente(v, "email", email);
    incluirSePresente(v, "telefone", telefone);
    incluirSePresente(v, "ambiente_ativo", ambienteAtivo);
    incluirSePresente(v, "serie_dps", serieDps);
    incluirSePresente(v, "ultima_nfse_emitida", ultimaNfseEmitida);
    incluirSePresente(v, "im_exigida_municipio", imExigidaMunicipio);
    incluirSePresente(v, "ativa", ativa);
    incluirSePresente(v, "created_at", createdAt);
    // Nothing here refreshes the time: an update carries a new updated_at when the caller assigns
    // updatedAt.
    incluirSePresente(v, "updated_at", updatedAt);
    return v;
}

// validoDe and validoAte have the same type and their order is not checked, so swapped arguments
// would compile and be stored. importadoEm stays absent unless the caller assigns it.
CertificadoMetaCompanion CertificadoMetaCompanion::insert(std::int64_t empresaId, std::string subjectCn,
                                                          DataHora validoDe, DataHora validoAte,
                                                          std::string storageKey) {
    CertificadoMetaCompanion c;
    c.empresaId = empresaId;
    c.subjectCn = std::move(subjectCn);
    c.validoDe = validoDe;
    c.validoAte = validoAte;
    c.storageKey = std::move(storageKey);
    return c;
}

// There is no id column in the list: which row an update touches is up to the condition of the
// statement that uses it.
ValoresColunas CertificadoMetaCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "empresa_id", empresaId);
    incluirSePresente(v, "subject_cn", subjectCn);
    incluirSePresente(v, "valido_de", validoDe);
    incluirSePresente(v, "valido_ate", validoAte);
    incluirSePresente(v, "importado_em", importadoEm);
    incluirSePresente(v, "storage_key", storageKey);
    return v;
}

// Eight of the ten parameters are strings, so two swapped arguments, such as numero and bairro,
// compile and end up in each other's column. The nullable fields, complemento and email among
// them, are assigned on the result.
TomadoresCompanion TomadoresCompanion::insert(std::int64_t empresaId, std::string documento,
                                              int tipoDocumento, std::string nomeRazaoSocial,
                                              std::string logradouro, std::string numero, std::string bairro,
                                              std::string codigoMunicipioIbge, std::string cep,
                                              std::string uf) {
    TomadoresCompanion c;
    c.empresaId = empresaId;
    c.documento = std::move(documento);
    c.tipoDocumento = tipoDocumento;
    c.nomeRazaoSocial = std::move(nomeRazaoSocial);
    c.logradouro = std::move(logradouro);
    c.numero = std::move(numero);
    c.bairro = std::move(bairro);
    c.codigoMunicipioIbge = std::move(codigoMunicipioIbge);
    c.cep = std::move(cep);
    c.uf = std::move(uf);
    return c;
}

ValoresColunas TomadoresCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "empresa_id", empresaId);
    incluirSePresente(v, "documento", documento);
    incluirSePresente(v, "tipo_documento", tipoDocumento);
    incluirSePresente(v, "nome_razao_social", nomeRazaoSocial);
    incluirSePresente(v, "logradouro", logradouro);
    incluirSePresente(v, "numero", numero);
    // Absent keeps the stored complemento in an update; present with none overwrites it with NULL.
    incluirSePresente(v, "complemento", complemento);
    incluirSePresente(v, "bairro", bairro);
    incluirSePresente(v, "codigo_municipio_ibge", codigoMunicipioIbge);
    incluirSePresente(v, "cep", cep);
    incluirSePresente(v, "uf", uf);
    incluirSePresente(v, "email", email);
    incluirSePresente(v, "ativo", ativo);
    incluirSePresente(v, "created_at", createdAt);
    incluirSePresente(v, "updated_at", updatedAt);
    // The columns for an address abroad are written independently of logradouro, cep and the
    // others above. When a partial update switches a row from one kind of address to the other,
    // the old kind's columns keep their values unless they are assigned too.
    incluirSePresente(v, "pais_iso", paisIso);
    incluirSePresente(v, "motivo_sem_nif", motivoSemNif);
    incluirSePresente(v, "codigo_postal_exterior", codigoPostalExterior);
    incluirSePresente(v, "cidade_exterior", cidadeExterior);
    incluirSePresente(v, "estado_provincia_exterior", estadoProvinciaExterior);
    return v;
}

// valorPadraoCentavos is neither nullable nor a parameter, so an insert that leaves it out relies
// on the column's default.
ServicosCompanion ServicosCompanion::insert(std::int64_t empresaId, std::string descricao,
                                            std::string codigoNbs, std::string codigoTributacaoNacionalIss) {
    ServicosCompanion c;
    c.empresaId = empresaId;
    c.descricao = std::move(descricao);
    c.codigoNbs = std::move(codigoNbs);
    c.codigoTributacaoNacionalIss = std::move(codigoTributacaoNacionalIss);
    return c;
}

ValoresColunas ServicosCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "empresa_id", empresaId);
    incluirSePresente(v, "descricao", descricao);
    incluirSePresente(v, "codigo_nbs", codigoNbs);
    incluirSePresente(v, "codigo_tributacao_nacional_iss", codigoTributacaoNacionalIss);
    // An integer number of centavos: R$ 150,00 is written as 15000.
    incluirSePresente(v, "valor_padrao_centavos", valorPadraoCentavos);
    incluirSePresente(v, "ativo", ativo);
    incluirSePresente(v, "created_at", createdAt);
    incluirSePresente(v, "updated_at", updatedAt);
    return v;
}

// serieDps and numeroDps are not parameters, though their columns take no NULL from a companion:
// assign them on the result, or the insert falls back on the table's defaults.
NotasCompanion NotasCompanion::insert(std::int64_t empresaId, int ambiente, std::string competencia,
                                      std::int64_t tomadorId, std::string descricaoServico,
                                      std::string codigoNbs, std::string codigoTribIss,
                                      std::int64_t valorCentavos) {
    NotasCompanion c;
    c.empresaId = empresaId;
    c.ambiente = ambiente;
    // Set here and not left to the column's default. For that reason a partial update should start
    // from an empty companion: one built with insert would put an existing note back to draft.
    c.status = 0;
    c.competencia = std::move(competencia);
    c.tomadorId = tomadorId;
    c.descricaoServico = std::move(descricaoServico);
    c.codigoNbs = std::move(codigoNbs);
    c.codigoTribIss = std::move(codigoTribIss);
    c.valorCentavos = valorCentavos;
    return c;
}

ValoresColunas NotasCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "empresa_id", empresaId);
    incluirSePresente(v, "ambiente", ambiente);
    incluirSePresente(v, "status", status);
    incluirSePresente(v, "chave_acesso", chaveAcesso);
    incluirSePresente(v, "id_dps", idDps);
    incluirSePresente(v, "serie_dps", serieDps);
    incluirSePresente(v, "numero_dps", numeroDps);
    incluirSePresente(v, "competencia", competencia);
    incluirSePresente(v, "tomador_id", tomadorId);
    incluirSePresente(v, "servico_id", servicoId);
    incluirSePresente(v, "descricao_servico", descricaoServico);
    incluirSePresente(v, "codigo_nbs", codigoNbs);
    incluirSePresente(v, "codigo_trib_iss", codigoTribIss);
    incluirSePresente(v, "codigo_municipio_ibge_prestacao", codigoMunicipioIbgePrestacao);
    incluirSePresente(v, "valor_centavos", valorCentavos);
    incluirSePresente(v, "iss_retido", issRetido);
    incluirSePresente(v, "base_iss_centavos", baseIssCentavos);
    incluirSePresente(v, "aliquota_iss_escalada", aliquotaIssEscalada);
    incluirSePresente(v, "iss_retido_centavos", issRetidoCentavos);
    incluirSePresente(v, "valor_liquido_centavos", valorLiquidoCentavos);
    incluirSePresente(v, "observacoes", observacoes);
    incluirSePresente(v, "nota_original_id", notaOriginalId);
    // The three file paths are written as they stand. One inside the documents folder has to go
    // through caminho_documento::paraGravar first, or the row would hold an absolute path that
    // stops matching once the folder moves.
    incluirSePresente(v, "xml_dps_path", xmlDpsPath);
    incluirSePresente(v, "xml_nfse_path", xmlNfsePath);
    incluirSePresente(v, "danfse_pdf_path", danfsePdfPath);
    incluirSePresente(v, "motivo_rejeicao_codigo", motivoRejeicaoCodigo);
    incluirSePresente(v, "motivo_rejeicao_msg", motivoRejeicaoMsg);
    incluirSePresente(v, "emitida_em", emitidaEm);
    incluirSePresente(v, "created_at", createdAt);
    incluirSePresente(v, "updated_at", updatedAt);
    incluirSePresente(v, "emitida_fora", emitidaFora);
    // All or nothing: when tributacao is present its twelve columns are pushed without
    // incluirSePresente, whatever they hold. To change one of them in an update, start from the
    // note's stored values; a fresh TributacaoNota with just a discount filled in would also
    // overwrite the stored retentions.
    if (tributacao) {
        const TributacaoNota& t = *tributacao;
        // A plain note keeps NULL, as every note written before these columns existed.
        const auto seNaoPadrao = [](int valor, int padrao) {
            // With valor equal to padrao the result is none and the column gets NULL; a different
            // code is written as it is. Code that reads trib_issqn has to map NULL back to
            // kTribIssqnTributavel.
            return valor == padrao ? std::optional<int>() : std::optional<int>(valor);
        };
        v.push_back({"trib_issqn", paraValorDb(seNaoPadrao(t.tribIssqn, kTribIssqnTributavel))});
        v.push_back({"tipo_imunidade", paraValorDb(t.tipoImunidade)});
        v.push_back({"pais_resultado", paraValorDb(t.paisResultado)});
        v.push_back({"desconto_incondicionado_centavos", paraValorDb(t.descontoIncondicionadoCentavos)});
        v.push_back({"desconto_condicionado_centavos", paraValorDb(t.descontoCondicionadoCentavos)});
        v.push_back({"cst_pis_cofins", paraValorDb(t.cstPisCofins)});
        v.push_back({"aliquota_pis_escalada", paraValorDb(t.aliquotaPisEscalada)});
        v.push_back({"aliquota_cofins_escalada", paraValorDb(t.aliquotaCofinsEscalada)});
        // Writes true or NULL and no false, so a query for false would not find the notes stored
        // here without the retention.
        v.push_back(
            {"pis_cofins_retido", paraValorDb(t.pisCofinsRetido ? std::optional(true) : std::nullopt)});
        v.push_back({"retencao_cp_centavos", paraValorDb(t.retencaoCpCentavos)});
        v.push_back({"retencao_irrf_centavos", paraValorDb(t.retencaoIrrfCentavos)});
        v.push_back({"retencao_csll_centavos", paraValorDb(t.retencaoCsllCentavos)});
    }
    // Kept outside the block above, so the substitution reason can be written without touching the
    // tax columns.
    incluirSePresente(v, "subst_motivo", substMotivo);
    incluirSePresente(v, "subst_justificativa", substJustificativa);
    return v;
}

// Unlike NotasCompanion::insert, this sets no status: unless the caller assigns one, the column's
// default applies.
NotaEventosCompanion NotaEventosCompanion::insert(std::int64_t notaId, int tipo) {
    NotaEventosCompanion c;
    c.notaId = notaId;
    c.tipo = tipo;
    return c;
}

// An answer can be recorded later with an empty companion: assigning status, codigoResposta and
// mensagemResposta lists those three columns and leaves justificativa and the rest of the row
// alone.
ValoresColunas NotaEventosCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "nota_id", notaId);
    incluirSePresente(v, "tipo", tipo);
    incluirSePresente(v, "status", status);
    incluirSePresente(v, "justificativa", justificativa);
    incluirSePresente(v, "codigo_resposta", codigoResposta);
    incluirSePresente(v, "mensagem_resposta", mensagemResposta);
    incluirSePresente(v, "xml_evento_path", xmlEventoPath);
    incluirSePresente(v, "created_at", createdAt);
    return v;
}

// Nothing ties tipoFiltro to competencia, dataInicio and dataFim: the caller assigns the ones that
// belong to the chosen filter.
ExportacoesCompanion ExportacoesCompanion::insert(std::int64_t empresaId, int ambiente, int tipoFiltro,
                                                  std::int64_t quantidadeNotas, std::string arquivoZipPath) {
    ExportacoesCompanion c;
    c.empresaId = empresaId;
    c.ambiente = ambiente;
    c.tipoFiltro = tipoFiltro;
    c.quantidadeNotas = quantidadeNotas;
    c.arquivoZipPath = std::move(arquivoZipPath);
    return c;
}

ValoresColunas ExportacoesCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "empresa_id", empresaId);
    incluirSePresente(v, "ambiente", ambiente);
    incluirSePresente(v, "tipo_filtro", tipoFiltro);
    incluirSePresente(v, "competencia", competencia);
    incluirSePresente(v, "data_inicio", dataInicio);
    incluirSePresente(v, "data_fim", dataFim);
    // The caller's own count, not derived from the rows built with ExportacaoNotasCompanion, so
    // the two have to be kept in agreement by the code that writes them.
    incluirSePresente(v, "quantidade_notas", quantidadeNotas);
    incluirSePresente(v, "arquivo_zip_path", arquivoZipPath);
    incluirSePresente(v, "exportada_em", exportadaEm);
    return v;
}

// Both ids have the same type: a swapped pair compiles and links the wrong export to the wrong
// note.
ExportacaoNotasCompanion ExportacaoNotasCompanion::insert(std::int64_t exportacaoId, std::int64_t notaId) {
    ExportacaoNotasCompanion c;
    c.exportacaoId = exportacaoId;
    c.notaId = notaId;
    return c;
}

// insert fills both columns, so this list is complete with no further assignment.
ValoresColunas ExportacaoNotasCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "exportacao_id", exportacaoId);
    incluirSePresente(v, "nota_id", notaId);
    return v;
}

// notaId is left absent because an entry need not concern a note; assign it on the result when it
// does.
LogEntriesCompanion LogEntriesCompanion::insert(int acao, std::string detalhe) {
    LogEntriesCompanion c;
    c.acao = acao;
    c.detalhe = std::move(detalhe);
    return c;
}

ValoresColunas LogEntriesCompanion::valores() const {
    ValoresColunas v;
    incluirSePresente(v, "acao", acao);
    incluirSePresente(v, "nota_id", notaId);
    incluirSePresente(v, "detalhe", detalhe);
    // Absent after insert, so the time comes from the column's default unless the caller sets it.
    incluirSePresente(v, "ocorrida_em", ocorridaEm);
    return v;
}

}  // namespace quenora
