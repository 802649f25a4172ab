// Texture manager: decodes JPEG members with libjpeg from memory, keeps the
// pixels, uploads each texture once as mipmaps and binds by script id; makes
// the render targets the capture scenes copy the frame into.
#include "assets/texture.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifndef __EMSCRIPTEN__
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>
#endif

#include "archive/archive.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "platform/text.h"

// Turns JPEG bytes into GL textures addressed by small ids. A load hashes the bytes, then either
// takes back a kept texture or decodes the picture and links it in; bindTexture() uploads on an
// id's first bind and afterwards just binds. Separate lists record decoded and uploaded ids, and
// their counts bound the searches, so list and count must change together. A reload moves script
// textures aside, claims matches by name and hash, then frees the rest. Render targets bypass
// decoding and are created straight from the view's sizes.
TextureStore gTextures;

using UploadedId = TextureStore::UploadedId;
using KeptTexture = TextureStore::Kept;

// Needed when a GL texture is taken over: without the entry, bindTexture() would generate a second
// name for the id and upload the pixels again.
static void markUploaded(int32_t id) {
  gTextures.uploadedIds = new UploadedId{id, gTextures.uploadedIds};
  ++gTextures.uploadedCount;
}

// Takes a kept texture of this name and content for `id`; false when none.
static bool reuseKeptTexture(const std::string& name, uint64_t hash, int32_t id) {
  for (size_t i = 0; i < gTextures.kept.size(); ++i) {
    KeptTexture& kept = gTextures.kept[i];
    if (kept.name != name || kept.hash != hash) continue;
    gTextures.loaded = new LoadedTexture{kept.image, gTextures.loaded, id};
    ++gTextures.loadedCount;
    // A zero name means the picture was decoded but has no GL texture; bindTexture() then uploads
    // it as usual.
    if (kept.glName) {
      gTextures.names[id] = kept.glName;
      markUploaded(id);
    }
    // Erasing does not free the pixels, which the new node now uses, and keeps dropKeptTextures()
    // from freeing them later. It must come last because `kept` refers into the vector.
    gTextures.kept.erase(gTextures.kept.begin() + long(i));
    return true;
  }
  return false;
}

// The browser build decodes pictures in the page instead (texture_web.cpp).
#ifndef __EMSCRIPTEN__
// --- memory data source -----------------------------------------------------

struct MemorySource {
  jpeg_source_mgr pub;
  const JOCTET* data;
};

static const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

static void initSource(j_decompress_ptr) {}
static void termSource(j_decompress_ptr) {}

// The whole member is already present, so running dry means truncated data:
// hand the decoder an end-of-image marker so it finishes instead of asking
// again forever.
static boolean fillInputBuffer(j_decompress_ptr cinfo) {
  // The warning reaches keepWarning(), so a truncated picture can still decode while its caller
  // learns of it.
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kFakeEoi;
  cinfo->src->bytes_in_buffer = 2;
  // TRUE says that bytes are available; FALSE would ask the decoder to suspend, which suits only
  // sources that receive more data later.
  return TRUE;
}

static void skipInputData(j_decompress_ptr cinfo, long count) {
  // Must precede the cast below, which would turn a negative count into a huge one.
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t n = static_cast<size_t>(count);
  // Asked to skip 500 bytes with 120 left, it skips 120; the empty buffer then makes the decoder
  // call fillInputBuffer().
  if (n > src->bytes_in_buffer) n = src->bytes_in_buffer;  // never past the member
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

static void useMemorySource(j_decompress_ptr cinfo, const uint8_t* data, uint32_t size) {
  // Comes from the decoder's own permanent pool, so jpeg_create_decompress() must have run first,
  // and jpeg_destroy_decompress() frees it.
  auto* src = static_cast<MemorySource*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
  // The bytes are referenced, not copied, so they must stay in place until decoding ends.
  src->pub.next_input_byte = data;
  src->pub.bytes_in_buffer = size;
  src->pub.init_source = initSource;
  src->pub.fill_input_buffer = fillInputBuffer;
  src->pub.skip_input_data = skipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = termSource;
  src->data = data;
  cinfo->src = &src->pub;
}

// --- decoding -----------------------------------------------------------------

struct ErrorManager {
  // Must stay the first member: the library holds a pointer to it, and the callbacks cast that
  // pointer back to ErrorManager.
  jpeg_error_mgr pub;
  jmp_buf escape;
  // Points to the caller's buffer, which needs JMSG_LENGTH_MAX bytes, the length format_message
  // may fill.
  char* message;
  char warning[JMSG_LENGTH_MAX];  // the first warning, kept instead of printed
};

// Errors come back here instead of ending the process, so the caller can
// restore the display before it stops.
static void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // The library requires that error_exit does not return. The jump lands in decodeInto() or
  // readHeaderInto(), whichever called setjmp, and that function must still be running.
  std::longjmp(err->escape, 1);
}

// The library prints its warnings on stderr without saying which picture they
// are about; they are kept for the caller, who knows.
static void keepWarning(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (!err->warning[0]) (*cinfo->err->format_message)(cinfo, err->warning);
}

// Gives the smaller of the driver's limit and kMaxPictureSide. Without a usable answer glMax stays
// 0 and the constant alone applies, so decoding also works with no GL context.
static uint32_t maxPictureSide() {
  // Without a current context libGL's dispatch leaves the value untouched.
  GLint glMax = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
  return glMax > 0 && static_cast<uint32_t>(glMax) < kMaxPictureSide ? static_cast<uint32_t>(glMax)
                                                                     : kMaxPictureSide;
}

static bool decodeInto(jpeg_decompress_struct* cinfo, ErrorManager* err, const uint8_t* data,
                       uint32_t size, DecodedImage* image, uint8_t** scanline) {
  // Set before the first library call, since any of them may jump. The pixel and scanline pointers
  // live in the caller, so buffers allocated before a jump can still be found and freed there.
  if (setjmp(err->escape)) return false;
  jpeg_create_decompress(cinfo);
  useMemorySource(cinfo, data, size);
  jpeg_read_header(cinfo, TRUE);
  // Checked before anything is allocated for pixels: the header alone can
  // claim gigabytes.
  const uint32_t maxSide = maxPictureSide();
  if (cinfo->image_width > maxSide || cinfo->image_height > maxSide) {
    std::snprintf(err->message, JMSG_LENGTH_MAX,
                  "picture of %u x %u pixels is larger than the largest texture (%u x %u)",
                  static_cast<unsigned>(cinfo->image_width), static_cast<unsigned>(cinfo->image_height),
                  maxSide, maxSide);
    return false;
  }
  // output_width, output_height and output_components are settled by this call, so they are read
  // after it.
  jpeg_start_decompress(cinfo);
  int components = cinfo->output_components;
  if (components != 1 && components != 3) {
    std::snprintf(err->message, JMSG_LENGTH_MAX, "unsupported picture with %d colour components",
                  components);
    return false;
  }
  image->width = cinfo->output_width;
  image->height = cinfo->output_height;
  image->components = components;
  // Colour is widened from three bytes to four and grey stays at one: a 640 x 480 colour picture
  // takes 1,228,800 bytes.
  size_t pixelBytes = components == 3 ? 4 : 1;
  image->pixels = static_cast<uint8_t*>(std::calloc(size_t(image->width) * image->height, pixelBytes));
  *scanline = static_cast<uint8_t*>(std::malloc(size_t(image->width) * components));
  if (!image->pixels || !*scanline) {
    std::snprintf(err->message, JMSG_LENGTH_MAX, "out of memory for a %ux%u picture", image->width,
                  image->height);
    return false;
  }
  uint32_t rowsRead = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = *scanline;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    // JPEG rows arrive top first while GL expects the bottom row first, so the picture is flipped
    // here: in one 480 rows high, row 0 goes to row 479.
    uint8_t* dest = image->pixels + size_t(image->height - 1 - rowsRead) * image->width * pixelBytes;
    if (components == 3) {
      for (uint32_t i = 0; i < image->width; ++i) {
        dest[4 * i] = row[3 * i];
        dest[4 * i + 1] = row[3 * i + 1];
        dest[4 * i + 2] = row[3 * i + 2];
        // This byte only pads the pixel to the GL_RGBA layout; upload() asks for three components,
        // so GL drops it.
        dest[4 * i + 3] = 0;
      }
    } else {
      std::memcpy(dest, row, image->width);
    }
    ++rowsRead;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

// Errors jump back out of the decoder with their message; warnings are kept.
static void useErrorManager(jpeg_decompress_struct* cinfo, ErrorManager* err, char* message) {
  // The defaults are filled in first so that the two overrides below survive, and all of it must
  // precede jpeg_create_decompress(), which can itself raise an error.
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = errorExit;
  err->pub.output_message = keepWarning;
  err->message = message;
  err->warning[0] = '\0';
}

// On success the caller owns image->pixels, to be released with free(); on failure they are null
// and `error` holds the reason. `error` needs 200 bytes, as does `warning` unless it is null, in
// which case a warning goes to standard error.
bool decodeJpeg(const uint8_t* data, uint32_t size, DecodedImage* image, char* error,
                char* warning) {
  *image = DecodedImage{0, 0, 0, nullptr};
  if (warning) warning[0] = '\0';
  // The decoder would read the end marker the source hands it when it runs dry.
  if (size == 0) {
    std::snprintf(error, 200, "the file is empty");
    return false;
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  char message[JMSG_LENGTH_MAX] = "";
  useErrorManager(&cinfo, &err, message);
  *image = DecodedImage{0, 0, 0, nullptr};
  uint8_t* scanline = nullptr;
  bool ok = decodeInto(&cinfo, &err, data, size, image, &scanline);
  // Runs after success and failure alike, since a jump out of the decoder skips its own clean-up.
  jpeg_destroy_decompress(&cinfo);
  std::free(scanline);
  if (!ok) {
    std::free(image->pixels);
    image->pixels = nullptr;
    std::snprintf(error, 200, "%s", message);
  }
  if (warning)
    std::snprintf(warning, 200, "%s", ok ? err.warning : "");
  else if (ok && err.warning[0])
    std::fprintf(stderr, "%s\n", err.warning);
  return ok;
}

static bool readHeaderInto(jpeg_decompress_struct* cinfo, ErrorManager* err, const uint8_t* data,
                           uint32_t size, uint32_t* width, uint32_t* height) {
  if (setjmp(err->escape)) return false;
  jpeg_create_decompress(cinfo);
  useMemorySource(cinfo, data, size);
  jpeg_read_header(cinfo, TRUE);
  *width = cinfo->image_width;
  *height = cinfo->image_height;
  return true;
}

// Parses the header and decodes no pixels. Both sizes are stored after the header has been read,
// so on failure they stay 0.
bool readJpegSize(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  if (size == 0) return false;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  char message[JMSG_LENGTH_MAX] = "";
  useErrorManager(&cinfo, &err, message);
  bool ok = readHeaderInto(&cinfo, &err, data, size, width, height);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

#endif

// --- textures -------------------------------------------------------------------

void loadTexture(const char* name, int32_t id, bool quietWarnings) {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember(name, &size);
  if (!data) {
    failUnreadableMember(name);
    if (!gArchive.lastLoadSaid())
      std::fprintf(stderr, "%s: no such member in the archive\n", printable(name).c_str());
    fatalError("Data File Corrupted!");
  }
  // The decoder reads straight from the member, so it is released only after this returns.
  loadTextureBytes(name, id, data, size, quietWarnings);
  gArchive.releaseMember(data);
}

void loadTextureBytes(const char* name, int32_t id, const uint8_t* data, uint32_t size,
                      bool quietWarnings) {
  // Checked first because the id indexes the source, hash and name arrays below.
  if (id < 0 || id >= kScreenTexId) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Texture Manager:Too many textures: \"%s\" would get id %d, but at most %d "
                  "script textures fit",
                  printable(name).c_str(), id, kMaxScriptTextures);
    fatalError(text);
  }
  uint64_t hash = hashBytes(data, size);
  // Recorded whether the texture is reused or decoded, because releaseScriptTextures() files it
  // under this name and hash at the next reload.
  gTextures.source[id] = name;
  gTextures.hash[id] = hash;
  if (reuseKeptTexture(name, hash, id)) {
    bindTexture(id);
    return;
  }
  DecodedImage image;
  char error[200];
  char warning[200];
  if (!decodeJpeg(data, size, &image, error, warning)) {
    std::fprintf(stderr, "%s: %s\n", printable(name).c_str(), error);
    // The box (and the page, where there is no terminal) names it too.
    platformSetFatalCause(printable(name) + ": " + error);
    fatalError("Data File Corrupted!");
  }
  if (warning[0] && !quietWarnings) std::fprintf(stderr, "%s: %s\n", printable(name).c_str(), warning);
  auto* node = new LoadedTexture{image, gTextures.loaded, id};
  gTextures.loaded = node;
  ++gTextures.loadedCount;
  // Binding now does the upload during loading instead of at first use; it also leaves this
  // texture bound and texturing enabled.
  bindTexture(id);
}

bool textureKnown(const char* name, const uint8_t* data, uint32_t size) {
  uint64_t hash = hashBytes(data, size);
  for (const KeptTexture& kept : gTextures.kept)
    if (kept.name == name && kept.hash == hash) return true;
  // Source and hash stay behind when a texture is released, so a match counts only if the id still
  // has a loaded image. The same name with changed bytes is not known.
  for (int id = 1; id <= kMaxScriptTextures; ++id)
    if (gTextures.source[id] == name && gTextures.hash[id] == hash && findLoadedImage(id)) return true;
  return false;
}

void releaseScriptTextures() {
  // `link` points at the pointer that leads to the current node, so the head and later nodes are
  // unlinked in the same way.
  LoadedTexture** link = &gTextures.loaded;
  while (*link) {
    LoadedTexture* node = *link;
    if (node->id < 1 || node->id > kMaxScriptTextures) {
      link = &node->next;
      continue;
    }
    *link = node->next;
    --gTextures.loadedCount;
    gTextures.kept.push_back(
        KeptTexture{gTextures.source[node->id], gTextures.hash[node->id], node->image, gTextures.names[node->id]});
    // The kept entry now owns the GL name; it is cleared here so that the id no longer refers to
    // it.
    gTextures.names[node->id] = 0;
    delete node;
  }
  // The upload records must go too. Otherwise bindTexture() would take a reloaded id for uploaded
  // and bind name 0 instead of sending the new picture.
  UploadedId** uploaded = &gTextures.uploadedIds;
  while (*uploaded) {
    UploadedId* node = *uploaded;
    if (node->id < 1 || node->id > kMaxScriptTextures) {
      uploaded = &node->next;
      continue;
    }
    *uploaded = node->next;
    --gTextures.uploadedCount;
    delete node;
  }
}

// Belongs after the reload has claimed its matches: whatever is still here loses both its GL
// texture and its pixels.
void dropKeptTextures() {
  for (KeptTexture& kept : gTextures.kept) {
    if (kept.glName) glDeleteTextures(1, &kept.glName);
    std::free(kept.image.pixels);
  }
  gTextures.kept.clear();
}

// The pointer leads into the list node, so it holds only until that texture is released. With a
// repeated id the newest load wins.
const DecodedImage* findLoadedImage(int32_t id) {
  LoadedTexture* node = gTextures.loaded;
  for (uint32_t n = 0; n < gTextures.loadedCount && node; ++n, node = node->next)
    if (node->id == id) return &node->image;
  return nullptr;
}

static void upload(const DecodedImage& image) {
  // Acts on whichever texture is bound, so the caller binds first. The minifying filter reads
  // mipmaps, which the calls below build.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  if (image.components == 3) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                      image.pixels);
  } else {
    // Grey pictures hold one byte per pixel: upload them as luminance, byte
    // aligned, so nothing is read past their rows.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // With an alignment of 4, a row of 5 grey pixels would be stepped over as 8 bytes; with 1 it
    // is 5. Colour rows are multiples of 4 already.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, image.width, image.height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                      image.pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  }
}

void bindTexture(int32_t id) {
  // These two get their storage from createScreenTextures() and have no decoded image, so the
  // lookup below would end in the fatal error.
  if (id == kScreenTexId || id == kScreen4TexId) {
    glBindTexture(GL_TEXTURE_2D, gTextures.names[id]);
    glEnable(GL_TEXTURE_2D);
    return;
  }
  bool uploaded = false;
  UploadedId* node = gTextures.uploadedIds;
  for (uint32_t n = 0; n < gTextures.uploadedCount && node; ++n, node = node->next)
    if (node->id == id) uploaded = true;
  if (!uploaded) {
    gTextures.uploadedIds = new UploadedId{id, gTextures.uploadedIds};
    // The range test guards the names array: an id outside it counts as having no image and stops
    // the program before glGenTextures() writes there.
    const DecodedImage* image = (id >= 0 && id < kTextureIdCount) ? findLoadedImage(id) : nullptr;
    if (!image) {
      char text[64];
      std::snprintf(text, sizeof text, "Texture Manager:Unable to bind texture no.%d", id);
      fatalError(text);
    }
    glGenTextures(1, &gTextures.names[id]);
    glBindTexture(GL_TEXTURE_2D, gTextures.names[id]);
    upload(*image);
    ++gTextures.uploadedCount;
  }
  glBindTexture(GL_TEXTURE_2D, gTextures.names[id]);
  glEnable(GL_TEXTURE_2D);
}

namespace {
struct Target {
  int id;
  int width, height;
};
// Each target is the size of what is copied or drawn into it.
std::array<Target, 3> renderTargets(const ViewTarget& view) {
  return {{{kScreenTexId, view.screenCapture.width, view.screenCapture.height},
           {kSmallTexId, view.pixelizeTarget.width, view.pixelizeTarget.height},
           {kScreen4TexId, view.stripCapture.width, view.stripCapture.height}}};
}
}  // namespace

// Sizes come from gView, which must be set up before this runs.
void createScreenTextures() {
  for (const Target& t : renderTargets(gView)) {
    glGenTextures(1, &gTextures.names[t.id]);
    glBindTexture(GL_TEXTURE_2D, gTextures.names[t.id]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 is created, so the filter must not use mipmaps; with one that does, the texture
    // would be incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The small target is rewritten whole before every use; zero it anyway so
    // no uninitialised memory reaches the driver.
    uint8_t* pixels = static_cast<uint8_t*>(std::calloc(size_t(t.width) * t.height, 4));
    glTexImage2D(GL_TEXTURE_2D, 0, 4, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    std::free(pixels);
  }
}

void clearScreenTextures() {
  const std::array<Target, 3> targets = renderTargets(gView);
  size_t largest = 0;
  // One zero buffer serves all the targets, so it takes the size of the largest at four bytes a
  // pixel: 640 x 480 beside 256 x 256 would need 1,228,800 bytes.
  for (const Target& t : targets) largest = std::max(largest, size_t(t.width) * t.height * 4);
  std::vector<uint8_t> zeros(largest);
  GLint bound = 0;
  // The binding is saved and put back at the end, so the caller's current texture survives the
  // clearing.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  for (const Target& t : targets) {
    glBindTexture(GL_TEXTURE_2D, gTextures.names[t.id]);
    // Overwrites the existing storage without reallocating it, so the targets must already exist
    // and gView must still give sizes that fit them.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}
