// JPEG encoding with libjpeg-turbo, for frames that do not come as JPEG.
#include "frame_capture.h"

#include <turbojpeg.h>

#include <memory>

namespace zmra::platform {
namespace {

// Owns one TurboJPEG handle and destroys it when its thread ends. If creation fails the handle
// stays null, and both encoders then return an empty result.
struct Compressor {
    tjhandle handle = tjInitCompress();
    ~Compressor() {
        if (handle != nullptr) tjDestroy(handle);
    }
};

// One compressor per thread: a handle is not to be shared between threads.
tjhandle ThreadCompressor() {
    thread_local Compressor compressor;
    return compressor.handle;
}

// Takes over the buffer TurboJPEG allocated: it is copied only on success but freed in either
// case, and with tjFree, because the library allocated it.
std::vector<uint8_t> Finish(unsigned char *jpeg, unsigned long size, int result) {
    std::vector<uint8_t> bytes;
    if (result == 0 && jpeg != nullptr) bytes.assign(jpeg, jpeg + size);
    if (jpeg != nullptr) tjFree(jpeg);
    return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeRgbJpeg(const uint8_t *rgb, int width, int height, int quality) {
    tjhandle handle = ThreadCompressor();
    if (handle == nullptr || rgb == nullptr || width <= 0 || height <= 0) return {};
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // The 0 is the pitch and means rows without padding, width * 3 bytes each.
    const int result = tjCompress2(handle, rgb, width, 0, height, TJPF_RGB, &jpeg, &size,
                                   TJSAMP_420, quality, TJFLAG_FASTDCT);
    return Finish(jpeg, size, result);
}

std::vector<uint8_t> EncodeYuyvJpeg(const uint8_t *yuyv, int width, int height, int quality) {
    tjhandle handle = ThreadCompressor();
    // Two neighbouring pixels share one U and one V, so an odd width cannot be split into pairs.
    if (handle == nullptr || yuyv == nullptr || width <= 1 || height <= 0 || width % 2 != 0) return {};
    // YUYV is packed; the encoder takes 4:2:2 planes.
    const size_t pixels = static_cast<size_t>(width) * height;
    // Y takes one byte per pixel, U and V half each. For 640x480 that is 307200 + 153600 + 153600
    // = 614400 bytes.
    std::vector<uint8_t> planes(pixels * 2);
    uint8_t *y = planes.data();
    uint8_t *u = y + pixels;
    uint8_t *v = u + pixels / 2;
    for (size_t pair = 0; pair < pixels / 2; ++pair) {
        // Pair 1 reads input bytes 4 to 7 into y[2], u[1], y[3] and v[1].
        const uint8_t *in = yuyv + pair * 4;
        y[pair * 2] = in[0];
        u[pair] = in[1];
        y[pair * 2 + 1] = in[2];
        v[pair] = in[3];
    }
    const unsigned char *sources[3] = {y, u, v};
    const int strides[3] = {width, width / 2, width / 2};
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int result = tjCompressFromYUVPlanes(handle, sources, width, strides, height, TJSAMP_422,
                                               &jpeg, &size, quality, TJFLAG_FASTDCT);
    return Finish(jpeg, size, result);
}

}  // namespace zmra::platform
