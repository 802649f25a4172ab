// Texture manager: JPEG members decoded with libjpeg (by the page in the
// browser build), uploaded once as mipmapped textures and bound by script id;
// the three render targets.
// Floor 2 (assets): may use archive and platform.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DecodedImage {
  uint32_t width;
  uint32_t height;
  int32_t components;  // 3: R, G, B, 0 per 32-bit pixel; 1: one grey byte
  uint8_t* pixels;     // bottom row first
};

struct LoadedTexture {
  DecodedImage image;
  LoadedTexture* next;
  int32_t id;
};

constexpr int kTextureIdCount = 128;
constexpr int kScreenTexId = 64;
constexpr int kSmallTexId = 65;
constexpr int kScreen4TexId = 66;
constexpr int kMaxScriptTextures = 63;

// The textures in one value: the GL name of each id (0 until it is bound or
// made; the render targets' among them) and the decoded pictures. What
// follows uploadedCount only texture.cpp touches.
struct TextureStore {
  uint32_t names[kTextureIdCount] = {};
  LoadedTexture* loaded = nullptr;  // newest first
  uint32_t loadedCount = 0;
  uint32_t uploadedCount = 0;  // ids that have their GL texture
  struct UploadedId {
    int32_t id;
    UploadedId* next;
  };
  UploadedId* uploadedIds = nullptr;
  // Script textures kept over a reload: a picture whose member bytes did not
  // change is neither decoded nor uploaded again.
  struct Kept {
    std::string name;
    uint64_t hash;
    DecodedImage image;
    uint32_t glName;  // 0 when it was never bound
  };
  std::vector<Kept> kept;
  // Member name and content hash of each script texture id as loaded.
  std::string source[kTextureIdCount];
  uint64_t hash[kTextureIdCount] = {};
};
extern TextureStore gTextures;

// Texture names of the render targets (entries of gTextures.names).
#define gScreenTex (gTextures.names[kScreenTexId])
#define gSmallTex (gTextures.names[kSmallTexId])
#define gScreen4Tex (gTextures.names[kScreen4TexId])

// Decodes a JPEG held in memory. On a decoder error returns false and puts the
// library's message in `error` (at least 200 bytes). A picture that decodes
// only in part (cut short, damaged data) still succeeds; the library's first
// warning then goes to `warning` (at least 200 bytes, empty when none) when
// given, else to stderr as the library prints it.
bool decodeJpeg(const uint8_t* data, uint32_t size, DecodedImage* image, char* error,
                char* warning = nullptr);

// The picture size its header claims, without decoding it; false when the
// header does not read.
bool readJpegSize(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height);
// The largest picture side taken even when the GL would take more: a header
// can claim any size, and the pixels of one this big already fill 256 MiB.
constexpr uint32_t kMaxPictureSide = 8192;
// The most decoded pixels the pictures of one show may hold together (the
// loading picture and every "texture" line): each costs four bytes here and
// more in the GL, so a few huge pictures would take gigabytes. One 8192 x
// 8192 picture fills it.
constexpr uint64_t kPicturePixelBudget = uint64_t{8192} * 8192;

// Decodes the member as the texture `id`; a missing or undecodable picture is
// fatal ("Data File Corrupted!"). A decoder warning is printed with the
// member's name unless `quietWarnings` (the caller has said it already).
void loadTexture(const char* name, int32_t id, bool quietWarnings = false);
// The same over the member's bytes, read by the caller.
void loadTextureBytes(const char* name, int32_t id, const uint8_t* data, uint32_t size,
                      bool quietWarnings = false);
void bindTexture(int32_t id);
// The render targets, sized by gView: the screen and strip captures and
// PIXELIZE's blocks.
void createScreenTextures();
// The render targets back to the zeros they were made with.
void clearScreenTextures();
// Before a reload: the script's textures (ids 1 to 63) are let go, but kept
// aside, so loading the same member with the same bytes again reuses the
// decoded picture and its GL texture. After the reload, dropKeptTextures frees
// what was not taken again.
void releaseScriptTextures();
// A picture of this name with exactly these bytes is loaded or kept already
// (it decoded then, so it need not be tried again).
bool textureKnown(const char* name, const uint8_t* data, uint32_t size);
void dropKeptTextures();
// The image loaded under this id, or null.
const DecodedImage* findLoadedImage(int32_t id);
