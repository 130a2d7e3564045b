#pragma once

// Private to the backup: owners of libzip handles and the reading side shared by the checks
// and the restore.

#include <zip.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/backup/manifesto_backup.h"

namespace quenora::backup_zip {

struct DescartaZip {
    void operator()(zip_t* zip) const noexcept { zip_discard(zip); }
};
using ZipPtr = std::unique_ptr<zip_t, DescartaZip>;

struct FechaEntrada {
    void operator()(zip_file_t* arquivo) const noexcept { zip_fclose(arquivo); }
};
using EntradaPtr = std::unique_ptr<zip_file_t, FechaEntrada>;

struct LiberaFonte {
    void operator()(zip_source_t* fonte) const noexcept { zip_source_free(fonte); }
};
using FontePtr = std::unique_ptr<zip_source_t, LiberaFonte>;

// A backup opened for reading, its manifest read and checked against the entries.
class LeitorBackup {
  public:
    // Throws BusinessException (the backup's own messages) when the file is not a readable
    // backup.
    explicit LeitorBackup(const std::filesystem::path& arquivo);

    const ManifestoBackup& manifesto() const { return _manifesto; }
    zip_t* zip() const { return _zip.get(); }
    // The entry's index in the archive; none when the manifest lists a file the zip lacks.
    std::optional<zip_uint64_t> indice(const std::string& caminho) const;

    // Reads the entry of `entrada` whole, passing each block to `bloco`, and checks its size
    // and SHA-256 against the manifest. Throws BusinessException on any difference.
    void lerConferindo(const EntradaManifesto& entrada,
                       const std::function<void(std::string_view)>& bloco = {}) const;

  private:
    std::filesystem::path _arquivo;
    ZipPtr _zip;
    ManifestoBackup _manifesto;
    std::unordered_map<std::string, zip_uint64_t> _indices;
};

// The manifest of a backup, without checking anything else; none when it cannot be read.
std::optional<ManifestoBackup> lerManifesto(zip_t* zip);

}  // namespace quenora::backup_zip
