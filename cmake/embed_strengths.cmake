# The measured strength table (written by isorates --derive-strengths) compiled in as it stands: the
# numbers the estimates use are the very text of src/physics/strengths.csv. Included by every build
# of the library's sources (the main build and the fuzz targets).
function(isorates_embed_strengths target root)
  set(csv ${root}/src/physics/strengths.csv)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${csv})
  file(READ ${csv} text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/strengths_csv.inc
       CONTENT "R\"csv(${text})csv\"\n" @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
