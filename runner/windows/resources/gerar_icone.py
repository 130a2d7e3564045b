#!/usr/bin/env python3
"""Writes app_icon.ico: seven PNG images (16 to 256 px) of the application's mark, a white
note with three lines on the primary blue, drawn here so the icon needs no image tool."""
import struct
import zlib

AZUL = (0x1B, 0x5E, 0x9C, 255)
BRANCO = (255, 255, 255, 255)
VAZIO = (0, 0, 0, 0)
TAMANHOS = (16, 20, 24, 32, 48, 64, 256)


def pixel(x, y, n):
    u, v = (x + 0.5) / n, (y + 0.5) / n
    # Rounded square background.
    r = 0.18
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return VAZIO
    # The note.
    if 0.28 <= u <= 0.72 and 0.2 <= v <= 0.8:
        for linha in (0.36, 0.5, 0.64):
            if 0.36 <= u <= 0.64 and abs(v - linha) <= 0.035:
                return AZUL
        return BRANCO
    return AZUL


def png(n):
    linhas = b"".join(b"\x00" + b"".join(bytes(pixel(x, y, n)) for x in range(n)) for y in range(n))

    def bloco(tipo, dados):
        return struct.pack(">I", len(dados)) + tipo + dados + struct.pack(">I", zlib.crc32(tipo + dados))

    cabecalho = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", cabecalho) + bloco(b"IDAT", zlib.compress(linhas, 9))
            + bloco(b"IEND", b""))


def ico():
    imagens = [png(n) for n in TAMANHOS]
    saida = struct.pack("<HHH", 0, 1, len(imagens))
    deslocamento = 6 + 16 * len(imagens)
    for n, dados in zip(TAMANHOS, imagens):
        lado = 0 if n >= 256 else n
        saida += struct.pack("<BBBBHHII", lado, lado, 0, 0, 1, 32, len(dados), deslocamento)
        deslocamento += len(dados)
    return saida + b"".join(imagens)


if __name__ == "__main__":
    with open("app_icon.ico", "wb") as arquivo:
        arquivo.write(ico())
