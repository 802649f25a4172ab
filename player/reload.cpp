// Live reload from a folder: the script (as the folder holds it, or as the
// workbench's document says after an edit) and every member it names are
// tried first without touching what plays (a dry check); only a script
// without errors replaces the show, which then jumps back to the music time
// it had.
// Pictures whose bytes did not change are reused as they are. Each member is
// read once, for both the check and the build, so a file saved meanwhile
// cannot slip in unchecked; the bytes are let go when the reload ends.
#include <chrono>
#include <cstdio>
#include <memory>

#include "player/player.h"
#include "archive/archive.h"
#include "assets/store.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "timeline/document.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

namespace {

double msSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

ReloadReport reloadShow(uint32_t now, std::shared_ptr<const ScriptDocument> document) {
  auto started = std::chrono::steady_clock::now();
  ReloadReport report;
  std::string caption = platformCaption();
  gArchive.holdMembers();
  // A script gone from the folder fails the check, unless a damaged archive
  // has said why already.
  bool missing = false;
  if (!document) {
    std::string text;
    missing = !readScriptMember(&text) && !gArchive.damaged();
    if (missing && !gArchive.lastLoadSaid()) std::fprintf(stderr, "veskar.demo: not in the archive\n");
    document = std::make_shared<const ScriptDocument>(parseDocument(std::move(text), kSceneTable, kSceneCount));
  }
  // The dry check loads nothing into GL or the store the playing show uses.
  Show dry = buildShow(document, {.check = true, .dryRun = true});
  report.messages = std::move(dry.messages);
  report.ok = dry.errors == 0 && !missing;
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
    gPlaying.show = buildShow(document, {.check = true});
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
