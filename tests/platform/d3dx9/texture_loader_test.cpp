/*
 * Tests the D3DX texture loaders end to end on a RealD3DXDevice. Each test loads a file from the
 * test data or one written into VIEWER_BINARY_DIR/tmp. It then checks the creation call in the
 * recording log, the level count, and the bytes read back by locking levels. Helpers build small
 * BMP files byte by byte, strip labels from logged creation lines, and copy out locked level or
 * volume bytes. A failing load must return a negative HRESULT, leave its out pointer null and
 * print a reason to stderr; the last test runs one load in a forked child under an address-space
 * limit.
 */
#include "platform/d3dx9/texture_loader.h"

#include "platform/formats/dds_reader.h"
#include "platform/formats/file_bytes.h"
#include "platform/formats/image_decode.h"
#include "real_d3dx_device.h"
#include "support/test_data.h"
#include "support/dds_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Fixtures that must exist; names a test expects to miss or spells the Windows
// way go through testing_support::TestDataName.
std::string Testdata(const std::string& name) { return testing_support::TestDataPath(name); }
using testing_support::TestDataName;

// Creates the tmp folder, ignoring a failure because it already exists, and writes the bytes; an
// empty vector makes a zero-byte file. The path is returned even if fopen failed, so the load that
// follows reports the problem.
std::string WriteTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string folder = std::string(VIEWER_BINARY_DIR) + "/tmp";
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A read failure is recorded with EXPECT and yields an empty vector, so the test carries on and
// its comparisons fail.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(formats::ReadFileBytes(path, bytes, error)) << error;
    return bytes;
}

// Creation calls of the log without the label they gave (" -> tex3").
std::vector<std::string> Creations(const std::string& call) {
    std::vector<std::string> lines = recording::CallsStartingWith(call + "(");
    // Cuts at the first " -> "; a line without one is kept whole, since find returns npos.
    for (std::string& line : lines) line = line.substr(0, line.find(" -> "));
    return lines;
}

// The bytes of one level as the texture holds them (the recording texture keeps them).
template <class Texture, class... Face>
std::vector<std::uint8_t> LevelBytes(Texture* texture, UINT level, std::size_t size, Face... face) {
    D3DLOCKED_RECT locked{};
    // Copies `size` bytes straight from pBits without stepping by Pitch, and a failed lock gives
    // an empty vector that differs from any expected bytes. The Face pack is empty for flat
    // textures and holds one D3DCUBEMAP_FACES value for cube maps, matching the two LockRect
    // forms.
    if (texture->LockRect(face..., level, &locked, nullptr, 0) < 0) return {};
    const auto* p = static_cast<const std::uint8_t*>(locked.pBits);
    std::vector<std::uint8_t> bytes(p, p + size);
    texture->UnlockRect(face..., level);
    return bytes;
}

TEST(TextureLoader, ImagesGetAManagedArgbTextureWithAFullChain) {
    struct Case {
        const char* path;
        const char* create;
    };
    // Levels run down to 1 x 1 from the larger side. For example, 512 x 491 halves 512 down to 1
    // in 9 steps, giving 10 levels, and 256 x 214 gives 9.
    const Case cases[] = {
        {"sdk/tiger.bmp", "CreateTexture(256, 256, 9, 0, A8R8G8B8, MANAGED)"},
        {"sdk/spotlight.bmp", "CreateTexture(256, 214, 9, 0, A8R8G8B8, MANAGED)"},
        {"sdk/rock01.jpg", "CreateTexture(512, 491, 10, 0, A8R8G8B8, MANAGED)"},
        {"x/test.png", "CreateTexture(512, 512, 10, 0, A8R8G8B8, MANAGED)"},
        {"x/top.tga", "CreateTexture(256, 256, 9, 0, A8R8G8B8, MANAGED)"},
    };
    loader_test::RealD3DXDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case clears the log so only its own creation and lock calls are counted.
        recording::Clear();
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(&device, Testdata(c.path).c_str(), &texture), S_OK);
        ASSERT_NE(texture, nullptr);
        // Exactly one CreateTexture line must appear, so the loader makes no texture besides the
        // one it returns.
        EXPECT_EQ(Creations("CreateTexture"), std::vector<std::string>{c.create});
        // Every level was locked and unlocked once.
        const DWORD levels = texture->GetLevelCount();
        // Texture calls are logged under the texture's label, tex followed by a number. Two
        // entries per level leaves room for nothing but the locks; for example, 9 levels give 18
        // entries.
        EXPECT_EQ(recording::CallsStartingWith("tex").size(), 2u * levels) << recording::LogText();
        // Level 0 holds the decoded picture.
        const auto file = FileBytes(Testdata(c.path));
        image::Bitmap bitmap;
        std::string error, warning;
        // The expected BGRA bytes come from decoding the file again with image::DecodeImage and
        // are compared against level 0 only.
        ASSERT_TRUE(image::DecodeImage(file.data(), file.size(), bitmap, error, warning));
        EXPECT_EQ(LevelBytes(texture, 0, bitmap.bgra.size()), bitmap.bgra);
        texture->Release();
    }
}

// A 2 x 2 24-bit BMP: its bottom row, then its top row, each pixel B, G, R
// and each row padded to 4 bytes.
std::vector<std::uint8_t> TwoByTwoBmp(const std::uint8_t (&rows)[16]) {
    // 54 header bytes (a 14-byte file header and a 40-byte info header) plus 16 pixel bytes. Each
    // row is 2 pixels of 3 bytes, 6 padded to 8, and there are 2 rows, hence the size of 70.
    std::vector<std::uint8_t> bmp(54 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    const std::uint32_t size = 70, offset = 54, info = 40, w = 2, h = 2;
    std::memcpy(&bmp[2], &size, 4);
    std::memcpy(&bmp[10], &offset, 4);
    std::memcpy(&bmp[14], &info, 4);
    std::memcpy(&bmp[18], &w, 4);
    std::memcpy(&bmp[22], &h, 4);
    // Offset 26 is the plane count and 28 the bits per pixel; every other field, compression
    // included, stays zero.
    bmp[26] = 1;
    bmp[28] = 24;
    std::memcpy(&bmp[54], rows, 16);
    return bmp;
}

TEST(TextureLoader, MipLevelsAverageTheLevelAbove) {
    // Red, white over blue, green; the 1 x 1 level is their average.
    const std::uint8_t rows[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    loader_test::RealD3DXDevice device;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(&device, WriteTemp("four.bmp", TwoByTwoBmp(rows)).c_str(), &texture), S_OK);
    // A 2 x 2 picture has the levels 2 x 2 and 1 x 1, so two.
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    // B = (0 + 255 + 255 + 0) / 4, G = (0 + 255 + 0 + 255) / 4, R = (255 + 255 + 0 + 0) / 4, rounded.
    EXPECT_EQ(LevelBytes(texture, 1, 4), (std::vector<std::uint8_t>{128, 128, 128, 255}));
    texture->Release();
}

// A picture named again is decoded once while the file keeps its size and
// modification time; each load still makes a texture of its own.
TEST(TextureLoader, APictureNamedAgainIsDecodedOnceUntilItChanges) {
    // Both pictures make 70-byte files, so rewriting with grey keeps the size; every grey pixel is
    // 9, 9, 9.
    const std::uint8_t black[16] = {}, grey[16] = {9, 9, 9, 9, 9, 9, 0, 0, 9, 9, 9, 9, 9, 9, 0, 0};
    const std::string path = WriteTemp("decoded_once.bmp", TwoByTwoBmp(black));
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Sets the modification time to that of the first write plus extraSeconds and keeps the first
    // access time. An extraSeconds of 0 restores exactly the time the first load saw.
    auto setTime = [&](long extraSeconds) {
        const timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec + extraSeconds, before.st_mtim.tv_nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    loader_test::RealD3DXDevice device;
    auto firstTexel = [&](IDirect3DTexture9** texture) {
        EXPECT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), texture), S_OK);
        // Returns the first pixel as B, G, R, A, or an empty vector when no texture came back.
        return *texture ? LevelBytes(*texture, 0, 4) : std::vector<std::uint8_t>{};
    };
    IDirect3DTexture9 *first = nullptr, *second = nullptr, *third = nullptr;
    EXPECT_EQ(firstTexel(&first), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    // Same size and time, other bytes: the decoded picture is used again.
    WriteTemp("decoded_once.bmp", TwoByTwoBmp(grey));
    setTime(0);
    EXPECT_EQ(firstTexel(&second), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    // The decoded picture is reused, but each load must still return its own texture object.
    EXPECT_NE(first, second);
    // A new modification time decodes the file again.
    setTime(1);
    // One second later counts as a change, even though the size is still 70 bytes.
    EXPECT_EQ(firstTexel(&third), (std::vector<std::uint8_t>{9, 9, 9, 255}));
    for (IDirect3DTexture9* t : {first, second, third})
        if (t) t->Release();
}

TEST(TextureLoader, DdsKeepsItsFormatAndLevels) {
    struct Case {
        const char* path;
        const char* create;
    };
    // The fields of each line follow the CreateTexture argument order: width, height, levels,
    // usage, format, pool.
    const Case cases[] = {
        {"sdk/dds/cellwall.dds", "CreateTexture(256, 256, 9, 0, DXT1, MANAGED)"},
        {"sdk/dds/linear.dds", "CreateTexture(16, 16, 5, 0, A8R8G8B8, MANAGED)"},
        {"sdk/dds/rainbow.dds", "CreateTexture(128, 1, 1, 0, X8R8G8B8, MANAGED)"},
        {"sdk/ripples.dds", "CreateTexture(128, 128, 8, 0, A8R8G8B8, MANAGED)"},
        // A cube map asked for as a flat texture gives its first face.
        {"sdk/skybox02.dds", "CreateTexture(256, 256, 1, 0, X8R8G8B8, MANAGED)"},
        {"sdk/dds/LobbyCube.dds", "CreateTexture(256, 256, 1, 0, DXT1, MANAGED)"},
    };
    loader_test::RealD3DXDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        recording::Clear();
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(&device, Testdata(c.path).c_str(), &texture), S_OK);
        EXPECT_EQ(Creations("CreateTexture"), std::vector<std::string>{c.create});
        const auto file = FileBytes(Testdata(c.path));
        dds::Image image;
        std::string error;
        ASSERT_TRUE(dds::ReadDds(file.data(), file.size(), image, error));
        // Only face 0 of the reader's image is compared, for each level up to the file's own level
        // count.
        for (UINT level = 0; level < image.levelCount; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const auto& expected = image.faces[0][level].bytes;
            EXPECT_EQ(LevelBytes(texture, level, expected.size()), expected);
        }
        texture->Release();
    }
}

TEST(TextureLoader, CubeMapsKeepAllSixFaces) {
    loader_test::RealD3DXDevice device;
    IDirect3DCubeTexture9* cube = nullptr;
    const std::string path = Testdata("sdk/dds/LobbyCube.dds");
    ASSERT_EQ(D3DXCreateCubeTextureFromFileA(&device, path.c_str(), &cube), S_OK);
    EXPECT_EQ(Creations("CreateCubeTexture"),
              std::vector<std::string>{"CreateCubeTexture(256, 1, 0, DXT1, MANAGED)"});
    const auto file = FileBytes(path);
    for (DWORD face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        // Faces follow one another in the file, 32 KiB of DXT1 blocks each.
        const std::vector<std::uint8_t> expected(file.begin() + 128 + face * 32768, file.begin() + 128 + (face + 1) * 32768);
        EXPECT_EQ(LevelBytes(cube, 0, 32768, D3DCUBEMAP_FACES(face)), expected);
    }
    cube->Release();
}

TEST(TextureLoader, PartialCubeMapsGetBlackFaces) {
    // 4 x 4 A8R8G8B8 with only +Y present.
    std::vector<std::uint8_t> file(128, 0);
    // 31 words make up the 124 bytes that the first word gives as the header size. One 4 x 4 face
    // at 4 bytes a pixel is the 64 bytes of 0xAB that follow.
    const std::uint32_t header[31] = {124, 0x1007, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      32, 0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 0x1008, 0x200 | 0x1000};
    std::memcpy(file.data(), "DDS ", 4);
    std::memcpy(file.data() + 4, header, sizeof header);
    file.insert(file.end(), 64, 0xAB);
    loader_test::RealD3DXDevice device;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileA(&device, WriteTemp("partial_cube.dds", file).c_str(), &cube), S_OK);
    for (DWORD face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        // Index 2 is D3DCUBEMAP_FACE_POSITIVE_Y, the one face with data; the other five must read
        // as zeros.
        const std::vector<std::uint8_t> expected(64, face == 2 ? 0xAB : 0x00);
        EXPECT_EQ(LevelBytes(cube, 0, 64, D3DCUBEMAP_FACES(face)), expected);
    }
    cube->Release();
    // A flat texture from it is its first present face.
    IDirect3DTexture9* texture = nullptr;
    // The same path that WriteTemp returned above, rebuilt from VIEWER_BINARY_DIR.
    ASSERT_EQ(D3DXCreateTextureFromFileA(&device, (std::string(VIEWER_BINARY_DIR) + "/tmp/partial_cube.dds").c_str(), &texture), S_OK);
    EXPECT_EQ(LevelBytes(texture, 0, 64), std::vector<std::uint8_t>(64, 0xAB));
    texture->Release();
}

// The volume counterpart of LevelBytes: it copies `size` bytes from the start of the locked box,
// or returns an empty vector if LockBox fails.
std::vector<std::uint8_t> VolumeBytes(IDirect3DVolumeTexture9* texture, UINT level, std::size_t size) {
    D3DLOCKED_BOX locked{};
    if (texture->LockBox(level, &locked, nullptr, 0) < 0) return {};
    const auto* p = static_cast<const std::uint8_t*>(locked.pBits);
    std::vector<std::uint8_t> bytes(p, p + size);
    texture->UnlockBox(level);
    return bytes;
}

TEST(TextureLoader, VolumesKeepEverySliceOfEveryLevel) {
    // Level l, slice z: every byte is 16 * l + z + 1.
    const std::string path = WriteTemp("volume.dds", [] {
        std::vector<std::uint8_t> payload;
        // Each level halves width, height and depth, stopping at 1, and a level's slices follow
        // one another at 4 bytes a pixel.
        const std::uint32_t sizes[3][3] = {{4, 4, 2}, {2, 2, 1}, {1, 1, 1}};
        for (std::uint32_t l = 0; l < 3; ++l)
            for (std::uint32_t z = 0; z < sizes[l][2]; ++z)
                payload.insert(payload.end(), std::size_t(sizes[l][0]) * sizes[l][1] * 4, std::uint8_t(16 * l + z + 1));
        return dds_file::Make(4, 4, 2, 3, dds_file::kArgb, dds_file::kVolume, payload);
    }());
    loader_test::RealD3DXDevice device;
    recording::Clear();
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileA(&device, path.c_str(), &volume), S_OK);
    EXPECT_EQ(Creations("CreateVolumeTexture"),
              std::vector<std::string>{"CreateVolumeTexture(4, 4, 2, 3, 0, A8R8G8B8, MANAGED)"});
    ASSERT_EQ(volume->GetLevelCount(), 3u);
    // Level 0 is two 64-byte slices (4 x 4 pixels of 4 bytes), the first of 1s and the second of
    // 2s.
    std::vector<std::uint8_t> level0(64, 1);
    level0.insert(level0.end(), 64, 2);
    EXPECT_EQ(VolumeBytes(volume, 0, 128), level0);
    EXPECT_EQ(VolumeBytes(volume, 1, 16), std::vector<std::uint8_t>(16, 17));
    EXPECT_EQ(VolumeBytes(volume, 2, 4), std::vector<std::uint8_t>(4, 33));
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(volume->GetLevelDesc(1, &desc), D3D_OK);
    // Packs width, height and depth into one number: level 1's 2, 2, 1 give 221.
    EXPECT_EQ(desc.Width * 100 + desc.Height * 10 + desc.Depth, 221u);
    volume->Release();

    // As a flat texture: the first slice of each level.
    recording::Clear();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), &texture), S_OK);
    // Loaded flat, the file keeps all three levels of the 4 x 4 chain.
    EXPECT_EQ(Creations("CreateTexture"), std::vector<std::string>{"CreateTexture(4, 4, 3, 0, A8R8G8B8, MANAGED)"});
    EXPECT_EQ(LevelBytes(texture, 0, 64), std::vector<std::uint8_t>(64, 1));
    EXPECT_EQ(LevelBytes(texture, 1, 16), std::vector<std::uint8_t>(16, 17));
    texture->Release();
}

TEST(TextureLoader, DeepVolumeAsAFlatTextureTakesTheLevelsAFlatChainHas) {
    // 2 x 2 x 8 has four levels; a 2 x 2 texture has two.
    std::vector<std::uint8_t> payload(2 * 2 * 8 * 4 + 4 * 4 + 2 * 4 + 4, 0x5A);
    const std::string path = WriteTemp("deep_volume.dds", dds_file::Make(2, 2, 8, 4, dds_file::kArgb, dds_file::kVolume, payload));
    loader_test::RealD3DXDevice device;
    recording::Clear();
    IDirect3DTexture9* texture = nullptr;
    // The streamed GetCapturedStderr runs only if the assertion fails. On success, capture is
    // still on, and the next call ends it and discards what the loader printed.
    testing::internal::CaptureStderr();
    ASSERT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), &texture), S_OK) << testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    texture->Release();
}

TEST(TextureLoader, HalfFloatCubeMapKeepsItsFormat) {
    std::vector<std::uint8_t> payload;
    // 2 x 2 pixels of 8 bytes make 32 bytes per face, each face filled with its index plus one so
    // the faces can be told apart.
    for (int face = 0; face < 6; ++face) payload.insert(payload.end(), 2 * 2 * 8, std::uint8_t(face + 1));
    const std::string path =
        WriteTemp("half_cube.dds", dds_file::Make(2, 2, 0, 0, dds_file::ByNumber(113), dds_file::kCube | dds_file::kAllFaces, payload));
    loader_test::RealD3DXDevice device;
    recording::Clear();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileA(&device, path.c_str(), &cube), S_OK);
    EXPECT_EQ(Creations("CreateCubeTexture"), std::vector<std::string>{"CreateCubeTexture(2, 1, 0, A16B16G16R16F, MANAGED)"});
    for (DWORD face = 0; face < 6; ++face)
        EXPECT_EQ(LevelBytes(cube, 0, 32, D3DCUBEMAP_FACES(face)), std::vector<std::uint8_t>(32, std::uint8_t(face + 1)));
    cube->Release();
}

TEST(TextureLoader, FailuresAreNegativeLeaveNothingAndSayWhy) {
    const auto png = FileBytes(Testdata("x/test.png"));
    const auto dds = FileBytes(Testdata("sdk/dds/linear.dds"));
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", TestDataName("sdk/no_such_texture.bmp"), "no_such_texture.bmp: No such file"},
        {"zero-byte file", WriteTemp("zero.bmp", {}), "zero.bmp: empty file"},
        {"truncated PNG", WriteTemp("half.png", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2)), "half.png: cannot decode"},
        {"truncated DDS", WriteTemp("cut.dds", std::vector<std::uint8_t>(dds.begin(), dds.end() - 4)), "cut.dds: DDS: truncated mip 4"},
        {"not a picture", WriteTemp("text.bmp", std::vector<std::uint8_t>(100, 'x')), "text.bmp: not a readable image"},
    };
    loader_test::RealD3DXDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording::Clear();
        // Starts non-null, so the later check proves the loader wrote null on failure instead of
        // leaving the pointer untouched.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(&device);  // must be overwritten
        // Capture surrounds only this call, so err holds only this load's messages.
        testing::internal::CaptureStderr();
        const HRESULT hr = D3DXCreateTextureFromFileA(&device, c.path.c_str(), &texture);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(hr, 0);
        EXPECT_EQ(texture, nullptr);
        // Every failure, the truncated DDS included, must be found before any texture is created.
        EXPECT_TRUE(recording::CallsStartingWith("CreateTexture(").empty());
        EXPECT_NE(err.find("D3DXCreateTextureFromFileA: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    IDirect3DCubeTexture9* cube = nullptr;
    testing::internal::CaptureStderr();
    // linear.dds loads as a flat texture in DdsKeepsItsFormatAndLevels, and here cube and volume
    // loads of it must fail, each with its own reason.
    EXPECT_LT(D3DXCreateCubeTextureFromFileA(&device, Testdata("sdk/dds/linear.dds").c_str(), &cube), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a cube map"), std::string::npos);
    EXPECT_EQ(cube, nullptr);
    IDirect3DVolumeTexture9* volume = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_LT(D3DXCreateVolumeTextureFromFileA(&device, Testdata("sdk/dds/linear.dds").c_str(), &volume), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a volume texture"), std::string::npos);
    EXPECT_EQ(volume, nullptr);
}

TEST(TextureLoader, DeviceFailuresReleaseWhatWasMade) {
    recording::RecordingScript script;
    // Every LockRect fails, so filling a level fails after CreateTexture has already succeeded.
    script.failingCalls = {"LockRect"};
    loader_test::RealD3DXDevice device(script);
    IDirect3DTexture9* texture = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_LT(D3DXCreateTextureFromFileA(&device, Testdata("sdk/tiger.bmp").c_str(), &texture), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture, nullptr);
    // The one texture made, logged as tex1, must be released exactly once.
    EXPECT_EQ(recording::CallsStartingWith("tex1.Release()").size(), 1u) << recording::LogText();
}

TEST(TextureLoader, WindowsNamesAndTheFactory) {
    loader_test::RealD3DXDevice device;
    // rock.x names "Rock01.jpg"; the file on disk is rock01.jpg.
    IDirect3DTexture9* texture = nullptr;
    // TestDataName turns the Windows spelling into the name used under the test data; the load
    // must still return S_OK.
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, TestDataName("sdk\\Rock01.jpg").c_str(), &texture), S_OK);
    if (texture) texture->Release();
    // room.x's names, doubled backslashes and all, relative to the folder of the scene.
    texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, TestDataName("sdk\\misc\\\\env2.bmp").c_str(), &texture), S_OK);
    if (texture) texture->Release();
    // An installed D3DX factory (the recorder's) takes the call whole.
    recording::Install();
    texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileA(device.recording(), "textures\\stones.bmp", &texture), S_OK);
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateTextureFromFileA(").size(), 1u) << recording::LogText();
    if (texture) texture->Release();
}

}  // namespace

// A picture that needs more memory than there is fails its one load with the
// reason, nothing made, and the program goes on (a stand-in takes its place):
// an 8192 x 8192 run-length TGA of 2 MB, loaded with the address space held
// to a little more than the decoder's own copy of the picture.
TEST(TextureLoader, RunningOutOfMemoryFailsTheLoad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#else
    constexpr std::uint16_t kSide = 8192;
    // An 18-byte TGA header: byte 2 is the image type, bytes 12 to 15 the width and height (low
    // byte first), byte 16 the bits per pixel, and the rest zero.
    std::string tga(18, '\0');
    tga[2] = 10;  // run-length true colour
    tga[12] = char(kSide & 0xff);
    tga[13] = char(kSide >> 8);
    tga[14] = char(kSide & 0xff);
    tga[15] = char(kSide >> 8);
    tga[16] = 24;
    // Each 4-byte packet stands for 128 pixels, as the loop count assumes: 8192 x 8192 / 128 is
    // 524288 packets, 2 MB of file.
    for (std::size_t packet = 0; packet < std::size_t(kSide) * kSide / 128; ++packet) tga += "\xff\x10\x20\x30";
    const std::string path = std::string(VIEWER_BINARY_DIR) + "/tmp/huge.tga";
    mkdir((std::string(VIEWER_BINARY_DIR) + "/tmp").c_str(), 0755);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(tga.data(), 1, tga.size(), f);
    std::fclose(f);

    // The child reports its outcome through this pipe; running the load in a child keeps the
    // address-space limit out of the test process.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Room for the decoder's 192 MB copy, not for the 256 MB picture besides it.
        long pages = 0;
        // The first number in /proc/self/statm is the process's total size in pages. If it cannot
        // be read, pages stays 0 and the limit is only the 300 MiB allowance.
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // The limit is the current size plus 300 MiB. The decoder's 24-bit copy, 8192 x 8192 x 3 =
        // 192 MiB, fits, but adding the 32-bit picture, 8192 x 8192 x 4 = 256 MiB, would need 448
        // MiB.
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(300) << 20);
        const rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        int outcome = 0;  // 1: failed with the reason, 2: loaded
        {
            // The inner block ends the device, releasing it and uninstalling the recorder, before
            // the outcome is sent.
            loader_test::RealD3DXDevice device;
            IDirect3DTexture9* texture = nullptr;
            testing::internal::CaptureStderr();
            const HRESULT hr = D3DXCreateTextureFromFileA(&device, path.c_str(), &texture);
            const std::string err = testing::internal::GetCapturedStderr();
            // A success or a texture handed back counts as loaded. A failure whose stderr lacks
            // "out of memory" leaves outcome at 0.
            if (hr >= 0 || texture) outcome = 2;
            else if (err.find("out of memory") != std::string::npos) outcome = 1;
            if (texture) texture->Release();
        }
        const ssize_t written = write(fds[1], &outcome, sizeof outcome);
        // _exit runs no atexit handlers or static destructors in the forked copy; status 1 means
        // the outcome could not be written.
        _exit(written == sizeof outcome ? 0 : 1);
    }
    int outcome = -1;
    // outcome stays -1 when fork failed or the child sent nothing.
    if (child > 0 && read(fds[0], &outcome, sizeof outcome) != sizeof outcome) outcome = -1;
    close(fds[0]);
    close(fds[1]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    // A normal exit with status 0 shows the child outlived the failed allocation and reached its
    // write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program did not go on";
    EXPECT_EQ(outcome, 1) << "0: failed without saying it ran out of memory, 2: loaded";
    std::remove(path.c_str());
#endif
}
