#include "system_errors.h"

#include <fcntl.h>
#include <sys/ioctl.h>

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
// uvcvideo's answers for the UVC request error codes: Wrong state EILSEQ
// and Power EREMOTE (the device failed the request: GEN_FAILURE), Out of
// range ERANGE (INVALID_PARAMETER); a request the control's GET_INFO does
// not allow EBADRQC (NOT_SUPPORTED).
constexpr ErrnoMeaning kMeanings[] = {
    {ENOENT, 2},     {EACCES, 5},      {EPERM, 5},     {ENOMEM, 8},   {EPIPE, 31},
    {EPROTO, 31},    {EILSEQ, 31},     {EREMOTE, 31},  {ENOTTY, 50},  {EOPNOTSUPP, 50},
    {EBADRQC, 50},   {EINVAL, 87},     {ERANGE, 87},   {EFAULT, 87},  {ENOBUFS, 122},
    {ENOSPC, 122},   {EBUSY, 170},     {EAGAIN, 170},  {EIO, 1117},   {ENODEV, 1167},
    {ENXIO, 1167},   {ESHUTDOWN, 1167}, {ETIMEDOUT, 1460}, {ETIME, 1460},
};

struct DriverCause {
    int error;
    const char *words;
};

constexpr DriverCause kDriverCauses[] = {
    {EACCES, "the control is locked: its automatic mode is on, or it cannot be set (EACCES)"},
    {EBADRQC, "the control's GET_INFO does not allow this request (EBADRQC)"},
    {ENOBUFS, "the size is not the control's length (ENOBUFS)"},
    {EILSEQ, "the camera refused it in its present state (UVC error \"Wrong state\", EILSEQ)"},
    {EREMOTE, "the camera is not powered for it (UVC error \"Power\", EREMOTE)"},
    {ERANGE, "the value is outside the control's range (UVC error \"Out of range\", ERANGE)"},
};

// Far more than any real run of interrupting signals.
constexpr int kInterruptedRetries = 64;

constexpr HRESULT FromWin32(uint32_t code) {
    return static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

}  // namespace

int IoctlRetryingInterrupts(int fd, unsigned long request, void *argument) {
    for (int attempt = 0;; ++attempt) {
        const int result = ioctl(fd, request, argument);
        if (result >= 0 || errno != EINTR || attempt == kInterruptedRetries) return result;
    }
}

int OpenRetryingInterrupts(const char *path, int flags) {
    for (int attempt = 0;; ++attempt) {
        const int fd = open(path, flags);
        if (fd >= 0 || errno != EINTR || attempt == kInterruptedRetries) return fd;
    }
}

HRESULT ResultFromErrno(int error) {
    for (const ErrnoMeaning &meaning : kMeanings)
        if (meaning.error == error) return FromWin32(meaning.win32);
    return E_FAIL;
}

std::string DescribeDriverError(int error) {
    for (const DriverCause &cause : kDriverCauses)
        if (cause.error == error) return cause.words;
    return {};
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
