#pragma once

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quenora {

// Owns a POSIX file descriptor (negative: none), closed when it goes out of scope.
class DescritorArquivo {
  public:
    explicit DescritorArquivo(int fd) : _fd(fd) {}
    ~DescritorArquivo() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    DescritorArquivo(const DescritorArquivo&) = delete;
    DescritorArquivo& operator=(const DescritorArquivo&) = delete;

    int get() const { return _fd; }

    // Closes it now, for writers that must know the close succeeded (a late write error shows
    // only there). Throws std::filesystem::filesystem_error naming `arquivo`.
    void fechar(const std::filesystem::path& arquivo) {
        const int fd = _fd;
        _fd = -1;
        if (::close(fd) != 0) {
            throw std::filesystem::filesystem_error("close", arquivo,
                                                    std::error_code(errno, std::generic_category()));
        }
    }

  private:
    int _fd;
};

}  // namespace quenora
