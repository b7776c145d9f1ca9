// Any byte string given to the DDS reader either fails with a reason or gives
// levels whose byte counts match their format and size.
#include "platform/formats/dds_reader.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dds::Image image;
    std::string error;
    if (!dds::ReadDds(data, size, image, error)) {
        // A failed read must give a reason, so an empty error string is itself a fault.
        if (error.empty()) {
            std::fprintf(stderr, "failure without a reason\n");
            std::abort();
        }
        return 0;
    }
    // A read that succeeds must report a nonzero size, at least one level and at least one face
    // slot.
    if (image.width == 0 || image.height == 0 || image.levelCount == 0 || image.faces.empty()) {
        std::fprintf(stderr, "empty image reported as read\n");
        std::abort();
    }
    for (std::size_t face = 0; face < image.faces.size(); ++face) {
        // Bit i of faceMask marks face i as present. A present face holds exactly levelCount
        // levels, and an absent face holds none.
        const bool present = (image.faceMask >> face) & 1u;
        if (image.faces[face].size() != (present ? image.levelCount : 0u)) {
            std::fprintf(stderr, "face %zu has %zu levels\n", face, image.faces[face].size());
            std::abort();
        }
        // Each level's depth is at least 1, and exactly 1 unless the image is a volume. Its bytes
        // must equal one slice's LevelBytes times the depth, and its pitch must equal RowBytes for
        // its width.
        for (const dds::Level& level : image.faces[face])
            if (level.depth == 0 || (!image.volume && level.depth != 1) ||
                level.bytes.size() != dds::LevelBytes(image.format, level.width, level.height) * level.depth ||
                level.pitch != dds::RowBytes(image.format, level.width)) {
                std::fprintf(stderr, "level of %ux%ux%u holds %zu bytes\n", level.width, level.height,
                             level.depth, level.bytes.size());
                std::abort();
            }
    }
    return 0;
}
