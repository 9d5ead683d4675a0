#pragma once

// Inside the crypto stand-in: PKCS#11 modules through libp11, one context per module file for the
// whole process (opening a session or unloading closes every session of the module in the
// process, so two contexts on one module would end each other's work), each used under its own
// lock and never unloaded while the program runs.

#include "CryptoApi.h"

#include <libp11.h>

#include <functional>

namespace Crypto::detail {

// A key named by an RFC 7512 URI: the token's attributes and the object's id and label.
struct TKeyUri
{
    QString Token;
    QString Manufacturer;
    QString Model;
    QString Serial;
    QByteArray Id;
    bool HasId = false;
    QString Object;
};
QString MakeKeyUri(const PKCS11_TOKEN *token, const QByteArray &id, const QString &label);
bool ParseKeyUri(const QString &uri, TKeyUri &key);
bool TokenMatches(const PKCS11_TOKEN *token, const TKeyUri &key);

// Runs `fn` with the module's fresh slot list under the module's lock. The module cannot be
// loaded: false with NTE_PROVIDER_DLL_FAIL (fn is not called).
using TSlotsFn = std::function<bool(PKCS11_CTX *ctx, PKCS11_SLOT *slots, unsigned count)>;
bool WithModule(const QString &moduleFile, const TSlotsFn &fn);

// A token's keys grouped by id, in the token's order: those with a private key visible, and on a
// token that hides its private keys until login, those with a public key and then those known only
// by their certificate (a key imported from a PKCS#12 file often has no public-key object). A
// certificate whose key usage rules out signing (a CA's, kept on the token) names no signer.
struct TTokenKey
{
    QByteArray Id;
    QString Label;
};
std::vector<TTokenKey> TokenKeys(PKCS11_TOKEN *token);

// How a key's token is logged in before it signs: not at all (no login required), on the reader's
// own PIN pad (protected authentication path; a typed PIN, when given, is passed too), with the
// typed PIN, or not tried at all when the token wants a PIN and none was given (so no empty PIN
// counts as a wrong try against the token's retry counter).
enum class TLoginStep { None, PinPad, Pin, NoPin };
TLoginStep LoginStepFor(bool loginRequired, bool protectedAuthenticationPath, bool pinGiven);

// Every provider, in CryptEnumProviders order (taken afresh).
std::vector<TProvider> ListProviders();

// The Windows code for the PKCS#11 error on top of OpenSSL's error queue (or `fallback`); clears
// the queue.
std::uint32_t TakeP11Error(std::uint32_t fallback);

// Runs `fn` with the container's private key, logged in with the context's PIN, under the module's
// lock. False with the last error set when the key cannot be reached; otherwise fn's result.
using TKeyFn = std::function<bool(EVP_PKEY *key)>;
bool WithPrivateKey(const TCryptContext &context, const TKeyFn &fn);

} // namespace Crypto::detail
