# songsynth encodes with libmp3lame and checks the result with libmpg123.
target_link_libraries(${tool} PRIVATE mp3lame PkgConfig::MPG123 m)
