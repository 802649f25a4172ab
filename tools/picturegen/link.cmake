# picturegen encodes its pictures with libjpeg.
target_link_libraries(${tool} PRIVATE jpeg m)
