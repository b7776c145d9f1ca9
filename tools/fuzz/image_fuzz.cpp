// Any byte string given to the image decoder either fails with a reason or
// gives a picture within the size limits whose pixel buffer matches its size.
#include "platform/formats/image_decode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image::Bitmap bitmap;
    std::string error, warning;
    if (!image::DecodeImage(data, size, bitmap, error, warning)) {
        if (error.empty()) {
            std::fprintf(stderr, "failure without a reason\n");
            std::abort();
        }
        return 0;
    }
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > image::kMaxSide ||
        bitmap.height > image::kMaxSide ||
        std::uint64_t(bitmap.width) * bitmap.height > image::kMaxPixels) {
        std::fprintf(stderr, "picture of %u x %u reported as read\n", bitmap.width, bitmap.height);
        std::abort();
    }
    if (bitmap.bgra.size() != std::size_t(bitmap.width) * bitmap.height * 4) {
        std::fprintf(stderr, "%zu pixel bytes for %u x %u\n", bitmap.bgra.size(), bitmap.width, bitmap.height);
        std::abort();
    }
    return 0;
}
