// PNG through libpng, a row at a time straight into the picture: 16-bit
// channels are cut to 8 bits, grey and palettes widened, as each row is
// read, so decoding takes little more memory than the picture itself (a
// whole-image decoder holds the unpacked file and a 16-bit copy besides).
// libpng reports fatal errors through a callback that must not return, so it
// jumps back here.
#include "platform/formats/image_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace image {
namespace {

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (count > s->size - s->pos) png_error(png, "file ends inside the image");
    std::memcpy(out, s->data + s->pos, count);
    s->pos += count;
}

struct Messages {
    char error[160] = {};
};

void OnError(png_structp png, png_const_charp message) {
    auto* m = static_cast<Messages*>(png_get_error_ptr(png));
    std::strncpy(m->error, message ? message : "unknown error", sizeof m->error - 1);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything the jump may come back to lives here, outside the frame that
// calls setjmp, so its values are defined after the jump.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Messages messages;
    bool tooLarge = false;
};

bool Run(Decode* d, Source* source, Bitmap* bitmap) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_read_fn(d->png, source, ReadFromMemory);
    // Text, colour profiles and other extra chunks may not claim more than this.
    png_set_chunk_malloc_max(d->png, 8u << 20);
    // Chunks the picture does not need are passed over unread: libpng keeps
    // every text chunk it reads, each compressed one unpacked to as much as
    // the limit above, so a file of a few hundred kilobytes of them held
    // close to a gigabyte. The chunks it still keeps are limited in number.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, kIgnored, int(sizeof kIgnored / 5));
    png_set_chunk_cache_max(d->png, 128);
    // Checksums are not held against a file, as the decoder used before did
    // not: a picture with a wrong CRC still loads.
    png_set_crc_action(d->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(d->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(d->png, d->info);
    const png_uint_32 w = png_get_image_width(d->png, d->info), h = png_get_image_height(d->png, d->info);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || std::uint64_t(w) * h > kMaxPixels) {
        d->tooLarge = true;
        return false;
    }
    const int colour = png_get_color_type(d->png, d->info);
    const bool transparency = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    bitmap->hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    png_set_expand(d->png);    // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(d->png);  // the high byte of 16-bit channels, as other decoders keep
    png_set_gray_to_rgb(d->png);
    png_set_bgr(d->png);
    if (!bitmap->hasAlpha) png_set_filler(d->png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);
    if (png_get_rowbytes(d->png, d->info) != png_size_t(w) * 4) png_error(d->png, "unexpected row layout");
    bitmap->width = w;
    bitmap->height = h;
    bitmap->bgra.resize(std::size_t(w) * h * 4);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(d->png, &bitmap->bgra[std::size_t(y) * w * 4], nullptr);
    return true;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, Bitmap& bitmap, std::string& error) {
    bitmap = Bitmap();
    Decode d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.messages, OnError, OnWarning);
    if (d.png) d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        png_destroy_read_struct(d.png ? &d.png : nullptr, nullptr, nullptr);
        error = "cannot decode image (out of memory)";
        return false;
    }
    Source source{data, size, 0};
    bool ok = false, outOfMemory = false;
    try {
        ok = Run(&d, &source, &bitmap);
    } catch (const std::bad_alloc&) {  // the picture's own memory, not libpng's
        outOfMemory = true;
    }
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (!ok) {
        error = outOfMemory  ? "out of memory for the picture"
                : d.tooLarge ? "PNG of zero or too large size"
                             : std::string("cannot decode image (PNG: ") + d.messages.error + ")";
        bitmap = Bitmap();
        return false;
    }
    return true;
}

}  // namespace image
