#!/usr/bin/python3
"""A real SMTP server for the e-mail tests (aiosmtpd): STARTTLS (or implicit TLS) with the test
PKI's server certificate, AUTH PLAIN/LOGIN required after TLS, every accepted message written to
the capture folder as <n>.eml. Faults are read from <folder>/falhas.json (a list of names), one
taken per use:
  recusarLogin         the next AUTH is refused (535)
  recusarRemetente     the next MAIL FROM is refused (550)
  recusarDestinatario  the next RCPT TO is refused (550)
  soltarNoData         the connection is dropped in the middle of the message (nothing kept)
  aceitarESoltar       the message is kept, then the connection is dropped before the answer
  lento                the server waits 'atraso' seconds (falhas.json may say {"lento": n}) before
                       answering EHLO
Writes {"porta": n} to --arquivo-porta once listening; runs until killed."""
import argparse
import asyncio
import itertools
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

args = None
contador = itertools.count(1)


def tomar_falha(nome):
    caminho = os.path.join(args.pasta, "falhas.json")
    try:
        with open(caminho) as f:
            falhas = json.load(f)
    except (FileNotFoundError, json.JSONDecodeError):
        return None
    for i, falha in enumerate(falhas):
        chave = falha if isinstance(falha, str) else next(iter(falha))
        if chave == nome:
            del falhas[i]
            temporario = caminho + ".tmp"
            with open(temporario, "w") as f:
                json.dump(falhas, f)
            os.replace(temporario, caminho)
            return falha
    return None


def guardar(conteudo):
    while True:
        destino = os.path.join(args.pasta, "%04d.eml" % next(contador))
        if not os.path.exists(destino):
            break
    temporario = destino + ".tmp"
    with open(temporario, "wb") as f:
        f.write(conteudo)
    os.replace(temporario, destino)


class Manipulador:
    async def handle_MAIL(self, server, session, envelope, address, options):
        if tomar_falha("recusarRemetente"):
            return "550 5.7.1 Remetente recusado"
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if tomar_falha("recusarDestinatario"):
            return "550 5.1.1 Destinatario desconhecido"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        guardar(envelope.original_content)
        if tomar_falha("aceitarESoltar"):
            server.transport.abort()
        return "250 OK: guardada"


def autenticar(server, session, envelope, mechanism, auth_data):
    if tomar_falha("recusarLogin"):
        return AuthResult(success=False, handled=False)
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.usuario.encode()
          and auth_data.password == args.senha.encode())
    return AuthResult(success=ok, handled=False)


class SmtpTeste(SMTP):
    async def smtp_EHLO(self, hostname):
        falha = tomar_falha("lento")
        if falha:
            await asyncio.sleep(falha["lento"] if isinstance(falha, dict) else 30)
        await super().smtp_EHLO(hostname)

    async def smtp_DATA(self, arg):
        if self.envelope.rcpt_tos and not arg and tomar_falha("soltarNoData"):
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            await self._reader.readuntil(b"\r\n")
            self.transport.abort()
            return
        await super().smtp_DATA(arg)


async def principal():
    contexto = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    contexto.load_cert_chain(args.certificado, args.chave)
    implicito = args.seguranca == "tls"

    def fabrica():
        return SmtpTeste(Manipulador(), hostname="localhost",
                         tls_context=None if implicito else contexto,
                         require_starttls=not implicito, authenticator=autenticar,
                         auth_require_tls=not implicito, auth_required=True)

    servidor = await asyncio.get_running_loop().create_server(
        fabrica, "127.0.0.1", 0, ssl=contexto if implicito else None)
    porta = servidor.sockets[0].getsockname()[1]
    temporario = args.arquivo_porta + ".tmp"
    with open(temporario, "w") as f:
        json.dump({"porta": porta}, f)
    os.replace(temporario, args.arquivo_porta)
    async with servidor:
        await servidor.serve_forever()


if __name__ == "__main__":
    leitor = argparse.ArgumentParser()
    for opcao in ("--pasta", "--arquivo-porta", "--certificado", "--chave", "--usuario", "--senha"):
        leitor.add_argument(opcao, required=True)
    leitor.add_argument("--seguranca", choices=("starttls", "tls"), default="starttls")
    args = leitor.parse_args()
    os.makedirs(args.pasta, exist_ok=True)
    asyncio.run(principal())
