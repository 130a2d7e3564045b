#!/usr/bin/env bash
# Makes a throwaway test PKI into the folder given as the only argument:
#   ac-raiz.pem, ac-intermediaria.pem, cadeia.pem   test CA (root and intermediate)
#   a1-3des.pfx       company certificate + chain, certificates and key under 3DES
#   a1-rc2.pfx        the same under RC2-40 (certificates) + 3DES (key), as older tools write
#   a1-aes.pfx        the same under PBES2/PBKDF2/AES-256-CBC with a SHA-256 MAC
#   a1-sem-mac.pfx    3DES, no MAC
#   a1-expirado.pfx   expired on 2021-01-01
#   a1-expirando.pfx  expires 10 days from now
#   a1-sem-cnpj.pfx   a person's certificate: the CN carries an 11-digit CPF, no CNPJ
#   a1-so-autenticacao-servidor.pfx  the company's CNPJ, extended key usage serverAuth only
#   a1-varios-usos.pfx               the company's CNPJ, serverAuth, clientAuth, emailProtection, codeSigning
#   a1-sem-uso-estendido.pfx         the company's CNPJ, no extended key usage extension at all
#   a1-futuro.pfx     valid only from 30 days from now
#   a1-rsa-1024.pfx   the company's CNPJ on a 1024-bit RSA key
#   a1-autoassinado.pfx  the company's CNPJ, self-signed (no CA)
#   a1-senha-vazia.pfx   a1-3des.pfx's key and certificate under an empty password
#   titular.pem/.key  the company certificate and its RSA key in clear (for checks)
#   servidor.pem/.key server certificate for 127.0.0.1 and localhost
#   senha.txt         the password of every .pfx (no final line feed)
# Every .pfx uses 2048 iterations and a 2048-bit RSA key unless its name says otherwise. Nothing
# here is secret.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "uso: $0 PASTA" >&2
  exit 2
fi
destino=$1
mkdir -p "$destino"
cd "$destino"

senha="senha-teste-a1"
printf '%s' "$senha" >senha.txt
cnpj="11222333000181"

trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT

chave() { openssl genpkey -quiet -algorithm RSA -pkeyopt "rsa_keygen_bits:${2:-2048}" -out "$1"; }

cat >"$trabalho/ca.cnf" <<CNF
[ ca ]
default_ca = ac_teste

[ ac_teste ]
dir              = $trabalho
database         = $trabalho/index.txt
new_certs_dir    = $trabalho/emitidos
serial           = $trabalho/serial
default_md       = sha256
policy           = qualquer
unique_subject   = no
copy_extensions  = copy
email_in_dn      = no

[ qualquer ]
countryName            = optional
organizationName       = optional
organizationalUnitName = optional
commonName             = supplied

[ v3_raiz ]
basicConstraints       = critical, CA:true
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash

[ v3_intermediaria ]
basicConstraints       = critical, CA:true, pathlen:0
keyUsage               = critical, keyCertSign, cRLSign
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_a1 ]
basicConstraints       = critical, CA:false
keyUsage               = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage       = clientAuth, emailProtection
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_a1_so_servidor ]
basicConstraints       = critical, CA:false
keyUsage               = critical, digitalSignature, keyEncipherment
extendedKeyUsage       = serverAuth
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_a1_varios_usos ]
basicConstraints       = critical, CA:false
keyUsage               = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage       = serverAuth, clientAuth, emailProtection, codeSigning
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_a1_sem_uso_estendido ]
basicConstraints       = critical, CA:false
keyUsage               = critical, digitalSignature, nonRepudiation, keyEncipherment
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always

[ v3_servidor ]
basicConstraints       = critical, CA:false
keyUsage               = critical, digitalSignature, keyEncipherment
extendedKeyUsage       = serverAuth
subjectAltName         = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier   = hash
authorityKeyIdentifier = keyid:always
CNF
mkdir -p "$trabalho/emitidos"
: >"$trabalho/index.txt"
echo 1000 >"$trabalho/serial"

# Root CA (self-signed) and intermediate CA.
chave ac-raiz.key
openssl req -new -x509 -key ac-raiz.key -subj "/C=BR/O=Quenora Teste/CN=Quenora AC Raiz de Teste" \
  -days 3650 -sha256 -config "$trabalho/ca.cnf" -extensions v3_raiz -out ac-raiz.pem
chave ac-intermediaria.key
openssl req -new -key ac-intermediaria.key -subj "/C=BR/O=Quenora Teste/CN=Quenora AC Intermediaria de Teste" \
  -out "$trabalho/intermediaria.csr"
openssl x509 -req -in "$trabalho/intermediaria.csr" -CA ac-raiz.pem -CAkey ac-raiz.key -CAcreateserial \
  -days 3650 -sha256 -extfile "$trabalho/ca.cnf" -extensions v3_intermediaria -out ac-intermediaria.pem 2>/dev/null
cat ac-intermediaria.pem ac-raiz.pem >cadeia.pem

# emitir NOME CN INICIO FIM [EXTENSAO [BITS]]: key NOME.key and certificate NOME.pem issued by the
# intermediate CA, valid from INICIO to FIM (YYYYMMDDHHMMSSZ).
emitir() {
  local nome=$1 cn=$2 inicio=$3 fim=$4 extensao=${5:-v3_a1} bits=${6:-2048}
  chave "$trabalho/$nome.key" "$bits"
  openssl req -new -key "$trabalho/$nome.key" -subj "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=$cn" \
    -out "$trabalho/$nome.csr"
  openssl ca -batch -notext -config "$trabalho/ca.cnf" -cert ac-intermediaria.pem -keyfile ac-intermediaria.key \
    -startdate "$inicio" -enddate "$fim" -extensions "$extensao" -in "$trabalho/$nome.csr" \
    -out "$trabalho/$nome.pem" 2>/dev/null
}

# exportar NOME ARQUIVO OPCOES...: PKCS#12 of NOME's key and certificate with the chain.
exportar() {
  local nome=$1 arquivo=$2
  shift 2
  openssl pkcs12 -export -inkey "$trabalho/$nome.key" -in "$trabalho/$nome.pem" -certfile cadeia.pem \
    -name "$nome" -passout "pass:$senha" -iter 2048 -maciter "$@" -out "$arquivo"
}

agora() { date -u -d "$1" +%Y%m%d%H%M%SZ; }

emitir titular "EMPRESA TESTE LTDA:$cnpj" "$(agora '-1 day')" "$(agora '+365 days')"
exportar titular a1-3des.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1
exportar titular a1-rc2.pfx -legacy
exportar titular a1-aes.pfx -certpbe AES-256-CBC -keypbe AES-256-CBC -macalg sha256
exportar titular a1-sem-mac.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -nomac
cp "$trabalho/titular.key" titular.key
cp "$trabalho/titular.pem" titular.pem

emitir expirado "EMPRESA TESTE LTDA:$cnpj" 20200101000000Z 20210101000000Z
exportar expirado a1-expirado.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1

emitir expirando "EMPRESA TESTE LTDA:$cnpj" "$(agora '-355 days')" "$(agora '+10 days')"
exportar expirando a1-expirando.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1

emitir pessoa "JOAO DA SILVA:12345678909" "$(agora '-1 day')" "$(agora '+365 days')"
exportar pessoa a1-sem-cnpj.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1

# Extended key usage: only client authentication matters, and only when usages are listed.
for uso in so_servidor varios_usos sem_uso_estendido; do
  emitir "uso_$uso" "EMPRESA TESTE LTDA:$cnpj" "$(agora '-1 day')" "$(agora '+365 days')" "v3_a1_$uso"
done
exportar uso_so_servidor a1-so-autenticacao-servidor.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1
exportar uso_varios_usos a1-varios-usos.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1
exportar uso_sem_uso_estendido a1-sem-uso-estendido.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1

# Certificates that cannot issue today, whatever their CNPJ says.
emitir futuro "EMPRESA TESTE LTDA:$cnpj" "$(agora '+30 days')" "$(agora '+395 days')"
exportar futuro a1-futuro.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1
emitir rsa_1024 "EMPRESA TESTE LTDA:$cnpj" "$(agora '-1 day')" "$(agora '+365 days')" v3_a1 1024
exportar rsa_1024 a1-rsa-1024.pfx -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1
chave "$trabalho/autoassinado.key"
openssl req -new -x509 -key "$trabalho/autoassinado.key" -days 365 -sha256 \
  -subj "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=EMPRESA TESTE LTDA:$cnpj" \
  -addext "extendedKeyUsage = clientAuth" -out "$trabalho/autoassinado.pem"
openssl pkcs12 -export -inkey "$trabalho/autoassinado.key" -in "$trabalho/autoassinado.pem" -name autoassinado \
  -passout "pass:$senha" -iter 2048 -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 \
  -out a1-autoassinado.pfx
openssl pkcs12 -export -inkey titular.key -in titular.pem -certfile cadeia.pem -name titular -passout pass: \
  -iter 2048 -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out a1-senha-vazia.pfx

# Files named after the fault they carry.
# a1-so-certificado.pfx: the certificate and chain without the private key.
openssl pkcs12 -export -nokeys -in "$trabalho/titular.pem" -certfile cadeia.pem -name titular \
  -passout "pass:$senha" -iter 2048 -certpbe PBE-SHA1-3DES -macalg sha1 -out a1-so-certificado.pfx
# a1-chave-corrompida.pfx: one byte of the private exponent changed; the public part still
# matches the certificate, so only the key check tells.
openssl rsa -in "$trabalho/titular.key" -traditional -outform DER -out "$trabalho/corrompida.der" 2>/dev/null
byte=$(od -An -tu1 -j 300 -N 1 "$trabalho/corrompida.der" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
  dd of="$trabalho/corrompida.der" bs=1 seek=300 conv=notrunc status=none
openssl rsa -inform DER -in "$trabalho/corrompida.der" -out "$trabalho/corrompida.key" 2>/dev/null
openssl pkcs12 -export -inkey "$trabalho/corrompida.key" -in "$trabalho/titular.pem" -certfile cadeia.pem \
  -name titular -passout "pass:$senha" -iter 2048 -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 \
  -out a1-chave-corrompida.pfx
# a1-iteracoes-absurdas.pfx: a1-3des.pfx whose MAC iteration count (the DER's last INTEGER,
# 02 02 08 00 = 2048) is rewritten as 20,000,000 (02 04 01 31 2D 00); the MacData and the outer
# SEQUENCE lengths grow by 2.
tamanho=$(stat -c %s a1-3des.pfx)
macdata=$((tamanho - 51))  # "30 31" + DigestInfo(35) + salt(10) + iterations(4)
externo=$(od -An -tu1 -j 2 -N 2 a1-3des.pfx | awk '{print $1 * 256 + $2 + 2}')
{
  head -c 2 a1-3des.pfx
  printf "\\$(printf '%03o' $((externo / 256)))\\$(printf '%03o' $((externo % 256)))"
  head -c "$macdata" a1-3des.pfx | tail -c +5
  printf '\x30\x33'
  head -c $((tamanho - 4)) a1-3des.pfx | tail -c +$((macdata + 3))
  printf '\x02\x04\x01\x31\x2d\x00'
} >a1-iteracoes-absurdas.pfx

# Server certificate for the local API stand-in, issued by the same intermediate CA.
emitir servidor "localhost" "$(agora '-1 day')" "$(agora '+365 days')" v3_servidor
cp "$trabalho/servidor.key" servidor.key
cat "$trabalho/servidor.pem" ac-intermediaria.pem >servidor.pem

rm -f ac-raiz.srl
chmod 600 ./*.key
