// D3DXCreateTextureFromFileA on our decoders: the picture is made through the
// device's own CreateTexture and LockRect, so every device can take it.
#include "platform/d3dx9/texture_loader.h"

#include "platform/d3d9/texture_upload.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/d3dx9/file_cache.h"
#include "platform/formats/dds_reader.h"
#include "platform/formats/file_bytes.h"
#include "platform/formats/image_decode.h"
#include "platform/formats/mip_chain.h"
#include "platform/win32/file_path.h"
#include "platform/win32/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// D3DX's result for a file that holds no picture it can read.
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// Writes "function: file: why" as a diagnostic; also used for warnings that do not fail a load.
void Report(const char* function, LPCSTR fileName, const std::string& why) {
    const std::string line = std::string(function) + ": " + fileName + ": " + why;
    win32::ReportDiagnostic(line.c_str());
}

HRESULT Fail(const char* function, LPCSTR fileName, const std::string& why, HRESULT result) {
    Report(function, fileName, why);
    return result;
}

// Copies tightly packed rows into a locked level whose pitch may be wider.
void CopyRows(const D3DLOCKED_RECT& locked, const std::uint8_t* source, std::uint64_t rowBytes,
              std::uint32_t rows) {
    // Example: a 3-pixel BGRA row is 12 bytes; with a Pitch of 16, source row 1 at byte 12 lands
    // at byte 16. The caller must have checked that Pitch is at least rowBytes.
    auto* dest = static_cast<std::uint8_t*>(locked.pBits);
    for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(dest + std::size_t(y) * std::size_t(locked.Pitch), source + y * rowBytes, rowBytes);
}

// Compressed formats store 4x4 blocks, so a row here is a row of blocks: height 6 gives 2 rows,
// height 1 gives 1.
std::uint32_t RowsOf(const dds::Image& image, const dds::Level& level) {
    return dds::IsCompressed(image.format) ? (level.height + 3) / 4 : level.height;
}

// Face is empty for a flat texture and one D3DCUBEMAP_FACES for a cube, so face... expands into
// the LockRect and UnlockRect forms of either type. The direct path applies only when the device's
// texture offers it and the row size fits a UINT; if UploadLevel returns false the lock path still
// runs.
template <class Texture, class... Face>
HRESULT Upload(Texture* texture, UINT level, const std::uint8_t* bytes, std::uint64_t rowBytes,
               std::uint32_t rows, Face... face) {
    // A flat texture of the device's own takes the texels where they are.
    if constexpr (sizeof...(Face) == 0 && std::is_same_v<Texture, IDirect3DTexture9>)
        if (d3d9::LevelUpload* direct = d3d9::LevelUploadOf(texture))
            if (rowBytes <= 0xFFFFFFFFu && direct->UploadLevel(level, bytes, UINT(rowBytes), rows)) return S_OK;
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(face..., level, &locked, nullptr, 0);
    if (hr < 0) return hr;
    // A lock narrower than a source row cannot hold it; the level is unlocked before failing so
    // the caller can release the texture.
    if (!locked.pBits || std::uint64_t(locked.Pitch) < rowBytes) {
        texture->UnlockRect(face..., level);
        return E_FAIL;
    }
    CopyRows(locked, bytes, rowBytes, rows);
    return texture->UnlockRect(face..., level);
}

bool ReadFile(LPCSTR fileName, std::vector<std::uint8_t>& bytes, std::string& why) {
    return formats::ReadFileBytes(win32::ResolvePath(fileName), bytes, why);
}

// The cube and volume loaders take DDS files only.
HRESULT ReadDdsFile(const char* self, LPCSTR fileName, dds::Image& image) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ReadFile(fileName, bytes, why)) return Fail(self, fileName, why, E_FAIL);
    // A parse failure gets a "DDS: " prefix and D3DXERR_INVALIDDATA, while a read failure gives
    // E_FAIL.
    if (!dds::ReadDds(bytes.data(), bytes.size(), image, why))
        return Fail(self, fileName, "DDS: " + why, D3DXERR_INVALIDDATA);
    return S_OK;
}

HRESULT TextureFromDds(IDirect3DDevice9* device, LPCSTR fileName, const dds::Image& image,
                       IDirect3DTexture9** texture) {
    // A cube map read as a flat texture gives its first face, and a volume
    // its first slice of each level, as D3DX does.
    std::size_t face = 0;
    while (!(image.faceMask & (1u << face))) ++face;
    // The face used is the lowest set bit of faceMask: a mask of 0b110 gives face 1.
    const std::vector<dds::Level>& levels = image.faces[face];
    IDirect3DTexture9* made = nullptr;
    // The texture takes the file's width, height, level count and format unchanged, in the managed
    // pool with no usage flags.
    HRESULT hr = device->CreateTexture(image.width, image.height, image.levelCount, 0,
                                       D3DFORMAT(image.format), D3DPOOL_MANAGED, &made, nullptr);
    if (hr < 0 || !made)
        return Fail("D3DXCreateTextureFromFileA", fileName, "the device could not make the texture",
                    hr < 0 ? hr : E_FAIL);
    // A deep volume has more levels than a flat chain of its width and height.
    const std::size_t count = std::min<std::size_t>(levels.size(), made->GetLevelCount());
    // Levels past the texture's own count are not uploaded; each level's own pitch is the row size
    // given to Upload.
    for (UINT i = 0; i < count; ++i) {
        hr = Upload(made, i, levels[i].bytes.data(), levels[i].pitch, RowsOf(image, levels[i]));
        if (hr < 0) {
            made->Release();
            return Fail("D3DXCreateTextureFromFileA", fileName, "a texture level could not be locked", hr);
        }
    }
    *texture = made;
    return S_OK;
}

// A decoded picture with its whole mip chain, BGRA, level 0 first: what the
// loader uploads, and what it keeps for the next texture from the same file.
struct MipPicture {
    // levels, widths and heights run in parallel, one entry per mip level; bytes is the sum of all
    // level sizes and is what the cache is told.
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<std::uint32_t> widths, heights;
    std::string warning;  // said again for every texture made from it
    std::size_t bytes = 0;
};

// Takes the decoded pixels over as level 0: a picture of 4,096 x 4,096 is
// 64 MB, and a copy would hold it twice while the texture is made.
std::shared_ptr<const MipPicture> MakeMipPicture(image::Bitmap&& bitmap, std::string warning) {
    auto picture = std::make_shared<MipPicture>();
    // Level 0 is the decoded bitmap itself, and each later level is built by halving the one
    // before, so the chain length comes from the base size alone.
    const std::uint32_t count = image::FullChainLength(bitmap.width, bitmap.height);
    picture->levels.reserve(count);
    picture->levels.push_back(std::move(bitmap.bgra));
    picture->widths.push_back(bitmap.width);
    picture->heights.push_back(bitmap.height);
    for (std::uint32_t level = 1; level < count; ++level) {
        std::vector<std::uint8_t> next;
        std::uint32_t w, h;
        image::HalveBgra(picture->levels.back().data(), picture->widths.back(), picture->heights.back(), next, w, h);
        picture->levels.push_back(std::move(next));
        picture->widths.push_back(w);
        picture->heights.push_back(h);
    }
    for (const auto& level : picture->levels) picture->bytes += level.size();
    picture->warning = std::move(warning);
    return picture;
}

// Like the mesh cache, a function-local static built on first use, with a second argument of 256
// MiB; its entries are shared pointers, so a picture stays alive while a caller holds it.
d3dx::FileCache<MipPicture>& ThePictureCache() {
    static d3dx::FileCache<MipPicture> cache(64, std::size_t(256) << 20);
    return cache;
}

HRESULT TextureFromPicture(IDirect3DDevice9* device, LPCSTR fileName, const MipPicture& picture,
                           IDirect3DTexture9** texture) {
    if (!picture.warning.empty()) Report("D3DXCreateTextureFromFileA", fileName, picture.warning);
    const UINT levels = UINT(picture.levels.size());
    IDirect3DTexture9* made = nullptr;
    // Every level is BGRA, which D3DFMT_A8R8G8B8 lays out in memory as B, G, R, A bytes; source
    // rows are width * 4 bytes with no padding.
    HRESULT hr = device->CreateTexture(picture.widths[0], picture.heights[0], levels, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, &made, nullptr);
    if (hr < 0 || !made)
        return Fail("D3DXCreateTextureFromFileA", fileName, "the device could not make the texture",
                    hr < 0 ? hr : E_FAIL);
    for (UINT level = 0; level < levels; ++level) {
        hr = Upload(made, level, picture.levels[level].data(), std::uint64_t(picture.widths[level]) * 4,
                    picture.heights[level]);
        // A failed level releases the texture, so the caller never gets a partly filled one.
        if (hr < 0) {
            made->Release();
            return Fail("D3DXCreateTextureFromFileA", fileName, "a texture level could not be locked", hr);
        }
    }
    *texture = made;
    return S_OK;
}


// A picture whose chain is larger than this is not kept for the next
// texture from its file (the scene shares the texture itself): its levels
// are made one after the other in the decoded picture's own memory and
// uploaded from it, so that the chain is never held whole beside the texture.
constexpr std::size_t kKeptPictureBytes = std::size_t(16) << 20;

HRESULT TextureFromLargePicture(IDirect3DDevice9* device, LPCSTR fileName, image::Bitmap&& bitmap,
                                const std::string& warning, IDirect3DTexture9** texture) {
    if (!warning.empty()) Report("D3DXCreateTextureFromFileA", fileName, warning);
    const UINT levels = UINT(image::FullChainLength(bitmap.width, bitmap.height));
    IDirect3DTexture9* made = nullptr;
    HRESULT hr = device->CreateTexture(bitmap.width, bitmap.height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       &made, nullptr);
    if (hr < 0 || !made)
        return Fail("D3DXCreateTextureFromFileA", fileName, "the device could not make the texture",
                    hr < 0 ? hr : E_FAIL);
    // level takes over the bitmap's pixels; each pass uploads it and then halves it in place,
    // skipping the halving after the last level, so only the current level is held beside the
    // texture.
    std::vector<std::uint8_t> level = std::move(bitmap.bgra);
    std::uint32_t w = bitmap.width, h = bitmap.height;
    for (UINT i = 0; i < levels; ++i) {
        hr = Upload(made, i, level.data(), std::uint64_t(w) * 4, h);
        if (hr < 0) {
            made->Release();
            return Fail("D3DXCreateTextureFromFileA", fileName, "a texture level could not be locked", hr);
        }
        if (i + 1 < levels) image::HalveBgraInPlace(level, w, h);
    }
    *texture = made;
    return S_OK;
}

HRESULT LoadCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                   IDirect3DTexture9** texture) {
    // Cleared first so every failure leaves the output null.
    if (texture) *texture = nullptr;
    if (!device || !fileName || !texture) return D3DERR_INVALIDCALL;
    const char* self = "D3DXCreateTextureFromFileA";
    const std::string path = win32::ResolvePath(fileName);
    formats::FileStamp stamp;
    const bool stamped = formats::StampOf(path, stamp);
    // A kept picture skips reading and decoding; DDS files and large pictures are never kept, so
    // they are read each time.
    if (stamped)
        if (std::shared_ptr<const MipPicture> kept = ThePictureCache().Find(path, stamp))
            return TextureFromPicture(device, fileName, *kept, texture);
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!formats::ReadFileBytes(path, bytes, why)) return Fail(self, fileName, why, E_FAIL);
    // Sniff picks the DDS reader by content, not by extension; DDS data goes up in its own format
    // with its own mip levels.
    if (image::Sniff(bytes.data(), bytes.size()) == image::Kind::Dds) {
        dds::Image dds;
        if (!dds::ReadDds(bytes.data(), bytes.size(), dds, why))
            return Fail(self, fileName, "DDS: " + why, D3DXERR_INVALIDDATA);
        return TextureFromDds(device, fileName, dds, texture);
    }
    image::Bitmap bitmap;
    std::string warning;
    if (!image::DecodeImage(bytes.data(), bytes.size(), bitmap, why, warning))
        return Fail(self, fileName, why, D3DXERR_INVALIDDATA);
    // bgra.size() / 3 * 4 approximates the whole chain, each level being a quarter of the one
    // above. Example: 4,096 x 4,096 is 64 MiB with a chain of about 85 MiB, over 16 MiB; 1,024 x
    // 1,024 is 4 MiB, about 5.3 MiB, and is kept.
    if (bitmap.bgra.size() / 3 * 4 > kKeptPictureBytes)
        return TextureFromLargePicture(device, fileName, std::move(bitmap), warning, texture);
    std::shared_ptr<const MipPicture> picture = MakeMipPicture(std::move(bitmap), std::move(warning));
    // Kept only when the file did not change while it was read.
    formats::FileStamp after;
    if (stamped && formats::StampOf(path, after) && after == stamp)
        ThePictureCache().Add(path, stamp, picture, picture->bytes);
    // The texture is made from the picture whether or not it was added to the cache.
    return TextureFromPicture(device, fileName, *picture, texture);
}

HRESULT LoadCreateCubeTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                       IDirect3DCubeTexture9** texture) {
    if (texture) *texture = nullptr;
    if (!device || !fileName || !texture) return D3DERR_INVALIDCALL;
    const char* self = "D3DXCreateCubeTextureFromFileA";
    dds::Image image;
    if (const HRESULT read = ReadDdsFile(self, fileName, image); read < 0) return read;
    // Only a DDS with its cube flag set is accepted; anything else fails as invalid data.
    if (!image.cube) return Fail(self, fileName, "not a cube map", D3DXERR_INVALIDDATA);
    IDirect3DCubeTexture9* made = nullptr;
    // Cube textures are square, so width alone is the edge length.
    HRESULT hr = device->CreateCubeTexture(image.width, image.levelCount, 0, D3DFORMAT(image.format),
                                           D3DPOOL_MANAGED, &made, nullptr);
    if (hr < 0 || !made)
        return Fail(self, fileName, "the device could not make the texture", hr < 0 ? hr : E_FAIL);
    // The first face the file holds gives each level's byte size, pitch and height, used to make
    // zeroed data for missing faces.
    const std::vector<dds::Level>* first = nullptr;
    for (const auto& face : image.faces)
        if (!face.empty()) {
            first = &face;
            break;
        }
    for (DWORD face = 0; face < dds::kCubeFaces; ++face) {
        const bool present = !image.faces[face].empty();
        for (UINT level = 0; level < image.levelCount; ++level) {
            const dds::Level& shape = (*first)[level];
            // A face the file leaves out is black (all-zero blocks or pixels).
            std::vector<std::uint8_t> black;
            if (!present) {
                try {
                    black.assign(shape.bytes.size(), 0);
                } catch (const std::bad_alloc&) {
                    made->Release();
                    throw;
                }
            }
            const std::uint8_t* bytes = present ? image.faces[face][level].bytes.data() : black.data();
            // The face's position in the DDS is cast directly to D3DCUBEMAP_FACES.
            hr = Upload(made, level, bytes, shape.pitch, RowsOf(image, shape), D3DCUBEMAP_FACES(face));
            if (hr < 0) {
                made->Release();
                return Fail(self, fileName, "a texture level could not be locked", hr);
            }
        }
    }
    *texture = made;
    return S_OK;
}

HRESULT LoadCreateVolumeTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                         IDirect3DVolumeTexture9** texture) {
    if (texture) *texture = nullptr;
    if (!device || !fileName || !texture) return D3DERR_INVALIDCALL;
    const char* self = "D3DXCreateVolumeTextureFromFileA";
    dds::Image image;
    if (const HRESULT read = ReadDdsFile(self, fileName, image); read < 0) return read;
    if (!image.volume) return Fail(self, fileName, "not a volume texture", D3DXERR_INVALIDDATA);
    IDirect3DVolumeTexture9* made = nullptr;
    HRESULT hr = device->CreateVolumeTexture(image.width, image.height, image.depth, image.levelCount, 0,
                                             D3DFORMAT(image.format), D3DPOOL_MANAGED, &made, nullptr);
    if (hr < 0 || !made)
        return Fail(self, fileName, "the device could not make the texture", hr < 0 ? hr : E_FAIL);
    for (UINT level = 0; level < image.levelCount; ++level) {
        // Each level's depth slices lie one after another in faces[0][level].bytes, sliceBytes
        // apart.
        const dds::Level& source = image.faces[0][level];
        // Example: an uncompressed level with pitch 32 and height 8 has 8 rows and sliceBytes 256,
        // so slice 2 starts at byte 512.
        const std::uint64_t rows = RowsOf(image, source), sliceBytes = std::uint64_t(source.pitch) * rows;
        D3DLOCKED_BOX locked{};
        hr = made->LockBox(level, &locked, nullptr, 0);
        // The lock must fit a full source row in each row and all rows in each slice; a short lock
        // is unlocked and fails like a failed lock.
        if (hr >= 0 && (!locked.pBits || std::uint64_t(locked.RowPitch) < source.pitch ||
                        std::uint64_t(locked.SlicePitch) < std::uint64_t(locked.RowPitch) * rows)) {
            made->UnlockBox(level);
            hr = E_FAIL;
        }
        if (hr < 0) {
            made->Release();
            return Fail(self, fileName, "a texture level could not be locked", hr);
        }
        for (std::uint32_t z = 0; z < source.depth; ++z) {
            // Each depth slice is copied as a 2-D rect whose Pitch is the box's row pitch,
            // starting SlicePitch bytes after the slice before.
            D3DLOCKED_RECT slice{locked.RowPitch,
                                 static_cast<std::uint8_t*>(locked.pBits) + std::size_t(z) * std::size_t(locked.SlicePitch)};
            CopyRows(slice, source.bytes.data() + z * sliceBytes, source.pitch, std::uint32_t(rows));
        }
        made->UnlockBox(level);
    }
    *texture = made;
    return S_OK;
}


// A file whose reading runs out of memory fails like any unreadable file
// (the caller's stand-in takes its place) instead of ending the program.
template <class Load>
HRESULT FailingWhenOutOfMemory(const char* function, LPCSTR fileName, Load load) {
    // Only std::bad_alloc is caught and any other exception passes through; fileName may be null
    // here because the loaders check it inside.
    try {
        return load();
    } catch (const std::bad_alloc&) {
        return Fail(function, fileName ? fileName : "", "out of memory while reading the file", E_OUTOFMEMORY);
    }
}

}  // namespace

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName, IDirect3DTexture9** texture) {
    // Only the flat texture loader consults the device's factory; the cube and volume loaders
    // always take this file's DDS path.
    if (D3DXFactory* factory = D3DXFactoryOf(device))
        return factory->CreateTextureFromFileA(device, fileName, texture);
    return FailingWhenOutOfMemory("D3DXCreateTextureFromFileA", fileName,
                                  [&] { return LoadCreateTextureFromFileA(device, fileName, texture); });
}

HRESULT D3DXCreateCubeTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName, IDirect3DCubeTexture9** texture) {
    return FailingWhenOutOfMemory("D3DXCreateCubeTextureFromFileA", fileName,
                                  [&] { return LoadCreateCubeTextureFromFileA(device, fileName, texture); });
}

HRESULT D3DXCreateVolumeTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                         IDirect3DVolumeTexture9** texture) {
    return FailingWhenOutOfMemory("D3DXCreateVolumeTextureFromFileA", fileName,
                                  [&] { return LoadCreateVolumeTextureFromFileA(device, fileName, texture); });
}
