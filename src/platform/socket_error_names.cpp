/*
 * Maps an error number to its symbolic name by a linear search of one of two fixed tables:
 * negative numbers are looked up among resolver codes, zero and positive ones among errno values.
 * The macro builds each entry from the constant itself, so an entry's text is always the spelling
 * of the number it holds. A number missing from the chosen table gives "(unknown)", which is also
 * what 0 gives, since no entry holds 0.
 */
#include "platform/socket_error_names.h"

#include <cerrno>
#include <netdb.h>

namespace platform {
namespace {

struct ErrorName {
    int code;
    const char* name;
};

// The stringizing # turns the argument's spelling into the text, so ZOLAN_ERROR_NAME(ECONNREFUSED)
// becomes {ECONNREFUSED, "ECONNREFUSED"}.
#define ZOLAN_ERROR_NAME(e)                                                                                            \
    {                                                                                                                  \
        e, #e                                                                                                          \
    }

constexpr ErrorName kErrnoNames[] = {
    ZOLAN_ERROR_NAME(EINTR),
    ZOLAN_ERROR_NAME(EACCES),
    ZOLAN_ERROR_NAME(EFAULT),
    ZOLAN_ERROR_NAME(EINVAL),
    ZOLAN_ERROR_NAME(EMFILE),
    ZOLAN_ERROR_NAME(ENFILE),
    // EAGAIN and EWOULDBLOCK are the same number; sockets say "would block".
    {EWOULDBLOCK, "EWOULDBLOCK"},
    ZOLAN_ERROR_NAME(EINPROGRESS),
    ZOLAN_ERROR_NAME(EALREADY),
    ZOLAN_ERROR_NAME(ENOTSOCK),
    ZOLAN_ERROR_NAME(EDESTADDRREQ),
    ZOLAN_ERROR_NAME(EMSGSIZE),
    ZOLAN_ERROR_NAME(EPROTOTYPE),
    ZOLAN_ERROR_NAME(ENOPROTOOPT),
    ZOLAN_ERROR_NAME(EPROTONOSUPPORT),
    ZOLAN_ERROR_NAME(ESOCKTNOSUPPORT),
    ZOLAN_ERROR_NAME(EOPNOTSUPP),
    ZOLAN_ERROR_NAME(EPFNOSUPPORT),
    ZOLAN_ERROR_NAME(EAFNOSUPPORT),
    ZOLAN_ERROR_NAME(EADDRINUSE),
    ZOLAN_ERROR_NAME(EADDRNOTAVAIL),
    ZOLAN_ERROR_NAME(ENETDOWN),
    ZOLAN_ERROR_NAME(ENETUNREACH),
    ZOLAN_ERROR_NAME(ENETRESET),
    ZOLAN_ERROR_NAME(ECONNABORTED),
    ZOLAN_ERROR_NAME(ECONNRESET),
    ZOLAN_ERROR_NAME(ENOBUFS),
    ZOLAN_ERROR_NAME(EISCONN),
    ZOLAN_ERROR_NAME(ENOTCONN),
    ZOLAN_ERROR_NAME(ESHUTDOWN),
    ZOLAN_ERROR_NAME(ETIMEDOUT),
    ZOLAN_ERROR_NAME(ECONNREFUSED),
    ZOLAN_ERROR_NAME(EHOSTDOWN),
    ZOLAN_ERROR_NAME(EHOSTUNREACH),
    ZOLAN_ERROR_NAME(EPIPE),
    ZOLAN_ERROR_NAME(EBADF),
    ZOLAN_ERROR_NAME(ENOMEM),
    ZOLAN_ERROR_NAME(ECANCELED),
    ZOLAN_ERROR_NAME(EPERM),
    ZOLAN_ERROR_NAME(ENOENT),
    ZOLAN_ERROR_NAME(EIO),
};

// SocketErrorName searches this table only for negative numbers, matching the negative resolver
// codes that ResolveName returns.
constexpr ErrorName kResolverNames[] = {
    ZOLAN_ERROR_NAME(EAI_BADFLAGS), ZOLAN_ERROR_NAME(EAI_NONAME), ZOLAN_ERROR_NAME(EAI_AGAIN),
    ZOLAN_ERROR_NAME(EAI_FAIL),     ZOLAN_ERROR_NAME(EAI_FAMILY), ZOLAN_ERROR_NAME(EAI_SOCKTYPE),
    ZOLAN_ERROR_NAME(EAI_SERVICE),  ZOLAN_ERROR_NAME(EAI_MEMORY), ZOLAN_ERROR_NAME(EAI_SYSTEM),
    ZOLAN_ERROR_NAME(EAI_OVERFLOW), ZOLAN_ERROR_NAME(EAI_NODATA), ZOLAN_ERROR_NAME(EAI_ADDRFAMILY),
};

#undef ZOLAN_ERROR_NAME

// The table is taken by array reference so N, and with it the range-for, covers every entry. The
// first matching entry wins, so where two constants share a number, the earlier name is returned.
template <size_t N> const char* Find(const ErrorName (&table)[N], int code)
{
    for (const ErrorName& e : table)
        if (e.code == code)
            return e.name;
    return "(unknown)";
}

} // namespace

const char* SocketErrorName(int error)
{
    if (error < 0)
        return Find(kResolverNames, error);
    return Find(kErrnoNames, error);
}

} // namespace platform
