// libjpeg reports fatal errors through a callback that must not return, so
// it jumps back here; corrupt-data warnings are counted, not fatal, which is
// what lets slightly damaged files from real asset packs load.
#include "platform/formats/image_decode.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <new>

namespace image {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings = 0;
    char firstWarning[JMSG_LENGTH_MAX] = {};
    char message[JMSG_LENGTH_MAX] = {};
};

void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    err->base.format_message(info, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    if (err->warnings++ == 0) err->base.format_message(info, err->firstWarning);
}

// A progressive file's picture is built up scan by scan, and each scan,
// even one that holds no data, walks the whole picture: thousands of empty
// scans in a few kilobytes took minutes. Real files have about ten. A file
// may have this many, as libjpeg-turbo's own tools allow, and no more scans
// than walk kMaxScanPixels pixels in all (64 of the largest picture).
constexpr std::uint64_t kMaxScans = 1000;
constexpr std::uint64_t kMaxScanPixels = std::uint64_t(1) << 32;

std::uint64_t ScanLimit(std::uint64_t pixels) {
    const std::uint64_t byCost = kMaxScanPixels / (pixels ? pixels : 1);
    return byCost < kMaxScans ? byCost : kMaxScans;
}

// Called by libjpeg as it reads the file (every few rows of every scan).
void OnProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    const std::uint64_t limit =
        ScanLimit(std::uint64_t(decompress->image_width) * std::uint64_t(decompress->image_height));
    if (decompress->input_scan_number <= 0 || std::uint64_t(decompress->input_scan_number) <= limit) return;
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    std::snprintf(err->message, sizeof err->message, "more than %llu scans for a picture of this size",
                  static_cast<unsigned long long>(limit));
    std::longjmp(err->jump, 1);
}

// Everything the jump may come back to lives here, outside the frame that
// calls setjmp, so its values are defined after the jump.
struct Decode {
    jpeg_decompress_struct info;
    jpeg_progress_mgr progress{};
    ErrorManager err;
    std::uint32_t rowsDone = 0;
    bool tooLarge = false;
};

bool Run(Decode* d, const std::uint8_t* data, std::size_t size, Bitmap* bitmap) {
    if (setjmp(d->err.jump)) return false;
    jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d->info, TRUE);
    d->info.out_color_space = JCS_EXT_BGRA;
    const std::uint32_t w = d->info.image_width, h = d->info.image_height;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || std::uint64_t(w) * h > kMaxPixels) {
        d->tooLarge = true;
        return false;
    }
    jpeg_start_decompress(&d->info);
    bitmap->width = d->info.output_width;
    bitmap->height = d->info.output_height;
    // Rows that never decode stay mid grey, as libjpeg fills a cut-off file.
    bitmap->bgra.assign(std::size_t(bitmap->width) * bitmap->height * 4, 0x80);
    for (std::size_t i = 3; i < bitmap->bgra.size(); i += 4) bitmap->bgra[i] = 0xff;
    while (d->info.output_scanline < d->info.output_height) {
        JSAMPROW row = &bitmap->bgra[std::size_t(d->info.output_scanline) * bitmap->width * 4];
        jpeg_read_scanlines(&d->info, &row, 1);
        d->rowsDone = d->info.output_scanline;
    }
    jpeg_finish_decompress(&d->info);
    return true;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Bitmap& bitmap, std::string& error,
                std::string& warning) {
    bitmap = Bitmap();
    warning.clear();
    Decode d;
    d.info.err = jpeg_std_error(&d.err.base);
    d.err.base.error_exit = OnError;
    d.err.base.emit_message = OnMessage;
    jpeg_create_decompress(&d.info);
    d.progress.progress_monitor = OnProgress;
    d.info.progress = &d.progress;
    bool ok = false;
    try {
        ok = Run(&d, data, size, &bitmap);
    } catch (const std::bad_alloc&) {  // the picture's own memory, not libjpeg's
        jpeg_destroy_decompress(&d.info);
        bitmap = Bitmap();
        error = "out of memory for the picture";
        return false;
    }
    jpeg_destroy_decompress(&d.info);
    char text[JMSG_LENGTH_MAX + 96];
    if (!ok) {
        if (d.tooLarge) {
            error = "JPEG of zero or too large size";
            bitmap = Bitmap();
            return false;
        }
        if (d.rowsDone == 0) {
            error = std::string("cannot decode JPEG (") + d.err.message + ")";
            bitmap = Bitmap();
            return false;
        }
        std::snprintf(text, sizeof text, "damaged JPEG, kept %u of %u rows (%s)", d.rowsDone,
                      bitmap.height, d.err.message);
        warning = text;
        return true;
    }
    if (d.err.warnings > 0) {
        std::snprintf(text, sizeof text, "damaged JPEG, %d warnings (%s)", d.err.warnings,
                      d.err.firstWarning);
        warning = text;
    }
    return true;
}

}  // namespace image
