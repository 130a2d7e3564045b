#!/usr/bin/env python3
"""Writes the desktop's icons (quenora-N.png in the hicolor sizes) from the same drawing as the
Windows icon, so both platforms show one mark."""
import importlib.util
import os

AQUI = os.path.dirname(os.path.abspath(__file__))
TAMANHOS = (16, 24, 32, 48, 64, 128, 256)

origem_modulo = importlib.util.spec_from_file_location(
    "gerar_icone", os.path.join(AQUI, "..", "..", "runner", "windows", "resources", "gerar_icone.py"))
desenho = importlib.util.module_from_spec(origem_modulo)
origem_modulo.loader.exec_module(desenho)

if __name__ == "__main__":
    for n in TAMANHOS:
        with open(os.path.join(AQUI, f"quenora-{n}.png"), "wb") as arquivo:
            arquivo.write(desenho.png(n))
