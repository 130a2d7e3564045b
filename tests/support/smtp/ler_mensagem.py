#!/usr/bin/python3
"""Reads a captured message with Python's own e-mail parser (an independent reader) and prints
JSON: the decoded subject, From, To, Reply-To, Message-ID, the text body and each attachment's
name and type; each attachment's bytes are written to the folder given as the second argument."""
import email
import email.policy
import json
import os
import sys

with open(sys.argv[1], "rb") as f:
    mensagem = email.message_from_binary_file(f, policy=email.policy.default)
saida = {k: str(mensagem[k]) if mensagem[k] is not None else None
         for k in ("Subject", "From", "To", "Reply-To", "Message-ID")}
saida["remetenteNome"] = mensagem["From"].addresses[0].display_name
saida["corpo"] = mensagem.get_body(preferencelist=("plain",)).get_content()
saida["anexos"] = []
for parte in mensagem.iter_attachments():
    nome = parte.get_filename()
    with open(os.path.join(sys.argv[2], nome), "wb") as f:
        f.write(parte.get_payload(decode=True))
    saida["anexos"].append({"nome": nome, "tipo": parte.get_content_type()})
print(json.dumps(saida, ensure_ascii=False))
