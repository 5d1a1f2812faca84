# Build step: writes the permission catalogue and the window grant as constant C++ tables.
#   cmake -DOUTPUT=file.cpp -DGRANT=config/capabilities/default.json "-DMANIFESTS=a.json;b.json" -P this
# A malformed file stops the build with CMake's JSON error, naming the file.

function(cxx_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# json_list(out json member...): the elements of an array member as a CMake list; empty when absent.
function(json_list out json)
  set(items "")
  string(JSON kind ERROR_VARIABLE missing TYPE "${json}" ${ARGN})
  if(NOT missing AND kind STREQUAL "ARRAY")
    string(JSON n LENGTH "${json}" ${ARGN})
    if(n GREATER 0)
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON item GET "${json}" ${ARGN} ${i})
        list(APPEND items "${item}")
      endforeach()
    endif()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

set(rows "")
macro(add_row manifest permission kind value)
  cxx_literal(m "${manifest}")
  cxx_literal(p "${permission}")
  cxx_literal(v "${value}")
  string(APPEND rows "    {${m}, ${p}, CatalogueRowKind::${kind}, ${v}},\n")
endmacro()

foreach(file IN LISTS MANIFESTS)
  file(READ "${file}" doc)
  string(JSON manifest GET "${doc}" manifest)
  json_list(defaults "${doc}" default)
  foreach(member IN LISTS defaults)
    add_row("${manifest}" "" default_member "${member}")
  endforeach()
  json_list(scoped "${doc}" url_scoped_commands)
  foreach(command IN LISTS scoped)
    add_row("${manifest}" "" url_scoped_command "${command}")
  endforeach()
  string(JSON count LENGTH "${doc}" permissions)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON id GET "${doc}" permissions ${i} identifier)
      add_row("${manifest}" "${id}" defines "")
      json_list(allows "${doc}" permissions ${i} allow)
      foreach(command IN LISTS allows)
        add_row("${manifest}" "${id}" allows_command "${command}")
      endforeach()
      json_list(denies "${doc}" permissions ${i} deny)
      foreach(command IN LISTS denies)
        add_row("${manifest}" "${id}" denies_command "${command}")
      endforeach()
      foreach(side allow deny)
        json_list(entries "${doc}" permissions ${i} scope ${side})
        foreach(entry IN LISTS entries)
          string(JSON url GET "${entry}" url)
          add_row("${manifest}" "${id}" scope_${side}_url "${url}")
        endforeach()
      endforeach()
    endforeach()
  endif()
endforeach()

file(READ "${GRANT}" grant)
string(JSON identifier GET "${grant}" identifier)
string(JSON local GET "${grant}" local)
cxx_literal(identifier "${identifier}")
json_list(windows "${grant}" windows)
json_list(permissions "${grant}" permissions)
set(window_rows "")
foreach(w IN LISTS windows)
  cxx_literal(l "${w}")
  string(APPEND window_rows "    ${l},\n")
endforeach()
set(permission_rows "")
foreach(p IN LISTS permissions)
  cxx_literal(l "${p}")
  string(APPEND permission_rows "    ${l},\n")
endforeach()
if(local)
  set(local true)
else()
  set(local false)
endif()

set(text "// Generated from the shell's permission catalogue and the window grant; do not edit.
#include \"platform/shell/context/permissions.h\"

namespace velkar::shell {
namespace {

constexpr CatalogueRow kCatalogue[] = {
${rows}};

constexpr std::string_view kGrantWindows[] = {
${window_rows}};

constexpr std::string_view kGrantPermissions[] = {
${permission_rows}};

}  // namespace

std::span<const CatalogueRow> shell_catalogue() { return kCatalogue; }

GrantData main_window_grant() { return {${identifier}, kGrantWindows, ${local}, kGrantPermissions}; }

}  // namespace velkar::shell
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
