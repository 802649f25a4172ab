// Live reload from a folder: the script and every member it names are tried
// first without touching what plays (a dry check); only a script without
// errors replaces the show, which then jumps back to the music time it had.
// Pictures whose bytes did not change are reused as they are. Each member is
// read once, for both the check and the build, so a file saved meanwhile
// cannot slip in unchecked; the bytes are let go when the reload ends.
#include <chrono>

#include "player/player.h"
#include "archive/archive.h"
#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

namespace {

// Check mode over the current script, with its own store, so the playing
// show is left as it is; the Show it reads is dropped. Returns the number of
// errors.
int dryCheck(std::vector<std::string>* messages) {
  MeshObject* meshes = gObjects.meshes;
  BlobObject* blobs = gObjects.blobs;
  gObjects.meshes = nullptr;
  gObjects.blobs = nullptr;
  Show dry = parseScript(kSceneTable, kSceneCount, {.check = true, .dryRun = true});
  *messages = std::move(dry.messages);
  freeMeshObjects(gObjects.meshes);
  freeBlobObjects(gObjects.blobs);
  gObjects.meshes = meshes;
  gObjects.blobs = blobs;
  return dry.errors;
}

double msSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

ReloadReport reloadShow(uint32_t now) {
  auto started = std::chrono::steady_clock::now();
  ReloadReport report;
  std::string caption = platformCaption();
  gArchive.holdMembers();
  report.ok = dryCheck(&report.messages) == 0;
  report.checkMs = msSince(started);
  if (report.ok) {
    // The show as at start-up, its script and assets read again, then the
    // jump back to where the music is.
    setCheckpointsAside();
    restoreShowStart();
    gPlaying.show = Show{};
    keepMeshLists(gObjects.meshes);
    freeMeshObjects(gObjects.meshes);
    keepBlobLists(gObjects.blobs);
    freeBlobObjects(gObjects.blobs);
    gObjects.meshes = nullptr;
    gObjects.blobs = nullptr;
    releaseScriptTextures();
    gPlaying.show = parseScript(kSceneTable, kSceneCount, {.check = true});
    dropKeptTextures();
    dropKeptBlobLists();
    dropKeptMeshLists();
    bindTexture(0);
    saveShowStart();
    takeBackCheckpoints();
    auto jumpStarted = std::chrono::steady_clock::now();
    jumpTo(now, kJumpFps, 1);
    report.jumpMs = msSince(jumpStarted);
  }
  gArchive.releaseHeldMembers();
  platformSetCaption(caption.c_str());
  report.ms = msSince(started);
  return report;
}
