#include "dev_certificates.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace devtls {
namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T *p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, Deleter<GENERAL_NAME_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>>;
using Ia5StringPtr = std::unique_ptr<ASN1_IA5STRING, Deleter<ASN1_IA5STRING_free>>;

// A failure inside this file; makeDevCertificates turns it into the result's
// reason, so nothing leaves as an exception.
struct Failure {
    QString reason;
};

// The oldest entry of OpenSSL's error queue says what actually went wrong;
// the rest are the callers that passed it up.
[[noreturn]] void fail(const QString &what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        throw Failure{what};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    throw Failure{what + QStringLiteral(" (") + QString::fromLatin1(text) + QLatin1Char(')')};
}

PKeyPtr newKey()
{
    PKeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail(QStringLiteral("cannot generate a P-256 key"));
    return key;
}

// Random rather than counted: two authorities made by the same process (or by
// two runs of it) must never hand out the same issuer and serial pair.
void setRandomSerial(X509 *cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        fail(QStringLiteral("cannot draw a serial number"));
    bytes[0] &= 0x7f; // keep the serial positive
    BignumPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)))
        fail(QStringLiteral("cannot set the serial number"));
}

void addNameEntry(X509_NAME *name, const char *field, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(utf8.constData()),
                                   int(utf8.size()), -1, 0) != 1)
        fail(QStringLiteral("cannot put %1=%2 into a subject name").arg(QLatin1String(field), value));
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        fail(QStringLiteral("cannot add the extension %1=%2")
                 .arg(QLatin1String(OBJ_nid2sn(nid)), QLatin1String(value)));
}

void pushName(GENERAL_NAMES *names, int type, void *value)
{
    GeneralNamePtr name(GENERAL_NAME_new());
    if (!name)
        fail(QStringLiteral("out of memory"));
    GENERAL_NAME_set0_value(name.get(), type, value);
    if (sk_GENERAL_NAME_push(names, name.get()) == 0)
        fail(QStringLiteral("out of memory"));
    name.release();
}

// Built as ASN.1 rather than as an "IP:...,DNS:..." line for
// X509V3_EXT_conf_nid, so a name with a comma in it cannot smuggle in another
// entry, and each bad name is reported as itself.
GeneralNamesPtr alternativeNames(const DevCertificateRequest &request)
{
    if (request.ipAddresses.isEmpty() && request.dnsNames.isEmpty())
        throw Failure{QStringLiteral("no IP address or DNS name for the server certificate")};
    GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
    if (!names)
        fail(QStringLiteral("out of memory"));
    for (const QString &address : request.ipAddresses) {
        OctetStringPtr ip(a2i_IPADDRESS(address.toLatin1().constData()));
        if (!ip || address.isEmpty() || address.contains(QChar(0))) {
            ERR_clear_error();
            throw Failure{QStringLiteral("not an IP address: ") + address};
        }
        pushName(names.get(), GEN_IPADD, ip.get());
        ip.release();
    }
    for (const QString &dnsName : request.dnsNames) {
        bool ascii = !dnsName.isEmpty();
        for (const QChar c : dnsName)
            ascii = ascii && c.unicode() > 0x20 && c.unicode() < 0x7f && c != QLatin1Char(',');
        if (!ascii)
            throw Failure{QStringLiteral("not a DNS name: ") + dnsName};
        const QByteArray text = dnsName.toLatin1();
        Ia5StringPtr dns(ASN1_IA5STRING_new());
        if (!dns || ASN1_STRING_set(dns.get(), text.constData(), int(text.size())) != 1)
            fail(QStringLiteral("out of memory"));
        pushName(names.get(), GEN_DNS, dns.get());
        dns.release();
    }
    return names;
}

void addAlternativeNames(X509 *cert, const DevCertificateRequest &request)
{
    const GeneralNamesPtr names = alternativeNames(request);
    if (X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) != 1)
        fail(QStringLiteral("cannot add the alternative names"));
}

// The CA may vouch for the request's own names and nothing else, so that a
// copy of it trusted by mistake cannot be used for any real site. Each kind
// of name listed is constrained; an IP address is one exact address.
void addNameConstraints(X509 *cert, const DevCertificateRequest &request)
{
    using ConstraintsPtr = std::unique_ptr<NAME_CONSTRAINTS, Deleter<NAME_CONSTRAINTS_free>>;
    using SubtreePtr = std::unique_ptr<GENERAL_SUBTREE, Deleter<GENERAL_SUBTREE_free>>;
    ConstraintsPtr constraints(NAME_CONSTRAINTS_new());
    if (!constraints || !(constraints->permittedSubtrees = sk_GENERAL_SUBTREE_new_null()))
        fail(QStringLiteral("out of memory"));
    GeneralNamesPtr names = alternativeNames(request);
    while (sk_GENERAL_NAME_num(names.get()) > 0) {
        GeneralNamePtr name(sk_GENERAL_NAME_shift(names.get()));
        if (name->type == GEN_IPADD) {
            ASN1_OCTET_STRING *ip = name->d.iPAddress;
            QByteArray withMask(reinterpret_cast<const char *>(ASN1_STRING_get0_data(ip)),
                                ASN1_STRING_length(ip));
            withMask += QByteArray(withMask.size(), '\xff');
            if (ASN1_OCTET_STRING_set(ip, reinterpret_cast<const unsigned char *>(withMask.constData()),
                                      int(withMask.size())) != 1)
                fail(QStringLiteral("out of memory"));
        }
        SubtreePtr subtree(GENERAL_SUBTREE_new());
        if (!subtree)
            fail(QStringLiteral("out of memory"));
        GENERAL_NAME_free(subtree->base);
        subtree->base = name.release();
        if (sk_GENERAL_SUBTREE_push(constraints->permittedSubtrees, subtree.get()) == 0)
            fail(QStringLiteral("out of memory"));
        subtree.release();
    }
    if (X509_add1_ext_i2d(cert, NID_name_constraints, constraints.get(), 1, X509V3_ADD_DEFAULT) != 1)
        fail(QStringLiteral("cannot add the name constraints"));
}

// A CA when issuer is null (self-signed with subjectKey), otherwise a server
// certificate that issuer signs with issuerKey.
X509Ptr makeCertificate(EVP_PKEY *subjectKey, const QString &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                        const DevCertificateRequest &request)
{
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        fail(QStringLiteral("cannot start a certificate"));
    setRandomSerial(cert.get());

    // An hour back, so a client whose clock runs a little behind ours does
    // not see a certificate from the future.
    using namespace std::chrono;
    const auto validDays = duration_cast<days>(request.validity);
    const auto validSeconds = request.validity - validDays;
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), int(validDays.count()), long(validSeconds.count()),
                          nullptr) ||
        X509_set_pubkey(cert.get(), subjectKey) != 1)
        fail(QStringLiteral("cannot set the validity or the public key"));

    X509_NAME *name = X509_get_subject_name(cert.get());
    addNameEntry(name, "O", request.organization);
    addNameEntry(name, "CN", commonName);
    X509 *signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1)
        fail(QStringLiteral("cannot set the issuer name"));

    // The subject key identifier comes first: the authority key identifier
    // of a self-signed CA is read from it.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (!issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addNameConstraints(cert.get(), request);
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyAgreement");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addAlternativeNames(cert.get(), request);
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        fail(QStringLiteral("cannot sign the certificate for ") + commonName);
    return cert;
}

QByteArray memoryBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

QByteArray certificatePem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        fail(QStringLiteral("cannot write a certificate as PEM"));
    return memoryBytes(bio.get());
}

QByteArray keyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail(QStringLiteral("cannot write a private key as PEM"));
    return memoryBytes(bio.get());
}

} // namespace

DevCertificatesResult makeDevCertificates(const DevCertificateRequest &request)
{
    DevCertificatesResult result;
    if (request.validity <= std::chrono::seconds::zero()) {
        result.error = QStringLiteral("the validity must be positive");
        return result;
    }
    // Errors left behind by someone else would otherwise be reported as ours.
    ERR_clear_error();
    try {
        const PKeyPtr caKey = newKey();
        const PKeyPtr serverKey = newKey();
        const X509Ptr ca = makeCertificate(caKey.get(), request.authorityName, nullptr, caKey.get(), request);
        const X509Ptr server =
            makeCertificate(serverKey.get(), request.serverName, ca.get(), caKey.get(), request);
        result.certificates = DevCertificates{certificatePem(ca.get()), keyPem(caKey.get()),
                                              certificatePem(server.get()), keyPem(serverKey.get())};
    } catch (const Failure &failure) {
        result.error = failure.reason;
    }
    return result;
}

} // namespace devtls
