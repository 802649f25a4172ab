// picturegen OUTDIR: writes every picture of the show as a JPEG into OUTDIR.
#include <chrono>
#include <cstdio>

#include "tools/picturegen/picturegen.h"

namespace pg {

// Holds the table that pairs each picture's file name with the function that draws it, and runs
// the command line over that table. Listing, drawing and the list file all walk the same table, so
// names and order agree among them. Drawing stops at the first picture that can't be written.
const std::vector<Recipe>& recipes() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const std::vector<Recipe> list = {
      {"loading.jpg", makeLoading},
      {"pic_title.jpg", makeTitle},
      {"pic_end.jpg", makeEnd},
      {"env_chrome.jpg", makeEnvChrome},
      {"env_gold.jpg", makeEnvGold},
      {"env_ice.jpg", makeEnvIce},
      {"env_neon.jpg", makeEnvNeon},
      {"tile_metal.jpg", makeTileMetal},
      {"tile_circuit.jpg", makeTileCircuit},
      {"tile_marble.jpg", makeTileMarble},
      {"tile_plasma.jpg", makeTilePlasma},
      {"tile_checker.jpg", makeTileChecker},
      {"tile_lava.jpg", makeTileLava},
      {"tile_grid.jpg", makeTileTech},
      {"tile_tint.jpg", makeTileTint},
      {"spr_glow.jpg", makeSprGlow},
      {"spr_star.jpg", makeSprStar},
      {"spr_ring.jpg", makeSprRing},
      {"spr_flare.jpg", makeSprFlare},
      {"spr_spark.jpg", makeSprSpark},
      {"ribbon.jpg", makeRibbon},
      {"pic_landscape.jpg", makePicLandscape},
      {"pic_plasma.jpg", makePicPlasma},
      {"pic_city.jpg", makePicCity},
      {"pic_abstract.jpg", makePicAbstract},
      {"pic_nebula.jpg", makePicNebula},
      {"pic_kaleido.jpg", makePicKaleido},
  };
  return list;
}

}  // namespace pg

// `picturegen --list` prints the names of the pictures it draws;
// `picturegen OUTDIR [LISTFILE]` draws them into OUTDIR and, when asked, writes
// their names to LISTFILE, one a line, for the content build.
int main(int argc, char** argv) {
  // Prints names without calling a recipe, so listing costs no drawing.
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const pg::Recipe& r : pg::recipes()) std::printf("%s\n", r.name);
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: picturegen --list | picturegen OUTDIR [LISTFILE]\n");
    // Exit status 2 means wrong usage; 1 means a file couldn't be written.
    return 2;
  }
  std::string dir = argv[1];
  auto started = std::chrono::steady_clock::now();
  for (const pg::Recipe& r : pg::recipes()) {
    std::string path = dir + "/" + r.name;
    // Each picture is drawn, encoded and released before the next, so only one finished canvas is
    // held at a time. OUTDIR isn't created here, so it must exist already.
    if (!pg::writeJpeg(path, r.make(), 92)) {
      std::fprintf(stderr, "picturegen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // Reached only after all pictures were written, so a failed drawing run leaves LISTFILE
  // untouched.
  if (argc == 3) {
    FILE* list = std::fopen(argv[2], "w");
    if (!list) {
      std::fprintf(stderr, "picturegen: cannot write %s\n", argv[2]);
      return 1;
    }
    for (const pg::Recipe& r : pg::recipes()) std::fprintf(list, "%s\n", r.name);
    // Buffered names may reach the disk only at closing, so a failure here also fails the run.
    if (std::fclose(list) != 0) return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("picturegen: %zu pictures in %.2f s\n", pg::recipes().size(), seconds);
  return 0;
}
