// zt-token-cert --module FILE --token LABEL --pin PIN --id HEX --label TEXT --cert FILE
// Stores a certificate (PEM or DER) on a PKCS#11 token under the given id and label, next to the
// key of the same id, as a token's vendor tools do. The run command uses it to put the demo
// certificate on the software token it makes; softhsm2-util imports the key itself.
#include <libp11.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tries PEM first, then rewinds and tries DER, since the failed PEM read has moved the file
// position. Returns nullptr if the file cannot be opened or neither form parses; the caller frees
// the result.
X509 *readCertificate(const std::string &file)
{
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f)
        return nullptr;
    X509 *cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    if (!cert) {
        std::rewind(f);
        cert = d2i_X509_fp(f, nullptr);
    }
    std::fclose(f);
    return cert;
}

// Reads two hex digits per byte, e.g. "0a1B" gives {0x0A, 0x1B}; empty or odd-length text is
// rejected.
bool parseHex(const std::string &text, std::vector<unsigned char> &bytes)
{
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1)
            return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string module, token, pin, idText, label, certFile;
    // Options are taken as name/value pairs: a trailing name without a value is skipped by the
    // loop bound, and a repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        std::string *target = name == "--module" ? &module
                            : name == "--token"  ? &token
                            : name == "--pin"    ? &pin
                            : name == "--id"     ? &idText
                            : name == "--label"  ? &label
                            : name == "--cert"   ? &certFile
                                                 : nullptr;
        if (!target) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
        *target = argv[i + 1];
    }
    std::vector<unsigned char> id;
    // Every option is required, and the id must be valid hex.
    if (module.empty() || token.empty() || pin.empty() || label.empty() || certFile.empty() || !parseHex(idText, id)) {
        std::fprintf(stderr, "usage: %s --module FILE --token LABEL --pin PIN --id HEX --label TEXT --cert FILE\n", argv[0]);
        return 2;
    }
    X509 *cert = readCertificate(certFile);
    if (!cert) {
        std::fprintf(stderr, "no certificate could be read from %s\n", certFile.c_str());
        return 1;
    }
    PKCS11_CTX *ctx = PKCS11_CTX_new();
    if (!ctx || PKCS11_CTX_load(ctx, module.c_str()) != 0) {
        std::fprintf(stderr, "the module %s could not be loaded\n", module.c_str());
        return 1;
    }
    PKCS11_SLOT *slots = nullptr;
    unsigned count = 0;
    // Stays 1 unless a matching token stores the certificate, so finding no token with that label
    // also fails.
    int status = 1;
    if (PKCS11_enumerate_slots(ctx, &slots, &count) == 0) {
        for (unsigned i = 0; i < count; ++i) {
            PKCS11_TOKEN *t = slots[i].token;
            // The token's label field is blank-padded.
            std::string name = t && t->label ? t->label : "";
            // Trims the padding, e.g. "demo    " becomes "demo", so it can be compared with
            // --token.
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            // Only an initialized token whose trimmed label matches is used, and the break
            // statements below stop at the first one.
            if (!t || !t->initialized || name != token)
                continue;
            // Opens a read-write session (1) and logs in as the normal user (0) with the given
            // PIN.
            if (PKCS11_open_session(&slots[i], 1) != 0 || PKCS11_login(&slots[i], 0, pin.c_str()) != 0) {
                std::fprintf(stderr, "the token %s refused the login\n", token.c_str());
                break;
            }
            // The id bytes are what pair the certificate with the key of the same id on the token.
            if (PKCS11_store_certificate(t, cert, const_cast<char *>(label.c_str()), id.data(), id.size(), nullptr) == 0)
                status = 0;
            else
                std::fprintf(stderr, "the token %s did not store the certificate\n", token.c_str());
            PKCS11_logout(&slots[i]);
            break;
        }
        PKCS11_release_all_slots(ctx, slots, count);
    }
    // Reports the earliest queued OpenSSL error on any failure.
    if (status != 0)
        std::fprintf(stderr, "%s\n", ERR_error_string(ERR_get_error(), nullptr));
    // The slots are already released here, so the certificate and then the module can be freed.
    X509_free(cert);
    PKCS11_CTX_unload(ctx);
    PKCS11_CTX_free(ctx);
    return status;
}
