#include "system_errors.h"

#include <cerrno>
#include <cstring>

namespace zmra::platform {
namespace {

struct ErrnoMeaning {
    int error;
    uint32_t win32;  // the Win32 error code a Windows driver answers with
};

// Win32 codes: 2 FILE_NOT_FOUND, 5 ACCESS_DENIED, 8 NOT_ENOUGH_MEMORY,
// 31 GEN_FAILURE, 50 NOT_SUPPORTED, 87 INVALID_PARAMETER,
// 122 INSUFFICIENT_BUFFER, 170 BUSY, 1117 IO_DEVICE, 1167 DEVICE_NOT_CONNECTED,
// 1460 TIMEOUT.
constexpr ErrnoMeaning kMeanings[] = {
    {ENOENT, 2},     {EACCES, 5},      {EPERM, 5},     {ENOMEM, 8},   {EPIPE, 31},
    {EPROTO, 31},    {ENOTTY, 50},     {EOPNOTSUPP, 50}, {EINVAL, 87}, {ERANGE, 87},
    {EFAULT, 87},    {ENOBUFS, 122},   {ENOSPC, 122},  {EBUSY, 170},  {EAGAIN, 170},
    {EIO, 1117},     {ENODEV, 1167},   {ENXIO, 1167},  {ESHUTDOWN, 1167}, {ETIMEDOUT, 1460},
    {ETIME, 1460},
};

constexpr HRESULT FromWin32(uint32_t code) {
    return static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

}  // namespace

HRESULT ResultFromErrno(int error) {
    for (const ErrnoMeaning &meaning : kMeanings)
        if (meaning.error == error) return FromWin32(meaning.win32);
    return E_FAIL;
}

std::string DescribeOpenFailure(const std::string &path, int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied on " + path + ": add the user to the video group";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return path + " is gone: the camera was unplugged, or its device node was never made";
    case EBUSY:
        return path + " is busy: another program is using the camera";
    default:
        return "cannot open " + path + ": " + std::strerror(error);
    }
}

}  // namespace zmra::platform
