#include "services/arquivos/fonte_zip_nota_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quenora::exportacao_zip {

namespace fs = std::filesystem;

void Andamento::avancar(std::int64_t concluidas) {
    // libzip may reopen a source: the progress never goes back.
    if (_observador != nullptr && concluidas > _informado) {
        _informado = concluidas;
        _observador->progresso(concluidas, _total);
    }
}

FonteXmlNota::FonteXmlNota(fs::path arquivo, std::int64_t posicao, Andamento& andamento)
    : _arquivo(std::move(arquivo)), _posicao(posicao), _andamento(andamento) {
    zip_error_init(&_erro);
    struct stat info {};
    if (::stat(_arquivo.c_str(), &info) != 0) {
        const int codigo = errno;
        zip_error_fini(&_erro);
        throw fs::filesystem_error("stat", _arquivo, std::error_code(codigo, std::generic_category()));
    }
    _tamanho = static_cast<zip_uint64_t>(info.st_size);
    _modificadoEm = info.st_mtime;
}

FonteXmlNota::~FonteXmlNota() {
    fechar();
    zip_error_fini(&_erro);
}

zip_source_t* FonteXmlNota::criarFonte(zip_error_t* erro) {
    return zip_source_function_create(&FonteXmlNota::despachar, this, erro);
}

zip_int64_t FonteXmlNota::despachar(void* estado, void* dados, zip_uint64_t tamanho,
                                    zip_source_cmd_t comando) {
    return static_cast<FonteXmlNota*>(estado)->tratar(dados, tamanho, comando);
}

zip_int64_t FonteXmlNota::tratar(void* dados, zip_uint64_t tamanho, zip_source_cmd_t comando) {
    switch (comando) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT: {
            auto* estatistica = ZIP_SOURCE_GET_ARGS(zip_stat_t, dados, tamanho, &_erro);
            if (estatistica == nullptr) {
                return -1;
            }
            zip_stat_init(estatistica);
            estatistica->size = _tamanho;
            estatistica->mtime = _modificadoEm;
            estatistica->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
            return abrir();
        case ZIP_SOURCE_READ:
            return ler(dados, tamanho);
        case ZIP_SOURCE_CLOSE:
            fechar();
            _andamento.notaConcluida(_posicao);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&_erro, dados, tamanho);
        case ZIP_SOURCE_FREE:
            return 0;  // the object belongs to the export, not to the source
        default:
            zip_error_set(&_erro, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

zip_int64_t FonteXmlNota::abrir() {
    if (_andamento.cancelado()) {
        zip_error_set(&_erro, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    fechar();
    _fd = ::open(_arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
        zip_error_set(&_erro, ZIP_ER_OPEN, errno);
        return -1;
    }
    return 0;
}

zip_int64_t FonteXmlNota::ler(void* dados, zip_uint64_t tamanho) {
    if (_andamento.cancelado()) {
        zip_error_set(&_erro, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    for (;;) {
        const ssize_t lidos = ::read(_fd, dados, tamanho);
        if (lidos >= 0) {
            return static_cast<zip_int64_t>(lidos);
        }
        if (errno != EINTR) {
            zip_error_set(&_erro, ZIP_ER_READ, errno);
            return -1;
        }
    }
}

void FonteXmlNota::fechar() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

}  // namespace quenora::exportacao_zip
