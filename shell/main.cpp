// Entry point: plays the show, or runs one of the tools (render, check, pak).
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "shell/backend.h"
#include "shell/shell.h"
#include "timeline/script.h"

// Sorts the command line into one run of the program: a tool command in first place passes control
// to its own function, and anything else is read as options for playing the show. Those options go
// into globals before runShow is called, because start-up reads them from there. The usage text
// goes to the stream the caller picks: standard output when asked for, standard error after a
// mistake.
void printUsage(FILE* out) {
  std::fprintf(out,
               "usage:\n"
               "  orvelle [--pak FILE] [--window] [--mute] [--verbose]\n"
               "      play the show (default archive: orla.pak in the working folder)\n"
               "  orvelle render --out DIR --at MS[,MS...] [--pak FILE]\n"
               "  orvelle render --out DIR --fps N [--from MS] [--to MS] [--pak FILE]\n"
               "      draw frames headless into DIR as PNG files\n"
               "  orvelle check [--pak FILE]\n"
               "      check the archive's script and data; exit 1 on errors\n"
               "  orvelle pak create ARCHIVE DIR\n"
               "  orvelle pak list ARCHIVE\n"
               "  orvelle pak extract ARCHIVE DIR [MEMBER...]\n"
               "  orvelle --help | --version\n");
}

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string command = argv[1];
    // With argc - 1 and argv + 1 the command word becomes the callee's argv[0], so its option loop
    // can start at 1 as the one below does.
    if (command == "render") return runRenderCommand(argc - 1, argv + 1);
    if (command == "check") return runCheckCommand(argc - 1, argv + 1);
    if (command == "pak") return runPakCommand(argc - 1, argv + 1);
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
      gShellOptions.windowed = true;
    } else if (arg == "--mute") {
      gShellOptions.mute = true;
    } else if (arg == "--verbose") {
      gVerbose = true;
    } else if (arg == "--pak" && i + 1 < argc && argv[i + 1][0]) {
      // A missing or empty value fails the condition and ends in the error branch. ++i steps over
      // the value so that it is not read as an option itself.
      gShellOptions.pakPath = argv[++i];
    } else {
      std::fprintf(stderr, "orvelle: unknown option or missing value: \"%s\"\n", arg.c_str());
      printUsage(stderr);
      return 2;
    }
  }
  return runShow();
}
