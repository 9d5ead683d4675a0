#pragma once

#include <cstdint>

// The calling thread's last error code, as the Windows platform keeps it: the crypto layer and the
// vendor library binding set it when a call fails, and CheckCryptoResult reads it.
namespace lasterror_detail {
inline thread_local std::uint32_t value = 0;
}

inline std::uint32_t GetLastError() noexcept { return lasterror_detail::value; }
inline void SetLastError(std::uint32_t code) noexcept { lasterror_detail::value = code; }

// Windows error codes the Linux stand-ins report.
constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_BAD_FORMAT = 11;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
