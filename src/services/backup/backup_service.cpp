/*
 * Creates, checks and restores zip backups of the SQLite database and the files under "notas".
 * criar() takes a snapshot of the database, lists the files and writes an archive under a
 * temporary name, copying entries still compressed from the previous backup when size and
 * modification time match. A manifest inside the archive gives the path, size, time and SHA-256 of
 * its entries; it drives the comparison at the next backup as well as the reading in verificar()
 * and restaurar(). Unfinished results are held by Temporario, so an exception on the way removes
 * them.
 */
#include "services/backup/backup_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/db/migracao.h"
#include "platform/arquivos_privados.h"
#include "platform/configuracoes.h"
#include "services/arquivos/arquivo_atomico.h"
#include "services/arquivos/descritor_arquivo.h"
#include "services/backup/mensagem_backup_p.h"
#include "services/backup/retencao_backup.h"
#include "services/backup/sha256.h"
#include "services/backup/zip_backup_p.h"

namespace quenora {

namespace fs = std::filesystem;
using backup_zip::FontePtr;
using backup_zip::recusar;
using backup_zip::ZipPtr;

namespace {

constexpr const char* kPastaNotas = "notas";

// A file removed when it goes out of scope unless delivered.
class Temporario {
  public:
    explicit Temporario(fs::path caminho) : _caminho(std::move(caminho)) {}
    ~Temporario() {
        if (!_caminho.empty()) {
            std::error_code erro;
            // Handles a folder with its contents too, as restaurar() needs. The error code keeps a
            // failed removal from throwing out of the destructor.
            fs::remove_all(_caminho, erro);
        }
    }
    Temporario(const Temporario&) = delete;
    Temporario& operator=(const Temporario&) = delete;
    const fs::path& caminho() const { return _caminho; }
    // Call it only after the file or folder has its final name; until then a failure must still
    // remove it.
    void entregue() { _caminho.clear(); }

  private:
    fs::path _caminho;
};

// Accepts an empty callback, so callers report progress without testing for one.
void informar(const ProgressoBackup& progresso, double fracao, std::string_view etapa) {
    if (progresso) {
        progresso(std::clamp(fracao, 0.0, 1.0), etapa);
    }
}

// An exhausted quota and a file too large for the file system are reported as lack of space too.
bool semEspaco(int erro) {
    return erro == ENOSPC || erro == EFBIG || erro == EDQUOT;
}

bool semPermissao(int erro) {
    return erro == EACCES || erro == EPERM || erro == EROFS;
}

// A system error while writing into the backup folder as the user's message.
[[noreturn]] void falhaAoGravar(const fs::path& pasta, int erro, const std::string& detalhe) {
    // A code of 0, which erroDoSistema() gives when the failure did not come from the system,
    // matches neither test and reaches the general message with its detail.
    if (semEspaco(erro)) {
        recusar(BackupService::kMensagemSemEspaco, {{"pasta", pasta.string()}});
    }
    if (semPermissao(erro)) {
        recusar(BackupService::kMensagemPastaSemPermissao, {{"pasta", pasta.string()}});
    }
    throw BusinessException("Não foi possível gravar o backup em “" + pasta.string() + "”: " + detalhe +
                            ". Os backups anteriores e os seus dados estão intactos.");
}

// Keeps the full precision of the file system: 2 s and 5 ns give 2,000,000,005, so two writes
// within one second can still be told apart.
std::int64_t modificadoEmNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct ArquivoLocal {
    std::string caminho;  // in the backup: "notas/12/nfse.xml"
    fs::path origem;
    // Size and time as seen when listing; compared with the manifest to decide whether the
    // previous copy can be reused.
    std::uint64_t tamanho = 0;
    std::int64_t modificadoEm = 0;
};

struct FechaPasta {
    void operator()(DIR* pasta) const noexcept { ::closedir(pasta); }
};
using PastaPtr = std::unique_ptr<DIR, FechaPasta>;

// Appends the regular files under the open folder `fd` (taken over), named `relativo` in the
// backup; links and our temporaries are left out. Plain readdir and fstatat: tens of thousands
// of files are listed at every backup.
void listarPasta(int fd, const std::string& relativo, const fs::path& absoluto, int profundidade,
                 std::vector<ArquivoLocal>& arquivos) {
    // On success the stream owns `fd` and closes it; on failure it is still ours to close.
    PastaPtr pasta(::fdopendir(fd));
    if (!pasta) {
        ::close(fd);
        throw fs::filesystem_error("opendir", absoluto, std::error_code(errno, std::generic_category()));
    }
    while (const dirent* item = ::readdir(pasta.get())) {
        const std::string nome = item->d_name;
        if (nome == "." || nome == ".." || arquivos_privados::ehNomeTemporario(nome)) {
            continue;
        }
        struct stat info {};
        // Looks at the entry itself, not at what a link points to, so links fail both type tests
        // below and are left out.
        if (::fstatat(::dirfd(pasta.get()), nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // removed meanwhile
        }
        const std::string caminho = relativo + "/" + nome;
        // "notas" is depth 0, so folders are entered down to eight levels below it and deeper ones
        // are left out. The limit also bounds the descriptors held, since each level keeps its
        // folder open during the recursion.
        if (S_ISDIR(info.st_mode) && profundidade < 8) {
            // Opened relative to the folder already held and without following links, so an entry
            // swapped for a link after fstatat() is not entered.
            const int filho =
                ::openat(::dirfd(pasta.get()), nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (filho >= 0) {
                listarPasta(filho, caminho, absoluto / nome, profundidade + 1, arquivos);
            }
        } else if (S_ISREG(info.st_mode) && caminhoDeBackupSeguro(caminho)) {
            arquivos.push_back(
                {caminho, absoluto / nome, static_cast<std::uint64_t>(info.st_size), modificadoEmNs(info)});
        }
    }
}

// The notes' files: regular files under "notas", by path.
std::vector<ArquivoLocal> arquivosDasNotas(const fs::path& pastaDocumentos) {
    std::vector<ArquivoLocal> arquivos;
    const fs::path raiz = pastaDocumentos / kPastaNotas;
    const int fd = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing folder means an empty list. Other failures throw, so an unreadable
        // "notas" is not mistaken for one without files.
        if (errno == ENOENT) {
            return arquivos;  // no note issued yet
        }
        throw fs::filesystem_error("open", raiz, std::error_code(errno, std::generic_category()));
    }
    listarPasta(fd, kPastaNotas, raiz, 0, arquivos);
    // readdir() gives no useful order; sorting keeps the manifest and the archive in the same
    // order from one backup to the next.
    std::sort(arquivos.begin(), arquivos.end(),
              [](const ArquivoLocal& a, const ArquivoLocal& b) { return a.caminho < b.caminho; });
    return arquivos;
}

std::string instanteUtc(std::chrono::sys_seconds instante) {
    using namespace std::chrono;
    // Splits the instant into whole days and the time within the day: 90,061 seconds after the
    // epoch is one day plus 3,661 seconds, written as 1970-01-02T01:01:01Z.
    const auto dia = floor<days>(instante);
    const year_month_day data{dia};
    const hh_mm_ss hora{instante - dia};
    char texto[32];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(data.year()),
                  static_cast<unsigned>(data.month()), static_cast<unsigned>(data.day()),
                  static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()),
                  static_cast<int>(hora.seconds().count()));
    return texto;
}

// A file mapped into memory, read-only; unmapped when it goes out of scope.
class Mapeamento {
  public:
    explicit Mapeamento(const fs::path& arquivo) {
        DescritorArquivo fd(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        // Failures leave dados() null instead of throwing, and an empty file counts as one because
        // mmap() refuses a length of zero.
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || info.st_size <= 0) {
            return;
        }
        // The mapping outlives the descriptor, which is closed when the constructor ends.
        void* dados =
            ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd.get(), 0);
        if (dados != MAP_FAILED) {
            _dados = dados;
            _tamanho = static_cast<std::size_t>(info.st_size);
        }
    }
    ~Mapeamento() {
        if (_dados != nullptr) {
            ::munmap(_dados, _tamanho);
        }
    }
    Mapeamento(const Mapeamento&) = delete;
    Mapeamento& operator=(const Mapeamento&) = delete;
    const void* dados() const { return _dados; }
    std::size_t tamanho() const { return _tamanho; }

  private:
    void* _dados = nullptr;
    std::size_t _tamanho = 0;
};

// The previous backup, read for reuse; none when there is none or it cannot be read. Read from
// memory: its unchanged entries are copied in small blocks, one system call each otherwise.
struct Anterior {
    // Must stay before `zip`: members are destroyed in reverse order, and the archive reads from
    // this memory until it is closed.
    std::unique_ptr<Mapeamento> mapa;
    ZipPtr zip;
    ManifestoBackup manifesto;
    // Points into `manifesto.arquivos`, so that vector must not change once the index is filled.
    std::unordered_map<std::string, const EntradaManifesto*> porCaminho;
};

std::optional<Anterior> abrirAnterior(const fs::path& pasta, AppLogger& logger) {
    const auto arquivo = BackupService::maisRecente(pasta);
    if (!arquivo) {
        return std::nullopt;
    }
    auto mapa = std::make_unique<Mapeamento>(*arquivo);
    ZipPtr zip;
    if (mapa->dados() != nullptr) {
        zip_error_t erro;
        zip_error_init(&erro);
        // The 0 tells libzip not to free the memory, which belongs to the mapping.
        zip_source_t* fonte = zip_source_buffer_create(mapa->dados(), mapa->tamanho(), 0, &erro);
        if (fonte != nullptr) {
            zip.reset(zip_open_from_source(fonte, ZIP_RDONLY, &erro));
            if (!zip) {
                // zip_open_from_source() takes the source over only when it succeeds.
                zip_source_free(fonte);
            }
        }
        zip_error_fini(&erro);
    }
    auto manifesto = zip ? backup_zip::lerManifesto(zip.get()) : std::nullopt;
    // A previous backup that cannot be read costs only a full copy, hence a log line and not an
    // error.
    if (!manifesto) {
        logger.info("backup: o backup anterior " + arquivo->string() + " não pôde ser lido; cópia completa");
        return std::nullopt;
    }
    Anterior anterior{std::move(mapa), std::move(zip), std::move(*manifesto), {}};
    // Indexed only after the manifest has reached its place in `anterior`, because the index
    // stores the addresses of its entries.
    for (const auto& entrada : anterior.manifesto.arquivos) {
        anterior.porCaminho.emplace(entrada.caminho, &entrada);
    }
    return anterior;
}

bool mesmoConteudo(const Anterior& anterior, const EntradaManifesto& banco,
                   const std::vector<ArquivoLocal>& arquivos) {
    // The extra one is the database: three note files need four manifest entries. Comparing the
    // counts also reveals a note file that has since been removed.
    if (anterior.manifesto.arquivos.size() != arquivos.size() + 1) {
        return false;
    }
    const auto it = anterior.porCaminho.find(banco.caminho);
    // The database is compared by hash because its snapshot is a new file at every backup.
    if (it == anterior.porCaminho.end() || it->second->sha256 != banco.sha256) {
        return false;
    }
    // Note files are compared by size and modification time, without reading their contents.
    return std::all_of(arquivos.begin(), arquivos.end(), [&](const ArquivoLocal& local) {
        const auto achado = anterior.porCaminho.find(local.caminho);
        return achado != anterior.porCaminho.end() && achado->second->tamanho == local.tamanho &&
               achado->second->modificadoEm == local.modificadoEm;
    });
}

// The first column of the first row of `pragma` on the database file `arquivo`, opened
// read-only; none when the file cannot be read as a database.
std::optional<std::string> pragmaDoArquivo(const fs::path& arquivo, const char* pragma) {
    sqlite3* bruto = nullptr;
    const int rc = sqlite3_open_v2(arquivo.c_str(), &bruto, SQLITE_OPEN_READONLY, nullptr);
    // Wrapped before `rc` is tested because SQLite usually returns a handle even when opening
    // fails, and it has to be closed.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(bruto, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        return std::nullopt;
    }
    sqlite3_stmt* bruta = nullptr;
    if (sqlite3_prepare_v2(db.get(), pragma, -1, &bruta, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    // Declared after `db`, so the statement is finalized before the connection closes.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(bruta, &sqlite3_finalize);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    const auto* texto = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    return texto != nullptr ? std::optional<std::string>(texto) : std::nullopt;
}

bool bancoIntegro(const fs::path& arquivo) {
    // SQLite answers a single row "ok" for a sound database and descriptions of the problems
    // otherwise, so the first row is enough. A file that cannot be read yields no value and counts
    // as damaged.
    return pragmaDoArquivo(arquivo, "PRAGMA integrity_check") == "ok";
}

int versaoDoBanco(const fs::path& arquivo) {
    const auto texto = pragmaDoArquivo(arquivo, "PRAGMA user_version");
    // Also 0 when the file cannot be read, the same value SQLite gives a database whose version
    // was never set.
    return texto ? std::stoi(*texto) : 0;
}

void adicionarEntrada(zip_t* zip, const std::string& nome, zip_source_t* fonteSolta, bool comprimir) {
    // Owns the source until the archive accepts it, so an error before that frees it. Callers pass
    // the result of zip_source_* directly; null means that call failed and left its reason in
    // `zip`.
    FontePtr fonte(fonteSolta);
    if (!fonte) {
        throw std::runtime_error(zip_strerror(zip));
    }
    const zip_int64_t indice = zip_file_add(zip, nome.c_str(), fonte.get(), ZIP_FL_ENC_UTF_8);
    if (indice < 0) {
        throw std::runtime_error(zip_strerror(zip));
    }
    fonte.release();  // the archive owns it now
    const auto i = static_cast<zip_uint64_t>(indice);
    // With `comprimir` false the method is left alone, as data copied already compressed requires.
    // The Unix mode goes in the upper 16 bits of the attributes: a regular file that only its
    // owner can read and write.
    if ((comprimir && zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 6) != 0) ||
        zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600u) << 16) != 0) {
        throw std::runtime_error(zip_strerror(zip));
    }
}

// Carries the callback through libzip's void pointer; it must live until zip_close() returns.
struct EstadoProgresso {
    const ProgressoBackup* progresso;
};

void progressoZip(zip_t*, double fracao, void* estado) {
    const auto* dados = static_cast<EstadoProgresso*>(estado);
    // Maps libzip's 0 to 1 onto 0.1 to 0.95 of the whole: halfway through the writing is reported
    // as 0.525.
    informar(*dados->progresso, 0.1 + 0.85 * fracao, "Gravando o backup");
}

int erroDoSistema(zip_t* zip) {
    zip_error_t* erro = zip_get_error(zip);
    return zip_error_system_type(erro) == ZIP_ET_SYS ? zip_error_code_system(erro) : 0;
}

void removerAntigos(const fs::path& pasta, int manterUltimos, std::chrono::local_days hoje,
                    std::vector<std::string>& removidos, AppLogger& logger) {
    // Names are gathered before any removal, so the folder is not changed while it is being read.
    std::vector<std::string> nomes;
    std::error_code erro;
    for (const auto& item : fs::directory_iterator(pasta, erro)) {
        nomes.push_back(item.path().filename().string());
    }
    for (const auto& nome : retencao_backup::aRemover(nomes, hoje, manterUltimos)) {
        if (fs::remove(pasta / nome, erro)) {
            removidos.push_back(nome);
        } else if (erro) {
            // By now the new backup is in place, so an old one that will not go is logged and does
            // not fail the operation. One already gone sets no error and is passed over.
            logger.info("backup: não foi possível remover o backup antigo " + nome + ": " + erro.message());
        }
    }
}

}  // namespace

BackupService::BackupService(std::shared_ptr<AppDatabase> db, fs::path pastaDocumentos,
                             std::shared_ptr<const Relogio> relogio, std::shared_ptr<AppLogger> logger)
    : _db(std::move(db)),
      _pastaDocumentos(std::move(pastaDocumentos)),
      _relogio(std::move(relogio)),
      _logger(std::move(logger)) {}

// Ranks backups by the time in their names, not by file times, which copying can change. Names
// without a recognisable time are ignored, and a folder that cannot be opened gives none.
std::optional<fs::path> BackupService::maisRecente(const fs::path& pasta) {
    std::optional<std::pair<std::chrono::local_seconds, fs::path>> melhor;
    std::error_code erro;
    for (const auto& item : fs::directory_iterator(pasta, erro)) {
        const auto instante = retencao_backup::instanteDoNome(item.path().filename().string());
        if (instante && (!melhor || *instante > melhor->first)) {
            melhor.emplace(*instante, item.path());
        }
    }
    if (!melhor) {
        return std::nullopt;
    }
    return melhor->second;
}

// Old backups are removed only at the end, after the new one has its name, so a failure before
// that leaves them untouched.
ResultadoBackup BackupService::criar(const fs::path& pastaBackups, int manterUltimos, bool somenteSeAlterado,
                                     const ProgressoBackup& progresso) const {
    informar(progresso, 0, "Preparando o backup");
    try {
        fs::create_directories(pastaBackups);
    } catch (const fs::filesystem_error& erro) {
        falhaAoGravar(pastaBackups, erro.code().value(), erro.code().message());
    }
    arquivos_privados::removerTemporariosAbandonados(pastaBackups);

    // The database first: the files it names are all on disk before their row is written.
    Temporario banco(
        arquivo_atomico::criarTemporarioAoLado(configuracoes::pastaTemporaria() / "quenora-backup.sqlite"));
    try {
        _db->copiarPara(banco.caminho());
    } catch (const DatabaseException& erro) {
        // Writing the snapshot can only fail for want of room in the temporary folder.
        const int codigo = erro.codigoSqlite();
        if (codigo == SQLITE_FULL || codigo == SQLITE_IOERR_WRITE || codigo == SQLITE_IOERR_TRUNCATE) {
            recusar(kMensagemSemEspaco, {{"pasta", banco.caminho().parent_path().string()}});
        }
        throw;
    }
    // The modification time is 0 because the snapshot's own time would differ at every backup; the
    // hash decides whether the database changed.
    const EntradaManifesto entradaBanco{.caminho = AppDatabase::kNomeArquivo,
                                        .tamanho = fs::file_size(banco.caminho()),
                                        .modificadoEm = 0,
                                        .sha256 = Sha256::deArquivo(banco.caminho())};
    const auto arquivos = arquivosDasNotas(_pastaDocumentos);
    informar(progresso, 0.05, "Comparando com o backup anterior");

    // Declared before the new archive: its entries are read while the new one is written.
    auto anterior = abrirAnterior(pastaBackups, *_logger);
    // Returns before any archive is started; the snapshot goes with `banco`, and old backups are
    // not pruned on this path.
    if (somenteSeAlterado && anterior && mesmoConteudo(*anterior, entradaBanco, arquivos)) {
        informar(progresso, 1, "Nada mudou desde o último backup");
        return {.criado = false, .arquivo = *maisRecente(pastaBackups)};
    }

    // Read once, so the file name, the manifest and the retention day agree even if midnight
    // passes during the work. The name uses local time, the manifest UTC.
    const auto agora = _relogio->agora();
    const fs::path destino = pastaBackups / retencao_backup::nomeDoBackup(_relogio->paraLocal(agora));
    std::optional<Temporario> temporario;
    try {
        // Created beside the destination, hence on the same file system as the final name.
        temporario.emplace(arquivo_atomico::criarTemporarioAoLado(destino));
    } catch (const fs::filesystem_error& erro) {
        falhaAoGravar(pastaBackups, erro.code().value(), erro.code().message());
    }

    ManifestoBackup manifesto{.versaoEsquema = versaoDoBanco(banco.caminho()),
                              .criadoEm = instanteUtc(agora)};
    manifesto.arquivos.push_back(entradaBanco);
    ResultadoBackup resultado{.criado = true, .arquivos = arquivos.size() + 1};
    int erroAbrir = 0;
    ZipPtr zip(zip_open(temporario->caminho().c_str(), ZIP_TRUNCATE, &erroAbrir));
    if (!zip) {
        falhaAoGravar(pastaBackups, errno, "não foi possível criar o arquivo");
    }
    // Adding an entry only registers its source: libzip reads the data in zip_close(). The
    // snapshot, the note files, the previous archive and `json` must therefore all last until
    // then.
    adicionarEntrada(zip.get(), entradaBanco.caminho,
                     zip_source_file(zip.get(), banco.caminho().c_str(), 0, -1), true);
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        const auto& local = arquivos[i];
        const EntradaManifesto* antiga = nullptr;
        if (anterior) {
            const auto it = anterior->porCaminho.find(local.caminho);
            if (it != anterior->porCaminho.end() && it->second->tamanho == local.tamanho &&
                it->second->modificadoEm == local.modificadoEm) {
                antiga = it->second;
            }
        }
        // An entry that the old manifest lists but its archive lacks gives -1, and the file is
        // then read from disk like a new one.
        const zip_int64_t indiceAntigo =
            antiga ? zip_name_locate(anterior->zip.get(), local.caminho.c_str(), 0) : -1;
        if (indiceAntigo >= 0) {
            // Copied compressed as it is: no reading of the note's file, no deflate.
            adicionarEntrada(
                zip.get(), local.caminho,
                zip_source_zip(zip.get(), anterior->zip.get(), static_cast<zip_uint64_t>(indiceAntigo),
                               ZIP_FL_COMPRESSED, 0, -1),
                false);
            // The old entry is carried over with its SHA-256, so an unchanged file is not hashed
            // again.
            manifesto.arquivos.push_back(*antiga);
            ++resultado.reaproveitados;
        } else {
            manifesto.arquivos.push_back(
                {local.caminho, local.tamanho, local.modificadoEm, Sha256::deArquivo(local.origem)});
            adicionarEntrada(zip.get(), local.caminho,
                             zip_source_file(zip.get(), local.origem.c_str(), 0, -1), true);
        }
        // Reports once every 256 files and covers 0.05 to 0.1 of the whole: file 512 of 1,024
        // gives 0.075.
        if (i % 256 == 0) {
            informar(progresso, 0.05 + 0.05 * static_cast<double>(i) / static_cast<double>(arquivos.size()),
                     "Comparando com o backup anterior");
        }
    }
    // Built after the loop, when every entry is known. The source below refers to this string
    // without copying it, so it has to outlive zip_close().
    const std::string json = manifesto.paraJson();
    adicionarEntrada(zip.get(), ManifestoBackup::kNomeEntrada,
                     zip_source_buffer(zip.get(), json.data(), json.size(), 0), true);

    EstadoProgresso estado{&progresso};
    if (progresso) {
        zip_register_progress_callback_with_state(zip.get(), 0.01, progressoZip, nullptr, &estado);
    }
    // The archive is actually written here, so this is where a full disk shows up. After a failure
    // `zip` remains open, which lets its error be read before ZipPtr disposes of it.
    if (zip_close(zip.get()) != 0) {
        const int sistema = erroDoSistema(zip.get());
        falhaAoGravar(pastaBackups, sistema, zip_strerror(zip.get()));
    }
    zip.release();  // closed: nothing left to discard

    try {
        resultado.arquivo = arquivo_atomico::colocarSemSubstituir(temporario->caminho(), destino);
    } catch (const fs::filesystem_error& erro) {
        falhaAoGravar(pastaBackups, erro.code().value(), erro.code().message());
    }
    temporario->entregue();
    removerAntigos(pastaBackups, manterUltimos,
                   std::chrono::floor<std::chrono::days>(_relogio->paraLocal(agora)), resultado.removidos,
                   *_logger);
    informar(progresso, 1, "Backup concluído");
    return resultado;
}

namespace {

// Writes one entry, checked, to the new file `destino` (owner-only, synced).
void extrairConferindo(const backup_zip::LeitorBackup& leitor, const EntradaManifesto& entrada,
                       const fs::path& destino) {
    arquivos_privados::criarPastas(destino.parent_path());
    // O_EXCL refuses a file that already exists, so a caller holding a reserved name has to remove
    // it first.
    DescritorArquivo fd(::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        throw fs::filesystem_error("open", destino, std::error_code(errno, std::generic_category()));
    }
    // If reading or writing throws, the partial file stays at `destino`; both callers place it
    // under a Temporario, which removes it.
    leitor.lerConferindo(entrada, [&](std::string_view dados) {
        while (!dados.empty()) {
            const ssize_t n = ::write(fd.get(), dados.data(), dados.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw fs::filesystem_error("write", destino, std::error_code(errno, std::generic_category()));
            }
            // write() may accept less than it was given: 40,000 of 65,536 bytes leave 25,536 for
            // the next turn.
            dados.remove_prefix(static_cast<std::size_t>(n));
        }
    });
    // Delayed write errors surface here, while the failure can still stop the operation.
    if (::fsync(fd.get()) != 0) {
        throw fs::filesystem_error("fsync", destino, std::error_code(errno, std::generic_category()));
    }
    fd.fechar(destino);
}

}  // namespace

// Reads every entry in the manifest, but writes only the database to disk, because SQLite needs a
// file to examine it. The note files are checked as they are read.
ResultadoVerificacao BackupService::verificar(const fs::path& backup, const ProgressoBackup& progresso) {
    informar(progresso, 0, "Abrindo o backup");
    const backup_zip::LeitorBackup leitor(backup);
    const auto& manifesto = leitor.manifesto();
    ResultadoVerificacao resultado{.arquivo = backup,
                                   .versaoEsquema = manifesto.versaoEsquema,
                                   .criadoEm = manifesto.criadoEm,
                                   .arquivos = manifesto.arquivos.size()};
    Temporario banco(arquivo_atomico::criarTemporarioAoLado(configuracoes::pastaTemporaria() /
                                                            "quenora-verificacao.sqlite"));
    for (std::size_t i = 0; i < manifesto.arquivos.size(); ++i) {
        const auto& entrada = manifesto.arquivos[i];
        if (entrada.caminho == AppDatabase::kNomeArquivo) {
            // Frees the reserved name, since extrairConferindo() insists on creating the file
            // itself.
            fs::remove(banco.caminho());
            extrairConferindo(leitor, entrada, banco.caminho());
            // Matching the manifest shows only that the file is what was saved; this examines the
            // structure of the database as well.
            if (!bancoIntegro(banco.caminho())) {
                recusar(kMensagemBancoDanificado, {{"arquivo", backup.string()}});
            }
        } else {
            leitor.lerConferindo(entrada);
        }
        resultado.bytes += entrada.tamanho;
        informar(progresso, static_cast<double>(i + 1) / static_cast<double>(manifesto.arquivos.size()),
                 "Conferindo os arquivos");
    }
    // A backup whose listed files all pass is still refused when the database is not among them.
    if (!std::any_of(manifesto.arquivos.begin(), manifesto.arquivos.end(),
                     [](const auto& e) { return e.caminho == AppDatabase::kNomeArquivo; })) {
        recusar(kMensagemDanificado, {{"arquivo", backup.string()}});
    }
    return resultado;
}

ResultadoRestauracao BackupService::restaurar(const fs::path& backup, const fs::path& novaPasta,
                                              const ProgressoBackup& progresso) {
    informar(progresso, 0, "Abrindo o backup");
    std::error_code erro;
    const bool existe = fs::exists(novaPasta, erro);
    // The destination may be missing or an empty folder; anything else is refused before the
    // backup is even opened.
    if (existe && (!fs::is_directory(novaPasta, erro) || !fs::is_empty(novaPasta, erro))) {
        recusar(kMensagemDestinoOcupado, {{"pasta", novaPasta.string()}});
    }
    const backup_zip::LeitorBackup leitor(backup);
    const auto& manifesto = leitor.manifesto();
    // Older schemas are accepted and upgraded below; a newer one is refused before anything is
    // written. If the current version were 5, a backup at 4 would go on and one at 6 would stop.
    if (manifesto.versaoEsquema > Migracao::kVersaoAtual) {
        recusar(kMensagemVersaoMaisNova, {{"backup", std::to_string(manifesto.versaoEsquema)},
                                          {"atual", std::to_string(Migracao::kVersaoAtual)}});
    }
    // Made absolute first because a bare name such as "restaurado" has no parent path of its own.
    const fs::path pai = fs::absolute(novaPasta).parent_path();
    arquivos_privados::criarPastas(pai);
    // Everything goes to a hidden folder beside the destination, which takes its name only once
    // every file is checked and the database opens.
    Temporario parcial(
        arquivo_atomico::criarTemporarioAoLado(pai / (novaPasta.filename().string() + ".restaurando")));
    // Only the reserved name is wanted: a folder takes its place.
    fs::remove(parcial.caminho());
    arquivos_privados::criarPastas(parcial.caminho());

    ResultadoRestauracao resultado{.pasta = novaPasta,
                                   .versaoEsquemaBackup = manifesto.versaoEsquema,
                                   .versaoEsquemaAtual = Migracao::kVersaoAtual,
                                   .arquivos = manifesto.arquivos.size()};
    bool temBanco = false;
    for (std::size_t i = 0; i < manifesto.arquivos.size(); ++i) {
        const auto& entrada = manifesto.arquivos[i];
        temBanco = temBanco || entrada.caminho == AppDatabase::kNomeArquivo;
        extrairConferindo(leitor, entrada, parcial.caminho() / entrada.caminho);
        informar(progresso, 0.9 * static_cast<double>(i + 1) / static_cast<double>(manifesto.arquivos.size()),
                 "Restaurando os arquivos");
    }
    const fs::path arquivoBanco = parcial.caminho() / AppDatabase::kNomeArquivo;
    if (!temBanco || !bancoIntegro(arquivoBanco)) {
        recusar(kMensagemBancoDanificado, {{"arquivo", backup.string()}});
    }
    informar(progresso, 0.95, "Atualizando o banco de dados");
    {
        // The inner block closes the database before its folder is renamed.
        AppDatabase db(arquivoBanco);
        db.abrir();  // brings an older schema to the current one
        // COUNT(*) gives a row even for an empty table, so the result can be dereferenced
        // directly.
        resultado.empresas = db.selectUm("SELECT COUNT(*) FROM empresas")->ler<std::int64_t>(0);
        resultado.notas = db.selectUm("SELECT COUNT(*) FROM notas")->ler<std::int64_t>(0);
    }
    if (existe) {
        // Fails if something was put there since the check, which stops the restore instead of
        // deleting it.
        fs::remove(novaPasta);  // empty, checked above
    }
    // Both names share a parent folder, so one rename makes the complete restore appear at once.
    fs::rename(parcial.caminho(), novaPasta);
    parcial.entregue();
    // Comes after the rename because the new name is recorded in the parent folder.
    arquivo_atomico::sincronizarPasta(pai);
    informar(progresso, 1, "Restauração concluída");
    return resultado;
}

}  // namespace quenora
