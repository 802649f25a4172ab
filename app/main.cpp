// Entry point: plays the show, or runs one of the commands (render, profile,
// check, pak, beats, convert, publish, new, join).
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "platform/platform.h"
#include "platform/printable.h"

// Sets process-wide defaults, then takes one of two routes. If the first argument names a command,
// that command's function gets the remaining arguments and its result is the exit code. Otherwise
// the arguments are read as options of the show itself, partly into the local options passed to
// runShow and partly into globals such as gPlatformOptions, gView and gPakPath, which therefore
// have to be set before that call. Conflicts between options are judged after the whole line is
// read, and the checkpoint cache is saved once the show returns.
int main(int argc, char** argv) {
  gPakPath = defaultPakPath();
  PlayOptions options;
  bool sizeGiven = false;
  // Switched on ahead of the command dispatch, so a command starts with it on as well.
  checkpointCacheUse(true);
  if (argc > 1) {
    std::string command = argv[1];
    // A command gets its own name as argv[0]: `orvelle render x` arrives with argc 2 and argv[1]
    // "x".
    if (command == "render") return runRenderCommand(argc - 1, argv + 1);
    if (command == "profile") return runProfileCommand(argc - 1, argv + 1);
    if (command == "check") return runCheckCommand(argc - 1, argv + 1);
    if (command == "pak") return runPakCommand(argc - 1, argv + 1);
    if (command == "beats") return runBeatsCommand(argc - 1, argv + 1);
    if (command == "publish") return runPublishCommand(argc - 1, argv + 1);
    if (command == "new") return runNewCommand(argc - 1, argv + 1);
    if (command == "convert") return runConvertCommand(argc - 1, argv + 1);
    if (command == "join") return runJoinCommand(argc - 1, argv + 1);
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("orvelle %s (Orvelle's Demo Engine GL v1.5)\n", ORVELLE_VERSION);
      return 0;
    } else if (arg == "--window") {
      gPlatformOptions.windowed = true;
    } else if (arg == "--desktop") {
      gPlatformOptions.desktop = true;
    } else if (arg == "--size" && i + 1 < argc) {
      ViewSize size;
      if (!parseFrameSize(argv[i + 1], &size))
        return usageError("orvelle", "--size needs WxH, each from 16 to " + std::to_string(kMaxFrameSide) +
                                         ": \"" + printable(argv[i + 1]) + "\"");
      ++i;
      // A frame of its own size needs a window of that size.
      gView = viewForFrame(size);
      gPlatformOptions.windowed = true;
      sizeGiven = true;
    } else if (arg == "--mute") {
      gPlatformOptions.mute = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "--edit") {
      // The workbench grows the window: it needs one.
      options.edit = true;
      gPlatformOptions.windowed = true;
    } else if (arg == "--no-cache") {
      checkpointCacheUse(false);
    } else if (arg == "--no-farewell") {
      options.noFarewell = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else if ((arg == "--from" || arg == "--to") && i + 1 < argc) {
      uint32_t ms = 0;
      GridTime grid;
      if (!parseTime(argv[i + 1], &ms, &grid)) {
        return usageError("orvelle",
                          arg + " needs a time (MS, M:SS.mmm or bBAR.BEAT): \"" + printable(argv[i + 1]) + "\"");
      }
      ++i;
      (arg == "--from" ? options.from : options.to) = ms;
      (arg == "--from" ? options.fromGrid : options.toGrid) = grid;
      if (arg == "--to") options.toGiven = true;
    } else if (arg == "--vsync" && i + 1 < argc &&
               (!std::strcmp(argv[i + 1], "on") || !std::strcmp(argv[i + 1], "off"))) {
      // Only "on" and "off" get here; another value makes the condition fail and ends in the error
      // below.
      gPlatformOptions.vsync = !std::strcmp(argv[++i], "on");
    } else if (arg == "--verbose") {
      gVerbose = true;
    } else if (arg == "--pak" && i + 1 < argc && argv[i + 1][0]) {
      gPakPath = argv[++i];
    } else {
      // Also reached by an option that takes a value when it is the last argument, as its `i + 1 <
      // argc` test fails.
      return usageError("orvelle", "unknown option or missing value: \"" + printable(arg) + "\"");
    }
  }
  // Tested before the next check because --size has also set windowed, and the message there would
  // blame --window or --edit.
  if (sizeGiven && gPlatformOptions.desktop)
    return usageError("orvelle", "--desktop plays at the display's own size: give it without --size");
  if (gPlatformOptions.desktop && gPlatformOptions.windowed)
    return usageError("orvelle", "--desktop is full screen: give it without --window or --edit");
  // The range is checked once the script is read, which may set the show's
  // end (settlePlayRange).
  int code = runShow(options);
  saveCheckpointCache();
  return code;
}
