# The synthesizer decodes with the player's MP3 routine.
target_link_libraries(${tool} PRIVATE orvelle_core)
