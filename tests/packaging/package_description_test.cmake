# The package description from the clauses of the installed parts: run as
#   cmake -DPACKAGE_DESCRIPTION=cmake/PackageDescription.cmake -P package_description_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${PACKAGE_DESCRIPTION}")

function(expect_text name actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${name}:\n  got      [${actual}]\n  expected [${expected}]")
  endif()
endfunction()

# The clauses as the parts add them: none yet, then one, then one holding a ";" of its own.
get_property(clauses GLOBAL PROPERTY LEEMAP_PACKAGE_CLAUSES)
leemap_package_description("Intro." "${clauses}" "Outro." text)
expect_text("no part adds a clause" "${text}" "Intro. Outro.")

leemap_describe_in_package("tool-a reads rasters")
get_property(clauses GLOBAL PROPERTY LEEMAP_PACKAGE_CLAUSES)
leemap_package_description("Intro." "${clauses}" "Outro." text)
expect_text("one clause" "${text}" "Intro. tool-a reads rasters. Outro.")

leemap_describe_in_package("tool-b draws; it also writes")
get_property(clauses GLOBAL PROPERTY LEEMAP_PACKAGE_CLAUSES)
leemap_package_description("Intro." "${clauses}" "Outro." text)
expect_text("clauses joined by a semicolon, their own kept" "${text}"
            "Intro. tool-a reads rasters; tool-b draws; it also writes. Outro.")

# Wrapping: at the last blank that keeps the line within the width, every character kept.
foreach(case IN ITEMS
    "fits on one line|10|fits|fits"
    "breaks before the word that would pass the width|10|aaa bbb ccc|aaa bbb\nccc"
    "a line exactly of the width stays whole|7|aaa bbb ccc|aaa bbb\nccc"
    "a word longer than the width stands alone|4|a bbbbbbb c|a\nbbbbbbb\nc"
    "runs of blanks and line ends become one break or blank|20|a  b\nc|a b c")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 width)
  list(GET fields 2 input)
  list(GET fields 3 expected)
  leemap_wrap_text("${input}" ${width} wrapped)
  expect_text("${name}" "${wrapped}" "${expected}")
endforeach()

leemap_wrap_text("x; y;z" 3 wrapped)
expect_text("a semicolon is kept where it stands" "${wrapped}" "x;\ny;z")
