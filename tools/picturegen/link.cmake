# picturegen encodes its pictures with the shared JPEG writer.
target_link_libraries(${tool} PRIVATE media_write m)
