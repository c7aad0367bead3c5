# Writes a C++ file that holds each SVG icon as a string: the Windows host has
# no resource bundle like GLib's, and the icons are a few hundred bytes each.
# In: ICON_DIR (every *.svg in it), OUTPUT.
file(GLOB ICONS ${ICON_DIR}/*.svg)
list(SORT ICONS)
set(body "// Made by the build from assets/icons; do not edit.\nnamespace vd::win32 {\nstruct IconSource {\n  const char* name;\n  const char* svg;\n};\nextern const IconSource kIconSources[];\nextern const unsigned kIconSourceCount;\nconst IconSource kIconSources[] = {\n")
set(count 0)
foreach(icon IN LISTS ICONS)
  get_filename_component(name ${icon} NAME_WE)
  file(READ ${icon} svg)
  string(APPEND body "    {\"${name}\", R\"svg(${svg})svg\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND body "};\nconst unsigned kIconSourceCount = ${count};\n}  // namespace vd::win32\n")
file(WRITE ${OUTPUT}.tmp "${body}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
