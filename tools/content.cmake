# The show's archive: runs the generators, stages every member in
# content-stage/ and packs them into orla.pak in the build folder. The pak tool
# sorts members by name and the generators are seeded, so two builds give the
# same bytes.
set(content_dir ${CMAKE_SOURCE_DIR}/content)
set(stage ${CMAKE_BINARY_DIR}/content-stage)
set(pak ${CMAKE_BINARY_DIR}/orla.pak)

# The picture generator names what it draws in a list beside the stage.
set(picture_list ${CMAKE_BINARY_DIR}/content-pictures.txt)
set(content_meshes torus.obj knot.obj gem.obj rcube.obj)
file(GLOB content_blobs CONFIGURE_DEPENDS ${content_dir}/blobs/*.blob)

list(TRANSFORM content_meshes PREPEND ${stage}/ OUTPUT_VARIABLE staged_meshes)
file(GLOB picturegen_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/picturegen/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/picturegen/*.h)

add_custom_command(OUTPUT ${picture_list}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND $<TARGET_FILE:picturegen> ${stage} ${picture_list}
  DEPENDS picturegen ${picturegen_sources}
  COMMENT "Drawing the show's pictures"
  VERBATIM)

add_custom_command(OUTPUT ${staged_meshes}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND $<TARGET_FILE:meshgen> ${stage}
  DEPENDS meshgen ${CMAKE_CURRENT_SOURCE_DIR}/meshgen/main.cpp
  COMMENT "Generating the show's meshes"
  VERBATIM)

add_custom_command(OUTPUT ${stage}/quorrin.mp3
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND $<TARGET_FILE:songsynth> ${content_dir}/song/quorrin.song ${stage}/quorrin.mp3
  DEPENDS songsynth ${content_dir}/song/quorrin.song
  COMMENT "Rendering the soundtrack"
  VERBATIM)

# Hand-written members: the script and the blob descriptions.
set(staged_text ${stage}/veskar.demo)
add_custom_command(OUTPUT ${stage}/veskar.demo
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${content_dir}/veskar.demo ${stage}/veskar.demo
  DEPENDS ${content_dir}/veskar.demo
  VERBATIM)
foreach(blob ${content_blobs})
  get_filename_component(blob_name ${blob} NAME)
  add_custom_command(OUTPUT ${stage}/${blob_name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${blob} ${stage}/${blob_name}
    DEPENDS ${blob}
    VERBATIM)
  list(APPEND staged_text ${stage}/${blob_name})
endforeach()

# Members left in the stage by an earlier build (a renamed picture, a deleted
# blob) must not reach the archive: the pak step first removes every file that
# is not a current member.
set(content_members ${content_meshes} quorrin.mp3)
foreach(staged ${staged_text})
  get_filename_component(staged_name ${staged} NAME)
  list(APPEND content_members ${staged_name})
endforeach()
list(JOIN content_members "|" content_member_text)
set(prune_script ${CMAKE_CURRENT_BINARY_DIR}/prune-content-stage.cmake)
file(WRITE ${prune_script} [=[
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" members "${MEMBERS}")
file(STRINGS "${PICTURES}" pictures)
list(APPEND members ${pictures})
file(GLOB found LIST_DIRECTORIES true "${STAGE}/*")
foreach(path ${found})
  get_filename_component(name "${path}" NAME)
  if(NOT name IN_LIST members)
    message(STATUS "Removing stale ${name} from the stage")
    file(REMOVE_RECURSE "${path}")
  endif()
endforeach()
]=])

add_custom_command(OUTPUT ${pak}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DMEMBERS=${content_member_text}
          -DPICTURES=${picture_list} -P ${prune_script}
  COMMAND $<TARGET_FILE:orvelle> pak create ${pak} ${stage}
  DEPENDS orvelle ${picture_list} ${staged_meshes} ${stage}/quorrin.mp3 ${staged_text} ${prune_script}
  COMMENT "Packing orla.pak"
  VERBATIM)

add_custom_target(content ALL DEPENDS ${pak})
