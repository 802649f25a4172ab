// The usage text every command prints on a wrong call or --help.
#include "app/app.h"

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
