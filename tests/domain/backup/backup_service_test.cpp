// Backups of a documents folder without the national API: reuse of unchanged entries, the
// checks of verificar/restaurar against damaged or foreign archives, and the failures of the
// backup folder. Damaged backups are made with the zip tool and sha256sum, not with our writer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/db/migracao.h"
#include "services/backup/backup_service.h"
#include "services/backup/manifesto_backup.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;

// The message with its "{name}" markers filled, as the service words it.
std::string mensagem(std::string modelo, const std::vector<std::pair<std::string, std::string>>& valores) {
    // Each pair fills the first occurrence of its marker: {"arquivo", "/a.zip"} turns "{arquivo}"
    // into "/a.zip".
    for (const auto& [nome, valor] : valores) {
        const std::string marcador = "{" + nome + "}";
        // If the marker is missing, find gives npos and replace throws std::out_of_range, so a
        // template that lost a marker fails the test instead of passing unfilled.
        modelo.replace(modelo.find(marcador), marcador.size(), valor);
    }
    return modelo;
}

// gravarArquivo, creating the folders on the way.
void gravar(const fs::path& arquivo, const std::string& conteudo) {
    fs::create_directories(arquivo.parent_path());
    teste::gravarArquivo(arquivo, conteudo);
}

// The manifest's item of `caminho`.
nlohmann::json& entrada(nlohmann::json& manifesto, const std::string& caminho) {
    // The result refers into the manifest itself, so callers edit it in place. The reference holds
    // only until the array is changed.
    for (auto& item : manifesto["arquivos"]) {
        if (item["caminho"] == caminho) {
            return item;
        }
    }
    // A misspelt path stops the test here; otherwise the backup would be built without the
    // intended damage.
    throw std::runtime_error("sem " + caminho);
}

// The tool prints 64 hexadecimal digits followed by the file name, and only the digits are kept.
// An external program gives a hash that does not depend on the service's own code.
std::string sha256sum(const fs::path& arquivo) {
    return executar("sha256sum " + aspas(arquivo.string())).saida.substr(0, 64);
}

// Every file under `pasta` with its SHA-256, by relative path.
std::map<std::string, std::string> hashesDe(const fs::path& pasta) {
    // The map sorts by path, so two folders compare equal whatever order the iterator visits them
    // in.
    std::map<std::string, std::string> hashes;
    for (const auto& item : fs::recursive_directory_iterator(pasta)) {
        if (item.is_regular_file()) {
            hashes[item.path().lexically_relative(pasta).string()] = sha256sum(item.path());
        }
    }
    return hashes;
}

// Gives each test a documents folder with a database and three note files, plus a separate folder
// for backups and restores. The members are public because the lambdas of the damaged cases
// receive a BackupLocal& and call criar, montar and bancoAtual from outside the class.
class BackupLocal : public teste::TesteComDocumentos {
  public:
    void SetUp() override {
        TesteComDocumentos::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / AppDatabase::kNomeArquivo);
        // The restore test looks for this row to show that the data came through the schema
        // upgrade.
        db->execute("INSERT INTO log_entries (acao, detalhe) VALUES (1, 'primeira')");
        // These three note files and the database make up the 4 files the tests expect in a
        // backup.
        gravar(documentos() / "notas/1/nfse.xml", "<NFSe>um</NFSe>");
        gravar(documentos() / "notas/1/danfse.pdf", pdf);
        gravar(documentos() / "notas/2/dps.xml", "<DPS>dois</DPS>");
        servico =
            std::make_unique<BackupService>(db, documentos(), relogio, std::make_shared<AppLogger>(false));
    }

    // Each backup one second after the last: the names carry the time to the second.
    ResultadoBackup criar(bool somenteSeAlterado = false) {
        // The clock moves before the backup, so the first one is already a second past the
        // starting instant.
        relogio->avancar();
        return servico->criar(pastaBackups, 30, somenteSeAlterado);
    }

    // A backup made by the zip tool from `arquivos` (path → content) with a manifest computed
    // by sha256sum, changed by `ajustar` before it is written.
    fs::path montar(const std::map<std::string, std::string>& arquivos,
                    const std::function<void(nlohmann::json&)>& ajustar = {}) {
        // The counter gives each call its own folder and zip, montado1 and montado1.zip and so on,
        // so one test can build several.
        const fs::path base = fora / ("montado" + std::to_string(++montados));
        nlohmann::json lista = nlohmann::json::array();
        for (const auto& [caminho, conteudo] : arquivos) {
            gravar(base / caminho, conteudo);
            lista.push_back({{"caminho", caminho},
                             {"tamanho", conteudo.size()},
                             {"modificadoEm", 0},
                             {"sha256", sha256sum(base / caminho)}});
        }
        nlohmann::json manifesto{{"formato", 1},
                                 {"versaoEsquema", Migracao::kVersaoAtual},
                                 {"criadoEm", "2026-01-02T03:04:05Z"},
                                 {"arquivos", lista}};
        // Runs after the files are written and hashed but before the manifest is saved, so
        // whatever it changes makes the manifest disagree with the archive. The default is an
        // empty function, and calling that would throw.
        if (ajustar) {
            ajustar(manifesto);
        }
        // The manifest is written last and does not list itself in "arquivos".
        gravar(base / "manifesto.json", manifesto.dump());
        // The zip is placed beside the base folder, not in it, so that archiving "." does not pick
        // up the zip itself.
        const fs::path zip = fora / ("montado" + std::to_string(montados) + ".zip");
        // Changing into the folder first makes the entry names relative to it, such as
        // notas/1/nfse.xml, which is how the manifest spells them.
        const auto r = executar("cd " + aspas(base.string()) + " && zip -qr " + aspas(zip.string()) + " .");
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a path.
        EXPECT_EQ(r.codigo, 0) << r.erro;
        return zip;
    }

    // The database of this test's folder as bytes, for backups made by hand.
    std::string bancoAtual() {
        // The copy is made through the open database instead of reading its live file.
        db->copiarPara(fora / "copia.sqlite");
        const auto conteudo = teste::lerArquivo(fora / "copia.sqlite");
        // Removed so that a later call finds the name free again.
        fs::remove(fora / "copia.sqlite");
        return conteudo;
    }

    // Time stands still unless avancar is called, so the backup names are known in advance.
    struct RelogioDeTeste : Relogio {
        std::chrono::sys_seconds instante{std::chrono::sys_days{std::chrono::year{2026} / 3 / 10}};
        void avancar() { instante += std::chrono::seconds(1); }
        std::chrono::sys_seconds agora() const override { return instante; }
        // The offset is the same for every instant, which keeps the expected names independent of
        // the machine's time zone.
        std::chrono::seconds offsetLocal(std::chrono::sys_seconds) const override {
            return std::chrono::hours(-3);
        }
    };

    // Bytes deflate cannot shrink, as in a real PDF.
    static std::string bytesSemPadrao(std::size_t tamanho) {
        // The fixed seed yields the same bytes on every run.
        std::mt19937 gerador(7);
        std::string bytes(tamanho, '\0');
        for (auto& c : bytes) {
            // The cast keeps the low 8 bits of each 32-bit number.
            c = static_cast<char>(gerador());
        }
        return bytes;
    }

    // The size matters to the case that flips a byte inside the zip: it goes 1000 bytes past the
    // entry's name and must still land in this file's data.
    const std::string pdf = bytesSemPadrao(5000);
    // Has to be declared before pastaBackups, whose initializer uses it. It is separate from the
    // documents folder, so backups do not end up inside the folder being backed up.
    teste::PastaTemporaria fora;
    fs::path pastaBackups = fora / "backups";
    std::shared_ptr<RelogioDeTeste> relogio = std::make_shared<RelogioDeTeste>();
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<BackupService> servico;
    int montados = 0;
};

TEST_F(BackupLocal, SegundoBackupReaproveitaOsArquivosSemMudancaEContinuaVerificavel) {
    const auto primeiro = criar();
    // The clock starts at 00:00:00 UTC on 10 March and criar adds a second; minus 3 hours that is
    // 21:00:01 on 9 March.
    EXPECT_EQ(primeiro.arquivo.filename(), "quenora-backup-20260309-210001.zip");  // local time, -03:00
    EXPECT_EQ(primeiro.reaproveitados, 0u);

    // A note's file replaced since the first backup is read again; the others are copied.
    gravar(documentos() / "notas/2/dps.xml", "<DPS>dois, corrigido</DPS>");
    const auto segundo = criar();
    EXPECT_EQ(segundo.arquivos, 4u);
    // Of the 4 files, the changed dps.xml and the database are not reused, which leaves the two
    // files of note 1.
    EXPECT_EQ(segundo.reaproveitados, 2u);

    for (const auto& backup : {primeiro.arquivo, segundo.arquivo}) {
        // unzip checks the CRC of each entry, so the reused ones must also be readable by a tool
        // other than the service.
        const auto teste = executar("unzip -tq " + aspas(backup.string()));
        EXPECT_EQ(teste.codigo, 0) << teste.saida;
        EXPECT_EQ(BackupService::verificar(backup).arquivos, 4u);
    }
    BackupService::restaurar(segundo.arquivo, fora / "restaurado");
    EXPECT_EQ(teste::lerArquivo(fora / "restaurado/notas/2/dps.xml"), "<DPS>dois, corrigido</DPS>");
    // This PDF was reused in the second backup, so the comparison shows that a reused entry
    // restores to the original bytes.
    EXPECT_EQ(sha256sum(fora / "restaurado/notas/1/danfse.pdf"),
              sha256sum(documentos() / "notas/1/danfse.pdf"));
}

TEST_F(BackupLocal, SomenteSeAlteradoNaoRepeteUmBackupIgual) {
    ASSERT_TRUE(criar(true).criado);
    // The clock has moved on by a second, so the passing of time alone does not count as a change.
    EXPECT_FALSE(criar(true).criado);
    // A new row in the database is enough to call for a backup, and so is the new note file below.
    db->execute("INSERT INTO log_entries (acao, detalhe) VALUES (2, 'segunda')");
    EXPECT_TRUE(criar(true).criado);
    gravar(documentos() / "notas/3/nfse.xml", "<NFSe>três</NFSe>");
    EXPECT_TRUE(criar(true).criado);
    // With nothing touched since the backup just made, none is created.
    EXPECT_FALSE(criar(true).criado);
}

struct CasoDanificado {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique among the cases.
    const char* nome;
    // Makes the damaged backup from a good one made by the service or by hand.
    std::function<fs::path(BackupLocal&)> montar;
    // The expected message, given the backup's path.
    std::function<std::string(const fs::path&)> esperado;
};

std::string danificado(const fs::path& arquivo) {
    return mensagem(BackupService::kMensagemDanificado, {{"arquivo", arquivo.string()}});
}

// Builds the check for a single entry whose content differs from the manifest. The name is
// captured by value, since the returned function runs long after this parameter is gone.
std::function<std::string(const fs::path&)> naoConfere(const std::string& entrada) {
    return [entrada](const fs::path& arquivo) {
        return mensagem(BackupService::kMensagemHashDiferente,
                        {{"arquivo", arquivo.string()}, {"entrada", entrada}});
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CasoDanificado. Without it a failure would print the struct as raw bytes.
void PrintTo(const CasoDanificado& caso, std::ostream* saida) {
    *saida << caso.nome;
}

// Adds the parameter to the existing fixture, so the same setup serves both the plain tests and
// the damaged cases.
class BackupDanificado : public BackupLocal, public ::testing::WithParamInterface<CasoDanificado> {};

TEST_P(BackupDanificado, VerificarERestaurarRecusamComAMensagemENadaFicaNoDestino) {
    // The case builds its backup from this test's own fixture, after SetUp has filled the
    // documents folder.
    const fs::path backup = GetParam().montar(*this);
    try {
        BackupService::verificar(backup);
        FAIL() << "verificar aceitou o backup";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.message(), GetParam().esperado(backup));
    }
    const fs::path destino = fora / "restaurado";
    EXPECT_THROW(BackupService::restaurar(backup, destino), BusinessException);
    EXPECT_FALSE(fs::exists(destino));
    // Any name containing "restaurado" counts, so a working folder named after the destination and
    // left beside it would be caught too.
    for (const auto& item : fs::directory_iterator(fora.caminho())) {
        EXPECT_EQ(item.path().filename().string().find("restaurado"), std::string::npos) << item.path();
    }
}

// Each case pairs a way to damage a backup with the exact message expected. Most give the general
// "damaged" message; a content mismatch names the entry, and a bad database has its own text.
INSTANTIATE_TEST_SUITE_P(
    Casos, BackupDanificado,
    ::testing::Values(
        CasoDanificado{"truncado",
                       [](BackupLocal& t) {
                           const auto backup = t.criar().arquivo;
                           // A zip keeps its central directory at the end, so cutting the file in
                           // half loses it.
                           fs::resize_file(backup, fs::file_size(backup) / 2);
                           return backup;
                       },
                       danificado},
        CasoDanificado{"nao_e_zip",
                       [](BackupLocal& t) {
                           // The name has the form of a real backup, so the refusal has to come
                           // from the content.
                           const auto arquivo = t.fora / "quenora-backup-20260101-000000.zip";
                           gravar(arquivo, "isto não é um zip");
                           return arquivo;
                       },
                       danificado},
        CasoDanificado{"sem_manifesto",
                       [](BackupLocal& t) {
                           const auto backup = t.criar().arquivo;
                           // The zip tool rewrites the archive without the entry, so what remains
                           // is a valid zip that lacks only the manifest.
                           executar("zip -qd " + aspas(backup.string()) + " manifesto.json");
                           return backup;
                       },
                       danificado},
        // A note's bytes changed inside the compressed data: libzip's CRC check finds it.
        CasoDanificado{"bytes_trocados_no_zip",
                       [](BackupLocal& t) {
                           const auto backup = t.criar().arquivo;
                           std::string conteudo = teste::lerArquivo(backup);
                           // The first occurrence of the name is the entry's local header; its
                           // data follows within a few bytes.
                           const auto dados = conteudo.find("notas/1/danfse.pdf") + 1000;
                           // XOR with a non-zero value always changes the byte, and the file keeps
                           // its length, so the offsets stored in the zip still hold.
                           conteudo[dados] = static_cast<char>(conteudo[dados] ^ 0x55);
                           gravar(backup, conteudo);
                           return backup;
                       },
                       naoConfere("notas/1/danfse.pdf")},
        // The file replaced with a consistent zip entry: only the manifest's hash tells.
        CasoDanificado{"arquivo_adulterado",
                       [](BackupLocal& t) {
                           return t.montar(
                               {{"quenora.sqlite", t.bancoAtual()}, {"notas/1/nfse.xml", "<NFSe>um</NFSe>"}},
                               [](nlohmann::json& m) {
                                   // The hash is changed instead of the file, which produces the
                                   // same disagreement. It keeps the usual 64 digits, so only its
                                   // value is wrong.
                                   entrada(m, "notas/1/nfse.xml")["sha256"] = std::string(64, '0');
                               });
                       },
                       naoConfere("notas/1/nfse.xml")},
        CasoDanificado{"entrada_fora_do_manifesto",
                       [](BackupLocal& t) {
                           // The map orders "notas/1/nfse.xml" before "quenora.sqlite", so erasing
                           // the first item drops the note's file from the list while the database
                           // stays listed.
                           return t.montar(
                               {{"quenora.sqlite", t.bancoAtual()}, {"notas/1/nfse.xml", "<NFSe>um</NFSe>"}},
                               [](nlohmann::json& m) { m["arquivos"].erase(m["arquivos"].begin()); });
                       },
                       danificado},
        CasoDanificado{"caminho_que_sai_da_pasta",
                       [](BackupLocal& t) {
                           return t.montar({{"quenora.sqlite", t.bancoAtual()}, {"notas/1/nfse.xml", "x"}},
                                           [](nlohmann::json& m) {
                                               // The path begins with "notas/" like a proper one,
                                               // yet the first ".." returns to the destination and
                                               // the second leaves it, so a check of the prefix
                                               // alone would let it through.
                                               entrada(m, "notas/1/nfse.xml")["caminho"] =
                                                   "notas/../../fora.xml";
                                           });
                       },
                       danificado},
        CasoDanificado{
            "banco_que_nao_e_sqlite",
            [](BackupLocal& t) {
                // Size and hash agree with the manifest, because montar computes them from these
                // very bytes. Only treating the content as a database shows that it is not one.
                return t.montar({{"quenora.sqlite", std::string(8192, 'x')}, {"notas/1/nfse.xml", "x"}});
            },
            [](const fs::path& arquivo) {
                return mensagem(BackupService::kMensagemBancoDanificado, {{"arquivo", arquivo.string()}});
            }}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(BackupLocal, RestaurarRecusaEsquemaMaisNovoEAtualizaOMaisAntigo) {
    // Only the version in the manifest is raised; the database inside is the current one, so the
    // refusal must come from the manifest.
    const auto novo = montar({{"quenora.sqlite", bancoAtual()}},
                             [](nlohmann::json& m) { m["versaoEsquema"] = Migracao::kVersaoAtual + 1; });
    try {
        BackupService::restaurar(novo, fora / "novo");
        FAIL() << "restaurou um backup de esquema mais novo";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.message(), mensagem(BackupService::kMensagemVersaoMaisNova,
                                           {{"backup", std::to_string(Migracao::kVersaoAtual + 1)},
                                            {"atual", std::to_string(Migracao::kVersaoAtual)}}));
    }
    EXPECT_FALSE(fs::exists(fora / "novo"));

    // A database of the schema before the backup settings existed.
    db->copiarPara(fora / "antigo.sqlite");
    // The older schema is made on a copy, with the sqlite3 tool, so the fixture's own database
    // stays as it was.
    ASSERT_EQ(executar("sqlite3 " + aspas((fora / "antigo.sqlite").string()) +
                       " 'DROP TABLE backup_config; PRAGMA user_version = 21;'")
                  .codigo,
              0);
    // The manifest has to state 21 as well, to agree with the user_version set in the database.
    const auto antigo = montar({{"quenora.sqlite", teste::lerArquivo(fora / "antigo.sqlite")}},
                               [](nlohmann::json& m) { m["versaoEsquema"] = 21; });
    const auto r = BackupService::restaurar(antigo, fora / "antigo");
    // The result reports the version the backup had, not the one it was upgraded to.
    EXPECT_EQ(r.versaoEsquemaBackup, 21);
    // Three lines are expected: the current version, 0 rows in backup_config and the original log
    // row. The count would be an error if the upgrade had not created the table again.
    EXPECT_EQ(
        executar(
            "sqlite3 " + aspas((fora / "antigo/quenora.sqlite").string()) +
            " 'PRAGMA user_version; SELECT COUNT(*) FROM backup_config; SELECT detalhe FROM log_entries;'")
            .saida,
        std::to_string(Migracao::kVersaoAtual) + "\n0\nprimeira\n");
}

TEST_F(BackupLocal, RestaurarNuncaEscreveNumaPastaComConteudo) {
    const auto backup = criar().arquivo;
    // Hashes of the whole folder, taken before the attempt, show afterwards that no file was
    // added, removed or changed.
    const auto antes = hashesDe(documentos());
    try {
        BackupService::restaurar(backup, documentos());
        FAIL() << "restaurou por cima da pasta de documentos";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.message(),
                  mensagem(BackupService::kMensagemDestinoOcupado, {{"pasta", documentos().string()}}));
    }
    EXPECT_EQ(hashesDe(documentos()), antes);
    // A folder that exists but is empty is an accepted destination.
    fs::create_directory(fora / "vazia");
    EXPECT_EQ(BackupService::restaurar(backup, fora / "vazia").arquivos, 4u);
}

// The backup folder's failures, through quenora-cli as a user runs it: a clear message, the
// previous backup untouched and no file left under a backup's name.
class BackupPastaComFalha : public BackupLocal {
  protected:
    // The prefix is shell text placed straight before the program: commands ending in "; ", a
    // wrapper ending in a space, or nothing.
    teste::ResultadoComando cli(const std::string& prefixo, const std::string& argumentos) {
        return executar(prefixo + aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }

    std::vector<std::string> nomesEm(const fs::path& pasta) {
        std::vector<std::string> nomes;
        for (const auto& item : fs::directory_iterator(pasta)) {
            nomes.push_back(item.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to be comparable.
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
};

// A file size limit stands in for a full disk (writes past it fail with EFBIG): one that the
// database's snapshot (in the temporary folder) exceeds, and one that only the zip does.
TEST_F(BackupPastaComFalha, DiscoCheioDeixaOBackupAnteriorIntacto) {
    // These 400,000 bytes do not compress, which is what takes the zip past the second limit while
    // the database's snapshot still fits under it.
    gravar(documentos() / "notas/9/danfse.pdf", bytesSemPadrao(400000));
    const auto anterior = criar().arquivo;
    const auto hashAnterior = sha256sum(anterior);
    // Measures how large a copy of the database is, since both limits are derived from that size.
    db->copiarPara(fora / "medida.sqlite");
    const auto banco = fs::file_size(fora / "medida.sqlite");
    // Each limit is paired with the folder the message must name: the temporary folder when the
    // snapshot does not fit, the backup folder when the zip does not.
    const struct {
        std::uintmax_t limite;
        fs::path pastaCheia;
    } casos[] = {{banco / 2, fs::temp_directory_path()}, {banco + 64 * 1024, pastaBackups}};
    for (const auto& caso : casos) {
        // The trap makes the shell ignore XFSZ, and the command inherits that. Otherwise the
        // signal would kill it at the limit, before the write could return an error for it to
        // report. Dividing by 512 rounds down, so a limit of 100,000 bytes becomes 195 blocks, or
        // 99,840 bytes.
        SCOPED_TRACE(caso.limite);
        // sh's ulimit counts 512-byte blocks.
        const auto r = cli("trap '' XFSZ; ulimit -f " + std::to_string(caso.limite / 512) + "; ",
                           "backup criar --pasta " + aspas(pastaBackups.string()));
        EXPECT_EQ(r.codigo, 1);
        EXPECT_EQ(r.erro,
                  mensagem(BackupService::kMensagemSemEspaco, {{"pasta", caso.pastaCheia.string()}}) + "\n");
        // The earlier backup is the only name left, so neither a partial zip nor a temporary file
        // remains.
        EXPECT_EQ(nomesEm(pastaBackups), std::vector<std::string>{anterior.filename().string()});
        EXPECT_EQ(sha256sum(anterior), hashAnterior);
    }
}

TEST_F(BackupPastaComFalha, PastaSemPermissaoDeEscrita) {
    const auto anterior = criar().arquivo;
    // Read and execute stay, so the folder can still be listed and entered, but nothing can be
    // created in it.
    fs::permissions(pastaBackups, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    std::string prefixo;
    if (::geteuid() == 0) {
        // Root writes anywhere: the command runs as nobody, who may read the documents only.
        fs::permissions(fora.caminho(), fs::perms::others_exec, fs::perm_options::add);
        // Capital X adds execute to folders without making plain files executable. The parent
        // needs it too, because the path cannot be followed without it.
        executar("chmod -R a+rX " + aspas(documentos().string()) + " && chmod a+x " +
                 aspas(documentos().parent_path().string()));
        // The documents now belong to the user the command runs as, so the refusal has to come
        // from the backup folder.
        executar("chown -R 65534 " + aspas(documentos().string()));
        // The supplementary groups inherited from root are dropped as well. The trailing space
        // separates this prefix from the program's path.
        prefixo = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const auto r = cli(prefixo, "backup criar --pasta " + aspas(pastaBackups.string()));
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.erro,
              mensagem(BackupService::kMensagemPastaSemPermissao, {{"pasta", pastaBackups.string()}}) + "\n");
    EXPECT_EQ(nomesEm(pastaBackups), std::vector<std::string>{anterior.filename().string()});
}

}  // namespace
}  // namespace quenora
