# cmake -DINPUT=<json> -DOUTPUT=<cpp> -P embed_seed.cmake
# Writes a C++ source that holds INPUT's bytes as the constant SEED_JSON, so the program carries the starter
# inventory in its image and never reads a file for it. Every byte becomes a \x escape in a string literal:
# the value is then exact whatever the compiler's source and execution character sets are.
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed_seed.cmake needs -DINPUT=<json file> and -DOUTPUT=<cpp file>")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
set(literal "")
set(offset 0)
set(line_digits 64)  # 32 bytes per source line
while(offset LESS hex_length)
  string(SUBSTRING "${hex}" ${offset} ${line_digits} chunk)
  string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
  string(APPEND literal "    \"${chunk}\"\n")
  math(EXPR offset "${offset} + ${line_digits}")
endwhile()

get_filename_component(input_name "${INPUT}" NAME)
set(source "// Generated at build time from ${input_name} by embed_seed.cmake: edit the JSON file, not this one.
#include \"kdbx/seed/seed_json.h\"

namespace velkar::kdbx {
namespace {

constexpr char kSeedBytes[] =
    \"\"
${literal}    ;

}  // namespace

// The built-in starter inventory, byte for byte as in ${input_name}.
constexpr std::string_view SEED_JSON{kSeedBytes, sizeof kSeedBytes - 1};

std::string_view seed_json() { return SEED_JSON; }

}  // namespace velkar::kdbx
")

# Replace the output in one step so an interrupted build never leaves half a source behind.
file(WRITE "${OUTPUT}.tmp" "${source}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
