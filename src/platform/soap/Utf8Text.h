#pragma once

// UTF-8 text of replies to QString. The result is always what Qt's stateless UTF-8 decoder gives
// with the initial U+FEFF kept (replacement characters for malformed input); long texts (list
// replies run to tens of megabytes) take a vectorised decoder for the well-formed case.

#include <QString>

#include <cstddef>

namespace soap {

QString decodeUtf8Text(const char *data, std::size_t size);

// The decoder's code paths, for tests and benchmarks: each gives the same result for every
// input. A path the processor lacks decodes with the best one it has.
enum class Utf8Path { Qt, Scalar, Sse2, Ssse3, Avx2 };
Utf8Path bestUtf8Path();
bool utf8PathSupported(Utf8Path path);
// Decodes through `path` whatever the length (decodeUtf8Text leaves short texts to Qt).
QString decodeUtf8TextWith(Utf8Path path, const char *data, std::size_t size);

} // namespace soap
